// The track header state reader shared by the channel's track lists (the full read) and the
// population, saga and repair reads (the passive read). It only reads the rows it is given.

#include <algorithm>
#include <map>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"

namespace corvane {

namespace E = AXLogicProElements;

namespace {

E::TriState readRecordEnable(const AXElement& header, const AXHelpers::Runtime& ax,
                             const AccessibilityChannel::ExposurePtr& exposure) {
    auto arm = E::findHeaderButton(header, AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels(), "R", ax, exposure);
    if (!arm) return {};
    auto state = E::readCheckboxState(*arm, ax);
    return state ? *state : E::TriState{};
}

} // namespace

std::pair<std::optional<std::vector<TrackState>>, bool>
AccessibilityChannel::readHeaderTrackStates(const std::vector<AXElement>& rows, const std::optional<AXElement>& window,
                                            const AXLogicProElements::Runtime& runtime, const ExposurePtr& exposure,
                                            bool allowHelpReads, const StopPredicate& stop) {
    const auto& ax = runtime.ax;
    auto stopped = [&] { return stop && stop(); };
    std::optional<std::string> document;
    if (window) document = E::documentText(E::readWindowDocument(*window, runtime));
    // Bindings only where the document is a file on this machine: another host's file or a
    // document that is no file cannot be proven to be the open project.
    const bool bindable = window && document && TrackStackReads::isLocalFileURL(*document);
    // Bindings made among the same header list share one shape record per stack-header reading.
    std::map<std::pair<std::optional<bool>, bool>, std::shared_ptr<AXTrackBinding::Binding::ShapeContinuity>> shapes;
    const std::vector<AXElement>& shapeRows = exposure ? exposure->originalHeaders : rows;

    std::vector<TrackState> states;
    states.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (stopped()) return {std::nullopt, true};
        const auto& header = rows[i];
        TrackState s;
        s.id = static_cast<int>(i);
        {
            // The passive read never reads AXHelp: it may open a help tag in Logic Pro.
            std::optional<AXHelpers::HelpReadGuardBinding> guard;
            if (!allowHelpReads)
                guard.emplace(std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, false));
            // The full read asks each element's AXHelp once per row: the record-enable finder, the type
            // and the fader and pan finders read the same buttons' help texts, and on the real host
            // every read (and the caller's give-way question it carries) is a round trip. A memo a
            // caller bound already serves instead; the passive read binds none, so every help read
            // stays refused there.
            std::optional<AXHelpers::StripHelpSamplesBinding> helpMemo;
            if (allowHelpReads && !AXHelpers::currentStripHelpSamples())
                helpMemo.emplace(std::make_shared<AXHelpers::StripHelpSamples>());
            auto name = E::readTrackNameTolerant(header, ax, exposure);
            s.name = name.name;
            s.liveIdentityBacked = name.found;
            s.isMuted = E::readHeaderToggle(header, "Mute", ax, exposure);
            s.isSoloed = E::readHeaderToggle(header, "Solo", ax, exposure);
            s.isArmed = readRecordEnable(header, ax, exposure);
            s.isInputMonitoring = E::readHeaderToggle(header, "Input Monitoring", ax, exposure);
            s.selectionReadback = E::readSelected(header, ax);
            s.isSelected = s.selectionReadback == E::TriState(true);
            if (allowHelpReads) {
                auto type = E::classifyTrackType(header, ax, exposure, stop);
                if (!type) return {std::nullopt, true};
                s.type = *type;
            } else {
                if (stopped()) return {std::nullopt, true};
                s.type = E::TrackType::unknown;
            }
            auto disclosure = E::readDisclosureExpanded(header, ax);
            s.isStackHeader = disclosure.hasDisclosure;
            s.stackCollapsed = disclosure.collapsed;
            if (auto fader = E::findHeaderVolumeFader(header, ax)) s.volume = E::readNumericValue(*fader, ax).value_or(0.0);
            s.pan = E::readNormalizedSliderValue(header, ax, exposure);
            s.automationMode = E::readAutomationMode(header, ax, exposure).value_or(E::AutomationMode::off);
        }
        if (!allowHelpReads && window) s.hideButtonReadback = readHideTrackCheckbox(header, *window, runtime, exposure);
        if (exposure) exposure->observeDisclosureState(header, s.isStackHeader, s.stackCollapsed);
        if (bindable && s.liveIdentityBacked) {
            // A header that was listed before the stack was opened is bound to the list from
            // then; one the opened stack revealed stays tied to the exposure.
            const bool revealed =
                exposure && std::find(exposure->originalHeaders.begin(), exposure->originalHeaders.end(), header) ==
                                exposure->originalHeaders.end();
            auto& shape = shapes[{s.isStackHeader, revealed}];
            if (!shape)
                shape = std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(s.isStackHeader,
                                                                                   revealed ? rows : shapeRows);
            s.physicalBinding =
                AXTrackBinding::Binding(*window, header, *document, runtime, revealed ? exposure : nullptr, shape);
        }
        states.push_back(std::move(s));
    }
    return {std::move(states), false};
}

} // namespace corvane
