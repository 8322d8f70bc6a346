// The selection and keyboard focus proofs of a held association: exactly the expected header is
// selected, focus rests on the expected element, and that element is one the association may park
// focus on (a held strip not editing text, the caller's header focus, or the rail element focus was
// on at acquisition). Every failure but the strip layout's marks the association lost.

#include <cmath>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

namespace corvane {

using Association = AccessibilityChannel::HeldSelectionAssociation;

namespace {

// Both users read these four in one batch, and proveStripNotEditing pairs each returned entry with
// the name at the same index.
const std::vector<std::string> kTextAttributes = {"AXValue", "AXSelectedText", "AXNumberOfCharacters",
                                                  "AXInsertionPointLineNumber"};
// A focused rail element with a role outside this list, or with an unreadable role, loses the
// hold.
const std::vector<std::string> kRailFocusRoles = {"AXGroup", "AXList", "AXLayoutArea"};

// Only these two statuses show that an element has no such value. Another error leaves the
// question open, so callers count it as a failure and not as proof that there is no text.
bool isNothingThere(const AXHelpers::AXStatusError& error) {
    return error.source == AXHelpers::AXStatusError::Source::axStatus &&
           (error.raw == AXHelpers::kNoValue || error.raw == AXHelpers::kAttributeUnsupported);
}

// A failed read and an empty entry both become nullopt, so callers need a single test before
// comparing elements.
std::optional<AXElement> presentElement(const AXHelpers::ValueResult& entry) {
    if (!entry || !*entry) return std::nullopt;
    return (*entry)->element();
}

// Demands a definite no. A missing hook or an unknown answer returns false, so an element whose
// AXValue might be settable is treated as an editor.
bool settableIsFalse(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (!ax.attributeIsSettable) return false;
    return ax.attributeIsSettable(element, "AXValue") == std::optional<bool>(false);
}

} // namespace

// Does not test the lost flag itself; isStillHeld does that before calling. The focused element is
// only compared with expectedFocus here. What kind of element it is gets proven in
// proveSelectedChildChain, and only when a selected child is expected.
bool Association::proveSelectionAndFocus() {
    const auto& ax = logic.ax;
    auto index = AccessibilityChannel::readExclusiveSelectedIndex(headers, ax);
    if (!index || *index != expectedIndex) return loseHold();
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused || !(*focused == expectedFocus)) return loseHold();
    if (!proveSelectedChildChain()) return loseHold();
    return true;
}

// Runs without reading the header selection, so callers that need the selection as well must read
// the index themselves. A failed checkpoint ends the hold here.
bool Association::proveExpectedFocus() {
    if (lost) return false;
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", logic.ax);
    if (!focused || !(*focused == expectedFocus)) return loseHold();
    // Matching expectedFocus is not enough, because the same element may have begun editing text
    // since the last check.
    return proveFocusedElementIsHeld(*focused);
}

// The first matching case decides: held strip, then header focus, then rail element. A failure
// inside one case loses the hold and does not fall through to the next, so the order of the tests
// matters.
bool Association::proveFocusedElementIsHeld(const AXElement& focused) {
    const auto& ax = logic.ax;
    if (std::find(strips.begin(), strips.end(), focused) != strips.end()) return proveStripNotEditing(focused);
    // The header focus counts only if it is also the original rail focus and a selected child is
    // expected. proveHeld then does the element's own proof in place of the role and text checks
    // below.
    if (originalHeaderFocus && focused == originalHeaderFocus->focus) {
        if (originalRailFocus && *originalRailFocus == focused && expectedSelectedChild &&
            originalHeaderFocus->proveHeld(focused))
            return true;
        return loseHold();
    }
    if (!originalRailFocus || !(*originalRailFocus == focused)) return loseHold();
    // Focus on the rail element it rested on at acquisition: not a value editor, still on the
    // recorded path, and showing no text.
    if (!expectedSelectedChild) return loseHold();
    auto role = AXHelpers::readStringAttribute(focused, "AXRole", ax);
    if (!role || std::find(kRailFocusRoles.begin(), kRailFocusRoles.end(), *role) == kRailFocusRoles.end())
        return loseHold();
    if (!settableIsFalse(focused, ax)) return loseHold();
    // The path begins with the element it is read from, so the focus accepted here is the rail
    // itself or a container above it. The path must first equal the recorded railPath, or a rail
    // moved under another parent would pass.
    auto railAncestors = AccessibilityChannel::readAncestorPathToRoot(rail, window, ax);
    if (!railAncestors || railAncestors->size() != railPath.size() ||
        !AccessibilityChannel::elementsPairwiseEqual(*railAncestors, railPath) ||
        std::find(railAncestors->begin(), railAncestors->end(), focused) == railAncestors->end())
        return loseHold();
    AXHelpers::FirstErrorSlot slot;
    // Stricter than for a strip: each returned entry must be a nothing-there error. A character
    // count of 0, which proveStripNotEditing accepts, loses the hold here.
    for (const auto& entry : AXHelpers::readAttributeValuesWithCheckpoint(focused, kTextAttributes, ax, slot))
        if (entry || !isNothingThere(entry.error())) return loseHold();
    return true;
}

bool Association::proveStripNotEditing(const AXElement& focused) {
    const auto& ax = logic.ax;
    // A duplicate in strips would leave it unclear which strip has focus, so exactly one match is
    // required.
    if (!AccessibilityChannel::occursExactlyOnce(focused, strips)) return loseHold();
    auto role = AXHelpers::readStringAttribute(focused, "AXRole", ax);
    if (!role || *role != "AXLayoutItem") return loseHold();
    if (!settableIsFalse(focused, ax)) return loseHold();
    AXHelpers::FirstErrorSlot slot;
    const auto entries = AXHelpers::readAttributeValuesWithCheckpoint(focused, kTextAttributes, ax, slot);
    // The loop indexes kTextAttributes by entry position, so the sizes have to agree first.
    if (entries.size() != kTextAttributes.size()) return loseHold();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (!entry) {
            if (!isNothingThere(entry.error())) return loseHold();
            continue;
        }
        // A successful read that carries no value is not the same as a nothing-there error, and it
        // loses the hold.
        if (!*entry) return loseHold();
        // Only a count or a line number, and only exactly zero, says no text is being edited.
        const bool counter = kTextAttributes[i] == "AXNumberOfCharacters" ||
                             kTextAttributes[i] == "AXInsertionPointLineNumber";
        const auto& value = **entry;
        // For example, AXNumberOfCharacters at 0 passes and at 3 fails, while a readable AXValue
        // fails whatever it holds, even a number equal to 0.
        if (!counter || !value.isNumber()) return loseHold();
        auto number = value.number();
        if (!number || std::isnan(*number) || *number != 0.0) return loseHold();
    }
    return true;
}

// Leaves the lost flag alone, so the caller decides what a false answer means. With no original
// rail focus there is nothing to prove and the answer is true.
bool Association::proveMixerStripLayout() const {
    if (!originalRailFocus) return true;
    const auto& ax = logic.ax;
    auto children = AXLogicProElements::readChildren(mixer, ax);
    if (!children) return false;
    auto items = AXLogicProElements::filterLayoutItems(*children, ax);
    // A child with an unreadable role could be a strip, so one is enough to fail. Order counts
    // too: strips A, B, C do not match a Mixer that now shows A, C, B.
    return items.unreadableRoles == 0 && items.items.size() == strips.size() &&
           AccessibilityChannel::elementsPairwiseEqual(items.items, strips);
}

// Ties the Mixer's selected strip to the selected header, the focus, the window and the process.
// The reads happen one after another, so the focus is read again at the end to catch a change made
// while the others ran.
bool Association::proveSelectedChildChain() {
    if (!expectedSelectedChild) return true;
    const auto& ax = logic.ax;
    auto selected = readMixerSelectedChild();
    if (selected.kind != MixerSelectedChild::Kind::element || !selected.element ||
        !(*selected.element == *expectedSelectedChild))
        return loseHold();
    // proveSelectionAndFocus read this index just before the child was read. Reading it again
    // afterwards shows that the header selection did not move in between.
    auto index = AccessibilityChannel::readExclusiveSelectedIndex(headers, ax);
    if (!index || *index != expectedIndex) return loseHold();
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused || !(*focused == expectedFocus) || !proveFocusedElementIsHeld(*focused)) return loseHold();
    if (!proveMixerStripLayout()) return loseHold();
    AXHelpers::FirstErrorSlot slot;
    const auto windows = AXHelpers::readAttributeValuesWithCheckpoint(app, {"AXMainWindow", "AXFocusedWindow"}, ax, slot);
    if (windows.size() != 2) return loseHold();
    auto mainWindow = presentElement(windows[0]);
    auto focusedWindow = presentElement(windows[1]);
    if (!mainWindow || !(*mainWindow == window) || !focusedWindow || !(*focusedWindow == window)) return loseHold();
    if (!proveWindowIdentity()) return loseHold();
    // A missing hook counts as an unknown process and fails. Both the running process and the
    // application with focus must be the recorded pid.
    auto current = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    auto focusedApp = logic.focusedApplicationPID ? logic.focusedApplicationPID() : std::nullopt;
    if (!current || *current != pid || !focusedApp || *focusedApp != pid) return loseHold();
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    auto again = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!again || !(*again == expectedFocus)) return loseHold();
    return true;
}

// A proof for reads that depend on focus: it never reads the selected header index in its own
// body. Use isStillHeld where the selection matters.
bool Association::proveReadFocus() {
    if (lost) return false;
    const auto& ax = logic.ax;
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused || !(*focused == expectedFocus)) return loseHold();
    if (!proveFocusedElementIsHeld(*focused)) return loseHold();
    if (!proveOwnership(false, std::nullopt, true, std::nullopt)) return loseHold();
    AXHelpers::FirstErrorSlot slot;
    // Ownership was proven after the first focus read, so focus is read a second time, in one
    // batch with both windows, to catch a move during that proof.
    const auto entries = AXHelpers::readAttributeValuesWithCheckpoint(
        app, {"AXFocusedUIElement", "AXMainWindow", "AXFocusedWindow"}, ax, slot);
    if (entries.size() != 3) return loseHold();
    auto focusNow = presentElement(entries[0]);
    auto mainWindow = presentElement(entries[1]);
    auto focusedWindow = presentElement(entries[2]);
    if (!focusNow || !(*focusNow == expectedFocus) || !mainWindow || !(*mainWindow == window) || !focusedWindow ||
        !(*focusedWindow == window))
        return loseHold();
    // The same window can come to show another document, so matching the window element alone
    // would not be enough.
    auto shownDocument = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(window, logic));
    if (!shownDocument || *shownDocument != document) return loseHold();
    auto current = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (!current || *current != pid) return loseHold();
    if (!AccessibilityChannel::checkpointPasses()) return loseHold();
    return true;
}

} // namespace corvane
