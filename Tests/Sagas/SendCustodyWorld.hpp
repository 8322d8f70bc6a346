#pragma once

// The held scene with a Send to guard: Bass (selected) sends to Bus 3 from its first slot, Lead's input
// is Bus 3 and Drums' is Bus 5. Bass is renamed to "Bass 2" under its mirror by the verified rename,
// and the repair holds that rename's goal and record beside a send task on Bass's captured pair that
// moves the send from Bus 3 to Bus 5: the canonical Send. Each test bends one piece of it.

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {

// Bass sending to Bus 3, Lead receiving Bus 3 and Drums Bus 5; `change` adjusts the scene.
inline simlogic::Model sendCustodyScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return assoctest::heldScene([&](simlogic::Model& m) {
        simlogic::SimSend send{"Bus 3", 0, "-\u221E", false};
        send.mode = "post_fader";
        m.mixer.slots[m.trackByName("Bass")->id].sends = {send};
        m.mixer.viewport.horizontal = 0;
        m.mixer.viewport.vertical = 0;
        m.mixer.routing[m.trackByName("Lead")->id].input = "Bus 3";
        m.mixer.routing[m.trackByName("Drums")->id].input = "Bus 5";
        if (change) change(m);
    });
}

// The saga feature switched on (or off) for one test and put back afterwards.
struct MutationSagaOn {
    std::optional<std::string> previous;
    explicit MutationSagaOn(bool on = true) {
        if (const char* value = std::getenv("CORVANE_ADR004_MUTATION_SAGA")) previous = value;
        if (on) ::setenv("CORVANE_ADR004_MUTATION_SAGA", "1", 1);
        else ::unsetenv("CORVANE_ADR004_MUTATION_SAGA");
    }
    ~MutationSagaOn() {
        if (previous) ::setenv("CORVANE_ADR004_MUTATION_SAGA", previous->c_str(), 1);
        else ::unsetenv("CORVANE_ADR004_MUTATION_SAGA");
    }
};

struct SendCustodyWorld : NameWorld {
    using Pair = AccessibilityChannel::HeldSelectionAssociation::Pair;
    std::optional<ExactTrackNameAdapter::OwnedInverse> inverse;
    ApprovedSessionRepair::NameGoal renamed = goal(0, "Bass", "Bass 2");
    std::optional<ApprovedSessionRepair::SendTask> task;

    explicit SendCustodyWorld(simlogic::Model m = sendCustodyScene()) : NameWorld(std::move(m)) {
        // The census as a navigating read records each strip's input slot.
        const auto& ax = s.logic.ax;
        for (auto& row : census.channelStrips) {
            if (!row.physicalBinding) continue;
            const auto [reading, control] = AXLogicProElements::readInputSlot(row.physicalBinding->strip, ax);
            if (control) {
                row.inputSlotBinding = AXMixerInputSlotBinding{*row.physicalBinding, *control, reading.source};
                row.inputObservation = InputSlotObservation{InputSlotObservationState::observedSource, reading.source};
            } else {
                row.inputObservation = InputSlotObservation{InputSlotObservationState::noSlot, std::nullopt};
            }
        }
        census.captureID = "snap_send";
        inverse = s.renamedUnderMirror();
        if (!inverse || !inverse->mirror) {
            ADD_FAILURE() << "Bass was not renamed under its mirror";
            return;
        }
        renamed.reference = inverse->target;
        const auto& pair = inverse->mirror->pair;
        const auto footprint = AXLogicProElements::sendSlotCensus(pair.strip.strip, ax);
        std::int64_t ordinal = -1;
        for (const auto& slot : footprint.value_or(std::vector<SendSlotObservation>{}))
            if (ordinal < 0 && slot.state != SendSlotState::observedEmpty && slot.state != SendSlotState::unreadable)
                ordinal = slot.ordinal;
        const auto control = AXLogicProElements::assignedSendControl(pair.strip.strip, ordinal, ax);
        if (!control || !footprint) {
            ADD_FAILURE() << "Bass's send does not read: control " << control.has_value() << ", census "
                          << footprint.has_value();
            return;
        }
        census.targetSnapshot = s.registry->snapshot();
        task = ApprovedSessionRepair::SendTask{inverse->target,
                                               inverse->mirror->reference,
                                               pair,
                                               *control,
                                               ordinal,
                                               OutputAssignment::busNumber(3),
                                               OutputAssignment::busNumber(5),
                                               *footprint,
                                               census,
                                               "send_a",
                                               "a"};
    }

    bool ready() const { return inverse && inverse->mirror && task; }
    const Pair& pair() const { return task->pair; }

    ApprovedSessionRepair::NameExecution ranRecord() const {
        auto record = ApprovedSessionRepair::ApprovedRepair::emptyNameExecution();
        record.ran = true;
        record.inverse = inverse;
        return record;
    }

    // The repair over the rename goal and the send task, with the rename's record.
    std::shared_ptr<ApprovedSessionRepair::ApprovedRepair>
    make(const std::optional<AXTrackBinding::Binding>& origin = std::nullopt) {
        auto repair = NameWorld::repair({renamed}, true, origin);
        if (!repair) return repair;
        // The repair keeps the document text the capture read from the Send's strip.
        repair->document = task->pair.strip.document;
        repair->sendTask = task;
        repair->nameExecutions[renamed.reference.rawValue] = ranRecord();
        return repair;
    }

    // The strip's name field as the Mixer shows it.
    AXElement stripNameField(const std::string& track) {
        return s.element("mixer/strip/" + std::to_string(s.trackId(track)) + "/name");
    }
};

// Runs `hook` once, before the first read that follows the first read of `attribute` from `element`.
inline AXLogicProElements::Runtime afterRead(AXLogicProElements::Runtime logic, std::string attribute, AXElement element,
                                             std::function<void()> hook) {
    auto armed = std::make_shared<bool>(false);
    auto fired = std::make_shared<bool>(false);
    auto seen = [=](const AXElement& e, std::string_view a) {
        if (*fired) return;
        if (*armed) {
            *fired = true;
            hook();
            return;
        }
        if (a == attribute && e == element) *armed = true;
    };
    auto& ax = logic.ax;
    if (ax.attributeValue)
        ax.attributeValue = [seen, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    if (ax.attributeValueResult)
        ax.attributeValueResult = [seen, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    return logic;
}

} // namespace corvane::testing
