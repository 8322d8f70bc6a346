/*
 * Builds the node specs of windows and toggles that resemble others in role or shape. The
 * functions only return data: the caller places the nodes in the view. A dialog's controls take
 * their keys from the window's key, whereas the legend toggles have fixed keys and take their
 * state from the model.
 */
#include "SimulatedLogic/LookAlikes.hpp"

namespace corvane::simlogic {

using platform::AXRect;
using platform::AXValue;

namespace {

// The common base: each node starts enabled and without actions, which the callers add.
NodeSpec spec(std::string key, std::string_view role, AXRect frame) {
    NodeSpec n;
    n.key = std::move(key);
    n.attributes["AXRole"] = AXValue(std::string(role));
    n.attributes["AXEnabled"] = AXValue(true);
    n.frame = frame;
    return n;
}

// Offsets are relative to the frame's origin, while width and height replace the frame's own.
AXRect inset(AXRect frame, double dx, double dy, double w, double h) {
    return AXRect{{frame.origin.x + dx, frame.origin.y + dy}, {w, h}};
}

} // namespace

// These words have to match the branches of lookAlikeWindow; any other word gets a window with the
// dialog subrole and no children.
bool isKnownLookAlike(std::string_view kind) {
    return kind == "plugin_editor" || kind == "smart_controls" || kind == "input_source";
}

LookAlikeWindow lookAlikeWindow(const Dialog& dialog, const std::string& key, AXRect frame, const LabelFunction& label) {
    LookAlikeWindow w;
    w.attributes["AXSubrole"] = AXValue("AXDialog");
    if (dialog.lookAlike == "plugin_editor") {
        // A plug-in window: titled, with a close button and the plug-in header's bypass toggle.
        NodeSpec close = spec(key + "/close", "AXButton", inset(frame, 8, 6, 14, 14));
        close.attributes["AXSubrole"] = AXValue("AXCloseButton");
        close.actions = {"AXPress"};
        // The window refers to its close button by key, so the same node must also be among the
        // children.
        w.elementRefs["AXCloseButton"] = close.key;
        NodeSpec bypass = spec(key + "/bypass", "AXCheckBox", inset(frame, 30, 4, 18, 18));
        bypass.attributes["AXDescription"] = AXValue(label("bypass"));
        bypass.attributes["AXValue"] = AXValue(0);
        bypass.actions = {"AXPress"};
        w.children = {close, bypass};
    } else if (dialog.lookAlike == "smart_controls") {
        // The docked Smart Controls pane: untitled, with its toggle described by help text only.
        w.attributes["AXTitle"] = AXValue(std::string());
        // It has no title or description, so a lookup by either finds nothing here.
        NodeSpec toggle = spec(key + "/smartcontrols", "AXButton", inset(frame, 10, 10, 24, 24));
        toggle.attributes["AXHelp"] = AXValue(label("Smart Controls"));
        toggle.actions = {"AXPress"};
        w.children = {toggle};
    } else if (dialog.lookAlike == "input_source") {
        // The keyboard input-source window: untitled, its only control a layout button.
        w.attributes["AXTitle"] = AXValue(std::string());
        NodeSpec layout = spec(key + "/layout", "AXButton", inset(frame, 10, 10, 40, 24));
        layout.attributes["AXDescription"] = AXValue("com.apple.keylayout.US");
        layout.actions = {"AXPress"};
        w.children = {layout};
    }
    return w;
}

std::vector<NodeSpec> legendLookAlikes(const Model& model, const LabelFunction& label, AXRect frame) {
    NodeSpec catchPlayhead = spec("tracks/catchplayhead", "AXCheckBox", inset(frame, 0, 0, 24, 24));
    catchPlayhead.attributes["AXDescription"] = AXValue(label("Catch Playhead"));
    // Toggles report their state as the number 1 or 0, read from the model at each call.
    catchPlayhead.attributes["AXValue"] = AXValue(model.ui.catchPlayhead ? 1 : 0);
    catchPlayhead.actions = {"AXPress"};
    NodeSpec loopBrowser = spec("tracks/loopbrowser", "AXCheckBox", inset(frame, 30, 0, 24, 24));
    loopBrowser.attributes["AXDescription"] = AXValue(label("Loop Browser"));
    loopBrowser.attributes["AXValue"] = AXValue(model.ui.loopBrowserShown ? 1 : 0);
    loopBrowser.actions = {"AXPress"};
    return {catchPlayhead, loopBrowser};
}

} // namespace corvane::simlogic
