#pragma once

// A steady, navigated census capture for the approved repair's captures: the report rig's project and
// issuance, with its strips replaced by Aux strips of one Mixer area ("Aux 3" on Bus 3, then "Aux 1" on
// Bus 1), each bound with its input slot, its type label and a Mixer reference, each proven by a held
// checked input, and a presentation of the same window, Mixer and document. The mutation saga feature
// is on for the fixture's lifetime. Each test bends one fact.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/Session/ApprovedRepairGoals.hpp"
#include "Session/RepairPlanFixture.hpp"
#include "State/PopulationReportFixture.hpp"

namespace corvane::testing {

struct SagaFlagOn {
    SagaFlagOn() { ::setenv("CORVANE_ADR004_MUTATION_SAGA", "1", 1); }
    ~SagaFlagOn() { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }
};

struct ApprovedRepairRig {
    SagaFlagOn flag;
    ReportRig rig;
    platform::AXElementTree& tree = rig.tree;
    SPO::Capture& capture = rig.capture;
    std::string document = "file:///Users/me/Demo.logicx";
    AXElement window = tree.createElement(7, "AXWindow");
    AXElement mixer = tree.createElement(7, "AXGroup");
    std::vector<SPO::Domain> domains{SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations,
                                     SPO::Domain::routing};

    ApprovedRepairRig() {
        capture.channelStrips.clear();
        capture.mixerReferences = std::vector<std::optional<TargetReference>>{};
        fresh().checkedInputs.clear();
        fresh().checkedOutputs.clear();
        fresh().selectionAssociations.clear();
        fresh().uiEffects.restoration = "restored";
        SPO::PresentationBinding presentation;
        presentation.window = window;
        presentation.title = "Demo - Mixer";
        presentation.document = document;
        presentation.mixer = mixer;
        fresh().presentationBinding = presentation;
        addAux("Aux 3", 3, "mix_3");
        addAux("Aux 1", 1, "mix_1");
    }

    SPO::FreshPopulation& fresh() { return *capture.freshPopulation; }

    // One bound strip whose input slot shows `source`, labelled `label`, with its Mixer reference and,
    // when given, the held checked input that proves it; the fresh read's strips follow the capture's.
    ChannelStripState& addStrip(const std::string& label, const std::string& source,
                                std::optional<InputAssignment> checked, const std::string& reference) {
        ChannelStripState strip;
        strip.trackIndex = static_cast<std::int64_t>(capture.channelStrips.size());
        const AXMixerStripBinding::Binding binding{window, mixer, tree.createElement(7, "AXGroup"), document};
        strip.physicalBinding = binding;
        strip.name = label;
        strip.inputSlotBinding = AXMixerInputSlotBinding{binding, tree.createElement(7, "AXButton"), source};
        strip.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, source};
        strip.typeLabelBinding = AXMixerTypeLabelBinding{binding, tree.createElement(7, "AXTextField"), label};
        strip.typeLabelObservation = StripTypeLabelObservation{label, "ax_type_number_label"};
        capture.channelStrips.push_back(strip);
        capture.mixerReferences->push_back(TargetReference{reference});
        if (checked) fresh().checkedInputs.push_back(SPO::HeldCheckedInput{binding, *checked});
        syncFresh();
        return capture.channelStrips.back();
    }
    // One Aux strip receiving `bus`, proven by its checked input.
    ChannelStripState& addAux(const std::string& label, std::int64_t bus, const std::string& reference) {
        return addStrip(label, "Bus " + std::to_string(bus), InputAssignment::bus(bus), reference);
    }
    void syncFresh() { fresh().strips = capture.channelStrips; }
    // Relabels a strip in the capture and the fresh read alike.
    void relabel(std::size_t index, const std::string& label) {
        auto& strip = capture.channelStrips[index];
        strip.typeLabelBinding->label = label;
        strip.typeLabelObservation->label = label;
        fresh().strips = capture.channelStrips;
    }
};

// A receiver-only policy of the report rig's project.
inline nlohmann::json keepPolicySections(const std::vector<std::int64_t>& buses) {
    nlohmann::json receivers = nlohmann::json::array();
    for (auto bus : buses) receivers.push_back({{"bus", bus}, {"aux", "keep"}});
    return {{"project_ref", "prj_1"}, {"receivers", receivers}};
}

} // namespace corvane::testing
