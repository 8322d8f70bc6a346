// The canonical Send receiver renewal: before the Send goal's write, and at its checkpoints, the
// Send's input read proves that everything the Send depends on is still what the plan captured: the
// source strip and its Send control (the captured population at every bookend), the source's checked
// physical input (or its lack of an input slot), and for every Bus of the Send the first strip that
// receives it, read natively. Reads that find the source strip rebuilt renew it through its original
// track header; the renewal is adopted at once and, at the end of the run, the renewed source's Send
// is proven again from scratch. Every step names itself in the caller's stage text, so a refusal
// says where it stopped; nothing is pressed beyond the checked reads' own open-and-cancel.

#include <algorithm>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/HeldInputRead.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"

namespace corvane::ApprovedSessionRepair {

namespace {

using SlotKind = AXLogicProElements::InputSlotReading::Kind;

// The Post Fader mode title of the English and of the Korean interface, as the one checked item.
bool isPostFaderCheck(const std::vector<std::string>& checks) {
    // The whole list of checked titles is compared with these one-item lists, so an empty list, a
    // second checked item or a title that differs by one letter does not match.
    static const std::vector<std::vector<std::string>> accepted{{"Post Fader"}, {"포스트 페이더"}};
    return std::find(accepted.begin(), accepted.end(), checks) != accepted.end();
}

// Keeps first-seen order and compares with the track's own equals, so two receivers that share a
// header add it once. The scan is linear over the list.
void appendTrackOnce(std::vector<AXTrackBinding::Binding>& tracks, const AXTrackBinding::Binding& track) {
    if (std::none_of(tracks.begin(), tracks.end(), [&](const AXTrackBinding::Binding& t) { return t.equals(track); }))
        tracks.push_back(track);
}

} // namespace

// Shared state of one run, passed by reference to the source, receiver and renewed-source checks.
// Most fields refer to the caller's objects, so a run must not outlive the renewSendReceiver call
// that builds it.
struct ApprovedRepair::SendReceiverRenewalRun {
    // ---- The caller's arguments ----
    const TextCell& sourceCurrent;
    // The cells are held by reference and dereferenced at the point of use, because a renewal
    // during the run can replace what they hold. A copy taken earlier shows the state before that
    // renewal.
    const PairCell& source;
    const RenewalCell& renewal;
    // May be null: the viewport geometry is then left unset, and the reads get the renewal's
    // observation once one is held.
    const std::shared_ptr<HeldAssociation>& association;
    const AXLogicProElements::Runtime& runtime;
    const SendTask& task;
    const Control& capturedControl;
    // Written before a step runs, so after a refusal it still names the step that failed.
    std::string& stage;
    const ChannelStripState& sourceState;
    const std::shared_ptr<ReadFocusScope>& scope;
    const Pair& originalHeader;
    const RenewalCell& renewedSource;
    const std::vector<std::int64_t>& buses;
    const std::optional<Change>& continuedChange;
    const std::optional<std::vector<SendSlotObservation>>& decidingBefore;
    const std::vector<std::string>& decidingChecks;
    const OutputAssignment& destination;
    InputSlotObservationState sourceInputState;
    // ---- Working values ----
    std::optional<HeldMixerViewportGeometry> viewportGeometry;
    // Rebuilt for each Bus by findSendReceiverCandidates and handed to that Bus's native read.
    std::vector<AXTrackBinding::Binding> peerHeaders;
    // Grows across the Buses with the headers of receivers whose read and closing bookend both
    // passed. It becomes the checked peer headers of the returned custody.
    std::vector<AXTrackBinding::Binding> readHeaders;
    // Cleared for each Bus. Captured strips come first, in capture order, then strips found
    // through the held renewal, and the caller reads the front one.
    std::vector<ReceiverCandidate> candidates;
    // Set on both ways to the final custody: by checkRenewedSendSource when the source was
    // renewed, otherwise from the captured control. The custody dereferences it without a further
    // check.
    std::optional<Control> control;
    std::optional<Change> change;

    // The source renewal known so far (the cell may be replaced during the run).
    const SourceRenewal* heldRenewal() const { return renewal && *renewal ? &**renewal : nullptr; }
    // The association the native reads are held in: the renewal's when one is known.
    std::shared_ptr<HeldAssociation> heldAssociation() const {
        // Asked again before each read, since an earlier read may have put a renewal in the cell
        // and the association given by the caller is then no longer the one to use.
        const auto* held = heldRenewal();
        return held ? held->observation : association;
    }
};

// Works in a fixed order: population, source input, one receiver per Bus, population again,
// renewed source, project custody, population. The first failed proof or a thrown exception
// returns nullopt. A refusal does not take back a renewal that was already adopted.
std::optional<ApprovedRepair::SendReadCustody> ApprovedRepair::renewSendReceiver(
    const TextCell& sourceCurrent, const PairCell& source, const RenewalCell& renewal,
    const std::shared_ptr<HeldAssociation>& association, const AXLogicProElements::Runtime& runtime,
    const SendTask& task, const Control& capturedControl, std::string& stage, const ChannelStripState& sourceState,
    const std::shared_ptr<ReadFocusScope>& scope, const Pair& originalHeader, const RenewalCell& renewedSource,
    const std::vector<std::int64_t>& buses, const std::optional<Change>& continuedChange,
    const std::optional<std::vector<SendSlotObservation>>& decidingBefore,
    const std::vector<std::string>& decidingChecks, const OutputAssignment& destination,
    InputSlotObservationState sourceInputState, const FlagCell& suppressed) {
    try {
        // The cells themselves must exist. Whether a renewal is inside them is a separate
        // question, asked through heldRenewal and by the test of *renewedSource after the loop.
        if (!source || !renewal || !renewedSource) return std::nullopt;
        // The initialisers are positional: eighteen arguments in field order, then six empty ones
        // for the working values. A field added or moved in the struct must be added or moved here
        // too.
        SendReceiverRenewalRun run{sourceCurrent,   source,          renewal,         association,    runtime,
                                   task,            capturedControl, stage,           sourceState,    scope,
                                   originalHeader,  renewedSource,   buses,           continuedChange, decidingBefore,
                                   decidingChecks,  destination,     sourceInputState, {},             {},
                                   {},              {},              {},              {}};
        // Takes the cells instead of copied pairs, so a call made after a renewal checks the
        // source as it stands then. It is repeated around the native reads, so that a change
        // during a read is caught before its result counts.
        auto population = [&] {
            return renewCapturedPopulation(sourceCurrent, source, renewal, association, runtime, task, capturedControl);
        };
        if (!population()) return std::nullopt;
        // Taken once, before the first native read, and the same value is handed to the source
        // read and to each receiver read.
        if (association) run.viewportGeometry = association->readMixerViewportGeometry();
        if (!checkSendSourceInputBookend(run)) return std::nullopt;

        // For buses 3 and 5 the stages run from "receiver_3" through "receiver_3_source_bookend"
        // before "receiver_5" begins. With no Bus the loop is skipped and the source proofs alone
        // decide.
        for (const auto bus : buses) {
            const std::string prefix = "receiver_" + std::to_string(bus);
            if (!findSendReceiverCandidates(run, bus)) return std::nullopt;
            // The search can succeed and still find nobody. A Bus of the Send without a receiver
            // cannot be proven, so the run stops with the stage at "_candidates".
            if (run.candidates.empty()) return std::nullopt;
            // The first candidate found receives the Bus; the others are not read.
            const ReceiverCandidate candidate = run.candidates.front();

            stage = prefix + "_pre_read";
            if (!population()) return std::nullopt;
            // The candidate was collected before the population check, which may itself renew the
            // source, so its strip must be shown to be valid still before it is read.
            if (!candidate.input.owner.revalidate(runtime)) return std::nullopt;

            stage = prefix + "_native_read";
            const auto reading = readSendReceiverInput(candidate, run.heldAssociation(), run.peerHeaders, runtime,
                                                       run.viewportGeometry, scope);

            stage = prefix + "_assignment";
            // A missing assignment and one naming another Bus are refused alike. For bus 3 the
            // reading must equal InputAssignment::bus(3), whatever label the strip showed when it
            // was collected.
            if (!reading.inputAssignment || !(*reading.inputAssignment == InputAssignment::bus(bus))) {
                Log::info("Canonical Send receiver checked input refused: " + reading.result, "saga");
                SagaRefusalReasons::note("Canonical Send receiver checked input refused: " + reading.result);
                return std::nullopt;
            }
            if (reading.inputRenewal) {
                // The read found the receiver rebuilt: its walk renews the source through the original header.
                stage = prefix + "_renewal";
                // An unpaired candidate may be read, but a renewal has to be compared with the
                // receiver's own pair, so without one the rebuilt strip cannot be tied to the
                // captured one.
                if (!candidate.pair) return std::nullopt;
                if (!renewalMatchesOriginalHeader(*reading.inputRenewal, *candidate.pair, originalHeader, runtime,
                                                  source, renewedSource, renewal))
                    return std::nullopt;
                if (!reading.inputSlot) return std::nullopt;
                // After a rebuild the captured control is no longer a fair comparison, so the slot
                // is tied to the strip the renewal found. The Bus itself was already matched
                // above.
                if (!(reading.inputSlot->owner == reading.inputRenewal->pair.strip)) return std::nullopt;
            } else {
                stage = prefix + "_control";
                // Without a renewal nothing may have moved: the slot read must equal the
                // candidate's whole binding, not just its Bus.
                if (!reading.inputSlot || !(*reading.inputSlot == candidate.input)) return std::nullopt;
            }

            stage = prefix + "_source_bookend";
            if (!population()) return std::nullopt;
            // Recorded after the bookend, so a header is listed as checked once the source has
            // been proven on both sides of its read. One strip receiving through the same header
            // for two Buses is listed once.
            if (candidate.pair) appendTrackOnce(run.readHeaders, candidate.pair->track);
        }

        // Closes the receiver reads before choosing how to prove the control. This also covers a
        // run in which the loop had no Bus to visit.
        if (!population()) return std::nullopt;
        // This is tested after all reads because any of them may have filled the cell. A renewed
        // source has new controls, so the captured control cannot stand for it.
        if (*renewedSource) {
            if (!checkRenewedSendSource(run)) return std::nullopt;
        } else {
            // Nothing was renewed: the captured control stands and no continued change is carried.
            run.control = capturedControl;
            run.change.reset();
        }

        stage = "final_custody";
        if (!checkProjectCustody(true)) return std::nullopt;
        if (!population()) return std::nullopt;

        // Raised once nothing can refuse any more, so a refused run leaves the caller's flag as it
        // was. The flag cell is optional.
        if (suppressed) *suppressed = true;
        // The source is read from its cell here, so the custody carries the renewed pair when
        // there was a renewal, with the control that was proven on it.
        SendReadCustody custody{*source, *run.control, *renewedSource, std::nullopt, run.change};
        if (!run.readHeaders.empty()) custody.checkedPeerHeaders = run.readHeaders;
        return custody;
    } catch (...) {
        return std::nullopt;
    }
}

// Decides by what the capture saw on the source's input. An unreadable slot is refused, an absent
// slot must still be absent now, and an observed one goes through the native read and must give
// the physical input checked at capture.
bool ApprovedRepair::checkSendSourceInputBookend(SendReceiverRenewalRun& run) {
    const auto& ax = run.runtime.ax;
    switch (run.sourceInputState) {
    case InputSlotObservationState::unreadable: return false;
    case InputSlotObservationState::noSlot: {
        // The absence is read live and not taken from the capture: a slot that has appeared since,
        // or one that cannot be read, fails.
        const auto [reading, control] = AXLogicProElements::readInputSlot(run.source->strip.strip, ax);
        return reading.kind == SlotKind::noSlot;
    }
    case InputSlotObservationState::observedSource: break;
    }

    run.stage = "source_input";
    std::vector<const SessionPopulationObservation::HeldCheckedInput*> checked;
    if (run.task.capture.freshPopulation)
        for (const auto& input : run.task.capture.freshPopulation->checkedInputs)
            if (checkedInputMatchesPair(input, run.task.pair)) checked.push_back(&input);
    // Exactly one checked input may belong to the source. With none there is no baseline, and with
    // two it is unclear which holds, so both are refused, as is a baseline that is not a physical
    // input.
    if (checked.size() != 1 || !std::holds_alternative<InputAssignment::Physical>(checked.front()->assignment.value()))
        return false;
    const InputAssignment baseline = checked.front()->assignment;
    if (!run.sourceState.inputSlotBinding) return false;
    const auto& censusSlot = *run.sourceState.inputSlotBinding;

    // A copy of the pair as it is before the read. The renewal check needs this earlier pair,
    // while the cell is consulted again afterwards for the renewed strip.
    const Pair pair = *run.source;
    const auto [live, control] = AXLogicProElements::readInputSlot(pair.strip.strip, ax);
    if (live.kind != SlotKind::source || !control || live.source != censusSlot.source) return false;
    // Until the source is renewed it must still show the very control the census read.
    if (pair.strip == run.task.pair.strip && !(*control == censusSlot.control)) return false;
    // Built from the live control, so that a source renewed earlier in the run is compared with
    // its present slot and not with the census one.
    const AXMixerInputSlotBinding sourceControl{pair.strip, *control, live.source};

    const auto reading = readSendSourceInput(pair, run.heldAssociation(), run.runtime, run.viewportGeometry, run.scope);

    run.stage = "source_input_assignment";
    // The label matched before the read, but the assignment is what the native read itself
    // established, so it is compared with the captured baseline separately.
    if (!reading.inputAssignment || !(*reading.inputAssignment == baseline)) {
        Log::info("Canonical Send source checked input refused: " + reading.result, "saga");
        SagaRefusalReasons::note("Canonical Send source checked input refused: " + reading.result);
        return false;
    }
    if (reading.inputRenewal) {
        run.stage = "source_input_renewal";
        if (!renewalMatchesOriginalHeader(*reading.inputRenewal, pair, run.originalHeader, run.runtime, run.source,
                                          run.renewedSource, run.renewal))
            return false;
        if (!reading.inputSlot) return false;
        // By now the cell must hold the renewed strip, so the slot is checked against run.source
        // and not against the earlier copy. The control is new after a rebuild, which leaves owner
        // and label to compare.
        if (!(reading.inputSlot->owner == run.source->strip)) return false;
        if (reading.inputSlot->source != censusSlot.source) return false;
    } else {
        run.stage = "source_input_control";
        if (!reading.inputSlot || !(*reading.inputSlot == sourceControl)) return false;
    }

    run.stage = "source_input_bookend";
    return renewCapturedPopulation(run.sourceCurrent, run.source, run.renewal, run.association, run.runtime, run.task,
                                   run.capturedControl);
}

// Collects the strips that receive the Bus, first from the capture and then, when a renewal is
// held, from its observed pairs. False means a doubt that stops the run; true with an empty list
// means nobody was found, which the caller refuses.
bool ApprovedRepair::findSendReceiverCandidates(SendReceiverRenewalRun& run, std::int64_t bus) {
    const auto& ax = run.runtime.ax;
    const std::string prefix = "receiver_" + std::to_string(bus);
    const SourceRenewal* held = run.heldRenewal();
    auto receivesBus = [](const std::string& label, std::int64_t number) {
        const auto cls = RoutingGraph::classifyOutputSlotDescription(label);
        return cls.kind == RoutingOutputClassification::bus && cls.bus == number;
    };

    run.stage = prefix;
    run.candidates.clear();
    for (const auto& state : run.task.capture.channelStrips) {
        if (!state.inputSlotBinding) continue;
        const auto& captured = *state.inputSlotBinding;
        if (captured.owner == run.task.pair.strip) continue; // the Send's own source
        if (!receivesBus(captured.source, bus)) continue;
        // A captured strip that is no longer valid is passed over instead of refused: when a
        // renewal is held, the rebuilt strip can still be found among its observed pairs below.
        if (!captured.owner.revalidate(run.runtime)) continue;
        std::optional<Pair> pair;
        if (held) {
            std::vector<const Pair*> naming;
            for (const auto& observed : held->observedPairs)
                if (observed.strip == captured.owner) naming.push_back(&observed);
            // A strip seen under two headers has no single owner, so the search is refused. Seen
            // under none, it stays a candidate without a pair and is read unpaired.
            if (naming.size() >= 2) return false;
            if (naming.size() == 1) pair = *naming.front();
        } else if (const auto& fresh = run.task.capture.freshPopulation) {
            const auto& pairs = fresh->selectionAssociations;
            // Used when no renewal is held: the pairs noted at capture are then the source of the
            // receiver's header, and a strip missing from them stays unpaired.
            const auto found =
                std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.strip == captured.owner; });
            if (found != pairs.end()) pair = *found;
        }
        run.stage = prefix + "_captured_control";
        const auto [reading, control] = AXLogicProElements::readInputSlot(captured.owner.strip, ax);
        // Unlike a strip that is gone, a valid strip whose label or control has changed refuses
        // the whole search, because the session then differs from what the plan captured.
        if (reading.kind != SlotKind::source || reading.source != captured.source || !control ||
            !(*control == captured.control))
            return false;
        run.candidates.push_back({pair, captured});
    }

    run.peerHeaders.clear();
    for (const auto& candidate : run.candidates)
        if (candidate.pair) run.peerHeaders.push_back(candidate.pair->track);

    if (held) {
        run.stage = prefix + "_roster";
        // The observed pairs are about to add candidates, so the renewal they came from must still
        // be current.
        if (!held->isCurrent(run.runtime, std::nullopt, false)) return false;
        const auto& observedPairs = held->observedPairs;
        for (const auto& observed : observedPairs) {
            if (observed.track.equals(run.task.pair.track)) continue; // the source itself
            if (std::any_of(run.candidates.begin(), run.candidates.end(),
                            [&](const ReceiverCandidate& c) { return c.input.owner == observed.strip; }))
                continue;
            // A strip that occurs more than once among the observed pairs cannot be given one
            // header, so it is left out here without refusing the run.
            if (std::count_if(observedPairs.begin(), observedPairs.end(),
                              [&](const Pair& p) { return p.strip == observed.strip; }) != 1)
                continue;
            const auto [reading, control] = AXLogicProElements::readInputSlot(observed.strip.strip, ax);
            if (reading.kind != SlotKind::source || !control) continue;
            const auto cls = RoutingGraph::classifyOutputSlotDescription(reading.source);
            if (cls.kind != RoutingOutputClassification::bus || !cls.bus ||
                std::find(run.buses.begin(), run.buses.end(), *cls.bus) == run.buses.end())
                continue;
            // Headers are gathered for all Buses of the Send, candidates for the present one. With
            // buses 3 and 5 and bus 3 in hand, a strip on Bus 5 adds its header to the peers but
            // no candidate, and a strip on Bus 3 adds both.
            appendTrackOnce(run.peerHeaders, observed.track);
            if (*cls.bus == bus)
                run.candidates.push_back({observed, AXMixerInputSlotBinding{observed.strip, *control, reading.source}});
        }
    }

    run.stage = prefix + "_candidates";
    const auto paired = std::count_if(run.candidates.begin(), run.candidates.end(),
                                      [](const ReceiverCandidate& c) { return c.pair.has_value(); });
    const std::size_t roster = held ? held->observedPairs.size() : 0;
    Log::info("Canonical Send receiver " + std::to_string(bus) + ": candidates=" + std::to_string(run.candidates.size()) +
                  ",paired=" + std::to_string(paired) + ",roster=" + std::to_string(roster),
              "saga");
    return true;
}

// Proves the Send from scratch on the renewed source: name, protected footprint, send slots, and
// then the destination by one of three routes. The control is stored at the very end, so a refusal
// leaves run.control unset.
bool ApprovedRepair::checkRenewedSendSource(SendReceiverRenewalRun& run) {
    const auto& ax = run.runtime.ax;
    // Copied because the population checks below work on the same cells, and all proofs here
    // should speak of one renewal.
    const SourceRenewal renewal = **run.renewedSource;
    const auto& task = run.task;
    auto population = [&] {
        return renewCapturedPopulation(run.sourceCurrent, run.source, run.renewal, run.association, run.runtime, task,
                                       run.capturedControl);
    };

    run.stage = "renewed_owned_name";
    if (!nameGoals.empty() && !checkSendNameContinuity(renewal)) return false;

    run.stage = "renewed_footprint";
    // The renewed source is the output custody from now on, whatever follows.
    outputPair = *run.source;
    outputRenewal = renewal;
    outputProof = renewal.observation;
    if (!run.sourceState.output) return false;
    const auto current = knownOutputLabel(*run.sourceState.output);
    if (!current) return false;
    // The captured output is given in both places, so the footprint expects the source's output to
    // be the same before and after.
    const OutputTask outputGoal{task.reference, task.mixerRef, task.pair, *current, *current, task.capture, task.handle};
    const Pair pair = *run.source;
    if (!checkProtectedFootprint(pair, *current, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 outputGoal, run.continuedChange))
        return false;
    const auto renewedControl = AXLogicProElements::assignedSendControl(pair.strip.strip, task.ordinal, ax);
    if (!renewedControl) return false;
    const auto census = AXLogicProElements::sendSlotCensus(pair.strip.strip, ax);
    if (!census) return false;
    // A change carried over from an earlier write has its own footprint, and the slots must match
    // that one. Otherwise they must match what the task captured.
    const auto& expected = run.continuedChange ? run.continuedChange->footprint : task.footprint;
    if (!(*census == expected)) return false;
    // The strip shows its one Send and the one empty slot after it, nothing else.
    const auto occupied = std::count_if(census->begin(), census->end(), [](const SendSlotObservation& s) {
        return s.state == SendSlotState::occupiedUnknownDestination;
    });
    const auto empty = std::count_if(census->begin(), census->end(),
                                     [](const SendSlotObservation& s) { return isObservedEmptySlot(s.state); });
    // Three slots with one Send and two empty ones fail on the size, and two occupied slots fail
    // on the counts. A slot in any other state also fails, since it adds to neither count.
    if (census->size() != 2 || occupied != 1 || empty != 1) return false;

    // Three routes follow. A continued change proves its own slots restored; a matching
    // before-state from the caller stands in for another routing read; in the remaining cases the
    // routing is read again.
    if (run.continuedChange) {
        run.stage = "continued_native_effect";
        auto restored = run.continuedChange->verifySendSlotsRestored(renewal, *renewedControl, *census, run.runtime);
        if (!restored) return false;
        Log::info("Canonical Send inverse retained its owned effect for the deciding popup", "saga");
        run.change = std::move(restored);
    } else if (run.decidingBefore && hasCanonicalSendTask() && task.desired && *task.desired == run.destination) {
        run.stage = "deciding_send_before_state";
        if (!(*run.decidingBefore == *census)) return false;
        if (!isPostFaderCheck(run.decidingChecks)) return false;
        if (!population()) return false;
    } else {
        CheckedOutputReading reading;
        {
            // The strip binding is held for the routing read alone and released at the end of the
            // block. The reading is declared outside so that it can be checked afterwards.
            AXMixerStripBinding::HeldBindingScope strip(pair.strip);
            reading = readHeldPairSendRouting(std::make_shared<const Pair>(pair), run.runtime, task, renewal, run.scope);
        }
        run.stage = "renewed_checked_send";
        if (!reading.assignment || !(*reading.assignment == run.destination)) return false;
        if (!reading.sendControl || !Control::equals(*reading.sendControl, *renewedControl)) return false;
        if (!reading.sendNonRoutingChecks || !isPostFaderCheck(*reading.sendNonRoutingChecks)) return false;
        // The control and the slots are read a second time because the routing read came in
        // between. Both must equal the values from before it, or the reading could belong to a
        // strip that has since changed.
        const auto again = AXLogicProElements::assignedSendControl(pair.strip.strip, task.ordinal, ax);
        if (!again || !Control::equals(*again, *renewedControl)) return false;
        const auto censusAgain = AXLogicProElements::sendSlotCensus(pair.strip.strip, ax);
        if (!censusAgain || !(*censusAgain == *census)) return false;
        if (!population()) return false;
    }
    run.control = *renewedControl;
    return true;
}

// Reads the source as a paired physical input, with the peer headers prepared once per repair. No
// expected control is handed over; checkSendSourceInputBookend compares the slot itself.
ApprovedRepair::CheckedOutputReading
ApprovedRepair::readSendSourceInput(const Pair& pair, const std::shared_ptr<HeldAssociation>& association,
                                    const AXLogicProElements::Runtime& runtime,
                                    const std::optional<HeldMixerViewportGeometry>& geometry,
                                    const std::shared_ptr<ReadFocusScope>& scope) const {
    HeldInputRead read;
    read.strip = pair.strip;
    read.pair = pair;
    read.physicalSource = true;
    read.pairedRead = true;
    read.association = association;
    read.peerHeaders = sendInputPeerHeaders;
    read.geometry = geometry;
    return runHeldInputRead(read, runtime, scope);
}

// Reads a receiver with its expected slot binding, paired when a header is known for it and
// unpaired otherwise. The peers come from the present Bus's search and not from the headers
// prepared for the repair.
ApprovedRepair::CheckedOutputReading
ApprovedRepair::readSendReceiverInput(const ReceiverCandidate& candidate,
                                      const std::shared_ptr<HeldAssociation>& association,
                                      const std::vector<AXTrackBinding::Binding>& peerHeaders,
                                      const AXLogicProElements::Runtime& runtime,
                                      const std::optional<HeldMixerViewportGeometry>& geometry,
                                      const std::shared_ptr<ReadFocusScope>& scope) {
    HeldInputRead read;
    read.strip = candidate.input.owner;
    read.pair = candidate.pair;
    read.physicalSource = false;
    read.pairedRead = candidate.pair.has_value();
    read.expectedControl = candidate.input;
    read.association = association;
    // An empty list is left unset, so that having found no peer headers is not passed on as a
    // known, empty set.
    if (!peerHeaders.empty()) read.peerHeaders = peerHeaders;
    read.geometry = geometry;
    return runHeldInputRead(read, runtime, scope);
}

} // namespace corvane::ApprovedSessionRepair
