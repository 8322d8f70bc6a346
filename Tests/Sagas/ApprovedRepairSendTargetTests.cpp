// The canonical Send of an approved repair on the simulated Logic Pro: which send tasks are the
// canonical Send, the re-proof of its target before a Send step, and the held exclusive selection
// focus a step on the Send's strip must show. The scene: Bass renamed to "Bass 2" under its mirror,
// its send moving from Bus 3 to Bus 5 (Sagas/SendCustodyWorld.hpp).

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Sagas/SendCustodyWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using Repair = ASR::ApprovedRepair;

// Each row builds a fresh repair that passes as the canonical Send, then bends one thing, so a
// false answer has one cause. The unbent first row is the control. "Exactly" is strict: a second
// goal taking Keys to Keys changes no name, yet the answer is already false.
TEST(ApprovedRepairSendTarget, TheCanonicalSendRenamesExactlyItsSourceAndMovesItFromBusToBus) {
    struct Row {
        const char* name;
        std::function<void(SendCustodyWorld&, Repair&)> bend;
        bool canonical;
    };
    const std::vector<Row> rows = {
        {"the rename of the send's track, Bus 3 to Bus 5", {}, true},
        {"a second name goal that keeps its name",
         [](SendCustodyWorld& w, Repair& r) { r.nameGoals.push_back(w.goal(1, "Keys", "Keys")); }, false},
        {"no rename capture: nothing changes a name", [](SendCustodyWorld&, Repair& r) { r.renameCapture.reset(); },
         false},
        {"no send task", [](SendCustodyWorld&, Repair& r) { r.sendTask.reset(); }, false},
        {"a send task on another track's reference",
         [](SendCustodyWorld& w, Repair& r) { r.sendTask->reference = TargetReference{w.s.issue(1)}; }, false},
        {"the renamed goal bound to another header",
         [](SendCustodyWorld& w, Repair& r) { r.nameGoals.front().binding = w.header(1); }, false},
        {"from Stereo Output to Bus 5",
         [](SendCustodyWorld&, Repair& r) { r.sendTask->before = OutputAssignment::stereoOutput(); }, false},
        {"the send removed", [](SendCustodyWorld&, Repair& r) { r.sendTask->desired.reset(); }, false},
        {"from Bus 3 to Stereo Output",
         [](SendCustodyWorld&, Repair& r) { r.sendTask->desired = OutputAssignment::stereoOutput(); }, false},
        {"from Bus 3 to Bus 3",
         [](SendCustodyWorld&, Repair& r) { r.sendTask->desired = OutputAssignment::busNumber(3); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        // ASSERT_TRUE leaves the whole test, so a world that isn't ready also stops the rows after
        // it, while the EXPECT lines below report and go on.
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        // The control row has an empty bend, and calling an empty std::function throws, hence the
        // guard.
        if (row.bend) row.bend(w, *repair);
        EXPECT_EQ(repair->hasCanonicalSendTask(), row.canonical);
        // The send adapter asks the same question through its own interface.
        EXPECT_EQ(static_cast<SendRemovalApprovedRepair&>(*repair).hasCanonicalSendTask(), row.canonical);
    }
}

// A row acts at up to three moments: scene before the repair is built, bend on the finished
// repair, and, through afterStripName, a change in the middle of the check. The two rows that
// resolve show that the refusals come from what was bent and not from the setup.
TEST(ApprovedRepairSendTarget, ASendStepRunsOnlyWhileRegistryRecordAndInterfaceStillNameTheRenamedTrack) {
    struct Row {
        const char* name;
        // Runs before make, because the selection origin it may fill in is an argument of make; a
        // later change to it would not reach the repair.
        std::function<void(SendCustodyWorld&, std::optional<AXTrackBinding::Binding>&)> scene = {};
        std::function<void(SendCustodyWorld&, Repair&)> bend = {};
        // With these defaults a row that gives only a name and functions is a refusal with the
        // feature on. Rows that resolve, or switch the feature off, must say so.
        bool featureOn = true;
        bool resolves = false;
        // Left empty, the row asks about the world's own pair.
        std::function<Repair::Pair(SendCustodyWorld&)> pair = {};
    };
    // Touches the registry alone: header and strip go on showing what they showed, so a refusal
    // comes from the registry's name for the reference and not from the interface.
    const auto reboundAs = [](SendCustodyWorld& w, const std::string& name) {
        w.s.registry->rebindAfterRename(w.renamed.reference.rawValue,
                                        TargetDescriptor{0, name, std::nullopt, std::nullopt, std::nullopt});
    };
    // Runs `change` once the held focus has read the strip's name, between the two registry look-ups.
    const auto afterStripName = [](std::function<void(SendCustodyWorld&, Repair&)> change) {
        // The hook holds the world and the repair by reference and is stored inside that repair,
        // so both must outlive each read made through it. In the loop below both last for the
        // whole row. The change itself is copied, since the row table's lambda argument is a
        // temporary.
        return [change](SendCustodyWorld& w, Repair& r) {
            auto& track = r.sendTask->pair.track;
            // Wraps the runtime already there instead of replacing it, and only on the send task's
            // header binding. The field is looked up when bend runs, so the track must already be
            // named "Bass 2" by then.
            track.runtime = afterRead(track.runtime, "AXValue", w.stripNameField("Bass 2"), [&w, &r, change] { change(w, r); });
        };
    };
    const std::vector<Row> rows = {
        {"everything still as the rename left it", {}, {}, true, true},
        {"not the canonical Send", {},
         [](SendCustodyWorld&, Repair& r) { r.sendTask->desired = OutputAssignment::busNumber(3); }},
        {"the saga feature off", {}, {}, false},
        {"the pair of another track", {}, {}, true, false,
         [](SendCustodyWorld& w) { return Repair::Pair{w.header(1), w.pair().strip, "test"}; }},
        {"the saga asked to cancel", {},
         [](SendCustodyWorld& w, Repair& r) {
             // The plan is begun first so that the cancellation has a running saga to refer to;
             // the EXPECT reports a begin that failed, which would otherwise leave the row testing
             // something else.
             EXPECT_EQ(w.journal->begin(r.plan).kind, SagaJournal::BeginResult::Case::started);
             w.journal->requestCancellation("repair-1");
         }},
        {"the repair's project reference unknown to the registry", {},
         [](SendCustodyWorld&, Repair& r) { r.projectRef = TargetReference{"tr_project_unknown"}; }},
        {"the registry still binds the renamed reference under the old name", {},
         [=](SendCustodyWorld& w, Repair&) { reboundAs(w, "Bass"); }},
        {"the renamed reference now a Mixer strip's", {},
         [](SendCustodyWorld& w, Repair& r) {
             // Goal and send task move to the Mixer reference together, so they still agree with
             // each other and the row isn't refused for a mismatch between them.
             r.nameGoals.front().reference = r.sendTask->reference = r.sendTask->mixerRef;
             // Records are keyed by the reference's raw value. Without one under the new key, the
             // row would merely repeat the case of a missing rename record.
             r.nameExecutions[r.sendTask->mixerRef.rawValue] = w.ranRecord();
         }},
        {"the selection origin no longer the only selected track",
         [](SendCustodyWorld& w, std::optional<AXTrackBinding::Binding>& origin) {
             origin = w.header(0);
             // Selects Keys without deselecting anything.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->selected = true; });
         }},
        {"the strip shows another name than the rename retained", {},
         [](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->stripName = "Bass DI"; });
         }},
        {"no record of the rename", {},
         [](SendCustodyWorld&, Repair& r) { r.nameExecutions.clear(); }},
        {"a coupled goal whose retained strip name is not the approved name", {},
         [](SendCustodyWorld& w, Repair& r) {
             // Session and retained record both say "Bass DI", so strip and record agree. What
             // remains is the approved name "Bass 2", which counts only because the goal is given
             // a Mixer reference below.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->stripName = "Bass DI"; });
             r.nameExecutions.begin()->second.inverse->mirror->retainedStripName = "Bass DI";
             r.nameGoals.front().mixerRef = r.sendTask->mixerRef;
         }},
        {"an uncoupled goal: the retained strip name is not compared with the approved name", {},
         [](SendCustodyWorld& w, Repair& r) {
             // The same "Bass DI" in session and record as in the row above, but the goal gets no
             // Mixer reference, and the step resolves.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->stripName = "Bass DI"; });
             r.nameExecutions.begin()->second.inverse->mirror->retainedStripName = "Bass DI";
         },
         true, true},
        {"the registry rebinds the reference between its two look-ups", {},
         afterStripName([=](SendCustodyWorld& w, Repair&) { reboundAs(w, "Bass 3"); })},
        {"the saga asked to cancel between the two custody checks", {},
         afterStripName([](SendCustodyWorld& w, Repair& r) {
             // Unlike the earlier cancel row, the saga begins only during the check, so the first
             // custody check finds nothing cancelled and only a second one can refuse.
             EXPECT_EQ(w.journal->begin(r.plan).kind, SagaJournal::BeginResult::Case::started);
             w.journal->requestCancellation("repair-1");
         })},
        {"another track selected after the first origin check",
         [](SendCustodyWorld& w, std::optional<AXTrackBinding::Binding>& origin) { origin = w.header(0); },
         afterStripName([](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->selected = true; });
         })},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        ASSERT_TRUE(w.ready());
        std::optional<AXTrackBinding::Binding> origin;
        if (row.scene) row.scene(w, origin);
        auto repair = w.make(origin);
        ASSERT_TRUE(repair);
        if (row.bend) row.bend(w, *repair);
        // Switched after the repair is built, so the feature-off row differs from the control only
        // at the check itself.
        MutationSagaOn feature(row.featureOn);
        const auto pair = row.pair ? row.pair(w) : w.pair();
        // Counted after scene, bend and pair have run, so look-ups made by the setup don't blur
        // the comparison at the end.
        const auto asked = w.s.registry->resolutionCount();
        // Drops what the setup wrote or pressed; the zero below then speaks for the check alone,
        // in resolving and refusing rows alike.
        w.s.clearCounts();
        EXPECT_EQ(static_cast<SendRemovalApprovedRepair&>(*repair).resolveSendTarget(pair), row.resolves);
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u) << "nothing pressed or written";
        if (!row.featureOn) {
            EXPECT_EQ(w.s.registry->resolutionCount(), asked) << "the registry was not asked";
        }
    }
}

// Both entry points are asked in turn on the same repair. In the row that hides the header during
// the check, only the first call meets the change midway; the second starts with the header
// already hidden.
TEST(ApprovedRepairSendTarget, TheHeldFocusIsTheRenamedTracksStripShowingTheNamesTheRenameLeft) {
    struct Row {
        const char* name;
        std::function<void(SendCustodyWorld&, Repair&)> bend = {};
        bool holds = false;
        std::function<AXMixerStripBinding::Binding(SendCustodyWorld&)> strip = {};
    };
    const auto afterStripName = [](std::function<void(simlogic::Model&)> change) {
        return [change](SendCustodyWorld& w, Repair& r) {
            auto& track = r.sendTask->pair.track;
            track.runtime = afterRead(track.runtime, "AXValue", w.stripNameField("Bass 2"),
                                      [&w, change] { w.s.mutate(change); });
        };
    };
    // Swaps only the strip element and keeps the pair's window, Mixer and document, so a refusal
    // can come only from comparing the element.
    const auto stripOf = [](const std::string& track) {
        return [track](SendCustodyWorld& w) {
            auto strip = w.pair().strip;
            strip.strip = w.s.strip(track);
            return strip;
        };
    };
    const std::vector<Row> rows = {
        {"the renamed track's strip as the rename left it", {}, true},
        {"no name goal: true even without a send task",
         [](SendCustodyWorld&, Repair& r) {
             // Without name goals there is no renamed strip to hold to, so even the strip of Keys
             // is accepted.
             r.nameGoals.clear();
             r.sendTask.reset();
         },
         true, stripOf("Keys")},
        {"name goals but no send task", [](SendCustodyWorld&, Repair& r) { r.sendTask.reset(); }},
        {"two changing name goals",
         [](SendCustodyWorld& w, Repair& r) { r.nameGoals.push_back(w.goal(1, "Keys", "Keys 2")); }},
        {"the changing goal is another reference than the send's",
         [](SendCustodyWorld& w, Repair& r) { r.sendTask->reference = TargetReference{w.s.issue(1)}; }},
        {"no record of the rename", [](SendCustodyWorld&, Repair& r) { r.nameExecutions.clear(); }},
        {"the rename's inverse has no mirror",
         [](SendCustodyWorld&, Repair& r) { r.nameExecutions.begin()->second.inverse->mirror.reset(); }},
        {"the mirror retained no strip name",
         [](SendCustodyWorld&, Repair& r) {
             r.nameExecutions.begin()->second.inverse->mirror->retainedStripName.reset();
         }},
        {"the send task's header is another than the mirror's",
         [](SendCustodyWorld& w, Repair& r) { r.sendTask->pair.track = w.header(1); }},
        {"another strip element", {}, false, stripOf("Keys")},
        {"the right strip element with another document text", {}, false,
         [](SendCustodyWorld& w) {
             auto strip = w.pair().strip;
             strip.document += "x";
             return strip;
         }},
        {"the right strip element in another window", {}, false,
         [](SendCustodyWorld& w) {
             auto strip = w.pair().strip;
             // Uses another real element of the same binding as the window, leaving element and
             // document equal.
             strip.window = strip.mixer;
             return strip;
         }},
        {"the goal approves another name than the rename wrote",
         [](SendCustodyWorld&, Repair& r) { r.nameGoals.front().name = "Bass 3"; }},
        {"the header no longer resolves",
         [](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->hidden = true; });
         }},
        {"the header renamed by hand",
         [](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) {
                 // Pins the strip's name first, so only the header departs from the rename. The
                 // order matters: both look-ups go by "Bass 2", a name the track loses on the next
                 // line.
                 m.trackByName("Bass 2")->stripName = "Bass 2";
                 m.trackByName("Bass 2")->name = "Bass X";
             });
         }},
        {"the strip's name field shows another name",
         [](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->stripName = "Bass DI"; });
         }},
        {"the header hidden once the strip's name was read",
         afterStripName([](simlogic::Model& m) { m.trackByName("Bass 2")->hidden = true; })},
        {"the strip bound under a Mixer area the main window no longer shows",
         [](SendCustodyWorld&, Repair& r) {
             auto& mirror = *r.nameExecutions.begin()->second.inverse->mirror;
             // The mirror's record gets the same wrong Mixer area as the strip passed in. The two
             // agree, so comparing them can't refuse; only a look at the live window can.
             mirror.pair.strip.mixer = mirror.pair.strip.window;
         },
         false,
         [](SendCustodyWorld& w) {
             auto strip = w.pair().strip;
             strip.mixer = strip.window;
             return strip;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        if (row.bend) row.bend(w, *repair);
        // Taken after bend, so the default strip is read from the session as the row left it.
        const auto strip = row.strip ? row.strip(w) : w.pair().strip;
        w.s.clearCounts();
        EXPECT_EQ(repair->heldExclusiveSelectionFocus(strip), row.holds);
        // The send adapter's strip check is the same test.
        EXPECT_EQ(static_cast<SendRemovalApprovedRepair&>(*repair).acceptsSendStrip(strip), row.holds);
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u) << "nothing pressed or written";
    }
}

} // namespace
} // namespace corvane::testing
