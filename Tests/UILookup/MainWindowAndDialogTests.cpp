// Main-window choice, the window document, and the blocking-dialog census with its targets.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {
using namespace AXLogicProElements;
using platform::AXError;
using testing::LookupFixture;

// A group holding two layout items, the second of them selected.
AXElement trackHeaderGroup(LookupFixture& f, const std::string& description = "") {
    // With no description, the group can only be recognised by its selected layout item. With one,
    // no selection is set and the text has to carry the match.
    AXElement a = f.node("AXLayoutItem");
    AXElement b = f.node("AXLayoutItem");
    AXElement g = f.node("AXGroup", description.empty() ? testing::Attrs{} : testing::Attrs{{"AXDescription", description}}, {a, b});
    if (description.empty()) f.set(g, "AXSelectedChildren", AXValue::elements({b}));
    return g;
}

// The Mixer window is listed first and is also `AXMainWindow`, so only the content of the second
// window can make it win. Its group sits one level below another group, so the content test has to
// look deeper than direct children.
TEST(MainWindow, ChoosesTheWindowShowingTrackContent) {
    LookupFixture f;
    AXElement first = f.node("AXWindow", {{"AXTitle", "Mixer"}}, {f.node("AXGroup")});
    AXElement second = f.node("AXWindow", {{"AXTitle", "Song - Tracks"}}, {f.node("AXGroup", {}, {trackHeaderGroup(f)})});
    f.windows({first, second});
    auto rt = f.runtime();
    EXPECT_EQ(findMainWindow(rt), second);
    EXPECT_EQ(std::get<AXElement>(findMainWindowWithStatus(rt)), second);
    EXPECT_EQ(readArrangeWindowVerified(rt), ArrangeWindowVerifiedRead::found(second));
}

// One passing group decides: nothing listed after it is read, with or without batched reads, and a
// group listed before it is still tested.
TEST(MainWindow, TheContentTestEndsAtTheFirstPassingGroup) {
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched);
        LookupFixture f;
        AXElement before = f.node("AXGroup", {{"AXDescription", "Inspector"}});
        AXElement rail = trackHeaderGroup(f);
        AXElement laterLeaf = f.node("AXButton");
        AXElement later = f.node("AXGroup", {}, {laterLeaf});
        // The order matters: `before` fails the test, `rail` passes it, and `later` hangs under a
        // third group behind them. Only what lies below that third group is checked as unread,
        // since the group itself is a sibling of `rail` and may be looked at with it.
        AXElement content = f.node("AXGroup", {}, {before, rail, f.node("AXGroup", {}, {later})});
        AXElement first = f.node("AXWindow", {{"AXTitle", "Mixer"}}, {f.node("AXGroup")});
        AXElement second = f.node("AXWindow", {{"AXTitle", "Song - Tracks"}}, {content});
        f.windows({first, second});
        EXPECT_EQ(findMainWindow(f.runtime(batched)), second);
        // This read goes through the single-attribute call in both passes of the loop, so the
        // assertion holds with batching on as well.
        EXPECT_GT(f.tree->callCount(platform::AXCall::copyAttributeValue, before, "AXDescription"), 0u);
        for (const auto& unread : {later, laterLeaf}) {
            // Role, children and batched reads are counted separately, because a batched walk
            // would leave the two single-read counters at zero even if it had visited the element.
            EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, unread, "AXRole"), 0u);
            EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, unread, "AXChildren"), 0u);
            EXPECT_EQ(f.tree->callCount(platform::AXCall::copyMultipleAttributeValues, unread), 0u);
        }
    }
}

// Neither window has children, so neither passes the content test and list order decides.
TEST(MainWindow, FallsBackToTheFirstCandidateAndKeepsUnreadableSubroles) {
    LookupFixture f;
    AXElement first = f.node("AXWindow");
    AXElement second = f.node("AXWindow");
    f.windows({first, second});
    // A subrole that cannot be read does not drop the window from the candidates; only a subrole
    // known to be a dialog's does that, as in the `OnlyDialogs` test.
    f.forceRead(first, "AXSubrole", AXError::cannotComplete);
    EXPECT_EQ(findMainWindow(f.runtime()), first);
}

TEST(MainWindow, DescriptionInAnotherLanguageWithInnerWhitespacePasses) {
    LookupFixture f;
    AXElement first = f.node("AXWindow");
    // The group has no selected children, so the description alone must match. Its outer blanks
    // and the run of three blanks between the words have to be normalised before the comparison.
    AXElement second = f.node("AXWindow", {}, {f.node("AXGroup", {{"AXDescription", "  트랙   헤더 "}})});
    f.windows({first, second});
    EXPECT_EQ(findMainWindow(f.runtime()), second);
}

// Both subroles rule a window out as a candidate, and here the three lookups part ways: the plain
// one still falls back to `AXMainWindow`, while the other two report that there is no main window.
TEST(MainWindow, OnlyDialogs) {
    LookupFixture f;
    AXElement dialog = f.node("AXWindow", {{"AXSubrole", "AXDialog"}});
    AXElement system = f.node("AXWindow", {{"AXSubrole", "AXSystemDialog"}});
    f.windows({dialog, system});
    auto rt = f.runtime();
    EXPECT_EQ(findMainWindow(rt), dialog);  // Logic's own AXMainWindow, whatever it is
    EXPECT_TRUE(std::holds_alternative<MainWindowNone>(findMainWindowWithStatus(rt)));
    EXPECT_EQ(readArrangeWindowVerified(rt), ArrangeWindowVerifiedRead::absent());
}

TEST(MainWindow, WindowListFailures) {
    LookupFixture f;
    AXElement w = f.node("AXWindow");
    f.windows({w});
    // Only the list read fails; `AXMainWindow` stays readable. The plain lookup therefore still
    // answers, while the other two refuse to guess and the verified read names the attribute and
    // the code as text.
    f.forceRead(f.app, "AXWindows", AXError::cannotComplete);
    auto rt = f.runtime();
    EXPECT_EQ(findMainWindow(rt), w);
    EXPECT_TRUE(std::holds_alternative<MainWindowUnreadable>(findMainWindowWithStatus(rt)));
    EXPECT_EQ(readArrangeWindowVerified(rt), ArrangeWindowVerifiedRead::unreadable("AXWindows", "-25204"));

    LookupFixture g;
    AXElement v = g.node("AXWindow");
    g.windows({v});
    // An unsupported list counts as having no list rather than as a failed read, so the verified
    // lookup goes on to `AXMainWindow` and finds `v` there.
    g.forceRead(g.app, "AXWindows", AXError::attributeUnsupported);
    EXPECT_EQ(readArrangeWindowVerified(g.runtime()), ArrangeWindowVerifiedRead::found(v));
    // The list is still unsupported from the step above, so now the fallback itself fails, and the
    // reported stage moves from `AXWindows` to `AXMainWindow`.
    g.forceRead(g.app, "AXMainWindow", AXError::apiDisabled);
    EXPECT_EQ(readArrangeWindowVerified(g.runtime()), ArrangeWindowVerifiedRead::unreadable("AXMainWindow", "-25211"));

    LookupFixture none;
    // Without a pid there is no application element to read, so the stage is `app_root` and the
    // detail is a word instead of a status number.
    none.running = false;
    EXPECT_EQ(findMainWindow(none.runtime()), std::nullopt);
    EXPECT_EQ(readArrangeWindowVerified(none.runtime()), ArrangeWindowVerifiedRead::unreadable("app_root", "unavailable"));
}

TEST(MainWindow, DocumentReads) {
    LookupFixture f;
    AXElement w = f.node("AXWindow", {{"AXDocument", "file:///Users/me/Song.logicx"}});
    EXPECT_EQ(documentText(readWindowDocument(w, f.runtime())), "file:///Users/me/Song.logicx");
    // A number where text is expected is an error of its own, kept apart from both a missing
    // document and a failed read.
    f.set(w, "AXDocument", AXValue(3));
    auto malformed = readWindowDocument(w, f.runtime());
    ASSERT_FALSE(malformed.has_value());
    EXPECT_EQ(malformed.error().code(), "malformed_attribute");
    // The forced status wins over the number still stored in the attribute. "No value" comes back
    // as a successful result holding `DocumentAbsent`, so callers must not take success to mean
    // that a path exists.
    f.forceRead(w, "AXDocument", AXError::noValue);
    auto absent = readWindowDocument(w, f.runtime());
    ASSERT_TRUE(absent.has_value());
    EXPECT_TRUE(std::holds_alternative<DocumentAbsent>(*absent));
}

TEST(MainWindow, SelectedLayoutItemTest) {
    LookupFixture f;
    AXElement item = f.node("AXLayoutItem");
    AXElement group = f.node("AXGroup", {}, {item});
    // The group owns a layout item throughout, so having such a child is not enough; it must
    // appear in the selection.
    f.set(group, "AXSelectedChildren", AXValue::elements({}));
    EXPECT_FALSE(hasSelectedLayoutItem(group, f.ax()));
    f.set(group, "AXSelectedChildren", AXValue::elements({item}));
    EXPECT_TRUE(hasSelectedLayoutItem(group, f.ax()));
}

TEST(MainWindow, DefaultRuntimePassesTheCallersTimeLimit) {
    LookupFixture f;
    std::vector<double> limits;
    // The script function given here receives the limit, which shows what each of the two entry
    // points passes on.
    auto rt = Runtime::make([] { return std::optional<std::int32_t>(1); }, f.ax(),
                            [&limits](const std::string&, double limit) {
                                limits.push_back(limit);
                                return ChannelResult::success("ok");
                            });
    EXPECT_EQ(rt.executeAppleScriptWithTimeout("return 1", 30.0), ChannelResult::success("ok"));
    EXPECT_EQ(rt.executeAppleScript("return 1"), ChannelResult::success("ok"));
    // The explicit limit of 30.0 arrives unchanged, and the call that names none arrives with 5.0.
    EXPECT_EQ(limits, (std::vector<double>{30.0, 5.0}));
    // The remaining hooks were not supplied, so they answer with nothing, and `observeFrontmost`
    // is an empty function that callers must test before calling.
    EXPECT_EQ(rt.focusedApplicationPID(), std::nullopt);
    EXPECT_FALSE(rt.observeFrontmost);
    EXPECT_EQ(rt.observeHost(1), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Census

struct CensusFixture : LookupFixture {
    int sleeps = 0;
    CensusFixture() {
        // The hook replaces the real pause, so tests count waits without spending the time. It
        // captures `this` and must be cleared before the fixture goes away, which the destructor
        // does; two of these fixtures alive at once would overwrite each other's hook.
        setCensusSleepForTesting([this](double seconds) {
            EXPECT_DOUBLE_EQ(seconds, 0.2);
            ++sleeps;
        });
    }
    ~CensusFixture() { setCensusSleepForTesting(nullptr); }
    // Scripted answers of the "AXWindows" reads, in order: a status, or 0 for "no value".
    std::shared_ptr<std::vector<int>> windowAnswers = std::make_shared<std::vector<int>>();
    // Runs one census with the scripted answers laid over the tree. Each `AXWindows` read takes
    // one answer from the front, and once the list is empty reads reach the tree again, so a
    // script of {-25204, 0} covers the first try and the retry.
    std::pair<BlockingWindowCensusReason, std::optional<std::int32_t>> census() {
        auto rt = runtime();
        // The original function is kept before it is replaced, so that reads of other attributes
        // still go to the tree.
        auto base = rt.ax.attributeValueResult;
        auto answers = windowAnswers;
        // The answers are held through a shared pointer, so the list is used up across calls and
        // is not restored between them.
        rt.ax.attributeValueResult = [base, answers](const AXElement& e, std::string_view name) -> AXHelpers::ValueResult {
            if (name == "AXWindows" && !answers->empty()) {
                int a = answers->front();
                answers->erase(answers->begin());
                // An empty optional inside a successful result means the attribute is absent; it
                // must not be turned into an error, because the census gives the two cases
                // different reasons.
                if (a == 0) return std::optional<AXValue>{};
                return std::unexpected(AXHelpers::AXStatusError::status(a));
            }
            return base(e, name);
        };
        std::optional<std::int32_t> status;
        auto reason = blockingWindowCensus(rt, &status);
        return {reason, status};
    }
};

using R = BlockingWindowCensusReason;

TEST(BlockingCensus, NoWindowsDoesNotBlock) {
    CensusFixture f;
    // This stores an empty list, which is a readable answer, unlike the missing attribute tested
    // below.
    f.windows({});
    auto [reason, status] = f.census();
    EXPECT_EQ(reason, R::noBlockingWindow);
    EXPECT_FALSE(censusReasonBlocks(reason));
    EXPECT_EQ(status, std::nullopt);
}

// Each case has its own scope so that one fixture clears the sleep hook before the next one
// installs its own.
TEST(BlockingCensus, ReasonsWithoutWaits) {
    {
        CensusFixture f;
        f.running = false;
        EXPECT_EQ(f.census().first, R::appRootUnresolvable);
    }
    {
        CensusFixture f;
        *f.windowAnswers = {0};
        EXPECT_EQ(f.census(), std::make_pair(R::windowsAttributeAbsent, std::optional<std::int32_t>{}));
    }
    {
        CensusFixture f;
        // A value of the wrong type gets its own reason, apart from an absent attribute and from a
        // failed read.
        f.set(f.app, "AXWindows", AXValue("not a list"));
        EXPECT_EQ(f.census().first, R::windowsAttributeMalformed);
    }
    {
        CensusFixture f;
        f.windows({f.node("AXWindow")});
        f.forceRead(f.app, "AXWindows", AXError::apiDisabled);
        EXPECT_EQ(f.census(), std::make_pair(R::windowsReadFailed, std::optional<std::int32_t>(-25211)));
        // A disabled API is reported at once with its code; waiting is kept for "cannot complete".
        EXPECT_EQ(f.sleeps, 0);
    }
    {
        CensusFixture f;
        // The window itself has no dialog subrole. The sheet among its children is what makes the
        // census report a blocker.
        AXElement main = f.node("AXWindow", {}, {f.node("AXSheet")});
        f.windows({main});
        auto [reason, status] = f.census();
        EXPECT_EQ(reason, R::blockingWindowFound);
        EXPECT_TRUE(censusReasonFoundBlocker(reason));
    }
}

TEST(BlockingCensus, CannotCompleteWaitsOnce) {
    {
        CensusFixture f;
        f.windows({f.node("AXWindow")});
        // Forced without a count, so the retry fails as well. The census then gives up after a
        // single wait and reports the code it last saw.
        f.forceRead(f.app, "AXWindows", AXError::cannotComplete);
        EXPECT_EQ(f.census(), std::make_pair(R::logicNotYetAddressable, std::optional<std::int32_t>(-25204)));
        EXPECT_EQ(f.sleeps, 1);
    }
    {
        CensusFixture f;
        f.windows({f.node("AXWindow")});
        *f.windowAnswers = {-25204, 0};
        // The reason comes from the second read, which found no value, but the status still
        // carries the -25204 of the first. A caller can therefore see a status next to a reason
        // that is not itself a read failure.
        EXPECT_EQ(f.census(), std::make_pair(R::windowsAttributeAbsent, std::optional<std::int32_t>(-25204)));
        EXPECT_EQ(f.sleeps, 1);
    }
    {
        CensusFixture f;
        f.windows({f.node("AXWindow")});
        // The status applies to one read only, so the retry sees the real list. After a clean
        // answer the earlier -25204 is not reported, unlike in the case above.
        f.forceRead(f.app, "AXWindows", AXError::cannotComplete, 1);
        EXPECT_EQ(f.census(), std::make_pair(R::noBlockingWindow, std::optional<std::int32_t>{}));
    }
}

TEST(BlockingCensus, UnreadableChildrenWaitOnlyWhenEveryFailureIsCannotComplete) {
    {
        CensusFixture f;
        testing::LogCapture log;
        AXElement w = f.node("AXWindow");
        f.windows({w});
        // The window list reads well and only the children fail. Every failure is "cannot
        // complete", so one wait is worthwhile, after which the reason stands.
        f.forceRead(w, "AXChildren", AXError::cannotComplete);
        EXPECT_EQ(f.census().first, R::windowChildrenUnreadable);
        EXPECT_EQ(f.sleeps, 1);
        EXPECT_TRUE(log.contains("Blocking-modal census failed: stage=window_children, ax_status=-25204"));
    }
    {
        CensusFixture f;
        AXElement a = f.node("AXWindow");
        AXElement b = f.node("AXWindow");
        f.windows({a, b});
        f.forceRead(a, "AXChildren", AXError::cannotComplete);
        // One failure of another kind among the windows rules the wait out, even though `a` alone
        // would have earned it.
        f.forceRead(b, "AXChildren", AXError::invalidUIElement);
        EXPECT_EQ(f.census().first, R::windowChildrenUnreadable);
        EXPECT_EQ(f.sleeps, 0);
    }
    {
        CensusFixture f;
        testing::LogCapture log;
        AXElement child = f.node("AXGroup");
        AXElement w = f.node("AXWindow", {}, {child});
        f.windows({w});
        // An unreadable child could be a sheet, so it gives the same reason as unreadable
        // children. Only the logged stage tells the two apart.
        f.forceRead(child, "AXRole", AXError::failure);
        EXPECT_EQ(f.census().first, R::windowChildrenUnreadable);
        EXPECT_TRUE(log.contains("stage=child_role, ax_status=-25200"));
    }
}

TEST(BlockingCensus, DialogsAndTheirLookAlikes) {
    LookupFixture f;
    auto ax = f.ax();
    // An explicit `AXModal` of false clears a window that has a dialog subrole.
    AXElement modalFalse = f.node("AXWindow", {{"AXSubrole", "AXDialog"}, {"AXModal", false}});
    EXPECT_FALSE(isBlockingDialogWindow(modalFalse, ax));
    AXElement modalUnread = f.node("AXWindow", {{"AXSubrole", "AXDialog"}, {"AXModal", false}});
    // The stored value is the same false as above, but it cannot be read. Doubt counts as
    // blocking, so only a false that was really read clears the window.
    f.forceRead(modalUnread, "AXModal", AXError::cannotComplete);
    EXPECT_TRUE(isBlockingDialogWindow(modalUnread, ax));

    // A dialog whose sole child is a keyboard-layout button is the input-source window and does
    // not block. One extra button, as in `inputPlus`, is enough to make it count again.
    AXElement input = f.node("AXWindow", {{"AXSubrole", "AXDialog"}},
                             {f.node("AXButton", {{"AXDescription", "com.apple.keylayout.US"}})});
    EXPECT_FALSE(isBlockingDialogWindow(input, ax));
    AXElement inputPlus = f.node("AXWindow", {{"AXSubrole", "AXDialog"}},
                                 {f.node("AXButton", {{"AXDescription", "com.apple.keylayout.US"}}), f.node("AXButton")});
    EXPECT_TRUE(isBlockingDialogWindow(inputPlus, ax));

    // Builds a window with a close button, a title and a bypass checkbox. The checkbox text is
    // padded and in capitals, so matching it needs trimming and case folding.
    auto pluginWindow = [&](const char* subrole) {
        AXElement close = f.node("AXButton");
        AXElement w = f.node("AXWindow", {{"AXSubrole", subrole}, {"AXTitle", "Channel EQ"}},
                             {close, f.node("AXCheckBox", {{"AXDescription", "  BYPASS "}})});
        f.set(w, "AXCloseButton", AXValue(close));
        return w;
    };
    EXPECT_FALSE(isBlockingDialogWindow(pluginWindow("AXDialog"), ax));
    // The content is identical to the line above; the system-dialog subrole alone takes the
    // plug-in exemption away.
    EXPECT_TRUE(isBlockingDialogWindow(pluginWindow("AXSystemDialog"), ax));

    AXElement smart = f.node("AXWindow", {{"AXSubrole", "AXDialog"}},
                             {f.node("AXButton", {{"AXHelp", "Smart Controls"}})});
    EXPECT_FALSE(isBlockingDialogWindow(smart, ax));
    // The same button exempts an untitled window only. With a title the window is treated as a
    // real dialog.
    AXElement smartTitled = f.node("AXWindow", {{"AXSubrole", "AXDialog"}, {"AXTitle", "Drummer"}},
                                   {f.node("AXButton", {{"AXHelp", "Smart Controls"}})});
    EXPECT_TRUE(isBlockingDialogWindow(smartTitled, ax));
}

TEST(BlockingCensus, TargetsAndRecoveryTexts) {
    LookupFixture f;
    // The blanks around the title show that the owning window's name is trimmed before it is
    // reported.
    AXElement main = f.node("AXWindow", {{"AXTitle", " Song - Tracks "}});
    AXElement save = f.node("AXButton", {{"AXTitle", "Save"}});
    AXElement cancel = f.node("AXButton", {{"AXTitle", "Cancel"}});
    AXElement cancelAll = f.node("AXButton", {{"AXTitle", "Cancel All"}});
    AXElement blank = f.node("AXButton", {{"AXTitle", "   "}});
    AXElement deep = f.node("AXButton", {{"AXTitle", "Deep"}});
    AXElement grouped = f.node("AXButton", {{"AXTitle", "Grouped"}});
    // Button depth is the point here: `grouped` lies two levels below the dialog and is collected,
    // `deep` lies three levels below and is not.
    AXElement dialog = f.node("AXWindow", {{"AXSubrole", "AXDialog"}, {"AXTitle", "Save changes?"}},
                              {save, cancel, cancelAll, blank,
                               f.node("AXGroup", {}, {grouped, f.node("AXGroup", {}, {deep})})});
    f.windows({main, dialog});
    auto target = findBlockingDialogTarget(f.runtime());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, dialog);
    EXPECT_EQ(target->info.title, "Save changes?");
    EXPECT_EQ(target->info.role, "AXDialog");
    EXPECT_EQ(target->info.owningWindow, "Song - Tracks");
    // Titles keep tree order, and the button whose title is only blanks is left out.
    EXPECT_EQ(target->info.buttonTitles, (std::vector<std::string>{"Save", "Cancel", "Cancel All", "Grouped"}));
    // Both "Cancel" and "Cancel All" are present, and the advice names the plain one.
    EXPECT_EQ(target->info.recoveryAction, "Press \"Cancel\" to dismiss this dialog, then retry.");

    AXElement titled = f.node("AXWindow", {{"AXSubrole", "AXDialog"}, {"AXTitle", "Tempo"}},
                              {f.node("AXButton", {{"AXTitle", "OK"}})});
    // No cancel button exists, so the advice falls back to the dialog's title. The target is built
    // directly, so the window need not be in the application's list.
    EXPECT_EQ(makeBlockingDialogTarget(titled, std::string("AXDialog"), f.runtime())->info.recoveryAction,
              "Dismiss the \"Tempo\" dialog (press Escape or its Cancel/close control), then retry.");
    AXElement untitled = f.node("AXWindow", {{"AXSubrole", "AXDialog"}}, {f.node("AXButton", {{"AXTitle", "OK"}})});
    // With neither a cancel button nor a title, the generic text is used.
    EXPECT_EQ(makeBlockingDialogTarget(untitled, std::nullopt, f.runtime())->info.recoveryAction,
              "Dismiss the blocking dialog (press Escape), then retry. Check logic_system.health for the current "
              "dialog state.");

    // One unreadable button title withdraws the whole target, although the other titles can still
    // be read; a partial button list is never handed out here.
    f.forceRead(cancel, "AXTitle", AXError::cannotComplete);
    EXPECT_FALSE(findBlockingDialogTarget(f.runtime()));
}

TEST(BlockingCensus, EvidenceRecord) {
    LookupFixture f;
    AXElement main = f.node("AXWindow", {{"AXTitle", "Song - Tracks"}}, {f.node("AXSheet"), f.node("AXGroup")});
    AXElement other = f.node("AXWindow");
    f.windows({main, other});
    f.forceRead(other, "AXChildren", AXError::cannotComplete);
    // This test uses the plain fixture, which installs no sleep hook, and the failing children
    // read below can trigger the wait. The empty hook keeps that from costing real time.
    setCensusSleepForTesting([](double) {});
    auto evidence = classifyBlockingWindows(f.runtime());
    // The hook is process-wide and has to be removed by hand here, or it would carry over into
    // later tests.
    setCensusSleepForTesting(nullptr);
    EXPECT_EQ(evidence["reason"], "windows_read");
    ASSERT_EQ(evidence["windows"].size(), 2u);
    EXPECT_EQ(evidence["windows"][0]["sheet_children"], 1);
    // The sheet is counted in both figures: two children in all, one of them a sheet.
    EXPECT_EQ(evidence["windows"][0]["children"], 2);
    // A subrole that was never set is written as "<unread>" without a code, while the failed
    // children read below carries its status.
    EXPECT_EQ(evidence["windows"][0]["subrole"], "<unread>");
    EXPECT_EQ(evidence["windows"][1]["children"], "<unread: -25204>");
    // The sheet in the first window settles the recheck, even though the second window's children
    // stay unreadable.
    EXPECT_EQ(evidence["dialog_present_recheck"], true);
    EXPECT_EQ(evidence["recheck_reason"], "blocking_window_found");
}

}  // namespace
}  // namespace corvane
