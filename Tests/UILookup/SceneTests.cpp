// The lookups against scenes of the simulated Logic Pro: what its interface shows, pressed and
// read back through the same platform calls production code makes.
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/ControlBarDisplayMode.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include <gtest/gtest.h>

#include <map>
#include "Support/GateHoldingRequest.hpp"

namespace corvane {
namespace {
using namespace AXLogicProElements;
using simlogic::Model;
using simlogic::SimulatedLogicPro;

// Holds one simulated application together with the element tree and the clock it runs on. Members
// are destroyed in reverse order, so the simulation goes first, while the tree and clock it uses
// still exist.
struct Scene {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    // Virtual seconds. Time stands still until a test adds to it, which makes playhead positions
    // exact.
    double clock = 0;
    std::unique_ptr<SimulatedLogicPro> logic;

    explicit Scene(Model model = simlogic::demoScene(), simlogic::LabelTranslator translator = {}) {
        simlogic::SimulatedLogicOptions options;
        // The callback keeps a pointer to this Scene, so the object must stay where it was built;
        // a moved Scene would leave the simulation reading the old clock.
        options.clock = [this] { return clock; };
        options.translator = std::move(translator);
        logic = std::make_unique<SimulatedLogicPro>(tree, std::move(model), options);
    }
    // Builds the runtime that the lookups take: a process id lookup that answers nothing while the
    // simulated application is not running, and live accessibility calls on the shared tree. The
    // lookup holds a raw pointer to the simulation, so a runtime must not be used after its Scene
    // is gone.
    Runtime runtime() const {
        auto* l = logic.get();
        return Runtime::make(
            [l]() -> std::optional<std::int32_t> {
                if (!l->running()) return std::nullopt;
                return l->pid();
            },
            AXHelpers::Runtime::live(tree));
    }
    // An unknown key fails the test but does not stop it. The caller then gets a default element,
    // which avoids reading an empty optional.
    AXElement at(std::string_view key) const {
        auto e = logic->element(key);
        EXPECT_TRUE(e) << key;
        return e.value_or(AXElement{});
    }
};

TEST(SimulatedLogicScenes, MainWindowIsTheArrangeWindowWithTheMarkerListOpen) {
    Model m = simlogic::demoScene();
    // The open Marker List gives the lookup a second candidate, so finding the main window cannot
    // rest on there being just one.
    m.windows.markerList = true;
    Scene s(m);
    auto rt = s.runtime();
    EXPECT_EQ(findMainWindow(rt), s.at("main"));
    EXPECT_EQ(readArrangeWindowVerified(rt), ArrangeWindowVerifiedRead::found(s.at("main")));
    // The document text is a file URL that ends in a slash after the project path, so a plain
    // comparison with the path would fail.
    EXPECT_EQ(documentText(readWindowDocument(s.at("main"), rt)), "file://" + simlogic::demoProjectPath() + "/");
}

TEST(SimulatedLogicScenes, BlockingDialogCensusAndTarget) {
    Scene s;
    // The census sleeps through this hook. An empty function keeps the test from waiting in real
    // time.
    setCensusSleepForTesting([](double) {});
    EXPECT_EQ(blockingWindowCensus(s.runtime()), BlockingWindowCensusReason::noBlockingWindow);

    // A dialog with a button that does not block must leave the census clear and give no target.
    // It stays on screen for the next step, where the lookup has to choose the blocking dialog
    // beside it.
    simlogic::Dialog floating;
    floating.title = "Note";
    floating.blocking = false;
    floating.buttons = {"OK"};
    s.logic->showDialog(floating);
    EXPECT_EQ(blockingWindowCensus(s.runtime()), BlockingWindowCensusReason::noBlockingWindow);
    EXPECT_FALSE(findBlockingDialogTarget(s.runtime()));

    simlogic::Dialog save;
    save.title = "Save changes?";
    save.buttons = {"Save", "Don't Save", "Cancel"};
    save.defaultButton = "Save";
    s.logic->showDialog(save);
    EXPECT_EQ(blockingWindowCensus(s.runtime()), BlockingWindowCensusReason::blockingWindowFound);
    auto target = findBlockingDialogTarget(s.runtime());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->info.buttonTitles, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    EXPECT_EQ(target->info.owningWindow, "Demo - Tracks");
    // The advice names Cancel although Save is the default button, so following it does not write
    // the project.
    EXPECT_EQ(target->info.recoveryAction, "Press \"Cancel\" to dismiss this dialog, then retry.");

    simlogic::Dialog sheet;
    sheet.title = "Sheet";
    sheet.buttons = {"OK"};
    sheet.sheet = true;
    // A second scene keeps the two dialogs above out of this census, so the sheet alone must
    // account for the result.
    Scene t;
    t.logic->showDialog(sheet);
    EXPECT_EQ(blockingWindowCensus(t.runtime()), BlockingWindowCensusReason::blockingWindowFound);
    // The hook is held outside the scenes, so it is cleared here to keep the empty sleep from
    // reaching other tests in the same process.
    setCensusSleepForTesting(nullptr);
}

// These windows report the AXDialog subrole just as a real dialog does. The subrole alone
// therefore cannot decide that a window blocks, and the three lookups checked here must agree that
// it does not.
TEST(SimulatedLogicScenes, DialogLookAlikesNeverBlock) {
    for (const char* kind : {"plugin_editor", "smart_controls", "input_source"}) {
        Scene s;
        simlogic::Dialog look;
        look.title = std::string(kind) == "plugin_editor" ? "Channel EQ" : "";
        look.blocking = false;
        look.lookAlike = kind;
        s.logic->showDialog(look);
        auto rt = s.runtime();
        auto windows = AXHelpers::readElementsAttribute(rt.ax.axApp(s.logic->pid()), "AXWindows", rt.ax);
        ASSERT_TRUE(windows);
        // Stops the test before back() is used below. The two windows are the main window and the
        // look-alike, which was added last.
        ASSERT_EQ(windows->size(), 2u) << kind;
        EXPECT_EQ(AXHelpers::readStringAttribute(windows->back(), "AXSubrole", rt.ax), "AXDialog") << kind;
        EXPECT_FALSE(isBlockingDialogWindow(windows->back(), rt.ax)) << kind;
        EXPECT_EQ(blockingWindowCensus(rt), BlockingWindowCensusReason::noBlockingWindow) << kind;
        EXPECT_FALSE(findBlockingDialogTarget(rt)) << kind;
    }
    // An unknown look-alike kind makes the whole scene fail to load, so a misspelled kind cannot
    // pass unnoticed as an ordinary dialog.
    auto scene = simlogic::loadScene(R"({"dialogs": [{"title": "X", "lookAlike": "bogus"}]})");
    EXPECT_FALSE(scene.has_value());
}

TEST(SimulatedLogicScenes, TransportLookAlikesNeverDecideTheState) {
    Scene s;
    s.logic->mutate([](Model& m) {
        m.ui.catchPlayhead = true;
        m.ui.loopBrowserShown = true;
    });
    auto rt = s.runtime();
    // Read from the whole window, where the tracks area's Catch Playhead and Loop Browser toggles
    // (both on) sit beside the control bar's Play and Cycle (both off).
    auto read = readTransportStateObserved(s.at("main"), rt.ax);
    EXPECT_FALSE(read.state.isPlaying);
    // The plain flag is false both for a stopped transport and for one that was not read. The
    // optional holding false proves that the Play control was found and read as off.
    EXPECT_EQ(read.observedPlaying, std::optional<bool>(false));
    EXPECT_FALSE(read.state.isCycleEnabled);
    EXPECT_EQ(read.observedCycle, std::optional<bool>(false));
    // A real press must change the result of the same whole-window read; otherwise a lookup that
    // always answers false would pass the checks above.
    ASSERT_TRUE(rt.ax.performAction(s.at("controlbar/play"), "AXPress"));
    EXPECT_TRUE(readTransportState(s.at("main"), rt.ax).isPlaying);
}

TEST(SimulatedLogicScenes, TrackHeadersBindingAndShape) {
    Scene s;
    auto rt = s.runtime();
    AXElement main = s.at("main");
    auto read = readVerifiedTrackHeaders(main, rt);
    ASSERT_EQ(read.kind, VerifiedTrackHeaderRead::Kind::read);
    ASSERT_FALSE(read.rows.empty());
    // The verified read and the plain container lookup must return the same rows in the same
    // order, since indexes from one are used with the other.
    EXPECT_EQ(read.rows, layoutItemsOfContainer(rt));
    std::vector<std::string> names;
    for (const auto& row : read.rows) names.push_back(readTrackNameTolerant(row, rt.ax).name);
    EXPECT_EQ(names.front(), "Bass");
    EXPECT_EQ(std::count(names.begin(), names.end(), "Guide Vocal"), 0);  // hidden

    auto ancestry = verifyTrackHeaderAncestry(read.rows, main, rt);
    ASSERT_TRUE(ancestry);
    // False means the hidden tracks are not on view, which agrees with Guide Vocal being absent
    // from the names.
    EXPECT_FALSE(ancestry->shown);

    const std::string document = *documentText(readWindowDocument(main, rt));
    // The names were collected in row order, so this offset is also the index of the Keys row in
    // read.rows.
    auto keysRow = std::find(names.begin(), names.end(), "Keys") - names.begin();
    auto binding = AXTrackBinding::Binding::make(main, read.rows[keysRow], document, rt, read.rows);
    EXPECT_EQ(binding.stableHeaderIndex(), keysRow);
    EXPECT_TRUE(binding.equals(AXTrackBinding::Binding::make(main, read.rows[keysRow], document, rt, read.rows)));

    // A new track changes the set of headers the binding was made from. Its shape is then retired
    // and it gives no index, although the Keys header itself is still there.
    s.logic->mutate([](Model& m) {
        simlogic::Track vocals;
        vocals.name = "Vocals";
        m.tracks.push_back(vocals);
        m.assignIds();
    });
    EXPECT_EQ(binding.stableHeaderIndex(), std::nullopt);
    EXPECT_TRUE(binding.shape->retired());
}

TEST(SimulatedLogicScenes, StableIndexAfterReordering) {
    Scene s;
    auto rt = s.runtime();
    AXElement main = s.at("main");
    auto rows = readVerifiedTrackHeaders(main, rt).rows;
    const std::string document = *documentText(readWindowDocument(main, rt));
    auto bass = AXTrackBinding::Binding::make(main, rows.front(), document, rt, rows);
    EXPECT_EQ(bass.stableHeaderIndex(), 0);
    // The swap keeps the same set of headers, so the binding stays valid and follows the Bass
    // element from index 0 to 1. Adding a track would retire it instead.
    s.logic->mutate([](Model& m) { std::swap(m.tracks[0], m.tracks[1]); });
    EXPECT_EQ(bass.stableHeaderIndex(), 1);
}

TEST(SimulatedLogicScenes, StackExposureWhileTheStackIsOpen) {
    Scene s;
    auto rt = s.runtime();
    AXElement main = s.at("main");
    // These are the rows from before the stack opens. The exposure further down is built from this
    // list, not from the longer one.
    auto rows = readVerifiedTrackHeaders(main, rt).rows;
    std::optional<AXElement> stack;
    for (const auto& r : rows)
        if (readTrackNameTolerant(r, rt.ax).name == "Strings") stack = r;
    ASSERT_TRUE(stack);
    auto pair = readDisclosureExpanded(*stack, rt.ax);
    // The first value says that the row has a disclosure triangle. The second is true while the
    // triangle's value is 0, that is, while the stack is closed.
    EXPECT_EQ(pair, (DisclosurePair{true, true}));
    AXElement triangle = s.at(*s.logic->keyOf(*stack) + "/disclosure");
    ASSERT_TRUE(rt.ax.performAction(triangle, "AXPress"));
    EXPECT_EQ(readDisclosureTriangleValue(*stack, triangle, rt), 1);
    auto opened = readVerifiedTrackHeaders(main, rt).rows;
    // Opening the stack adds its two member tracks to the header list.
    EXPECT_EQ(opened.size(), rows.size() + 2);
    auto exposure = std::make_shared<AXTrackBinding::Exposure>(*stack, triangle, rt, rows);
    EXPECT_TRUE(exposure->isIntact());
    // The walk reports what it sees to the exposure. The extra rows of the open stack must not
    // count as a contradiction, so the exposure has to survive it.
    readVerifiedTrackHeaders(main, rt, exposure);
    EXPECT_FALSE(exposure->ended());
    ASSERT_TRUE(rt.ax.performAction(triangle, "AXPress"));  // someone closes the stack
    // isIntact reads the triangle again and finds it closed. That same check records the loss that
    // the next line asks for.
    EXPECT_FALSE(exposure->isIntact());
    EXPECT_TRUE(exposure->observedLoss());
}

TEST(SimulatedLogicScenes, PlayPressReadsPlayingWithTempoAndPosition) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    Scene s;
    auto rt = s.runtime();
    auto bar = getControlBar(s.at("main"), rt.ax);
    ASSERT_EQ(bar, s.at("controlbar"));
    EXPECT_FALSE(readTransportState(*bar, rt.ax).isPlaying);
    ASSERT_TRUE(rt.ax.performAction(s.at("controlbar/play"), "AXPress"));
    s.clock += 4.0;  // two bars of 4/4 at 120 bpm
    auto read = readTransportStateObserved(*bar, rt.ax);
    EXPECT_TRUE(read.state.isPlaying);
    EXPECT_EQ(read.observedPlaying, std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(read.state.tempo, 120.0);
    ASSERT_TRUE(read.state.positionReadback);
    // Eight beats after bar 1 is bar 3. Comparing just the bar leaves the finer components free.
    EXPECT_EQ(read.state.position.substr(0, 2), "3.");
    EXPECT_EQ(read.state.keySignature, "C major");

    auto observed = observeTransportActivity(s.at("main"), rt, nullptr);
    // There are two layers of optional here, and both must hold a value before the state is read.
    ASSERT_TRUE(observed && *observed);
    EXPECT_TRUE((*observed)->isPlaying);
    EXPECT_EQ(getTransportBar(rt), bar);
    EXPECT_EQ(findControlBarSlider(rt), s.at("controlbar/tempo"));
}

TEST(SimulatedLogicScenes, InterfaceLocaleFromTheMenuBar) {
    {
        Scene s;
        EXPECT_EQ(readInterfaceLocale(s.runtime()).locale, "en-US");
    }
    {
        // These three titles are enough to decide the locale. A title missing from the map gets no
        // translation from the callback, and that must not disturb the result.
        std::map<std::string, std::string> korean{{"File", "파일"}, {"Edit", "편집"}, {"Track", "트랙"}};
        Model m = simlogic::demoScene();
        m.application.locale = "ko";
        // The map is captured by value, because the translator is stored in the scene and called
        // after this expression ends.
        Scene s(m, [korean](std::string_view english, std::string_view language) -> std::optional<std::string> {
            if (language != "ko") return std::nullopt;
            auto it = korean.find(std::string(english));
            if (it == korean.end()) return std::nullopt;
            return it->second;
        });
        // The scene's language is "ko", but the lookup answers with the full identifier "ko-KR"
        // that it derives from the titles.
        EXPECT_EQ(readInterfaceLocale(s.runtime()).locale, "ko-KR");
        EXPECT_EQ(detectInterfaceLocale(s.runtime()), "ko-KR");
    }
    {
        // Only File and Edit translated: no single language fits.
        Model m = simlogic::demoScene();
        m.application.locale = "ko";
        Scene s(m, [](std::string_view english, std::string_view) -> std::optional<std::string> {
            if (english == "File") return std::string("파일");
            if (english == "Edit") return std::string("편집");
            return std::nullopt;
        });
        // Korean File and Edit beside an English Track complete neither set. The answer is absent,
        // not a guess from the majority.
        EXPECT_EQ(readInterfaceLocale(s.runtime()).kind, LogicUILocaleRead::Kind::absent);
    }
}

TEST(SimulatedLogicScenes, MarkerListRows) {
    Model m = simlogic::demoScene();
    m.windows.markerList = true;
    Scene s(m);
    auto rt = s.runtime();
    auto window = findMarkerListWindow(rt);
    ASSERT_TRUE(window);
    auto table = findMarkerListTable(window->first, rt.ax);
    // The outer optional and the table inside it are tested separately, because the next line
    // dereferences both.
    ASSERT_TRUE(table && *table);
    auto rows = readMarkerListRows(**table, window->first, rt.ax);
    // On failure the message names the place where the read stopped and its status code, which the
    // bare assertion would not show.
    ASSERT_TRUE(rows.has_value()) << markerListReadFailureSiteText(rows.error().site) << " " << rows.error().status.code();
    ASSERT_EQ(rows->markers.size(), 2u);
    EXPECT_EQ(rows->markers[0].name, "Intro");
    EXPECT_EQ(rows->markers[0].position, "1.1.1.1");
    EXPECT_EQ(rows->markers[1].name, "Verse");
    EXPECT_EQ(rows->markers[1].position, "9.1.1.1");

    // A list without markers must come back as a successful read with no rows, so that callers can
    // tell an empty list from one that could not be read.
    Model empty = simlogic::demoScene();
    empty.windows.markerList = true;
    empty.markers.clear();
    Scene e(empty);
    auto ert = e.runtime();
    auto ew = findMarkerListWindow(ert);
    ASSERT_TRUE(ew);
    auto et = findMarkerListTable(ew->first, ert.ax);
    ASSERT_TRUE(et && *et);
    auto none = readMarkerListRows(**et, ew->first, ert.ax);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->markers.empty());
}

TEST(SimulatedLogicScenes, DisplayModeLeaseSwitchesToBeatsAndRestores) {
    Scene s;
    auto rt = s.runtime();
    auto [window, popup] = ControlBarDisplayMode::locateWindowAndPopup(rt);
    ASSERT_TRUE(window && popup);
    double virtualTime = 0;
    // Sleeping just advances the virtual time, so waits and timeouts run to their end at once.
    // Both callbacks refer to the local variable and must not be used after this test.
    ControlBarDisplayMode::Timing timing{[&] { return virtualTime; }, [&](double d) { virtualTime += d; }};
    // Looks the window and popup up again on request. The runtime is copied into the callback, so
    // it does not depend on the local one.
    ControlBarDisplayMode::Relocation relocate = [rt] { return ControlBarDisplayMode::locateWindowAndPopup(rt); };
    auto result = ControlBarDisplayMode::switchToBeats(*popup, *window, rt.ax, relocate, timing);
    ASSERT_EQ(result.kind, ControlBarDisplayMode::Switch::Kind::switched) << result.reason;
    // The lease remembers the mode found before the switch; restoreOriginal depends on it to know
    // what to put back.
    EXPECT_EQ(result.lease->original, "Beats & Project");
    EXPECT_EQ(s.logic->snapshot().ui.displayMode, "Beats");
    auto state = readTransportState(*getControlBar(*window, rt.ax), rt.ax);
    // In Beats mode the position shows its four components, which is the reason for switching.
    EXPECT_EQ(state.positionReadback->observedComponents.size(), 4u);

    // An empty result means that the restore succeeded. A reason would be returned otherwise.
    EXPECT_EQ(ControlBarDisplayMode::restoreOriginal(*result.lease, *window, *popup, rt.ax, relocate, timing),
              std::nullopt);
    EXPECT_EQ(s.logic->snapshot().ui.displayMode, "Beats & Project");
    EXPECT_FALSE(s.logic->snapshot().ui.displayMenuOpen);

    // A menu already open: refused, nothing pressed, the menu left as it was.
    ASSERT_TRUE(rt.ax.performAction(*popup, "AXShowMenu"));
    auto refused = ControlBarDisplayMode::switchToBeats(*popup, *window, rt.ax, relocate, timing);
    EXPECT_EQ(refused.reason, "display_mode_menu_already_open");
    EXPECT_TRUE(s.logic->snapshot().ui.displayMenuOpen);
    EXPECT_EQ(s.logic->snapshot().ui.displayMode, "Beats & Project");
}

}  // namespace
}  // namespace corvane
