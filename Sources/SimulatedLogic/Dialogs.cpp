/*
 * Draws the model's dialogs into the accessibility tree and carries out presses and keys aimed at
 * them. Rendering keys each dialog by its id, and an action or key event finds its way back to the
 * same Dialog through that key or through the front dialog. Both routes end in pressDialogButton,
 * which logs the answer and drops the dialog from the model. The Impl methods take no lock
 * themselves, while the two public ones lock the shared mutex first.
 */
#include "SimulatedLogic/LookAlikes.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>

// Dialogs: blocking ones (windows or sheets of the main window), the harmless look-alikes the
// system must not take for them, and what pressing their buttons and keys does.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXRect;
using platform::AXValue;

// --- Rendering ------------------------------------------------------------------------------

void renderDialog(ViewBuilder& b, const Dialog& d, const std::string& parent, bool sheet) {
    // Buttons, text and panes are keyed below this, as in "dialog/12/button/1", and dialogOfKey
    // takes the same form apart again, so the two must change together.
    const std::string key = "dialog/" + std::to_string(d.id);
    AXRect frame = sheet ? rect(470, 52, 500, 200) : rect(470, 300, 500, 200);
    NodeSpec& w = b.add(key, sheet ? "AXSheet" : "AXWindow", frame);
    w.attributes["AXTitle"] = AXValue(d.title);
    if (!sheet) {
        w.attributes["AXSubrole"] = AXValue(d.style == DialogStyle::systemDialog ? "AXSystemDialog" : "AXDialog");
        // A system dialog reads as modal even when it doesn't block, and a look-alike loses the
        // attribute again further down.
        w.attributes["AXModal"] = AXValue(d.style == DialogStyle::systemDialog || d.blocking);
        w.attributes["AXMain"] = AXValue(false);
        w.attributes["AXMinimized"] = AXValue(false);
    }
    b.child(parent, key);
    if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) {
        // Untitled panes that look like dialogs: one control and nothing else.
        w.attributes["AXTitle"] = AXValue(std::string());
        NodeSpec& only = b.add(key + "/button/0", "AXButton", rect(frame.origin.x + 10, frame.origin.y + 10, 40, 20));
        only.attributes["AXDescription"] = d.style == DialogStyle::inputSource
                                               ? AXValue(std::string("com.apple.keylayout.US"))
                                               : AXValue(b.L("Smart Controls"));
        only.actions = {"AXPress"};
        b.child(key, key + "/button/0");
        return;
    }
    // Only a window can be a look-alike: a sheet with lookAlike set still gets the plain text and
    // buttons. The look-alike's attributes overwrite those set above, and its own children take
    // the place of the text and button row.
    if (!sheet && !d.lookAlike.empty()) {
        auto look = lookAlikeWindow(d, key, frame, [&b](std::string_view e) { return b.L(e); });
        for (const auto& [k, v] : look.attributes) b.node(key).attributes[k] = v;
        for (const auto& [k, v] : look.elementRefs) b.node(key).elementRefs[k] = v;
        b.node(key).attributes.erase("AXModal");
        b.addNodes(key, look.children);
        return;
    }
    NodeSpec& text = b.add(key + "/text", "AXStaticText", rect(frame.origin.x + 20, frame.origin.y + 30, 460, 40));
    text.attributes["AXValue"] = AXValue(d.title);
    b.child(key, key + "/text");
    // Buttons stand 110 apart and are 100 wide, so in a window the first is at x 490, the second
    // at 600 and the third at 710.
    double x = frame.origin.x + 20;
    for (std::size_t i = 0; i < d.buttons.size(); ++i) {
        std::string bkey = key + "/button/" + std::to_string(i);
        NodeSpec& btn = b.add(bkey, "AXButton", rect(x, frame.origin.y + 150, 100, 28));
        btn.attributes["AXTitle"] = AXValue(d.buttons[i]);
        btn.actions = {"AXPress"};
        b.child(key, bkey);
        if (d.defaultButton && *d.defaultButton == d.buttons[i]) b.node(key).elementRefs["AXDefaultButton"] = bkey;
        // A scene may carry the English word or the one of the shown language, and either makes
        // this the cancel button; dialogTakesKey accepts the same two for Escape.
        if (d.buttons[i] == "Cancel" || d.buttons[i] == b.L("Cancel")) b.node(key).elementRefs["AXCancelButton"] = bkey;
        x += 110;
    }
}

// --- Behaviour ------------------------------------------------------------------------------

Dialog* SimulatedLogicPro::Impl::dialogOfKey(const std::string& key, std::string* rest) {
    // For "dialog/12/button/1" the tail is "12/button/1", so the id is 12 and rest becomes
    // "button/1". A key without a second slash leaves rest empty. The pointer returned points into
    // model.dialogs and lasts only until that list changes.
    if (!startsWith(key, "dialog/")) return nullptr;
    std::string tail = key.substr(7);
    auto slash = tail.find('/');
    std::uint64_t id = std::strtoull(tail.substr(0, slash).c_str(), nullptr, 10);
    if (rest) *rest = slash == std::string::npos ? "" : tail.substr(slash + 1);
    for (auto& d : model.dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

// On an accepted press the dialog is erased, so d must not be used by the caller afterwards. Every
// early return leaves the dialog on screen and the log untouched.
AXError SimulatedLogicPro::Impl::pressDialogButton(Dialog& d, std::size_t index) {
    if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) return AXError::success;
    if (index >= d.buttons.size()) return AXError::invalidUIElement;
    // The New Track sheet's Cancel stays disabled (TrackMenu.cpp).
    if (model.ui.newTrackSheetId == d.id && index == 0) return AXError::cannotComplete;
    // The delete sheet can refuse its Delete button with an error, or report success and stay
    // open; a caller sees the second only by looking for the sheet again.
    if (model.ui.deleteSheet == d.id && d.buttons[index] == label("Delete")) {
        if (model.ui.deleteButton == InterfaceState::DeleteButton::refuses) return AXError::cannotComplete;
        if (model.ui.deleteButton == InterfaceState::DeleteButton::ignores) return AXError::success;
    }
    dialogLog.append(d.title + ": " + d.buttons[index]);
    // The id is copied because erasing by a reference into the same list would compare against an
    // element that is being moved or destroyed.
    const std::uint64_t id = d.id;
    trackDialogAnswered(id, d.buttons[index]);
    std::erase_if(model.dialogs, [id](const Dialog& x) { return x.id == id; });
    return AXError::success;
}

// A window that is neither blocking, a sheet nor a system dialog lets keys pass. The two untitled
// panes do so whatever their flags say.
bool SimulatedLogicPro::Impl::takesInput(const Dialog& d) {
    if (d.style == DialogStyle::inputSource || d.style == DialogStyle::smartControls) return false;
    return d.blocking || d.sheet || d.style == DialogStyle::systemDialog;
}

// The newest dialog is last in the list, so the search runs backwards.
Dialog* SimulatedLogicPro::Impl::frontDialog() {
    for (auto it = model.dialogs.rbegin(); it != model.dialogs.rend(); ++it)
        if (takesInput(*it)) return &*it;
    return nullptr;
}

// Nothing is returned for a key that isn't a dialog's button, which tells the caller that the
// action wasn't handled here.
std::optional<AXError> SimulatedLogicPro::Impl::dialogAction(const std::string& key, const std::string& action) {
    std::string rest;
    if (Dialog* d = dialogOfKey(key, &rest)) {
        if (startsWith(rest, "button/")) return pressDialogButton(*d, std::strtoull(rest.c_str() + 7, nullptr, 10));
    }
    return std::nullopt;
}

// A blocking dialog or sheet takes every key: Return presses its default button, Escape its
// Cancel button.
bool SimulatedLogicPro::Impl::dialogTakesKey(const platform::KeyboardEvent& k) {
    Dialog* d = frontDialog();
    if (!d) return false;
    if (isReturnKey(k) && d->defaultButton) {
        // If the default button isn't among the buttons, the index equals their count and
        // pressDialogButton turns it down; the key still counts as taken.
        auto it = std::find(d->buttons.begin(), d->buttons.end(), *d->defaultButton);
        pressDialogButton(*d, static_cast<std::size_t>(it - d->buttons.begin()));
    } else if (k.virtualKey == platform::keycode::escape) {
        auto it = std::find_if(d->buttons.begin(), d->buttons.end(),
                               [&](const std::string& b) { return b == "Cancel" || b == label("Cancel"); });
        if (it != d->buttons.end()) pressDialogButton(*d, static_cast<std::size_t>(it - d->buttons.begin()));
    }
    return true;
}

std::vector<std::string> SimulatedLogicPro::dialogButtonLog() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->dialogLog.snapshot();
}

void SimulatedLogicPro::showDialog(Dialog dialog) {
    std::lock_guard lock(impl_->mutex);
    // Whatever id the caller set is dropped, so that assignIds gives the dialog one of the model's
    // own.
    dialog.id = 0;
    impl_->model.dialogs.push_back(std::move(dialog));
    impl_->model.assignIds();
    impl_->render();
}

} // namespace corvane::simlogic
