/*
 * Supplies the functions through which the Mackie Control channel reads back what Logic Pro shows
 * and has blocking modals handled. Each function holds its own copy of the runtime and looks its
 * control up anew on every call, so no interface element is kept between calls. A value then
 * passes through a small converter that answers nothing when the control, its range or its state
 * cannot be read, which keeps "unknown" apart from "off" or zero. The modal function turns the
 * channel's call into a reconciler request and flattens the outcome into plain texts and JSON.
 */
#include "Corvane/Accessibility/Mixer/MCUTrackReadback.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/LookupParsing.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

#include <limits>

#include <nlohmann/json.hpp>

namespace corvane::MCUTrackReadback {
namespace {

// A missing button and an unreadable state both give nothing, so false comes only from a button
// that answered.
std::optional<bool> checkbox(const std::optional<AXElement>& button, const AXHelpers::Runtime& ax) {
    if (!button)
        return std::nullopt;
    auto state = AXLogicProElements::readCheckboxState(*button, ax);
    if (!state)
        return std::nullopt;
    return *state;
}

// The cases are spelled out so that the two enumerations may be ordered differently. The final
// return covers a value outside the listed cases.
std::optional<MCUAutomationMode> toChannelMode(AXLogicProElements::AutomationMode mode) {
    switch (mode) {
    case AXLogicProElements::AutomationMode::off:
        return MCUAutomationMode::off;
    case AXLogicProElements::AutomationMode::read:
        return MCUAutomationMode::read;
    case AXLogicProElements::AutomationMode::trim:
        return MCUAutomationMode::trim;
    case AXLogicProElements::AutomationMode::touch:
        return MCUAutomationMode::touch;
    case AXLogicProElements::AutomationMode::latch:
        return MCUAutomationMode::latch;
    case AXLogicProElements::AutomationMode::write:
        return MCUAutomationMode::write;
    }
    return std::nullopt;
}

// The bounds must ascend strictly: 0 to 0 is no scale, and a bound that is not a number fails the
// comparison as well.
bool hasScale(const std::optional<std::pair<double, double>>& range) {
    return range && range->first < range->second;
}

// The fader's position as a fraction of its travel: its value on the interface's volume scale with
// the taper undone where the read applied it (a range from 0 to more than 2 raw steps).
std::optional<double> faderTravel(const AXElement& fader, const AXHelpers::Runtime& ax) {
    // Without a range the value would only be clamped to 0...1, and a raw step count read that way
    // could prove a write it does not show.
    auto range = AXLogicProElements::readValueRange(fader, ax);
    if (!hasScale(range))
        return std::nullopt;
    auto volume = AXLogicProElements::readNumericValue(fader, ax);
    if (!volume)
        return std::nullopt;
    // This test must stay in step with the one by which the value read applies the taper. A range
    // of 0 to 200 has its value converted back to a fraction of travel, while for 0 to 1 the value
    // is returned as read.
    if (range->first == 0.0 && range->second > 2.0)
        return AXLogicProElements::faderFractionFromVolume(*volume);
    return *volume;
}

// The pan control's slider value, centred on 0 when its range straddles it.
std::optional<double> panPosition(const AXElement& pan, const AXHelpers::Runtime& ax) {
    if (!hasScale(AXLogicProElements::readValueRange(pan, ax)))
        return std::nullopt;
    return AXLogicProElements::readSliderValue(pan, ax);
}

} // namespace

// Each optional part is filled in only when the outcome has it, so an unset field tells the
// channel that the reconciler reported nothing there.
ModalWatchOutcome watchOutcome(const ModalReconcile::ModalReconcileOutcome& outcome) {
    ModalWatchOutcome out;
    out.kind = std::string(ModalReconciliation::kindText(outcome.kind));
    out.action = std::string(ModalReconciliation::decisionText(outcome.decision));
    out.actionAttempted = outcome.actionAttempted;
    if (outcome.witnessSummary) out.witnessSummaryJSON = outcome.witnessSummary->dictionaryValue().dump();
    if (outcome.refusal) out.refusal = std::string(ModalReconcile::refusalText(*outcome.refusal));
    if (outcome.actionFailure) out.actionFailure = ModalReconcile::actionErrorText(outcome.actionFailure);
    if (outcome.unreadableReason) {
        out.unreadableReason = std::string(outcome.unreadableReason->text());
        // Starts as an empty object because a default JSON value is null and would be written as
        // "null" if no field were recorded.
        nlohmann::json fields = nlohmann::json::object();
        outcome.unreadableReason->recordUnreadableReason(fields);
        out.unreadableFieldsJSON = fields.dump();
    }
    if (outcome.sheetScanFailureDetail)
        out.sheetScanFailureDetailJSON = outcome.sheetScanFailureDetail->dictionaryValue().dump();
    return out;
}

// The returned function owns a copy of the runtime and may outlive the argument. When the call
// does not ask for reconciling, the request keeps its default form and the withheld kinds are not
// looked at.
ModalReconcileFunction reconcileFunction(const AXLogicProElements::Runtime& runtime) {
    return [runtime](const ModalWatchCall& call) {
        ModalReconcile::ModalWatchRequest request;
        if (call.reconcile) {
            std::set<ModalReconciliation::BlockingModalKind> withholding;
            using K = ModalReconciliation::BlockingModalKind;
            // The call names kinds by text, so each listed kind is turned into its text and looked
            // up in the call's set. A text that matches none of them has no effect, and a new kind
            // must be added here before it can be withheld.
            for (K kind : {K::none, K::mandatoryNewTrack, K::deleteConfirm, K::informationalAlert, K::strayMenu,
                           K::unknownSheet})
                if (call.withholding.contains(std::string(ModalReconciliation::kindText(kind))))
                    withholding.insert(kind);
            request = ModalReconcile::ModalWatchRequest::reconcile(std::move(withholding));
        }
        // The interval is given in nanoseconds: 100'000'000 is 100 ms, so 30 polls span about
        // three seconds.
        return watchOutcome(ModalReconcile::reconcileModal(request, runtime, 30, 100'000'000));
    };
}

MCUChannel::AXReadback make(const AXLogicProElements::Runtime& runtime) {
    MCUChannel::AXReadback r;
    r.reconcileModal = reconcileFunction(runtime);
    auto index = [](std::int64_t i) { return static_cast<int>(i); };
    // The Mixer lists its strips in track order, so the track index is the strip position.
    r.readVolume = [runtime](std::int64_t i) -> std::optional<double> {
        // The range is checked before narrowing, because an index such as 4294967296 would
        // otherwise typically become 0 and read the first strip's fader.
        if (i < 0 || i > std::numeric_limits<int>::max())
            return std::nullopt;
        auto fader = AXLogicProElements::volumeFaderOfStrip(static_cast<int>(i), runtime);
        if (!fader)
            return std::nullopt;
        return faderTravel(*fader, runtime.ax);
    };
    // Follows the same path as the volume: check the index, find the strip's control, then read
    // its value only if it has a usable range.
    r.readPan = [runtime](std::int64_t i) -> std::optional<double> {
        if (i < 0 || i > std::numeric_limits<int>::max())
            return std::nullopt;
        auto pan = AXLogicProElements::panControlOfStrip(static_cast<int>(i), runtime);
        if (!pan)
            return std::nullopt;
        return panPosition(*pan, runtime.ax);
    };
    r.readMuted = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackMuteButton(index(i), runtime), runtime.ax);
    };
    r.readSoloed = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackSoloButton(index(i), runtime), runtime.ax);
    };
    r.readArmed = [runtime, index](std::int64_t i) {
        return checkbox(AXLogicProElements::findTrackArmButton(index(i), runtime), runtime.ax);
    };
    r.readAutomationMode = [runtime](std::int64_t i) -> std::optional<MCUAutomationMode> {
        if (i < 0)
            return std::nullopt;
        // The headers are collected on every call, so the index refers to their present order, not
        // to an earlier one.
        auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
        // The size is converted to the signed type for the comparison, and negative indexes are
        // already gone, so the later cast to an unsigned index keeps its value.
        if (i >= static_cast<std::int64_t>(headers.size()))
            return std::nullopt;
        auto mode = AXLogicProElements::readAutomationMode(headers[static_cast<std::size_t>(i)], runtime.ax);
        if (!mode)
            return std::nullopt;
        return toChannelMode(*mode);
    };
    // Goes through the headers even after finding a selected one, since the answer holds only if
    // no other is selected. With none selected it gives nothing.
    r.readSelectedTrack = [runtime]() -> std::optional<std::int64_t> {
        auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
        std::optional<std::int64_t> selected;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            // A number 1 (on macOS a Boolean is a number) marks the selected header.
            if (AXLogicProElements::readSelected(headers[i], runtime.ax) != std::optional<bool>(true))
                continue;
            // A second selected header ends the scan without an answer: if headers 2 and 5 are
            // both selected, the result is nothing rather than 2.
            if (selected)
                return std::nullopt;
            selected = static_cast<std::int64_t>(i);
        }
        return selected;
    };
    return r;
}

} // namespace corvane::MCUTrackReadback
