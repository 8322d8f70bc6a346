// The approved repair's reads for its final goal verification, on a simulated Logic Pro: Lead's proven
// pair (input Bus 3) with one occupied send to Bus 2 (Post Fader), its track and Mixer references
// issued, a project reference and a cache on the document's file, and the repair made over them.
// The Send's evidence and checked destination read, a kept receiver's evidence and input-Bus read,
// the held-pair Send routing read, the census predicates and read-focus recorders, and the three
// failure answers the verification retains.

#include <map>
#include <set>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Sagas/ApprovedRepairRig.hpp"
#include "Sagas/SendLevelSagaRig.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;
using HandEdit = simlogic::SimulatedLogicPro::HandEdit;
using Pair = ASR::ApprovedRepair::Pair;

// Points the scene's Send at Bus 2, the bus that VerificationWorld then records in its SendTask.
// The optional change goes to the scene builder as its second callback, so a test can add faults
// or other edits to the model.
simlogic::Model busTwoSendScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return sendsagatest::sendSagaScene([](simlogic::SimSend& send) { send.destination = "Bus 2"; }, change);
}

// Lead's Send and input, captured as the plan's goals would hold them, and the repair over them.
struct VerificationWorld {
    // Declared first, so it is built before the session and destroyed after the other members.
    testsupport::GateHoldingRequest request;
    sendsagatest::SendSagaSession session;
    // The same journal goes into the repair's services, so a test can begin the plan here and ask
    // for its cancellation, and the repair sees both.
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    // Stays null when the constructor gives up early. The tests that use the repair therefore
    // assert it before they go on.
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::optional<ASR::SendTask> sendTask;
    std::optional<ASR::InputTask> inputTask;
    ASR::ReceiverKeep keep;
    // Dereferences the optional unchecked. It is filled before the repair is made, so a non-null
    // repair means that send() and input() may be called.
    ASR::SendTask& send() { return *sendTask; }
    ASR::InputTask& input() { return *inputTask; }

    // Reads Lead's Send, input slot and label from the running simulation and builds the goals
    // from them. When the pair, the slot or the Send can't be read it records a failure and
    // returns with the repair still null, because a constructor can't use a fatal assertion.
    explicit VerificationWorld(simlogic::Model m = busTwoSendScene()) : session(std::move(m)) {
        auto& rig = session.rig;
        if (!rig.pair || !rig.slot) {
            ADD_FAILURE() << "no proven pair for Lead";
            return;
        }
        const auto& pair = *rig.pair;
        // One path, taken from the pair's own document URL, serves both the project reference and
        // the cached project below, so the two agree with the strip's document.
        const auto path = ASR::localFileURLPath(pair.strip.document);
        EXPECT_TRUE(path) << pair.strip.document;
        const TargetDescriptor project{0, "", "Song", path.value_or(""), rig.registry->projectEpoch()};
        ASR::CompiledRepairInputs inputs;
        // Issued at the registry's current project epoch, which the descriptor also carries. Tests
        // that advance that epoch later make this reference out of date.
        inputs.goals.projectRef = rig.registry->issueReference(TargetKind::project, project, project.fingerprint());
        inputs.goals.document = pair.strip.document;
        // The project is stored and its epoch read inside one isolated section, and in that order,
        // so the captured epoch is the one that holds after the update.
        rig.cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = path;
            state.updateProject(info);
            inputs.capture.projectEpoch = state.projectEpoch;
        });
        const auto& ax = rig.sim.logic.ax;
        const auto ordinal = session.ordinal;
        // The control and the census are both read from the live strip at this moment. They are
        // the captured state that the evidence reads compare with later, so they must come from
        // the same scene as the pair.
        const auto control = AXLogicProElements::assignedSendControl(pair.strip.strip, ordinal, ax);
        const auto census = AXLogicProElements::sendSlotCensus(pair.strip.strip, ax);
        if (!control || !census) {
            ADD_FAILURE() << "Lead's send does not read";
            return;
        }
        const TargetReference track{rig.trackReference}, strip{rig.stripReference};
        // Both bus values are 2, so the Send is already as approved and there is nothing to write.
        // Tests turn it into a goal to change by giving the repair's copy another desired bus,
        // such as 3, or none.
        sendTask = ASR::SendTask{track, strip, pair, *control, ordinal, OutputAssignment::busNumber(2),
                                 OutputAssignment::busNumber(2), *census, {}, "send_a", "a"};
        // Both bus values are 3, which makes the input an already met goal in the same way.
        inputTask = ASR::InputTask{track, strip, pair, *rig.slot, 3, 3, OutputAssignment::stereoOutput(), {}, "a"};
        keep.bus = 3;
        keep.reference = strip;
        keep.input = *rig.slot;
        const auto name = AXLogicProElements::readStripName(pair.strip.strip, ax);
        EXPECT_TRUE(name);
        // The label is bound to the strip as well as to its text element and text, so a renamed
        // strip or a rebuilt one can be told from the captured one.
        if (name) keep.label = AXMixerTypeLabelBinding{pair.strip, name->nameText, name->name};
        keep.pair = pair;
        // The goals receive copies. Changing the repair's tasks leaves send(), input() and keep as
        // captured, and the other way round.
        inputs.goals.send = sendTask;
        inputs.goals.input = inputTask;
        inputs.goals.receivers = {keep};
        inputs.services = {rig.cache, rig.registry, journal};
        // This is the registry's epoch. The cache's own epoch was captured separately above.
        inputs.snapshotProjectEpoch = rig.registry->projectEpoch();
        inputs.idempotencyKey = "repair-1";
        repair = ASR::makeApprovedRepair(std::move(inputs));
        // Recording starts and the counts are cleared last, so the reads made during set-up don't
        // appear in presses(), actions() or the call totals.
        rig.sim.sim.host->tree()->setCallRecording(true);
        rig.sim.clearCounts();
    }

    const AXLogicProElements::Runtime& runtime() { return session.rig.sim.logic; }
    simlogic::SimulatedLogicPro& app() { return session.rig.sim.sim.app(); }
    std::string leadKey() { return session.rig.sim.stripKey("Lead"); }
    std::size_t presses() { return session.rig.sim.platformActions(); }
    // The actions that reached the application, as element and action name.
    std::vector<std::pair<AXElement, std::string>> actions() {
        // Keeps the order in which the calls were made, so a test can check that the press comes
        // before the cancel.
        std::vector<std::pair<AXElement, std::string>> out;
        for (const auto& call : session.rig.sim.sim.host->tree()->calls())
            if (call.call == platform::AXCall::performAction) out.emplace_back(call.element, call.name);
        return out;
    }
    // Both strip and pair bound, as the verification binds them around the destination read.
    ASR::ApprovedRepair::CheckedOutputReading readDestination() {
        // The scope object holds the strip until this function returns. The pair isn't bound here:
        // the repair binds that itself during the read.
        AXMixerStripBinding::HeldBindingScope strip(send().pair.strip);
        return repair->readHeldSendDestination(send());
    }
    ASR::ApprovedRepair::CheckedOutputReading readInputBus() {
        // The strip comes from the kept input slot's owner, since a keep may have no pair to take
        // it from.
        AXMixerStripBinding::HeldBindingScope strip(keep.input.owner);
        return repair->readHeldReceiverInputBus(keep, runtime());
    }
};

json resultOf(const ASR::ApprovedRepair::CheckedOutputReading& reading) {
    // Parsing with exceptions off turns bad text into a discarded value instead of throwing. That
    // value is not an object, so callers assert is_object() before reading any key.
    return json::parse(reading.result, nullptr, false);
}

// ---- The choice among the goal shapes ----

// Which verifier answered: the failure code it refuses with, or the source of the evidence it read.
std::string answeredBy(const SagaJournal::StoredOutcome& answer) {
    const json body = json::parse(answer.body, nullptr, false);
    if (!body.is_object()) return "(not JSON)";
    // Maps each refusal code to the short verifier name used in the test table, so a verifier
    // counts as chosen even when it refuses.
    const std::map<std::string, std::string> byCode = {{"approved_matching_input_unverified", "input"},
                                                       {"approved_matching_send_unverified", "send"},
                                                       {"approved_receiver_keep_unverified", "receivers"},
                                                       {"approved_name_set_unverified", "names"},
                                                       {"approved_matching_sort_unverified", "sort"}};
    // at() throws on a code that isn't in the map, so an unexpected code fails the test loudly
    // instead of passing under some other name.
    if (body.contains("goal_verification_failure")) return byCode.at(body["goal_verification_failure"].get<std::string>());
    // A success is recognised by the first evidence entry alone.
    const json evidence = body.value("goal_evidence", json::array());
    if (evidence.empty()) return "(no evidence)";
    const json read = evidence[0].value("read", json::object());
    if (read.value("read_source", "") == "ax_send_menu_checkmark") return "send";
    // Inputs and kept receivers are both read from the input menu and share one read source. The
    // bus key in the evidence entry tells a receiver from an input.
    if (read.value("read_source", "") == "ax_input_menu_checkmark") return evidence[0].contains("bus") ? "receivers" : "input";
    return read.value("read_source", "(unknown)");
}

// Lead's input, Send and kept receiver are all as approved; each row spoils or adds goals.
TEST(ApprovedRepairGoalShapes, AMixerGoalAStepOrAGoalToChangeMovesTheChoiceOnOrLeavesNoVerifier) {
    using Bend = std::function<void(ASR::ApprovedRepair&)>;
    // The captured input is Bus 3, so a desired 4 makes this a goal that still needs a write,
    // which a verification without steps can't answer.
    const Bend inputToChange = [](ASR::ApprovedRepair& r) { r.inputTask->desired = 4; };
    // An empty desired destination stands for removal, which also differs from the Bus 2 that is
    // there now.
    const Bend sendRemoved = [](ASR::ApprovedRepair& r) { r.sendTask->desired.reset(); };
    const Bend sendToChange = [](ASR::ApprovedRepair& r) { r.sendTask->desired = OutputAssignment::busNumber(3); };
    const Bend mixerGoal = [](ASR::ApprovedRepair& r) { r.mixerTask = ASR::MixerTask{}; };
    // One default step is enough: the row that uses it expects no verifier, although all the goals
    // are met.
    const Bend aStep = [](ASR::ApprovedRepair& r) { r.plan.steps.push_back(SagaStep{}); };
    struct Case {
        const char* name;
        // Applied in order to the same repair, so one row can combine several changes.
        std::vector<Bend> bends;
        const char* verifier; // "": no verifier answers, the saga takes its course
    };
    // The rows fix an order of choice. With input and Send both met the input answers; spoil the
    // input and the Send answers; spoil the Send too and the receivers answer. A Mixer goal
    // doesn't stop the input or the Send from answering, but it does stop the receivers.
    const std::vector<Case> cases = {
        {"an input to change beside a Send as approved", {inputToChange}, "send"},
        {"an input as approved beside a Mixer goal", {mixerGoal}, "input"},
        {"a Send as approved beside a Mixer goal", {inputToChange, mixerGoal}, "send"},
        {"a Send to move beside receivers to keep", {inputToChange, sendToChange}, "receivers"},
        {"a Send to remove beside receivers to keep", {inputToChange, sendRemoved}, "receivers"},
        {"receivers to keep beside a Mixer goal", {inputToChange, sendRemoved, mixerGoal}, ""},
        {"goals as approved in a plan with a step", {aStep}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each row, because the bends alter the repair in place.
        VerificationWorld w;
        // The bends dereference the repair's optional tasks, so their presence has to be asserted
        // first.
        ASSERT_TRUE(w.repair && w.repair->sendTask && w.repair->inputTask && !w.repair->receiverKeeps.empty());
        for (const auto& bend : c.bends) bend(*w.repair);
        const auto answer = w.repair->verifyGoalsWithoutSteps();
        if (std::string(c.verifier).empty()) {
            // The message is evaluated on failure only, which is when there is an answer to
            // dereference.
            EXPECT_FALSE(answer) << answer->body;
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ(answeredBy(*answer), c.verifier) << answer->body;
        // The default is true, so a body that lacks the key fails here as well.
        EXPECT_EQ(json::parse(answer->body).value("write_attempted", true), false) << answer->body;
    }
}

// ---- The Send goal ----

TEST(ApprovedRepairSendGoal, AHeldSendIsProvenAndItsDestinationReadByOneCancelledPopup) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    // Proves the captured control, footprint and references against the live strip. It works
    // without opening the pop-up, which the press count below confirms.
    EXPECT_TRUE(world.repair->readSendGoalEvidence(world.send()));
    EXPECT_EQ(world.presses(), 0u) << "the evidence read presses nothing";

    const auto reading = world.readDestination();
    const auto result = resultOf(reading);
    // value() throws on JSON that is not an object, so this has to stop the test before the keys
    // are read.
    ASSERT_TRUE(result.is_object()) << reading.result;
    EXPECT_EQ(result.value("popup_menu_state", ""), "closed") << reading.result;
    EXPECT_EQ(result.value("focus_restoration", ""), "restored") << reading.result;
    EXPECT_EQ(reading.assignment, std::optional(OutputAssignment::busNumber(2)));
    ASSERT_TRUE(reading.sendControl);
    EXPECT_TRUE(AXLogicProElements::AssignedSendMenuControl::equals(*reading.sendControl, world.send().control));
    // Post Fader is checked in the same pop-up but is not a destination, so it is reported apart
    // from the bus.
    EXPECT_EQ(reading.sendNonRoutingChecks, std::optional(std::vector<std::string>{"Post Fader"}));
    // One press, on the Send's own destination button, and the pop-up cancelled; nothing chosen.
    const auto actions = world.actions();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], std::make_pair(world.send().control.list, std::string("AXPress")));
    EXPECT_EQ(actions[1].second, "AXCancel");
    EXPECT_EQ(world.session.leadSend().destination, "Bus 2");
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair()) << "the pair is bound for the read only";
    EXPECT_TRUE(world.repair->readSendGoalEvidence(world.send())) << "the read left the footprint as it was";
}

TEST(ApprovedRepairSendGoal, APopupThatCannotBeDismissedIsNotReportedClosedAndRidesInTheFailure) {
    VerificationWorld world(busTwoSendScene([](simlogic::Model& m) {
        // Both ways of closing the pop-up are made to fail. With one of them still working, the
        // read could fall back on it and report the menu closed.
        m.mixer.routingPopups.faults = {{simlogic::RoutingPopupFaultKind::cancelIgnored, "", -25204},
                                        {simlogic::RoutingPopupFaultKind::escapeIgnored, "", -25204}};
    }));
    ASSERT_TRUE(world.repair);
    ASSERT_TRUE(world.repair->readSendGoalEvidence(world.send()));
    const auto reading = world.readDestination();
    const auto result = resultOf(reading);
    ASSERT_TRUE(result.is_object()) << reading.result;
    EXPECT_NE(result.value("popup_menu_state", ""), "closed") << reading.result;
    // The reading goes in as it came back, so its receipt still says what state the pop-up was
    // left in.
    const auto failure = world.repair->sendGoalVerificationFailure(reading);
    EXPECT_TRUE(failure.isError);
    // Compared as parsed JSON, so the receipt must be nested as an object and not carried as a
    // quoted string.
    EXPECT_EQ(json::parse(failure.body).at("send_read_receipt"), result) << "the client sees the read's own receipt";
}

TEST(ApprovedRepairSendGoal, TheEvidenceFailsOnceTheSendsNativeFootprintOrBindingMoves) {
    struct Row {
        const char* name;
        // A bend gets the live world and a private copy of the task, so a row can move either
        // side: the application, registry or journal, or the captured record.
        std::function<void(VerificationWorld&, ASR::SendTask&)> bend;
    };
    const std::vector<Row> rows = {
        {"the send group replaced",
         [](VerificationWorld& w, ASR::SendTask&) {
             ASSERT_TRUE(w.app().replace(w.leadKey() + "/send/0/group"));
         }},
        {"two footprint observations swapped",
         [](VerificationWorld&, ASR::SendTask& task) {
             // The same observations in another order must fail too: the footprint is compared by
             // position and not as a set. The size check keeps the swap in range.
             ASSERT_GE(task.footprint.size(), 2u);
             std::swap(task.footprint[0], task.footprint[1]);
         }},
        {"a control captured without the level knob the Send now shows",
         [](VerificationWorld&, ASR::SendTask& task) {
             // A fatal assertion inside a bend leaves that lambda only. The row then goes on to
             // the expectations after it.
             ASSERT_TRUE(task.control.level);
             task.control.level.reset();
         }},
        {"the send bypassed by hand",
         [](VerificationWorld& w, ASR::SendTask&) {
             // Alters the model directly. The destination stays Bus 2, so a check of the bus alone
             // would miss this change.
             w.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Lead")->id].sends[0]->bypassed = true; });
         }},
        {"a track reference bound to no physical track",
         [](VerificationWorld& w, ASR::SendTask& task) {
             const TargetDescriptor lead{3, "Lead", std::nullopt, std::nullopt, std::nullopt};
             // The suffix makes the fingerprint differ from the descriptor's own, and no physical
             // track is handed over with it. The reference is real and of the right kind, but it
             // can't lead back to the pair's track.
             task.reference = w.session.rig.registry->issueReference(TargetKind::track, lead, lead.fingerprint() + "|bare");
         }},
        {"a strip reference bound to no physical strip",
         [](VerificationWorld& w, ASR::SendTask& task) {
             const TargetDescriptor lead{3, "Lead", std::nullopt, std::nullopt, std::nullopt};
             task.mixerRef =
                 w.session.rig.registry->issueReference(TargetKind::mixerStrip, lead, lead.fingerprint() + "|bare");
         }},
        {"the references swapped", [](VerificationWorld&, ASR::SendTask& task) { std::swap(task.reference, task.mixerRef); }},
        {"the saga asked to cancel",
         [](VerificationWorld& w, ASR::SendTask&) {
             // The plan has to be started in the journal before its cancellation can be requested.
             // The key is the one the constructor gave the repair.
             ASSERT_EQ(w.journal->begin(w.repair->plan).kind, SagaJournal::BeginResult::Case::started);
             w.journal->requestCancellation("repair-1");
         }},
        {"the project re-issued", [](VerificationWorld& w, ASR::SendTask&) { w.session.rig.registry->advanceProjectEpoch(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VerificationWorld world;
        ASSERT_TRUE(world.repair);
        auto task = world.send();
        // The untouched copy must pass first, so that the refusal after the bend can be put down
        // to the bend.
        ASSERT_TRUE(world.repair->readSendGoalEvidence(task));
        row.bend(world, task);
        EXPECT_FALSE(world.repair->readSendGoalEvidence(task));
        // Covers both evidence reads, before and after the bend.
        EXPECT_EQ(world.presses(), 0u);
    }
}

TEST(ApprovedRepairSendGoal, TheInputTaskBindingHoldsOnlyWhileBothReferencesNameItsPairUnderCustody) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    EXPECT_TRUE(world.repair->confirmInputTaskBinding(world.input()));
    // Swapped on a copy, so world.input() stays good for the later cases.
    auto swapped = world.input();
    std::swap(swapped.reference, swapped.mixerRef);
    EXPECT_FALSE(world.repair->confirmInputTaskBinding(swapped)) << "each reference must be of its own kind";
    auto otherStrip = world.input();
    // One added character in the document is enough, although the strip's elements are still the
    // right ones.
    otherStrip.pair.strip.document += "x";
    EXPECT_FALSE(world.repair->confirmInputTaskBinding(otherStrip));
    // Comes last because it changes the shared cache and not a copy. From here on the binding
    // can't be confirmed in this world, even for the untouched task.
    world.session.rig.cache->isolated([](StateCache::Isolated& state) { state.resetProject(); });
    EXPECT_FALSE(world.repair->confirmInputTaskBinding(world.input())) << "custody lost";
    EXPECT_EQ(world.presses(), 0u);
}

// ---- Kept receivers ----

TEST(ApprovedRepairReceiverKeep, AKeptBusReceiverIsProvenAndItsInputBusReadThroughItsOwnPopup) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    // No renewal is passed, so the keep has to prove itself with the pair, label and input slot
    // captured by the constructor.
    EXPECT_TRUE(world.repair->readReceiverKeepEvidence(world.keep, std::nullopt, world.runtime()));
    EXPECT_EQ(world.presses(), 0u);
    const auto reading = world.readInputBus();
    const auto result = resultOf(reading);
    ASSERT_TRUE(result.is_object()) << reading.result;
    EXPECT_EQ(result.value("popup_menu_state", ""), "closed") << reading.result;
    EXPECT_EQ(reading.inputAssignment, std::optional(InputAssignment::bus(3)));
    // The slot read around the pop-up must equal the captured one, so a bus read from some other
    // strip's input wouldn't pass.
    EXPECT_EQ(reading.inputSlot, std::optional(world.keep.input));
    const auto actions = world.actions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], std::make_pair(world.keep.input.control, std::string("AXPress")));
    EXPECT_EQ(actions[1].second, "AXCancel");
    // The bus in the model is unchanged, so opening the menu chose nothing.
    EXPECT_EQ(world.session.rig.input(), "Bus 3");
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());
    // The evidence holds again afterwards, so the pop-up read may sit between two evidence reads
    // without spoiling the second.
    EXPECT_TRUE(world.repair->readReceiverKeepEvidence(world.keep, std::nullopt, world.runtime()));
}

TEST(ApprovedRepairReceiverKeep, AReceiverChangedSinceCaptureFailsItsEvidenceWithoutAPress) {
    struct Row {
        const char* name;
        std::function<void(VerificationWorld&)> bend;
    };
    // The rows change the world and leave the keep as captured. They cover the input, the label,
    // the strip's elements, the Mixer around it and the reference.
    const std::vector<Row> rows = {
        {"its input set to Bus 4 by hand",
         [](VerificationWorld& w) {
             ASSERT_TRUE(w.app().armHandEdit({HandEdit::Kind::setInput, "Lead", "Bus 4", 0, "", 1, 0}));
         }},
        {"its strip renamed",
         [](VerificationWorld& w) {
             // The keep's label was captured as Lead, so the new text disagrees with it.
             w.app().mutate([](simlogic::Model& m) { m.trackByName("Lead")->name = "Lead 2"; });
         }},
        {"its strip rebuilt", [](VerificationWorld& w) { w.session.rig.sim.rebuildStrip("Lead"); }},
        {"the Mixer area replaced", [](VerificationWorld& w) { ASSERT_TRUE(w.app().replace("mixer")); }},
        {"its reference dropped with the project epoch",
         [](VerificationWorld& w) { w.session.rig.registry->advanceProjectEpoch(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VerificationWorld world;
        ASSERT_TRUE(world.repair);
        // Must hold before the bend, otherwise the refusal below would prove nothing.
        ASSERT_TRUE(world.repair->readReceiverKeepEvidence(world.keep, std::nullopt, world.runtime()));
        row.bend(world);
        EXPECT_FALSE(world.repair->readReceiverKeepEvidence(world.keep, std::nullopt, world.runtime()));
        EXPECT_EQ(world.presses(), 0u) << "the input pop-up is never opened";
    }
}

TEST(ApprovedRepairReceiverKeep, ARenewalThatDisagreesWithTheKeepFailsBeforeAnyInterfaceRead) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    // A reference to the world's keep. The loop copies it for each row before bending, so the rows
    // don't affect one another.
    const auto& keep = world.keep;
    // A renewal that names the keep's own strip and header, as one that found the strip unchanged
    // would; its association was never acquired, so it cannot prove itself current.
    ASR::ApprovedRepair::ReceiverRenewal agreeing{{*keep.pair, 0, keep.input.owner, keep.pair->track, nullptr, {}},
                                                  keep.input,
                                                  keep.label};
    struct Row {
        const char* name;
        std::function<void(ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal&)> bend;
    };
    // Takes the binding by value and returns a changed copy. Only the document text differs; the
    // elements stay the same, so the comparison has to include the document.
    const auto otherStrip = [](AXMixerStripBinding::Binding binding) {
        binding.document += " (copy)";
        return binding;
    };
    // Each row but the last breaks one agreement between the keep and the renewal. The last bends
    // nothing, so its refusal comes from the missing association.
    const std::vector<Row> rows = {
        {"a keep without a captured pair", [](ASR::ReceiverKeep& k, auto&) { k.pair.reset(); }},
        {"the input on another strip than its label",
         [&](ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal& r) { r.label.owner = otherStrip(r.label.owner); }},
        {"the renewed pair on another strip than the input",
         [&](ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal& r) {
             r.source.pair.strip = otherStrip(r.source.pair.strip);
         }},
        {"another original strip",
         [&](ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal& r) { r.source.original = otherStrip(r.source.original); }},
        {"another input source text",
         [](ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal& r) { r.input.source = "Bus 4"; }},
        {"another type label text", [](ASR::ReceiverKeep&, ASR::ApprovedRepair::ReceiverRenewal& r) { r.label.label += " "; }},
        {"every field agreeing, the renewal no longer current", [](ASR::ReceiverKeep&, auto&) {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto bentKeep = keep;
        auto renewal = agreeing;
        row.bend(bentKeep, renewal);
        // Cleared right before the call, so the total below belongs to this one read.
        world.session.rig.sim.clearCounts();
        EXPECT_FALSE(world.repair->readReceiverKeepEvidence(bentKeep, renewal, world.runtime()));
        // Counts every interface call and not just presses, which is stricter than presses(): a
        // mismatch in the records must be found before the application is asked anything.
        EXPECT_EQ(world.session.rig.sim.sim.host->tree()->totalCalls(), 0u) << "nothing read through the interface";
    }
}

// ---- The held-pair Send routing read ----

TEST(ApprovedRepairHeldReads, TheSendRoutingReadBindsThePairOnlyWhileTheExecutorRuns) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    // A real association of the current scene, so the executor can accept the renewal in the first
    // half.
    auto association = world.session.rig.sim.acquire();
    ASSERT_TRUE(association);
    ASR::ApprovedRepair::SourceRenewal renewal{world.send().pair, 0, world.send().pair.strip, world.send().pair.track,
                                               association, {}};
    // What the executor's reads see of the held pair.
    auto seen = std::make_shared<std::set<std::string>>();
    auto runtime = world.runtime();
    // The callback notes the held pair whenever the runtime makes an interface call. Its source
    // label goes into a set, so a single call made without the pair would leave "(none)" behind.
    runtime.ax = assoctest::observedRuntime(runtime.ax, [seen](const char*) {
        const auto held = AXMixerStripBinding::heldSelectionPair();
        seen->insert(held ? held->source : "(none)");
    });
    auto cell = std::make_shared<const Pair>(world.send().pair);
    auto scope = std::make_shared<ReadFocusScope>();
    // The test binds the strip only. The pair arrives through the cell, and the function under
    // test has to bind it.
    AXMixerStripBinding::HeldBindingScope strip(world.send().pair.strip);
    const auto reading = ASR::ApprovedRepair::readHeldPairSendRouting(cell, runtime, world.send(), renewal, scope);
    EXPECT_EQ(resultOf(reading).value("popup_menu_state", ""), "closed") << reading.result;
    EXPECT_EQ(reading.assignment, std::optional(OutputAssignment::busNumber(2)));
    // Equality with a set of one label proves two things: at least one call was observed, and no
    // observed call ran with another pair or with none.
    EXPECT_EQ(*seen, std::set<std::string>{world.send().pair.source});
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());

    // A renewal whose association holds other strips: the executor refuses, the pair is gone again.
    auto narrowed = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>(*association);
    // Takes Lead's strip out of the held strips and leaves the rest, so the association is present
    // but no longer covers the Send's strip.
    narrowed->strips.erase(std::remove(narrowed->strips.begin(), narrowed->strips.end(), world.send().pair.strip.strip),
                           narrowed->strips.end());
    renewal.observation = narrowed;
    world.session.rig.sim.clearCounts();
    const auto refused = ASR::ApprovedRepair::readHeldPairSendRouting(cell, runtime, world.send(), renewal, scope);
    EXPECT_EQ(resultOf(refused).value("error", ""), "stale_target_reference") << refused.result;
    EXPECT_EQ(world.presses(), 0u);
    // The binding must be undone on the refusal path as well as after a successful read.
    EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());
}

// The held pair each interface call of `runtime` sees, by its source label ("(none)" for none).
struct PairWitness {
    // Shared with the callback, which can then add to it from a const method and outlive the
    // witness.
    std::shared_ptr<std::set<std::string>> seen = std::make_shared<std::set<std::string>>();
    AXLogicProElements::Runtime watch(AXLogicProElements::Runtime runtime) const {
        // Captures the shared set and not the witness itself. The runtime was taken by value, so
        // the caller's own runtime stays unobserved.
        runtime.ax = assoctest::observedRuntime(runtime.ax, [seen = seen](const char*) {
            const auto held = AXMixerStripBinding::heldSelectionPair();
            seen->insert(held ? held->source : "(none)");
        });
        return runtime;
    }
};

TEST(ApprovedRepairHeldReads, TheDestinationAndInputBusReadsBindTheirOwnPairForTheReadOnly) {
    VerificationWorld world;
    ASSERT_TRUE(world.repair);
    auto outer = world.send().pair;
    // The same pair under another label, so the label alone tells the enclosing binding from the
    // read's own.
    outer.source = "outer";
    // Stays bound to the end of the test, so each read has to replace it and then put it back.
    AXMixerStripBinding::HeldSelectionPairScope enclosing(outer);

    PairWitness sendWitness;
    auto task = world.send();
    // The Send read takes no runtime argument and uses the one inside the task's pair, so the
    // witness has to be put in there. The receiver read further down gets its runtime as an
    // argument.
    task.pair.track.runtime = sendWitness.watch(task.pair.track.runtime);
    {
        AXMixerStripBinding::HeldBindingScope strip(task.pair.strip);
        const auto reading = world.repair->readHeldSendDestination(task);
        EXPECT_EQ(reading.assignment, std::optional(OutputAssignment::busNumber(2))) << reading.result;
    }
    // The label "outer" would show up here if any observed call had run under the enclosing pair.
    EXPECT_EQ(*sendWitness.seen, std::set<std::string>{task.pair.source});
    EXPECT_EQ(AXMixerStripBinding::heldSelectionPair()->source, "outer") << "the enclosing pair is back";

    // A keep captured without a pair is read with no pair bound, not with the enclosing one.
    for (const bool withPair : {true, false}) {
        SCOPED_TRACE(withPair ? "with its pair" : "without a pair");
        auto keep = world.keep;
        if (!withPair) keep.pair.reset();
        // A new witness for each pass, so labels from the pass with a pair can't leak into the one
        // without.
        PairWitness witness;
        AXMixerStripBinding::HeldBindingScope strip(keep.input.owner);
        const auto reading = world.repair->readHeldReceiverInputBus(keep, witness.watch(world.runtime()));
        EXPECT_EQ(reading.inputAssignment, std::optional(InputAssignment::bus(3))) << reading.result;
        // Without a pair the set must hold just "(none)": the enclosing pair has to be hidden
        // during the read, not inherited.
        EXPECT_EQ(*witness.seen, std::set<std::string>{withPair ? world.keep.pair->source : "(none)"});
        EXPECT_EQ(AXMixerStripBinding::heldSelectionPair()->source, "outer");
    }
}

TEST(ApprovedRepairHeldReads, SlotAndPairPredicates) {
    using S = SendSlotState;
    // Just one of the four states counts as empty. An unreadable slot must not, since failing to
    // read a slot doesn't show that it is free.
    for (const auto& [state, empty] : std::vector<std::pair<S, bool>>{
             {S::observedEmpty, true}, {S::occupiedUnknownDestination, false}, {S::occupiedKnownDestination, false},
             {S::unreadable, false}}) {
        EXPECT_EQ(ASR::ApprovedRepair::isObservedEmptySlot(state), empty) << static_cast<int>(state);
    }

    VerificationWorld world;
    ASSERT_TRUE(world.session.rig.pair);
    const Pair pair = *world.session.rig.pair;
    // A copy that differs in letter case alone, to show that documents are compared exactly.
    auto upper = pair.strip;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (auto& c : upper.document) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Guards the row: had the document no lower-case letter, the copy would equal the original and
    // should match.
    ASSERT_NE(upper.document, pair.strip.document);
    auto otherStrip = pair.strip;
    // Same document, another strip element, so both parts of the binding have to agree.
    otherStrip.strip = world.session.rig.sim.strip("Bass");
    const std::vector<std::pair<std::optional<AXMixerStripBinding::Binding>, bool>> rows = {
        {pair.strip, true}, {std::nullopt, false}, {upper, false}, {otherStrip, false}};
    for (const auto& [binding, matches] : rows) {
        ChannelStripState record;
        record.physicalBinding = binding;
        EXPECT_EQ(ASR::ApprovedRepair::stripStateMatchesPair(record, pair), matches);
        // A record may lack a physical binding, and then it doesn't match. A checked input is
        // built from a binding, so that row ends here.
        if (!binding) continue;
        const SessionPopulationObservation::HeldCheckedInput input{*binding, InputAssignment::bus(3)};
        EXPECT_EQ(ASR::ApprovedRepair::checkedInputMatchesPair(input, pair), matches);
    }
}

TEST(ApprovedRepairHeldReads, TheRecordersKeepOnlyTheLatestProofAndAssociation) {
    auto scope = std::make_shared<ReadFocusScope>();
    const auto recordFocus = ASR::ApprovedRepair::routingPopupFocusRecorder(scope);
    auto firstToken = std::make_shared<int>(1);
    std::weak_ptr<int> firstAlive = firstToken;
    // The token is moved in, which leaves the stored closure as its sole owner. Once that closure
    // is dropped, the weak pointer expires.
    recordFocus([token = std::move(firstToken)] { return false; });
    // Returns true where the first returned false, so calling the stored proof below shows which
    // of the two was kept.
    recordFocus([] { return true; });
    EXPECT_TRUE(firstAlive.expired()) << "the first proof is released";
    // A snapshot is a copy, so it is taken after both records and has to be taken again once the
    // associations are stored.
    auto owners = scope->snapshotOwners();
    ASSERT_TRUE(owners.routingPopupFocus);
    EXPECT_TRUE(owners.routingPopupFocus());

    const auto recordAssociation = ASR::ApprovedRepair::associationRecorder(scope);
    // Two empty associations that differ by address only, which is what the comparison below
    // relies on.
    auto first = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
    auto second = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
    recordAssociation(first);
    recordAssociation(second);
    owners = scope->snapshotOwners();
    EXPECT_EQ(owners.association, second);
    EXPECT_TRUE(owners.routingPopupFocus) << "storing an association leaves the pop-up proof";
}

// ---- Failure payloads ----

TEST(ApprovedRepairFailurePayloads, EachGoalsFailureIsAStaleTargetStateCWithItsReceiptOnlyForAJSONObject) {
    ASR::CompiledRepairInputs inputs;
    // Holds a two-byte UTF-8 character and a space, to show that the key returns unchanged. The
    // space also ends the hex escape; without it the digit 1 would be read as part of the escape.
    inputs.idempotencyKey = "key-\xC3\xA9 1";
    // No goals and no services are set, so the three payloads must be built from the key and the
    // given reading alone.
    const auto repair = ASR::makeApprovedRepair(inputs);
    using Reading = ASR::ApprovedRepair::CheckedOutputReading;
    // Fills in the result text and leaves the other fields at their defaults, since the receipt is
    // taken from that text.
    const auto reading = [](std::string text) {
        Reading r;
        r.result = std::move(text);
        return std::optional<Reading>(r);
    };
    // The keys that all three failures share, already in sorted order. A receipt key is added per
    // row.
    const std::vector<std::string> baseKeys = {
        "error", "goal_verification_failure", "hint", "idempotency_key", "journal_persistence", "journal_scope",
        "journal_survives_process_restart", "state", "success", "verified", "write_attempted", "writes_performed"};
    const std::string sendHint =
        "The approved Send's original native control or independently checked destination no longer agrees.";
    const std::string receiverHint =
        "The approved observed receiver's original type/input custody or checked Bus no longer agrees.";
    struct Row {
        const char* name;
        SagaJournal::StoredOutcome outcome;
        std::string failure, hint;
        // Empty when no receipt may appear. The receipt value is then unused, and the rows put
        // null there.
        std::optional<std::string> receiptKey;
        json receipt;
    };
    // The receipt depends on the JSON type of the reading: an object is carried, even the empty
    // {}, while an array, a string, bad text, empty text or no reading leaves the key out.
    const std::vector<Row> rows = {
        {"track order", repair->trackOrderVerificationFailure(), "approved_matching_sort_unverified",
         "The approved track order or its retained native footprint could not be independently verified.",
         std::nullopt, nullptr},
        {"send without a reading", repair->sendGoalVerificationFailure(std::nullopt), "approved_matching_send_unverified",
         sendHint, std::nullopt, nullptr},
        {"send with an empty object", repair->sendGoalVerificationFailure(reading("{}")),
         "approved_matching_send_unverified", sendHint, "send_read_receipt", json::object()},
        {"send with a refusal", repair->sendGoalVerificationFailure(reading(R"({"error":"readback_unavailable","n":1})")),
         "approved_matching_send_unverified", sendHint, "send_read_receipt",
         json{{"error", "readback_unavailable"}, {"n", 1}}},
        {"send with text that is not JSON", repair->sendGoalVerificationFailure(reading("not json")),
         "approved_matching_send_unverified", sendHint, std::nullopt, nullptr},
        {"send with an array", repair->sendGoalVerificationFailure(reading("[1,2]")),
         "approved_matching_send_unverified", sendHint, std::nullopt, nullptr},
        {"send with a string", repair->sendGoalVerificationFailure(reading("\"closed\"")),
         "approved_matching_send_unverified", sendHint, std::nullopt, nullptr},
        {"receiver without a reading", repair->receiverKeepVerificationFailure(std::nullopt),
         "approved_receiver_keep_unverified", receiverHint, std::nullopt, nullptr},
        {"receiver with an object", repair->receiverKeepVerificationFailure(reading(R"({"popup_menu_state":"open"})")),
         "approved_receiver_keep_unverified", receiverHint, "receiver_read_receipt", json{{"popup_menu_state", "open"}}},
        {"receiver with an empty text", repair->receiverKeepVerificationFailure(reading("")),
         "approved_receiver_keep_unverified", receiverHint, std::nullopt, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.outcome.isError);
        const auto body = json::parse(row.outcome.body);
        std::vector<std::string> keys;
        // The parsed object lists its keys in sorted order whatever their order in the text, so
        // this checks which keys are there. The order in the raw text is checked by the dump
        // comparison below.
        for (const auto& [key, value] : body.items()) keys.push_back(key);
        auto expectedKeys = baseKeys;
        if (row.receiptKey) expectedKeys.push_back(*row.receiptKey);
        // Needed because the receipt key was added at the end. For example, send_read_receipt
        // belongs before state.
        std::sort(expectedKeys.begin(), expectedKeys.end());
        // An exact match, so a receipt key in a row that expects none fails here.
        EXPECT_EQ(keys, expectedKeys);
        std::string unescaped = row.outcome.body;
        // The payload may write a slash as \/ while dump() writes it plain. Erasing the backslash
        // turns a\/b into a/b, and the search goes on from the same position.
        for (auto at = unescaped.find("\\/"); at != std::string::npos; at = unescaped.find("\\/", at)) unescaped.erase(at, 1);
        // dump() writes sorted keys without spaces, so equal text shows that the payload had that
        // form to begin with.
        EXPECT_EQ(body.dump(), unescaped) << "sorted keys, compact";
        // The default is the opposite of the expected value, so a missing key fails as well.
        EXPECT_EQ(body.value("success", true), false);
        EXPECT_EQ(body.value("state", ""), "C");
        EXPECT_EQ(body.value("error", ""), "stale_target_reference");
        EXPECT_EQ(body.value("hint", ""), row.hint);
        EXPECT_EQ(body.value("goal_verification_failure", ""), row.failure);
        EXPECT_EQ(body.value("idempotency_key", ""), "key-\xC3\xA9 1");
        EXPECT_EQ(body.at("write_attempted"), false);
        // The type is checked on its own because the JSON comparison below would also accept 0.0
        // as equal to 0.
        EXPECT_TRUE(body.at("writes_performed").is_number_integer());
        EXPECT_EQ(body.at("writes_performed"), 0);
        EXPECT_EQ(body.at("verified"), false);
        EXPECT_EQ(body.value("journal_scope", ""), "session");
        EXPECT_EQ(body.value("journal_persistence", ""), "cleared_on_server_session_end");
        EXPECT_EQ(body.at("journal_survives_process_restart"), false);
        if (row.receiptKey) {
            // Compares the whole receipt, so a field that was dropped or changed on the way would
            // show.
            EXPECT_EQ(body.at(*row.receiptKey), row.receipt);
        }
    }
}

} // namespace
} // namespace corvane::testing
