/*
 * Checks how failed accessibility reads are logged, how a strip's name is read, how plug-in
 * identifiers are searched for and counted, and how a track binding refuses, finds its window and
 * waits. The tests build small element trees in a fixture and, where failure matters, force raw
 * status codes on chosen reads. A recurring concern is the difference between an answer that is
 * empty and a read that failed. Process id, window list, sleep and clock are passed in as lambdas,
 * so the tests can change them midway and no real time has to pass.
 */
#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace I = corvane::AXPluginInstanceIdentity;
namespace H = corvane::AXHelpers;

TEST(FailedReadLog, RecordsOnlyRealFailures) {
    AXFixture f;
    auto e = f.node("AXGroup");
    f.force(AXCall::copyAttributeValue, e, "AXTitle", -25204, 1);
    f.force(AXCall::copyAttributeValue, e, "AXValue", -25202, 1);
    // Shared with both recording runtimes of this test, so the count carries on from 2 to 3 when
    // the second one records its failure.
    auto log = std::make_shared<I::FailedReads>();
    auto rec = I::makeRecordingRuntime(log, f.runtime, false);
    EXPECT_FALSE(H::readStringAttribute(e, "AXDescription", rec)); // -25212: nothing there
    EXPECT_EQ(log->count(), 0);
    EXPECT_FALSE(H::readStringAttribute(e, "AXTitle", rec));
    EXPECT_FALSE(H::readStringAttributeResult(e, "AXValue", rec));
    EXPECT_EQ(log->count(), 2);
    // Two failures are logged, -25204 and then -25202; the log keeps the first as its error.
    EXPECT_EQ(log->error(), H::AXStatusError::status(-25204));
    // Made with false, the recording runtime offers no batch reader even though the fixture's
    // runtime serves batches.
    EXPECT_FALSE(rec.attributeValuesResult);
    EXPECT_FALSE(rec.elementAtPosition);
    EXPECT_TRUE(rec.helpReadsAreGuarded);

    auto keep = I::makeRecordingRuntime(log, f.runtime, true);
    ASSERT_TRUE(keep.attributeValuesResult);
    // Clears the earlier calls so that the zero below speaks for the guarded batch alone.
    f.tree->resetCalls();
    // A batch that includes AXHelp is turned down with -25201 before the interface is called, and
    // the refusal still counts as a failed read in the log.
    auto help = keep.attributeValuesResult(e, {"AXRole", "AXHelp"});
    ASSERT_FALSE(help);
    EXPECT_EQ(help.error().code(), "-25201");
    EXPECT_EQ(f.tree->callCount(AXCall::copyMultipleAttributeValues), 0u);
    EXPECT_EQ(log->count(), 3);
    auto base = f.runtime;
    base.attributeValuesResult = [](const AXElement&, const std::vector<std::string>&) {
        return H::Result<std::vector<AXValue>>(std::vector<AXValue>{AXValue("a"), AXValue("b")});
    };
    // The stub returns two values whatever it is asked. Three names with two values cannot be
    // paired by position, so the short answer has to become a failure, here -25204.
    auto shortAnswer = I::makeRecordingRuntime(log, base, true).attributeValuesResult(e, {"A", "B", "C"});
    ASSERT_FALSE(shortAnswer);
    EXPECT_EQ(shortAnswer.error().code(), "-25204");
}

TEST(StripNameField, Cases) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument because the elements must belong to the tree that the
        // loop creates for each case.
        std::function<std::vector<AXElement>(AXFixture&)> children;
        // Empty together with an empty failure means that the read succeeds but yields no name. A
        // failure, when set, is the error code expected in its place.
        std::optional<std::string> expected;
        std::optional<std::string> failure;
    };
    auto field = [](AXFixture& f, const char* description, const char* value) {
        return f.node("AXTextField", {{"AXDescription", AXValue(description)}, {"AXValue", AXValue(value)}});
    };
    // The label is matched without regard to case or outer spaces, but the value is returned
    // untouched, as "Bass " shows. Two name fields are accepted only if they agree. A child
    // described as something else is passed over, while one with an empty description might be the
    // name field and so withholds the answer.
    const Case cases[] = {
        {"no children", [](AXFixture&) { return std::vector<AXElement>{}; }, std::nullopt, std::nullopt},
        {"canonical label in capitals", [&](AXFixture& f) { return std::vector{field(f, "  NAME ", "Bass ")}; },
         "Bass ", std::nullopt},
        {"two differing fields",
         [&](AXFixture& f) { return std::vector{field(f, "Name", "A"), field(f, "Name", "B")}; }, std::nullopt,
         std::nullopt},
        {"two equal fields", [&](AXFixture& f) { return std::vector{field(f, "Name", "A"), field(f, "Name", "A")}; },
         "A", std::nullopt},
        {"fader readout skipped", [&](AXFixture& f) { return std::vector{field(f, "Volume", "-3"), field(f, "Name", "A")}; },
         "A", std::nullopt},
        {"empty description in doubt",
         [&](AXFixture& f) { return std::vector{field(f, "", "-3"), field(f, "Name", "A")}; }, std::nullopt,
         std::nullopt},
        {"unsupported role in doubt",
         [&](AXFixture& f) {
             // With -25205 the child's role stays unknown, so the clear name field beside it is
             // not enough and the result is empty. The next case forces -25204 on the same read,
             // and there the whole read fails.
             auto odd = f.node("AXButton");
             f.force(AXCall::copyAttributeValue, odd, "AXRole", -25205);
             return std::vector{odd, field(f, "Name", "A")};
         },
         std::nullopt, std::nullopt},
        {"cannot complete fails",
         [&](AXFixture& f) {
             auto odd = f.node("AXButton");
             f.force(AXCall::copyAttributeValue, odd, "AXRole", -25204);
             return std::vector{odd, field(f, "Name", "A")};
         },
         std::nullopt, "-25204"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXFixture f;
        auto strip = f.node("AXLayoutItem", {}, c.children(f));
        auto r = I::readStripNameField(strip, f.runtime);
        // A failed ASSERT in this loop ends the whole test, so the cases after it are not run.
        if (c.failure) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code(), *c.failure);
        } else {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, c.expected);
        }
    }
}

TEST(PluginInstanceCensus, MatchingSearchAndErrors) {
    EXPECT_TRUE(I::slotNameMatches(" channel eq ", "Channel EQ"));
    // A longer name matches when the shorter one ends at a word: "Channel" does in "Channel EQ 2",
    // whereas "Com" stops inside "Compressor".
    EXPECT_TRUE(I::slotNameMatches("Channel EQ 2", "Channel"));
    EXPECT_FALSE(I::slotNameMatches("Compressor", "Com"));
    EXPECT_TRUE(I::slotNameMatches(" ES2 ", "es2"));
    EXPECT_FALSE(I::slotNameMatches(std::nullopt, ""));

    AXFixture f;
    auto deep = f.node("AXGroup", {{"AXIdentifier", AXValue("plugin.deep")}});
    auto first = f.node("AXGroup", {}, {deep});
    auto second = f.node("AXButton", {{"AXIdentifier", AXValue("plugin.top")}});
    auto window = f.node("AXWindow", {}, {first, second});
    // The search goes down a branch before it moves to the next sibling: plugin.deep, two levels
    // down, is found ahead of plugin.top, which is a direct child of the window.
    EXPECT_EQ(I::searchIdentifier(window, "plugin.", 3, f.runtime).first, "plugin.deep");
    // The second member tells whether the search was complete. At depth 0 the window's children go
    // unsearched, hence false; the childless window below leaves nothing out, hence true.
    EXPECT_EQ(I::searchIdentifier(window, "plugin.", 0, f.runtime), (std::pair<std::optional<std::string>, bool>{std::nullopt, false}));
    EXPECT_EQ(I::searchIdentifier(f.node("AXWindow"), "plugin.", 0, f.runtime).second, true);

    I::CensusServices services;
    // Captured by reference, so setting it later makes the same runtime report a process id.
    bool running = false;
    auto logic = AXLogicProElements::Runtime::make(
        [&]() -> std::optional<std::int32_t> { return running ? std::optional(AXFixture::pid) : std::nullopt; },
        f.runtime);
    // Both conditions fail here, and the prefix is reported, so it is checked first. A single
    // space counts as a prefix and gets as far as the check for the process.
    EXPECT_EQ(I::census("ES2", "", 3, logic, services).error().kind, I::CensusError::Kind::emptyIdentifierPrefix);
    EXPECT_EQ(I::census("ES2", " ", 3, logic, services).error().kind, I::CensusError::Kind::logicNotRunning);
    running = true;
    auto app = f.app();
    f.force(AXCall::copyAttributeValue, app, "AXWindows", -25204);
    int slept = 0;
    // Adds up the requested pauses in place of waiting; the total is compared with 200 below.
    services.sleepMillis = [&](std::uint32_t ms) { slept += ms; };
    services.pluginWindows = [](const AXLogicProElements::Runtime&) -> H::Result<std::vector<AXElement>> {
        return std::unexpected(H::AXStatusError::status(-25202));
    };
    auto failed = I::census("ES2", "x", 3, logic, services);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, I::CensusError::Kind::windowsReadFailed);
    // Two reads fail with different codes. The error carries -25202 from pluginWindows, not the
    // -25204 forced on AXWindows, which shows up as a missing window count.
    EXPECT_EQ(failed.error().status, -25202);
    EXPECT_TRUE(failed.error().diagnostics.windowsReadRetried);
    EXPECT_FALSE(failed.error().diagnostics.axWindowCount);
    EXPECT_EQ(failed.error().diagnostics.note, "windows-read-failed");
    EXPECT_EQ(slept, 200);

    f.tree->clearForcedStatuses();
    f.tree->setAttribute(app, "AXWindows", AXValue::elements({}));
    services.pluginWindows = [](const AXLogicProElements::Runtime&) -> H::Result<std::vector<AXElement>> {
        return std::vector<AXElement>{};
    };
    auto empty = I::census("ES2", "x", 3, logic, services);
    ASSERT_TRUE(empty);
    // A list that was read and is empty counts as 0, unlike the absent count after a failed read.
    // Having no windows is a success with a note, not an error.
    EXPECT_EQ(empty->diagnostics.axWindowCount, 0);
    EXPECT_FALSE(empty->diagnostics.windowsReadRetried);
    EXPECT_EQ(empty->diagnostics.note, "main-window-nil");
}

TEST(PluginTrackBinding, EarlyRefusalsAndWindowOf) {
    AXFixture f;
    // Captured by reference and empty at first, so the early calls find no application; it is
    // filled in later for windowOf.
    std::optional<std::int32_t> pid;
    auto logic = AXLogicProElements::Runtime::make([&] { return pid; }, f.runtime);
    auto mixer = f.node("AXGroup");
    std::vector<std::string> refusals;
    auto observe = [&](const std::string& code) { refusals.push_back(code); };
    // The index is checked before the application: -1 is refused as an index although no process
    // id exists either. Index 0 is valid and gets as far as the missing application root.
    EXPECT_FALSE(AXPluginTrackBinding::bind(-1, mixer, logic, observe));
    EXPECT_FALSE(AXPluginTrackBinding::bind(0, mixer, logic, observe));
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_EQ(refusals[0], "invalid_track_index");
    EXPECT_EQ(refusals[1], "arrange_window_unavailable/app_root/unavailable");

    // windowOf: no AXWindow attribute, the third parent is one of Logic Pro's windows.
    pid = AXFixture::pid;
    auto inner = f.node("AXGroup", {}, {mixer});
    auto outer = f.node("AXSplitGroup", {}, {inner});
    auto window = f.node("AXWindow", {}, {outer});
    auto foreign = f.node("AXWindow");
    f.tree->setAttribute(f.app(), "AXWindows", AXValue::elements({window}));
    AXPluginTrackBinding::Binding b{0, "Bass", 0, f.node("AXLayoutItem"), mixer, f.node("AXLayoutItem")};
    EXPECT_EQ(AXPluginTrackBinding::windowOf(b, logic), window);
    // The parents still lead to the right window, but the AXWindow attribute takes precedence. It
    // names a window outside the application's list, and the result is empty with no fallback to
    // the parents.
    f.tree->setAttribute(mixer, "AXWindow", AXValue(foreign));
    EXPECT_FALSE(AXPluginTrackBinding::windowOf(b, logic));

    // awaitCurrent on virtual time: a binding that never holds is tested at 0, 100, 200 ms...
    auto clock = std::chrono::steady_clock::time_point{};
    // Goes up in the sleep function, so it counts the pauses that follow a failed test. A wait of
    // 0 ms returns without any.
    int tests = 0;
    auto now = [&] { return clock; };
    auto sleep = [&](std::chrono::milliseconds d) {
        ++tests;
        // The virtual clock moves only here, so sleeping is what brings the deadline closer.
        clock += d;
        return true;
    };
    EXPECT_FALSE(b.awaitCurrent(logic, 0, 100, now, sleep));
    EXPECT_EQ(tests, 0);
    EXPECT_FALSE(b.awaitCurrent(logic, 350, 100, now, sleep));
    // With 350 ms and steps of 100, pauses follow the tests at 0, 100, 200 and 300 ms, which makes
    // 4.
    EXPECT_EQ(tests, 4);
    // This sleep leaves the clock where it is, so the wait cannot run out of time; it ends because
    // false from the sleep function breaks it off.
    EXPECT_FALSE(b.awaitCurrent(logic, 350, 100, now, [](std::chrono::milliseconds) { return false; }));
}
