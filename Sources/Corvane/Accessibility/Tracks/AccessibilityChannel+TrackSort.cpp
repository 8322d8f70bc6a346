// "track.sort_verified": the caller names every current track and the order it expects; the sort
// refuses before the menu unless the live window shows exactly those tracks, each with a live
// identity and a name of its own, and no stack hides tracks. It then proves that the Sort Tracks By
// item it found means the requested criterion and is enabled, presses it once, and reads the order
// back up to four times. Nothing is retried and nothing is restored.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Accessibility/Tracks/TrackSort.hpp"

namespace corvane {

using HonestContract::FailureError;
using json = nlohmann::json;
using Actuation = TrackSortVerifier::Actuation;
using ActuatedMenuItem = TrackSortVerifier::ActuatedMenuItem;

namespace {

const char* kSortOperation = "track.sort_verified";
// Shared by the two places that honour cancellation: before the window is read, and just before
// the press. Neither has sent anything yet, so the sentence holds for both.
const char* kCancelled = "sort_verified cancelled before the criterion menu action; no AXPress was sent.";

std::optional<std::string> sortParam(const ChannelParams& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// Builds each refusal that sends no press. The fixed keys are written after the caller's extras,
// so evidence passed in cannot override write_attempted, which ends up false. Use it only on paths
// that end before AXPress. The criterion is JSON rather than text because it is null when the
// caller gave none.
ChannelResult refusal(FailureError error, const std::string& hint, const std::string& reason,
                      const json& criterion, json extra = json::object()) {
    extra["operation"] = kSortOperation;
    extra["criterion"] = criterion;
    extra["reason"] = reason;
    extra["write_attempted"] = false;
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, extra));
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// The refusal of a menu step that sent no press.
ChannelResult sortRefusalResult(const Actuation& a, TrackSortCriterion requested, const json& evidence) {
    using K = Actuation::Kind;
    // Turns the result of actuateSortMenuItem into a refusal. What a.text holds depends on the
    // kind: the locale for unmeasuredLocale, a label or title for the menu item kinds, and the
    // failing stage for menuReadFailed, which alone also fills a.status.
    const std::string criterion(TrackSortCriteria::rawValue(requested));
    switch (a.kind) {
    case K::unmeasuredLocale:
        return refusal(FailureError::elementNotFound,
                       "sort_verified has no measured Track > Sort Tracks By labels for Logic UI locale '" + a.text +
                           "'; measure that locale before enabling this command.",
                       "unmeasured_locale_missing_sort_menu_measurement", criterion, evidence);
    case K::criterionLabelMissing:
        return refusal(FailureError::elementNotFound,
                       "sort_verified expected the measured criterion label '" + a.text +
                           "' in the current Track > Sort Tracks By menu, but it was absent.",
                       "measured_criterion_label_absent", criterion, evidence);
    case K::criterionUnverified:
        return refusal(FailureError::elementNotFound,
                       "sort_verified refused because the menu leaf title '" + a.text +
                           "' could not be mapped to a measured sort criterion.",
                       "actuated_criterion_unverified", criterion, evidence);
    // Among the refusals only this kind carries an item, so a.item may be dereferenced here and
    // not in the other cases.
    case K::criterionMismatch:
        return refusal(FailureError::elementNotFound,
                       "sort_verified refused because menu leaf '" + a.item->localizedLabel + "' maps to '" +
                           std::string(TrackSortCriteria::rawValue(a.item->criterion)) + "', not requested criterion '" +
                           criterion + "'.",
                       "actuated_criterion_did_not_match_requested_criterion", criterion, evidence);
    case K::disabledMenuItem:
        return refusal(FailureError::axWriteFailed,
                       "sort_verified refused because the measured menu item '" + a.text +
                           "' was disabled; AXPress on a disabled item is not an action.",
                       "sort_menu_item_disabled", criterion, evidence);
    case K::enabledStateUnavailable:
        return refusal(FailureError::readbackUnavailable,
                       "sort_verified refused because the enabled state of menu item '" + a.text +
                           "' was unavailable; no AXPress was sent.",
                       "sort_menu_item_enabled_state_unreadable", criterion, evidence);
    case K::menuReadFailed:
        return refusal(FailureError::readbackUnavailable,
                       "sort_verified refused because " + a.text + " could not be read (" + a.status +
                           "); no AXPress was sent.",
                       "sort_menu_read_failed", criterion, evidence);
    case K::cancelled:
    // sortTracksVerified keeps the two pressed kinds away from this function. Letting them in
    // would report write_attempted false after a press had been sent.
    case K::actuated:
    case K::pressReportedFailure:
        break;
    }
    return refusal(FailureError::readbackUnavailable, kCancelled, "cancelled", criterion, evidence);
}

// Reports a press whose effect was not proved. It is a success at channel level with an unverified
// body, and safe_to_retry is false because the menu command was already sent. The evidence is
// taken by value, so the caller's copy stays unchanged.
ChannelResult sortUnverifiedResult(HonestContract::UnverifiedReason::Case reason, const std::string& detail,
                                   json evidence) {
    evidence["write_attempted"] = true;
    evidence["safe_to_retry"] = false;
    evidence["detail"] = detail;
    if (reason == HonestContract::UnverifiedReason::Case::readbackUnavailable) evidence["project_state"] = "unknown";
    return ChannelResult::success(HonestContract::encodeUnverified(reason, evidence));
}

std::vector<std::string> namesOf(const std::vector<TrackState>& tracks) {
    std::vector<std::string> names;
    for (const auto& t : tracks) names.push_back(t.name);
    return names;
}

} // namespace

// Parses the caller's order, all or nothing: one bad entry rejects the whole list. An accepted
// entry looks like {"track_ref":"t1","before_index":0,"before_name":"Bass"}. The position in the
// array is the order wanted after the sort, while before_index and before_name say where the track
// is now. Repeated names or indexes pass here and are caught by resolveSortBeforeOrder.
std::optional<std::vector<TrackSortExpectedTrack>>
AccessibilityChannel::parseExpectedSortOrder(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // With exceptions switched off, malformed text comes back as a discarded value instead of
    // throwing, so the next line must test for it. An empty array is refused too, since it would
    // name no track.
    auto parsed = json::parse(*text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return std::nullopt;
    std::vector<TrackSortExpectedTrack> entries;
    std::set<std::string> references;
    for (const auto& e : parsed) {
        if (!e.is_object()) return std::nullopt;
        auto ref = e.find("track_ref");
        auto index = e.find("before_index");
        auto name = e.find("before_name");
        // The end() tests come before each dereference, and the type tests before the get calls
        // below, which would throw on a wrong type. An index written as 1.0 is a float to the JSON
        // library and is refused.
        if (ref == e.end() || !ref->is_string() || index == e.end() || !index->is_number_integer() ||
            name == e.end() || !name->is_string())
            return std::nullopt;
        TrackSortExpectedTrack entry{ref->get<std::string>(), index->get<std::int64_t>(), name->get<std::string>()};
        if (TextRules::isBlank(entry.reference) || TextRules::isBlank(entry.beforeName) || entry.beforeIndex < 0)
            return std::nullopt;
        // References must be unique because the final verdict compares lists of them; a repeat
        // would let one track stand for two.
        if (!references.insert(entry.reference).second) return std::nullopt;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Reads the whole track list or explains why it cannot. It goes from window to header candidates
// to rows to one state per row, and the first doubt ends the read. sortTracksVerified uses it both
// before the press and for each reading after it, so the two orders are held to the same rules.
AccessibilityChannel::StrictTrackSortStateRead
AccessibilityChannel::readStrictTrackSortState(const AXLogicProElements::Runtime& runtime) {
    using Kind = StrictTrackSortStateRead::Kind;
    StrictTrackSortStateRead out;
    auto window = AXLogicProElements::readArrangeWindowVerified(runtime);
    if (window.kind == AXLogicProElements::ArrangeWindowVerifiedRead::Kind::unreadable)
        return {Kind::unreadable, {}, {}, window.stage, window.status, 0, {}};
    if (window.kind != AXLogicProElements::ArrangeWindowVerifiedRead::Kind::found || !window.window) return out;
    // A missing title counts as empty text here; only a title that contains a chooser label
    // triggers the document test below.
    const auto title = AXHelpers::readStringAttribute(*window.window, "AXTitle", runtime.ax).value_or("");
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        // The match is a case-insensitive substring, so a real project may contain a chooser title
        // in its name. Such a window is accepted only if it also has a non-empty document.
        if (!TextRules::containsIgnoringCase(title, form)) continue;
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*window.window, runtime));
        if (!document || document->empty()) return out;
        // One matching label is enough, because the document answer would be the same for the
        // others.
        break;
    }
    auto candidates = AXLogicProElements::readTrackHeaderCandidates(*window.window,
                                                                    AXLogicProElements::kTrackHeaderWalkDepth, runtime.ax);
    // An incomplete walk could hide rows and make a partial list look like the full order, so it
    // is a failure rather than a shorter result.
    if (!candidates.complete()) return {Kind::unreadable, {}, {}, candidates.stage, candidates.status, 0, {}};
    const auto& c = *candidates.candidates;
    auto rows = AXLogicProElements::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (rows.kind == AXLogicProElements::TrackHeaderRowsRead::Kind::noContainer) return out;
    if (rows.kind == AXLogicProElements::TrackHeaderRowsRead::Kind::rowsUnreadable)
        return {Kind::unreadable, {}, {}, "track_header_rows", "unreadable", 0, {}};
    std::vector<TrackState> tracks;
    // The row position is passed as the track's index, so the order of the tracks vector is the
    // visible order. Zero rows still end in kind read; the caller then refuses, as its expected
    // list is never empty and the sizes differ.
    for (std::size_t j = 0; j < rows.rows.size(); ++j)
        tracks.push_back(AXLogicProElements::readTrackHeaderState(rows.rows[j], static_cast<int>(j), runtime.ax));
    for (const auto& t : tracks) {
        // Names are what later ties the order after the sort to the references, so a single blank
        // name makes the whole read useless.
        if (!t.liveIdentityBacked || TextRules::isBlank(t.name))
            return {Kind::unreadable, {}, {}, "track_identity", "unreadable", 0, {}};
        // Two unknowns are refused: whether the row is a stack header, and, for a header, whether
        // it is collapsed. A row known not to be a header passes without any collapsed value.
        if (!t.isStackHeader || (*t.isStackHeader && !t.stackCollapsed))
            return {Kind::stackStateUnreadable, {}, {}, {}, {}, t.id, t.name};
        // The check above has already returned for a stack header without a value, so
        // stackCollapsed can be dereferenced. A collapsed stack hides its members, and the visible
        // rows would not be the complete order.
        if (*t.isStackHeader && *t.stackCollapsed) return {Kind::collapsedStack, {}, {}, {}, {}, t.id, t.name};
    }
    return {Kind::read, rows.rows, std::move(tracks), {}, {}, 0, {}};
}

// Matches the caller's references to the live tracks and returns them in live order. With live
// names Bass, Drums and expected entries t2 (index 1, Drums) then t1 (index 0, Bass), the result
// is t1, t2. The checks run in sequence: count, duplicate names, then index and name of each
// entry.
AccessibilityChannel::SortBeforeOrder
AccessibilityChannel::resolveSortBeforeOrder(const std::vector<TrackState>& tracks,
                                             const std::vector<TrackSortExpectedTrack>& expected) {
    using Kind = SortBeforeOrder::Kind;
    if (expected.size() != tracks.size()) {
        SortBeforeOrder missing{Kind::missing, {}};
        // With differing counts no entry can be singled out, so each reference is reported as
        // missing.
        for (const auto& e : expected) missing.references.push_back(e.reference);
        return missing;
    }
    // Duplicates are counted over the live tracks, not the expected ones. Two live tracks with the
    // same name could swap places unseen, so the sort is refused even when the caller's indexes
    // are right.
    std::map<std::string, int> counts;
    for (const auto& t : tracks) ++counts[t.name];
    bool duplicates = false;
    for (const auto& [name, count] : counts) duplicates = duplicates || count > 1;
    if (duplicates) {
        SortBeforeOrder ambiguous{Kind::ambiguous, {}};
        // Only references whose name is duplicated are listed. The list can be empty if the caller
        // named none of the duplicates, yet the result is still ambiguous.
        for (const auto& e : expected)
            if (counts[e.beforeName] > 1) ambiguous.references.push_back(e.reference);
        return ambiguous;
    }
    std::vector<std::optional<std::string>> slots(tracks.size());
    SortBeforeOrder missing{Kind::missing, {}};
    for (const auto& e : expected) {
        const auto i = static_cast<std::size_t>(e.beforeIndex);
        // Index and name must both agree with the live track. The test for an empty slot makes a
        // second entry claiming the same index count as missing instead of replacing the first.
        if (e.beforeIndex >= 0 && i < tracks.size() && tracks[i].name == e.beforeName && !slots[i])
            slots[i] = e.reference;
        else
            missing.references.push_back(e.reference);
    }
    if (!missing.references.empty()) return missing;
    SortBeforeOrder order{Kind::order, {}};
    // Each slot is filled at this point: the sizes are equal, no entry was missing, and each entry
    // took a different slot. That is why the optional can be dereferenced.
    for (const auto& s : slots) order.references.push_back(*s);
    return order;
}

// Translates the names read after the sort into references, with the names read before as the key.
// Before names Bass, Drums with t1, t2, and after names Drums, Bass, give t2, t1. A changed track
// count or a name not seen before gives nullopt, which the caller treats as an unreadable order.
std::optional<std::vector<std::string>> AccessibilityChannel::mapSortAfterOrder(const std::vector<std::string>& afterNames,
                                                                                const std::vector<std::string>& beforeNames,
                                                                                const std::vector<std::string>& beforeOrder) {
    if (afterNames.size() != beforeNames.size() || beforeNames.size() != beforeOrder.size()) return std::nullopt;
    std::map<std::string, std::string> byName;
    // A repeated name before the sort would make the lookup ambiguous, so emplace failing ends the
    // mapping.
    for (std::size_t i = 0; i < beforeNames.size(); ++i)
        if (!byName.emplace(beforeNames[i], beforeOrder[i]).second) return std::nullopt;
    std::vector<std::string> after;
    // A name repeated in the later reading is not refused here. It yields the same reference
    // twice, which cannot equal an expected order whose references are unique.
    for (const auto& name : afterNames) {
        auto it = byName.find(name);
        if (it == byName.end()) return std::nullopt;
        after.push_back(it->second);
    }
    return after;
}

// Finds the menu item, proves it, then presses it once. The sequence is locale, label, item,
// title, enabled state, cancellation, repair scope, press, and each step returns before the press
// if it fails. pressedItem and pressReported stay unset unless the press is reached.
Actuation AccessibilityChannel::actuateSortMenuItem(const AXLogicProElements::Runtime& runtime,
                                                    TrackSortCriterion criterion,
                                                    std::optional<ActuatedMenuItem>& pressedItem,
                                                    std::optional<bool>& pressReported,
                                                    const std::function<bool()>& isCancelled) {
    using K = Actuation::Kind;
    auto readFailed = [](std::string stage, std::string status) {
        return Actuation{K::menuReadFailed, std::nullopt, std::move(stage), std::move(status)};
    };
    auto withText = [](K kind, std::string text) { return Actuation{kind, std::nullopt, std::move(text), {}}; };

    auto localeRead = AXLogicProElements::readInterfaceLocale(runtime);
    if (localeRead.kind == AXLogicProElements::LogicUILocaleRead::Kind::unreadable)
        return readFailed(localeRead.stage, localeRead.status);
    // A locale that was read but not recognised becomes "unknown". If no label was measured for
    // it, the refusal names that text.
    const std::string locale =
        localeRead.kind == AXLogicProElements::LogicUILocaleRead::Kind::locale ? localeRead.locale : "unknown";
    auto label = TrackSortCriteria::localizedMenuLabel(locale, criterion);
    if (!label) return withText(K::unmeasuredLocale, locale);

    const auto& path = AXLocalePolicy::sortTracksByMenuPath();
    // The item is found by its label and then checked independently: its title is read from the
    // element again and mapped back to a criterion, so a lookup that lands on the wrong leaf is
    // caught before the press.
    auto item = AXLogicProElements::readMenuItemAlongPath(
        {path.bar, path.item, TrackSortCriteria::menuItemLabelSet(criterion)}, runtime);
    if (item.kind == AXLogicProElements::MenuItemRead::Kind::unreadable) return readFailed(item.stage, item.status);
    if (item.kind != AXLogicProElements::MenuItemRead::Kind::found || !item.element)
        return withText(K::criterionLabelMissing, *label);

    // The title can fail in three ways: a read error, no value, or blank text. An absent or blank
    // title means the item's meaning is unproved; other errors are reported as a failed menu read
    // with their code.
    auto title = AXHelpers::readStringAttributeResult(*item.element, "AXTitle", runtime.ax);
    if (!title) {
        if (title.error().isNothingThere()) return withText(K::criterionUnverified, "unknown");
        return readFailed("AXMenuItem.AXTitle", title.error().code());
    }
    if (!*title || TextRules::isBlank(**title)) return withText(K::criterionUnverified, "unknown");
    auto named = TrackSortCriteria::criterionForLabel(**title, locale);
    if (!named) return withText(K::criterionUnverified, **title);
    // The item goes into the result so that the refusal can show both the label found and the
    // criterion it stands for.
    if (*named != criterion) return {K::criterionMismatch, ActuatedMenuItem{**title, *named}, {}, {}};

    // Same layers as the title. An absent value is kept apart from false, so the caller can tell
    // an unknown state from a menu item that is really disabled.
    auto enabled = AXHelpers::readBoolAttributeResult(*item.element, "AXEnabled", runtime.ax);
    if (!enabled) {
        if (enabled.error().isNothingThere()) return withText(K::enabledStateUnavailable, **title);
        return readFailed("AXMenuItem.AXEnabled", enabled.error().code());
    }
    if (!*enabled) return withText(K::enabledStateUnavailable, **title);
    if (!**enabled) return withText(K::disabledMenuItem, **title);
    // Last point at which cancellation counts. From here on only the repair check stands before
    // the press.
    if (isCancelled && isCancelled()) return {K::cancelled, std::nullopt, {}, {}};

    // Under an approved repair the order it planned for must still be the live one.
    if (const auto* repair = ApprovedSessionRepair::current()) {
        // A repair without a planned order, or without a way to read the live one, is out of scope
        // and blocks the press just as a differing order does.
        bool scoped = repair->sortLeafOrder.has_value() && repair->readTrackLeafOrder;
        if (scoped) {
            auto [ok, live] = repair->readTrackLeafOrder();
            scoped = ok && live == *repair->sortLeafOrder;
        }
        // Reported as a failed menu read with its own stage name, so it ends as a refusal with no
        // press sent.
        if (!scoped) return readFailed("approved_sort_scope", "unavailable");
    }

    ActuatedMenuItem pressed{**title, criterion};
    // Recorded before the press, so the caller has the item's label and criterion whichever result
    // the action returns.
    pressedItem = pressed;
    const bool reported = runtime.ax.performAction(*item.element, "AXPress");
    pressReported = reported;
    // A press reported as failed may still have taken effect. It is therefore a separate kind that
    // the caller follows with the same reading back, not a refusal.
    return {reported ? K::actuated : K::pressReportedFailure, pressed, {}, {}};
}

json AccessibilityChannel::sortTrackRows(const std::vector<TrackState>& tracks) {
    json rows = json::array();
    for (const auto& t : tracks) {
        // Unknown flags become null instead of false, so the evidence keeps "not read" apart from
        // "no".
        auto flag = [](const std::optional<bool>& v) { return v ? json(*v) : json(nullptr); };
        rows.push_back({{"id", t.id},
                        {"name", t.name},
                        {"type", std::string(AXLogicProElements::trackTypeText(t.type))},
                        {"is_stack_header", flag(t.isStackHeader)},
                        {"stack_collapsed", flag(t.stackCollapsed)}});
    }
    return rows;
}

// Runs the whole command: check parameters, read the live order, match it to the caller's
// references, press, then read back. Up to the press each exit is a refusal with write_attempted
// false. After it the result is verified or unverified, never a refusal.
ChannelResult AccessibilityChannel::sortTracksVerified(const ChannelParams& params,
                                                       const AXLogicProElements::Runtime& runtime,
                                                       const SleepMicros& sleep,
                                                       const std::function<bool()>& isCancelled) {
    auto given = sortParam(params, "criterion");
    auto criterion = given ? TrackSortCriteria::fromRawValue(*given) : std::nullopt;
    if (!criterion) {
        std::vector<std::string> raws;
        for (auto c : TrackSortCriteria::all()) raws.emplace_back(TrackSortCriteria::rawValue(c));
        // The refusal echoes the unknown criterion as given, or null if the parameter was absent,
        // and lists the accepted values.
        return refusal(FailureError::invalidParams, "sort_verified requires one of: " + joined(raws, ", "),
                       "unknown_sort_criterion", given ? json(*given) : json(nullptr));
    }
    const json criterionText = std::string(TrackSortCriteria::rawValue(*criterion));
    auto expected = parseExpectedSortOrder(sortParam(params, "expected_order_json"));
    if (!expected)
        return refusal(FailureError::invalidParams,
                       "sort_verified requires expected_order as a non-empty array of unique track_ref values.",
                       "expected_order_invalid", criterionText);
    // Checked before the first read of the window. actuateSortMenuItem asks again right before the
    // press, since the reads between can take time.
    if (isCancelled && isCancelled())
        return refusal(FailureError::readbackUnavailable, kCancelled, "cancelled", criterionText);

    using ReadKind = StrictTrackSortStateRead::Kind;
    auto before = readStrictTrackSortState(runtime);
    switch (before.kind) {
    case ReadKind::read: break;
    case ReadKind::unreadable:
        return refusal(FailureError::readbackUnavailable,
                       "sort_verified refused before the menu action because " + before.stage + " could not be read (" +
                           before.status + ").",
                       "before_order_read_failed", criterionText,
                       {{"read_failure_stage", before.stage}, {"read_failure_status", before.status}});
    case ReadKind::stackStateUnreadable:
        return refusal(FailureError::readbackUnavailable,
                       "sort_verified refused before the menu action because track " + std::to_string(before.index) +
                           " ('" + before.name + "') could not prove whether its stack is expanded.",
                       "track_stack_state_unreadable", criterionText,
                       {{"unreadable_stack", {{"index", before.index}, {"name", before.name}}}});
    case ReadKind::collapsedStack:
        return refusal(FailureError::invalidParams,
                       "sort_verified refused before the menu action because track " + std::to_string(before.index) +
                           " ('" + before.name + "') is a collapsed stack; expand it and re-read logic://tracks so the "
                           "complete track order can be checked.",
                       "collapsed_track_stack", criterionText,
                       {{"collapsed_stack", {{"index", before.index}, {"name", before.name}}}});
    case ReadKind::unavailable:
        return refusal(FailureError::readbackUnavailable,
                       "sort_verified refused before the menu action because the full track order could not be read.",
                       "before_order_unreadable", criterionText);
    }

    // The references are checked against the live window before the menu is touched, so a stale
    // request changes nothing.
    auto beforeOrder = resolveSortBeforeOrder(before.tracks, *expected);
    if (beforeOrder.kind == SortBeforeOrder::Kind::missing)
        return refusal(FailureError::staleTargetReference,
                       "sort_verified expected_order names track references that are not in the current pre-sort "
                       "order: " + joined(beforeOrder.references, ", ") +
                           ". Re-read logic://tracks and retry with its current track_ref values.",
                       "expected_order_track_refs_not_in_before_order", criterionText,
                       {{"missing_track_refs", beforeOrder.references}});
    if (beforeOrder.kind == SortBeforeOrder::Kind::ambiguous)
        return refusal(FailureError::staleTargetReference,
                       "sort_verified refused before the menu action because duplicate track names have no issued "
                       "per-track identity beyond index and name. Rename duplicates and re-read logic://tracks before "
                       "sorting.",
                       "duplicate_name_reference_identity_unprovable", criterionText,
                       {{"ambiguous_track_refs", beforeOrder.references}});

    // The array order of the parsed entries is the order wanted after the sort. For entries t2
    // (index 1) and t1 (index 0), expectedOrder is t2, t1 while beforeOrder is t1, t2.
    std::vector<std::string> expectedOrder;
    for (const auto& e : *expected) expectedOrder.push_back(e.reference);
    // Null marks what is not known yet. The same object serves a refusal at the menu step and the
    // results after the press, so a key still null shows how far the command got.
    json evidence{{"operation", kSortOperation},
                  {"criterion", criterionText},
                  {"actuated_criterion", nullptr},
                  {"actuated_menu_item_label", nullptr},
                  {"menu_press_reported_success", nullptr},
                  {"write_attempted", false},
                  {"expected_order", expectedOrder},
                  {"before_order", beforeOrder.references},
                  {"after_order", nullptr},
                  {"before_tracks", sortTrackRows(before.tracks)},
                  {"after_tracks", nullptr},
                  {"before_track_count", before.tracks.size()},
                  {"after_track_count", nullptr}};

    std::optional<ActuatedMenuItem> pressedItem;
    std::optional<bool> pressReported;
    auto actuation = actuateSortMenuItem(runtime, *criterion, pressedItem, pressReported, isCancelled);
    // Both pressed kinds go on to the reading; all others ended before AXPress.
    if (actuation.kind != Actuation::Kind::actuated && actuation.kind != Actuation::Kind::pressReportedFailure)
        return sortRefusalResult(actuation, *criterion, evidence);
    // pressedItem is set on both paths that reach this line, so the dereference holds.
    evidence["actuated_criterion"] = std::string(TrackSortCriteria::rawValue(pressedItem->criterion));
    evidence["actuated_menu_item_label"] = pressedItem->localizedLabel;
    evidence["menu_press_reported_success"] = pressReported.value_or(false);
    evidence["write_attempted"] = true;

    // Once the press was sent, only the order decides; cancellation no longer stops the reading.
    const auto beforeNames = namesOf(before.tracks);
    // Holds the last reading that differed from the starting order, so that two equal ones can end
    // the loop early.
    std::optional<std::vector<std::string>> previous;
    std::optional<std::vector<std::string>> after;
    bool unreadable = false;
    // Four readings with 75 ms before each, so at most 300 ms of pauses. The press is never
    // repeated, only the reading.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (sleep) sleep(75'000);
        auto read = readStrictTrackSortState(runtime);
        // One failed reading ends the loop instead of being tried again; the result then says the
        // project state is unknown.
        if (read.kind != ReadKind::read) {
            unreadable = true;
            break;
        }
        // Stored before the mapping, so the evidence shows the rows even when they cannot be tied
        // to the references.
        evidence["after_tracks"] = sortTrackRows(read.tracks);
        evidence["after_track_count"] = read.tracks.size();
        auto mapped = mapSortAfterOrder(namesOf(read.tracks), beforeNames, beforeOrder.references);
        if (!mapped) {
            unreadable = true;
            break;
        }
        after = mapped;
        evidence["after_order"] = *mapped;
        // An unchanged order may only mean that the sort has not shown yet, so the loop keeps
        // reading. If it never changes, all four readings are used.
        if (*mapped == beforeOrder.references) continue;
        // Two equal changed readings count as settled. With readings t1 t2, t2 t1, t2 t1 the loop
        // stops after the third. If no two agree, the fourth reading is the one judged.
        if (previous && *previous == *mapped) break;
        previous = mapped;
    }
    using Reason = HonestContract::UnverifiedReason::Case;
    if (unreadable) return sortUnverifiedResult(Reason::readbackUnavailable, "after_order_unreadable", evidence);
    // after is set here: without an unreadable result, the first pass already stored a mapping.
    if (*after == expectedOrder) {
        // If the tracks already stood in the expected order, a matching result proves nothing
        // about the press, so it is not called verified.
        if (beforeOrder.references == expectedOrder)
            return sortUnverifiedResult(Reason::noopUnobservable, "already_sorted_command_unobservable", evidence);
        // The only verified exit: the order was different before and equals the expected one now.
        return ChannelResult::success(HonestContract::encodeVerified(evidence));
    }
    return sortUnverifiedResult(Reason::readbackMismatch, "after_order_did_not_match_requested_criterion", evidence);
}

} // namespace corvane
