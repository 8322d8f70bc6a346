// What only the request's own held reads prove: a strip's checked input, its send destinations, the
// buses its output menu offered, and the routing graph a capture yields from all of them.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "State/PopulationReportFixture.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::ReportRig;
namespace SPO = SessionPopulationObservation;

// Each row bends one fact of a new rig and asks for the checked input of its first strip. An
// expected nullopt means that no input may be reported at all, even though the rest of the proof
// still holds. The "as built" row shows that the unbent rig yields ports 1 and 2, so a refusal
// further down comes from the bend.
TEST(PopulationEvidence, CheckedInputsNeedEveryProofOnceAndAnInputInRange) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        std::optional<SPO::CheckedInputObservation> expected;
    };
    // Replaces the whole list with a single read for the rig's bound strip, so these rows vary the
    // assignment while the count stays at one. The inner lambda copies the assignment because the
    // outer parameter is gone by the time the loop calls it.
    auto held = [](InputAssignment a) {
        return [a](ReportRig& r) { r.fresh().checkedInputs = {SPO::HeldCheckedInput{r.bound, a}}; };
    };
    // Bus 256 is the highest number accepted; the rows beside it refuse 0 and 257. A bus result
    // carries no port list, and a port result carries no bus number.
    const SPO::CheckedInputObservation bus256{"bus", 256, std::nullopt};
    const SPO::CheckedInputObservation one{"physical", std::nullopt, std::vector<std::int64_t>{1}};
    const SPO::CheckedInputObservation pair{"physical", std::nullopt, std::vector<std::int64_t>{1, 2}};
    const SPO::CheckedInputObservation none{"no_input", std::nullopt, std::nullopt};
    // Port lists are refused, not repaired: {1} and {1, 2} pass, while {2, 1} is not sorted and
    // {1, 2, 3} is not cut to a pair. The later rows keep the assignment valid and break its
    // uniqueness, the stability of the capture, or the agreement between binding, slot text,
    // document and fresh read.
    const Case cases[] = {
        {"as built", [](ReportRig&) {}, pair},
        {"bus 256", held(InputAssignment::bus(256)), bus256},
        {"bus 0", held(InputAssignment::bus(0)), std::nullopt},
        {"bus 257", held(InputAssignment::bus(257)), std::nullopt},
        {"one port", held(InputAssignment::physical({1})), one},
        {"ports descending", held(InputAssignment::physical({2, 1})), std::nullopt},
        {"three ports", held(InputAssignment::physical({1, 2, 3})), std::nullopt},
        {"port 1000000", held(InputAssignment::physical({1'000'000})), std::nullopt},
        {"no input", held(InputAssignment::noInput()), none},
        {"two held reads",
         [](ReportRig& r) { r.fresh().checkedInputs.push_back(r.fresh().checkedInputs.front()); }, std::nullopt},
        {"the requested project did not match", [](ReportRig& r) { r.capture.requestedProjectMatches = false; },
         std::nullopt},
        {"occluded", [](ReportRig& r) { r.capture.before.axOccluded = true; }, std::nullopt},
        {"live population moved", [](ReportRig& r) { r.fresh().stable = false; }, std::nullopt},
        {"document of another project",
         [](ReportRig& r) { r.capture.project.filePath = "/Users/me/Other.logicx"; }, std::nullopt},
        {"slot text differs from the observation",
         [](ReportRig& r) { r.boundStrip().inputObservation->source = "Input 2"; }, std::nullopt},
        {"binding shared by the second strip",
         [](ReportRig& r) { r.capture.channelStrips[1].physicalBinding = r.bound; }, std::nullopt},
        {"the fresh read saw another control",
         [](ReportRig& r) { (*r.fresh().strips)[0].inputSlotBinding->control = r.tree.createElement(7, "AXButton"); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Bends edit the capture in place, so a rig shared between rows would carry one row's
        // change into the next.
        ReportRig rig;
        c.bend(rig);
        EXPECT_EQ(rig.capture.checkedInputObservations(rig.boundStrip(), true), c.expected) << c.what;
    }
    ReportRig rig;
    // The rig is unbent here and would give ports 1 and 2, so the false flag alone has to suppress
    // the result.
    EXPECT_EQ(rig.capture.checkedInputObservations(rig.boundStrip(), false), std::nullopt) << "switched off";
}

// Feeds one slot of the bound strip through censusSendSlot. The slot field is an index into
// sendSlots, while held reads are matched by ordinal; in the unbent rig index and ordinal are
// equal. A cached slot becomes known when exactly one held send has its ordinal, and a known state
// that came from the cache is turned back into unknown.
TEST(PopulationEvidence, SendSlotsAreKnownOnlyFromOneHeldSendRead) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        std::size_t slot;
        SendSlotState state;
        std::optional<std::string> destination;
        std::optional<std::string> mode;
    };
    const auto known = SendSlotState::occupiedKnownDestination;
    const auto unknown = SendSlotState::occupiedUnknownDestination;
    const Case cases[] = {
        {"held bus 5, pre-fader", [](ReportRig&) {}, 0, known, "bus:5", "pre_fader"},
        {"a cached known destination is never carried", [](ReportRig&) {}, 1, unknown, std::nullopt, std::nullopt},
        {"a cached claim with matching held evidence",
         [](ReportRig& r) {
             // Copies the held send, which sits at index 1 after the main output, and the next
             // line gives the copy ordinal 1. Slot 1 then has a held read of its own, yet its
             // cached claim of a known destination still makes it come out unknown.
             r.fresh().checkedOutputs.push_back(r.fresh().checkedOutputs[1]);
             r.fresh().checkedOutputs.back().sendOrdinal = 1;
         },
         1, unknown, std::nullopt, std::nullopt},
        {"two slots with one ordinal",
         [](ReportRig& r) { (*r.boundStrip().sendSlots)[1].ordinal = 0; }, 0, unknown, std::nullopt, std::nullopt},
        {"two held sends for one ordinal",
         [](ReportRig& r) { r.fresh().checkedOutputs.push_back(r.fresh().checkedOutputs[1]); }, 0, unknown,
         std::nullopt, std::nullopt},
        {"held no output",
         [](ReportRig& r) { r.fresh().checkedOutputs[1].assignment = OutputAssignment::noOutput(); }, 0, unknown,
         std::nullopt, std::nullopt},
        {"held stereo output without a mode",
         [](ReportRig& r) {
             // Destination and mode are judged separately: with the mode cleared, the slot is
             // still known as stereo_output and merely has no mode.
             r.fresh().checkedOutputs[1].assignment = OutputAssignment::stereoOutput();
             r.fresh().checkedOutputs[1].sendMode.reset();
         },
         0, known, "stereo_output", std::nullopt},
        {"the capture moved", [](ReportRig& r) { r.capture.after.occlusionRevision = 2; }, 0, unknown, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        c.bend(rig);
        // Must be computed after the bend, since the row that changes the occlusion revision works
        // through this value: the capture then has a stability reason, evidence is false, and slot
        // 0 comes out unknown although its held read is untouched.
        const bool evidence = !rig.capture.stabilityReason();
        const auto& slots = *rig.boundStrip().sendSlots;
        // The full slot list goes in beside the single slot because an ordinal shared by two
        // slots, as in the "two slots with one ordinal" row, cannot be seen from one of them.
        auto out = SPO::censusSendSlot(slots[c.slot], evidence, rig.capture, rig.boundStrip(), slots);
        EXPECT_EQ(out.state, c.state) << c.what;
        EXPECT_EQ(out.checkedDestination, c.destination) << c.what;
        // A source must be present exactly when its value is. For slot 1 this also proves that the
        // cached source "cache" is dropped together with the cached destination "bus:6".
        EXPECT_EQ(out.destinationSource.has_value(), c.destination.has_value()) << c.what;
        EXPECT_EQ(out.mode, c.mode) << c.what;
        EXPECT_EQ(out.modeSource.has_value(), c.mode.has_value()) << c.what;
        // Level and display text are plain readings, not proofs, so they pass through unchanged
        // even when the destination is refused; slot 0 keeps 0.5 and "Bus 5" in every row.
        EXPECT_EQ(out.levelRaw, slots[c.slot].levelRaw) << c.what;
        EXPECT_EQ(out.destinationDisplay, slots[c.slot].destinationDisplay) << c.what;
    }
    // Empty and unreadable slots keep their state and lose every evidence field.
    ReportRig rig;
    // Evidence is passed as true, so the loss of the planted destination and mode follows from the
    // slot's state and not from an unstable capture.
    for (auto state : {SendSlotState::observedEmpty, SendSlotState::unreadable}) {
        SendSlotObservation slot;
        slot.state = state;
        slot.checkedDestination = "bus:2";
        slot.mode = "post_pan";
        auto out = SPO::censusSendSlot(slot, true, rig.capture, rig.boundStrip(), {slot});
        EXPECT_EQ(out.state, state);
        EXPECT_FALSE(out.checkedDestination || out.mode || out.destinationSource);
    }
}

// The bus list comes from the menu seen by the strip's one held main output read. It is returned
// sorted, but a repeated or out-of-range number refuses the whole list instead of being dropped
// from it.
TEST(PopulationEvidence, TheOutputBusNamespaceIsOneHeldMenuInRange) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        std::optional<std::vector<std::int64_t>> buses;
    };
    // Index 0 is the main output in the rig; the held send at index 1 has no bus list. The vector
    // is captured by value so that it outlives this call.
    auto offered = [](std::vector<int> numbers) {
        return [numbers](ReportRig& r) { r.fresh().checkedOutputs[0].observedBusNumbers = numbers; };
    };
    const Case cases[] = {
        {"3, 1, 2", offered({3, 1, 2}), std::vector<std::int64_t>{1, 2, 3}},
        {"256", offered({256}), std::vector<std::int64_t>{256}},
        {"repeated", offered({1, 1}), std::nullopt},
        {"bus 0", offered({0}), std::nullopt},
        {"bus 257", offered({257}), std::nullopt},
        {"nothing offered", offered({}), std::nullopt},
        {"the requested project did not match", [](ReportRig& r) { r.capture.requestedProjectMatches = false; },
         std::nullopt},
        {"the document is another project",
         [](ReportRig& r) {
             // Both copies of the path change together, so capture and fresh read still agree with
             // each other. What no longer fits is the strip's binding, which was made for
             // Demo.logicx.
             r.capture.project.filePath = "/Users/me/Other.logicx";
             r.fresh().project->filePath = "/Users/me/Other.logicx";
         },
         std::nullopt},
        {"two held output reads",
         [](ReportRig& r) { r.fresh().checkedOutputs.push_back(r.fresh().checkedOutputs[0]); }, std::nullopt},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        c.bend(rig);
        auto out = SPO::observedOutputBusNamespace(rig.boundStrip(), rig.capture, true);
        // This has to be an ASSERT: if a list came back where none was expected, the comparison
        // below would dereference an empty optional.
        ASSERT_EQ(out.has_value(), c.buses.has_value()) << c.what;
        if (out) {
            EXPECT_EQ(out->busNumbers, *c.buses) << c.what;
            EXPECT_EQ(out->source, "ax_output_bus_menu");
            // Reading one menu shows what that menu offered, so the availability of the namespace
            // stays "not_observed" even on success.
            EXPECT_EQ(out->namespaceAvailability, "not_observed");
        }
    }
    ReportRig rig;
    EXPECT_FALSE(SPO::observedOutputBusNamespace(rig.boundStrip(), rig.capture, false)) << "no strip evidence";
}

// Keeps the graph's own order, so comparing the result checks the order of the nodes as well as
// their presence. The expected lists are sorted as text, which is why bus_10 stands before bus_3.
std::vector<std::string> graphNodeIDs(const RoutingGraph::Graph& graph) {
    std::vector<std::string> ids;
    for (const auto& node : graph.nodes) ids.push_back(node.id);
    return ids;
}

// When references or cache moved during the capture, the graph must be emptied and not trimmed,
// because nodes from two different moments could be joined by an edge that never existed.
TEST(RoutingGraphCapture, EarlyReasonsMakeTheWholeGraphUnstable) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        const char* reason;
    };
    const Case cases[] = {
        {"boundaries differ, issuance also stale",
         [](ReportRig& r) {
             // Two faults at once fix the precedence: the boundary difference is reported and the
             // stale issuance is not, so the boundaries have to be compared first.
             r.capture.after.hasDocument = false;
             r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}};
         },
         "cache moved during capture"},
        {"stale issuance", [](ReportRig& r) { r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}}; },
         "project reference snapshot moved during capture"},
        {"no issuance with references enabled", [](ReportRig& r) { r.capture.projectIssuance.reset(); },
         "project reference snapshot moved during capture"},
        {"track references missing", [](ReportRig& r) { r.capture.issued.reset(); },
         "track reference snapshot moved during capture"},
        {"strip references missing", [](ReportRig& r) { r.capture.mixerReferences.reset(); },
         "physical strip references moved during capture"},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        c.bend(rig);
        auto graph = rig.capture.routingGraph();
        EXPECT_EQ(graph.partialReason, std::optional<std::string>(c.reason)) << c.what;
        EXPECT_TRUE(graph.nodes.empty() && graph.edges.empty()) << c.what;
        EXPECT_FALSE(graph.complete);
        // Provenance and project epoch survive the emptying, so a reader can still tell where the
        // failed graph came from; 3 is the epoch set by the rig.
        EXPECT_EQ(graph.provenance, std::vector<RoutingProvenance>{RoutingProvenance::axMixerStrip}) << c.what;
        EXPECT_EQ(graph.projectEpoch, 3u);
        // The one reason must replace whatever a domain would have said by itself, hence the
        // comparison with a list of exactly one entry.
        for (const auto& domain : graph.coverage.domains()) {
            EXPECT_EQ(domain.state, RoutingCoverageState::unstable) << c.what;
            EXPECT_EQ(domain.reasons, std::vector<std::string>{c.reason}) << c.what;
        }
        // The flag says whether the capture as a whole has a stability reason. Whichever value it
        // takes for a row, the section has to end up unstable.
        auto section = rig.capture.routingSection(rig.capture.stabilityReason().has_value());
        EXPECT_EQ(section.coverage, SPO::Coverage::unstable) << c.what;
    }
}

// A strip's node is named by its mixer reference, or by its track reference where it has none: the
// first strip is mix_A and the second trk_B. Edges follow the signal, from input to strip and from
// strip to bus.
TEST(RoutingGraphCapture, NodesAndEdgesComeOnlyFromReferencesAndHeldChecks) {
    struct Case {
        const char* what;
        std::function<void(ReportRig&)> bend;
        std::vector<std::string> nodes;
        std::vector<std::pair<std::string, std::string>> edges;
    };
    // A bound strip never falls back on its label: with two held main outputs bus_3 disappears,
    // although the label still reads "Bus 3". The unbound strip does get an edge from a bus label,
    // but none from the rig's "Output 1-2". In the last row both strips claim track index 1, so
    // trk_B can no longer be resolved, while mix_A keeps its node.
    const Case cases[] = {
        {"as built", [](ReportRig&) {}, {"bus_3", "bus_5", "input_physical_1_2", "mix_A", "trk_B"},
         {{"input_physical_1_2", "mix_A"}, {"mix_A", "bus_3"}, {"mix_A", "bus_5"}}},
        {"no fresh read: the strip node alone",
         [](ReportRig& r) { r.capture.freshPopulation.reset(); }, {"mix_A", "trk_B"}, {}},
        {"references disabled", [](ReportRig& r) { r.capture.referencesEnabled = false; }, {}, {}},
        {"two held main outputs",
         [](ReportRig& r) { r.fresh().checkedOutputs.push_back(r.fresh().checkedOutputs[0]); },
         {"bus_5", "input_physical_1_2", "mix_A", "trk_B"}, {{"input_physical_1_2", "mix_A"}, {"mix_A", "bus_5"}}},
        {"an unbound strip whose label reads bus 10",
         [](ReportRig& r) { r.capture.channelStrips[1].output = "Bus 10"; },
         {"bus_10", "bus_3", "bus_5", "input_physical_1_2", "mix_A", "trk_B"},
         {{"input_physical_1_2", "mix_A"}, {"mix_A", "bus_3"}, {"mix_A", "bus_5"}, {"trk_B", "bus_10"}}},
        {"a labelled bus a checked read already stored",
         [](ReportRig& r) { r.capture.channelStrips[1].output = "Bus 3"; },
         {"bus_3", "bus_5", "input_physical_1_2", "mix_A", "trk_B"},
         {{"input_physical_1_2", "mix_A"}, {"mix_A", "bus_3"}, {"mix_A", "bus_5"}, {"trk_B", "bus_3"}}},
        {"two strips at one track index",
         [](ReportRig& r) { r.capture.channelStrips[0].trackIndex = 1; },
         {"bus_3", "bus_5", "input_physical_1_2", "mix_A"}, {{"input_physical_1_2", "mix_A"}, {"mix_A", "bus_3"}, {"mix_A", "bus_5"}}},
    };
    for (const auto& c : cases) {
        ReportRig rig;
        c.bend(rig);
        auto graph = rig.capture.routingGraph();
        EXPECT_EQ(graphNodeIDs(graph), c.nodes) << c.what;
        std::vector<std::pair<std::string, std::string>> edges;
        for (const auto& e : graph.edges) edges.emplace_back(e.source, e.destination);
        EXPECT_EQ(edges, c.edges) << c.what;
        EXPECT_FALSE(graph.complete) << c.what << ": bus-to-aux input is never observed completely";
    }
    // A labelled bus keeps the text as read; a stored checked bus stays as the check made it.
    ReportRig labelled;
    labelled.capture.channelStrips[1].output = "Bus 10";
    auto graph = labelled.capture.routingGraph();
    // The sorted order puts bus_10 first, and the edge from trk_B last, so front and back pick out
    // exactly what the label added.
    EXPECT_EQ(graph.nodes.front().displayName, "Bus 10");
    EXPECT_EQ(graph.edges.back().provenance, RoutingProvenance::axMixerStrip);
    ReportRig stored;
    // The checked main output already made bus_3, so the padded label must not overwrite its
    // display name with the surrounding spaces.
    stored.capture.channelStrips[1].output = " Bus 3 ";
    EXPECT_EQ(stored.capture.routingGraph().nodes.front().displayName, "Bus 3");
}

TEST(RoutingGraphCapture, DomainReasonsAndTheSection) {
    {
        // Stereo output checked: the physical output domain names checked evidence, not display labels.
        ReportRig rig;
        // Changes the main output from bus 3 to stereo, so output_stereo replaces bus_3 while the
        // send still yields bus_5.
        rig.fresh().checkedOutputs[0].assignment = OutputAssignment::stereoOutput();
        auto graph = rig.capture.routingGraph();
        EXPECT_EQ(graphNodeIDs(graph), (std::vector<std::string>{"bus_5", "input_physical_1_2", "mix_A",
                                                                  "output_stereo", "trk_B"}));
        EXPECT_EQ(graph.coverage.physicalOutput.reasons,
                  (std::vector<std::string>{"positional strip-to-track association unverified until #965 O2",
                                            "only request-held physical or host Stereo output assignments have "
                                            "checked-menu evidence; hardware namespace completeness is unverified"}));
    }
    {
        // The Mixer never read: five domains unavailable, later reasons never lift them to partial.
        ReportRig rig;
        // distantPast stands for a mixer that was never fetched. The strips stay in the capture,
        // so the sends domain still adds its reason for track 1, whose slots were never set, but
        // its state must remain unavailable.
        rig.capture.mixerFetchedAt = distantPast;
        rig.fresh().checkedOutputs.clear();
        auto graph = rig.capture.routingGraph();
        EXPECT_EQ(graph.coverage.population.state, RoutingCoverageState::unavailable);
        EXPECT_EQ(graph.coverage.sends.state, RoutingCoverageState::unavailable);
        EXPECT_EQ(graph.coverage.sends.reasons,
                  (std::vector<std::string>{"mixer strip observations are unavailable",
                                            "send slots unreadable for track_index=1"}));
        // The section reduces the domain texts to a single reason code, so the detailed wording is
        // found in the graph alone.
        auto section = rig.capture.routingSection(false);
        EXPECT_EQ(section.coverage, SPO::Coverage::unavailable);
        EXPECT_EQ(section.reasons, std::vector<SPO::Reason>{SPO::Reason::routingGraphUnavailable});
    }
    {
        // An unobserved project adds its reason; references disabled leave the registry reason.
        ReportRig rig;
        // Two independent losses are set together: the missing project path shows up in the
        // population reasons, and the disabled registry in the main output reasons.
        rig.capture.referencesEnabled = false;
        rig.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Unobserved{"no bundle path"}};
        auto graph = rig.capture.routingGraph();
        EXPECT_FALSE(graph.projectReference);
        EXPECT_EQ(graph.coverage.population.reasons,
                  (std::vector<std::string>{"mixer filters unread: hidden or filtered strips are not accounted for",
                                            "no bundle path"}));
        EXPECT_EQ(graph.coverage.mainOutput.state, RoutingCoverageState::unavailable);
        EXPECT_EQ(graph.coverage.mainOutput.reasons,
                  std::vector<std::string>{
                      "routing endpoints could not resolve: the ADR-002 reference registry is unavailable"});
    }
    {
        // The partial reason lists each distinct text once, population first.
        ReportRig rig;
        auto graph = rig.capture.routingGraph();
        ASSERT_TRUE(graph.partialReason);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(graph.partialReason->rfind("mixer filters unread", 0), 0u);
        const std::string positional = "positional strip-to-track association unverified until #965 O2";
        // Equal first and last positions mean that the text is not repeated, although more than
        // one domain can give it as a reason.
        EXPECT_EQ(graph.partialReason->find(positional), graph.partialReason->rfind(positional));
        auto section = rig.capture.routingSection(false);
        EXPECT_EQ(section.coverage, SPO::Coverage::partial);
        EXPECT_EQ(section.snapshotId, rig.capture.captureID);
    }
}

} // namespace
} // namespace corvane
