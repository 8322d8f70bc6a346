/*
 * Sets one slider of an acquired plug-in window and proves what came of it. The entry point
 * locates the slider, keeps its finite value as the rollback state, rechecks the window, the slot,
 * the window again and the slider, then hands over to a single AXValue write or to an increment
 * walk. Both paths prove the before-value and target once more ahead of the first mutation. They
 * end in a verified payload passed through the closing tails, a refusal stating that nothing was
 * sent, or a failure after a write attempt that carries the rollback's evidence.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterWrite.hpp"

#include <cmath>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterReads.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using nlohmann::json;
using BoundedProcessRunner::shortestDecimal;

namespace {

// The true in the pair is the failure flag; verified results carry false in that place.
TextResult writeFailure(FailureError code, const json& payload) {
    return {HonestContract::encodeFailureV2(code, payload), true};
}

json writePayloadBase(const ParameterRoute& route) {
    return json{{"operation", route.operation}, {"target_identity", route.targetIdentity}, {"param", route.param}};
}

// Meant for use before any mutation, since write_attempted is fixed at false. A retry is ruled out
// because the same request would meet the same declaration again.
TextResult unsupportedMethod(const ParameterRoute& route, const std::string& attempted, const std::string& observed) {
    json payload = writePayloadBase(route);
    payload["what_was_attempted"] = attempted;
    payload["what_was_observed"] = observed;
    payload["safe_to_retry"] = false;
    payload["write_attempted"] = false;
    return writeFailure(FailureError::unsupportedParamReadback, payload);
}

// The evidence is looked up by the held window title and the slider's description, and
// windowRefusal then lays its own keys over it.
TextResult writeWindowRefusal(const ParameterRoute& route, const SliderWriteRequest& request, const char* observed) {
    return {VerifiedPluginPayloads::windowRefusal(
                route.operation, route.targetIdentity, observed,
                pluginWindowResolutionFailureResult(route.held.windowTitle, request.sliderDescription, route.runtime)),
            true};
}

// One AXValue write of the requested number, read back and compared within the tolerance.
TextResult writeByAXValue(const ParameterRoute& route, const SliderWriteRequest& request, const AcquiredSlider& slider,
                          double before, const ClosingTails& tails) {
    const auto& ax = route.runtime.ax;
    // The before-value is what a rollback would restore, so it must still hold right before the
    // mutation. A failed proof returns here with neither a write nor a rollback.
    if (!sliderWriteProof(route, slider, before))
        return beforeStateChangedResult(route.operation, route.targetIdentity, route.param, before);
    // The argument is the after-state this write can vouch for; nullopt says that the slider's
    // present value is unknown. The budget is the fixed constant, as request.budget serves the
    // walk alone.
    auto rollback = [&](std::optional<double> lastObserved) {
        return rollbackPluginSlider(route, slider, before, lastObserved, request.tolerance, request.writeMethod,
                                    kVerifiedWriteBudget);
    };
    json payload = writePayloadBase(route);
    payload["requested_normalized"] = request.requested;
    if (!ax.setAttributeValue(slider.slider, "AXValue", AXValue(request.requested))) {
        // A refused write leaves the after-state unknown: the rollback may not write from it.
        auto r = rollback(std::nullopt);
        payload["what_was_attempted"] = "set AXValue " + shortestDecimal(request.requested) + " on the '" +
                                        request.sliderDescription + "' slider";
        addRollbackEvidence(payload, before, request.tolerance, r);
        payload["what_was_observed"] = "the AX value write was rejected; no inverse was authorized without an owned "
                                       "after-state";
        // The write's effect is unknown at this point, so a retry is offered only when the
        // rollback itself reports success.
        payload["safe_to_retry"] = r.succeeded;
        payload["write_attempted"] = true;
        return writeFailure(FailureError::axWriteFailed, payload);
    }
    // An accepted write is not taken as proof that the slider holds the number; the value read
    // here is what the tolerance test judges.
    auto readBack = AXLogicProElements::readDoubleValue(slider.slider, ax);
    if (!readBack) {
        auto r = rollback(std::nullopt);
        payload["what_was_attempted"] = "read back the '" + request.sliderDescription + "' slider value after writing";
        addRollbackEvidence(payload, before, request.tolerance, r);
        payload["what_was_observed"] =
            "the slider value could not be read after the write; no inverse was authorized from an unknown state";
        payload["safe_to_retry"] = r.succeeded;
        payload["write_attempted"] = true;
        return writeFailure(FailureError::readbackLostAfterWrite, payload);
    }
    auto display = AXHelpers::readStringAttribute(slider.slider, "AXValueDescription", ax);
    // These keys are set before the comparison so that a verified result and a mismatch both
    // report what was read and the tolerance it was judged by.
    payload["observed_normalized"] = *readBack;
    payload["observed_display"] = display ? json(*display) : json(nullptr);
    payload["display_unit"] = request.displayUnit;
    payload["tolerance"] = request.tolerance;
    // The bound is inclusive: a request for 0.5 with tolerance 0.25 accepts a read-back of 0.75
    // and fails one of 0.8.
    if (std::fabs(*readBack - request.requested) <= request.tolerance) { // a NaN difference is not
        payload["write_source"] = "ax_plugin_window";
        payload["verify_source"] = "ax_plugin_window";
        return {tails.verified(std::move(payload)), false};
    }
    // Unlike the two failures above, this one has a value read after the write, and passes it on
    // as the after-state from which the rollback may work.
    auto r = rollback(*readBack);
    addRollbackEvidence(payload, before, request.tolerance, r);
    payload["rollback_outcome"] = r.walkOutcome ? json(*r.walkOutcome) : json(nullptr);
    payload["rollback_to"] = before;
    payload["what_was_attempted"] =
        "verify the '" + request.sliderDescription + "' write within tolerance " + shortestDecimal(request.tolerance);
    payload["what_was_observed"] = "observed " + shortestDecimal(*readBack) + " differs from requested " +
                                   shortestDecimal(request.requested) + " beyond tolerance";
    // Stays false even when the rollback succeeded, because the slider answered this very request
    // with a value outside the tolerance.
    payload["safe_to_retry"] = false;
    payload["write_attempted"] = true;
    return writeFailure(FailureError::readbackMismatch, payload);
}

// The bounded increment walk toward the declared target.
TextResult writeByIncrementWalk(const ParameterRoute& route, const SliderWriteRequest& request,
                                const AcquiredSlider& slider, double before, const ClosingTails& tails) {
    // Without a target the walk has nothing to stop at, so the request is refused before a step is
    // sent.
    if (!request.walkTarget)
        return unsupportedMethod(route, "select the declared increment-walk target for '" + request.sliderDescription + "'",
                                 "the parameter declares ax_slider_increment_walk without a raw or display target");
    const auto& target = *request.walkTarget;
    const bool displayTarget = std::holds_alternative<SliderIncrementWalk::DisplayTarget>(target);
    // Shared with the step callback below. After the walk, the flags tell a refused first proof
    // and a walk that sent nothing apart from one that moved the slider.
    SliderStepFlags flags;
    // The walk reaches the slider through these two callbacks: one reads its value and display,
    // the other sends a step. The reader is told whether the target is a display text.
    auto outcome = SliderIncrementWalk::walk(
        target,
        [&] { return readSliderValueDescription(route.runtime.ax, slider.slider, displayTarget); },
        [&](double step) { return writePluginSliderStep(flags, route, slider, before, step); }, request.budget);
    using Kind = SliderIncrementWalk::WalkOutcome::Kind;
    // Tested ahead of the outcome's kind, because a refused step must be answered as nothing sent,
    // however the walk describes its own ending.
    if (flags.refused) return beforeStateChangedResult(route.operation, route.targetIdentity, route.param, before);
    if (!flags.firstStep) {
        // Nothing was written; an arrival at zero steps still needs the proof the first step would have run.
        if (outcome.kind == Kind::readbackLost || !sliderWriteProof(route, slider, before))
            return beforeStateChangedResult(route.operation, route.targetIdentity, route.param, before);
    }
    // A slider that already stood at the target gets here with walk_steps 0, once the proof above
    // has held, and counts as verified.
    if (outcome.kind == Kind::arrived) {
        json payload = writePayloadBase(route);
        payload["requested_normalized"] = request.requested;
        payload["observed_normalized"] = outcome.reading ? json(outcome.reading->value) : json(nullptr);
        payload["observed_display"] = outcome.reading ? json(outcome.reading->display) : json(nullptr);
        payload["display_unit"] = request.displayUnit;
        payload["walk_steps"] = outcome.steps;
        payload["write_source"] = "ax_plugin_window";
        payload["verify_source"] = "ax_plugin_window";
        // The payload names the measure that applied: the requested text for a display target, the
        // tolerance for a numeric one.
        if (displayTarget) payload["requested_display"] = std::get<SliderIncrementWalk::DisplayTarget>(target).text;
        else payload["tolerance"] = request.tolerance;
        return {tails.verified(std::move(payload)), false};
    }
    std::optional<double> lastObserved;
    // After a lost read-back the last reading may be older than the last step, so the rollback is
    // given no after-state rather than a stale one.
    if (outcome.kind != Kind::readbackLost && outcome.reading) lastObserved = outcome.reading->value;
    auto r = rollbackPluginSlider(route, slider, before, lastObserved, request.tolerance, request.writeMethod,
                                  request.budget);
    // As the single write reports it: where the rollback left the slider and whether that is still away
    // from the value before the write. A rollback that did not arrive proved no value, so it is read.
    SliderRollback left = r;
    // The extra read goes into the copy, so it feeds the evidence below while the outcome payload
    // still receives the rollback exactly as it was returned.
    if (!left.observed) left.observed = provenSliderValue(route, slider);
    const json evidence{{"rollback_observed", left.observed ? json(*left.observed) : json(nullptr)},
                        {"parameter_left_changed", parameterLeftChangedValue(before, request.tolerance, left)}};
    return {sliderWriteOutcomePayload(route.operation, route.targetIdentity, route.param, request.sliderDescription,
                                      request.requested, outcome, r, before, request.walkTarget, evidence),
            true};
}

} // namespace

// Call this only while no mutation has gone out: the payload states outright that neither a write
// nor an inverse was sent. Both write paths use it when their last proof fails.
TextResult beforeStateChangedResult(const std::string& operation, const json& targetIdentity, const std::string& param,
                                    double before) {
    return writeFailure(
        FailureError::readbackUnavailable,
        json{{"operation", operation},
             {"target_identity", targetIdentity},
             {"param", param},
             {"before_normalized", before},
             {"what_was_attempted",
              "require the retained before-value and target immediately before the first parameter mutation"},
             {"what_was_observed", "the current value was changed, unreadable or non-finite, or target/operation "
                                   "ownership ended; no parameter mutation or inverse was sent"},
             {"write_attempted", false},
             {"rollback_attempted", false},
             {"safe_to_retry", false}});
}

json parameterLeftChangedValue(double before, double tolerance, const SliderRollback& rollback) {
    // Null stands for "not known". Without the finite test a NaN would compare as not greater than
    // the tolerance and be reported as unchanged. With before 0.5 and tolerance 0.01, an observed
    // 0.505 gives false and 0.6 gives true.
    if (!rollback.observed || !std::isfinite(*rollback.observed) || !std::isfinite(before)) return nullptr;
    return std::fabs(*rollback.observed - before) > tolerance;
}

void addRollbackEvidence(json& payload, double before, double tolerance, const SliderRollback& rollback) {
    payload["rollback_attempted"] = rollback.attempted;
    payload["rollback_succeeded"] = rollback.succeeded;
    payload["rollback_observed"] = rollback.observed ? json(*rollback.observed) : json(nullptr);
    // Needs both flags, so a rollback that reports success without having attempted anything is
    // not shown as an inverse write.
    payload["rolled_back"] = rollback.attempted && rollback.succeeded;
    payload["parameter_left_changed"] = parameterLeftChangedValue(before, tolerance, rollback);
}

TextResult writeSliderParameter(const ParameterRoute& route, const SliderWriteRequest& request,
                                const ClosingTails& tails) {
    auto located = locateParameterSlider(route, request.sliderDescription);
    if (auto* refusal = std::get_if<TextResult>(&located)) return *refusal;
    const auto& slider = std::get<AcquiredSlider>(located);
    auto before = AXLogicProElements::readDoubleValue(slider.slider, route.runtime.ax);
    // The before-value is the state a rollback returns to, so a missing, NaN or infinite one ends
    // the request while the slider is still untouched.
    if (!before || !std::isfinite(*before)) {
        json payload = writePayloadBase(route);
        payload["what_was_attempted"] =
            "read the '" + request.sliderDescription + "' slider value before any AXValue write";
        payload["what_was_observed"] =
            "the slider value could not be read before the write, so no write was attempted without a rollback state";
        payload["safe_to_retry"] = true;
        payload["write_attempted"] = false;
        return writeFailure(FailureError::readbackUnavailable, payload);
    }
    // Uniqueness is tested on both sides of the slot recheck, so that the pass obtained here is
    // not relied on after the slot has been looked up again.
    if (auto refusal = recheckAcquiredWindowUnique(
            route.held, slider, route.operation, route.targetIdentity,
            "the acquired plugin window was no longer the unique matching window immediately before the write",
            route.runtime))
        return {*refusal, true};
    if (!recheckTargetInsertSlot(route.held, route.runtime))
        return writeWindowRefusal(route, request, "the target plugin slot identity was not stable immediately before the write");
    if (auto refusal = recheckAcquiredWindowUnique(route.held, slider, route.operation, route.targetIdentity,
                                                   "the acquired plugin window was not unique after target-slot "
                                                   "revalidation",
                                                   route.runtime))
        return {*refusal, true};
    // The window and slot can both hold while the slider element inside them no longer does, so
    // the element is checked by itself, as the last step before the method is chosen.
    if (!sliderStillHeld(slider, route.runtime.ax))
        return writeWindowRefusal(route, request, "the requested slider identity was not stable immediately before the write");
    if (request.writeMethod == kSliderAXValueWrite) return writeByAXValue(route, request, slider, *before, tails);
    if (request.writeMethod == kSliderIncrementWalk) return writeByIncrementWalk(route, request, slider, *before, tails);
    // An undeclared method is refused here instead of falling back to one of the two known ones,
    // and nothing has been written yet.
    return unsupportedMethod(route, "select the declared write method for '" + request.sliderDescription + "'",
                             "unsupported write method '" + request.writeMethod + "'");
}

} // namespace corvane::VerifiedPluginChecks
