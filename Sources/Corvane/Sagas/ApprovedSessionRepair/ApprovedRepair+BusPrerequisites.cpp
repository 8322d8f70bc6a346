// The canonical Bus prerequisites of an approved repair whose output goal names a Bus: before the
// source strip's output is trusted, the routing around the Bus must still be the routing the plan was
// made from, proven natively. First the source: it shows the output expected at this point with its
// protected footprint unchanged, and its input is still the census's checked physical input (or it
// still has no input slot). Then every Bus the task names, the before Bus first: a receiver strip
// (one whose input is that Bus) among the pairs the source renewal observed, read back through the
// checked routing read, with the project custody holding after each. A read that renewed the source
// or a receiver through its original header becomes the repair's output custody at once and stays
// so whatever follows. Each refusal logs the stage in force; nothing here throws, retries or presses
// beyond the checked reads' own open-and-cancel.

#include <algorithm>
#include <variant>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/HeldInputRead.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using AC = AccessibilityChannel;
using SlotKind = AXLogicProElements::InputSlotReading::Kind;

const char* flag(bool value) { return value ? "true" : "false"; }

// One interface read of the check: the caller's help-read guard asks its stop rule once for it, not
// before every help text the read takes in (each read proves its own custody around it).
template <class Read> auto oneRead(Read&& read) {
    AXHelpers::HelpReadGuard::SingleQuestionScope one;
    return read();
}

// "<prefix>assignment_present=…,slot_present=…,renewed=…" of a checked read that did not answer
// what the check expected.
void logReadReceipt(const char* prefix, const AC::CheckedOutputReading& reading) {
    Log::info(std::string(prefix) + "assignment_present=" + flag(reading.inputAssignment.has_value()) +
                  ",slot_present=" + flag(reading.inputSlot.has_value()) +
                  ",renewed=" + flag(reading.inputRenewal != nullptr),
              "saga");
}

} // namespace

struct ApprovedRepair::BusPrerequisiteRun {
    OutputTask task;                   // taken at entry; not refreshed by an adoption
    std::vector<std::int64_t> buses;   // the task's canonical Bus numbers, the before Bus first
    std::size_t busIndex = 0;
    std::int64_t bus = 0;
    Pair pair;                         // the output pair at entry, else the task's
    AXLogicProElements::Runtime runtime; // the runtime of `pair`'s track, for every read of the run
    std::string stage;
    std::shared_ptr<ReadFocusScope> scope;

    bool refuse() const { return logBusPrerequisiteRefusal(stage); }
};

bool ApprovedRepair::logBusPrerequisiteRefusal(const std::string& stage) {
    Log::info("Canonical Bus prerequisite refused at " + stage, "saga");
    SagaRefusalReasons::note("Canonical Bus prerequisite refused at " + stage);
    return false;
}

AccessibilityChannel::CheckedOutputReading
ApprovedRepair::readHeldBusSourceInput(const Pair& pair, const AXLogicProElements::Runtime& runtime,
                                       const std::shared_ptr<ReadFocusScope>& scope) {
    HeldInputRead read;
    read.strip = pair.strip;
    read.pair = pair;
    read.physicalSource = true;
    return runHeldInputRead(read, runtime, scope);
}

AccessibilityChannel::CheckedOutputReading
ApprovedRepair::readHeldBusReceiverInput(const Pair& candidate, const AXMixerInputSlotBinding& receiverControl,
                                         const AXLogicProElements::Runtime& runtime,
                                         const std::shared_ptr<ReadFocusScope>& scope) {
    HeldInputRead read;
    read.strip = candidate.strip;
    read.pair = candidate;
    read.expectedControl = receiverControl;
    return runHeldInputRead(read, runtime, scope);
}

bool ApprovedRepair::checkCanonicalBusPrerequisites(const std::shared_ptr<ReadFocusScope>& scope,
                                                    const BusFootprintCheck& footprint) {
    try {
        if (!outputTask) return true;
        auto buses = canonicalBusNumbers(*outputTask);
        if (buses.empty()) return true;
        const Pair pair = outputPair ? *outputPair : outputTask->pair;
        BusPrerequisiteRun run{*outputTask, buses, 0, buses.front(), pair, pair.track.runtime, "entry_footprint", scope};
        const auto& task = run.task;
        const auto& ax = run.runtime.ax;

        // The source shows the output expected now: the before output, or the desired one once the
        // write was attempted; and nothing else in its footprint moved.
        const auto slot = oneRead([&] { return AXLogicProElements::findOutputSlot(pair.strip.strip, ax); });
        if (!slot || slot->description.empty()) return run.refuse();
        const auto current = knownOutputLabel(slot->description);
        if (!current) return run.refuse();
        if (!(*current == task.before) && !(outputAttempted && *current == task.desired)) return run.refuse();
        if (!footprint || !footprint(pair, *current)) return run.refuse();

        const auto& strips = task.capture.channelStrips;
        const auto record = std::find_if(strips.begin(), strips.end(),
                                         [&](const ChannelStripState& s) { return stripStateMatchesPair(s, pair); });
        if (record == strips.end()) return run.refuse();
        const ChannelStripState& sourceState = *record;
        if (!sourceState.inputObservation || sourceState.inputObservation->state == InputSlotObservationState::unreadable)
            return run.refuse();

        if (sourceState.inputObservation->state == InputSlotObservationState::noSlot) {
            // The census saw no input slot: there still is none.
            run.stage = "source_absence";
            const auto [reading, control] =
                oneRead([&] { return AXLogicProElements::readInputSlot(pair.strip.strip, ax); });
            if (reading.kind != SlotKind::noSlot) return run.refuse();
            return checkBusReceivers(run);
        }

        run.stage = "source_checked_baseline";
        std::vector<const SessionPopulationObservation::HeldCheckedInput*> checked;
        if (task.capture.freshPopulation)
            for (const auto& input : task.capture.freshPopulation->checkedInputs)
                if (checkedInputMatchesPair(input, pair)) checked.push_back(&input);
        if (checked.size() != 1) return run.refuse();
        const auto* physical = std::get_if<InputAssignment::Physical>(&checked.front()->assignment.value());
        if (!physical) return run.refuse();
        const auto baselinePorts = physical->inputs;
        if (!sourceState.inputSlotBinding) return run.refuse();
        const auto& censusSlot = *sourceState.inputSlotBinding;

        run.stage = "source_native_slot";
        const auto [live, control] = oneRead([&] { return AXLogicProElements::readInputSlot(pair.strip.strip, ax); });
        if (!control || live.kind != SlotKind::source || live.source != censusSlot.source) return run.refuse();
        // A source not yet renewed must still show the very control the census read.
        if (pair.strip == task.pair.strip && !(*control == censusSlot.control)) return run.refuse();
        const AXMixerInputSlotBinding sourceControl{pair.strip, *control, live.source};

        const auto reading = readHeldBusSourceInput(pair, run.runtime, scope);
        run.stage = "source_checked_read";
        const auto* read = reading.inputAssignment
                               ? std::get_if<InputAssignment::Physical>(&reading.inputAssignment->value())
                               : nullptr;
        if (!read || read->inputs != baselinePorts) {
            logReadReceipt("Canonical Bus input read: ", reading);
            return run.refuse();
        }

        if (!reading.inputRenewal) {
            run.stage = "source_input_control";
            if (!reading.inputSlot || !(*reading.inputSlot == sourceControl)) return run.refuse();
            return checkBusReceivers(run);
        }

        // The read renewed the source through its original header: it must be this source's renewal,
        // still current, read on the renewed strip under the census's source text.
        run.stage = "source_input_renewal";
        const auto& renewal = *reading.inputRenewal;
        if (!(renewal.original == pair.strip)) return run.refuse();
        if (!renewal.originalTrack.equals(task.pair.track)) return run.refuse();
        if (!renewal.pair.track.equals(task.pair.track)) return run.refuse();
        if (!oneRead([&] { return renewal.isCurrent(run.runtime); })) return run.refuse();
        if (!reading.inputSlot) return run.refuse();
        if (!(reading.inputSlot->owner == renewal.pair.strip)) return run.refuse();
        if (reading.inputSlot->source != censusSlot.source) return run.refuse();
        outputPair = renewal.pair;
        outputRenewal = renewal;
        outputProof = renewal.observation;
        return checkBusReceivers(run);
    } catch (...) {
        return false;
    }
}

bool ApprovedRepair::checkBusReceivers(BusPrerequisiteRun& run) {
    const auto& ax = run.runtime.ax;
    auto adopt = [this](const SourceRenewal& renewal) {
        outputPair = renewal.pair;
        outputRenewal = renewal;
        outputProof = renewal.observation;
    };

    run.busIndex = 0;
    run.bus = run.buses.front();
    std::vector<Pair> observed;
    const auto current = [&](const SourceRenewal& renewal) {
        return oneRead([&] { return renewal.isCurrent(run.runtime); });
    };
    const auto foundOnce = [&](const Pair& pair) {
        return oneRead([&] { return pair.strip.revalidate(run.runtime).has_value(); });
    };
    if (outputRenewal && !outputRenewal->observedPairs.empty()) {
        if (!current(*outputRenewal)) return run.refuse();
        observed = outputRenewal->observedPairs;
    } else {
        // No usable renewal yet: renew the current pair through its original header to learn the
        // pairs around it.
        run.stage = "receiver_header_observation";
        const Pair chosen = outputPair ? *outputPair : run.task.pair;
        auto answer = AccessibilityChannel::renewOriginalHeaderSourceForRepairRenewal(chosen, chosen.strip, run.runtime,
                                                                                      true, true, std::nullopt, run.scope);
        if (!answer.renewal || !current(*answer.renewal)) return run.refuse();
        adopt(*answer.renewal);
        if (!outputRenewal || !current(*outputRenewal)) return run.refuse();
        if (outputRenewal->observedPairs.empty()) {
            run.stage = "no_retained_receiver";
            return run.refuse();
        }
        observed = outputRenewal->observedPairs;
    }

    for (;;) {
        // The first observed pair, other than the captured source and on a strip no other pair names,
        // whose input slot shows the Bus under proof.
        std::optional<Pair> receiver;
        std::optional<AXMixerInputSlotBinding> receiverControl;
        for (const auto& candidate : observed) {
            if (candidate.track.equals(run.task.pair.track)) continue;
            const auto sameStrip = std::count_if(observed.begin(), observed.end(),
                                                 [&](const Pair& p) { return p.strip == candidate.strip; });
            if (sameStrip != 1) continue;
            run.stage = "receiver_owner";
            if (!foundOnce(candidate)) return run.refuse();
            const auto [reading, control] =
                oneRead([&] { return AXLogicProElements::readInputSlot(candidate.strip.strip, ax); });
            if (reading.kind != SlotKind::source || !control) continue;
            const auto label = RoutingGraph::classifyOutputSlotDescription(reading.source);
            if (label.kind != RoutingOutputClassification::bus || label.bus != run.bus) continue;
            receiver = candidate;
            receiverControl = AXMixerInputSlotBinding{candidate.strip, *control, reading.source};
            break;
        }
        if (!receiver) {
            run.stage = "no_retained_receiver";
            return run.refuse();
        }

        const auto reading = readHeldBusReceiverInput(*receiver, *receiverControl, run.runtime, run.scope);
        run.stage = "receiver_checked_read";
        if (!reading.inputAssignment || !(*reading.inputAssignment == InputAssignment::bus(run.bus))) {
            logReadReceipt("Canonical Bus receiver read: ", reading);
            return run.refuse();
        }
        if (!reading.inputRenewal) {
            if (!reading.inputSlot || !(*reading.inputSlot == *receiverControl) || !foundOnce(*receiver))
                return run.refuse();
        } else {
            run.stage = "receiver_original_header_renewal";
            const auto& renewal = *reading.inputRenewal;
            if (!(renewal.original == receiver->strip) || !renewal.originalTrack.equals(receiver->track))
                return run.refuse();
            if (!reading.inputSlot) return run.refuse();
            if (!(renewal.pair.strip == reading.inputSlot->owner)) return run.refuse();
            const auto verified = oneRead([&] { return renewal.verifyRestored(run.task.pair, run.runtime); });
            if (!verified) return run.refuse();
            adopt(*verified);
        }

        run.stage = "final_project";
        if (!checkProjectCustody(true)) return run.refuse();
        if (run.busIndex + 1 >= run.buses.size()) return true;

        // The next Bus is searched among the pairs of whatever renewal the repair holds now.
        ++run.busIndex;
        run.bus = run.buses[run.busIndex];
        if (!outputRenewal || !current(*outputRenewal)) return run.refuse();
        if (outputRenewal->observedPairs.empty()) {
            run.stage = "no_retained_receiver";
            return run.refuse();
        }
        observed = outputRenewal->observedPairs;
    }
}

} // namespace corvane::ApprovedSessionRepair
