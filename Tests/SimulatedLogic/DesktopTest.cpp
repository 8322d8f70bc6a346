/*
 * Exercises the simulated desktop services around Logic Pro: the workspace, the window list and
 * the keyboard input sources, followed by the installation of a host and its deferred rendering.
 * The desktop object holds the state the services report, and its setters make a service fail, or
 * claim success without doing anything, so that both results can be told apart. Several tests
 * change this state step by step, so their expectations depend on the order of the lines.
 */
#include "SimFixture.hpp"

#include "Platform/PlatformHost.hpp"

using namespace simtest;

TEST_F(SimHostTest, WorkspaceListsAndActivatesApplications) {
    auto& ws = *host->workspace();
    auto apps = ws.runningApplications();
    ASSERT_EQ(apps.size(), 2u);
    auto front = ws.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, "com.apple.logic10");
    EXPECT_EQ(front->pid, logic().pid());
    EXPECT_EQ(ws.runningApplications("com.apple.logic10").size(), 1u);
    EXPECT_EQ(ws.applicationLocation("com.apple.logic10"), "/Applications/Logic Pro.app");
    EXPECT_FALSE(ws.applicationLocation("com.example.none"));
    auto version = ws.bundleVersion("/Applications/Logic Pro.app");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->shortVersion, "12.0.1");
    EXPECT_EQ(version->bundleVersion, "6000");

    auto& desktop = *host->desktop();
    // 101 is the pid of Finder, the other running application of the demo scene.
    desktop.setFrontmost(101);
    EXPECT_EQ(ws.frontmostApplication()->pid, 101);
    EXPECT_EQ(attr("app", "AXFrontmost").boolean(), false);
    // Three outcomes are told apart: fail returns false, claimWithoutEffect returns true but
    // leaves 101 in front, and succeed returns true and moves the front. A true result alone
    // therefore does not prove that the application came forward.
    desktop.setActivationBehaviour(ActivationBehaviour::fail);
    EXPECT_FALSE(ws.activate(logic().pid(), ActivationOptions::activateIgnoringOtherApps));
    desktop.setActivationBehaviour(ActivationBehaviour::claimWithoutEffect);
    EXPECT_TRUE(ws.activate(logic().pid(), ActivationOptions::activateIgnoringOtherApps));
    EXPECT_EQ(ws.frontmostApplication()->pid, 101);
    desktop.setActivationBehaviour(ActivationBehaviour::succeed);
    EXPECT_TRUE(ws.activate(logic().pid(), ActivationOptions::activateIgnoringOtherApps));
    EXPECT_EQ(ws.frontmostApplication()->pid, logic().pid());
    EXPECT_EQ(attr("app", "AXFrontmost").boolean(), true);
    // An unknown pid is refused even while activation is set to succeed.
    EXPECT_FALSE(ws.activate(99999, ActivationOptions::none));
    // Through Accessibility: the application asks to be frontmost, and the desktop agrees.
    desktop.setFrontmost(101);
    EXPECT_EQ(tree().setAttributeValue(el("app"), "AXFrontmost", AXValue(true)), AXError::success);
    EXPECT_EQ(ws.frontmostApplication()->pid, logic().pid());
    // Five requests were made up to here, four calls to activate and one through the attribute,
    // but the log holds four, so it is not a plain count of attempts.
    EXPECT_EQ(desktop.activationRequests().size(), 4u);

    logic().quit();
    EXPECT_EQ(ws.runningApplications("com.apple.logic10").size(), 0u);
    // Launching returns the pid of the simulated application, and the same object reports running
    // again.
    EXPECT_EQ(ws.launchApplication("com.apple.logic10"), logic().pid());
    EXPECT_TRUE(logic().running());
}

TEST_F(SimHostTest, WindowListFrontToBackWithLevels) {
    auto& wl = *host->windowList();
    auto list = wl.copyWindowInfo(WindowListOption::onScreenOnlyExcludingDesktop);
    ASSERT_TRUE(list);
    ASSERT_GE(list->size(), 3u);
    // The menu bar comes first because of its level, and the front application's windows follow,
    // so index 1 is the main window.
    EXPECT_EQ((*list)[0].layer, windowlevel::mainMenu);
    EXPECT_EQ((*list)[1].ownerPid, logic().pid());
    EXPECT_EQ((*list)[1].name, "Demo - Tracks");
    EXPECT_EQ((*list)[1].layer, windowlevel::normal);

    // The dialog is not a sheet, so it gets a window of its own in the list.
    Dialog d;
    d.title = "Alert";
    d.buttons = {"OK"};
    logic().showDialog(d);
    press("controlbar/displaymode", "AXShowMenu");
    list = wl.copyWindowInfo(WindowListOption::onScreenOnly);
    ASSERT_TRUE(list);
    // Level decides before anything else: menu bar, then the open pop-up menu, then the modal
    // dialog. The menu was opened after the dialog was shown, and its higher level also puts it in
    // front.
    EXPECT_EQ((*list)[1].layer, windowlevel::popUpMenu);
    EXPECT_EQ((*list)[2].layer, windowlevel::modalPanel);
    EXPECT_EQ((*list)[2].name, "Alert");

    host->desktop()->setFrontmost(101);
    list = wl.copyWindowInfo(WindowListOption::onScreenOnly);
    // With Finder in front, its window comes right after the menu bar, so the menu and dialog of
    // Logic Pro no longer hold those places.
    EXPECT_EQ((*list)[1].ownerName, "Finder");
    host->desktop()->setWindowListAvailable(false);
    // An unavailable list is an empty optional, which callers must tell apart from a list without
    // windows.
    EXPECT_FALSE(wl.copyWindowInfo(WindowListOption::onScreenOnly));
}

TEST_F(SimHostTest, KeyboardInputSources) {
    auto& input = *host->inputSources();
    auto current = input.currentKeyboardSource();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->identifier, "com.apple.keylayout.US");
    EXPECT_TRUE(current->asciiCapable);
    EXPECT_EQ(input.translate("com.apple.keylayout.US", keycode::z, false), "z");
    // A key code names a physical key, not a letter. German keyboards swap Y and Z, so the key
    // that types z on the US layout types y here.
    EXPECT_EQ(input.translate("com.apple.keylayout.German", keycode::z, false), "y");
    // The last argument is the shift state: the 1 key with shift gives an exclamation mark.
    EXPECT_EQ(input.translate("com.apple.keylayout.US", keycode::one, true), "!");
    EXPECT_FALSE(input.translate("com.apple.keylayout.US", keycode::f, false) == std::nullopt);

    // Zero means success. The Korean input method cannot type ASCII, so the ASCII-capable layout
    // is reported separately and is still the US one.
    EXPECT_EQ(input.select("com.apple.inputmethod.Korean.2SetKorean"), 0);
    EXPECT_FALSE(input.currentKeyboardSource()->asciiCapable);
    EXPECT_EQ(input.currentASCIICapableLayout()->identifier, "com.apple.keylayout.US");
    for (const auto& l : input.enabledLayouts()) EXPECT_TRUE(l.isKeyboardLayout) << l.identifier;

    // With noEffect the call returns 0 while the Korean source stays selected, so a caller has to
    // read the current source again to be sure.
    host->desktop()->setInputSelectionBehaviour(InputSelectionBehaviour::noEffect);
    EXPECT_EQ(input.select("com.apple.keylayout.ABC"), 0);
    EXPECT_EQ(input.currentKeyboardSource()->identifier, "com.apple.inputmethod.Korean.2SetKorean");
    host->desktop()->setInputSelectionBehaviour(InputSelectionBehaviour::fail);
    EXPECT_NE(input.select("com.apple.keylayout.ABC"), 0);
    host->desktop()->setInputSelectionBehaviour(InputSelectionBehaviour::succeed);
    // An unknown identifier fails even when selection is set to succeed.
    EXPECT_NE(input.select("com.example.unknown"), 0);
    EXPECT_EQ(input.select("com.apple.keylayout.ABC"), 0);
    EXPECT_EQ(input.currentKeyboardSource()->identifier, "com.apple.keylayout.ABC");
}

TEST(PlatformHostTest, TheInstalledHostIsTheLiveOne) {
    auto host = std::make_shared<corvane::simlogic::SimulatedHost>(corvane::simlogic::demoScene());
    // The first install wins and a later one is refused without replacing it. This call therefore
    // needs a process in which no host was installed before.
    ASSERT_TRUE(corvane::platform::PlatformHost::installLive(host));
    EXPECT_EQ(corvane::platform::PlatformHost::live(), host);
    EXPECT_FALSE(corvane::platform::PlatformHost::installLive(
        std::make_shared<corvane::simlogic::SimulatedHost>(corvane::simlogic::demoScene())));
    EXPECT_EQ(corvane::platform::PlatformHost::live(), host);
    EXPECT_TRUE(host->accessibility()->isProcessTrusted());
}

// The shipped server's host renders its view when something first looks at it, so its start does not
// wait for a view nobody has read yet; whatever looks first, it sees the rendered view.
TEST(DeferredFirstRender, ModelReadsWaitAndTheFirstLookSeesTheRenderedView) {
    namespace ax = corvane::platform::ax;
    // The last argument defers the render. The peek calls below look into the tree without causing
    // one, which is what makes them fit to test for it.
    auto host = corvane::simlogic::SimulatedHost::fromScene(corvane::simlogic::demoScene(), {}, true);
    auto app = host->logic()->applicationElement();
    EXPECT_FALSE(host->tree()->peek(app, ax::windows)) << "rendered at construction";
    EXPECT_TRUE(host->logic()->running());
    EXPECT_FALSE(host->logic()->snapshot().tracks.empty());
    EXPECT_FALSE(host->tree()->peek(app, ax::windows)) << "a read of the model rendered the view";

    // A read through the accessibility service counts as a look: it renders first and then answers
    // with the windows.
    auto windows = host->accessibility()->copyAttributeValue(app, ax::windows);
    ASSERT_TRUE(windows);
    ASSERT_TRUE(windows->elementArray());
    EXPECT_FALSE(windows->elementArray()->empty());

    // Asking the application itself for a view element renders too.
    auto other = corvane::simlogic::SimulatedHost::fromScene(corvane::simlogic::demoScene(), {}, true);
    EXPECT_TRUE(other->logic()->element("controlbar/play"));
    EXPECT_TRUE(other->tree()->peek(other->logic()->applicationElement(), ax::windows));
}

// The application's running and trusted flags hold from construction, rendered or not: the platform
// tree answers the scene's, never its own defaults, before anything has looked at the view.
TEST(DeferredFirstRender, TheApplicationFlagsHoldBeforeTheFirstRender) {
    struct Case {
        bool running, trusted;
    };
    // All four combinations run both deferred and rendered at once. In the mixed ones the flags
    // differ, so an answer taken from the wrong flag would show up.
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}, Case{true, true}}) {
        for (bool deferred : {true, false}) {
            auto scene = corvane::simlogic::demoScene();
            scene.application.running = c.running;
            scene.application.trusted = c.trusted;
            auto host = corvane::simlogic::SimulatedHost::fromScene(scene, {}, deferred);
            const std::string label = std::string(deferred ? "deferred" : "rendered") + ", running " +
                                      (c.running ? "yes" : "no") + ", trusted " + (c.trusted ? "yes" : "no");
            EXPECT_EQ(host->accessibility()->isProcessTrusted(), c.trusted) << label;
            EXPECT_EQ(host->tree()->processRunning(host->logic()->pid()), c.running) << label;
        }
    }
}
