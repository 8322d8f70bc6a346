/*
 * Writes values to a plug-in editor's slider, tries to put the slider back after a failed write,
 * and encodes the failure as a JSON payload. SliderStepFlags carries state between the steps of
 * one walk, so that the full proof runs ahead of the first write. A rollback starts from the last
 * value observed and goes either through one write with a read-back or through a bounded loop of
 * repeated writes. Both keep checking that the acquired editor is still proven and that the
 * operation may continue writing. The payload then joins the walk's outcome with the rollback's.
 */
#include "Corvane/Accessibility/Plugins/PluginSliderStep.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

using nlohmann::json;
using WalkKind = SliderIncrementWalk::WalkOutcome::Kind;

namespace {

// AXValue now: a number, or a text read whole; nothing for anything else or a non-finite value.
std::optional<double> rollbackSliderReading(const ParameterRoute& route, const AcquiredSlider& slider) {
    return AXLogicProElements::rawNumberOfValue(route.runtime.ax.attributeValue(slider.slider, "AXValue"));
}

// walkOutcome stays unset when no outcome is given, which is how the single-write rollback
// answers; the payload then shows null for it.
SliderRollback rollbackAnswer(bool attempted, bool succeeded, std::optional<double> observed,
                              std::optional<WalkKind> outcome) {
    SliderRollback r;
    r.attempted = attempted;
    r.succeeded = succeeded;
    r.observed = observed;
    if (outcome) r.walkOutcome = walkOutcomeName(*outcome);
    return r;
}

// The repeated-write rollback from a current value that is already the read-back value.
SliderRollback rewriteTowardRestore(const ParameterRoute& route, const AcquiredSlider& slider, double restore,
                                    double lastObserved, double tolerance, int budget) {
    const auto& runtime = route.runtime;
    // Evaluated afresh at each call, because the editor may change between any two accessibility
    // calls.
    auto proven = [&] { return acquiredEditorStillProven(route.held, slider, runtime); };
    if (!proven()) return rollbackAnswer(false, false, std::nullopt, WalkKind::readbackLost);
    auto current = rollbackSliderReading(route, slider);
    // The comparison is exact: any difference from the last observed value means something else
    // moved the slider, and nothing is written.
    if (!current || *current != lastObserved || !operationMayContinueWriting())
        return rollbackAnswer(false, false, std::nullopt, WalkKind::readbackLost);
    const double band = std::fabs(tolerance);
    // Already inside the band counts as success with no write, so attempted is false while
    // succeeded is true.
    if (std::fabs(*current - restore) <= band) return rollbackAnswer(false, true, current, WalkKind::arrived);
    // Has to be tested before the loop, which checks its budget only after a write.
    if (budget < 1) return rollbackAnswer(false, false, std::nullopt, WalkKind::budgetExhausted);

    // With restore 0.5 and tolerance 0.01 the band runs from 0.49 to 0.51. The tests below are
    // strict, so a value on either edge is not outside.
    const double low = restore - band, high = restore + band;
    auto outside = [&](double v) { return v < low || v > high; };
    auto sameSide = [&](double a, double b) { return (a < low && b < low) || (a > high && b > high); };
    double previous = *current;
    std::optional<double> beforePrevious;
    bool wrote = false, crossed = false;
    // Each cycle writes the same restore value and relies on the slider moving part of the way.
    // With restore 0.5, tolerance 0.01 and readings 0.8, 0.7, 0.6, 0.5, it arrives on the third
    // write; a budget of 2 would end it as budgetExhausted at 0.6.
    for (int cycle = 1;; ++cycle) {
        // `wrote` is still false in the first cycle, so a stop here reports an attempt only when
        // an earlier cycle has written.
        if (!proven()) return rollbackAnswer(wrote, false, std::nullopt, WalkKind::noProgress);
        auto unmoved = rollbackSliderReading(route, slider);
        // The slider must still stand where the previous cycle left it; a change in between did
        // not come from this loop.
        if (!unmoved || *unmoved != previous || !operationMayContinueWriting())
            return rollbackAnswer(wrote, false, std::nullopt, WalkKind::noProgress);
        // A refused write is still reported as attempted.
        if (!runtime.ax.setAttributeValue(slider.slider, "AXValue", AXValue(restore)))
            return rollbackAnswer(true, false, std::nullopt, WalkKind::noProgress);
        // The proof comes before the read, so a value from an editor no longer proven is not taken
        // as the result.
        if (!proven()) return rollbackAnswer(true, false, std::nullopt, WalkKind::readbackLost);
        auto reading = rollbackSliderReading(route, slider);
        if (!reading || !operationMayContinueWriting())
            return rollbackAnswer(true, false, std::nullopt, WalkKind::readbackLost);
        if (std::fabs(*reading - restore) <= band) return rollbackAnswer(true, true, reading, WalkKind::arrived);
        // Standing still, or swinging back to where it was two readings ago, is no progress.
        if (*reading == previous || (beforePrevious && *reading == *beforePrevious))
            return rollbackAnswer(true, false, std::nullopt, WalkKind::noProgress);
        // Overshooting needs an earlier crossing of the whole band and then a move farther out on
        // the same side. With restore 0.5 and tolerance 0.01, readings 0.8, 0.45, 0.40 end here:
        // 0.8 to 0.45 crossed, and 0.10 from the target is more than 0.05.
        if (crossed && outside(previous) && sameSide(*reading, previous) &&
            std::fabs(*reading - restore) > std::fabs(previous - restore))
            return rollbackAnswer(true, false, std::nullopt, WalkKind::overshot);
        // Set after the overshoot test, so a crossing counts from the next cycle on, and it stays
        // set for the rest of the loop.
        if ((previous < low && *reading > high) || (previous > high && *reading < low)) crossed = true;
        wrote = true;
        beforePrevious = previous;
        previous = *reading;
        // The budget counts accepted writes, and the last one is judged before the loop gives up.
        if (cycle >= budget) return rollbackAnswer(true, false, std::nullopt, WalkKind::budgetExhausted);
    }
}

} // namespace

// These names go into the payload as walk_outcome and rollback_outcome, so changing one changes
// what callers receive.
std::string walkOutcomeName(WalkKind kind) {
    switch (kind) {
    case WalkKind::arrived: return "arrived";
    case WalkKind::noProgress: return "noProgress";
    case WalkKind::budgetExhausted: return "budgetExhausted";
    case WalkKind::overshot: return "overshot";
    case WalkKind::readbackLost: return "readbackLost";
    }
    // Reached only by a value outside the enumerators.
    return "readbackLost";
}

// The project path is added just when the route has one; otherwise the key is left out of the
// request parameters instead of being sent empty.
bool sliderWriteProof(const ParameterRoute& route, const AcquiredSlider& slider, double expectedBefore) {
    SliderWriteExpectation expected{expectedBefore, route.trackIndex, route.param, {}};
    if (!route.projectExpectedPath.empty()) expected.requestParams["project_expected_path"] = route.projectExpectedPath;
    return recheckBeforeSliderWrite(route.held, slider, expected, route.runtime);
}

bool writePluginSliderStep(SliderStepFlags& flags, const ParameterRoute& route, const AcquiredSlider& slider,
                           double expectedBefore, double step) {
    // firstStep turns true once the first proof has passed, so false means that proof is still
    // due. A failed proof leaves it false and sets `refused`, which lets the caller tell an
    // unproven slider from a write that was not accepted.
    if (!flags.firstStep && !sliderWriteProof(route, slider, expectedBefore)) {
        flags.refused = true;
        return false;
    }
    // Later steps only write: the walk proves each one by its own re-read.
    flags.firstStep = true;
    // True means the write was accepted, not that the slider reached `step`.
    return route.runtime.ax.setAttributeValue(slider.slider, "AXValue", AXValue(step));
}

SliderRollback rollbackPluginSlider(const ParameterRoute& route, const AcquiredSlider& slider,
                                    std::optional<double> restore, std::optional<double> lastObserved,
                                    double tolerance, const std::string& writeMethod, int budget) {
    const SliderRollback nothing;
    // Without a finite starting value and a finite target there is nothing to compare or write, so
    // the untouched default answer is returned.
    if (!restore || !std::isfinite(*restore) || !lastObserved || !std::isfinite(*lastObserved)) return nothing;
    const auto& runtime = route.runtime;
    auto proven = [&] { return acquiredEditorStillProven(route.held, slider, runtime); };
    // Only from the after-state the write left: anything that moved the slider since makes its
    // current value unknown to this request, and no inverse is written from there.
    if (!proven()) return nothing;
    auto current = rollbackSliderReading(route, slider);
    if (!current || *current != *lastObserved) return nothing;
    // Proven again because the read above took place after the first proof, and this is the last
    // check before a write.
    if (!proven() || !operationMayContinueWriting()) return nothing;
    // An exact match needs no write and is reported as success without an attempt.
    if (*current == *restore) return rollbackAnswer(false, true, current, std::nullopt);

    // A slider moved by the increment walk is brought back by repeated writes; other methods get
    // the single write below.
    if (writeMethod == kSliderIncrementWalk)
        return rewriteTowardRestore(route, slider, *restore, *lastObserved, tolerance, budget);

    runtime.ax.setAttributeValue(slider.slider, "AXValue", AXValue(*restore)); // proven by the read below
    // From here on a write has been sent, so each later stop reports an attempt without success or
    // observed value.
    const auto unproven = rollbackAnswer(true, false, std::nullopt, std::nullopt);
    if (!proven() || !operationMayContinueWriting()) return unproven;
    auto after = rollbackSliderReading(route, slider);
    // The proof on both sides of the read ties the value to the acquired editor.
    if (!after || !proven() || !operationMayContinueWriting()) return unproven;
    // The observed value is returned even on failure: with restore 0.5 and tolerance 0.01, a read
    // of 0.503 succeeds, while 0.52 fails and is still reported.
    return rollbackAnswer(true, tolerance >= std::fabs(*after - *restore), after, std::nullopt);
}

// Empty both when the editor is no longer proven and when its value cannot be read as a number.
std::optional<double> provenSliderValue(const ParameterRoute& route, const AcquiredSlider& slider) {
    if (!acquiredEditorStillProven(route.held, slider, route.runtime)) return std::nullopt;
    return rollbackSliderReading(route, slider);
}

std::string sliderWriteOutcomePayload(const std::string& operation, const json& targetIdentity,
                                      const std::string& param, const std::string& sliderDescription,
                                      double requested, const SliderIncrementWalk::WalkOutcome& outcome,
                                      const SliderRollback& rollback, std::optional<double> rollbackTo,
                                      const std::optional<SliderIncrementWalk::Target>& walkTarget,
                                      const json& rollbackEvidence) {
    using HonestContract::FailureError;
    // safe_to_retry and write_attempted are fixed, so this payload fits only a walk that has
    // already sent a write.
    json payload{{"operation", operation},
                 {"target_identity", targetIdentity},
                 {"param", param},
                 {"requested_normalized", requested},
                 {"walk_outcome", walkOutcomeName(outcome.kind)},
                 {"rollback_attempted", rollback.attempted},
                 {"rollback_succeeded", rollback.succeeded},
                 {"rollback_outcome", rollback.walkOutcome ? json(*rollback.walkOutcome) : json(nullptr)},
                 {"rollback_to", rollbackTo ? json(*rollbackTo) : json(nullptr)},
                 {"what_was_attempted", "walk the '" + sliderDescription + "' slider to its requested value"},
                 {"safe_to_retry", false},
                 {"write_attempted", true}};
    // The target kind decides which request fields appear: a raw target adds its value and
    // tolerance, a display target its text, and no target neither.
    if (!walkTarget) {
        payload["walk_target_kind"] = "none";
    } else if (const auto* raw = std::get_if<SliderIncrementWalk::RawTarget>(&*walkTarget)) {
        payload["requested_raw_value"] = raw->value;
        payload["tolerance"] = raw->tolerance;
        payload["walk_target_kind"] = "raw_value";
    } else {
        payload["requested_display"] = std::get<SliderIncrementWalk::DisplayTarget>(*walkTarget).text;
        payload["walk_target_kind"] = "display";
    }
    payload["walk_steps"] = outcome.steps;
    // Evidence is merged after the fields above and replaces those of the same name, while the
    // fields written below replace evidence in turn. Anything but an object is ignored.
    if (rollbackEvidence.is_object())
        for (const auto& [name, value] : rollbackEvidence.items()) payload[name] = value;
    // Both keys are written even without a reading, as null.
    auto lastReading = [&] {
        payload["last_observed_normalized"] = outcome.reading ? json(outcome.reading->value) : json(nullptr);
        payload["last_observed_display"] = outcome.reading ? json(outcome.reading->display) : json(nullptr);
    };
    // This starting code stands for arrived and noProgress; the other outcomes replace it.
    FailureError code = FailureError::incrementWalkNoProgress;
    switch (outcome.kind) {
    case WalkKind::arrived: // never asked; reported as no progress rather than as a success
    case WalkKind::noProgress:
        lastReading();
        payload["what_was_observed"] = "the slider made no reliable progress toward the requested target";
        break;
    case WalkKind::budgetExhausted:
        code = FailureError::incrementWalkBudgetExhausted;
        lastReading();
        payload["what_was_observed"] = "the bounded slider walk exhausted its accepted-write budget";
        break;
    case WalkKind::overshot:
        code = FailureError::incrementWalkOvershot;
        lastReading();
        payload["what_was_observed"] = "the slider crossed the target then moved farther away on the same side";
        break;
    // The last-observed keys are left out here altogether, not set to null.
    case WalkKind::readbackLost:
        code = FailureError::readbackLostAfterWrite;
        payload["what_was_observed"] = "the slider readback was unavailable during the increment walk";
        break;
    }
    return HonestContract::encodeFailureV2(code, payload);
}

} // namespace corvane::VerifiedPluginChecks
