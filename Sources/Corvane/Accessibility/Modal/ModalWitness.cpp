// The witness polls: after an action on a blocking modal, watch the very element that was bound
// before the action until it is seen to go. They only read, never fail, and turn every failed
// read into an observation with a stable text.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::ModalReconcile {

namespace {

// Accessibility status for a reference whose element no longer exists. It is the one failed read
// that the polls take as "gone"; other failures are kept as unreadable.
constexpr std::int32_t kInvalidElement = -25202;

// Without an interval or a sleep closure the reads follow each other with no wait. The closure
// takes seconds, so 250000000 nanoseconds becomes 0.25.
void pause(const Runtime& runtime, std::uint64_t nanoseconds) {
    if (nanoseconds > 0 && runtime.sleep) runtime.sleep(static_cast<double>(nanoseconds) / 1e9);
}

// Reads up to max(pollCount, 1) times, pausing between reads, and stops at the first "gone".
template <class Observe>
void pollLoop(int pollCount, std::uint64_t interval, const Runtime& runtime, std::string_view prefix, Observe observe) {
    const int reads = pollCount >= 2 ? pollCount : 1;
    for (int i = 1; i <= reads; ++i) {
        auto [text, gone] = observe(i);
        Log::info(std::string(prefix) + std::to_string(i) + " status=" + text, Log::Subsystem::ax);
        if (gone) return;
        // No pause after the last read: three reads 100 ms apart wait 200 ms in total.
        if (i < reads) pause(runtime, interval);
    }
}

// The menu and alert polls share one shape: a Boolean attribute of the bound element.
ModalReconcileWitnessSummary pollBoolWitness(const std::optional<AXElement>& element, const Runtime& runtime, int pollCount,
                                             std::uint64_t interval, std::string_view attribute,
                                             std::string_view unreadablePrefix, std::string_view missingTarget,
                                             std::string_view tracePrefix, bool falseMeansGone) {
    // A missing element is neither read nor logged. The summary still counts one poll, under the
    // missing-target text, so it can be told from a poll that saw something.
    if (!element) return ModalReconcileWitnessSummary::tally({std::string(missingTarget)}, std::nullopt);
    std::vector<std::string> texts;
    pollLoop(pollCount, interval, runtime, tracePrefix, [&](int) -> std::pair<std::string, bool> {
        auto read = AXHelpers::readBoolAttributeResult(*element, attribute, runtime.ax);
        std::string text;
        bool gone = false;
        if (!read) {
            // The number alone is not enough: the error must also come from an accessibility
            // status, so an equal code from another source stays unreadable.
            gone = read.error().raw == kInvalidElement && read.error().source == AXStatusError::Source::axStatus;
            text = gone ? "gone" : std::string(unreadablePrefix) + read.error().code();
        } else if (!*read) {
            // The read succeeded but gave no Boolean. That proves neither state, so it goes under
            // the same unreadable prefix with the malformed-attribute code, and polling goes on.
            text = std::string(unreadablePrefix) + AXStatusError::malformedAttribute().code();
        } else {
            // With falseMeansGone set, a false value ends the poll; without it, true and false
            // both give "present".
            gone = falseMeansGone && !**read;
            text = gone ? "gone" : "present";
        }
        texts.push_back(text);
        return {text, gone};
    });
    return ModalReconcileWitnessSummary::tally(texts, std::nullopt);
}

} // namespace

// These texts become the keys that tally counts by, so a changed word renames the observations in
// the evidence. An unreadable observation without a failure gives the bare prefix.
std::string ModalSheetWitnessObservation::text() const {
    switch (kind) {
    case Kind::present: return "present";
    case Kind::gone: return "gone";
    case Kind::unreadable: return "unreadable_sheet_" + (failure ? failure->sheet.code() : std::string());
    }
    return "present";
}

// Counts equal texts: "present", "present", "gone" gives pollCount 3 with present 2 and gone 1.
// The verdict is stored as given, not derived from the texts.
ModalReconcileWitnessSummary ModalReconcileWitnessSummary::tally(const std::vector<std::string>& texts,
                                                                 std::optional<bool> verdict) {
    ModalReconcileWitnessSummary summary;
    summary.pollCount = static_cast<int>(texts.size());
    for (const auto& t : texts) ++summary.observations[t];
    summary.blockerSetClear = verdict;
    return summary;
}

int ModalReconcileWitnessSummary::count(const std::string& text) const {
    auto it = observations.find(text);
    return it == observations.end() ? 0 : it->second;
}

nlohmann::json ModalReconcileWitnessSummary::dictionaryValue() const {
    nlohmann::json out = {{"polls", pollCount}, {"observations", nlohmann::json::object()}};
    for (const auto& [text, n] : observations) out["observations"][text] = n;
    // Left out without a verdict, so a missing key means not judged, while false means judged and
    // not clear.
    if (blockerSetClear) out["blocker_set_clear"] = *blockerSetClear;
    return out;
}

// Selection of the menu bar item stands for its open menu: once AXSelected reads false the menu
// counts as gone, though the item itself remains.
ModalReconcileWitnessSummary pollMenuWitness(const std::optional<AXElement>& menuBarItem, const Runtime& runtime,
                                             int pollCount, std::uint64_t pollIntervalNanoseconds) {
    return pollBoolWitness(menuBarItem, runtime, pollCount, pollIntervalNanoseconds, "AXSelected",
                           "unreadable_menu_item_selected_", "unreadable_menu_target", "modal_menu_witness poll=", true);
}

ModalReconcileWitnessSummary pollAlertWitness(const std::optional<AXElement>& alertWindow, const Runtime& runtime,
                                              int pollCount, std::uint64_t pollIntervalNanoseconds) {
    // A window whose AXModal turns false is still there: only an invalid element has gone.
    return pollBoolWitness(alertWindow, runtime, pollCount, pollIntervalNanoseconds, "AXModal", "unreadable_alert_modal_",
                           "unreadable_alert_target", "modal_alert_witness poll=", false);
}

std::vector<ModalSheetWitnessPoll> pollSheetWitness(const AXElement& sheet, const Runtime& runtime, int pollCount,
                                                    std::uint64_t pollIntervalNanoseconds) {
    std::vector<ModalSheetWitnessPoll> polls;
    pollLoop(pollCount, pollIntervalNanoseconds, runtime, "modal_sheet_witness poll=",
             [&](int i) -> std::pair<std::string, bool> {
                 // The role is read only to learn whether the sheet still answers; its value is
                 // not looked at, and a successful read leaves the observation at its default.
                 auto read = AXHelpers::readStringAttributeResult(sheet, "AXRole", runtime.ax);
                 ModalSheetWitnessObservation observation;
                 if (!read) {
                     if (read.error().raw == kInvalidElement && read.error().source == AXStatusError::Source::axStatus)
                         observation.kind = ModalSheetWitnessObservation::Kind::gone;
                     else
                         observation = {ModalSheetWitnessObservation::Kind::unreadable,
                                        ModalSheetWitnessReadFailure{read.error()}};
                 }
                 polls.push_back({i, observation});
                 return {observation.text(), observation.kind == ModalSheetWitnessObservation::Kind::gone};
             });
    return polls;
}

ModalReconcileWitnessSummary summarizeSheetWitness(const std::vector<ModalSheetWitnessPoll>& polls,
                                                   std::optional<bool> verdict) {
    std::vector<std::string> texts;
    for (const auto& p : polls) texts.push_back(p.observation.text());
    return ModalReconcileWitnessSummary::tally(texts, verdict);
}

// Key code 53 is Escape. The reference is inserted as it stands, so it must already be a complete
// System Events process reference.
std::string strayMenuEscapeScript(const std::string& processReference) {
    return "tell application \"System Events\"\n"
           "    tell " +
           processReference +
           "\n"
           "        key code 53\n"
           "    end tell\n"
           "end tell\n"
           "return \"escaped\"";
}

// True says that the script ran, not that a menu closed; without a script runner the answer is
// false and nothing is sent.
bool escapeStrayMenu(const Runtime& runtime) {
    if (!runtime.executeAppleScript) return false;
    // Resolved afresh each time: the user may have switched Logic Pro variants since the last escape.
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    return runtime.executeAppleScript(strayMenuEscapeScript(target.systemEventsProcessTarget)).isSuccess();
}

// AXDescription is asked only when AXTitle yields no value. With neither, the result is an empty
// string.
std::string readModalButtonTitle(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto title = AXHelpers::readStringAttribute(element, "AXTitle", ax);
    if (!title) title = AXHelpers::readStringAttribute(element, "AXDescription", ax);
    return TextRules::trim(title.value_or(""));
}

} // namespace corvane::ModalReconcile
