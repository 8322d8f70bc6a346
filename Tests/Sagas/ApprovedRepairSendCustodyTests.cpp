// The custody of an approved repair's Send on the simulated Logic Pro: the first input read's checks
// before it hands the read to the receiver renewal (seen through a recording renewal), the renamed
// track's inverse carried over to a source renewal, the before-read pair continued through the
// rename's effect, and the Send's peer headers prepared once per repair. The scene: Bass renamed to
// "Bass 2" under its mirror, its send moving from Bus 3 to Bus 5, Lead receiving Bus 3 and Drums Bus 5
// (Sagas/SendCustodyWorld.hpp).

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Sagas/SendCustodyWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using Repair = ASR::ApprovedRepair;
using Custody = SendRemovalApprovedRepair::SendReadCustody;
using Change = AccessibilityChannel::ChangedSendObservation;
using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;

// ---- The first input read of the Send ----

// What the receiver renewal and the refusal log were handed.
struct RenewalRecorder {
    struct Seen {
        std::vector<std::int64_t> buses;
        std::string stage, sourceCurrent;
        bool guardBound = false;       // a help-read guard other than the caller's was bound
        bool sendTrackSelected = false; // the association holds the Send's header as the original selection
        bool scopeFresh = false;
        bool carriesRenewal = false;
        std::optional<std::vector<SendSlotObservation>> decidingBefore;
        std::vector<std::string> decidingChecks;
        OutputAssignment destination;
        bool continued = false;
        InputSlotObservationState sourceInputState = InputSlotObservationState::unreadable;
    };
    struct Logged {
        bool suppressed = false;
        std::string stage, sourceCurrent;
    };
    std::optional<Seen> seen;
    std::vector<Logged> logged;
    // What the renewal does: the stage it leaves, whether it succeeds.
    std::string leavesStage = "final_custody";
    bool succeeds = true;
    bool acceptsChange = true, acceptsRenewal = true;

    void bind(Repair& repair, const AXTrackBinding::Binding& sendHeader) {
        auto& hooks = repair.sendRenewalHooks;
        hooks.renewSendReceiver = [this, sendHeader](const Repair::SendReceiverRenewalArguments& a) -> std::optional<Custody> {
            Seen s;
            s.buses = a.buses;
            s.stage = *a.stage;
            s.sourceCurrent = *a.sourceCurrent;
            s.guardBound = AXHelpers::currentHelpReadGuard() != nullptr;
            const auto& held = *a.association;
            s.sendTrackSelected = held.headers.at(held.originalIndex) == sendHeader.header;
            s.scopeFresh = a.scope && !a.scope->snapshotOwners().association;
            s.carriesRenewal = a.renewal && a.renewal->has_value();
            s.decidingBefore = a.decidingBefore;
            s.decidingChecks = a.decidingChecks;
            s.destination = a.destination;
            s.continued = a.continuedChange.has_value();
            s.sourceInputState = a.sourceInputState;
            seen = s;
            *a.stage = leavesStage;
            *a.sourceCurrent = "current";
            if (!succeeds) return std::nullopt;
            *a.suppressed = true;
            return Custody{*a.source, a.capturedControl, std::nullopt, std::vector<AXTrackBinding::Binding>{sendHeader},
                           std::nullopt};
        };
        hooks.acceptsChangedSendObservation = [this](const Change&, const Repair::Pair&, const Repair::Control&,
                                                     const ASR::SendTask&, const OutputAssignment&) { return acceptsChange; };
        hooks.acceptsSourceRenewal = [this](const Renewal&, const Repair::Pair&, const ASR::SendTask&) {
            return acceptsRenewal;
        };
        hooks.logSendInputReadRefusal = [this](const std::shared_ptr<bool>& suppressed, const std::string& stage,
                                               const std::shared_ptr<std::string>& sourceCurrent) {
            logged.push_back({*suppressed, stage, *sourceCurrent});
        };
    }
};

TEST(ApprovedRepairSendCustody, TheFirstInputReadChecksTheTaskThenRenewsItsReceiversUnderItsOwnGuard) {
    enum class Outcome { plain, refused, renewed };
    struct Row {
        const char* name;
        std::function<void(SendCustodyWorld&, Repair&, RenewalRecorder&)> bend = {};
        Outcome outcome = Outcome::renewed;
        OutputAssignment current = OutputAssignment::busNumber(3);
        bool withChange = false;
        std::vector<std::int64_t> buses = {3, 5};
    };
    const auto savedElsewhere = [](SendCustodyWorld& w, Repair&, RenewalRecorder&) {
        w.cache->isolated([](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Held";
            info.filePath = "/home/user/Music/Other.logicx";
            state.updateProject(info);
        });
    };
    const std::vector<Row> rows = {
        {"Bus 3 to Bus 5, still on Bus 3"},
        {"Bus 3 to Bus 5, already on Bus 5", {}, Outcome::renewed, OutputAssignment::busNumber(5)},
        {"Bus 3 to Stereo Output: only Bus 3's receivers",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask->desired = OutputAssignment::stereoOutput(); },
         Outcome::renewed, OutputAssignment::busNumber(3), false, {3}},
        {"a change carried from an earlier write, accepted", {}, Outcome::renewed, OutputAssignment::busNumber(5), true},
        {"no send task", [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask.reset(); }, Outcome::plain},
        {"from Stereo Output",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask->before = OutputAssignment::stereoOutput(); },
         Outcome::plain},
        {"from Bus 3 to Bus 3",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask->desired = OutputAssignment::busNumber(3); },
         Outcome::plain},
        {"the send removed", [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask->desired.reset(); },
         Outcome::plain},
        {"from Bus 3 to a physical output",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendTask->desired = OutputAssignment::physicalPair(3, 4); },
         Outcome::plain},
        {"the slot shows a third Bus", {}, Outcome::refused, OutputAssignment::busNumber(4)},
        {"the slot shows Stereo Output", {}, Outcome::refused, OutputAssignment::stereoOutput()},
        {"the carried change refused", [](SendCustodyWorld&, Repair&, RenewalRecorder& f) { f.acceptsChange = false; },
         Outcome::refused, OutputAssignment::busNumber(5), true},
        {"the carried change's source renewal refused",
         [](SendCustodyWorld&, Repair&, RenewalRecorder& f) { f.acceptsRenewal = false; }, Outcome::refused,
         OutputAssignment::busNumber(5), true},
        {"the project's file saved elsewhere", savedElsewhere, Outcome::refused},
        {"the source strip missing from the capture",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) {
             for (auto& row : r.sendTask->capture.channelStrips)
                 if (row.physicalBinding == r.sendTask->pair.strip) row.physicalBinding.reset();
         },
         Outcome::refused},
        {"the source strip captured without an input observation",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) {
             for (auto& row : r.sendTask->capture.channelStrips)
                 if (row.physicalBinding == r.sendTask->pair.strip) row.inputObservation.reset();
         },
         Outcome::refused},
        {"another track selected instead of the Send's",
         [](SendCustodyWorld& w, Repair&, RenewalRecorder&) {
             w.s.mutate([](simlogic::Model& m) {
                 m.trackByName("Bass 2")->selected = false;
                 m.trackByName("Keys")->selected = true;
             });
         },
         Outcome::refused},
        {"the association shows another document text than the repair's (the same file)",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.document = "file://" + assoctest::kHeldPath; },
         Outcome::refused},
        {"no receiver renewal bound: nothing can renew the receivers",
         [](SendCustodyWorld&, Repair& r, RenewalRecorder&) { r.sendRenewalHooks.renewSendReceiver = nullptr; },
         Outcome::refused},
        {"the renewal refuses at a receiver's stage",
         [](SendCustodyWorld&, Repair&, RenewalRecorder& f) {
             f.succeeds = false;
             f.leavesStage = "receiver_5_candidates";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        RenewalRecorder recorder;
        recorder.bind(*repair, w.pair().track);
        if (row.bend) row.bend(w, *repair, recorder);
        std::optional<Change> change;
        if (row.withChange)
            change = Change{Renewal{w.pair(), 0, w.pair().strip, w.pair().track, nullptr, {}},
                            w.task->control,
                            w.task->footprint,
                            OutputAssignment::busNumber(3),
                            OutputAssignment::busNumber(5),
                            {},
                            {}};
        const SendRemovalApprovedRepair::RequiredBeforeState carried{w.task->footprint, {"Post Fader"}};
        const auto pair = w.pair();
        const auto control = w.task->control;
        w.s.clearCounts();
        const auto custody = static_cast<SendRemovalApprovedRepair&>(*repair).readSendInputCustody(
            pair, control, row.current, change, carried);
        EXPECT_EQ(AXHelpers::currentHelpReadGuard(), nullptr) << "the guard is bound for the renewal only";
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u) << "nothing pressed or written";
        switch (row.outcome) {
        case Outcome::plain:
            ASSERT_TRUE(custody);
            EXPECT_TRUE(custody->pair.track.equals(pair.track) && custody->pair.strip == pair.strip);
            EXPECT_TRUE(Repair::Control::equals(custody->control, control));
            EXPECT_FALSE(custody->renewal || custody->checkedPeerHeaders || custody->continuedChange);
            EXPECT_FALSE(recorder.seen);
            EXPECT_TRUE(recorder.logged.empty());
            break;
        case Outcome::refused:
            EXPECT_FALSE(custody);
            EXPECT_FALSE(recorder.seen) << "the renewal never ran";
            ASSERT_EQ(recorder.logged.size(), 1u);
            EXPECT_FALSE(recorder.logged[0].suppressed);
            EXPECT_EQ(recorder.logged[0].stage, "initial_custody");
            EXPECT_EQ(recorder.logged[0].sourceCurrent, "not_checked");
            break;
        case Outcome::renewed: {
            ASSERT_TRUE(recorder.seen);
            const auto& seen = *recorder.seen;
            EXPECT_EQ(seen.buses, row.buses);
            EXPECT_EQ(seen.stage, "initial_custody");
            EXPECT_EQ(seen.sourceCurrent, "not_checked");
            EXPECT_TRUE(seen.guardBound);
            EXPECT_TRUE(seen.sendTrackSelected);
            EXPECT_TRUE(seen.scopeFresh);
            EXPECT_EQ(seen.carriesRenewal, row.withChange);
            EXPECT_EQ(seen.continued, row.withChange);
            EXPECT_EQ(seen.decidingBefore, std::optional(w.task->footprint));
            EXPECT_EQ(seen.decidingChecks, std::vector<std::string>{"Post Fader"});
            EXPECT_EQ(seen.destination, row.current);
            EXPECT_EQ(seen.sourceInputState, InputSlotObservationState::observedSource);
            // The refusal line is asked for once, with what the renewal left.
            ASSERT_EQ(recorder.logged.size(), 1u);
            EXPECT_EQ(recorder.logged[0].suppressed, recorder.succeeds);
            EXPECT_EQ(recorder.logged[0].stage, recorder.leavesStage);
            EXPECT_EQ(recorder.logged[0].sourceCurrent, "current");
            EXPECT_EQ(custody.has_value(), recorder.succeeds) << "the renewal's answer unchanged";
            if (custody) {
                ASSERT_TRUE(custody->checkedPeerHeaders);
                EXPECT_EQ(custody->checkedPeerHeaders->size(), 1u);
            }
            break;
        }
        }
    }
}

// ---- The renamed track's inverse after a source renewal ----

TEST(ApprovedRepairSendCustody, TheSendsNameInverseFollowsARenewalOfItsOwnTrack) {
    struct Row {
        const char* name;
        std::function<void(SendCustodyWorld&, Repair&, Renewal&)> bend;
        bool renews;
    };
    const std::vector<Row> rows = {
        {"the Send's track renewed, the repair renaming nothing",
         [](SendCustodyWorld&, Repair& r, Renewal&) { r.renameCapture.reset(); }, true},
        {"no send task", [](SendCustodyWorld&, Repair& r, Renewal&) { r.sendTask.reset(); }, false},
        {"a renewal of another original track",
         [](SendCustodyWorld& w, Repair& r, Renewal& renewal) {
             r.renameCapture.reset();
             renewal.originalTrack = w.header(1);
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        Renewal renewal{w.pair(), 0, w.pair().strip, w.pair().track, nullptr, {}};
        row.bend(w, *repair, renewal);
        EXPECT_EQ(repair->renewSendNameInverseCustody(renewal), row.renews);
        EXPECT_EQ(static_cast<SendRemovalApprovedRepair&>(*repair).checkSendNameContinuity(renewal), row.renews);
    }
}

// ---- The before-read pair through the rename's effect ----

TEST(ApprovedRepairSendCustody, ABeforeReadContinuesThroughTheRenameOnlyWhileEveryLinkHolds) {
    struct Row {
        const char* name;
        std::function<void(SendCustodyWorld&, Repair&)> bend = {};
        bool answers = false;
        std::function<std::string(SendCustodyWorld&)> mixerRef = {};
    };
    const std::vector<Row> rows = {
        {"every link holding", {}, true},
        {"another strip's reference", {}, false,
         [](SendCustodyWorld& w) { return w.census.mixerReferences->at(1)->rawValue; }},
        {"from Bus 4 to Stereo Output",
         [](SendCustodyWorld&, Repair& r) {
             r.sendTask->before = OutputAssignment::busNumber(4);
             r.sendTask->desired = OutputAssignment::stereoOutput();
         }},
        {"keeping Bus 4",
         [](SendCustodyWorld&, Repair& r) {
             r.sendTask->before = OutputAssignment::busNumber(4);
             r.sendTask->desired = OutputAssignment::busNumber(4);
         }},
        {"the rename is another track's",
         [](SendCustodyWorld& w, Repair& r) { r.sendTask->reference = TargetReference{w.s.issue(1)}; }},
        {"two changing name goals",
         [](SendCustodyWorld& w, Repair& r) { r.nameGoals.push_back(w.goal(1, "Keys", "Keys 2")); }},
        {"no record of the rename", [](SendCustodyWorld&, Repair& r) { r.nameExecutions.clear(); }},
        {"the rename's inverse without a mirror",
         [](SendCustodyWorld&, Repair& r) { r.nameExecutions.begin()->second.inverse->mirror.reset(); }},
        {"the mirror without a retained strip name",
         [](SendCustodyWorld&, Repair& r) {
             r.nameExecutions.begin()->second.inverse->mirror->retainedStripName.reset();
         }},
        {"the send's pair another strip than the mirror's",
         [](SendCustodyWorld& w, Repair& r) { r.sendTask->pair.strip.strip = w.s.strip("Keys"); }},
        {"the capture's inspection still retained",
         [](SendCustodyWorld& w, Repair& r) {
             w.cache->isolated([&](StateCache::Isolated& state) {
                 state.sessionReports.push_back({r.sendTask->capture.captureID, "{}", state.projectEpoch,
                                                 assoctest::kHeldPath, true, r.sendTask->capture,
                                                 SessionPopulationObservation::Request{}, MonotonicInstant::max()});
                 EXPECT_TRUE(state.retainedInspection(r.sendTask->capture.captureID));
             });
         }},
        {"a capture without a registry snapshot",
         [](SendCustodyWorld&, Repair& r) { r.sendTask->capture.targetSnapshot.reset(); }},
        {"the registry's topology moved since the capture",
         [](SendCustodyWorld&, Repair& r) { ++r.sendTask->capture.targetSnapshot->topologyGeneration; }},
        {"the registry's project epoch moved since the capture",
         [](SendCustodyWorld&, Repair& r) { ++r.sendTask->capture.targetSnapshot->projectEpoch; }},
        {"the send's reference now a Mixer strip's",
         [](SendCustodyWorld& w, Repair& r) {
             r.nameGoals.front().reference = r.sendTask->reference = r.sendTask->mixerRef;
             r.nameExecutions[r.sendTask->mixerRef.rawValue] = w.ranRecord();
         }},
        {"the send's reference bound to another header",
         [](SendCustodyWorld& w, Repair& r) {
             const auto other = TargetReference{w.s.issue(1)};
             r.nameGoals.front().reference = r.sendTask->reference = other;
             r.nameExecutions[other.rawValue] = w.ranRecord();
         }},
        {"the project's file saved elsewhere",
         [](SendCustodyWorld& w, Repair&) {
             w.cache->isolated([](StateCache::Isolated& state) {
                 ProjectInfo info;
                 info.name = "Held";
                 info.filePath = "/home/user/Music/Other.logicx";
                 state.updateProject(info);
             });
         }},
        {"the strip shows another name than the rename retained",
         [](SendCustodyWorld& w, Repair&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass 2")->stripName = "Bass DI"; });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w;
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        if (row.bend) row.bend(w, *repair);
        const auto mixerRef = row.mixerRef ? row.mixerRef(w) : w.task->mixerRef.rawValue;
        const auto pair = static_cast<SendRemovalApprovedRepair&>(*repair).sendBeforeReadPair(mixerRef, w.pair().strip);
        ASSERT_EQ(pair.has_value(), row.answers);
        if (pair) {
            EXPECT_TRUE(pair->track.equals(w.pair().track) && pair->strip == w.pair().strip);
        }
    }
}

// ---- The Send's peer headers ----

std::vector<std::string> headerNames(SendCustodyWorld& w, const std::vector<AXTrackBinding::Binding>& headers) {
    std::vector<std::string> names;
    for (const auto& h : headers) {
        const auto name = AXLogicProElements::readTrackHeaderName(h.header, w.s.logic.ax);
        names.push_back(name && *name ? **name : "?");
    }
    return names;
}

TEST(ApprovedRepairSendCustody, ThePeerHeadersAreTheReceiversOfTheSendsBusesKeptOnlyWhenEveryBusWasSeen) {
    struct Row {
        const char* name;
        std::function<void(simlogic::Model&)> scene = {};
        std::function<void(SendCustodyWorld&, Repair&)> bend = {};
        bool answer = true;
        bool prepared = true;                        // the one search was spent
        std::optional<std::vector<std::string>> peers = {}; // the headers kept
    };
    const auto input = [](const std::string& track, const std::string& source) {
        return [=](simlogic::Model& m) { m.mixer.routing[m.trackByName(track)->id].input = source; };
    };
    const auto moves = [](OutputAssignment before, std::optional<OutputAssignment> desired) {
        return [=](SendCustodyWorld&, Repair& r) {
            r.sendTask->before = before;
            r.sendTask->desired = desired;
        };
    };
    const std::vector<Row> rows = {
        {"Bus 3 to Bus 5: both receivers, in capture order", {}, {}, true, true,
         std::vector<std::string>{"Drums", "Lead"}},
        {"Bus 3 to Stereo Output: Bus 3's receiver alone", {},
         moves(OutputAssignment::busNumber(3), OutputAssignment::stereoOutput()), true, true,
         std::vector<std::string>{"Lead"}},
        {"Bus 3 to Bus 7, which nothing receives", {},
         moves(OutputAssignment::busNumber(3), OutputAssignment::busNumber(7))},
        {"Bus 3 to a physical output: nothing to prepare", {},
         moves(OutputAssignment::busNumber(3), OutputAssignment::physicalPair(3, 4)), true, false},
        {"a physical output to Bus 3: nothing to prepare", {},
         moves(OutputAssignment::physicalPair(3, 4), OutputAssignment::busNumber(3)), true, false},
        {"the send removed: nothing to prepare", {}, moves(OutputAssignment::busNumber(3), std::nullopt), true, false},
        {"Lead's input shows No Output", input("Lead", "No Output")},
        {"Lead's input shows a physical input", input("Lead", "Input 1")},
        {"Lead's input shows an unclassified text", input("Lead", "Sidechain")},
        {"a Bus Logic Pro never shows", input("Lead", "Bus 300"),
         moves(OutputAssignment::busNumber(300), OutputAssignment::busNumber(5))},
        {"the pair of another track", {}, {}, false},
        {"the project's file saved elsewhere", {},
         [](SendCustodyWorld& w, Repair&) {
             w.cache->isolated([](StateCache::Isolated& state) {
                 ProjectInfo info;
                 info.name = "Held";
                 info.filePath = "/home/user/Music/Other.logicx";
                 state.updateProject(info);
             });
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendCustodyWorld w(sendCustodyScene(row.scene));
        ASSERT_TRUE(w.ready());
        auto repair = w.make();
        ASSERT_TRUE(repair);
        if (row.bend) row.bend(w, *repair);
        auto pair = w.pair();
        if (std::string(row.name) == "the pair of another track") pair.track = w.header(1);
        auto& adapter = static_cast<SendRemovalApprovedRepair&>(*repair);
        EXPECT_EQ(adapter.prepareSendInputPeerHeaders(pair), row.answer);
        EXPECT_EQ(repair->sendInputPeerHeadersPrepared, row.prepared);
        EXPECT_EQ(repair->sendInputPeerHeaders.has_value(), row.peers.has_value());
        if (repair->sendInputPeerHeaders && row.peers) {
            EXPECT_EQ(headerNames(w, *repair->sendInputPeerHeaders), *row.peers);
        }
        EXPECT_EQ(w.s.selectedNames(), std::vector<std::string>{"Bass 2"}) << "the selection is given back";
        if (!row.prepared) continue;
        // Once per repair: a second call answers true at once and searches nothing.
        repair->sendInputPeerHeaders.reset();
        w.s.clearCounts();
        EXPECT_TRUE(adapter.prepareSendInputPeerHeaders(w.pair()));
        EXPECT_FALSE(repair->sendInputPeerHeaders);
        EXPECT_EQ(w.s.platformWrites() + w.s.platformActions(), 0u);
    }
}

TEST(ApprovedRepairSendCustody, APeerSearchUnderARefusedHelpReadGuardAnswersFalseAndSpendsNothing) {
    SendCustodyWorld w;
    ASSERT_TRUE(w.ready());
    auto repair = w.make();
    ASSERT_TRUE(repair);
    auto refused = std::make_shared<AXHelpers::HelpReadGuard>([] { return true; }, true);
    EXPECT_TRUE(refused->stopRequested());
    {
        AXHelpers::HelpReadGuardBinding bound(refused);
        EXPECT_FALSE(repair->prepareSendInputPeerHeaders(w.pair()));
    }
    EXPECT_FALSE(repair->sendInputPeerHeadersPrepared);
    EXPECT_TRUE(repair->prepareSendInputPeerHeaders(w.pair()));
    ASSERT_TRUE(repair->sendInputPeerHeaders);
    EXPECT_EQ(headerNames(w, *repair->sendInputPeerHeaders), (std::vector<std::string>{"Drums", "Lead"}));
}

} // namespace
} // namespace corvane::testing
