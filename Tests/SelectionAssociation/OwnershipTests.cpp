// The ownership, selection, focus and liveness proofs of a held association against the simulated
// Logic Pro: each fault hook ends the hold at its own step with its own refusal line (or silently),
// the loss is sticky and nothing is read afterwards, and no proof ever writes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "UILookup/LookupFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::assoctest {
namespace {

using corvane::testing::LogCapture;

// The messages of the INFO records under "ax", without timestamp and source location.
std::vector<std::string> messages(const LogCapture& log) {
    // The captured lines are shared with the logger, so the copy is made under the capture's own
    // lock.
    std::lock_guard<std::mutex> g(*log.lock);
    std::vector<std::string> out;
    const std::string head = "[INFO] [ax] ";
    for (const auto& line : *log.lines) {
        auto start = line.find(head);
        // The search for the end runs from the back because refusal messages hold parentheses of
        // their own, such as "window/dialog (main=true, ...". Searching forwards would cut the
        // message there instead of at the source location.
        auto end = line.rfind(" (");
        if (start == std::string::npos || end == std::string::npos || end < start) {
            // A record without the INFO head or the trailing location is kept whole. An unexpected
            // record then breaks the exact comparisons below instead of dropping out of sight.
            out.push_back(line);
            continue;
        }
        out.push_back(line.substr(start + head.size(), end - start - head.size()));
    }
    return out;
}

// These two wrappers give the proofs one signature, so a table row can name the one it needs. The
// second argument of proveOwnership is an owned menu; this wrapper passes none, so nothing can
// stand in for the focused window.
bool ownership(Association& a) { return a.proveOwnership(true, std::nullopt, true, std::nullopt); }
bool stillHeld(Association& a) { return a.isStillHeld(); }

// Each row changes one thing in a scene that was just proven held, then runs one proof. The exact
// list of log lines tells which step refused, so moving a step ahead of another in the proof can
// change the expected text even when the hold is still lost.
TEST(HeldAssociationOwnership, EachFaultHookFailsAtItsStepWithItsLine) {
    struct Case {
        const char* name;
        std::function<void(HeldSim&)> fault;
        std::function<bool(Association&)> proof;
        std::vector<std::string> lines; // the refusal lines, in order; empty: a silent failure
    };
    const std::string refused = "Held association ownership refused: ";
    // Worked numbers for the inserted strip: the Mixer held strips 0 to 3, and showing aux tracks
    // puts Room's strip at index 2. The old strips 2 and 3 move to 3 and 4, so five are observed,
    // index 2 is the unexpected one, and of the four original positions 2 and 3 now hold a
    // different strip. Nothing is missing, because the four original strips are still there.
    const std::vector<Case> cases = {
        {"a header selected by the user",
         [](HeldSim& s) {
             s.mutate([](simlogic::Model& m) {
                 // Both flags change in one mutation, so exactly one header stays selected and the
                 // count alone looks right. The proof has to notice that it is a different header.
                 // The next row covers the other half, where the original stays selected beside a
                 // second one.
                 m.tracks[0].selected = false;
                 m.tracks[1].selected = true;
             });
         },
         stillHeld, {}},
        {"a second header selected", [](HeldSim& s) { s.mutate([](simlogic::Model& m) { m.tracks[1].selected = true; }); },
         stillHeld, {}},
        {"a track added",
         [](HeldSim& s) {
             // The scene's rail shows four of its five tracks, so the appended one makes a fifth
             // row. The selection and the existing rows are untouched, which leaves the rail
             // census as the step that refuses. The id is set by hand because this mutation does
             // not call assignIds.
             s.mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "Pad";
                 t.type = simlogic::TrackType::softwareInstrument;
                 t.id = 900;
                 m.tracks.push_back(t);
             });
         },
         stillHeld, {refused + "original rail census"}},
        {"a strip inserted at position 2 of four",
         [](HeldSim& s) { s.mutate([](simlogic::Model& m) { m.mixer.presentation.filters["aux"] = true; }); }, stillHeld,
         {"Held Mixer census refused: population_mismatch, expected_count=4, observed_count=5, missing_indices=[], "
          "unexpected_indices=[2], changed_positions=[2, 3], original_member_count=1, expected_member_count=1",
          refused + "original Mixer strip census"}},
        {"the transport started", [](HeldSim& s) { s.sim.app().transportCommand("play"); }, stillHeld,
         {refused + "original transport path/value"}},
        {"a sheet over the project window",
         [](HeldSim& s) {
             // The same kind of dialog object serves this row and the next. With the sheet flag it
             // is found as a blocking window and refused at a named checkpoint; without it, as
             // below, it is a window of its own and the focused window comparison refuses.
             s.mutate([](simlogic::Model& m) {
                 simlogic::Dialog d;
                 d.title = "Save changes?";
                 d.buttons = {"Save", "Cancel"};
                 d.sheet = true;
                 m.dialogs.push_back(d);
                 m.assignIds();
             });
         },
         stillHeld, {refused + "checkpoint=dialog_blocking_window_found, acquisition=current"}},
        {"a dialog window in front",
         [](HeldSim& s) {
             // The main window is still the project window here, hence main=true, but the focused
             // window now reads as another element. The reading "type:5" shows that the read
             // itself succeeded and only its answer did not match.
             s.mutate([](simlogic::Model& m) {
                 simlogic::Dialog d;
                 d.title = "Alert";
                 d.buttons = {"OK"};
                 m.dialogs.push_back(d);
                 m.assignIds();
             });
         },
         ownership, {refused + "window/dialog (main=true, focused=false, reading=type:5)"}},
        {"focus on another strip",
         [](HeldSim& s) { s.mutate([](simlogic::Model& m) { m.mixer.focusedStrip = m.tracks[1].id; }); }, stillHeld,
         {}},
        {"the focused strip edits text",
         [](HeldSim& s) {
             // Focus stays on the expected strip, so comparing elements alone would pass. The
             // strip must also not be editing text, and that failure is silent like the other
             // focus failures in this table.
             s.mutate([](simlogic::Model& m) {
                 m.mixer.faults.push_back({simlogic::MixerFaultKind::stripEditsText, std::nullopt});
             });
         },
         stillHeld, {}},
        {"the title changed", [](HeldSim& s) { s.mutate([](simlogic::Model& m) { m.project.name = "Held 2"; }); },
         stillHeld, {refused + "checkpoint=window_scope, acquisition=current"}},
        {"the document changed",
         [](HeldSim& s) { s.mutate([](simlogic::Model& m) { m.project.path = "/home/user/Music/Moved.logicx"; }); },
         stillHeld, {refused + "checkpoint=window_scope, acquisition=current"}},
        {"Logic Pro relaunched", [](HeldSim& s) { s.sim.app().relaunch(); }, ownership, {}},
        {"another application in front", [](HeldSim& s) { s.sim.host->desktop()->setFrontmost(101); }, ownership, {}},
        {"batched reads failing",
         [](HeldSim& s) {
             // The forced status hits the application element's batched read as a whole. The
             // refusal still prints one entry for each of the four attributes, so the same error,
             // -25204 for cannotComplete, appears four times.
             s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyMultipleAttributeValues,
                                                                      s.app(), "", platform::AXError::cannotComplete,
                                                                      std::nullopt});
         },
         ownership, {refused + "application window attributes [AX:-25204,AX:-25204,AX:-25204,AX:-25204]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulation per row is needed because a fault stays in the scene and a lost
        // association never recovers.
        HeldSim s(heldScene());
        auto held = s.acquire();
        ASSERT_TRUE(held);
        // This proves the starting point. Without it, a hold that was already broken at
        // acquisition would let the row pass for the wrong reason.
        ASSERT_TRUE(held->isStillHeld()) << "held before the fault";
        LogCapture log;
        c.fault(s);
        // Applying the fault may itself reach the simulated application, so the counters are
        // cleared after it and cover the proof alone. The log capture, in contrast, starts before
        // the fault, so a line written while the fault is applied would also show.
        s.clearCounts();
        EXPECT_FALSE(c.proof(*held));
        EXPECT_TRUE(held->lost);
        EXPECT_EQ(messages(log), c.lines);
        // The two counts watch different layers. The first sees calls made through the observed
        // closures, the second sees what arrived at the simulated application, so a write that
        // went around the observed runtime would still be caught.
        EXPECT_EQ(*s.writes + *s.actions, 0);
        EXPECT_EQ(s.platformWrites() + s.platformActions(), 0u);

        // Lost for good: no proof reads anything or writes a line again.
        s.clearCounts();
        // The binding is built from the association's own window, Mixer, first strip and document.
        // It would match a live hold, so a refusal below can come only from the loss and not from
        // a mismatch.
        const AXMixerStripBinding::Binding strip{held->window, held->mixer, held->strips[0], held->document};
        EXPECT_FALSE(held->isStillHeld());
        EXPECT_FALSE(ownership(*held));
        EXPECT_FALSE(held->proveExpectedFocus());
        EXPECT_FALSE(held->proveReadFocus());
        EXPECT_FALSE(held->proveMixerRole());
        EXPECT_FALSE(held->revalidateStripBinding(strip));
        EXPECT_FALSE(held->revalidateTrackBinding(s.bindingsOfHeaders().front()));
        s.clearCounts(); // the bindings above were read by the test itself
        // This repeats an earlier call so that the read count can be checked with the test's own
        // reads out of the way. Zero reads means the lost flag is tested before anything is asked
        // of the interface.
        EXPECT_FALSE(held->revalidateStripBinding(strip));
        EXPECT_EQ(*s.reads, 0);
        EXPECT_EQ(messages(log), c.lines);
        EXPECT_TRUE(held->lost);
    }
}

TEST(HeldAssociationOwnership, HoldsThroughProofsThatOnlyRead) {
    HeldSim s(heldScene());
    auto held = s.acquire();
    ASSERT_TRUE(held);
    LogCapture log;
    s.clearCounts();
    // Three rounds show that a successful proof changes nothing that the next one compares
    // against: the same proofs pass again, write no log line and leave the hold in place.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(held->isStillHeld());
        EXPECT_TRUE(held->proveReadFocus());
        EXPECT_TRUE(held->proveMixerRole());
        EXPECT_TRUE(held->proveSelectedChildUnchanged());
        EXPECT_TRUE(held->proveViewportUnchanged());
    }
    EXPECT_FALSE(held->lost);
    EXPECT_EQ(log.size(), 0u);
    EXPECT_EQ(*s.writes + *s.actions, 0);
    EXPECT_EQ(s.platformWrites() + s.platformActions(), 0u);
}

TEST(HeldAssociationOwnership, ACancelledRequestEndsTheHoldSilently) {
    HeldSim s(heldScene());
    auto held = s.acquire();
    ASSERT_TRUE(held);
    LogCapture log;
    // The request is not passed to the proof. Its being alive in this scope is what lets the proof
    // see the cancellation, so it must be declared before the call and outlive it. The scene
    // itself is unchanged, so the cancellation is the sole cause of the loss.
    corvane::testsupport::GateHoldingRequest cancelled;
    cancelled.requestCancellation();
    EXPECT_FALSE(held->isStillHeld());
    EXPECT_TRUE(held->lost);
    EXPECT_EQ(log.size(), 0u);
}

TEST(HeldAssociationOwnership, RefusalsNameTheCheckpointStateAtTheirTime) {
    HeldSim s(heldScene());
    auto held = s.acquire();
    ASSERT_TRUE(held);
    LogCapture log;
    corvane::testsupport::GateHoldingRequest deadline;
    deadline.reachDeadline();
    // The refusal is called directly and the scene has no fault, so the checkpoint name comes from
    // the argument and the "deadline" suffix from the request's state at that moment. The table
    // above shows the same line ending in "current" when no request has stopped. The call marks
    // the hold lost and returns false.
    EXPECT_FALSE(held->refuseOwnership("dialog_blocking_window_found"));
    EXPECT_TRUE(held->lost);
    EXPECT_TRUE(log.contains("Held association ownership refused: checkpoint=dialog_blocking_window_found, "
                             "acquisition=deadline"));
}

TEST(HeldAssociationOwnership, IdenticalRefusalsAreRateLimited) {
    LogCapture log;
    // With the clock frozen, the first twelve refusals fall at the same instant, so the result
    // does not depend on how fast the test runs.
    log.freezeClock();
    std::vector<std::shared_ptr<Association>> held;
    HeldSim s(heldScene());
    // One association cannot repeat its refusal, since the loss is sticky and later proofs are
    // silent. Thirteen are therefore needed: twelve for the frozen second and one for after it.
    // The transport starts only once they are all acquired, so each recorded it as stopped.
    for (int i = 0; i < 13; ++i) {
        auto a = s.acquire();
        ASSERT_TRUE(a);
        held.push_back(a);
    }
    s.sim.app().transportCommand("play");
    const std::string refusal = "Held association ownership refused: original transport path/value";
    // Ten identical lines a second; the rest are counted for the next admitted copy.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_FALSE(ownership(*held[i]));
    EXPECT_EQ(messages(log), std::vector<std::string>(10, refusal));
    log.advance(std::chrono::milliseconds(1001));
    EXPECT_FALSE(ownership(*held[12]));
    auto lines = messages(log);
    // The count is ten admitted refusals, then the note about the two held back, then the
    // thirteenth refusal. The note comes before the line that releases it, so it is at index 10
    // and the refusal at index 11.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[10], "Suppressed 2 identical messages");
    EXPECT_EQ(lines[11], refusal);
}

TEST(HeldAssociationBindings, RevalidationTellsForeignBindingsFromALostHold) {
    HeldSim s(heldScene());
    auto held = s.acquire();
    ASSERT_TRUE(held);
    const auto document = held->document;
    const AXMixerStripBinding::Binding keys{held->window, held->mixer, s.strip("Keys"), document};
    // The answer is the strip's position among the held strips, not just a yes. Keys is the second
    // strip, hence 1.
    EXPECT_EQ(held->revalidateStripBinding(keys), std::optional(1));

    // Bindings of another window, Mixer or document, or of no held strip, answer none and leave the hold.
    const std::vector<AXMixerStripBinding::Binding> foreign = {
        {s.element("rail"), held->mixer, s.strip("Keys"), document},
        {held->window, s.element("rail"), s.strip("Keys"), document},
        {held->window, held->mixer, s.strip("Keys"), "file:///home/user/Music/Other.logicx"},
        {held->window, held->mixer, s.header("Keys"), document},
    };
    // Each foreign binding differs from the accepted one in a single field, so each comparison is
    // tested by itself. Such a mismatch says something about the caller's binding and nothing
    // about Logic Pro, which is why the hold must survive it.
    for (const auto& binding : foreign) EXPECT_FALSE(held->revalidateStripBinding(binding));
    EXPECT_FALSE(held->lost);

    auto bindings = s.bindingsOfHeaders();
    EXPECT_TRUE(held->revalidateTrackBinding(bindings[2]));
    // The header is one that was just accepted and only the document differs, so the document
    // comparison must be what refuses the copy.
    auto elsewhere = bindings[2];
    elsewhere.document = "file:///home/user/Music/Other.logicx";
    EXPECT_FALSE(held->revalidateTrackBinding(elsewhere));
    EXPECT_FALSE(held->lost);

    // A pair of a held header and strip is proven; one whose strip names another Mixer is not, and
    // leaves the hold.
    const Association::Pair pair{bindings[1], keys, "test"};
    EXPECT_TRUE(held->provesPairHeld(pair));
    const Association::Pair other{bindings[1], foreign[1], "test"};
    EXPECT_FALSE(held->provesPairHeld(other));
    EXPECT_FALSE(held->lost);

    // A hidden track shown since: its header joins the rail, and the strip revalidation marks the hold lost.
    s.mutate([](simlogic::Model& m) { m.tracks[2].hidden = false; });
    // This is the same binding that answered 1 above, and the aux filter still keeps Room's strip
    // out of the Mixer. The change is in the rail alone, so revalidating a strip must prove the
    // rail as well, and a failed proof ends the hold where a foreign binding did not.
    EXPECT_FALSE(held->revalidateStripBinding(keys));
    EXPECT_TRUE(held->lost);
}

TEST(HeldAssociationBindings, TrackBindingRowsAreObservedAndProven) {
    HeldSim s(heldScene());
    auto held = s.acquire();
    ASSERT_TRUE(held);
    auto bindings = s.bindingsOfHeaders();
    std::vector<AXElement> observed;
    auto rows = held->proveTrackBindingRows(bindings[0], true, std::nullopt,
                                            [&](const std::vector<AXElement>& r) { observed = r; });
    ASSERT_TRUE(rows);
    // The returned rows and the rows handed to the callback are both compared with the recorded
    // headers, order included.
    EXPECT_EQ(*rows, held->headers);
    EXPECT_EQ(observed, held->headers);
    // The selection flag with an owned menu answers none before reading anything.
    s.clearCounts();
    EXPECT_FALSE(held->proveTrackBindingRows(bindings[0], true, s.element("rail"), {}));
    EXPECT_EQ(*s.reads, 0);
    EXPECT_FALSE(held->lost);
}

TEST(HeldAssociationViewport, ValuesMayMoveButControlsMayNotGo) {
    // The Mixer in its owner group with its own scroll bars (an identified group, focus on a strip).
    auto scene = [](simlogic::Model& m) {
        m.mixer.area = simlogic::MixerAreaForm::identifiedGroup;
        m.mixer.viewport.enabled = true;
    };
    HeldSim s(heldScene(scene));
    auto held = s.acquire();
    ASSERT_TRUE(held);
    ASSERT_GE(held->viewport.size(), 3u) << "the arrange and Mixer scroll bars and the zoom sliders";
    s.mutate([](simlogic::Model& m) { m.mixer.viewport.horizontal = 0.5; });
    auto now = held->proveViewportUnchanged();
    ASSERT_TRUE(now);
    bool moved = false;
    // The recorded viewport keeps the values from acquisition while the proof returns the current
    // ones, so comparing by index finds the moved bar. The index is valid for both lists because a
    // successful proof means that the same controls are present.
    for (std::size_t i = 0; i < now->size(); ++i) moved |= (*now)[i].value != held->viewport[i].value;
    EXPECT_TRUE(moved) << "the new value is in the answer";
    EXPECT_FALSE(held->lost);
    // Taking a bar away changes the set of controls rather than a value, and that is what ends the
    // hold.
    s.mutate([](simlogic::Model& m) { m.mixer.viewport.verticalBar = false; });
    EXPECT_FALSE(held->proveViewportUnchanged());
    EXPECT_TRUE(held->lost);
}

TEST(HeldAssociationFocus, RailFocusNeedsTheRecordedSelectedStrip) {
    HeldSim s(heldScene([](simlogic::Model& m) { m.mixer.focusedStrip.reset(); }));
    // Rail focus is set after construction because the base constructor parks focus on the track
    // contents when the scene focuses no strip. It must be in place before the acquisition, which
    // records it as the expected focus.
    s.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "rail"; });
    auto held = s.acquire();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->proveExpectedFocus());
    EXPECT_TRUE(held->proveSelectedChildChain());
    // The Mixer's selection moves to another strip while the rail keeps focus.
    s.mutate([](simlogic::Model& m) { m.mixerNavigation.stripSelection = std::vector<std::uint64_t>{m.tracks[1].id}; });
    // Focus has not moved, so a check of the focused element alone would still pass. With focus on
    // the rail, the Mixer's selected strip is what ties the hold to its track, and that now names
    // another strip.
    EXPECT_FALSE(held->proveSelectedChildChain());
    EXPECT_TRUE(held->lost);

    // The same focus without a recorded selected strip is no focus the association may hold.
    HeldSim t(heldScene([](simlogic::Model& m) { m.mixer.focusedStrip.reset(); }));
    t.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "rail"; });
    auto other = t.acquire();
    ASSERT_TRUE(other);
    // The recorded strip is removed by hand, while the element offered is the one that really has
    // focus. The refusal therefore shows that the rail is accepted only together with a recorded
    // selected strip.
    other->expectedSelectedChild.reset();
    EXPECT_FALSE(other->proveFocusedElementIsHeld(t.element("rail")));
    EXPECT_TRUE(other->lost);
}

TEST(HeldAssociationFocus, AStripAppendedUnderARailFocusBreaksTheLayout) {
    HeldSim s(heldScene([](simlogic::Model& m) { m.mixer.focusedStrip.reset(); }));
    s.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "rail"; });
    auto held = s.acquire();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->proveMixerStripLayout());
    s.mutate([](simlogic::Model& m) { m.mixer.presentation.filters["aux"] = true; });
    // The two proofs divide the work: the layout proof only reports the difference, and the
    // selected child proof run on the same scene marks the hold lost. A caller of the layout proof
    // alone must act on its answer.
    EXPECT_FALSE(held->proveMixerStripLayout());
    EXPECT_FALSE(held->lost) << "the layout proof leaves the judgement to its caller";
    EXPECT_FALSE(held->proveSelectedChildChain());
    EXPECT_TRUE(held->lost);
}

} // namespace
} // namespace corvane::assoctest

namespace corvane::assoctest {
namespace {

TEST(HeldAssociationOwnership, AnOwnedMenuMayStandInForTheFocusedWindow) {
    // With this option the open popup takes the focused window away, so ownership can be proven
    // only if the menu is accepted in its place. The popup is opened after the acquisition, which
    // needs the normal window state.
    HeldSim s(heldScene([](simlogic::Model& m) { m.mixer.inputPopup.hidesFocusedWindow = true; }));
    auto held = s.acquire();
    ASSERT_TRUE(held);
    s.mutate([](simlogic::Model& m) { m.mixer.inputPopup.openOn = m.tracks[0].id; });
    const AXElement menu = s.element("mixer/inputmenu");
    const AXMixerStripBinding::Binding bass{held->window, held->mixer, s.strip("Bass"), held->document};
    LogCapture log;
    EXPECT_TRUE(held->proveOwnership(true, menu, true, std::nullopt));
    EXPECT_TRUE(held->ownsOpenMenu(menu, std::nullopt));
    EXPECT_EQ(held->revalidateStripBinding(bass, menu), std::optional(0));
    EXPECT_EQ(log.size(), 0u);

    // A menu that is not the Mixer's open one does not stand in.
    auto items = AXHelpers::readChildrenResult(menu, s.logic.ax);
    // The loop looks for an item that has children and takes its first child, which gives a real
    // menu element inside the open popup but not the popup itself. If several items have children,
    // the last one wins.
    ASSERT_TRUE(items);
    std::optional<AXElement> submenu;
    for (const auto& item : *items)
        if (auto kids = AXHelpers::readChildrenResult(item, s.logic.ax); kids && !kids->empty()) submenu = kids->front();
    ASSERT_TRUE(submenu);
    EXPECT_FALSE(held->ownsOpenMenu(*submenu, std::nullopt));
    // Only the menu argument differs from the call that passed above. The missing focused window
    // is no longer excused, and the line reports the failed read as -25212, the Accessibility
    // error for an attribute without a value.
    EXPECT_FALSE(held->proveOwnership(true, submenu, true, std::nullopt));
    EXPECT_EQ(messages(log), std::vector<std::string>{"Held association ownership refused: window/dialog (main=true, "
                                                      "focused=false, reading=AX:-25212)"});
    EXPECT_TRUE(held->lost);
}

TEST(HeldAssociationOwnership, MalformedValuesAreFailedProofs) {
    const std::string refused = "Held association ownership refused: ";
    using Batch = std::function<AXHelpers::Result<std::vector<AXValue>>(const AXElement&, const std::vector<std::string>&)>;
    // A single read's answer in place of the interface's (nothing: the interface answers).
    using Single = std::function<std::optional<AXValue>(const Association&, const AXElement&, std::string_view)>;
    // A row replaces the batched read, the single read or neither, and an empty function leaves
    // that path alone. The replacements receive the association so that they can target its
    // recorded elements and pass other reads through.
    struct Case {
        const char* name;
        std::function<Batch(const Association&, Batch)> batch; // empty: unchanged
        Single single;                                          // empty: unchanged
        std::function<bool(Association&)> proof;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a window list holding a text",
         [](const Association& a, Batch inner) -> Batch {
             // The entry count picks out the four-attribute read of the application and leaves its
             // other batches alone. The second answer becomes an array, the right outer type, but
             // its member is a text. A check of the outer type alone would let it through, and the
             // line shows it as type:6.
             return [inner, app = a.app](const AXElement& e, const std::vector<std::string>& names) {
                 auto r = inner(e, names);
                 if (r && e == app && names.size() == 4) (*r)[1] = AXValue(AXValue::Array{AXValue("main")});
                 return r;
             };
         },
         {}, ownership, {refused + "application window attributes [type:4,type:6,type:5,type:5]"}},
        {"a batched read one entry short",
         [](const Association& a, Batch inner) -> Batch {
             return [inner, app = a.app](const AXElement& e, const std::vector<std::string>& names) {
                 // A short answer cannot be matched to its attribute names, so it counts as a
                 // failure of the whole batch. The refusal is the same as for a batch that
                 // returned cannotComplete.
                 auto r = inner(e, names);
                 if (r && e == app && !r->empty()) r->pop_back();
                 return r;
             };
         },
         {}, ownership, {refused + "application window attributes [AX:-25204,AX:-25204,AX:-25204,AX:-25204]"}},
        {"a character count that is not a number",
         [](const Association& a, Batch inner) -> Batch {
             // NaN is a number by type but not a usable count, and comparisons with it are false.
             // The proof must reject it outright, and does so silently like the other focus
             // failures.
             return [inner, strip = a.expectedFocus](const AXElement& e, const std::vector<std::string>& names) {
                 auto r = inner(e, names);
                 if (r && e == strip && names.size() == 4) (*r)[2] = AXValue(std::nan(""));
                 return r;
             };
         },
         {}, stillHeld, {}},
        {"a focused element that is a text", {},
         [](const Association& a, const AXElement& e, std::string_view name) -> std::optional<AXValue> {
             if (e == a.app && name == "AXFocusedUIElement") return AXValue("strip");
             return std::nullopt;
         },
         stillHeld, {}},
        {"a Mixer that is its own parent", {},
         [](const Association& a, const AXElement& e, std::string_view name) -> std::optional<AXValue> {
             // A climb from the Mixer would never reach the window here, so the path proof must
             // end by itself and refuse.
             if (e == a.mixer && name == "AXParent") return AXValue(a.mixer);
             return std::nullopt;
         },
         ownership, {refused + "original Mixer path"}},
        {"a scroll value that is infinite", {},
         [](const Association& a, const AXElement& e, std::string_view name) -> std::optional<AXValue> {
             if (e == a.viewport.front().element && name == "AXValue") return AXValue(INFINITY);
             return std::nullopt;
         },
         [](Association& a) { return a.proveViewportUnchanged().has_value(); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldSim s(heldScene());
        auto held = s.acquire();
        ASSERT_TRUE(held);
        ASSERT_FALSE(held->viewport.empty());
        // The closures are replaced in the association's own runtime after the acquisition. What
        // it recorded is therefore genuine, and only the later reads are malformed.
        auto& ax = held->logic.ax;
        if (c.batch) ax.attributeValuesResult = c.batch(*held, ax.attributeValuesResult);
        if (c.single) {
            // A plain pointer is captured because the closure is stored inside the association. A
            // shared pointer there would make the association own itself, and it would never be
            // freed.
            const Association* a = held.get();
            ax.attributeValueResult = [a, single = c.single, inner = ax.attributeValueResult](
                                          const AXElement& e, std::string_view name) -> AXHelpers::ValueResult {
                if (auto v = single(*a, e, name)) return std::optional<AXValue>(*v);
                return inner(e, name);
            };
            // The plain reader is wrapped the same way as the one with a result, so the malformed
            // value is seen whichever of the two the proof uses.
            ax.attributeValue = [a, single = c.single, inner = ax.attributeValue](const AXElement& e,
                                                                                 std::string_view name) {
                if (auto v = single(*a, e, name)) return std::optional<AXValue>(*v);
                return inner(e, name);
            };
        }
        LogCapture log;
        EXPECT_FALSE(c.proof(*held));
        EXPECT_TRUE(held->lost);
        EXPECT_EQ(messages(log), c.lines);
    }
}

} // namespace
} // namespace corvane::assoctest
