/*
 * Builds a consistent capture in memory and hands out references into it, so a test can change one
 * fact and then ask the production code for a graph or report. The constructor fills the cached
 * side first, then copies it into the fresh population, and finally adds the held reads that tie
 * evidence to the first strip through its binding. Bends have to come before the query, because
 * results are computed from the capture at the time of the call.
 */
#pragma once
// A hand-made census capture for the report and routing tests: two tracks, a bound Mixer strip with
// its input slot, sends and held checkmark reads, and an unbound strip, with references issued and a
// stable fresh population. Each test bends one fact of it.

#include <gtest/gtest.h>

#include "Corvane/State/SessionPopulationReport.hpp"
#include "State/TargetFixtures.hpp"

namespace corvane::testing {

namespace SPO = SessionPopulationObservation;

struct ReportRig {
    // Must stay the first member: members are initialised in declaration order, and the binding
    // and the input control below are both created from this tree.
    platform::AXElementTree tree;
    AXMixerStripBinding::Binding bound = mixerStrip(tree, "file:///Users/me/Demo.logicx");
    AXElement inputControl = tree.createElement(7, "AXButton");
    SPO::Request request;
    SPO::Capture capture;

    ReportRig() {
        request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::routing, SPO::Domain::color};
        auto& c = capture;
        c.captureID = "snap_0F0E0D0C-0B0A-4908-8706-050403020100";
        c.beganAt = Date(std::chrono::seconds(1'700'000'000));
        // The capture lasts 250 ms, while the tracks are dated 2 s and the mixer 1 s before its
        // end. Both reads therefore precede its start, by 1.75 s and 0.75 s, as cached data would.
        c.endedAt = c.beganAt + std::chrono::milliseconds(250);
        c.project.name = "Demo";
        c.project.filePath = "/Users/me/Demo.logicx";
        c.projectEpoch = 3;
        c.referencesEnabled = true;
        c.targetSnapshot = TargetRegistrySnapshot{3, 5};
        c.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{"prj_1"}}};
        c.fileTrackCount = 2;

        TrackState bass;
        bass.id = 0;
        bass.name = "Bass";
        bass.type = TrackType::audio;
        bass.isStackHeader = false;
        bass.stackCollapsed = false;
        bass.hideButtonReadback = false;
        bass.selectionReadback = true;
        bass.placeholder = false;
        TrackState keys;
        keys.id = 1;
        keys.name = "Keys";
        keys.type = TrackType::softwareInstrument;
        c.tracks = {bass, keys};
        c.tracksFetchedAt = c.endedAt - std::chrono::seconds(2);
        // The same two references are listed by row and by track index; the two views have to
        // agree, so a change to one needs the same change in the other.
        c.issued = SPO::IssuedTrackReferences{{TargetReference{"trk_A"}, TargetReference{"trk_B"}},
                                              {{0, TargetReference{"trk_A"}}, {1, TargetReference{"trk_B"}}},
                                              {}};

        ChannelStripState first;
        first.trackIndex = 0;
        first.physicalBinding = bound;
        first.name = "Bass";
        first.output = "Bus 3";
        first.input = "Input 1";
        // Binding, control and text must match what the held read and the observation below say;
        // altering just the observation to "Input 2" makes the checked input vanish.
        first.inputSlotBinding = AXMixerInputSlotBinding{bound, inputControl, "Input 1"};
        first.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, "Input 1"};
        first.plugins = {PluginSlotState{0, "Channel EQ", false}};
        first.pluginsSource = "ax_inserts";
        SendSlotObservation unknown;
        unknown.ordinal = 0;
        unknown.state = SendSlotState::occupiedUnknownDestination;
        unknown.levelRaw = 0.5;
        unknown.destinationDisplay = "Bus 5";
        SendSlotObservation claimed;
        // A cached claim with no held read behind it, there to show that the census does not carry
        // it over.
        claimed.ordinal = 1;
        claimed.state = SendSlotState::occupiedKnownDestination;
        claimed.checkedDestination = "bus:6";
        claimed.destinationSource = "cache";
        first.sendSlots = std::vector<SendSlotObservation>{unknown, claimed};
        // Has no binding and no send slots, so for this strip there is only label text to go by.
        ChannelStripState second;
        second.trackIndex = 1;
        second.nameReadError = "unreadable";
        second.output = "Output 1-2";
        c.channelStrips = {first, second};
        c.mixerFetchedAt = c.endedAt - std::chrono::seconds(1);
        // Runs parallel to channelStrips, one entry for each strip; the empty second entry makes
        // that strip fall back on its track reference.
        c.mixerReferences = std::vector<std::optional<TargetReference>>{TargetReference{"mix_A"}, std::nullopt};

        SPO::FreshPopulation fresh;
        // These are copies, so they must be taken after the cached side is complete, and a later
        // bend of the capture does not reach them. A test that wants both sides to agree has to
        // edit both.
        fresh.project = c.project;
        fresh.tracks = c.tracks;
        fresh.strips = c.channelStrips;
        fresh.stable = true;
        fresh.uiEffects = SPO::noNavigationEffects();
        SPO::MixerPresentation presentation;
        presentation.mode = "all";
        presentation.typeFilters = SPO::defaultTypeFilters();
        for (auto& [key, value] : *presentation.typeFilters) value = true;
        fresh.mixerPresentation = presentation;
        fresh.presentationObservation = SPO::PresentationObservation{true, false, false, "en"};
        fresh.hostObservation = ProcessUtils::LogicHostObservation{"11.1", "1234"};
        fresh.hiddenTracksShown = true;
        fresh.populationEndSource = "ax_all_shown_single_page";
        fresh.checkedInputs = {SPO::HeldCheckedInput{bound, InputAssignment::physical({1, 2})}};
        // Without a send ordinal this is the strip's main output. Its menu offers 4 and 3, in
        // descending order, so the sorting of the bus list is exercised.
        SPO::HeldCheckedOutput main{bound, OutputAssignment::busNumber(3), std::nullopt, std::nullopt, std::nullopt,
                                    std::vector<int>{4, 3}, nullptr};
        SPO::HeldCheckedOutput send{bound, OutputAssignment::busNumber(5), 0, std::nullopt,
                                    SPO::HeldSendMode{"pre_fader", false, {}}, std::nullopt, nullptr};
        // Tests address these by position: index 0 is the main output and index 1 the send.
        fresh.checkedOutputs = {main, send};
        c.freshPopulation = fresh;
    }

    ChannelStripState& boundStrip() { return capture.channelStrips[0]; }
    // Dereferences the optional, so it must not be called once a test has reset freshPopulation.
    SPO::FreshPopulation& fresh() { return *capture.freshPopulation; }
    SPO::Report report() const { return SPO::makeReport(request, capture); }
    nlohmann::json reportJSON() const { return SPO::toJSON(report()); }
};

} // namespace corvane::testing
