#pragma once

// A small Logic Pro window tree for the modal reading and reconciliation: an application with a
// main window, optional further windows and a menu bar, read through the production helper runtime
// over the platform's in-memory Accessibility backend. Pauses and AppleScript runs are recorded.

#include <string>
#include <vector>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Modal/ModalReconcile.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::testing {

struct ModalFixture : AXFixture {
    AXElement application = app();
    AXElement mainWindow = node("AXWindow", {{"AXModal", false}, {"AXTitle", "Song.logicx"}});
    AXElement menuBar = node("AXMenuBar");
    std::vector<AXElement> windows{mainWindow};
    bool running = true;
    std::vector<double> pauses;
    std::vector<std::string> scripts;
    ChannelResult scriptAnswer = ChannelResult::success("escaped");
    std::vector<std::string> logLines;

    ModalFixture() {
        tree->setAttribute(application, "AXMainWindow", AXValue(mainWindow));
        tree->setAttribute(application, "AXMenuBar", AXValue(menuBar));
        publishWindows();
        Log::overrideConfigurationForTesting(static_cast<int>(Log::Level::info), false);
        Log::resetRateTableForTesting();
        Log::setSinkForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    ~ModalFixture() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }

    void publishWindows() { tree->setAttribute(application, "AXWindows", AXValue::elements(windows)); }

    ModalReconcile::Runtime logic() {
        ModalReconcile::Runtime r;
        r.logicProPID = [this]() -> std::optional<std::int32_t> {
            if (!running) return std::nullopt;
            return pid;
        };
        r.ax = runtime;
        r.executeAppleScript = [this](const std::string& script) {
            scripts.push_back(script);
            return scriptAnswer;
        };
        r.sleep = [this](double seconds) { pauses.push_back(seconds); };
        return r;
    }

    AXElement button(const std::string& title, bool enabled = true) {
        return node("AXButton", {{"AXTitle", title}, {"AXEnabled", enabled}});
    }

    // A sheet attached to the main window through AXSheets and its children.
    AXElement attachSheet(std::vector<AXElement> buttons, const std::string& description = "") {
        AXElement sheet = node("AXSheet", {{"AXDescription", description}}, std::move(buttons));
        tree->setChildren(mainWindow, {sheet});
        tree->setAttribute(mainWindow, "AXSheets", AXValue::elements({sheet}));
        return sheet;
    }

    // A modal top-level dialog window.
    AXElement addDialog(std::vector<AXElement> buttons, const std::string& subrole = "AXDialog",
                        const std::string& title = "Alert") {
        AXElement dialog =
            node("AXWindow", {{"AXModal", true}, {"AXSubrole", subrole}, {"AXTitle", title}}, std::move(buttons));
        windows.push_back(dialog);
        publishWindows();
        return dialog;
    }

    void closeWindow(const AXElement& window) {
        std::erase(windows, window);
        publishWindows();
        tree->removeElement(window);
    }

    // A menu bar with one item whose menu is open.
    AXElement openMenu() {
        AXElement item = node("AXMenuBarItem", {{"AXTitle", "Track"}, {"AXSelected", true}});
        tree->setChildren(menuBar, {node("AXMenuBarItem", {{"AXTitle", "File"}, {"AXSelected", false}}), item});
        return item;
    }

    std::size_t presses(const AXElement& e) { return tree->callCount(platform::AXCall::performAction, e, "AXPress"); }

    std::size_t linesContaining(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& l : logLines)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
};

} // namespace corvane::testing
