/*
 * Translates the routing enumerations to fixed texts and back, and turns a parsed output
 * assignment into a graph node. The spellings live only in the wireString switches: each
 * fromWireString hands a list of cases to a shared lookup, which writes every candidate through
 * wireString and compares. A new case therefore needs both a switch branch and a place in its
 * list, or it can be written but not read back.
 */
#include "Corvane/Accessibility/Mixer/Routing/RoutingGraphVocabulary.hpp"

#include <array>
#include <utility>

namespace corvane {

namespace {

// Compares whole texts exactly, so "Bus" does not find the case written as "bus". A case left out
// of `cases` cannot be found, whatever its wire string.
template <class Enumeration, std::size_t N>
std::optional<Enumeration> routingVocabularyLookup(const std::array<Enumeration, N>& cases, std::string_view text) {
    for (auto value : cases)
        if (wireString(value) == text)
            return value;
    return std::nullopt;
}

} // namespace

std::string_view wireString(RoutingNodeKind kind) {
    switch (kind) {
    case RoutingNodeKind::track: return "track";
    case RoutingNodeKind::physicalStrip: return "physical_strip";
    case RoutingNodeKind::aux: return "aux";
    case RoutingNodeKind::bus: return "bus";
    case RoutingNodeKind::input: return "input";
    case RoutingNodeKind::output: return "output";
    }
    // Reached only by a value outside the named cases, such as one cast from an integer. With no
    // default branch in the switch, a compiler can warn when a new case has no text.
    return "";
}

// These texts are in camel case while the node kinds use underscores. Since reading is exact,
// "main_output" would not give mainOutput back.
std::string_view wireString(RoutingEdgeKind kind) {
    switch (kind) {
    case RoutingEdgeKind::inputAssignment: return "inputAssignment";
    case RoutingEdgeKind::mainOutput: return "mainOutput";
    case RoutingEdgeKind::send: return "send";
    }
    return "";
}

std::string_view wireString(RoutingOutputClassification classification) {
    switch (classification) {
    case RoutingOutputClassification::physicalOutput: return "physical_output";
    case RoutingOutputClassification::bus: return "bus";
    case RoutingOutputClassification::noOutput: return "no_output";
    case RoutingOutputClassification::unclassified: return "unclassified";
    }
    return "";
}

std::string_view wireString(RoutingProvenance provenance) {
    switch (provenance) {
    case RoutingProvenance::axMixerStrip: return "axMixerStrip";
    case RoutingProvenance::axOutputMenuCheckmark: return "axOutputMenuCheckmark";
    case RoutingProvenance::axSendMenuCheckmark: return "axSendMenuCheckmark";
    case RoutingProvenance::axInputMenuCheckmark: return "axInputMenuCheckmark";
    case RoutingProvenance::mcuEcho: return "mcuEcho";
    case RoutingProvenance::other: return "other";
    }
    return "";
}

std::string_view wireString(RoutingCoverageState state) {
    switch (state) {
    case RoutingCoverageState::complete: return "complete";
    case RoutingCoverageState::partial: return "partial";
    case RoutingCoverageState::unavailable: return "unavailable";
    case RoutingCoverageState::unstable: return "unstable";
    case RoutingCoverageState::notObserved: return "not_observed";
    }
    return "";
}

// Written only: the header declares a way back from text for the other five enumerations, not for
// this one.
std::string_view wireString(RoutingPathState state) {
    switch (state) {
    case RoutingPathState::connected: return "connected";
    case RoutingPathState::disconnected: return "disconnected";
    case RoutingPathState::unverified: return "unverified";
    }
    return "";
}

// The enumeration appears only in the return type, so a caller has to name it. That choice
// matters: "bus" is a valid text both here and for RoutingOutputClassification.
template <> std::optional<RoutingNodeKind> fromWireString<RoutingNodeKind>(std::string_view text) {
    using K = RoutingNodeKind;
    return routingVocabularyLookup(std::array{K::track, K::physicalStrip, K::aux, K::bus, K::input, K::output}, text);
}
template <> std::optional<RoutingEdgeKind> fromWireString<RoutingEdgeKind>(std::string_view text) {
    using K = RoutingEdgeKind;
    return routingVocabularyLookup(std::array{K::inputAssignment, K::mainOutput, K::send}, text);
}
template <>
std::optional<RoutingOutputClassification> fromWireString<RoutingOutputClassification>(std::string_view text) {
    using K = RoutingOutputClassification;
    return routingVocabularyLookup(std::array{K::physicalOutput, K::bus, K::noOutput, K::unclassified}, text);
}
template <> std::optional<RoutingProvenance> fromWireString<RoutingProvenance>(std::string_view text) {
    using K = RoutingProvenance;
    return routingVocabularyLookup(std::array{K::axMixerStrip, K::axOutputMenuCheckmark, K::axSendMenuCheckmark,
                                              K::axInputMenuCheckmark, K::mcuEcho, K::other},
                                   text);
}
template <> std::optional<RoutingCoverageState> fromWireString<RoutingCoverageState>(std::string_view text) {
    using K = RoutingCoverageState;
    return routingVocabularyLookup(std::array{K::complete, K::partial, K::unavailable, K::unstable, K::notObserved},
                                   text);
}

namespace RoutingGraph {

// Equal assignments give equal nodes, because the id is built from the destination alone and not
// from the strip that uses it.
std::optional<OutputEndpointNode> outputEndpointNode(const OutputAssignment& assignment) {
    switch (assignment.kind) {
    case OutputAssignment::Kind::bus: {
        if (assignment.bus < 1 || assignment.bus > 256)
            return std::nullopt;
        // Bus 12 becomes id "bus_12" with display name "Bus 12", and the number itself is kept in
        // busNumber.
        auto number = std::to_string(assignment.bus);
        return OutputEndpointNode{"bus_" + number, RoutingNodeKind::bus, "Bus " + number, assignment.bus};
    }
    case OutputAssignment::Kind::physical: {
        // The output model's own rule for a physical destination decides, and must give the pair back.
        auto checked = OutputAssignment::fromDestinationFields(
            "physical", std::nullopt, std::vector<std::int64_t>{assignment.firstPort, assignment.secondPort});
        // Comparing the whole assignment catches a pair that the factory accepts but returns
        // changed, for which the id built from the original ports would not match the display
        // name.
        if (!checked || *checked != assignment)
            return std::nullopt;
        // An accepted pair of ports 3 and 4 gets the id "output_physical_3_4", in the order held
        // by the assignment. busNumber stays empty, as it does for the stereo output.
        return OutputEndpointNode{"output_physical_" + std::to_string(assignment.firstPort) + "_" +
                                      std::to_string(assignment.secondPort),
                                  RoutingNodeKind::output, checked->canonicalText(), std::nullopt};
    }
    case OutputAssignment::Kind::stereoOutput:
        return OutputEndpointNode{"output_stereo", RoutingNodeKind::output, "stereo_output", std::nullopt};
    case OutputAssignment::Kind::noOutput: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace RoutingGraph

} // namespace corvane
