// "track.delete": press Track > Delete Track, confirm the expected delete sheet at most once, and
// prove the deletion by the track count: exactly one fewer header, with nothing modal in the way,
// on two consecutive reads about a second apart. Any other change of the count is reported, never
// taken as the deletion asked for. An unknown sheet is never pressed.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/TrackHeaderOperations.hpp"

namespace corvane {

using HonestContract::FailureError;
using json = nlohmann::json;

namespace {

std::string trimmed(const std::string& text) {
    auto b = text.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks has no first character to keep and becomes empty.
    if (b == std::string::npos) return {};
    auto e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// Folds case byte by byte, so in the default C locale only ASCII letters match across case; any
// other byte must be identical.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What blocks the main window after the press, as far as the deletion acts on it.
struct DeleteModal {
    enum class Kind { none, deleteConfirm, unknownSheet, unreadable };
    Kind kind = Kind::none;
    // Set only together with deleteConfirm.
    std::optional<AXElement> deleteButton;
};

// Looks for a sheet among the window's direct children first, and asks the census of blocking
// windows only when there is none. The first sheet found decides the answer.
DeleteModal readDeleteModal(const std::optional<AXElement>& window, const AXLogicProElements::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (window) {
        auto children = AXHelpers::readChildrenResult(*window, ax);
        // Failing to read the children must not pass for having no sheet, because none is what
        // lets a deletion be proved.
        if (!children) return {DeleteModal::Kind::unreadable, {}};
        for (const auto& child : *children) {
            if (AXHelpers::readStringAttribute(child, "AXRole", ax) != "AXSheet") continue;
            std::vector<AXElement> buttons;
            AXHelpers::collectDescendantsByRole(child, std::string("AXButton"), 6, ax, false, std::nullopt, {}, {},
                                                buttons);
            for (const auto& button : buttons) {
                auto title = AXHelpers::readStringAttribute(button, "AXTitle", ax);
                // The description stands in only when the title read gives nothing; a title that
                // is present but blank is skipped below.
                if (!title) title = AXHelpers::readStringAttribute(button, "AXDescription", ax);
                auto text = trimmed(title.value_or(""));
                if (text.empty()) continue;
                // The trailing space matters: "Delete Track" matches by prefix, while a bare
                // "Delete" has to be among the policy's labels.
                bool matches = text.rfind("Delete ", 0) == 0;
                for (const auto& form : AXLocalePolicy::deleteTracksConfirmButton().allLabels())
                    matches = matches || sameIgnoringCase(text, form);
                if (matches) return {DeleteModal::Kind::deleteConfirm, button};
            }
            return {DeleteModal::Kind::unknownSheet, {}};
        }
    }
    auto census = AXLogicProElements::blockingWindowCensus(runtime);
    // Tested before the broader question, so a blocker that was found is reported as a sheet and
    // the remaining blocking reasons as unreadable.
    if (AXLogicProElements::censusReasonFoundBlocker(census)) return {DeleteModal::Kind::unknownSheet, {}};
    if (AXLogicProElements::censusReasonBlocks(census)) return {DeleteModal::Kind::unreadable, {}};
    return {};
}

// Counts the layout items of the header container, or gives nothing when the window cannot be
// taken for a project: a title containing a chooser label is accepted only if the window also has
// a document.
std::optional<int> countTracks(const std::optional<AXElement>& window, const AXLogicProElements::Runtime& runtime) {
    if (!window) return std::nullopt;
    auto title = AXHelpers::readStringAttribute(*window, "AXTitle", runtime.ax).value_or("");
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        if (form.empty() || !TextRules::contains(title, form)) continue;
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*window, runtime));
        if (!document || document->empty()) return std::nullopt;
        break;
    }
    // A missing rail gives no count instead of 0, which after a single track would look like one
    // fewer.
    if (!AXLogicProElements::findTrackHeaderRail(runtime)) return std::nullopt;
    return static_cast<int>(AXLogicProElements::layoutItemsOfContainer(runtime).size());
}

} // namespace

// Tries every menu label with every item form and presses the first item found. The gate, if
// given, runs after the lookup and right before the press. A refused gate or a failed press ends
// the call without trying another form, so no second item is pressed.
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

// Reads back the title from the text clickTrackMenuItem returns. Text that does not parse, or an
// object with any value that is not a string, gives nothing, so the final string conversion cannot
// throw.
std::optional<std::string> AccessibilityChannel::menuClickedTitle(const std::string& successText) {
    auto parsed = json::parse(successText, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    for (const auto& [k, v] : parsed.items())
        if (!v.is_string()) return std::nullopt;
    auto it = parsed.find("menu_clicked");
    if (it == parsed.end()) return std::nullopt;
    return it->get<std::string>();
}

// Counts, presses the menu item, then makes up to four rounds of reading count and modal. An
// unreadable first count does not stop the press, but it rules out a verified result.
ChannelResult AccessibilityChannel::deleteTrack(const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep) {
    auto pause = [&](std::uint32_t millis) {
        if (sleep) sleep(millis * 1000);
    };
    // Found once before the press, so that every later title and sheet read is made on the same
    // window.
    const auto window = AXLogicProElements::findMainWindow(runtime);
    const auto before = countTracks(window, runtime);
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
    // The delete sheet is confirmed at most once per request; an unknown sheet is never pressed.
    bool confirmed = false;
    // Keeps the last sheet seen after it has closed, so a verified result still tells that one was
    // confirmed. The incomplete flag, by contrast, is set anew each round.
    std::optional<DeleteModal::Kind> reported;
    bool incomplete = false;
    std::optional<int> lastAfter;
    bool pending = false;
    auto modalKeys = [&](json& r) {
        if (reported == DeleteModal::Kind::deleteConfirm) {
            r["reconciled_modal_kind"] = "delete_confirm";
            r["reconciled_action"] = confirmed ? "confirm_delete" : "none";
        } else if (reported == DeleteModal::Kind::unknownSheet) {
            r["reconciled_modal_kind"] = "unknown_sheet";
            r["reconciled_action"] = "none";
        } else if (incomplete) {
            r["reconciled_modal_observation"] = "incomplete";
        }
    };
    pause(250);
    // With a sleeper given, the rounds begin after about 250, 1250, 2250 and 3250 ms of pauses,
    // plus the time the reads take.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto after = countTracks(window, runtime);
        // A failed read leaves the last known count in place for the final report.
        if (after) lastAfter = after;
        auto modal = readDeleteModal(window, runtime);
        incomplete = modal.kind == DeleteModal::Kind::unreadable;
        if (modal.kind == DeleteModal::Kind::deleteConfirm || modal.kind == DeleteModal::Kind::unknownSheet)
            reported = modal.kind;
        if (modal.kind == DeleteModal::Kind::deleteConfirm && !confirmed && modal.deleteButton) {
            runtime.ax.performAction(*modal.deleteButton, "AXPress");
            // Set whatever the press returned, so a press that failed is not repeated; the count
            // alone decides the outcome.
            confirmed = true;
        }
        // Exactly one fewer: any other drop is not the deletion that was asked for.
        const bool holds = before && after && *after == *before - 1 && modal.kind == DeleteModal::Kind::none;
        // Needs the round before to have held too. From 5 tracks: round one reads 5 and confirms
        // the sheet, round two reads 4, round three reads 4 again and succeeds with a delta of -1.
        if (holds && pending) {
            result["track_count_after"] = *after;
            result["observed_delta"] = *after - *before;
            modalKeys(result);
            return ChannelResult::success(HonestContract::encodeVerified(result));
        }
        // A round that does not hold clears this, so two good reads with a bad one between them
        // prove nothing.
        pending = holds;
        if (attempt < 3) {
            pause(750);
            pause(250);
        }
    }
    result["track_count_after"] = countJSON(lastAfter);
    result["observed_delta"] = before && lastAfter ? json(*lastAfter - *before) : json(nullptr);
    modalKeys(result);
    // Only a drop of more than one counts as a mismatch: 5 to 3 does, while 5 to 5, or a 4 seen
    // just in the last round, ends as retries exhausted.
    const bool wrongChange = before && lastAfter && *lastAfter < *before && *lastAfter != *before - 1;
    return ChannelResult::success(HonestContract::encodeUnverified(
        wrongChange ? HonestContract::UnverifiedReason::Case::readbackMismatch
                    : HonestContract::UnverifiedReason::Case::retryExhausted,
        result));
}

} // namespace corvane
