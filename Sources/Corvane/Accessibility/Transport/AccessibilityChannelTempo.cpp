// The tempo write and read: the control bar's tempo slider written by typed entry, coarse steps or
// exact values (or directly when it has no geometry), proved by reading the slider back while no
// modal state can have defeated the reading; the Tempo & Project Settings keystrokes as the last
// resort, which proves nothing.

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using Reading = AccessibilityChannel::BlockingModalReading;
namespace E = AXLogicProElements;

// Both bounds are inclusive. setTempo and the keyboard fallback test against them separately, so a
// change here moves both.
constexpr double kMinTempo = 5.0;
constexpr double kMaxTempo = 990.0;
// How far a reading may lie from the request and still count as reached. The test is strict: for
// 120, a reading of 120.9 passes and 121 does not.
constexpr double kTolerance = 1.0;
constexpr double kStep = 10.0;
constexpr int kMaxCoarseSteps = 100; // the slider's range needs at most 99
constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kEscape = 53;

const char* const kLostMessage =
    "Logic's modal state blocked or defeated the readback, so the tempo field's value is not evidence the tempo "
    "changed and this write is NOT confirmed. A project with more than one tempo event refuses this edit with an "
    "alert and directs the caller to the Tempo List editor.";

ChannelResult failure(FailureError code, const std::string& message, const json& fields = json::object()) {
    return ChannelResult::error(HonestContract::encodeFailure(code, message, fields));
}

// Accepts a text only when the whole of it is a number: "120" and "120.5" parse, "120bpm", " 120"
// and "+120" do not. std::from_chars ignores the locale, so the decimal sign is the dot
// everywhere. It also accepts "nan" and "inf", which the callers' range tests must refuse.
std::optional<double> parseTempo(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// A value that is not finite counts as unread, so the comparisons and the step arithmetic never
// meet a NaN or an infinity.
std::optional<double> sliderNumber(const AXElement& slider, const E::Runtime& runtime) {
    auto v = AXHelpers::readNumberAttribute(slider, "AXValue", runtime.ax);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

bool within(double value, double tempo) { return std::fabs(value - tempo) < kTolerance; }

// Turns seconds into whole microseconds, 0.12 becoming 120000. Like the key and click helpers, it
// does nothing when the runtime has no such hook.
void sleepSeconds(const AXMouseHelper::Runtime& mouse, double seconds) {
    if (mouse.sleepMicros) mouse.sleepMicros(static_cast<std::uint32_t>(seconds * 1e6));
}

void pressKey(const AXMouseHelper::Runtime& mouse, std::uint16_t key) {
    if (mouse.postKeyEvent) mouse.postKeyEvent(key);
}

// The count tells the system which click of a series this is: 1 followed by 2 at the same point
// makes a double-click.
void click(const AXMouseHelper::Runtime& mouse, double x, double y, std::int64_t count) {
    if (!mouse.postMouseEvent) return;
    mouse.postMouseEvent(platform::MouseEventType::leftDown, x, y, count);
    mouse.postMouseEvent(platform::MouseEventType::leftUp, x, y, count);
}

// Gives one label for each element, the description if it is not blank and otherwise the title.
// Unlabelled elements and repeats are left out, so the list can be shorter than the number of
// elements; a missing root gives an empty list.
std::vector<std::string> labelsOf(const std::optional<AXElement>& root, const std::string& role,
                                  const E::Runtime& runtime) {
    std::vector<std::string> labels;
    if (!root) return labels;
    for (const auto& e : LookupSupport::descendantsByRole(*root, role, 6, runtime.ax)) {
        std::string label;
        for (const char* attribute : {"AXDescription", "AXTitle"}) {
            auto text = AXLocalePolicy::trimmed(AXHelpers::readStringAttribute(e, attribute, runtime.ax).value_or(""));
            if (!text.empty()) {
                label = text;
                break;
            }
        }
        if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    return labels;
}


} // namespace

// An unfinished scan answers with a name of its own, so it blocks just as a found dialog does.
// Callers should use this and not the blocker field, which is empty in both the clear and the
// unreadable case.
std::optional<std::string> AccessibilityChannel::BlockingModalReading::blockerName() const {
    if (!complete) return std::string("unreadable_modal_scan");
    return blocker;
}

// One reading of the modal reconciler: the main window's modal signals, classified. A read that
// stopped short leaves the reading incomplete, which callers treat as a blocker.
AccessibilityChannel::BlockingModalReading AccessibilityChannel::readBlockingModal(const E::Runtime& runtime) {
    Reading reading;
    auto signals = ModalReconcile::readModalSignals(runtime, ModalReconcile::readModalMainWindow(runtime));
    if (signals.unreadableReason) return reading;
    reading.complete = true;
    auto kind = ModalReconciliation::classifyBlockingModal(signals.signals);
    if (kind != ModalReconciliation::BlockingModalKind::none)
        reading.blocker = std::string(ModalReconciliation::kindText(kind));
    return reading;
}

json AccessibilityChannel::tempoSliderCensus(const E::Runtime& runtime) {
    auto window = E::findMainWindow(runtime);
    std::string title;
    if (window) title = AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax).value_or("");
    auto census = E::blockingWindowCensus(runtime);
    // Only two answers count as no dialog: no blocking window, and no windows attribute. Any other
    // census reason is treated as a dialog being present.
    const bool dialog = census != E::BlockingWindowCensusReason::noBlockingWindow &&
                        census != E::BlockingWindowCensusReason::windowsAttributeAbsent;
    std::optional<AXElement> controlBar;
    if (window) controlBar = E::getControlBar(*window, runtime.ax);
    auto transportBar = E::getTransportBar(runtime);
    return {{"main_window_title", title},
            {"dialog_present", dialog},
            {"control_bar_found", controlBar.has_value()},
            {"transport_bar_found", transportBar.has_value()},
            {"track_header_count", E::layoutItemsOfContainer(runtime).size()},
            {"control_bar_slider_descriptions", labelsOf(controlBar, "AXSlider", runtime)},
            {"transport_slider_descriptions", labelsOf(transportBar, "AXSlider", runtime)},
            {"control_bar_checkbox_labels", labelsOf(controlBar, "AXCheckBox", runtime)}};
}

// The first condition that holds picks the message, so the order matters: with a dialog open and
// no track headers, the advice is to dismiss the dialog. A census without dialog_present is taken
// as blocked, because the default is true.
std::string AccessibilityChannel::tempoSliderMissingMessage(const json& census) {
    if (census.value("dialog_present", true))
        return "tempo slider not located while a Logic dialog is present. Dismiss the dialog, clear the Create New "
               "Track prompt if visible, and retry.";
    if (census.value("track_header_count", 0) <= 0)
        return "tempo slider not located: no track headers are visible yet. Clear the Create New Track dialog or "
               "create a software instrument track first.";
    if (census.value("control_bar_found", false))
        return "tempo slider not located in Logic control bar; ensure Logic Pro is frontmost with an open project";
    if (census.value("transport_bar_found", false))
        return "tempo slider not located in Logic's Control Bar. Ensure the project window is frontmost and the "
               "Control Bar is visible, then retry.";
    return "tempo slider not located: Logic's Control Bar and transport UI were both absent from the AX tree. Ensure "
           "the project window is frontmost and fully loaded, then retry.";
}

// Gates the keyboard fallback. It holds when the project looks ready and only the slider is
// missing; with a dialog open it is false, so no keys are sent that the dialog might take.
bool AccessibilityChannel::tempoSliderShouldBeVisible(const json& census) {
    return !census.value("dialog_present", true) && census.value("track_header_count", 0) > 0 &&
           (census.value("control_bar_found", false) || census.value("transport_bar_found", false));
}

// Places the text between the quotes of the keystroke line without escaping it, so the caller must
// pass a plain number. tempoKeyboardFallback does so by rebuilding the text from the parsed value.
std::string AccessibilityChannel::tempoKeyboardFallbackScript(const std::string& tempoText,
                                                              const std::string& processReference) {
    return "tell application \"System Events\"\n"
           "    tell " + processReference + "\n"
           "        set frontmost to true\n"
           "        delay 0.2\n"
           "        -- Open Tempo & Project Settings (\u2325+\u2318+T)\n"
           "        key code 17 using {command down, option down}\n"
           "        delay 0.4\n"
           "        -- The tempo input field should be focused; type new value\n"
           "        keystroke \"" + tempoText + "\"\n"
           "        delay 0.1\n"
           "        key code 36\n"
           "        delay 0.2\n"
           "        key code 53\n"
           "    end tell\n"
           "end tell";
}

bool AccessibilityChannel::tempoKeyboardFallback(const std::string& tempoText, const E::Runtime& runtime) {
    // Only the canonical form of a number in the slider's range is ever typed: the raw request text
    // could carry script text into the keystroke line.
    auto tempo = parseTempo(tempoText);
    if (!tempo || !(*tempo >= kMinTempo && *tempo <= kMaxTempo) || !runtime.executeAppleScriptWithTimeout) return false;
    // Writes the number afresh from its value, so "0120" and "1.2e2" are both typed as 120.0. The
    // line after it adds a decimal part if the output has none.
    auto canonical = json(*tempo).dump();
    if (canonical.find('.') == std::string::npos && canonical.find('e') == std::string::npos) canonical += ".0";
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    auto result = runtime.executeAppleScriptWithTimeout(
        tempoKeyboardFallbackScript(canonical, target.systemEventsProcessTarget), 5.0);
    // Tells only that the script ran without error. Nothing here reads the tempo, which is why
    // setTempo still reports a failure after a true answer.
    return result.isSuccess();
}

// Reads the slider alone, without asking about modal state. A value that is missing, not finite,
// zero or negative is an error, so a returned tempo is always above zero.
ChannelResult AccessibilityChannel::readTempo(const E::Runtime& runtime) {
    auto slider = E::findControlBarSlider(runtime);
    if (!slider) return ChannelResult::error("tempo slider not found, so the tempo was not read");
    auto value = E::readDoubleValue(*slider, runtime.ax);
    if (!value || !std::isfinite(*value) || !(*value > 0))
        return ChannelResult::error("tempo slider found, but its value was not read");
    return encodeJSONResult(json{{"tempo", *value}});
}

// Works through typed entry, coarse steps and exact values, and stops at the first after which the
// slider reads within the tolerance. A slider without geometry gets one direct write instead, and
// a missing slider leads to the keyboard fallback. Each reading that would count as success passes
// through verdict, which checks for a blocker once more. An empty readModal means the real modal
// reading is used; an empty keyboardFallback means there is none.
ChannelResult AccessibilityChannel::setTempo(const ChannelParams& params, const E::Runtime& runtime,
                                             const AXMouseHelper::Runtime& mouse,
                                             const TempoKeyboardFallback& keyboardFallback, const ModalReader& readModal) {
    auto textIt = params.find("bpm");
    // "bpm" wins when both keys are present. If its text does not parse the request is refused,
    // and "tempo" is not tried in its place.
    if (textIt == params.end()) textIt = params.find("tempo");
    std::optional<double> tempo;
    if (textIt != params.end()) tempo = parseTempo(textIt->second);
    if (!tempo) return failure(FailureError::invalidParams, "transport.set_tempo requires 'tempo' or 'bpm' (Double)");
    const std::string text = textIt->second;
    // Written as a negated range test so that NaN is refused too: each comparison with NaN is
    // false, and the negation turns that into a refusal.
    if (!(*tempo >= kMinTempo && *tempo <= kMaxTempo))
        return failure(FailureError::invalidParams, "tempo " + text + " out of slider range (5.0 .. 990.0)",
                       {{"requested", *tempo}});

    // Each call takes a new reading, so a dialog that appears as a result of the write is seen by
    // the later checks.
    auto modal = [&]() -> Reading { return readModal ? readModal() : readBlockingModal(runtime); };
    // A blocker found here does not stop the write. The reading is kept only to tell, in a later
    // failure, whether the blocker was already there.
    const Reading before = modal();
    // blocker_present_before_write is also false when the scan was unreadable, so the two fields
    // have to be read together.
    json beforeFields = {{"blocker_present_before_write", before.complete && before.blocker.has_value()},
                         {"blocker_scan_before_write", before.complete ? "complete" : "unreadable"}};

    // A verified value, unless a blocker seen after the write makes the reading worthless.
    auto verdict = [&](double observed, const std::string& via) {
        // Asked after the slider has been read, because an alert can leave the typed number
        // standing in the field while the tempo is unchanged. In that case the number is reported
        // as observed_field_value and the answer is a failure.
        auto blocker = modal().blockerName();
        if (!blocker) return ChannelResult::success(HonestContract::encodeVerified({{"requested", *tempo}, {"observed", observed}, {"via", via}}));
        json fields = {{"requested", *tempo}, {"observed_field_value", observed}, {"via", via}, {"write_attempted", true},
                       {"blocking_modal", *blocker}, {"safe_to_retry", false}};
        fields.update(beforeFields);
        return failure(FailureError::readbackLostAfterWrite, kLostMessage, fields);
    };

    // Ends in a failure on each path. The census is taken first, since it supplies the message and
    // decides whether the fallback may run. Even a fallback that ran gives readbackUnavailable,
    // because there is no slider to prove the result.
    auto notLocated = [&]() {
        json fields = tempoSliderCensus(runtime);
        fields["requested"] = *tempo;
        const std::string message = tempoSliderMissingMessage(fields);
        if (tempoSliderShouldBeVisible(fields) && keyboardFallback && keyboardFallback(text)) {
            fields["via"] = "keyboard-fallback";
            return failure(FailureError::readbackUnavailable, "tempo fallback executed but no tempo readback was available",
                           fields);
        }
        return failure(FailureError::elementNotFound, message, fields);
    };

    auto slider = E::findControlBarSlider(runtime);
    if (!slider) return notLocated();

    // Typed entry needs a point to click, so a slider that lacks either its position or its size
    // takes the direct write below and never reaches the steps.
    auto position = AXHelpers::readPosition(*slider, runtime.ax);
    auto size = AXHelpers::readSize(*slider, runtime.ax);
    if (!position || !size) {
        // The value goes in as the request's own text and AXConfirm commits it. The confirm is
        // sent even if the value was refused, and both answers are reported separately, so the
        // failure shows which one was turned down.
        bool valueAccepted = runtime.ax.setAttributeValue && runtime.ax.setAttributeValue(*slider, "AXValue", AXValue(text));
        bool confirmAccepted = runtime.ax.performAction && runtime.ax.performAction(*slider, "AXConfirm");
        if (!valueAccepted || !confirmAccepted)
            return failure(FailureError::axWriteFailed,
                           "This slider exposes no geometry, so the value is written directly \u2014 and AX refused that "
                           "write, so nothing landed. This is distinct from a write whose outcome could not be read.",
                           {{"requested", *tempo}, {"via", "slider-direct"}, {"write_attempted", true},
                            {"ax_value_write_accepted", valueAccepted}, {"ax_confirm_accepted", confirmAccepted},
                            {"safe_to_retry", true}});
        // The slider is not read again on this path, so an accepted write gives at best an
        // unverified success, and a blocker turns it into a failure.
        auto blocker = modal().blockerName();
        if (!blocker)
            return ChannelResult::success(HonestContract::encodeUnverified(
                HonestContract::UnverifiedReason::Case::readbackUnavailable, {{"requested", *tempo}, {"via", "slider-direct"}}));
        json fields = {{"requested", *tempo}, {"via", "slider-direct"}, {"write_attempted", true},
                       {"blocking_modal", *blocker}, {"safe_to_retry", false}};
        fields.update(beforeFields);
        return failure(FailureError::readbackLostAfterWrite,
                       "This slider exposes no geometry, so the value was written directly and confirmed by nothing; "
                       "Logic's modal state then blocked or defeated the readback, so the write is NOT confirmed.",
                       fields);
    }

    // Typed entry: a double-click opens the slider's number field.
    const double x = position->x + size->width / 2, y = position->y + size->height / 2;
    click(mouse, x, y, 1);
    // 40000 microseconds, or 40 ms, between the two clicks, short enough for them to be taken as
    // one double-click.
    if (mouse.sleepMicros) mouse.sleepMicros(40000);
    click(mouse, x, y, 2);
    sleepSeconds(mouse, 0.12);
    // Types the request's text as it came, which has already been parsed in full as a number
    // within the range.
    if (mouse.postKeyEvent) AXMouseHelper::typeNumericString(text, mouse.postKeyEvent, mouse.sleepMicros);
    sleepSeconds(mouse, 0.05);
    pressKey(mouse, kReturn);
    sleepSeconds(mouse, 0.15);
    // The field needs the pause after Return to commit. A reading within the tolerance goes to
    // verdict, and anything else, including no reading, continues to the blocker check.
    if (auto typed = sliderNumber(*slider, runtime); typed && within(*typed, *tempo)) return verdict(*typed, "slider");
    // Stops before the other methods when a dialog is open or the scan failed, because the next
    // step sends Escape, which a dialog could take as its answer.
    if (auto blocker = modal().blockerName()) {
        json fields = {{"requested", *tempo}, {"via", "slider"}, {"write_attempted", true}, {"blocking_modal", *blocker},
                       {"safe_to_retry", false}};
        fields.update(beforeFields);
        return failure(FailureError::readbackLostAfterWrite,
                       "The typed tempo entry did not commit and Logic's modal state blocked or defeated the readback, "
                       "so no further write was attempted and the one already made is NOT confirmed.",
                       fields);
    }

    // Coarse steps of ten beats per minute from where the slider stands.
    pressKey(mouse, kEscape);
    sleepSeconds(mouse, 0.05);
    // An unreadable slider is taken to stand at 0, so the steps are then counted from there: a
    // request for 120 gives 12 increments.
    const double start = sliderNumber(*slider, runtime).value_or(0.0);
    // Rounds to the nearest whole step. From 87 to 120 the distance is 33, which gives 3
    // increments and, at ten each, a stand of 117; the exact values below cover the rest. A
    // distance under 5 gives no step at all.
    const int steps = static_cast<int>(std::min<double>(std::round(std::fabs(*tempo - start) / kStep), kMaxCoarseSteps));
    // An exact match falls to AXDecrement, but the distance is then 0 and the loop does not run.
    const char* action = *tempo - start > 0 ? "AXIncrement" : "AXDecrement";
    for (int i = 0; i < steps; ++i)
        if (runtime.ax.performAction) runtime.ax.performAction(*slider, action);
    // Read again even when no step was made. A slider that can no longer be read is handled as not
    // located, which can still start the keyboard fallback.
    auto coarse = sliderNumber(*slider, runtime);
    if (!coarse) return notLocated();
    if (within(*coarse, *tempo)) return verdict(*coarse, "slider-increment");

    // Exact values, while the slider keeps moving.
    double last = *coarse;
    // Repeats the same exact write for a slider that moves only part of the way each time. With
    // 117 as the coarse stand and 120 requested, a reading of 118.5 allows another round and 119.4
    // is accepted. A refused write, an unreadable value or a reading equal to the previous one
    // ends the loop early.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!runtime.ax.setAttributeValue || !runtime.ax.setAttributeValue(*slider, "AXValue", AXValue(*tempo))) break;
        sleepSeconds(mouse, 0.02);
        auto value = sliderNumber(*slider, runtime);
        if (!value) break;
        if (within(*value, *tempo)) return verdict(*value, "slider-value-nudge");
        const bool still = *value == last;
        // Updated before the loop is left, so the failure below reports the newest reading.
        last = *value;
        if (still) break;
    }
    // The observed value is the last one that could be read; if the first exact write was refused,
    // that is the stand after the coarse steps.
    return failure(FailureError::readbackMismatch,
                   "typed tempo entry did not commit and the slider's coarse and exact value fallbacks did not converge",
                   {{"requested", *tempo}, {"observed", last}, {"via", "slider-value-nudge"}, {"write_attempted", true},
                    {"safe_to_retry", true}});
}

} // namespace corvane
