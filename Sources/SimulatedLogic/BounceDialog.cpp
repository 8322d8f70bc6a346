#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <tuple>

// File > Bounce > Project or Section…: the Bounce window (a dialog titled "Bounce" and the project's
// name, Cancel and OK, nothing ever bounced here), and the bounce script as System Events runs it:
// the menus looked up among the script's forms, the item clicked, the front window's (and its first
// sheet's) name compared with the script's forms, counting only what is new when the script counted
// the windows before its click. The click is kept among the received events.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

const std::string kBounce = "bouncewindow";

bool offers(const std::vector<std::string>& forms, const std::string& shown) {
    return std::find(forms.begin(), forms.end(), shown) != forms.end();
}

} // namespace

void renderBounceWindow(ViewBuilder& b, const Model& m, std::vector<std::string>& windows,
                        std::optional<std::string>& focusedWindow) {
    if (!m.projectPanels.bounceOpen || !m.project.open) return;
    NodeSpec& w = b.add(kBounce, "AXWindow", rect(470, 200, 500, 400));
    w.attributes["AXTitle"] = AXValue(b.L("Bounce") + " \u201c" + m.project.name + "\u201d");
    w.attributes["AXSubrole"] = AXValue("AXDialog");
    w.attributes["AXModal"] = AXValue(true);
    using Button = std::tuple<std::string, const char*, double>;
    for (const auto& [key, english, x] : {Button{kBounce + "/cancel", "Cancel", 760.0}, Button{kBounce + "/ok", "OK", 860.0}}) {
        NodeSpec& n = b.add(key, "AXButton", rect(x, 560, 90, 28));
        n.attributes["AXTitle"] = AXValue(b.L(english));
        n.actions = {"AXPress"};
        b.child(kBounce, key);
    }
    windows.push_back(kBounce);
    focusedWindow = kBounce;
}

std::optional<AXError> SimulatedLogicPro::Impl::bounceWindowAction(const std::string& key, const std::string& action) {
    if (!startsWith(key, kBounce)) return std::nullopt;
    if (action != "AXPress") return AXError::actionUnsupported;
    // Cancel and OK both close it; the bounce itself is not modelled.
    if (key != kBounce) model.projectPanels.bounceOpen = false;
    return AXError::success;
}

std::string SimulatedLogicPro::Impl::bounceScript(const BounceScriptRequest& r) {
    // The front window (and its sheets) as System Events lists them: front to back, windows only.
    auto frontWindow = [this]() -> std::pair<std::size_t, const NodeSpec*> {
        const NodeSpec* app = renderedNode("app");
        std::size_t count = 0;
        const NodeSpec* front = nullptr;
        if (app)
            for (const auto& key : app->children) {
                const NodeSpec* n = renderedNode(key);
                if (!n || n->attributes.at("AXRole").string() != "AXWindow") continue;
                if (!front) front = n;
                ++count;
            }
        return {count, front};
    };
    auto sheetsOf = [this](const NodeSpec* window) {
        std::vector<const NodeSpec*> sheets;
        if (window)
            for (const auto& key : window->children)
                if (const NodeSpec* n = renderedNode(key); n && n->attributes.at("AXRole").string() == "AXSheet")
                    sheets.push_back(n);
        return sheets;
    };
    auto titleOf = [](const NodeSpec* n) {
        auto it = n->attributes.find("AXTitle");
        return it != n->attributes.end() ? it->second.string().value_or("") : std::string();
    };

    model.ui.frontmost = true; // set frontmost to true
    render();
    const std::string fileTitle = fileMenuBarTitle(language, [this](std::string_view e) { return label(e); });
    if (!offers(r.fileForms, fileTitle) || !offers(r.bounceForms, label("Bounce"))) return "BOUNCE_MENU_ITEM_NOT_FOUND";
    const auto [windowsBefore, frontBefore] = frontWindow();
    const std::size_t sheetsBefore = sheetsOf(frontBefore).size();
    if (!offers(r.targetForms, label("Project or Section\u2026"))) {
        closeMenus(); // key code 53
        return "BOUNCE_MENU_ITEM_NOT_FOUND";
    }
    // Clicking a disabled item answers nothing and changes nothing, but the click was made.
    events.append(ReceivedEvent{"menu Bounce > Project or Section\u2026"});
    if (model.project.open) projectMenuCommand("Bounce/menu/Project or Section\u2026");
    render();
    const auto [windowsAfter, front] = frontWindow();
    std::string seen;
    if (front && (!r.countsBefore || windowsAfter > windowsBefore)) seen = titleOf(front);
    const auto sheets = sheetsOf(front);
    // Appended in two steps: GCC 12 at -O3 takes `" " + temporary` for an overlapping copy (-Wrestrict).
    if (!sheets.empty() && (!r.countsBefore || sheets.size() > sheetsBefore)) {
        seen += ' ';
        seen += titleOf(sheets.front());
    }
    for (const auto& form : r.seenForms)
        if (!form.empty() && seen.find(form) != std::string::npos) return "BOUNCE_DIALOG_OPENED";
    return "BOUNCE_DIALOG_NOT_FOUND";
}

std::string SimulatedLogicPro::runBounceScript(const BounceScriptRequest& request) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running) return "BOUNCE_MENU_ITEM_NOT_FOUND";
    auto answer = impl_->bounceScript(request);
    impl_->render();
    return answer;
}

} // namespace corvane::simlogic
