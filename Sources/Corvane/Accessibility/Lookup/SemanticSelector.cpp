/*
 * Picks interface elements by weighted evidence instead of by one fixed attribute.
 * ResolvableCandidate::read captures an element's texts, range and role; resolve validates the
 * selector and the candidates, narrows title aliases to one locale, scores each candidate with
 * confidence and reports the indices that reach the minimum. The named selectors are built by
 * tableRow, most of them once as function-local statics. Scoring works on the captured values, so
 * it makes no further element reads.
 */
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"

#include <charconv>
#include <cmath>

namespace corvane {

namespace {

using M = AXLocalePolicy::MatchMode;

// rawValue indexes this array with the enum's integer value, so the order must follow SelectorID
// and a new identifier needs its name at the same place.
const char* const kNames[] = {"trackHeaderPanControl",  "trackHeaderVolumeFader", "trackHeaderMuteToggle",
                              "trackHeaderSoloToggle",  "trackHeaderArmToggle",   "controlBar",
                              "transportPlayButton",    "trackHeaderNameField",   "mixerStripVolumeFader",
                              "mixerStripSendSlot",     "pluginWindowTitle",      "pluginParameterControl",
                              "projectSaveFilenameField"};

// Builds a selector with one attribute predicate and, if a signature is given, a value-range
// predicate. The 0.6 minimum is compared with the share of stated evidence that was met, not with
// the raw weights.
SemanticSelector tableRow(SelectorID id, std::string role, std::vector<AncestorConstraint> ancestors,
                          std::vector<std::string> names, std::vector<std::string> accepted, M mode,
                          std::optional<std::string> signature) {
    SemanticSelector s;
    s.id = id;
    s.requiredRole = std::move(role);
    s.ancestorConstraints = std::move(ancestors);
    // Built in place: GCC 12 misreads the move of a temporary predicate's variant as a read of
    // uninitialised memory.
    s.attributePredicates.emplace_back().predicate.emplace<AttributePredicate::Attributes>(std::move(names),
                                                                                         std::move(accepted), mode);
    if (signature) s.attributePredicates.emplace_back().predicate.emplace<AttributePredicate::ValueSignature>(*signature);
    s.minimumConfidence = 0.6;
    s.ambiguityPolicy = AmbiguityPolicy::failClosed;
    return s;
}

const std::vector<std::string> kSliderHintNames{"AXHelp", "AXDescription", "AXRoleDescription"};

} // namespace

const std::vector<SelectorID>& allSelectorIDs() {
    static const std::vector<SelectorID> all = [] {
        std::vector<SelectorID> v;
        // Relies on projectSaveFilenameField being the last enumerator and on values running from
        // 0 without gaps; an identifier added after it would be left out here and in
        // selectorIDFromRaw.
        for (int i = 0; i <= static_cast<int>(SelectorID::projectSaveFilenameField); ++i)
            v.push_back(static_cast<SelectorID>(i));
        return v;
    }();
    return all;
}

std::string rawValue(SelectorID id) { return kNames[static_cast<int>(id)]; }

std::optional<SelectorID> selectorIDFromRaw(const std::string& raw) {
    for (auto id : allSelectorIDs())
        if (rawValue(id) == raw) return id;
    return std::nullopt;
}

// Gives whole numbers no decimal part, so a slider range of 0.0 to 127.0 becomes "0...127" and can
// equal a selector's signature text. Other values take the shortest text that reads back to the
// same double, such as "0.5".
std::string ResolvableCandidate::numberForm(double value) {
    // The 1e15 bound keeps the cast to long long in range; infinities and NaN must not reach it.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
        long long n = static_cast<long long>(value);
        return std::to_string(n); // negative zero becomes "0"
    }
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("nan");
}

ResolvableCandidate ResolvableCandidate::read(const AXElement& element, std::vector<std::string> ancestors,
                                              const AXHelpers::Runtime& runtime) {
    ResolvableCandidate c;
    // Only these three attributes are captured, so a predicate naming another one cannot match a
    // candidate made here.
    for (const char* name : {"AXHelp", "AXDescription", "AXRoleDescription"}) {
        auto text = AXHelpers::readStringAttribute(element, name, runtime);
        if (text && !text->empty()) c.attributes[name] = *text;
    }
    auto lo = AXHelpers::readDoubleAttribute(element, "AXMinValue", runtime);
    auto hi = AXHelpers::readDoubleAttribute(element, "AXMaxValue", runtime);
    // One missing end leaves the signature empty, since half a range identifies nothing.
    if (lo && hi) c.valueSignature = numberForm(*lo) + "..." + numberForm(*hi);
    c.axIdentifier = AXHelpers::readStringAttribute(element, "AXIdentifier", runtime);
    // An unreadable role becomes an empty string, and resolve then rejects the whole candidate
    // list as invalid, not just this entry.
    c.role = AXHelpers::readStringAttribute(element, "AXRole", runtime).value_or("");
    c.subrole = AXHelpers::readStringAttribute(element, "AXSubrole", runtime);
    c.title = AXHelpers::readStringAttribute(element, "AXTitle", runtime);
    c.ancestors = std::move(ancestors);
    return c;
}

// Looks for the constraints as an ordered subsequence; gaps are allowed. Ancestors AXLayoutItem,
// AXGroup, AXWindow satisfy AXLayoutItem then AXWindow, but not the reverse order. No constraints
// means satisfied.
bool SemanticSelector::ancestorsSatisfied(const std::vector<std::string>& ancestors) const {
    std::size_t pos = 0;
    for (const auto& constraint : ancestorConstraints) {
        while (pos < ancestors.size() && ancestors[pos] != constraint.role) ++pos;
        if (pos >= ancestors.size()) return false;
        // Moves past the match so that one ancestor cannot satisfy two constraints.
        ++pos;
    }
    return true;
}

// One listed attribute matching one accepted text is enough; attributes the candidate lacks are
// passed over.
bool SemanticSelector::attributePredicatesSatisfied(const std::vector<std::string>& names,
                                                    const std::vector<std::string>& anyOf, M mode,
                                                    const ResolvableCandidate& candidate) {
    AXLocalePolicy::LabelSet set{anyOf.empty() ? std::string() : anyOf.front(),
                                 anyOf.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>(anyOf.begin() + 1, anyOf.end()),
                                 "selector predicate", std::nullopt, {}};
    for (const auto& name : names) {
        auto it = candidate.attributes.find(name);
        if (it != candidate.attributes.end() && set.matches(it->second, mode)) return true;
    }
    return false;
}

// Role and subrole are gates that score 0 when they fail. Beyond them, the result is the weight of
// satisfied terms divided by the weight of the terms this selector states, so evidence it never
// asks for costs a candidate nothing.
double SemanticSelector::confidence(const ResolvableCandidate& c) const {
    if (c.role != requiredRole) return 0;
    if (!allowedSubroles.empty() && (!c.subrole || !allowedSubroles.count(*c.subrole))) return 0;

    std::vector<std::string> identifiers, signatures;
    std::vector<const AttributePredicate::Attributes*> attributeSets;
    for (const auto& p : attributePredicates) {
        if (auto* id = std::get_if<AttributePredicate::AXIdentifier>(&p.predicate)) identifiers.push_back(id->value);
        else if (auto* a = std::get_if<AttributePredicate::Attributes>(&p.predicate)) attributeSets.push_back(a);
        else if (auto* v = std::get_if<AttributePredicate::ValueSignature>(&p.predicate)) signatures.push_back(v->value);
    }
    std::vector<std::string> aliases;
    for (const auto& [key, list] : titleAliases) aliases.insert(aliases.end(), list.begin(), list.end());

    // counts says whether the selector states this kind of evidence at all; weak marks evidence
    // that cannot carry a match alone.
    struct Term {
        double weight;
        bool counts;
        bool satisfied;
        bool weak;
    };
    auto contains = [](const std::vector<std::string>& v, const std::optional<std::string>& x) {
        return x && std::find(v.begin(), v.end(), *x) != v.end();
    };
    // Every attribute predicate must hold, whereas for identifiers, aliases and signatures one
    // match among several suffices.
    bool allAttributes = true;
    for (const auto* a : attributeSets)
        if (!attributePredicatesSatisfied(a->names, a->anyOf, a->mode, c)) allAttributes = false;
    bool titleHit = false;
    if (c.title)
        for (const auto& alias : aliases)
            if (AXLocalePolicy::equalIgnoringCase(*c.title, alias)) titleHit = true;
    const bool geometryHit = geometryHint && c.geometry && *geometryHint == *c.geometry;
    const Term terms[] = {
        {0.4, !identifiers.empty(), contains(identifiers, c.axIdentifier), false},
        {0.2, !ancestorConstraints.empty(), ancestorsSatisfied(c.ancestors), false},
        {0.2, !attributeSets.empty(), allAttributes, false},
        {0.1, !aliases.empty(), titleHit, false},
        {0.08, !signatures.empty(), contains(signatures, c.valueSignature), false},
        {0.02, geometryHint.has_value(), geometryHit, true},
    };
    double total = 0, got = 0;
    bool anyCounts = false, strongHit = false;
    for (const auto& t : terms) {
        if (!t.counts) continue;
        anyCounts = true;
        total += t.weight;
        if (t.satisfied) {
            got += t.weight;
            if (!t.weak) strongHit = true;
        }
    }
    // With nothing but a role to go on, a match scores 0.25, which stays below the 0.6 that
    // tableRow sets.
    if (!anyCounts) return 0.25;
    if (!(total > 0)) return 0;
    double score = got / total;
    if (strongHit) return std::clamp(score, 0.0, 1.0);
    // A selector stating only a geometry hint would otherwise score 0.02 / 0.02 = 1.0 on a hit;
    // the cap holds it at 0.49.
    return std::min(score, 0.49);
}

SelectorResolution SemanticSelector::resolve(const std::vector<ResolvableCandidate>& candidates,
                                             const std::string& locale) const {
    SelectorResolution invalid{SelectorResolution::Kind::invalidSelector, {}};
    if (requiredRole.empty()) return invalid;
    // NaN makes both range comparisons false, so it has to be caught by isfinite.
    if (!std::isfinite(minimumConfidence) || minimumConfidence < 0 || minimumConfidence > 1) return invalid;
    for (const auto& c : candidates)
        if (c.role.empty()) return invalid;
    for (const auto& p : attributePredicates) {
        if (auto* id = std::get_if<AttributePredicate::AXIdentifier>(&p.predicate); id && id->value.empty())
            return invalid;
        if (auto* v = std::get_if<AttributePredicate::ValueSignature>(&p.predicate); v && v->value.empty())
            return invalid;
        if (auto* a = std::get_if<AttributePredicate::Attributes>(&p.predicate)) {
            if (a->names.empty() || a->anyOf.empty()) return invalid;
            for (const auto& n : a->names)
                if (n.empty()) return invalid;
            for (const auto& t : a->anyOf)
                if (t.empty()) return invalid;
        }
    }
    // confidence pools the aliases of every locale it finds, so a copy is cut down to the
    // requested one. If that locale has no aliases, the title term drops out of the total instead
    // of counting as a miss.
    SemanticSelector scoped = *this;
    scoped.titleAliases.clear();
    if (auto it = titleAliases.find(locale); it != titleAliases.end()) scoped.titleAliases.insert(*it);
    std::vector<std::size_t> qualifying;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        double conf = scoped.confidence(candidates[i]);
        // The test against 0 keeps candidates of the wrong role out even when the minimum is 0.
        if (conf > 0 && conf >= minimumConfidence) qualifying.push_back(i);
    }
    if (qualifying.empty()) return {SelectorResolution::Kind::noMatch, {}};
    if (qualifying.size() == 1) return {SelectorResolution::Kind::resolved, qualifying};
    // Several qualifying candidates are all reported in input order; a higher score does not break
    // the tie.
    return {SelectorResolution::Kind::ambiguous, qualifying};
}

const SemanticSelector& SemanticSelector::trackHeaderPanControl() {
    static const SemanticSelector s = tableRow(SelectorID::trackHeaderPanControl, "AXSlider", {{"AXLayoutItem"}},
                                               kSliderHintNames, AXLocalePolicy::sliderPanHint().allLabels(),
                                               M::contains, "0...127");
    return s;
}

// The hint is the only evidence stated, so a slider scores 1 with a matching text and 0 without.
const SemanticSelector& SemanticSelector::trackHeaderVolumeFader() {
    static const SemanticSelector s = tableRow(SelectorID::trackHeaderVolumeFader, "AXSlider", {}, kSliderHintNames,
                                               AXLocalePolicy::sliderVolumeHint().allLabels(), M::contains,
                                               std::nullopt);
    return s;
}

const SemanticSelector& SemanticSelector::controlBar() {
    static const SemanticSelector s =
        tableRow(SelectorID::controlBar, "AXGroup", {}, {"AXDescription"},
                 AXLocalePolicy::controlBarGroupLabel().allLabels(), M::exactStrict, std::nullopt);
    return s;
}

const SemanticSelector& SemanticSelector::transportPlayButton() {
    static const SemanticSelector s =
        tableRow(SelectorID::transportPlayButton, "AXCheckBox", {}, {"AXDescription"},
                 AXLocalePolicy::transportPlayLabel().allLabels(), M::exactStrict, std::nullopt);
    return s;
}

// Built anew on each call because the labels vary. They also choose the identifier: the whole list
// must equal the solo or record-enable list, and anything else keeps the mute identifier.
SemanticSelector SemanticSelector::trackHeaderToggle(const std::vector<std::string>& labels) {
    SelectorID id = SelectorID::trackHeaderMuteToggle;
    if (labels == AXLocalePolicy::trackSoloButtonLabel().allLabels()) id = SelectorID::trackHeaderSoloToggle;
    else if (labels == AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels())
        id = SelectorID::trackHeaderArmToggle;
    return tableRow(id, "AXCheckBox", {}, {"AXDescription"}, labels, M::prefix, std::nullopt);
}

} // namespace corvane
