/*
 * Runs one stem export from the File menu to the end of its progress window and decides how much
 * of it was proven. Control goes strictly forward: each step asks the surface for an act or a
 * reading, and the first one that fails ends the drive. Before the Export press a failure is a
 * refusal; after it the answer is completed or uncertain, since an export may already be running.
 * Every ending passes through the close step, which can keep or weaken an answer but not improve
 * it.
 */
#include "Corvane/Export/ProjectStemExportPanelDriver.hpp"

#include <algorithm>
#include <filesystem>

#include "Corvane/Core/ParamValues.hpp"

namespace corvane {

namespace {

namespace PSEPD = ProjectStemExportPanelDriver;

constexpr std::uint64_t stemPanelWaitNanos = 10'000'000'000ULL;

PSEPD::Outcome stemPanelRefused(std::string text) { return PSEPD::Refused{std::move(text)}; }

}  // namespace

bool ProjectStemExportPanelDriver::destinationPopUpConfirms(std::string_view popUpText, std::string_view destination) {
    const std::string value = trimWhitespaceAndNewlines(popUpText);
    // The path is normalised as text only, without asking the file system: "/Music/./Stems/"
    // becomes "/Music/Stems/", and the loop below strips the slash. A lone "/" stays as it is.
    std::string standardized = std::filesystem::path(std::string(destination)).lexically_normal().string();
    while (standardized.size() > 1 && standardized.back() == '/') standardized.pop_back();
    if (value == standardized) return true;
    const std::size_t slash = standardized.rfind('/');
    const std::string last = slash == std::string::npos ? standardized : standardized.substr(slash + 1);
    // For "/" the last component is empty; without this test a blank pop-up text would count as
    // naming the root.
    return !last.empty() && value == last;
}

PSEPD::Outcome ProjectExportExecutor::finishStemExportPanel(PSEPD::Outcome outcome, PSEPD::Surface& surface) {
    surface.dismissPanel();
    const PSEPD::PanelPresence presence = surface.panelPresence();
    // Only a panel read as gone leaves the outcome untouched; a panel that cannot be read ends in
    // the last branch below.
    if (std::holds_alternative<PSEPD::Absent>(presence)) return outcome;
    std::string text;
    if (const auto* partial = std::get_if<PSEPD::PartiallyMeasured>(&presence)) {
        text = "stem_export_panel_left_open_after_close_attempt: recognized=" + partial->recognized +
               "; not_measured=" + partial->notMeasured;
    } else if (const auto* unmeasured = std::get_if<PSEPD::Unmeasured>(&presence)) {
        text = "stem_export_panel_left_open_unmeasured: " + unmeasured->text;
    } else if (std::holds_alternative<PSEPD::Present>(presence)) {
        text = "stem_export_panel_remained_open_after_close_attempt";
    } else {
        text = "readback_unavailable: stem_export_panel_close_not_observed";
    }
    if (std::holds_alternative<PSEPD::Refused>(outcome)) return PSEPD::Refused{text};
    if (const auto* uncertain = std::get_if<PSEPD::Uncertain>(&outcome)) {
        return PSEPD::Uncertain{text, uncertain->exportEffectObserved};
    }
    // A completed export drops to uncertain when the panel is not shown to be gone, but its effect
    // was observed, hence the true flag.
    return PSEPD::Uncertain{text, true};
}

PSEPD::Outcome ProjectExportExecutor::driveStemExportPanel(const std::string& destination, PSEPD::Surface& surface,
                                                           std::int64_t maximumProgressPolls,
                                                           const std::function<void(std::uint64_t)>& sleep,
                                                           std::uint64_t pollIntervalNanos,
                                                           const std::function<std::uint64_t()>& nowNanos) {
    const auto finish = [&](PSEPD::Outcome outcome) { return finishStemExportPanel(std::move(outcome), surface); };
    if (!surface.pressFileMenu()) return finish(stemPanelRefused("stem_export_file_menu_unavailable"));
    if (auto refusal = surface.openExportSubmenu()) return finish(stemPanelRefused(*refusal));
    if (auto refusal = surface.verifyAllTracksAsAudioFilesLeaf()) return finish(stemPanelRefused(*refusal));
    surface.pickAllTracksAsAudioFilesLeaf();
    const std::uint64_t start = nowNanos();
    while (true) {
        const PSEPD::PanelPresence presence = surface.panelPresence();
        if (std::holds_alternative<PSEPD::Unavailable>(presence)) {
            return finish(stemPanelRefused("readback_unavailable: stem_export_panel_not_observed_after_axpick"));
        }
        if (const auto* partial = std::get_if<PSEPD::PartiallyMeasured>(&presence)) {
            return finish(stemPanelRefused("stem_export_panel_partially_measured: recognized=" + partial->recognized +
                                           "; not_measured=" + partial->notMeasured));
        }
        if (std::holds_alternative<PSEPD::Unmeasured>(presence)) {
            return finish(stemPanelRefused("stem_export_panel_label_not_measured_for_current_locale"));
        }
        if (std::holds_alternative<PSEPD::Present>(presence)) break;
        // No panel yet: wait while the clock reads forward of the pick and inside the bound.
        const std::uint64_t now = nowNanos();
        // The first test protects the second: the subtraction is unsigned, so a clock reading
        // before the start would wrap to a huge number. A zero interval gives up after one look
        // instead of polling without pause.
        if (now < start || now - start >= stemPanelWaitNanos || pollIntervalNanos == 0) {
            return finish(stemPanelRefused("stem_export_panel_not_observed_after_bounded_wait_elapsed"));
        }
        // The last sleep is cut to the time left: 9.9 s after the start, a 0.25 s interval sleeps
        // 0.1 s.
        if (sleep) sleep(std::min(stemPanelWaitNanos - (now - start), pollIntervalNanos));
    }
    if (auto refusal = surface.navigateDestination(destination)) return finish(stemPanelRefused(*refusal));
    const std::optional<std::string> shown = surface.destinationPopUpValue();
    if (!shown || !ProjectStemExportPanelDriver::destinationPopUpConfirms(*shown, destination)) {
        return finish(stemPanelRefused("stem_destination_not_confirmed_after_browser_selection"));
    }
    if (!surface.oneFilePerTrackActive()) return finish(stemPanelRefused("stem_one_file_per_track_not_active"));
    surface.pressExport();
    // A zero or negative maximum still gives one read after the press.
    const std::int64_t polls = std::max<std::int64_t>(maximumProgressPolls, 1);
    bool unclear = false;
    bool seen = false;
    for (std::int64_t poll = 1; poll <= polls; ++poll) {
        // One unreadable poll marks the whole watch as unclear, yet a progress window seen and
        // then gone still completes the export.
        if (std::holds_alternative<PSEPD::Unavailable>(surface.panelPresence())) unclear = true;
        const std::optional<bool> absent = surface.progressWindowAbsent();
        if (!absent) {
            unclear = true;
        } else if (!*absent) {
            seen = true;
        } else if (seen) {
            // Absence counts as the end only after the window was seen once; before that it may
            // simply not have appeared yet, so polling goes on.
            return finish(PSEPD::Completed{});
        }
        if (poll < polls && sleep) sleep(pollIntervalNanos);
    }
    if (unclear) {
        // This answer outranks the two below, because missed reads could have hidden the window's
        // start or end; the flag still tells whether it was seen.
        return finish(PSEPD::Uncertain{"readback_unavailable: stem_export_effect_or_progress_not_observed_after_press", seen});
    }
    if (seen) return finish(PSEPD::Uncertain{"stem_progress_window_did_not_disappear_within_budget", true});
    return finish(PSEPD::Uncertain{"stem_export_press_effect_not_observed", false});
}

}  // namespace corvane
