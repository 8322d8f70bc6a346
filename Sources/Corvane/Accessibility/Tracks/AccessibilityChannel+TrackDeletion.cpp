// "track.delete": press Track > Delete Track, answer whatever modal follows through the modal
// reconciler (the delete sheet confirmed at most once, after its Delete button is proved again;
// informational alerts acknowledged, stray menus escaped, anything else left alone), and prove the
// deletion by the track count: exactly one fewer header, with nothing modal in the way, on two
// consecutive reads about a second apart. Every count and modal read is of the window that was
// main before the press, so another project window turning main is never counted. Any other change
// of the count is reported, never taken as the deletion asked for.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {

using HonestContract::FailureError;
using json = nlohmann::json;
using ModalReconcile::ModalReconcileOutcome;
using ModalReconciliation::BlockingModalKind;

namespace {

// The witness polls of a reconciled modal: 30 looks 100 ms apart.
constexpr int kWitnessPolls = 30;
constexpr std::uint64_t kWitnessIntervalNanoseconds = 100'000'000;

bool pressAccepted(const ModalReconcileOutcome& outcome) { return outcome.actionAttempted && !outcome.actionFailure; }

} // namespace

std::expected<std::string, std::string>
AccessibilityChannel::clickTrackMenuItem(const std::vector<std::string>& itemForms,
                                         const AXLogicProElements::Runtime& runtime, const std::function<bool()>& gate) {
    for (const auto& menu : AXLocalePolicy::trackMenuTitle().allLabels()) {
        for (const auto& form : itemForms) {
            auto item = AXLogicProElements::findMenuItemByTitles({menu, form}, runtime);
            if (!item) continue;
            if (gate && !gate()) return std::unexpected(std::string("Track menu target changed before actuation"));
            if (!runtime.ax.performAction(*item, "AXPress"))
                return std::unexpected("Failed to click menu item: " + form);
            return json{{"menu_clicked", form}}.dump();
        }
    }
    std::string joined;
    for (const auto& form : itemForms) joined += (joined.empty() ? "" : " | ") + form;
    return std::unexpected("Cannot find menu item: " + AXLocalePolicy::trackMenuTitle().canonical + " > " + joined);
}

std::optional<std::string> AccessibilityChannel::menuClickedTitle(const std::string& successText) {
    auto parsed = json::parse(successText, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    for (const auto& [k, v] : parsed.items())
        if (!v.is_string()) return std::nullopt;
    auto it = parsed.find("menu_clicked");
    if (it == parsed.end()) return std::nullopt;
    return it->get<std::string>();
}

ChannelResult AccessibilityChannel::deleteTrack(const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep) {
    auto pause = [&](std::uint32_t millis) {
        if (sleep) sleep(millis * 1000);
    };
    const auto lookup = AXLogicProElements::findMainWindowWithStatus(runtime);
    std::optional<AXElement> window;
    if (auto* found = std::get_if<AXElement>(&lookup)) window = *found;
    const auto modalWindow = ModalReconcile::modalMainWindowOf(lookup);
    auto countTracks = [&]() -> std::optional<int> {
        auto rows = readMainWindowTrackRows(window, runtime);
        if (!rows) return std::nullopt;
        return static_cast<int>(rows->size());
    };
    const auto before = countTracks();
    const auto& label = AXLocalePolicy::deleteTrackMenuItem();
    auto pressed = clickTrackMenuItem(label.allLabels(), runtime);
    auto countJSON = [](const std::optional<int>& c) { return c ? json(*c) : json(nullptr); };
    if (!pressed)
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::elementNotFound, "Track > " + label.canonical + " menu item not found / not pressable",
            json{{"track_count_before", countJSON(before)}}));

    json result{{"menu_clicked", menuClickedTitle(*pressed).value_or(label.canonical)},
                {"track_count_before", countJSON(before)},
                {"requested_delta", -1}};
    // Each modal kind is acted on at most once per request; what was done is reported again when
    // the same kind is seen later.
    ModalReconcile::ModalActionLatch latch;
    std::optional<ModalReconcileOutcome> reported;
    std::optional<ModalReconcileOutcome> lastReading;
    std::optional<int> lastAfter;
    bool pending = false;
    auto modalKeys = [&](json& r, bool proven) {
        const auto& outcome = reported ? reported : lastReading;
        if (!outcome) return;
        ModalReconcile::writeOutcomeKeys(r, *outcome);
        // A press the interface refused confirmed nothing.
        if (outcome->kind != BlockingModalKind::none && !pressAccepted(*outcome)) r["reconciled_action"] = "none";
        if (!proven && outcome->kind == BlockingModalKind::mandatoryNewTrack)
            r["mandatory_track_reconciliation_performed"] = pressAccepted(*outcome);
        auto created = latch.actions.find(BlockingModalKind::mandatoryNewTrack);
        if (created != latch.actions.end() && pressAccepted(created->second)) r["new_track_dialog_auto_confirmed"] = true;
    };
    pause(250);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const auto after = countTracks();
        if (after) lastAfter = after;
        const auto read = ModalReconcile::readModalSignals(runtime, modalWindow);
        const auto kind = ModalReconciliation::classifyBlockingModal(read.signals);
        lastReading = ModalReconcileOutcome{};
        lastReading->kind = kind;
        lastReading->decision = ModalReconcile::decide(kind, true);
        lastReading->unreadableReason = read.unreadableReason;
        lastReading->sheetScanFailureDetail = read.sheetScanFailureDetail;
        if (kind != BlockingModalKind::none) {
            if (!latch.actedKinds.contains(kind)) {
                auto outcome = ModalReconcile::reconcileBlockingModal(true, false, true, latch.actedKinds, runtime,
                                                                      kWitnessPolls, kWitnessIntervalNanoseconds);
                if (outcome.actionAttempted) {
                    latch.actedKinds.insert(outcome.kind);
                    latch.actions[outcome.kind] = outcome;
                }
                reported = std::move(outcome);
            } else {
                reported = latch.actions.at(kind);
            }
        }
        // Exactly one fewer: any other drop is not the deletion that was asked for.
        const bool holds = before && after && *after == *before - 1 && kind == BlockingModalKind::none &&
                           !read.unreadableReason;
        if (holds && pending) {
            result["track_count_after"] = *after;
            result["observed_delta"] = *after - *before;
            modalKeys(result, true);
            return ChannelResult::success(HonestContract::encodeVerified(result));
        }
        pending = holds;
        if (attempt < 3) {
            pause(750);
            pause(250);
        }
    }
    result["track_count_after"] = countJSON(lastAfter);
    result["observed_delta"] = before && lastAfter ? json(*lastAfter - *before) : json(nullptr);
    modalKeys(result, false);
    const bool wrongChange = before && lastAfter && *lastAfter < *before && *lastAfter != *before - 1;
    return ChannelResult::success(HonestContract::encodeUnverified(
        wrongChange ? HonestContract::UnverifiedReason::Case::readbackMismatch
                    : HonestContract::UnverifiedReason::Case::retryExhausted,
        result));
}

} // namespace corvane
