#pragma once

// A steady, navigated census capture for the routing goal captures: track "Gtr" (trk_G, index 0,
// selected) and aux tracks "Aux 2" and "Aux 5" (trk_2, trk_5) in one arrange window and Mixer area of
// the project /Users/me/Song.logicx. Gtr's strip shows input "Input 1" (checked physical 1), its checked
// main output is Bus 2 and both its send slots read empty; each Aux strip receives its bus, checked.
// Every strip is read cleanly, Gtr's header and strip are held as one pair, references are issued
// (prj_1, mix_G, mix_2, mix_5) and the mutation saga is on. Each test bends one fact.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Session/ApprovedRepairPlanners.hpp"
#include "Session/ApprovedRepairFixture.hpp"

namespace corvane::testing {

struct RoutingGoalRig {
    SagaFlagOn flag;
    SimScene scene;
    platform::AXElementTree& tree = *scene.tree;
    std::string document = "file:///Users/me/Song.logicx";
    AXElement window = tree.createElement(9, "AXWindow");
    AXElement mixer = tree.createElement(9, "AXGroup");
    std::vector<AXElement> headers;
    SPO::Capture capture;
    SPO::Request request;
    nlohmann::json sections;
    std::vector<ProjectSessionAudit::ApprovedName> names;
    ProjectSessionAudit::UniqueCapturedTrackForName renameCheck = [](const auto&, const auto&) { return true; };

    RoutingGoalRig() {
        request.allowUINavigation = true;
        request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations, SPO::Domain::routing};
        auto& c = capture;
        c.captureID = "snap_1";
        c.beganAt = Date(std::chrono::seconds(1'700'000'000));
        c.endedAt = c.beganAt + std::chrono::milliseconds(250);
        c.tracksFetchedAt = c.endedAt - std::chrono::seconds(2);
        c.mixerFetchedAt = c.endedAt - std::chrono::seconds(1);
        c.project.name = "Song";
        c.project.filePath = "/Users/me/Song.logicx";
        c.projectEpoch = 3;
        c.referencesEnabled = true;
        c.targetSnapshot = TargetRegistrySnapshot{3, 5};
        c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{"prj_1"}}};
        c.issued = SPO::IssuedTrackReferences{};
        c.mixerReferences = std::vector<std::optional<TargetReference>>{};
        SPO::FreshPopulation population;
        population.project = c.project;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.presentationObservation = SPO::PresentationObservation{true, false, false, "en_US"};
        population.hiddenTracksShown = true;
        c.freshPopulation = population;
        sections = {{"project_ref", "prj_1"}, {"targets", {{{"handle", "a"}, {"track_ref", "trk_G"}}}}};

        addTrack("Gtr", "trk_G", true, "Input 1", InputAssignment::physical({1}), "mix_G");
        addTrack("Aux 2", "trk_2", false, "Bus 2", InputAssignment::bus(2), "mix_2");
        addTrack("Aux 5", "trk_5", false, "Bus 5", InputAssignment::bus(5), "mix_5");
        fresh().selectionAssociations = {{*c.tracks[0].physicalBinding, strip(0), "held_selection"}};
        mainOutput(OutputAssignment::busNumber(2));
    }

    SPO::FreshPopulation& fresh() { return *capture.freshPopulation; }
    AXMixerStripBinding::Binding strip(std::size_t index) const { return *capture.channelStrips[index].physicalBinding; }
    ApprovedSessionRepair::SelectionPair pair() const { return capture.freshPopulation->selectionAssociations.front(); }
    ChannelStripState& gtr() { return capture.channelStrips[0]; }

    // A header of the window, its shape naming every header made so far and this one.
    AXTrackBinding::Binding makeHeader() {
        headers.push_back(tree.createElement(9, "AXRow"));
        auto shape = std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, headers);
        return AXTrackBinding::Binding(window, headers.back(), document, scene.runtime(), nullptr, shape);
    }

    // One track row with its header, issued reference, clean strip, Mixer reference and checked input.
    void addTrack(const std::string& name, const std::string& reference, bool selected, const std::string& source,
                  InputAssignment checked, const std::string& mixerReference) {
        TrackState track;
        track.id = static_cast<std::int64_t>(capture.tracks.size());
        track.name = name;
        track.selectionReadback = selected;
        track.isStackHeader = false;
        track.physicalBinding = makeHeader();
        capture.tracks.push_back(track);
        capture.issued->byRow.push_back(TargetReference{reference});
        capture.issued->byTrackIndex[track.id] = TargetReference{reference};

        ChannelStripState row;
        row.trackIndex = track.id;
        const AXMixerStripBinding::Binding binding{window, mixer, tree.createElement(9, "AXGroup"), document};
        row.physicalBinding = binding;
        row.name = name;
        row.volumeReadback = ChannelStripState::ScalarReadback::observed(0.5, 0, 1);
        row.panReadback = ChannelStripState::ScalarReadback::observed(0, -1, 1);
        row.pluginsSource = "ax";
        row.pluginsFullyObserved = true;
        row.inputSlotBinding = AXMixerInputSlotBinding{binding, tree.createElement(9, "AXButton"), source};
        row.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, source};
        SendSlotObservation empty;
        empty.state = SendSlotState::observedEmpty;
        auto second = empty;
        second.ordinal = 1;
        row.sendSlots = std::vector<SendSlotObservation>{empty, second};
        capture.channelStrips.push_back(row);
        capture.mixerReferences->push_back(TargetReference{mixerReference});
        fresh().checkedInputs.push_back(SPO::HeldCheckedInput{binding, checked});
        sync();
    }
    // Gtr's checked main output (replacing the one held).
    void mainOutput(OutputAssignment assignment) {
        std::erase_if(fresh().checkedOutputs, [](const SPO::HeldCheckedOutput& o) { return !o.sendOrdinal; });
        fresh().checkedOutputs.push_back(
            SPO::HeldCheckedOutput{strip(0), assignment, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr});
    }
    // Gtr's input slot and checked input.
    void gtrInput(const std::string& source, InputAssignment checked) {
        gtr().inputSlotBinding->source = source;
        gtr().inputObservation->source = source;
        for (auto& input : fresh().checkedInputs)
            if (input.receiver.equals(strip(0))) input.assignment = checked;
        sync();
    }
    void sync() {
        fresh().tracks = capture.tracks;
        fresh().strips = capture.channelStrips;
    }
    // What the reader would refuse is set on the parsed policy.
    std::function<void(ProjectSessionAudit::IntentPolicy&)> adjust;
    ProjectSessionAudit::IntentPolicy policy() const {
        auto parsed = repairPolicy(sections);
        if (adjust) adjust(parsed);
        return parsed;
    }
};

} // namespace corvane::testing
