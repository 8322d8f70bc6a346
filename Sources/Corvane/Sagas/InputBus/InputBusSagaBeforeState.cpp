// The input-bus saga's before-state: once the change is held, the owned changed input proven without
// opening anything; before it, the input read through the strip's own pop-up under the held pair, or
// under a pair found through the step's target and the retained census (renewing a retired source
// strip once through its original header). The read never writes; it stores what it proved.

#include <chrono>
#include <memory>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using Adapter = InputBusSagaAdapter;
using Reading = AccessibilityChannel::CheckedOutputReading;

// The Bus a checked input read proved, from its input or its routing assignment.
std::optional<std::int64_t> beforeStateReadBus(const Reading& reading) {
    // An input assignment, when present, settles the answer: if it is not a Bus the result is
    // nothing, with no fallback to the routing assignment.
    if (reading.inputAssignment) {
        if (!reading.inputAssignment->isBus()) return std::nullopt;
        return std::get<InputAssignment::Bus>(reading.inputAssignment->value()).number;
    }
    if (reading.assignment && reading.assignment->kind == OutputAssignment::Kind::bus) return reading.assignment->bus;
    return std::nullopt;
}

// Strings go in without JSON quotes; other values are dumped, so a Boolean appears as true.
std::string beforeStateText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Keeps a fixed field order whatever was read, so an absent body still gives a full line: the six
// keys and restoration say "unavailable", and reason says "none".
void beforeStateUnavailableLine(const std::optional<json>& body) {
    std::string line = "Input Saga before-state unavailable: ";
    bool first = true;
    for (const char* key : {"state", "error", "hint", "popup_menu_state", "focus_restoration",
                            "source_custody_after_cleanup"}) {
        line += first ? "" : ",";
        first = false;
        // The contains test must come first, because indexing a const JSON object by a missing key
        // is undefined.
        line += std::string(key) + "=" +
                (body && body->contains(key) ? beforeStateText((*body)[key]) : std::string("unavailable"));
    }
    // Anything but an object is replaced by an empty one, so the two lookups below need no further
    // shape check.
    const json effects = body && body->contains("ui_effects") && (*body)["ui_effects"].is_object()
                             ? (*body)["ui_effects"]
                             : json::object();
    line += ",restoration=" + (effects.contains("restoration") && effects["restoration"].is_string()
                                   ? effects["restoration"].get<std::string>()
                                   : std::string("unavailable"));
    line += ",reason=" + (effects.contains("reason") && effects["reason"].is_string()
                              ? effects["reason"].get<std::string>()
                              : std::string("none"));
    Log::info(line, "saga");
    SagaRefusalReasons::note(line);
}

// No log line of its own: a preflight reading the step names the check in its issue.
std::nullopt_t beforeStateRefused(const char* stage) {
    // Returning nullopt_t lets functions with different optional result types refuse in one
    // statement.
    SagaRefusalReasons::note(std::string("Input Saga before-state refused at ") + stage);
    return std::nullopt;
}

// "bus:n" read from the track's input menu checkmark.
ObservedState beforeStateObserved(std::int64_t bus, const AXTrackBinding::Binding& track, std::string sampledAt) {
    // Bus 3 becomes "bus:3", the form handlesStep expects as the inverse's destination.
    const json value = "bus:" + std::to_string(bus);
    SagaReadEvidence read;
    read.readSource = SagaReadSource::axInputMenuCheckmark;
    read.provenance = SagaProvenance::liveIndependent;
    // The index is set only when the header still yields one, and before locator() is called on
    // the finished record below.
    if (auto index = track.stableHeaderIndex()) read.trackIndex = *index;
    read.field = "input_bus";
    read.observed = value;
    read.sampledAt = std::move(sampledAt);
    return ObservedState{value, read.locator(), read};
}

} // namespace

std::optional<ObservedState> InputBusSagaAdapter::readBeforeState(StateCache& cache, TargetRegistry& registry) {
    // A restored input outranks the forward effect, since it is the later state of the same strip.
    // With either held, the pair and discovery roads below are not used.
    if (const auto* held = restored ? &*restored : effect ? &*effect : nullptr)
        return captureChangedInputState(*held, registry);
    if (pair) {
        // An attempt that left no held observation cannot supply a before-state: a fresh reading
        // might already show the result of the write.
        if (attempted) return beforeStateRefused("attempted");
        if (!isHeldInputReadCurrent()) return beforeStateRefused("held_read_current");
        // A copy, because nativeRead takes the pair by reference and assigns the member while it
        // runs.
        const Pair q = *pair;
        auto gate = matchingReadGate(q);
        if (!gate) return std::nullopt;
        return nativeRead(q, *gate, registry);
    }
    if (attempted) return beforeStateRefused("attempted");
    // discoverHeldPair dereferences the target without checking it again.
    if (!forward.targetRef) return beforeStateRefused("target");
    auto found = discoverHeldPair(cache, registry);
    if (!found) return std::nullopt;
    return nativeRead(found->pair, found->held, registry);
}

std::optional<ObservedState> InputBusSagaAdapter::captureChangedInputState(const Observation& o,
                                                                           TargetRegistry& registry) {
    // Once the inverse has been consumed, the forward effect no longer describes the strip; only a
    // restored observation may answer.
    if (inverseConsumed && !restored) return beforeStateRefused("inverse_consumed");
    auto checked = o.currentCheckedReading();
    if (!checked) return beforeStateRefused("changed_input_reading");
    auto bus = beforeStateReadBus(*checked);
    if (!bus) return beforeStateRefused("changed_input_bus");
    // The footprint is proven with the Bus just read, not the planned one. For a change from 3 to
    // 5 this would be 5 while the effect is held and 3 after a restoration.
    if (!proveOwnedInputFootprint(o.current, o.renewal ? &*o.renewal : nullptr, *bus, o.control, std::nullopt))
        return std::nullopt;
    if (!projectReferenceHolds(registry)) return beforeStateRefused("project_reference");
    // The time is the observation's own sample time, not the time of this check.
    return beforeStateObserved(*bus, o.current.track, o.sampledAt);
}

std::optional<InputBusSagaAdapter::DiscoveredPair> InputBusSagaAdapter::discoverHeldPair(StateCache& cache,
                                                                                         TargetRegistry& registry) {
    const std::string reference = forward.targetRef->rawValue;
    auto binding = registry.resolveBinding(reference);
    if (!binding) return beforeStateRefused("target_binding");
    std::optional<Pair> retained;
    // The target may name either side of the pair, a Mixer strip or a track, and each has its own
    // lookup in the cache's retained pairs. A binding of another kind, or one without its physical
    // element, is refused.
    if (binding->kind == TargetKind::mixerStrip && binding->physicalMixerStrip) {
        const auto strip = *binding->physicalMixerStrip;
        const auto snapshot = registry.snapshot();
        retained = cache.isolated([&](StateCache::Isolated& state) {
            return state.retainedSelectionPair(reference, strip, snapshot);
        });
        // This validates the registry's strip; the retained pair's own strip is tested separately
        // further down.
        if (!retained || !strip.revalidate(retained->track.runtime)) return beforeStateRefused("retained_pair");
    } else if (binding->kind == TargetKind::track && binding->physicalTrack) {
        const auto track = *binding->physicalTrack;
        const auto snapshot = registry.snapshot();
        retained = cache.isolated([&](StateCache::Isolated& state) {
            return state.retainedSelectionPairForTrack(reference, track, snapshot);
        });
        if (!retained || !track.stableHeaderIndex()) return beforeStateRefused("retained_pair");
    } else {
        return beforeStateRefused("target_binding");
    }
    // A separate copy, so that replacing it with a renewed pair leaves the runtime reference into
    // the retained pair untouched.
    Pair q = *retained;
    const auto& runtime = retained->track.runtime;
    if (!retained->strip.revalidate(runtime)) {
        // The strip retired: found again, once, through its original track header.
        auto answer = AccessibilityChannel::renewOriginalHeaderSource(*retained, retained->strip, runtime, false, false,
                                                                      std::nullopt);
        // A renewal that was produced but is no longer current counts as none.
        if (!answer.renewal || !answer.renewal->isCurrent(runtime, std::nullopt, false)) {
            const std::string text = "Input Saga source renewal unavailable: restoration=" +
                                     answer.effects.restoration + ",reason=" + answer.effects.reason.value_or("none");
            Log::info(text, "saga");
            SagaRefusalReasons::note(text);
            return std::nullopt;
        }
        // Stored before the gate runs, because the gate and the later footprint proof pass this
        // renewal along with the renewed pair.
        readRenewal = answer.renewal;
        q = answer.renewal->pair;
    }
    auto gate = matchingReadGate(q);
    if (!gate) return std::nullopt;
    return DiscoveredPair{q, *gate};
}

// The result has three meanings: nothing is a refusal, a null association means no proof was
// needed outside matching mode, and a non-null one is the proof nativeRead may use in place of
// restored focus.
std::optional<std::shared_ptr<InputBusSagaAdapter::Association>> InputBusSagaAdapter::matchingReadGate(const Pair& q) {
    if (!matchingOnly) return std::shared_ptr<Association>();
    if (!readControl) return beforeStateRefused("matching_read_control");
    auto bus = expectedBus();
    if (!bus) return beforeStateRefused("matching_read_bus");
    // In matching mode the footprint is proven against the expected Bus before the pop-up is
    // opened; success leaves its association in footprintProof, returned below.
    if (!proveOwnedInputFootprint(q, readRenewal ? &*readRenewal : nullptr, *bus, *readControl, std::nullopt))
        return std::nullopt;
    return footprintProof;
}

AccessibilityChannel::CheckedOutputReading InputBusSagaAdapter::readHeldInput(const Pair& q) const {
    return AccessibilityChannel::readInputUnderHeldPair(
        q.strip, q, std::make_shared<const AXLogicProElements::Runtime>(q.track.runtime), inputTimings());
}

std::optional<ObservedState> InputBusSagaAdapter::nativeRead(const Pair& q, const std::shared_ptr<Association>& held,
                                                             TargetRegistry& registry) {
    const auto reading = readHeldInput(q);
    // A source renewal met during the read must be accepted by the repair before the result is
    // used, but only in matching mode or when the repair has name goals.
    if (approved && (matchingOnly || approved->hasNameGoals()) && reading.inputRenewal &&
        !approved->captureInputStepBaseline(*reading.inputRenewal))
        return beforeStateRefused("input_step_baseline");
    std::optional<json> body;
    // Exceptions are off, so malformed text leaves the body empty; verification then fails and the
    // log line reports its fields as unavailable.
    auto parsed = json::parse(reading.result, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) body = std::move(parsed);
    // Kept before verification, so the receipt is there even when the read is refused.
    if (matchingOnly) matchingReadReceipt = reading.result;

    // What the read proved, checked in order; the first failure is logged with what was read.
    const auto bus = beforeStateReadBus(reading);
    const auto& runtime = q.track.runtime;
    // After a renewal the checks and the stored state use the renewed pair, while q stays the pair
    // the read began with.
    const Pair p = reading.inputRenewal ? reading.inputRenewal->pair : q;
    auto verified = [&] {
        // A missing key defaults to JSON null, which equals none of these values, so absence fails
        // like a wrong value.
        if (!body || body->value("success", json()) != true || body->value("state", json()) != "A" ||
            body->value("popup_menu_state", json()) != "closed")
            return false;
        // Matching mode also wants focus restored. The one exception is a renewal that matches the
        // association proven beforehand for the strip the read started from.
        if (matchingOnly && body->value("focus_restoration", json()) != "restored" &&
            !(held && reading.inputRenewal && reading.inputRenewal->matchesPair(*held, q.strip, runtime)))
            return false;
        // The Bus read must be the expected one: with 3 expected, a strip already on 5 is refused,
        // even if 5 is the destination.
        if (!bus || expectedBus() != bus || !reading.inputSlot) return false;
        // The slot must belong to the strip being reported, and the track must be the one the read
        // started with, so a reading cannot pass from one channel to another.
        if (!(reading.inputSlot->owner == p.strip) || !q.track.equals(p.track) || !p.track.stableHeaderIndex() ||
            !p.strip.revalidate(runtime))
            return false;
        if (!reading.inputRenewal) return q.strip == p.strip;
        const auto& r = *reading.inputRenewal;
        // Ties the renewal to this read: it must start from exactly the strip and track that were
        // read, and still be current now.
        return r.original == q.strip && r.originalTrack.equals(q.track) && r.isCurrent(runtime, std::nullopt, false);
    };
    if (!verified() || !projectReferenceHolds(registry)) {
        beforeStateUnavailableLine(body);
        return std::nullopt;
    }
    // Stored only after verification, so a later read takes the held-pair road instead of
    // discovery. The footprint proof comes afterwards; if it fails, these fields stay set although
    // no state is returned.
    pair = p;
    readControl = *reading.inputSlot;
    // Without a new renewal, one stored earlier during discovery stays in place and is the one
    // passed to the proof.
    if (reading.inputRenewal) readRenewal = *reading.inputRenewal;
    if (!proveOwnedInputFootprint(p, readRenewal ? &*readRenewal : nullptr, *bus, *readControl, std::nullopt))
        return std::nullopt;
    return beforeStateObserved(*bus, p.track, formatISO8601Fractional(std::chrono::system_clock::now()));
}

} // namespace corvane
