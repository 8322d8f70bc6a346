// "mixer.set_volume" and "mixer.set_pan": move the volume fader or pan control of a held Mixer
// strip, or of the track header at 'index', to a requested position in two phases (detent presses,
// then AXValue writes read back one by one), proving before every press and write on a held strip
// that it still addresses the same strip and control, and report what was observed.

#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/FaderPosition.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using HonestContract::FailureError;
using Held = std::optional<AXMixerStripBinding::Binding>;
using json = nlohmann::json;

// In raw slider units: the press loop stops once the value is closer to the target than this,
// while a gap of exactly 0.5 still gets a press.
constexpr double kCoarseTolerance = 0.5;
// At ten raw units a press this covers about 640 raw units; whatever distance is left then falls
// to the fine phase.
constexpr int kCoarsePressLimit = 64;
// A control whose whole AX range is 2 or less, such as 0..1 or -1..1, gets no AXValue writes, and
// its exactness is judged without rounding.
constexpr double kFinePhaseSpan = 2;
// If each write moves the fader one raw unit, as the note below describes, ten writes cover one
// full detent.
constexpr int kFineWriteLimit = 10;
// In raw units, a little over half a detent: a target between two detents lies at most 5 from the
// nearer one, so a control left on that detent still counts as having reached it.
constexpr double kReachTolerance = 6;
constexpr int kDetentRawStep = 10;
constexpr double kSettle = 0.025;
constexpr double kNoChangeWait = 0.150;
// One wait follows each failed read, the last included, so a control that cannot be read costs
// four attempts and 0.375 seconds.
constexpr double kReadWaits[] = {0.025, 0.050, 0.100, 0.200};
constexpr const char* kQuantizationNote =
    "Logic moves this fader in ~10-raw-unit detents, and an AXValue write moved it one raw unit on Logic "
    "12.3.1; "
    "reached_exact says whether observed_raw is the whole raw position nearest the request.";

void waitSeconds(const E::Runtime& runtime, double seconds) {
    if (runtime.sleep)
        runtime.sleep(seconds);
}

// Both comparisons are false for NaN, which would come back unchanged, so callers must pass finite
// numbers.
double clampTo(double v, double lo, double hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// A number, or numeric text read whole in the C locale; never a non-finite number.
std::optional<double> numberOf(const std::optional<AXValue>& value) {
    return E::rawNumberOfValue(value);
}

// A missing reader, a failed read and a value that is not a number all give nullopt; callers
// cannot tell them apart and treat each as "not read".
std::optional<double> readNumber(const AXElement& element, const char* attribute, const E::Runtime& runtime) {
    if (!runtime.ax.attributeValue)
        return std::nullopt;
    return numberOf(runtime.ax.attributeValue(element, attribute));
}

// The control found again on the held strip, in the strict form, must be the same element.
bool custody(const AXMixerStripBinding::Binding& held, const E::Runtime& runtime, bool isPan,
             const AXElement& control) {
    // The strip is proved before its control is looked up, because a control found inside a strip
    // that no longer holds its place says nothing about the requested target.
    if (!held.revalidate(runtime))
        return false;
    auto again = isPan ? E::findPanControl(held.strip, runtime.ax, true)
                       : E::findVolumeFader(held.strip, runtime.ax, true, nullptr);
    return again && *again == control;
}

// Keeps the key in the report with a JSON null, so a failed read stays distinct from a real
// reading of 0.
json nullable(const std::optional<double>& v) {
    return v ? json(*v) : json(nullptr);
}

double roundHalfAway(double v) {
    // Halves go away from zero, 2.5 to 3 and -2.5 to -3, so negative and positive pan positions
    // are treated alike.
    return std::round(v);
}

// Gives an error result. setStripSliderValue uses it only while no press or write has been
// counted; later outcomes are success results whose body says verified or unverified.
ChannelResult refuse(FailureError code, const std::string& hint, const json& extra) {
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, extra));
}

// Why the header lookup found no control, for the refusal's "control_lookup".
json diagnoseHeaderLookup(std::int64_t index, const E::Runtime& runtime) {
    // Walks from window to header list to row to sliders and stops at the first step that fails.
    // The caller reads "failed_step" as a string, so each return path must set it.
    json d{{"requested_index", index}};
    auto window = E::findMainWindow(runtime);
    if (!window) {
        d["failed_step"] = "track_header_list_not_found";
        return d;
    }
    auto rows = E::readTrackHeaderRowsTolerant(*window, runtime);
    if (rows.kind == E::TrackHeaderRowsRead::Kind::noContainer) {
        d["failed_step"] = "track_header_list_not_found";
        return d;
    }
    if (rows.kind == E::TrackHeaderRowsRead::Kind::rowsUnreadable) {
        d["failed_step"] = "track_header_list_unreadable";
        return d;
    }
    // Recorded before the empty check, so an empty list reports a count of 0 while an unreadable
    // one reports no count.
    d["header_count"] = rows.rows.size();
    if (rows.rows.empty()) {
        d["failed_step"] = "track_header_list_empty";
        return d;
    }
    // The test is done on the signed 64-bit index, before the cast to size_t below, which would
    // turn a negative index into a huge one.
    if (index < 0 || index >= static_cast<std::int64_t>(rows.rows.size())) {
        d["failed_step"] = "no_header_at_index";
        return d;
    }
    std::vector<AXElement> sliders;
    H::collectDescendantsByRole(rows.rows[static_cast<std::size_t>(index)], std::string("AXSlider"), 4,
                                runtime.ax, false, std::nullopt, {}, {}, sliders);
    // The count separates a header that exposes no slider from one whose sliders were there but
    // were not recognised as the wanted control.
    d["sliders_in_header"] = sliders.size();
    d["failed_step"] =
        sliders.empty() ? "header_has_no_slider_within_depth_4" : "sliders_present_but_none_selected";
    return d;
}

} // namespace

// Proves custody once, then tries the read up to four times. nullopt means either that custody was
// lost or that no attempt gave a number. A track header control has no binding and skips the
// proof.
std::optional<double> AccessibilityChannel::readRawStripControl(const Held& held, const E::Runtime& runtime,
                                                                bool isPan, const AXElement& control) {
    if (held && !custody(*held, runtime, isPan, control))
        return std::nullopt;
    for (double wait : kReadWaits) {
        if (auto v = readNumber(control, "AXValue", runtime))
            return v;
        waitSeconds(runtime, wait);
    }
    return std::nullopt;
}

// Gives the position in request units, 0..1 for volume and -1..1 for pan, by undoing the scaling
// setStripSliderValue applies. A held pan and a header pan are scaled differently, so the branches
// must stay in step with the target computation there.
std::optional<double> AccessibilityChannel::readNormalizedStripControl(const Held& held,
                                                                       const E::Runtime& runtime, bool isPan,
                                                                       const AXElement& control, double min,
                                                                       double max) {
    if (held && !custody(*held, runtime, isPan, control))
        return std::nullopt;
    for (double wait : kReadWaits) {
        if (!isPan) {
            if (auto v = readNumber(control, "AXValue", runtime)) {
                // The range is read anew for this conversion. When it yields no position, the
                // number itself is limited to 0..1.
                if (auto position = E::faderPositionOfValue(*v, E::readValueRange(control, runtime.ax)))
                    return position;
                return clampTo(*v, 0, 1);
            }
        } else if (held) {
            auto v = readNumber(control, "AXValue", runtime);
            auto lo = readNumber(control, "AXMinValue", runtime);
            auto hi = readNumber(control, "AXMaxValue", runtime);
            // Each side of zero is scaled by its own limit, so an uneven range still ends at -1
            // and 1. With -64..63, raw -32 gives -0.5, raw 63 gives 1 and raw 0 is the centre.
            if (v && lo && hi && *lo < 0 && *hi > 0) {
                if (*v == 0)
                    return 0.0;
                if (*v < 0)
                    return std::max(*v / std::fabs(*lo), -1.0);
                return std::min(*v / *hi, 1.0);
            }
            // For a range that does not straddle zero, the midpoint is the centre: with 0..100,
            // raw 75 gives (75 - 50) / 50 = 0.5. The value is read again here, next to the range
            // it is scaled by.
            if (auto fresh = readNumber(control, "AXValue", runtime)) {
                auto range = E::readValueRange(control, runtime.ax);
                if (range && range->second > range->first)
                    return clampTo((*fresh - (range->first + range->second) / 2) /
                                       ((range->second - range->first) / 2),
                                   -1, 1);
                // Without a usable range the number is taken as already normalized and only
                // limited to -1..1.
                if (auto again = readNumber(control, "AXValue", runtime))
                    return clampTo(*again, -1, 1);
            }
        } else if (auto v = readNumber(control, "AXValue", runtime)) {
            // A header pan uses the range the caller passed in. If that range is not positive,
            // nothing is returned here and the loop runs on to nullopt.
            const double half = (max - min) / 2;
            if (half > 0)
                return clampTo((*v - (min + max) / 2) / half, -1, 1);
        }
        waitSeconds(runtime, wait);
    }
    return std::nullopt;
}

bool AccessibilityChannel::stripControlStillBound(const Held& held, const E::Runtime& runtime, bool isPan,
                                                  const AXElement& control) {
    // A control with no binding counts as still bound, since there is no strip to prove.
    return !held || custody(*held, runtime, isPan, control);
}

// Parameters, strip, control and range are all settled before the first press, so a refusal up to
// there means nothing was moved. Presses then bring the fader near, writes close the gap, and the
// verdict rests on fresh reads made after both phases, not on what the loops saw.
ChannelResult AccessibilityChannel::setStripSliderValue(const ChannelParams& params, MixerTarget target,
                                                        const E::Runtime& runtime) {
    const bool isPan = target == MixerTarget::pan;
    const std::string controlName = isPan ? "pan" : "volume";
    const std::string operation = isPan ? "mixer.set_pan" : "mixer.set_volume";

    // 1. Parameters: a plain decimal index and a plain C-locale number, nothing pressed otherwise.
    auto indexText = params.find("index");
    auto index = indexText == params.end() ? std::nullopt : parseInteger(indexText->second);
    if (!index)
        return ChannelResult::error("Missing 'index' parameter");
    // "value" takes precedence over "volume" or "pan": if it is present but not a number, the
    // request fails and the other name is not tried.
    auto valueText = params.find("value");
    if (valueText == params.end())
        valueText = params.find(controlName);
    // Non-finite texts ("nan", "inf") do not parse: a NaN target fails every comparison below.
    auto requested = valueText == params.end() ? std::nullopt : TextRules::strictDouble(valueText->second);
    if (!requested)
        return ChannelResult::error("Missing 'value' or '" + controlName + "' parameter");
    const double v = *requested;

    // 2. The held strip, revalidated.
    const Held held = AXMixerStripBinding::heldBinding();
    // Used for reporting: for a held strip it becomes the position that revalidation returned,
    // which may differ from the index in the request.
    std::int64_t n = *index;
    if (held) {
        auto position = held->revalidate(runtime);
        if (!position)
            return refuse(FailureError::staleTargetReference,
                          "The referenced physical Mixer strip is no longer in its observed project/window.",
                          {{"operation", operation}, {"write_attempted", false}});
        n = *position;
    }
    // The key changes with the target, so a reader of the report cannot take a Mixer strip
    // position for a track index.
    const std::string indexKey = held ? "mixer_strip_index" : "track";
    const json identity{{held ? "mixer_strip_index" : "track_index", n}, {"control", controlName}};

    // 3. The control.
    std::optional<AXElement> control;
    if (held) {
        control = isPan ? E::findPanControl(held->strip, runtime.ax, true)
                        : E::findVolumeFader(held->strip, runtime.ax, true, nullptr);
        if (!control)
            return refuse(FailureError::elementNotFound,
                          "The referenced physical Mixer strip exposes no " + controlName + " control.",
                          {{"operation", operation}, {"write_attempted", false}});
    } else {
        // An index outside 32 bits becomes -1 instead of being cut down, which would turn
        // 4294967296 into track 0.
        const int position = *index < INT32_MIN || *index > INT32_MAX ? -1 : static_cast<int>(*index);
        control = isPan ? E::panControlOfTrackHeader(position, runtime)
                        : E::volumeFaderOfTrackHeader(position, runtime);
        if (!control) {
            auto lookup = diagnoseHeaderLookup(*index, runtime);
            const std::string step = lookup["failed_step"].get<std::string>();
            return refuse(FailureError::elementNotFound,
                          "Cannot locate " + controlName + " control for track " + std::to_string(*index) +
                              " \u2014 " + step,
                          {{"operation", operation},
                           {"track", *index},
                           {"requested", v},
                           {"target_identity", identity},
                           {"control_lookup", lookup},
                           {"recovery_hint", "Ensure track " + std::to_string(*index) +
                                                 " exists and the Tracks area is shown."}});
        }
    }

    // 4. Range and target.
    auto range = E::readValueRange(*control, runtime.ax);
    // The negated comparison also rejects a range whose ends are equal. The target below is
    // computed from this range, so without one there is nothing to aim at.
    if (!range || !(range->second > range->first))
        return refuse(FailureError::readbackUnavailable,
                      controlName + " slider for " + (held ? "Mixer strip" : "track") + " " +
                          std::to_string(n) + " exposes no AX range",
                      {{"operation", operation},
                       {indexKey, n},
                       {"requested", v},
                       {"target_identity", identity},
                       {"verify_source", "ax_slider"}});
    const double min = range->first, max = range->second, span = max - min;
    // Taken before the first press. A failed read is reported as null and does not stop the move.
    const auto observedBefore = readNormalizedStripControl(held, runtime, isPan, *control, min, max);
    double t = 0;
    // The inverse of the held pan reading: with -64..63, a request of -0.5 aims at raw -32 and a
    // request of 1 at raw 63.
    if (isPan && held && min < 0 && 0 < max) {
        t = v < 0 ? v * std::fabs(min) : v * max;
    } else if (isPan) {
        // Measured from the midpoint: with 0..100, a request of 0.5 aims at 50 + 50 * 0.5 = 75.
        t = (min + max) / 2 + (max - min) / 2 * clampTo(v, -1, 1);
    } else {
        double p = clampTo(v, 0, 1);
        // A range that starts at 0 and goes past 2 is taken as raw fader units, so the position
        // first passes through faderFractionFromVolume. On a 0..1 range the position is used as it
        // is.
        if (min == 0 && max > 2)
            p = E::faderFractionFromVolume(p);
        t = min + p * (max - min);
    }

    // 5. Coarse phase: detent presses until the raw value reaches or crosses the target.
    int presses = 0;
    std::optional<double> detents;
    // Without a starting value the direction of a press is unknown, so the coarse phase is skipped
    // and "detents_to_target" stays null.
    if (auto start = readRawStripControl(held, runtime, isPan, *control)) {
        // Kept to two decimals: from raw 100 to a target of 137 this is 3.7.
        detents = roundHalfAway(std::fabs(t - *start) / kDetentRawStep * 100) / 100;
        double c = *start;
        // Starts as true so that one press without effect is followed by another; only the second
        // in a row ends the loop.
        bool lastPressMoved = true;
        // From raw 100 to a target of 137 with ten-unit detents, the presses read 110, 120, 130
        // and 140. The last one crosses the target and is kept, being 3 away where 130 was 7 away.
        while (presses < kCoarsePressLimit) {
            const double d = std::fabs(c - t);
            if (d < kCoarseTolerance)
                break;
            // Losing custody only ends the phase here. Whether that becomes a refusal depends on
            // the counts checked after the read-back.
            if (held && !custody(*held, runtime, isPan, *control))
                break;
            const bool up = t > c;
            if (runtime.ax.performAction)
                runtime.ax.performAction(*control, up ? "AXIncrement" : "AXDecrement");
            // Counted whatever the press achieved, because a nonzero count rules out the later
            // "nothing was written" refusal.
            ++presses;
            waitSeconds(runtime, kSettle);
            auto r = readNumber(*control, "AXValue", runtime);
            if (!r)
                break;
            // The slider may report its new value late, so an unchanged reading is checked once
            // more after a longer wait. If that second read fails, the first one stands.
            if (*r == c) {
                waitSeconds(runtime, kNoChangeWait);
                if (auto again = readNumber(*control, "AXValue", runtime))
                    r = again;
            }
            // Reaching or crossing the target ends the phase. Going from 134 to 144 with a target
            // of 137 lands 7 away where it was 3 away, so that press is taken back.
            if ((up && *r >= t) || (!up && *r <= t)) {
                // An overshoot further than the distance before the press is undone once.
                if (std::fabs(*r - t) > d && stripControlStillBound(held, runtime, isPan, *control)) {
                    // The reverse press is not added to the count and not read back here; the
                    // later reads show where it left the control.
                    if (runtime.ax.performAction)
                        runtime.ax.performAction(*control, up ? "AXDecrement" : "AXIncrement");
                    waitSeconds(runtime, kSettle);
                }
                break;
            }
            if (*r == c && !lastPressMoved)
                break; // two presses without effect
            lastPressMoved = *r != c;
            c = *r;
        }
    }

    // 6. Fine phase: AXValue writes, each read back, while they bring the value closer.
    int writes = 0;
    bool movedFurther = false;
    std::optional<double> beforeLastWrite;
    if (span > kFinePhaseSpan) {
        // Only the stopping test uses the rounded target, while the writes send the unrounded one.
        // With a target of 137.4, a reading of 136.8 already ends the phase, since both round to
        // 137.
        const double T = roundHalfAway(t);
        while (writes < kFineWriteLimit) {
            auto c = readNumber(*control, "AXValue", runtime);
            if (!c || roundHalfAway(*c) == T)
                break;
            if (held && !custody(*held, runtime, isPan, *control))
                break;
            // A write that is not accepted ends the phase before it is counted, so "fine_steps"
            // holds accepted writes only.
            if (!runtime.ax.setAttributeValue ||
                !runtime.ax.setAttributeValue(*control, "AXValue", AXValue(t)))
                break;
            ++writes;
            // Kept for the verdict, which compares the final reading with the value that stood
            // before the last write.
            beforeLastWrite = *c;
            waitSeconds(runtime, kSettle);
            auto r = readNumber(*control, "AXValue", runtime);
            if (!r)
                break;
            // An unchanged value gets one later read. Unlike in the press loop, a failure of that
            // read ends the phase.
            if (*r == *c) {
                waitSeconds(runtime, kNoChangeWait);
                r = readNumber(*control, "AXValue", runtime);
                if (!r)
                    break;
            }
            // Only a strict gain earns another write: 140 to 139 with a target of 137 goes on, an
            // equal distance stops, and a greater one is flagged as well.
            if (std::fabs(*r - t) < std::fabs(*c - t))
                continue;
            if (std::fabs(*r - t) > std::fabs(*c - t))
                movedFurther = true;
            break;
        }
    }

    // 7. Read-back.
    const auto observedRaw = readRawStripControl(held, runtime, isPan, *control);
    const auto observedAfter = readNormalizedStripControl(held, runtime, isPan, *control, min, max);

    // 8. A held control that changed before anything reached it refuses.
    if (held && presses == 0 && writes == 0 && !stripControlStillBound(held, runtime, isPan, *control))
        return refuse(FailureError::staleTargetReference,
                      "The referenced physical control changed before actuation; nothing was written.",
                      {{"operation", operation}, {"write_attempted", false}});

    // 9. Verdict flags.
    auto reachedOf = [&](double raw) { return std::fabs(raw - t) <= kReachTolerance; };
    bool reachedTarget = observedRaw && reachedOf(*observedRaw);
    // After a write the final raw reading overrides what the loop concluded, so a fader that
    // settled late is judged by where it ended up.
    if (writes > 0) {
        if (observedRaw && beforeLastWrite)
            movedFurther = std::fabs(*observedRaw - t) > std::fabs(*beforeLastWrite - t);
        else if (!observedRaw)
            reachedTarget = false;
    }
    bool reachedExact = false;
    // On a wide range exactness means the same whole raw unit, so 137 is exact for a target of
    // 137.4. On a narrow range the numbers must be equal.
    if (observedRaw)
        reachedExact =
            span > kFinePhaseSpan ? roundHalfAway(*observedRaw) == roundHalfAway(t) : *observedRaw == t;

    // Each verdict below carries this same evidence. "target_raw" and "observed_raw" are in slider
    // units, while "requested" and the other observed values are in request units.
    json evidence{{"operation", operation},
                  {indexKey, n},
                  {"control", controlName},
                  {"requested", v},
                  {"target_identity", identity},
                  {"observed_before", nullable(observedBefore)},
                  {"observed_after", nullable(observedAfter)},
                  {"observed", nullable(observedAfter)},
                  {"observed_raw", nullable(observedRaw)},
                  {"target_raw", t},
                  {"detent_raw_step", kDetentRawStep},
                  {"verify_source", "ax_slider"},
                  {"write_method", "ax_increment_decrement"},
                  {"nudge_steps", presses},
                  {"fine_steps", writes},
                  {"reached_exact", reachedExact},
                  {"reached_target", reachedTarget},
                  {"detents_to_target", nullable(detents)},
                  {"quantization_note", kQuantizationNote}};

    // 10. Verdict.
    using Reason = HonestContract::UnverifiedReason;
    // Tested first, so a write that moved the fader away is never reported as verified, even if it
    // still lies within the reach tolerance.
    if (movedFurther) {
        evidence["reason_detail"] =
            observedRaw
                ? "An AXValue write moved the slider further from the target, and the fine phase stopped "
                  "there "
                  "without restoring it; observed_raw is where it was left."
                : "An AXValue write was read moving the slider further from the target, and the fine phase "
                  "stopped there without restoring it; the final read failed, so observed_raw is unknown.";
        return ChannelResult::success(
            HonestContract::encodeUnverified(Reason::Case::readbackMismatch, evidence));
    }
    // Verified means within 6 raw units, not exact: raw 134 for a target of 137 is verified with
    // "reached_exact" false.
    if (reachedTarget && observedAfter)
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    if (reachedTarget)
        return ChannelResult::success(
            HonestContract::encodeUnverified(Reason::Case::readbackUnavailable, evidence));
    // A position that was read but is off target is a mismatch; with no position read, the outcome
    // is unknown.
    return ChannelResult::success(HonestContract::encodeUnverified(
        observedAfter ? Reason::Case::readbackMismatch : Reason::Case::readbackUnavailable, evidence));
}

} // namespace corvane
