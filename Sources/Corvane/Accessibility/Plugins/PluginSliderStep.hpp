#pragma once

// Around a verified slider write: the step the increment walk takes (the first one only after the
// before-write proof), the restoration of the value the slider had before the write, and the refusal
// of a walk that did not arrive. A rollback writes only from an after-state it has just read and
// found exactly as the write left it; nothing here opens, closes or selects anything.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedValueRoute.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"

namespace corvane::VerifiedPluginChecks {

inline constexpr const char* kSliderAXValueWrite = "ax_slider_axvalue";
inline constexpr const char* kSliderIncrementWalk = "ax_slider_increment_walk";

struct SliderRollback {
    bool attempted = false;                 // a write of the restore value was sent
    bool succeeded = false;                 // the slider is proven to hold the restore value
    std::optional<double> observed;         // the value read when success was proven
    std::optional<std::string> walkOutcome; // the repeated-write rollback's outcome name
    bool operator==(const SliderRollback&) const = default;
};

// "arrived", "noProgress", "budgetExhausted", "overshot", "readbackLost".
std::string walkOutcomeName(SliderIncrementWalk::WalkOutcome::Kind kind);

// The two cells one walk's steps share with the write that runs it; both false before the walk.
struct SliderStepFlags {
    bool firstStep = false; // a step ran (its proof held)
    bool refused = false;   // the first step's proof failed; nothing was written
};

// The full proof right before the first write: the request may write, the track, slot, window and
// slider are the held ones, the value is still exactly `expectedBefore`, and a bound saga
// before-state matches it.
bool sliderWriteProof(const ParameterRoute& route, const AcquiredSlider& slider, double expectedBefore);

// The walk's step action: the first call runs sliderWriteProof (failing sets `refused` and writes
// nothing); every call that gets through writes AXValue = `step` and answers whether it was accepted.
bool writePluginSliderStep(SliderStepFlags& flags, const ParameterRoute& route, const AcquiredSlider& slider,
                           double expectedBefore, double step);

// Writes `restore` back, but only from a slider that still reads exactly `lastObserved`. Either
// missing answers nothing attempted. A write method other than the increment walk writes once;
// the walk rewrites up to `budget` times while each write makes progress.
SliderRollback rollbackPluginSlider(const ParameterRoute& route, const AcquiredSlider& slider,
                                    std::optional<double> restore, std::optional<double> lastObserved,
                                    double tolerance, const std::string& writeMethod, int budget);

// The slider's value read through the held editor's proof; nothing when the proof or the read fails.
std::optional<double> provenSliderValue(const ParameterRoute& route, const AcquiredSlider& slider);

// The State C text of a forward walk that did not arrive (never called with an arrived outcome).
// `rollbackEvidence`: members the write adds about where the rollback left the slider.
std::string sliderWriteOutcomePayload(const std::string& operation, const nlohmann::json& targetIdentity,
                                      const std::string& param, const std::string& sliderDescription,
                                      double requested, const SliderIncrementWalk::WalkOutcome& outcome,
                                      const SliderRollback& rollback, std::optional<double> rollbackTo,
                                      const std::optional<SliderIncrementWalk::Target>& walkTarget,
                                      const nlohmann::json& rollbackEvidence);

} // namespace corvane::VerifiedPluginChecks
