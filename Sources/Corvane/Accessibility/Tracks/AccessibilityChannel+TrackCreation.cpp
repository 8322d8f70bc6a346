// Track creation: Track > New … Track, the New Track sheet answered through the modal reconciler,
// and the new track proven by the header count on two consecutive reads about a second apart.
// Exactly one more track, of no proven other type, is the creation asked for; any other change is
// reported, never taken for it. The sheet is never pressed by this flow itself except through the
// reconciler (Create) and the cleanup (Cancel, only when no sheet was open before the press).

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {

using HonestContract::FailureError;
using json = nlohmann::json;
using ModalReconcile::ModalReconcileOutcome;
using ModalReconciliation::BlockingModalKind;

namespace {

void pauseNanoseconds(const AccessibilityChannel::SleepMicros& sleep, std::uint64_t nanoseconds) {
    // The sleep function takes microseconds, so 400,000,000 ns becomes 400,000. Anything under
    // 1,000 ns is cut to 0, and a missing function means no wait.
    if (sleep) sleep(static_cast<std::uint32_t>(nanoseconds / 1000));
}

// Each lookup result other than a found window becomes nullopt, which the list readers turn into
// "not read".
std::optional<AXElement> windowOf(const AXLogicProElements::MainWindowStatus& lookup) {
    if (auto* window = std::get_if<AXElement>(&lookup)) return *window;
    return std::nullopt;
}

// One look at the main window: its track list and its modal state, nothing pressed.
struct CreationRead {
    // Nullopt means the list could not be read, which must stay distinct from a count.
    std::optional<std::vector<TrackState>> after;
    ModalReconcileOutcome modal;
};

CreationRead readOnce(const AccessibilityChannel::NewTrackVerification& in, const AXLogicProElements::Runtime& runtime) {
    CreationRead read;
    // The list and the modal signals are both taken from the window held in the request, not from
    // whichever window is main now, so the two halves of a read describe the same project.
    read.after = AccessibilityChannel::readMainWindowTrackList(windowOf(in.mainWindow), runtime);
    auto signals = ModalReconcile::readModalSignals(runtime, ModalReconcile::modalMainWindowOf(in.mainWindow));
    read.modal.kind = ModalReconciliation::classifyBlockingModal(signals.signals);
    read.modal.decision = ModalReconcile::decide(read.modal.kind, false);
    read.modal.unreadableReason = signals.unreadableReason;
    read.modal.sheetScanFailureDetail = signals.sheetScanFailureDetail;
    return read;
}

json countOrNull(const std::optional<std::vector<TrackState>>& list) {
    return list ? json(list->size()) : json(nullptr);
}

} // namespace

// Returns rows only when the list was read whole and has some. A missing window, a chooser window,
// a broken walk and a list without rows all give nullopt, so callers never mistake a failed read
// for zero tracks.
std::optional<std::vector<AXElement>>
AccessibilityChannel::readMainWindowTrackRows(const std::optional<AXElement>& window,
                                              const AXLogicProElements::Runtime& runtime) {
    if (!window) return std::nullopt;
    const auto title = TextRules::lowercased(AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax).value_or(""));
    // Titles are compared against all label forms of the chooser, and the first match settles the
    // question: without a document the read is refused, with one the search ends and the rows are
    // read as usual.
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        if (!TextRules::containsIgnoringCase(title, form)) continue;
        // The project chooser shows no tracks; a window titled like it counts only with a document.
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*window, runtime));
        if (!document || document->empty()) return std::nullopt;
        break;
    }
    auto candidates = AXLogicProElements::readTrackHeaderCandidates(*window, AXLogicProElements::kTrackHeaderWalkDepth,
                                                                    runtime.ax);
    // A partial walk could yield too few headers, and the next full one would then look like a
    // newly created track.
    if (!candidates.complete()) return std::nullopt;
    const auto& c = *candidates.candidates;
    auto rows = AXLogicProElements::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (!rows.hasRows()) return std::nullopt;
    return rows.rows;
}

std::optional<std::vector<TrackState>>
AccessibilityChannel::readMainWindowTrackList(const std::optional<AXElement>& window,
                                              const AXLogicProElements::Runtime& runtime) {
    auto rows = readMainWindowTrackRows(window, runtime);
    if (!rows) return std::nullopt;
    std::vector<TrackState> tracks;
    tracks.reserve(rows->size());
    // The row's position is handed on as the track's index, so the order of the rows matters to
    // whoever reports it.
    for (std::size_t i = 0; i < rows->size(); ++i)
        tracks.push_back(AXLogicProElements::readTrackHeaderState((*rows)[i], static_cast<int>(i), runtime.ax));
    return tracks;
}

// Joins what a header shows into one comparable string. The index is left out on purpose to the
// comparison: a track inserted above others shifts them without making them look new. An unread
// flag differs from a false one.
std::string AccessibilityChannel::trackCreationFingerprint(const TrackState& track) {
    auto flag = [](const std::optional<bool>& v) -> std::string { return v ? (*v ? "true" : "false") : "unread"; };
    return track.name + "|" + std::string(AXLogicProElements::trackTypeText(track.type)) + "|" + flag(track.isMuted) +
           "|" + flag(track.isSoloed) + "|" + flag(track.isArmed) + "|" + track.color.value_or("");
}

// Looks first for the single track whose fingerprint was absent before. If there is none, or
// several, it falls back to the first position where the lists differ, and only when exactly one
// track was added.
std::optional<TrackState> AccessibilityChannel::identifyCreatedTrack(const std::vector<TrackState>& before,
                                                                     const std::vector<TrackState>& after) {
    std::set<std::string> known;
    for (const auto& t : before) known.insert(trackCreationFingerprint(t));
    std::vector<const TrackState*> candidates;
    for (const auto& t : after)
        if (!known.contains(trackCreationFingerprint(t))) candidates.push_back(&t);
    // A single unknown fingerprint is enough here, whatever the two counts are; the caller judges
    // the counts separately.
    if (candidates.size() == 1) return *candidates.front();
    if (after.size() != before.size() + 1) return std::nullopt;
    // With A, B before and A, A, B after, no fingerprint is new; the walk stops at index 1 and
    // returns the second A. If all earlier tracks match, i equals before.size(), which is the last
    // index of after, so the access stays in range.
    std::size_t i = 0;
    while (i < before.size() && trackCreationFingerprint(before[i]) == trackCreationFingerprint(after[i])) ++i;
    return after[i];
}

// Returns the encoded text and whether it is to be handed back as an error. Results that are
// merely unconfirmed carry false, because the menu item was already pressed.
std::pair<std::string, bool> AccessibilityChannel::verifyNewTrackCreation(const NewTrackVerification& in,
                                                                          const AXLogicProElements::Runtime& runtime,
                                                                          const SleepMicros& sleep) {
    const auto requested = std::string(AXLogicProElements::trackTypeText(in.requestedType));
    json result{{"menu_clicked", in.menuItemTitle},
                {"track_count_before", countOrNull(in.before)},
                {"requested_delta", 1},
                {"requested_track_type", requested},
                {"dialog_confirmation_attempted", in.dialogConfirmationAttempted},
                {"verification_source", "track_count_delta"}};
    // The 0 for an unread list is only a filler; `confirms` and the delta both test in.before
    // before relying on it.
    const std::size_t beforeCount = in.before ? in.before->size() : 0;
    ModalReconcile::writeOutcomeKeys(result, in.outcome);

    // Accepts any growth, not just one track, so that two added tracks also end the polling and
    // are then reported as a mismatch. An unreadable modal state never confirms.
    auto confirms = [&](const CreationRead& r) {
        return in.before && r.after && r.after->size() > beforeCount && r.modal.kind == BlockingModalKind::none &&
               !r.modal.unreadableReason && windowOf(in.mainWindow).has_value();
    };
    CreationRead last = readOnce(in, runtime);
    // The immediate read can start the streak but not finish it, so the earliest proof comes one
    // second later.
    int streak = confirms(last) ? 1 : 0;
    for (int read = 1; read <= 3; ++read) {
        pauseNanoseconds(sleep, 1'000'000'000);
        last = readOnce(in, runtime);
        // A single read that does not hold starts the count over. The sequence yes, no, yes, yes
        // succeeds only on the fourth and last read.
        streak = confirms(last) ? streak + 1 : 0;
        if (!last.after || streak < 2) continue;

        const std::size_t afterCount = last.after->size();
        result["track_count_after"] = afterCount;
        result["observed_delta"] = static_cast<long long>(afterCount) - static_cast<long long>(beforeCount);
        std::optional<TrackType> provenType;
        if (auto created = identifyCreatedTrack(*in.before, *last.after)) {
            result["observed_track_index"] = created->id;
            // The name is reported only when it is backed by a live identity; the index is given
            // either way.
            if (created->liveIdentityBacked) result["observed_track_name"] = created->name;
            // The inspector is asked by name, so its answer can be tied to the new track only if
            // no other track shares that name. Otherwise the verdict keeps its default value.
            std::size_t sameName = 0;
            for (const auto& t : *last.after) sameName += t.name == created->name ? 1 : 0;
            AXLogicProElements::InspectorTrackTypeVerdict verdict;
            if (created->liveIdentityBacked && sameName == 1)
                verdict = AXLogicProElements::inspectorStripTrackType(created->name, 20, 50'000, runtime, sleep);
            using Verdict = AXLogicProElements::InspectorTrackTypeVerdict::Kind;
            if (verdict.kind == Verdict::exact) {
                result["observed_track_type"] = std::string(AXLogicProElements::trackTypeText(verdict.type));
                result["track_type_verification_source"] = "inspector_channel_strip";
                // Only an exact inspector verdict sets the proven type, so only it can contradict
                // the requested type below.
                provenType = verdict.type;
            } else if (verdict.kind == Verdict::instrumentFamily) {
                // The family alone does not settle the type, so it is reported as unknown and does
                // not count against the request.
                result["observed_track_type"] = "unknown";
                result["track_type_verification_source"] = "inspector_channel_strip_instrument_family";
            } else {
                // The header's own type is passed on as an observation. Even if it differs from
                // the requested one, it does not turn the result into a mismatch.
                result["observed_track_type"] = std::string(AXLogicProElements::trackTypeText(created->type));
                result["track_type_verification_source"] = "observed_header";
            }
        }
        // Only exactly one more track, of no proven other type, is the creation asked for: two new
        // tracks, or an audio track where an instrument was asked for, are reported as such.
        if (afterCount != beforeCount + 1 || (provenType && *provenType != in.requestedType)) {
            // Going from 5 to 7 tracks ends here, and so does 5 to 6 when the inspector proves
            // another type.
            result["write_attempted"] = true;
            return {HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, result),
                    false};
        }
        return {HonestContract::encodeVerified(result), false};
    }

    result["track_count_after"] = countOrNull(last.after);
    result["observed_delta"] = in.before && last.after
                                   ? json(static_cast<long long>(last.after->size()) - static_cast<long long>(beforeCount))
                                   : json(nullptr);
    // These keys replace the ones written at the start, so an unconfirmed result describes the
    // modal state seen last.
    ModalReconcile::writeOutcomeKeys(result, last.modal);
    const auto retryExhausted = HonestContract::UnverifiedReason::Case::retryExhausted;
    // The sheet is cancelled only if it is still up after the last read and the caller has
    // established that it was not there before the press.
    if (in.sheetCleanupPermitted && last.modal.kind == BlockingModalKind::mandatoryNewTrack) {
        auto cleanup = ModalReconcile::cleanupNewTrackSheet(runtime, in.cleanupPollLimit, in.cleanupPollIntervalNanoseconds);
        result["new_track_sheet_cleanup"] = ModalReconcile::describeModalCleanup(cleanup);
        if (in.before) {
            // Judged after the cleanup, so a sheet that was cancelled successfully no longer
            // reports a dialog waiting for the user.
            const bool present = cleanup.postCleanupKind != BlockingModalKind::none;
            result["dialog_present"] = present;
            if (present) result["waiting_for_user"] = true;
        }
        return {HonestContract::encodeUnverified(retryExhausted, result), false};
    }
    // With no count from before the press there is nothing to compare, so the outcome stays
    // unconfirmed rather than failed.
    if (!in.before) return {HonestContract::encodeUnverified(retryExhausted, result), false};
    const bool present = last.modal.kind != BlockingModalKind::none;
    result["dialog_present"] = present;
    if (present) {
        result["waiting_for_user"] = true;
        return {HonestContract::encodeUnverified(retryExhausted, result), false};
    }
    // If the modal state could not be read, a sheet may still be open, so this cannot be called a
    // failure either.
    if (last.modal.unreadableReason) return {HonestContract::encodeUnverified(retryExhausted, result), false};
    // The menu item was pressed: another channel trying again could add a second track.
    result["fallback_unsafe"] = true;
    // The only exit flagged as an error. It needs a known earlier count and a last read that
    // showed no modal and had no trouble reading it.
    return {HonestContract::encodeFailure(FailureError::axWriteFailed,
                                          "track count did not increase after '" + in.menuItemTitle +
                                              "' click within 4\u00d71s budget",
                                          result),
            true};
}

ChannelResult AccessibilityChannel::createTrack(const AXLocalePolicy::LabelSet& menuItem, TrackType requestedType,
                                                const AXLogicProElements::Runtime& runtime, int postClickReconcileLimit,
                                                std::uint64_t pauseNanoseconds_, int trackListAttempts,
                                                int cleanupPollLimit, const SleepMicros& sleep) {
    if (!AXLogicProElements::findMainWindow(runtime)) return ChannelResult::error("No document open for track creation");
    // Before the press only transient blockers are cleared; any sheet is left alone.
    const auto preClick = ModalReconcile::reconcileBlockingModal(false, true, false, {}, runtime, 30, 100'000'000);

    AXLogicProElements::MainWindowStatus lookup = AXLogicProElements::MainWindowNone{};
    std::optional<std::vector<TrackState>> before;
    // The earlier list has to be read before the press. If all attempts fail, the press still goes
    // ahead, but without that list the creation can never be verified.
    for (int attempt = 1; attempt <= trackListAttempts; ++attempt) {
        lookup = AXLogicProElements::findMainWindowWithStatus(runtime);
        before = readMainWindowTrackList(windowOf(lookup), runtime);
        if (before) break;
        if (attempt < trackListAttempts) pauseNanoseconds(sleep, pauseNanoseconds_);
    }
    // Brings the window whose tracks were counted to the front before the menu is used, so that
    // the press and the count concern the same project.
    if (auto window = windowOf(lookup)) runtime.ax.performAction(*window, "AXRaise");

    auto pressed = clickTrackMenuItem(menuItem.allLabels(), runtime);
    if (!pressed) return ChannelResult::error(pressed.error());
    // The click returns a small JSON text naming the label form that matched; the canonical label
    // stands in if that text cannot be parsed.
    const std::string title = menuClickedTitle(*pressed).value_or(menuItem.canonical);
    pauseNanoseconds(sleep, 400'000'000);

    ModalReconcileOutcome postClick;
    // Runs at least once, even with a limit of 0. It repeats only while a New Track sheet is seen
    // and nothing has been pressed; any action or any other modal kind ends it.
    for (int run = 1;; ++run) {
        postClick = ModalReconcile::reconcileBlockingModal(false, false, true, {}, runtime, 1, 0);
        // A New Track sheet still appearing is looked at again before anything is decided.
        if (postClick.actionAttempted || postClick.kind != BlockingModalKind::mandatoryNewTrack ||
            run >= postClickReconcileLimit)
            break;
        pauseNanoseconds(sleep, pauseNanoseconds_);
    }
    const bool postClickQuiet = postClick.kind == BlockingModalKind::none && !postClick.unreadableReason;
    NewTrackVerification in;
    in.menuItemTitle = title;
    in.requestedType = requestedType;
    in.before = std::move(before);
    in.mainWindow = lookup;
    in.dialogConfirmationAttempted = postClick.actionAttempted;
    // When nothing modal followed the press, the earlier outcome is reported instead, so a blocker
    // cleared before the press still appears in the result.
    in.outcome = postClickQuiet ? preClick : postClick;
    // Cancel is allowed only if what was seen before the press was nothing, an alert or a stray
    // menu. A New Track sheet already open then belongs to the user, and an unreadable reason in
    // the chosen outcome also forbids it.
    in.sheetCleanupPermitted = !in.outcome.unreadableReason &&
                               (preClick.kind == BlockingModalKind::none ||
                                preClick.kind == BlockingModalKind::informationalAlert ||
                                preClick.kind == BlockingModalKind::strayMenu);
    in.cleanupPollLimit = cleanupPollLimit;
    in.cleanupPollIntervalNanoseconds = pauseNanoseconds_;
    auto [text, isError] = verifyNewTrackCreation(in, runtime, sleep);
    return isError ? ChannelResult::error(text) : ChannelResult::success(text);
}

} // namespace corvane
