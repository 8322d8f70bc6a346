// The held Mixer's viewport: its own scroll bars found by hit tests just inside the visible edges,
// the geometry of every held strip read twice, the proof that it is unchanged and the acceptance of
// a scroll the request made itself. Every comparison is exact.

#include <cmath>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

using HSA = AccessibilityChannel::HeldSelectionAssociation;
namespace MV = SelectionAssociationMixerViewport;

// The overlap of two rectangles; nothing when they do not meet.
std::optional<AXRect> intersection(const AXRect& a, const AXRect& b) {
    const double minX = std::max(a.origin.x, b.origin.x);
    const double minY = std::max(a.origin.y, b.origin.y);
    const double maxX = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double maxY = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    if (!(maxX >= minX) || !(maxY >= minY)) return std::nullopt;
    return AXRect{{minX, minY}, {maxX - minX, maxY - minY}};
}

bool viewportSameElement(const std::optional<AXElement>& read, const AXElement& expected) { return read && *read == expected; }

bool roleIs(const AXElement& element, std::string_view role, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readStringAttribute(element, "AXRole", ax);
    return read && *read == role;
}

// Both readings absent, or both present with the same geometry and the same value.
bool stableAxis(const std::optional<HSA::MixerViewportPosition>& first,
                const std::optional<HSA::MixerViewportPosition>& second) {
    return MV::samePosition(first, second);
}

} // namespace

// Finds one scroll bar by asking what lies at a point near the visible edge, then ties that
// element to the held window and the Mixer's parent. It returns nothing both when there is no such
// bar and when a read fails, and does not set lost itself, so the caller decides what an absent
// bar means.
std::optional<HSA::MixerViewportPosition> HSA::observeMixerScrollPosition(bool horizontal) {
    const auto& ax = logic.ax;
    if (lost || !AccessibilityChannel::checkpointPasses() || !ax.elementAtPosition) return std::nullopt;
    auto windowFrame = AccessibilityChannel::readElementFrame(window, ax);
    auto mixerFrame = AccessibilityChannel::readElementFrame(mixer, ax);
    if (!windowFrame || !mixerFrame) return std::nullopt;
    auto owner = AXHelpers::readElementAttribute(mixer, "AXParent", ax);
    if (!owner || path.size() < 2 || !(*owner == path[1]) || !roleIs(*owner, "AXGroup", ax)) return std::nullopt;
    auto ownerFrame = AccessibilityChannel::readElementFrame(*owner, ax);
    if (!ownerFrame) return std::nullopt;
    auto visible = intersection(*windowFrame, *mixerFrame);
    if (!visible) return std::nullopt;

    // The bar sits inside the visible edge: the right one for the vertical bar, the bottom one for
    // the horizontal bar.
    double x = 0, y = 0;
    const char* orientation = nullptr;
    if (horizontal) {
        // The bound of 17 keeps a point 7 above the bottom edge inside the overlap: with origin y
        // 100 and height 18 it lands at 111. The x coordinate is the middle, so a positive width
        // is enough.
        if (!(visible->size.width > 0) || !(visible->size.height > 17)) return std::nullopt;
        x = visible->origin.x + visible->size.width / 2;
        y = visible->origin.y + visible->size.height - 7;
        orientation = "AXHorizontalOrientation";
    } else {
        if (!(visible->size.width > 17) || !(visible->size.height > 0)) return std::nullopt;
        // Measured from the overlap and not from the Mixer's own edge: a window from x 0 to 1000
        // and a Mixer from 200 to 1400 overlap from 200 to 1000, so the probe is at 993 and not
        // beyond the window.
        x = visible->origin.x + visible->size.width - 7;
        y = visible->origin.y + visible->size.height / 2;
        orientation = "AXVerticalOrientation";
    }

    auto hitResult = ax.elementAtPosition(app, x, y);
    if (!hitResult || !*hitResult) return std::nullopt;
    const AXElement hit = **hitResult;
    auto hitFrame = AccessibilityChannel::readElementFrame(hit, ax);
    if (!hitFrame || !hitFrame->contains(x, y)) return std::nullopt;
    if (!viewportSameElement(AXHelpers::readElementAttribute(hit, "AXWindow", ax), window)) return std::nullopt;

    AXElement bar = hit;
    if (!roleIs(hit, "AXScrollBar", ax)) {
        // The hit landed on the bar's thumb: the bar is its parent, which must list it once.
        if (!roleIs(hit, "AXValueIndicator", ax)) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(hit, "AXParent", ax);
        if (!parent) return std::nullopt;
        auto siblings = AXHelpers::readChildrenResult(*parent, ax);
        if (!siblings || !AccessibilityChannel::occursExactlyOnce(hit, *siblings)) return std::nullopt;
        bar = *parent;
    }
    // Captures bar by reference, so it tests the parent chosen above when the thumb was hit. It
    // runs again after the value is read. An unreadable orientation is an empty optional and fails
    // the comparison.
    auto barIsTheMixers = [&] {
        return roleIs(bar, "AXScrollBar", ax) &&
               AXHelpers::readStringAttribute(bar, "AXOrientation", ax) == std::optional<std::string>(orientation) &&
               viewportSameElement(AXHelpers::readElementAttribute(bar, "AXParent", ax), *owner);
    };
    if (!barIsTheMixers() || !viewportSameElement(AXHelpers::readElementAttribute(bar, "AXWindow", ax), window))
        return std::nullopt;
    auto controlFrame = AccessibilityChannel::readElementFrame(bar, ax);
    if (!controlFrame || !controlFrame->contains(x, y)) return std::nullopt;

    auto valueRead = AXHelpers::readAttributeResult(bar, "AXValue", ax);
    if (!valueRead || !*valueRead || !(*valueRead)->isNumber()) return std::nullopt;
    const double value = *(*valueRead)->number();
    // The finite test is needed for NaN, which is neither below 0 nor above 1 and would pass the
    // range test.
    if (!std::isfinite(value) || value < 0 || value > 1) return std::nullopt;
    // restoreMixerViewport gives a position back by writing AXValue on this control, so a bar that
    // cannot be written is reported as no position.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(bar, "AXValue") != std::optional(true)) return std::nullopt;

    // Logic Pro may scroll or lay out the Mixer while we read: everything must read the same again.
    auto again = ax.elementAtPosition(app, x, y);
    // Compared with the element first hit, not with bar: if the thumb has slid away from the point
    // in the meantime, the hit differs and the reading is dropped.
    if (!again || !*again || !(**again == hit)) return std::nullopt;
    if (AccessibilityChannel::readElementFrame(window, ax) != windowFrame ||
        AccessibilityChannel::readElementFrame(mixer, ax) != mixerFrame ||
        AccessibilityChannel::readElementFrame(*owner, ax) != ownerFrame ||
        AccessibilityChannel::readElementFrame(bar, ax) != controlFrame)
        return std::nullopt;
    if (!barIsTheMixers() || lost || !AccessibilityChannel::checkpointPasses()) return std::nullopt;
    return MixerViewportPosition{bar, *owner, value, *windowFrame, *mixerFrame, *ownerFrame, *controlFrame};
}

// Brackets the strip frames between two observations of both bars, so a scroll during the loop
// shows up as a changed value or geometry. The frames keep the order of strips, which matters
// because callers compare them by index.
std::optional<HSA::MixerViewportGeometry> HSA::readMixerViewportGeometry() {
    const auto& ax = logic.ax;
    // A failed checkpoint, a different selected header or a moved focus marks the association lost
    // at once. A strip frame that cannot be read, further down, returns nothing and leaves that
    // decision to the caller.
    if (lost || !AccessibilityChannel::checkpointPasses() ||
        AccessibilityChannel::readExclusiveSelectedIndex(headers, ax) != std::optional<std::size_t>(expectedIndex) ||
        !proveExpectedFocus()) {
        lost = true;
        return std::nullopt;
    }
    if (!proveOwnership(true, std::nullopt, true, std::nullopt) || !proveSelectionAndFocus()) return std::nullopt;

    auto horizontal = observeMixerScrollPosition(true);
    auto vertical = observeMixerScrollPosition(false);
    std::vector<AXRect> frames;
    frames.reserve(strips.size());
    for (const auto& strip : strips) {
        if (!AccessibilityChannel::checkpointPasses()) return std::nullopt;
        auto frame = AccessibilityChannel::readElementFrame(strip, ax);
        if (!frame) return std::nullopt; // all frames or none
        frames.push_back(*frame);
    }
    auto horizontalAgain = observeMixerScrollPosition(true);
    auto verticalAgain = observeMixerScrollPosition(false);
    // A bar absent in both observations is stable. One that appears, vanishes or goes from 0.25 to
    // 0.26 between them voids the whole reading.
    if (!stableAxis(horizontal, horizontalAgain) || !stableAxis(vertical, verticalAgain)) return std::nullopt;
    if (!isStillHeld()) return std::nullopt;
    return MixerViewportGeometry{window, mixer, headers, document, std::move(frames), horizontalAgain, verticalAgain};
}

// With no expected viewport there is nothing to compare, as when observeSelectionPairs found
// neither bar. Otherwise an unreadable geometry counts as a change and costs the association.
bool HSA::proveMixerViewportUnchanged() {
    if (!expectedMixerViewport) return true;
    auto current = readMixerViewportGeometry();
    if (!current || !current->hasSameViewport(*expectedMixerViewport)) {
        lost = true;
        return false;
    }
    return true;
}

// Meant to follow a write of value to control: it reads the geometry afresh, checks that the
// difference is what that one write explains, and makes the result the new expected viewport. A
// refusal sets lost, since the Mixer then stands somewhere unaccounted for.
bool HSA::acceptMixerViewportScroll(const AXElement& control, double value) {
    if (!expectedMixerViewport) return true;
    auto refuse = [this] {
        lost = true;
        return false;
    };
    auto current = readMixerViewportGeometry();
    if (!current) return refuse();
    const MixerViewportGeometry& expected = *expectedMixerViewport;
    auto axisAccepted = [&](const std::optional<MixerViewportPosition>& was,
                            const std::optional<MixerViewportPosition>& now) {
        if (!was) return !now;
        if (!now || !now->hasSameGeometry(*was)) return false;
        // The scrolled bar must show exactly the value the caller wrote; the other one is untouched.
        return was->control == control ? now->value == value : now->value == was->value;
    };
    if (!axisAccepted(expected.horizontal, current->horizontal) || !axisAccepted(expected.vertical, current->vertical))
        return refuse();
    if (expected.frames.empty() || current->frames.empty()) return refuse();
    // The first strip defines the shift and the others must share it. If it goes from x 300 to
    // 180, dx is -120 and a strip that stood at 400 has to be at 280.
    const double dx = current->frames.front().origin.x - expected.frames.front().origin.x;
    const double dy = current->frames.front().origin.y - expected.frames.front().origin.y;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return refuse();
    // A sideways shift is accepted only when control is the horizontal bar, and an up or down
    // shift, below, only when it is the vertical one.
    if (dx != 0 && !(expected.horizontal && expected.horizontal->control == control)) return refuse();
    if (dy != 0 && !(expected.vertical && expected.vertical->control == control)) return refuse();
    const std::size_t common = std::min(expected.frames.size(), current->frames.size());
    for (std::size_t i = 0; i < common; ++i)
        if (!AccessibilityChannel::isRigidShift(expected.frames[i], current->frames[i], dx, dy)) return refuse();
    // Has to come last: expected is a reference into the object replaced here, and current is
    // moved from.
    expectedMixerViewport = std::move(*current);
    return true;
}

std::optional<std::vector<AXElement>> HSA::readOwnedMixerMenus(const AXElement& container, const AXElement& viewButton,
                                                               const std::vector<AXElement>& viewPath,
                                                               const AXElement& mixerParent) {
    return MV::readOwnedMixerMenus(container, app, viewButton, viewPath, mixerParent, logic.ax);
}

std::optional<AXElement> HSA::findMenuItem(const AXElement& menu, const AXLocalePolicy::LabelSet& label) {
    return MV::findMenuItem(menu, label, logic.ax);
}

// The destructor of RefusalLine calls this on every way out of restoreMixerViewport, so finished
// must be true before a successful return or the run is logged as refused.
void HSA::logScrollToRecoveryRefusal(bool finished, const std::string& stage) {
    if (!finished) Log::info("Owned Mixer Scroll To recovery refused at " + stage, "ax");
}

} // namespace corvane
