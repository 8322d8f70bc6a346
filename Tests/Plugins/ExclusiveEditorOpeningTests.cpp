// Exclusive opening on a simulated Logic Pro with two Compressor inserts, on virtual time: one press
// of the target's open control and the new editor held; an editor already open refused before any
// press; not exactly one new editor; the 1.25 s watch; unreadable censuses; a slot without an open
// control; and a write that may no longer write, or a read whose context ended, pressing nothing.

#include <gtest/gtest.h>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/AcquisitionFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;
using nlohmann::json;

// Insert 2 becomes a second Compressor with the same parameters, so neither the plug-in id nor the
// window title tells the two editors apart.
simlogic::Model twoCompressors() {
    auto m = openerScene();
    m.mixer.slots[m.tracks[0].id].inserts[2] = {"Compressor", false, {{"Threshold", 0.3}, {"Ratio", 0.2}}};
    return m;
}

// Asks for insert 1 and lists both Compressor inserts as conflicting, the target included. The
// track index is 3 although the simulated track is the first, so a message that says "track 3" can
// only have taken it from the request.
PluginWindowAcquisition exclusiveRequest(AcquisitionRig& rig, VerifiedParameterAccess access) {
    auto r = rig.request(1, std::move(access));
    r.exclusiveOpen = true;
    r.conflictingInsertIndices = {1, 2};
    r.trackIndex = 3;
    return r;
}

// Adds the window to the model directly, without an action. Nothing is logged and the after-action
// hook does not run again, so it can be called from inside that hook.
void addEditor(OpenerSim& sim, int insert) {
    sim.app().mutate([t = sim.trackId(), insert](simlogic::Model& m) {
        m.mixer.editors.push_back({m.mixer.nextEditorId++, t, insert});
    });
}

// Covers the successful path: one press, one new editor, and that editor both held for use and
// recorded for closing.
TEST(ExclusiveEditorOpening, OnePressOfTheTargetsOpenControlAndTheNewEditorHeld) {
    struct Case {
        const char* name;
        VerifiedParameterAccess access;
        bool contextEndedBefore;
        double delay;
    };
    // The second write starts with its context already marked as ended and still presses, because
    // that flag does not stop a write. In the last case the editor appears only after one virtual
    // second, within the time limit.
    const std::vector<Case> cases = {
        {"a write, at once", VerifiedParameterAccess::write(), false, 0},
        {"a write presses without the read checks", VerifiedParameterAccess::write(), true, 0},
        {"a read, at once", liveRead(), false, 0},
        {"a write, the editor at 1.0 s", VerifiedParameterAccess::write(), false, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim(twoCompressors());
        AcquisitionRig rig(sim);
        sim.behave([&](Behaviour& b) { b.openDelay = c.delay; });
        auto request = exclusiveRequest(rig, c.access);
        VerifiedRequestCells cells;
        cells.contextEnded = c.contextEndedBefore;
        auto refusal = openEditorExclusively(request, cells);
        EXPECT_FALSE(refusal.has_value()) << refusal.value_or(std::pair<std::string, bool>{}).first;
        // Compares the whole list, so a second press or a press on the other Compressor would
        // fail.
        EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"});
        // Stops the test here if no window is held, since the checks below read through the
        // optional.
        ASSERT_TRUE(cells.heldWindow.has_value());
        ASSERT_EQ(sim.app().snapshot().mixer.editors.size(), 1u);
        // The plug-in is the same in both slots, so the insert number is what proves the right
        // editor opened.
        EXPECT_EQ(sim.app().snapshot().mixer.editors[0].insert, 1);
        EXPECT_EQ(cells.openedEditors, std::vector<AXElement>{cells.heldWindow->element});
        EXPECT_TRUE(cells.openerActionAttempted);
        // The time slept equals the delay. An editor that opens at once is found without any
        // sleep, and one due at 1.0 s is found at 1.0 s with no further wait.
        EXPECT_NEAR(sim.seconds(), c.delay, 1e-9) << "the watch ends at the first census listing the editor";
    }
}

// An open editor of the same plug-in makes a later one ambiguous, so the request is refused even
// though that editor belongs to the other insert.
TEST(ExclusiveEditorOpening, AnEditorAlreadyOpenIsRefusedBeforeAnyPress) {
    OpenerSim sim(twoCompressors());
    AcquisitionRig rig(sim);
    // The helper clears the log after its own press, so whatever is logged later comes from the
    // request.
    sim.openEditor(2); // the other insert's Compressor
    auto request = exclusiveRequest(rig, VerifiedParameterAccess::write());
    VerifiedRequestCells cells;
    auto refusal = openEditorExclusively(request, cells);
    ASSERT_TRUE(refusal.has_value());
    // The second half of a refusal is its error flag; the first is the JSON text.
    EXPECT_TRUE(refusal->second);
    auto body = parsed(*refusal);
    EXPECT_EQ(body["error"], "duplicate_plugin_editor_already_open");
    EXPECT_EQ(body["what_was_attempted"],
              "confirm no logic.stock.effect.compressor editor was already open before pressing insert 1");
    EXPECT_EQ(body["what_was_observed"],
              "1 matching logic.stock.effect.compressor editor(s) were already open on track 3");
    EXPECT_EQ(body["matching_editor_count_before_press"], 1);
    EXPECT_EQ(body["conflicting_insert_indices"], json::array({1, 2}));
    EXPECT_EQ(body["requested_plugin_id"], kCompressor);
    EXPECT_EQ(body["safe_to_retry"], false);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["recovery_hint"],
              "Close the open logic.stock.effect.compressor editor(s) on track 3, then retry. While the plug-in "
              "occupies more than one insert, its editor must be opened by this operation for the write to be "
              "attributable to insert 1.");
    // Checks every kind of action and not only presses: the refusal must leave the application
    // untouched.
    EXPECT_TRUE(sim.actions->empty());
    EXPECT_FALSE(cells.openerActionAttempted);
}

// After its single press the opener needs exactly one new matching editor. With none or two it
// refuses without pressing again, but still records whatever new editors it saw so that they can
// be closed.
TEST(ExclusiveEditorOpening, NotExactlyOneNewEditorAfterThePressIsACountMismatch) {
    struct Case {
        const char* name;
        // Receives the access as well, so that a case can replace it before the request is built.
        std::function<void(OpenerSim&, VerifiedParameterAccess&)> arrange;
        VerifiedParameterAccess access;
        // The first number counts all matching editors after the press, the second only those that
        // were not there before it.
        int count, fresh;
        double seconds;
        bool contextEnded;
    };
    const std::vector<Case> cases = {
        {"two new editors", [](OpenerSim& sim, VerifiedParameterAccess&) {
             *sim.afterAction = [&sim] {
                 // The check for exactly one editor makes the hook add the second one just once,
                 // right after the press has opened the first. Actions that come later find two
                 // and add nothing.
                 if (sim.app().snapshot().mixer.editors.size() == 1) addEditor(sim, 2);
             };
         }, VerifiedParameterAccess::write(), 2, 2, 0, false},
        {"none within 1.25 s", [](OpenerSim& sim, VerifiedParameterAccess&) {
             sim.behave([](Behaviour& b) { b.openNever = true; });
         }, VerifiedParameterAccess::write(), 0, 0, 1.3, false},
        {"the editor only at 1.5 s", [](OpenerSim& sim, VerifiedParameterAccess&) {
             // The wait has ended at 1.3 s, before this editor appears at 1.5 s, so the counts are
             // the same as for one that does not open at all.
             sim.behave([](Behaviour& b) { b.openDelay = 1.5; });
         }, VerifiedParameterAccess::write(), 0, 0, 1.3, false},
        {"a read whose context ends while waiting", [](OpenerSim& sim, VerifiedParameterAccess& access) {
             sim.behave([](Behaviour& b) { b.openNever = true; });
             // Answers true to the first question and false to every later one. The context
             // therefore holds up to the press and ends when it is next asked about, which is why
             // no time is slept.
             auto asked = std::make_shared<int>(0);
             access = VerifiedParameterAccess::read([asked] { return ++*asked == 1; });
         }, liveRead(), 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim(twoCompressors());
        AcquisitionRig rig(sim);
        // The cases are constant, so the access is copied for the arrangement to replace. The
        // request takes it only after that.
        auto access = c.access;
        c.arrange(sim, access);
        auto request = exclusiveRequest(rig, access);
        VerifiedRequestCells cells;
        auto refusal = openEditorExclusively(request, cells);
        ASSERT_TRUE(refusal.has_value());
        auto body = parsed(*refusal);
        EXPECT_EQ(body["error"], "duplicate_plugin_editor_count_mismatch");
        EXPECT_EQ(body["matching_editor_count_after_press"], c.count);
        EXPECT_EQ(body["new_matching_editor_count_after_press"], c.fresh);
        EXPECT_EQ(body["what_was_observed"], "the one target-slot press left " + std::to_string(c.count) +
                                                 " matching logic.stock.effect.compressor editor(s), " +
                                                 std::to_string(c.fresh) + " newly observed, visible on track 3");
        EXPECT_EQ(body["safe_to_retry"], false);
        EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"}) << "the press is never repeated";
        // A refused request still leaves its windows behind, so two new editors give two recorded
        // ones although neither is held.
        EXPECT_EQ(cells.openedEditors.size(), static_cast<std::size_t>(c.fresh)) << "what it opened is closed later";
        EXPECT_FALSE(cells.heldWindow.has_value());
        EXPECT_NEAR(sim.seconds(), c.seconds, 1e-9);
        EXPECT_EQ(cells.contextEnded, c.contextEnded);
    }
}

// Each case blocks one step of the opening and checks the error, whether a retry is called safe
// and how many presses were sent. Only the failure of the later census comes after a press.
TEST(ExclusiveEditorOpening, RefusesWithoutAPressWhenItCannotProceed) {
    struct Case {
        const char* name;
        std::function<void(OpenerSim&, PluginWindowAcquisition&)> arrange; // after the request was built
        VerifiedParameterAccess access;
        // These two become fields of the bound operation context below and are not part of the
        // request.
        bool gateLost, pastDeadline;
        const char* error;
        const char* observed; // a prefix
        bool safe;
        std::size_t presses;
    };
    const std::vector<Case> cases = {
        {"the pre-count cannot be read",
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             // Without a count from before the press, a new editor could not be told from an old
             // one, so the request stops before pressing.
             sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; });
         },
         VerifiedParameterAccess::write(), false, false, "window_identity_unresolved",
         "plugin-window acquisition could not complete the duplicate-editor pre-count before target-slot AXPress",
         false, 0},
        {"the post-press census cannot be read",
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             *sim.afterAction = [&sim] {
                 // The read starts failing only after the press, so the first count succeeds and
                 // the failure falls on the second census.
                 sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; });
             };
         },
         VerifiedParameterAccess::write(), false, false, "window_identity_unresolved",
         "plugin-window acquisition could not complete the duplicate-editor post-press census", false, 1},
        {"an editor whose header names another plug-in",
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             // The editor is opened first and its header changed afterwards, so the count before
             // the press meets a window that does not identify itself as the requested plug-in.
             sim.openEditor(1);
             sim.behave([](Behaviour& b) { b.headerName = "Channel EQ"; });
         },
         VerifiedParameterAccess::write(), false, false, "plugin_window_plugin_mismatch", "", false, 0},
        {"a slot without an open control: its list control is not pressed",
         [](OpenerSim& sim, PluginWindowAcquisition& request) {
             // The slot lists no open control among its children.
             auto children = request.runtime.ax.children;
             // Filters the open control out of each list of children by its key and leaves the
             // other controls in place, so pressing one of those instead would show in the log.
             // This is the only case whose refusal may be retried.
             const std::string open = sim.slotKey(1) + "/open";
             request.runtime.ax.children = [&sim, children, open](const AXElement& e) {
                 auto list = children(e);
                 std::erase_if(list, [&](const AXElement& c) { return sim.keyOf(c) == open; });
                 return list;
             };
         },
         VerifiedParameterAccess::write(), false, false, "window_open_failed",
         "the target insert exposes no AXPress-capable open control", true, 0},
        {"a write whose mutation gate was taken", {}, VerifiedParameterAccess::write(), true, false,
         "window_identity_unresolved", "the write could no longer continue before opening its editor", false, 0},
        {"a write past its deadline", {}, VerifiedParameterAccess::write(), false, true, "window_identity_unresolved",
         "the write could no longer continue before opening its editor", false, 0},
        {"a read whose slot was replaced",
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             // The request already holds its target, so the renamed slot no longer matches the
             // inventory captured with it.
             sim.app().mutate([t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
         },
         liveRead(), false, false, "window_identity_unresolved",
         "the read's acquired context ended before opening its editor", false, 0},
        {"a read whose context ended", {}, VerifiedParameterAccess::read([] { return false; }), false, false,
         "window_identity_unresolved", "the read's acquired context ended before opening its editor", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim(twoCompressors());
        AcquisitionRig rig(sim);
        auto request = exclusiveRequest(rig, c.access);
        // Some cases have no arrangement, and calling an empty function would throw.
        if (c.arrange) c.arrange(sim, request);
        // Drops anything logged while the case was being arranged, so that the press count covers
        // the request alone.
        sim.actions->clear();
        OperationTraceContext::Fields fields;
        fields.ownsGate = [&c] { return !c.gateLost; };
        // Uses the real steady clock and not the virtual one, set one second back so that the
        // deadline has passed before the request starts.
        if (c.pastDeadline) fields.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        // The binding must have a name and live until the request has finished; a temporary would
        // be gone before the opener looked at the gate or the deadline.
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        VerifiedRequestCells cells;
        auto refusal = openEditorExclusively(request, cells);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_TRUE(refusal->second);
        auto body = parsed(*refusal);
        EXPECT_EQ(body["error"], c.error);
        EXPECT_TRUE(body["what_was_observed"].get<std::string>().starts_with(c.observed)) << body["what_was_observed"];
        EXPECT_EQ(body["safe_to_retry"], c.safe);
        // Stays false even in the case that pressed once: opening an editor does not count as
        // writing a parameter.
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(sim.presses().size(), c.presses);
        EXPECT_EQ(cells.openerActionAttempted, c.presses > 0);
        EXPECT_FALSE(cells.heldWindow.has_value());
    }
}

} // namespace
} // namespace corvane::openertest
