// The ordered ownership proof of a held association: nobody switched windows, opened a dialog,
// reordered tracks or strips, started the transport or closed an opened track stack since the
// association was acquired. Every failed step marks the association lost; the ones a user can act
// on write one rate-limited INFO line under "ax".

#include <algorithm>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/NativePopupMenus.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

namespace {

constexpr const char* kRefused = "Held association ownership refused: ";

// "AX:<code>" for an error, "type:<kind>" for a present value, "absent" for none.
std::string describeEntry(const AXHelpers::ValueResult& entry) {
    // The outer test must come first: a failed read has no inner optional to look at. The number
    // after "type:" is the kind's integer value, so reordering the kinds changes what the log
    // shows.
    if (!entry) return "AX:" + std::to_string(entry.error().raw);
    if (!*entry) return "absent";
    return "type:" + std::to_string(static_cast<int>((*entry)->kind()));
}

// Folds a failed read and an absent value into nullopt. A caller that needs to know which one it
// was must go back to the entry, as the focused window test does with isNoValue.
std::optional<AXElement> presentEntryElement(const AXHelpers::ValueResult& entry) {
    if (!entry || !*entry) return std::nullopt;
    return (*entry)->element();
}

// True only for an accessibility status error carrying kNoValue. A successful read that holds
// nothing gives false, and so does the same raw number from another error source.
bool isNoValue(const AXHelpers::ValueResult& entry) {
    return !entry && entry.error().source == AXHelpers::AXStatusError::Source::axStatus &&
           entry.error().raw == AXHelpers::kNoValue;
}

// An unset reader becomes nullopt, which callers treat as a refusal; calling an empty
// std::function would throw instead.
std::optional<std::int32_t> readOwnershipPID(const std::function<std::optional<std::int32_t>()>& read) {
    if (!read) return std::nullopt;
    return read();
}

} // namespace

// With census false, the rail check is skipped and the Mixer check may shrink to the expected
// focus. ownedMenu matters only when no focused window is reported, and stripBinding only when
// that menu is not the Mixer's own. A failure is permanent: the next call returns at the lost test
// without reading anything.
bool Association::proveOwnership(bool census, const std::optional<AXElement>& ownedMenu, bool checkTransport,
                                 const std::optional<StripBinding>& stripBinding) {
    if (lost) return false;
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    const auto& ax = logic.ax;

    // A track stack the caller opened must still stand open.
    if (retainedTrackBindings)
        for (const auto& binding : *retainedTrackBindings)
            if (binding.exposure && !binding.exposure->isIntact()) return loseHold();

    // The same Logic Pro process, frontmost.
    auto first = readOwnershipPID(logic.logicProPID);
    // The process is read on both sides of the focused application, so a change between those
    // reads is noticed. The second reading is tied to the held application through the element
    // built from it: if pid is 500 and the second reading is 501, the element for 501 has to equal
    // app, and the proof ends there.
    if (!first || *first != pid) return loseHold();
    auto focusedApp = readOwnershipPID(logic.focusedApplicationPID);
    if (!focusedApp || *focusedApp != pid) return loseHold();
    auto current = readOwnershipPID(logic.logicProPID);
    if (!current || !ax.axApp || !(ax.axApp(*current) == app)) return loseHold();

    AXHelpers::FirstErrorSlot slot;
    const auto entries = AXHelpers::readAttributeValuesWithCheckpoint(
        app, {"AXFrontmost", "AXWindows", "AXMainWindow", "AXFocusedWindow"}, ax, slot);
    // The fixed indexes below follow the order of the requested names, so a list of another length
    // cannot be used.
    if (entries.size() != 4) return loseHold();
    // Comparing with an engaged true means that a value which is not a boolean counts as not
    // frontmost.
    const bool frontmost = entries[0] && *entries[0] && (*entries[0])->boolean() == std::optional<bool>(true);
    std::optional<std::vector<AXElement>> windows;
    if (entries[1] && *entries[1])
        if (auto list = AXHelpers::validatedElementArray(0, *entries[1])) windows = *list;
    // The focused window, entry 3, is left out of the test below because its absence can be
    // legitimate; it is judged separately.
    const auto mainWindow = presentEntryElement(entries[2]);
    if (!frontmost || !windows || !mainWindow) {
        Log::info(std::string(kRefused) + "application window attributes [" + describeEntry(entries[0]) + "," +
                      describeEntry(entries[1]) + "," + describeEntry(entries[2]) + "," + describeEntry(entries[3]) +
                      "]",
                  "ax");
        return loseHold();
    }

    // The held window is the main and focused one; a menu the caller holds open may stand in for
    // the focused window, which Logic Pro reports as absent while one is open.
    bool focusAccepted = false;
    // A focused window that is present but different is refused even when a menu is passed in. The
    // menu route opens only for the no-value error, so any other failed read leaves focusAccepted
    // false.
    if (auto focusedWindow = presentEntryElement(entries[3])) {
        focusAccepted = *focusedWindow == window;
    } else if (isNoValue(entries[3]) && ownedMenu) {
        // The evidence runs both ways: the Mixer has this menu as its single child menu, and the
        // menu names the Mixer as its parent.
        auto menus = AccessibilityChannel::readChildMenu(mixer, ax);
        auto parent = AXHelpers::readElementAttribute(*ownedMenu, "AXParent", ax);
        focusAccepted = menus && menus->size() == 1 && menus->front() == *ownedMenu && parent && *parent == mixer;
        if (!focusAccepted && stripBinding) focusAccepted = acceptsOpenOutputPopup(*ownedMenu, *stripBinding);
    }
    const bool isMain = *mainWindow == window;
    // A count of 0 means the window is no longer listed, and 2 would make it ambiguous; both
    // refuse.
    if (std::count(windows->begin(), windows->end(), window) != 1 || !isMain || !focusAccepted) {
        Log::info(std::string(kRefused) + "window/dialog (main=" + (isMain ? "true" : "false") +
                      ", focused=" + (focusAccepted ? "true" : "false") + ", reading=" + describeEntry(entries[3]) +
                      ")",
                  "ax");
        return loseHold();
    }

    if (!proveWindowIdentity()) return refuseOwnership("window_scope");
    const auto reason = AXLogicProElements::blockingWindowCensus(logic);
    if (AXLogicProElements::censusReasonBlocks(reason))
        return refuseOwnership("dialog_" + std::string(AXLogicProElements::censusReasonText(reason)));

    if (!proveRailCensus(census)) {
        Log::info(std::string(kRefused) + "original rail census", "ax");
        return loseHold();
    }
    // The path is read afresh, so the same Mixer element under different ancestors is refused. For
    // example, a recorded path of 4 elements against a new one of 5 fails on size before the
    // elements are compared.
    auto mixerPath = AccessibilityChannel::readAncestorPathToRoot(mixer, window, ax);
    if (!mixerPath || mixerPath->size() != path.size() || !AccessibilityChannel::elementsPairwiseEqual(*mixerPath, path)) {
        Log::info(std::string(kRefused) + "original Mixer path", "ax");
        return loseHold();
    }
    if (!proveHeldMixerCensus(census)) {
        Log::info(std::string(kRefused) + "original Mixer strip census", "ax");
        return loseHold();
    }
    if (checkTransport && !AccessibilityChannel::acquireRoutingTransport(transportPaths, transport.controlBar,
                                                                         transport.play, transport.record, window,
                                                                         logic)) {
        Log::info(std::string(kRefused) + "original transport path/value", "ax");
        return loseHold();
    }

    // The window can stay the same element while its document text differs, so the text is
    // compared as well. Unreadable text refuses too.
    auto shownDocument = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(window, logic));
    if (!shownDocument || *shownDocument != document) return loseHold();
    // The reads above take time, so the process and the checkpoint are tested once more; a change
    // during the proof then cannot end in true.
    auto last = readOwnershipPID(logic.logicProPID);
    if (!last || *last != *current) return loseHold();
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    return true;
}

// Puts two facts on one line: which step refused, and whether the acquisition itself still stood,
// as in "checkpoint=window_scope, acquisition=current". The result is loseHold's, so callers can
// return it directly.
bool Association::refuseOwnership(const std::string& checkpointLabel) {
    const auto error = SessionPopulationObservation::checkAcquisitionCheckpoint();
    const std::string state = error ? SessionPopulationObservation::acquisitionErrorName(*error) : "current";
    Log::info(std::string(kRefused) + std::string("checkpoint=") + checkpointLabel + ", acquisition=" + state, "ax");
    return loseHold();
}

// Covers an output pop-up that does not hang under the Mixer. It only answers and does not mark
// the association lost; that is left to the caller.
bool Association::acceptsOpenOutputPopup(const AXElement& menu, const StripBinding& binding) const {
    const auto& ax = logic.ax;
    auto menus = AccessibilityChannel::readChildMenu(mixer, ax);
    // A failed read and a Mixer that has a child menu both refuse, since this route is only for a
    // Mixer without one.
    if (!menus || !menus->empty()) return false;
    if (!(binding.window == window) || !(binding.mixer == mixer) || binding.document != document) return false;
    if (!AccessibilityChannel::occursExactlyOnce(binding.strip, strips)) return false;
    auto checked = AccessibilityChannel::readCheckedOutputMenuChoice(menu, ax);
    // The pop-up is accepted only while its checked choice is "no output"; a menu with no readable
    // checked choice is refused as well.
    if (!checked || !(*checked == OutputAssignment::noOutput())) return false;
    auto popup = AccessibilityChannel::locateOpenPopupMenu(binding.window, binding.mixer, app, pid, logic);
    return popup && popup->root == menu;
}

// A single child menu must be this very menu, and the strip binding is then not consulted. With no
// child menu the binding decides, and two or more refuse.
bool Association::ownsOpenMenu(const AXElement& menu, const std::optional<StripBinding>& stripBinding) const {
    auto menus = AccessibilityChannel::readChildMenu(mixer, logic.ax);
    if (!menus) return false;
    if (menus->size() == 1) return menus->front() == menu;
    if (menus->empty() && stripBinding) return acceptsOpenOutputPopup(menu, *stripBinding);
    return false;
}

bool Association::proveRailCensus(bool census) const {
    if (!census) return true;
    return AccessibilityChannel::proveRailCensus(rail, window, railPath, headers, logic.ax);
}

// An original rail focus forces the full strip census even when the caller passed census as false.
bool Association::proveHeldMixerCensus(bool census) const {
    const auto& ax = logic.ax;
    if (census || originalRailFocus) {
        // The original and the expected side fall back to focus independently, so one may hold a
        // selected child while the other holds a focused element.
        AccessibilityChannel::HeldMixerCensus record{
            mixer, strips, originalSelectedChild ? originalSelectedChild : std::optional<AXElement>(originalFocus),
            expectedSelectedChild ? expectedSelectedChild : std::optional<AXElement>(expectedFocus)};
        return AccessibilityChannel::proveHeldMixerCensus(record, ax);
    }
    // Only the expected focus: it must still be one of the Mixer's own children.
    auto children = AXHelpers::readChildrenResult(mixer, ax);
    // Membership is checked from both ends, child list and parent, so a one-sided link does not
    // pass.
    if (!children || !AccessibilityChannel::occursExactlyOnce(expectedFocus, *children)) return false;
    auto parent = AXHelpers::readElementAttribute(expectedFocus, "AXParent", ax);
    return parent && *parent == mixer;
}

// StageLine calls this on every way out, so both flags are needed to keep successful proofs and
// other pop-ups silent.
void Association::logNativeOutputPopupRefusal(bool outputPopupRead, bool succeeded, const std::string& stage) {
    if (outputPopupRead && !succeeded) Log::info("Native output popup read refused at " + stage, "ax");
}

} // namespace corvane
