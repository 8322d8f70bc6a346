/*
 * Holds the data model and interface for finding one control among many. A SemanticSelector states
 * what is wanted: role, subroles, titles per key, ancestors, attribute predicates and a geometry
 * hint. ResolvableCandidate::read turns one element, plus an ancestor list supplied by the caller,
 * into plain values, so scoring needs no further access to the element. confidence rates a single
 * candidate, while resolve takes the whole list with a locale and returns a SelectorResolution.
 * The types compare by value and share no mutable state here.
 */
#pragma once

// Declarative descriptions of named interface controls, the same evidence read from a
// live element, a confidence score between the two and resolution over candidates that
// answers one control or refuses.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

enum class SelectorID {
    trackHeaderPanControl,
    trackHeaderVolumeFader,
    trackHeaderMuteToggle,
    trackHeaderSoloToggle,
    trackHeaderArmToggle,
    controlBar,
    transportPlayButton,
    trackHeaderNameField,
    mixerStripVolumeFader,
    mixerStripSendSlot,
    pluginWindowTitle,
    pluginParameterControl,
    projectSaveFilenameField,
};

const std::vector<SelectorID>& allSelectorIDs();
std::string rawValue(SelectorID id);
std::optional<SelectorID> selectorIDFromRaw(const std::string& raw);

struct AncestorConstraint {
    std::string role;
    bool operator==(const AncestorConstraint&) const = default;
};

struct AttributePredicate {
    struct AXIdentifier {
        std::string value;
        bool operator==(const AXIdentifier&) const = default;
    };
    struct Attributes {
        std::vector<std::string> names;
        std::vector<std::string> anyOf;
        // Exact matching applies unless a predicate states another mode.
        AXLocalePolicy::MatchMode mode = AXLocalePolicy::MatchMode::exact;
        bool operator==(const Attributes&) const = default;
    };
    struct ValueSignature {
        std::string value;
        bool operator==(const ValueSignature&) const = default;
    };
    // Exactly one alternative is held at a time. A default-constructed predicate holds the first,
    // an AXIdentifier with an empty value, so set the intended alternative explicitly.
    std::variant<AXIdentifier, Attributes, ValueSignature> predicate;
    bool operator==(const AttributePredicate&) const = default;
};

struct GeometryHint {
    double x = 0, y = 0, width = 0, height = 0;
    // Compares the doubles exactly: a hint differing by a rounding error is unequal, and one
    // holding a not-a-number is unequal even to itself.
    bool operator==(const GeometryHint&) const = default;
};

enum class AmbiguityPolicy { failClosed, highestConfidenceWins };

struct ResolvableCandidate {
    std::optional<std::string> axIdentifier;
    std::string role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::vector<std::string> ancestors;
    std::map<std::string, std::string> attributes;
    std::optional<std::string> valueSignature;
    // Absent geometry differs from a GeometryHint of four zeros, which is a real position and
    // size.
    std::optional<GeometryHint> geometry;
    bool operator==(const ResolvableCandidate&) const = default;

    static ResolvableCandidate read(const AXElement& element, std::vector<std::string> ancestors,
                                    const AXHelpers::Runtime& runtime);
    // "0", "127", "-64", "0.5": integral values below 10^15 as integers, else the shortest text.
    static std::string numberForm(double value);
};

struct SelectorResolution {
    enum class Kind { resolved, ambiguous, noMatch, invalidSelector };
    // A resolution nobody filled in reads as no match with no positions, not as a success.
    Kind kind = Kind::noMatch;
    std::vector<std::size_t> positions;
    bool operator==(const SelectorResolution&) const = default;
};

struct SemanticSelector {
    SelectorID id = SelectorID::controlBar;
    std::string requiredRole;
    // As a set this drops duplicates and compares without regard to insertion order, whereas two
    // selectors listing the same ancestorConstraints in another order are unequal.
    std::set<std::string> allowedSubroles;
    std::map<std::string, std::vector<std::string>> titleAliases;
    std::vector<AncestorConstraint> ancestorConstraints;
    std::vector<AttributePredicate> attributePredicates;
    std::optional<GeometryHint> geometryHint;
    double minimumConfidence = 0.6;
    // Picking the best of several candidates has to be requested; a selector that says nothing
    // gets failClosed.
    AmbiguityPolicy ambiguityPolicy = AmbiguityPolicy::failClosed;
    bool operator==(const SemanticSelector&) const = default;

    double confidence(const ResolvableCandidate& candidate) const;
    bool ancestorsSatisfied(const std::vector<std::string>& ancestors) const;
    static bool attributePredicatesSatisfied(const std::vector<std::string>& names,
                                             const std::vector<std::string>& anyOf, AXLocalePolicy::MatchMode mode,
                                             const ResolvableCandidate& candidate);
    SelectorResolution resolve(const std::vector<ResolvableCandidate>& candidates, const std::string& locale) const;

    static const SemanticSelector& trackHeaderPanControl();
    static const SemanticSelector& trackHeaderVolumeFader();
    static const SemanticSelector& controlBar();
    static const SemanticSelector& transportPlayButton();
    // Returns by value, unlike the fixed selectors above, because the result depends on the labels
    // passed in.
    static SemanticSelector trackHeaderToggle(const std::vector<std::string>& labels);
};

} // namespace corvane
