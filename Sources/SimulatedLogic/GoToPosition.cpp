/*
 * The dialog lives in three fields of the model's ui: whether it is open, whether it floats, and
 * the text typed so far. Rendering draws the window from them, while key presses and the floating
 * form's buttons change them. Return parses the text into ticks and sets the playhead. The scene
 * reader and writer carry the form and the open flag, but not the text.
 */
#include "SimulatedLogic/GoToPositionScene.hpp"
#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The Go To Position dialog: opened by its key command or the Navigate menu's leaf (as the
// osascript substitute's dialog script does), a field that takes a musical position ("9.1.1.1") or
// a time code ("00:00:08:12"); Command-A selects the field, Return moves the playhead, Escape
// closes it.

namespace corvane::simlogic {

using platform::AXValue;

// Both forms share the window and its field; only the floating one gets a close button and a
// Cancel button. It draws regardless of the open flag, so the caller has to check that.
void renderGoToPosition(ViewBuilder& b, const Model& m) {
    const std::string key = "gotoposition";
    NodeSpec& w = b.add(key, "AXWindow", rect(520, 300, 400, 140));
    w.attributes["AXTitle"] = AXValue(b.L("Go To Position"));
    w.attributes["AXSubrole"] = AXValue(m.ui.goToPositionFloating ? "AXFloatingWindow" : "AXDialog");
    w.attributes["AXModal"] = AXValue(true);
    w.attributes["AXMain"] = AXValue(false);
    w.attributes["AXMinimized"] = AXValue(false);
    b.child("app", key);
    if (m.ui.goToPositionFloating) {
        NodeSpec& close = b.add(key + "/close", "AXButton", rect(526, 304, 14, 14));
        close.attributes["AXSubrole"] = AXValue("AXCloseButton");
        close.actions = {"AXPress"};
        b.child(key, key + "/close");
        button(b, key, key + "/cancel", "Cancel", rect(760, 400, 70, 24));
        // w is written after more nodes were added, so references from b.add must stay valid
        // across later adds.
        w.elementRefs["AXCloseButton"] = key + "/close";
    }
    NodeSpec& field = b.add(key + "/field", "AXTextField", rect(540, 340, 200, 24));
    field.attributes["AXValue"] = AXValue(m.ui.goToPositionText);
    b.child(key, key + "/field");
}

namespace {

// Bars from a time code at the project's tempo and signature.
long long ticksOfTimeCode(const std::string& text, double tempo) {
    // Parts fill from the left and missing ones stay zero, so "1:30" reads as one hour thirty
    // minutes. Text that is not a number counts as 0.
    long long parts[4] = {0, 0, 0, 0};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        auto colon = text.find(':', start);
        parts[i] = std::atoll(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start).c_str());
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    // The fourth part counts frames at 25 per second: "00:00:08:12" gives 8.48 seconds, which at
    // tempo 120 is 16.96 beats. The cast below drops any fraction of a tick.
    double seconds = static_cast<double>(parts[0] * 3600 + parts[1] * 60 + parts[2]) + static_cast<double>(parts[3]) / 25.0;
    return static_cast<long long>(seconds * tempo / 60.0 * kTicksPerBeat);
}

} // namespace

std::optional<platform::AXError> SimulatedLogicPro::Impl::goToPositionAction(const std::string& key,
                                                                          const std::string& action) {
    // nullopt tells the caller that the key is not one of this dialog's buttons. For its own
    // buttons, actions other than AXPress answer success and change nothing.
    if (key != "gotoposition/cancel" && key != "gotoposition/close") return std::nullopt;
    if (action == "AXPress") {
        model.ui.goToPositionOpen = false;
        model.ui.goToPositionText.clear();
    }
    return platform::AXError::success;
}

// Returns an error text, or nullopt when the scene was accepted. Members left out keep the model's
// current values. The form is stored before open is checked, so an error in open leaves the new
// form in place.
std::optional<std::string> readGoToPositionScene(const nlohmann::ordered_json& o, Model& m) {
    const std::string w = "goToPosition";
    if (!o.is_object()) return w + ": must be an object";
    for (const auto& [key, value] : o.items())
        if (key != "form" && key != "open") return w + "." + key + ": unknown member \"" + key + "\" (allowed: form, open)";
    if (o.contains("form")) {
        if (!o["form"].is_string() || (o["form"] != "dialog" && o["form"] != "floating"))
            return w + ".form: must be \"dialog\" or \"floating\"";
        m.ui.goToPositionFloating = o["form"] == "floating";
    }
    if (o.contains("open")) {
        if (!o["open"].is_boolean()) return w + ".open: must be true or false";
        m.ui.goToPositionOpen = o["open"].get<bool>();
    }
    return std::nullopt;
}

std::optional<nlohmann::ordered_json> dumpGoToPositionScene(const Model& m) {
    // A closed dialog in the plain form is the default and is left out of the dump.
    if (!m.ui.goToPositionFloating && !m.ui.goToPositionOpen) return std::nullopt;
    return nlohmann::ordered_json{{"form", m.ui.goToPositionFloating ? "floating" : "dialog"},
                                  {"open", m.ui.goToPositionOpen}};
}

// While the dialog is open it consumes every key, including Command shortcuts it has no use for;
// when closed it lets them all pass.
bool SimulatedLogicPro::Impl::goToPositionTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.goToPositionOpen) return false;
    namespace kc = platform::keycode;
    const bool shift = (k.flags & platform::eventflags::shift) != 0;
    // Command-A selects the field's text, so what is typed next replaces it.
    if ((k.flags & platform::eventflags::command) != 0) {
        // No selection is tracked: the text is emptied at once, which has the same effect for
        // typing that follows.
        if (k.virtualKey == kc::a) model.ui.goToPositionText.clear();
        return true;
    }
    if (isReturnKey(k)) {
        // The entry is copied first because closing the dialog clears the field. An empty or blank
        // entry just closes it, without asking whether a press is to be ignored.
        const std::string text = trim(model.ui.goToPositionText);
        model.ui.goToPositionOpen = false;
        model.ui.goToPositionText.clear();
        // A dialog that swallows its entry (armed as an ignored press on "gotoposition") closes
        // without moving the playhead.
        if (text.empty() || ignoresPress("gotoposition")) return true;
        if (text.find(':') != std::string::npos) {
            settlePlayhead();
            setPosition(ticksOfTimeCode(text, model.project.tempo));
        } else {
            settlePlayhead();
            setPosition(ticksOf(text, model.project.signature));
        }
        return true;
    }
    if (k.virtualKey == kc::escape) {
        model.ui.goToPositionOpen = false;
        model.ui.goToPositionText.clear();
        return true;
    }
    // The event's own text takes precedence; the US layout, with shift applied, is used only when
    // the event carries none.
    const std::string text = !k.unicodeText.empty() ? utf8(k.unicodeText) : usLayoutText(k.virtualKey, shift);
    model.ui.goToPositionText += text;
    return true;
}

} // namespace corvane::simlogic
