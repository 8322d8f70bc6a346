// Custody of a native pop-up opened under a held association: the selection, the Mixer, the
// application and the window are the recorded ones, and keyboard focus is either still where the
// association parked it or inside this very pop-up's search field (Logic Pro may move it there when
// the pop-up opens). In output-read mode an output pop-up that left the application itself focused
// is accepted too. The first stage that fails refuses; the stage lines say where.

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

using HSA = AccessibilityChannel::HeldSelectionAssociation;

// The output read's stage line is written once, when the call ends, after the stage's own line.
struct StageLine {
    HSA& association;
    bool outputRead;
    std::string stage = "original_selection_root_focus";
    bool proven = false;
    ~StageLine() { association.logNativeOutputPopupRefusal(outputRead, proven, stage); }
};

bool roleIsOneOf(const std::optional<std::string>& role, std::initializer_list<std::string_view> roles) {
    if (!role) return false;
    for (auto wanted : roles)
        if (*role == wanted) return true;
    return false;
}

} // namespace

bool HSA::provePopupCustody(const AXElement& popup, const std::optional<AXMixerStripBinding::Binding>& stripBinding) {
    const auto& ax = logic.ax;
    StageLine line{*this, stripBinding.has_value()};
    auto loseAndRefuse = [this](const char* text = nullptr) {
        if (text) Log::info(text, "ax");
        lost = true;
        return false;
    };
    auto refuse = [](const char* text) {
        Log::info(text, "ax");
        return false;
    };
    auto selectionHeld = [&] {
        return AccessibilityChannel::readExclusiveSelectedIndex(headers, ax) == std::optional<std::size_t>(expectedIndex);
    };
    auto focusNow = [&] { return AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax); };

    std::optional<AXElement> focused;
    if (!lost && AccessibilityChannel::checkpointPasses() && selectionHeld() && ownsOpenMenu(popup, stripBinding))
        focused = focusNow();
    if (!focused) return loseAndRefuse("Input popup ownership refused: original selection/root/focus");

    line.stage = "original_passive_metadata";
    if (!proveFocusedElementIsHeld(expectedFocus) || !proveSelectedChildUnchanged())
        return refuse("Input popup ownership refused: original passive association metadata");

    if (*focused == expectedFocus) {
        line.stage = "passive_focus_ownership";
        const bool held = proveExpectedFocus() && proveOwnership(true, popup, true, stripBinding) && selectionHeld() &&
                          focusNow() == std::optional(expectedFocus) && proveSelectedChildUnchanged() &&
                          proveFocusedElementIsHeld(expectedFocus) && focusNow() == std::optional(expectedFocus);
        if (!held) return loseAndRefuse();
        if (stripBinding && !ownsOpenMenu(popup, stripBinding)) return loseAndRefuse();
        line.proven = true;
        return true;
    }

    auto role = AXHelpers::readStringAttribute(*focused, "AXRole", ax);
    line.stage = "search_field_role_" + role.value_or("unread");
    if (!role) return loseAndRefuse();
    if (stripBinding && *role == "AXApplication" && *focused == app) {
        // An output pop-up may leave the application itself focused, with no menu under the Mixer.
        line.stage = "native_application_focus";
        auto mixerMenus = AccessibilityChannel::readChildMenu(mixer, ax);
        if (!mixerMenus || !mixerMenus->empty() || !ownsOpenMenu(popup, stripBinding)) return loseAndRefuse();
    } else {
        if (*role != "AXTextField") return loseAndRefuse();
        auto popupChildren = AXHelpers::readChildrenResult(popup, ax);
        if (!popupChildren) return loseAndRefuse();
        auto parent = AXHelpers::readElementAttribute(*focused, "AXParent", ax);
        if (!parent) return loseAndRefuse();
        if (*parent == popup) {
            line.stage = "direct_search_field_membership";
            if (!AccessibilityChannel::occursExactlyOnce(*focused, *popupChildren)) return loseAndRefuse();
        } else {
            // The field may sit one level down, in a group or a menu item of the pop-up.
            line.stage = "nested_search_field_membership";
            if (!AccessibilityChannel::occursExactlyOnce(*parent, *popupChildren)) return loseAndRefuse();
            if (!roleIsOneOf(AXHelpers::readStringAttribute(*parent, "AXRole", ax), {"AXGroup", "AXMenuItem"}))
                return loseAndRefuse();
            auto grandparent = AXHelpers::readElementAttribute(*parent, "AXParent", ax);
            if (!grandparent || !(*grandparent == popup)) return loseAndRefuse();
            auto siblings = AXHelpers::readChildrenResult(*parent, ax);
            if (!siblings || !AccessibilityChannel::occursExactlyOnce(*focused, *siblings)) return loseAndRefuse();
        }
    }

    line.stage = "search_field_popup_bookend";
    if (!ownsOpenMenu(popup, stripBinding) || focusNow() != focused)
        return loseAndRefuse("Input popup ownership refused: reciprocal focus/root");

    line.stage = "complete_native_ownership";
    if (!proveOwnership(true, popup, true, stripBinding))
        return refuse("Input popup ownership refused: full association custody");

    line.stage = "final_native_focus";
    const bool settled = selectionHeld() && proveSelectedChildUnchanged() && proveFocusedElementIsHeld(expectedFocus) &&
                       proveWindowIdentity() && logic.logicProPID && logic.logicProPID() == std::optional(pid) &&
                       logic.focusedApplicationPID && logic.focusedApplicationPID() == std::optional(pid) &&
                       AccessibilityChannel::checkpointPasses() && focusNow() == focused;
    if (!settled) return loseAndRefuse();
    line.proven = true;
    return true;
}

} // namespace corvane
