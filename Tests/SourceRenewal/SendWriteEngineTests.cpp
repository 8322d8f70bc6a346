// The send writes through the routing pop-up engine on the simulated Logic Pro, virtual time: Bass
// (selected, focus on its strip) sends to Bus 2, Lead reads Bus 2 and Drums Bus 4. A destination or mode change is
// one leaf press decided by a fresh read of the send's own pop-up; the same destination or mode is
// only AXCancel; a strip Logic Pro rebuilds is found again through its original header, each lost
// proof of the renewal refusing under its checkpoint name; a change a saga observes is published once,
// after its proofs; every request the channel refuses presses nothing, and a removal without its
// authority or a Mixer that changes under the open pop-up presses no leaf.

#include "Corvane/Accessibility/Mixer/Routing/CheckedRoutingPopupEngine.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SagaSendValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendModeRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendWriteCompletions.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

using simlogic::RoutingPopupFaultKind;
using K = RoutingPopupFaultKind;
namespace Engine = CheckedRoutingEngine;

// Both kinds of write get these same values from write(), so two cases in this file differ by
// their request, scene or faults and not by their timings.
const std::vector<int> kSendTimings{1500, 1000, 2000, 80};
// A complete, valid replacement request for Bass's send, and the base the refusal cases alter.
// Ordinal 1 addresses the send that the simulated model keeps at index 0 of the strip's slots;
// ordinal 0 is used further down for a strip whose sole slot is empty.
const ChannelParams kBus2To4{{"send_ordinal", "1"}, {"destination", "bus:4"}, {"expected_current", "bus:2"},
                             {"replace_existing", "true"}};
// The JSON form in which a reading names a bus, so sendBus(4) equals an "after" of kind "bus" and
// number 4. Other destinations have other forms, such as the bare kind "stereo_output".
json sendBus(int n) { return {{"kind", "bus"}, {"number", n}}; }

// One simulated Mixer with a proven pair for Bass, built anew for each case so that faults,
// presses and model changes of one case cannot reach the next. A test sets the scene and faults in
// the constructor, may stage a change through adjust or onReads, runs write(), then compares the
// answer with the model.
struct SendWriteSim {
    std::unique_ptr<RenewalSim> sim;
    std::optional<Pair> pair;
    // Runs on the copy of the runtime that write() makes, so its wrappers see what that write
    // reads and performs, while sim->observed stays unwrapped for the checks a test makes itself.
    // onReads assigns this member, so a later assignment replaces what onReads staged.
    std::function<void(AXLogicProElements::Runtime&)> adjust; // wraps the runtime one write runs on

    // The faults go into the model as the scene is built, ahead of the pair's proof. Passing
    // std::nullopt for bassSend does not leave Bass without slots: it gives it a vector holding
    // one empty slot, the shape a fresh send needs.
    explicit SendWriteSim(std::vector<K> faults = {}, std::optional<simlogic::SimSend> bassSend = simlogic::SimSend{
                                                          "Bus 2", 90, "-3.0 dB", false}) {
        sim = std::make_unique<RenewalSim>(renewalScene([&](simlogic::Model& m) {
            if (bassSend)
                m.mixer.slots[m.trackByName("Bass")->id].sends = {*bassSend};
            else
                m.mixer.slots[m.trackByName("Bass")->id].sends = {std::nullopt};
            // Keys is the peer whose send the tests watch. keysLevel() and the staged level
            // changes dereference this send without checking, so a scene that drops it must also
            // stop using them.
            m.mixer.slots[m.trackByName("Keys")->id].sends = {simlogic::SimSend{"Bus 1", 10, "", false}};
            // Logic Pro would create an aux for an unused bus: Bus 4 has a receiver.
            m.mixer.routing[m.trackByName("Drums")->id].input = "Bus 4";
            for (auto kind : faults) m.mixer.routingPopups.faults.push_back({kind, "", -25204});
        }));
        pair = sim->provenPair("Bass");
        // A non-fatal check, since gtest's ASSERT macros return from the function and cannot be
        // used in a constructor. A scene without a pair therefore lives on, and write() has to
        // cope with an empty one.
        EXPECT_TRUE(pair);
    }

    // The outcome of one write. The field presses is the growth of the simulator's action counter
    // during the write, and AXCancel counts as well as AXPress: a pop-up opened and cancelled
    // gives 2, and a verified change gives 4.
    struct Answer {
        json body;
        bool isError = false;
        int presses = 0;
    };
    // Binds Bass's strip and pair for the length of the call, runs the write on its own copy of
    // the runtime, and returns the parsed body with the number of actions performed. Both scopes
    // must outlive the call, because the write takes no strip or pair as an argument.
    Answer write(bool output, const ChannelParams& params, bool holdPair = true) {
        // The strip stays bound even when holdPair is false. A case that withholds the pair thus
        // lacks the pair alone, and its refusal cannot be blamed on a missing strip.
        std::optional<AXMixerStripBinding::Binding> held;
        if (pair) held = pair->strip;
        AXMixerStripBinding::HeldBindingScope heldScope(held);
        AXMixerStripBinding::HeldSelectionPairScope pairScope(holdPair ? pair : std::nullopt);
        // The counter runs on over the simulator's life, so a second write on the same fixture
        // needs its own starting value.
        const int before = *sim->actions;
        auto observed = sim->observed;
        if (adjust) adjust(observed);
        auto runtime = std::make_shared<const AXLogicProElements::Runtime>(observed);
        auto result = output ? AC::setSendOutputVerified(params, runtime, kSendTimings)
                             : AC::setSendModeVerified(params, runtime, kSendTimings);
        // Parsing without exceptions turns malformed text into a discarded value, which is not an
        // object. The check below then fails with the raw text in its message instead of ending
        // the test with a parse error.
        Answer answer{json::parse(result.text, nullptr, false), !result.isSuccess(), *sim->actions - before};
        EXPECT_TRUE(answer.body.is_object()) << result.text;
        return answer;
    }
    // Gives the send now in one of Bass's slots. An empty slot and a slot beyond the end both come
    // back as std::nullopt, so a test that must tell them apart has to look at the slot list
    // itself.
    std::optional<simlogic::SimSend> bassSend(std::size_t slot = 0) {
        // The model is copied into a local, which keeps the reference taken on the next line valid
        // until the return.
        auto m = sim->model();
        const auto& sends = m.mixer.slots[m.trackByName("Bass")->id].sends;
        return slot < sends.size() ? sends[slot] : std::nullopt;
    }
    // Runs `change` once, as soon as the reads made after the write's leaf press (its second
    // AXPress) end with `reads`, each a view key and an attribute, in that order.
    void onReads(std::vector<std::pair<std::string, std::string>> reads, std::function<void()> change) {
        // The counters and the window below are held by shared pointers because the lambdas are
        // copied into several std::function hooks. With plain captures each hook would count and
        // match on its own.
        auto app = &sim->sim.app();
        auto presses = std::make_shared<int>(0);
        auto recent = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        auto fired = std::make_shared<bool>(false);
        auto seen = [=](const AXElement& e, std::string_view attribute) {
            // The first AXPress opens the send's slot and the second presses the leaf, so reads
            // made before the count reaches 2 do not enter the window. The counts belong to this
            // onReads call, not to one write: a second write on the fixture would start with the
            // count already reached, so call onReads again for it.
            if (*presses < 2 || *fired) return;
            recent->emplace_back(app->keyOf(e).value_or(""), std::string(attribute));
            // Keeps a sliding window as long as the wanted sequence. With two wanted reads, the
            // third read pushes out the first and the window holds the second and third.
            if (recent->size() > reads.size()) recent->erase(recent->begin());
            // The whole window must match, so the wanted reads have to be consecutive and in
            // order. If the engine makes another read between them the change does not run, and
            // the sequences given by the tests must then follow the engine's new reading order.
            if (*recent != reads) return;
            *fired = true;
            // The flag is set before the change runs, so reads that the change itself might cause
            // through these hooks cannot start it a second time.
            change();
        };
        // Wraps the two reading hooks and the two action hooks. A hook that is not set stays
        // unset, because each is replaced only inside its own test for presence.
        adjust = [=](AXLogicProElements::Runtime& r) {
            // The condition copies the existing hook before the member is overwritten. The wrapper
            // calls that copy; going through the member instead would make it call itself.
            if (auto read = r.ax.attributeValueResult)
                r.ax.attributeValueResult = [=](const AXElement& e, std::string_view a) {
                    // The answer is taken before the read is recorded. The read that completes the
                    // sequence therefore still returns the old value, and the change shows from
                    // the next read on.
                    auto answer = read(e, a);
                    seen(e, a);
                    return answer;
                };
            if (auto read = r.ax.attributeValue)
                r.ax.attributeValue = [=](const AXElement& e, std::string_view a) {
                    auto answer = read(e, a);
                    seen(e, a);
                    return answer;
                };
            // Other actions, AXCancel among them, leave the count as it is. An AXPress counts once
            // it has returned and whatever its result, so a leaf press that the simulator rejects
            // or ignores still opens the window for reads.
            auto pressed = [presses](std::string_view action) { *presses += action == "AXPress" ? 1 : 0; };
            if (auto press = r.ax.performActionResult)
                r.ax.performActionResult = [=](const AXElement& e, std::string_view a) {
                    auto answer = press(e, a);
                    pressed(a);
                    return answer;
                };
            if (auto press = r.ax.performAction)
                r.ax.performAction = [=](const AXElement& e, std::string_view a) {
                    const bool answer = press(e, a);
                    pressed(a);
                    return answer;
                };
        };
    }
    // A key names a place in the simulated view, not one element: replacing the element under a
    // key gives it a new identity. Looking up this key after a write thus yields the strip shown
    // now, which may differ from the one in pair.
    std::string bassKey() { return sim->stripKey("Bass"); }
    double keysLevel() {
        auto m = sim->model();
        return m.mixer.slots[m.trackByName("Keys")->id].sends[0]->level;
    }
};

// The plain route of an occupied change: the strip survives and no observer is bound, so a second
// opening of the pop-up decides. State A rests on that second reading, reported as
// after_acquisition, and not on the press having been accepted.
TEST(SendWriteEngine, ADestinationChangeIsOneLeafPressDecidedByAFreshRead) {
    SendWriteSim f;
    auto answer = f.write(true, kBus2To4);
    const auto& b = answer.body;
    EXPECT_EQ(b["state"], "A") << b.dump();
    EXPECT_EQ(b["operation"], "mixer.set_send_output_verified");
    EXPECT_EQ(b["before"], sendBus(2));
    EXPECT_EQ(b["after"], sendBus(4));
    EXPECT_EQ(b["changed"], true);
    EXPECT_EQ(b["write_attempted"], true);
    // A brace list of plain strings makes a JSON array, here the submenu followed by the leaf. The
    // list of key and value pairs in the next check makes an object instead.
    EXPECT_EQ(b["menu_path"], json({"Bus", "Bus 4"}));
    // With all four facts true and no observer, the route is the deciding read without a renewal,
    // as the first case of the route choices below states. Any of them lost sends the change to
    // the renewal route.
    EXPECT_EQ(b["post_press_custody"], json({{"context_current", true},
                                             {"original_send_control_current", true},
                                             {"ax_popup_absent", true},
                                             {"cg_popup_absent", true}}));
    EXPECT_EQ(b["post_press_control_identity"]["observed"], true);
    EXPECT_EQ(b["after_acquisition"]["state"], "A") << "the deciding read";
    EXPECT_EQ(b["after_acquisition"]["current_destination"], sendBus(4));
    EXPECT_EQ(b["verify_source"], "ax_send_menu_checkmark");
    EXPECT_FALSE(b.contains("source_renewal")) << "the strip stood as it was";
    EXPECT_EQ(answer.presses, 4) << "the slot, the leaf, and the deciding read's slot and AXCancel";
    // Guards the dereference that follows. The model is checked as well as the answer, so a
    // reading that merely claims Bus 4 cannot pass.
    ASSERT_TRUE(f.bassSend());
    EXPECT_EQ(f.bassSend()->destination, "Bus 4");
}

// Before its leaf press the write records the identifiers of what the press may replace: the strip
// and the send's group, destination button and bypass box. They are evidence only: one that cannot
// be read is recorded as null with its status and the write goes on.
TEST(SendWriteEngine, TheIdentifiersOfWhatThePressMayReplaceAreRecordedNotJudged) {
    // One outcome of reading the destination button's AXIdentifier. The expected identifiers and
    // statuses have the same four keys, so an identifier that is null is explained by the status
    // under its own name.
    struct Case {
        const char* name;
        std::optional<platform::AXError> listRead; // forced on the destination button's AXIdentifier
        json identifiers, statuses;
    };
    // The two failing cases both give a null identifier and differ in the status alone:
    // cannotComplete is recorded as -25204 and noValue as -25212. The other three anchors keep
    // status 0, which shows that one failed read does not spoil its neighbours.
    const std::vector<Case> cases = {
        {"every anchor readable", std::nullopt,
         {{"strip", "_NS:104"}, {"send_group", "_NS:228"}, {"send_list", "_NS:244"}, {"send_bypass", "_NS:236"}},
         {{"strip", 0}, {"send_group", 0}, {"send_list", 0}, {"send_bypass", 0}}},
        {"the destination button's identifier unreadable", platform::AXError::cannotComplete,
         {{"strip", "_NS:104"}, {"send_group", "_NS:228"}, {"send_list", nullptr}, {"send_bypass", "_NS:236"}},
         {{"strip", 0}, {"send_group", 0}, {"send_list", -25204}, {"send_bypass", 0}}},
        {"the destination button without an identifier", platform::AXError::noValue,
         {{"strip", "_NS:104"}, {"send_group", "_NS:228"}, {"send_list", nullptr}, {"send_bypass", "_NS:236"}},
         {{"strip", 0}, {"send_group", 0}, {"send_list", -25212}, {"send_bypass", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f;
        ASSERT_TRUE(f.pair);
        if (c.listRead) {
            // The control is found before the status is forced, on the very strip the write will
            // hold, so the forced status meets the same button that the engine reads.
            auto control = AXLogicProElements::assignedSendControl(f.pair->strip.strip, 1, f.sim->logic.ax);
            ASSERT_TRUE(control);
            // The status is bound to one call, one element and one attribute. Other reads of this
            // button still succeed, without which the write could not get as far as its leaf
            // press.
            f.sim->sim.host->tree()->forceStatus(platform::AXForcedStatus{
                platform::AXCall::copyAttributeValue, control->list, "AXIdentifier", *c.listRead, std::nullopt});
        }
        auto answer = f.write(true, kBus2To4);
        const auto& b = answer.body;
        // Each case still ends in State A with the send on Bus 4, failed read or not. An
        // unreadable identifier must not become a reason to refuse.
        EXPECT_EQ(b["state"], "A") << b.dump();
        EXPECT_EQ(b["pre_press_source_identifiers"], c.identifiers);
        EXPECT_EQ(b["pre_press_identifier_read_status"], c.statuses);
        ASSERT_TRUE(f.bassSend());
        EXPECT_EQ(f.bassSend()->destination, "Bus 4");
    }
}

// Covers a request whose target equals both its expected value and what the pop-up shows. It
// succeeds as State A with changed and write_attempted false. The one pop-up that was opened is
// enough, so no second reading follows and the count stays at 2 instead of 4.
TEST(SendWriteEngine, WhatTheSendAlreadyShowsIsOnlyCancelled) {
    struct Case {
        const char* name;
        bool output;
        ChannelParams params;
        json after;
    };
    // The two writes name the slot differently: a destination change takes send_ordinal, a mode
    // change takes ordinal. The refusal cases below show that a destination request with the wrong
    // one is turned away.
    const std::vector<Case> cases = {
        {"the same destination", true,
         {{"send_ordinal", "1"}, {"destination", "bus:2"}, {"expected_current", "bus:2"}, {"replace_existing", "true"}},
         sendBus(2)},
        {"the same mode", false, {{"ordinal", "1"}, {"mode", "post_fader"}, {"expected_current", "post_fader"}},
         "post_fader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f;
        auto answer = f.write(c.output, c.params);
        EXPECT_EQ(answer.body["state"], "A") << answer.body.dump();
        EXPECT_EQ(answer.body["changed"], false);
        EXPECT_EQ(answer.body["write_attempted"], false);
        EXPECT_EQ(answer.body["popup_cancel_succeeded"], true);
        EXPECT_EQ(answer.body["popup_menu_state"], "closed");
        EXPECT_EQ(answer.body["after"], c.after);
        EXPECT_EQ(answer.presses, 2) << "the slot and AXCancel only";
        EXPECT_EQ(f.bassSend()->destination, "Bus 2");
    }
}

// Requests the channel refuses before anything is read: State C "invalid_params", nothing pressed.
TEST(SendWriteEngine, BadInputIsRefusedWithNothingPressed) {
    struct Case {
        const char* name;
        bool output;
        ChannelParams params;
        bool holdPair = true;
    };
    // Returns an altered copy: a value sets the key and std::nullopt removes it. The parameter is
    // taken by value, so kBus2To4 and mode stay intact. Replacing one key with another takes two
    // nested calls, the inner one removing the old key and the outer one adding the new.
    auto with = [](ChannelParams p, const std::string& key, std::optional<std::string> value) {
        if (value)
            p[key] = *value;
        else
            p.erase(key);
        return p;
    };
    // A valid mode request by itself. The last case uses it unaltered but withholds the pair, so
    // the missing pair is the one reason for that refusal.
    const ChannelParams mode{{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}};
    // Each case spoils one point of a valid request. The form with expected_current no_send and
    // replace_existing false belongs to a fresh send, so either half of it on a replacement is
    // refused, as is a missing replace_existing. Mode names are matched exactly, without folding
    // capitals, spaces or a missing underscore.
    const std::vector<Case> cases = {
        {"ordinal for send_ordinal", true, with(with(kBus2To4, "send_ordinal", std::nullopt), "ordinal", "1")},
        {"destination no_output", true, with(kBus2To4, "destination", "no_output")},
        {"expected no_output", true, with(kBus2To4, "expected_current", "no_output")},
        {"bus 0", true, with(kBus2To4, "destination", "bus:0")},
        {"bus 257", true, with(kBus2To4, "destination", "bus:257")},
        {"descending ports", true, with(kBus2To4, "destination", "physical:4-3")},
        {"replace_existing missing", true, with(kBus2To4, "replace_existing", std::nullopt)},
        {"replace_existing false outside the fresh form", true, with(kBus2To4, "replace_existing", "false")},
        {"expected no_send on a replacement", true, with(kBus2To4, "expected_current", "no_send")},
        {"a negative ordinal", true, with(kBus2To4, "send_ordinal", "-1")},
        {"a mode in capitals", false, with(mode, "mode", "Pre_Fader")},
        {"a mode with a space", false, with(mode, "mode", "pre fader")},
        {"an expected mode without underscore", false, with(mode, "expected_current", "postfader")},
        {"a destination key on a mode change", false, with(mode, "destination", "bus:4")},
        {"a mode change without its pair", false, mode, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f;
        auto answer = f.write(c.output, c.params, c.holdPair);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.body["state"], "C") << answer.body.dump();
        EXPECT_EQ(answer.body["error"], "invalid_params");
        EXPECT_EQ(answer.body["write_attempted"], false);
        // Zero means that not even the slot was pressed. A refusal made later, at the open pop-up,
        // costs two actions.
        EXPECT_EQ(answer.presses, 0);
    }
}

// Shows that a mode change reaches its observer when the whole proof holds, and that a press alone
// is not enough. Both failing cases report write_attempted true, since the leaf was pressed before
// the proof failed.
TEST(SendWriteEngine, AModeChangePublishesOnceAndOnlyAfterProof) {
    struct Case {
        const char* name;
        std::vector<K> faults;
        std::string state;
        int published;
        std::string mode; // Bass's send mode after
    };
    // In the second case Bass's mode did change, yet the answer is State B and nothing is
    // published, because the peer's send moved with the press. In the third the leaf did nothing.
    // A caller thus cannot conclude from State B whether the model changed.
    const std::vector<Case> cases = {
        {"post-fader to pre-fader", {}, "A", 1, "pre_fader"},
        {"a peer's send moving with the press", {K::peerSendAfterPick}, "B", 0, "pre_fader"},
        {"the leaf ignored", {K::leafIgnored}, "B", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f(c.faults);
        int published = 0;
        // Keeps a copy of the observation, since the observer receives it by reference and the
        // checks on it come after the write has returned.
        std::optional<SendModeObservations::ChangedSendModeObservation> kept;
        // The observer stays bound to the end of this loop turn. It is declared after the counter
        // and the copy that it captures by reference, so it is unbound before they are destroyed.
        SendModeObservations::ChangedSendModeObserverTaskLocal::Scope observe(
            std::make_shared<SendModeObservations::ChangedSendModeObserver>(
                [&](const SendModeObservations::ChangedSendModeObservation& o) {
                    ++published;
                    kept = o;
                }));
        auto answer = f.write(false, {{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}});
        EXPECT_EQ(answer.body["state"], c.state) << answer.body.dump();
        EXPECT_EQ(answer.body["write_attempted"], true);
        EXPECT_EQ(published, c.published);
        EXPECT_EQ(f.bassSend()->mode, c.mode);
        if (c.state == "A") {
            EXPECT_EQ(answer.body["before"], "post_fader");
            EXPECT_EQ(answer.body["mode"], "pre_fader");
            EXPECT_EQ(answer.body["after"], "pre_fader");
            EXPECT_EQ(answer.body["menu_path"], json({"Pre Fader"}));
            // Without an observation the dereferences below would be undefined, so this check ends
            // the test.
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->after.mode, AC::SendMode::preFader);
            EXPECT_EQ(kept->before.mode, AC::SendMode::postFader);
        } else {
            EXPECT_EQ(answer.body["reason"], "readback_unavailable");
        }
    }
}

// What follows the press: one route per send replacement, and for an occupied change the deciding
// read or the renewal route by its facts and observer.
TEST(SendWriteEngine, ThePressIsVerifiedByTheRouteItsRequestAndFactsName) {
    using R = Engine::SendPressRoute;
    using OA = OutputAssignment;
    using Shape = Engine::SendWriteShape;
    // In order, the four flags mark a restoration, a creation, a mode change and an inverse; then
    // come the assignments before and after. A removal and a plain destination change set no flag.
    // What tells them apart is the second assignment, which a removal leaves empty.
    const Shape restoration{true, false, false, false, OA::busNumber(2), OA::busNumber(2)};
    const Shape creation{false, true, false, false, std::nullopt, OA::stereoOutput()};
    const Shape removal{false, false, false, false, OA::busNumber(2), std::nullopt};
    const Shape change{false, false, false, false, OA::busNumber(2), OA::busNumber(4)};
    const Shape modeChange{false, false, true, false, std::nullopt, std::nullopt};
    const Shape inverse{false, false, false, true, OA::busNumber(4), OA::busNumber(2)};
    const Shape toPhysical{false, false, false, false, OA::busNumber(2), OA::physicalPair(1, 2)};
    struct RouteCase {
        const char* name;
        Shape shape;
        bool control;
        R route;
    };
    // A restoration and a creation keep their route without the original control, and a removal
    // has the same route with or without it. For a destination or mode change the lost control
    // decides: the same shape goes from occupiedChange to controlUnavailable.
    const std::vector<RouteCase> routes = {
        {"the explicit inverse of a removal", restoration, false, R::restoration},
        {"a fresh creation", creation, false, R::creation},
        {"a removal", removal, true, R::removal},
        {"a removal without its control", removal, false, R::removal},
        {"a change without its original control", change, false, R::controlUnavailable},
        {"a mode change without its original control", modeChange, false, R::controlUnavailable},
        {"a destination change", change, true, R::occupiedChange},
        {"a mode change", modeChange, true, R::occupiedChange},
    };
    for (const auto& c : routes) {
        SCOPED_TRACE(c.name);
        // The route is a function of the shape and one flag, so these rows need no simulator and
        // can be extended freely when a shape is added.
        EXPECT_EQ(Engine::sendPressRoute(c.shape, c.control), c.route);
    }

    // The facts stand in the order of post_press_custody: context, original control, accessibility
    // pop-up absent, window server pop-up absent. The two sets below each lose one of them, the
    // second and the fourth.
    const Engine::PostPressFacts all{true, true, true, true};
    const Engine::PostPressFacts controlLost{true, false, true, true};
    const Engine::PostPressFacts windowListed{true, true, true, false};
    // The last three members are the expected route: whether the deciding read settles it, whether
    // evidence of the changed send is gathered, and whether the slot is asked if it still owns the
    // control.
    struct ChoiceCase {
        const char* name;
        Shape shape;
        Engine::PostPressFacts facts;
        bool observer;
        bool decidingRead, changedSendEvidence, askSlotStillOwned;
    };
    // A lost fact rules out the direct deciding read. An inverse gathers evidence in either case,
    // but asks about the slot when all facts hold. An observer alters the route of a bus to bus
    // change and not that of a bus to physical or mode change, which keep the deciding read.
    const std::vector<ChoiceCase> choices = {
        {"all facts, no observer", change, all, false, true, false, false},
        {"the control lost", change, controlLost, false, false, false, false},
        {"a pop-up window still listed", change, windowListed, false, false, false, false},
        {"an inverse with all facts", inverse, all, false, false, true, true},
        {"an inverse with a fact lost", inverse, controlLost, false, false, true, false},
        {"an observed bus to bus change", change, all, true, false, true, true},
        {"an observed bus to physical change", toPhysical, all, true, true, false, false},
        {"an observed mode change", modeChange, all, true, true, false, false},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(c.name);
        auto route = Engine::occupiedChangeRoute(c.shape, c.facts, c.observer);
        EXPECT_EQ(route.decidingRead, c.decidingRead);
        EXPECT_EQ(route.changedSendEvidence, c.changedSendEvidence);
        EXPECT_EQ(route.askSlotStillOwned, c.askSlotStillOwned);
    }

    struct ClassCase {
        std::optional<OA> from, to;
        // The result is 2 when either side is absent, 1 for a change between two different buses
        // or between stereo output and another kind, and 0 for the rest.
        int expected;
    };
    // Equal destinations give 0, and so does every pairing of a bus with physical ports or of two
    // physical pairs. Bus 2 to Bus 4 gives 1, in line with the observed bus change above taking
    // the renewal route, while bus to physical gives 0 and keeps the deciding read. The listed
    // pairs read the same in both directions.
    const std::vector<ClassCase> classes = {
        {OA::busNumber(2), OA::busNumber(4), 1},       {OA::busNumber(2), OA::busNumber(2), 0},
        {OA::busNumber(2), OA::stereoOutput(), 1},     {OA::physicalPair(1, 2), OA::stereoOutput(), 1},
        {OA::stereoOutput(), OA::busNumber(3), 1},     {OA::stereoOutput(), OA::physicalPair(3, 4), 1},
        {OA::busNumber(2), OA::physicalPair(1, 2), 0}, {OA::physicalPair(1, 2), OA::busNumber(2), 0},
        {OA::physicalPair(1, 2), OA::physicalPair(3, 4), 0}, {OA::stereoOutput(), OA::stereoOutput(), 0},
        {std::nullopt, OA::busNumber(2), 2},           {OA::busNumber(2), std::nullopt, 2},
    };
    // The message spells out both sides, because the rows carry no name of their own. A missing
    // side is written as "none", as an empty optional cannot be asked for its text.
    for (const auto& c : classes)
        EXPECT_EQ(Engine::classifySendDestinationChange(c.from, c.to), c.expected)
            << (c.from ? c.from->canonicalText() : "none") << " to " << (c.to ? c.to->canonicalText() : "none");
}

// A fresh send's peers: each keeps its census, or a single empty slot may show two empty slots.
TEST(SendWriteEngine, APeerIsUnchangedByItsCensusOrAnExtraEmptySlot) {
    auto empty = [](std::int64_t ordinal) {
        SendSlotObservation o;
        o.ordinal = ordinal;
        o.state = SendSlotState::observedEmpty;
        return o;
    };
    // Starts from an empty slot at ordinal 1 and overwrites its state and level. The copy named
    // moved then differs from it in the raw level alone, 11 against 10, so the case using it tests
    // just that field.
    SendSlotObservation occupied = empty(1);
    occupied.state = SendSlotState::occupiedUnknownDestination;
    occupied.levelRaw = 10;
    SendSlotObservation moved = occupied;
    moved.levelRaw = 11;
    using Census = AC::SendCensus;
    struct Case {
        const char* name;
        Census before, now;
        bool unchanged;
    };
    // The tolerance is narrow: exactly one empty slot may become exactly two. A third slot, an
    // occupied second slot, or the reverse step from two slots to one is a change. Every other
    // peer has to show an equal census, down to the raw level.
    const std::vector<Case> cases = {
        {"the same census", {empty(0), occupied}, {empty(0), occupied}, true},
        {"one empty slot, now two", {empty(0)}, {empty(0), empty(1)}, true},
        {"one empty slot, now three", {empty(0)}, {empty(0), empty(1), empty(2)}, false},
        {"one empty slot, now occupied", {empty(0)}, {empty(0), occupied}, false},
        {"a send level moved", {empty(0), occupied}, {empty(0), moved}, false},
        {"two empty slots, now one", {empty(0), empty(1)}, {empty(0)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(SendWriteCompletions::unchangedPeer(c.before, c.now), c.unchanged) << c.name;
}

// A strip Logic Pro rebuilds with the press is renewed through its original header; each proof of
// the renewed strip that fails refuses State B under its own checkpoint name, logged once.
TEST(SendWriteEngine, ARebuiltSourceIsRenewedAndEachLostProofNamesItsCheckpoint) {
    // One rebuild with an optional further fault. The name in the answer and the name in the log
    // are separate because they can differ: a refusal without a checkpoint of its own leaves the
    // field out of the answer but is logged as "unspecified".
    struct Case {
        const char* name;
        std::vector<K> faults;
        std::string state;
        std::optional<std::string> checkpoint; // "verification_checkpoint"; nothing: none written
        std::string logged;                    // the checkpoint the log line names
        bool mode = false;                     // a mode change instead of Bus 2 to Bus 4
        std::function<void(SendWriteSim&)> stage = {};
    };
    // The project's document changes as the population check, having read the Mixer's strips down to
    // Lead's, turns to the peers' sends (Keys's first): the renewal stops being current between that
    // check and the deciding read.
    auto documentAfterPopulation = [](SendWriteSim& f) {
        // Takes the simulator's plain pointer, since the callback is stored in the fixture that
        // owns the simulator and so cannot outlive it.
        auto sim = f.sim.get();
        // The change waits for two consecutive reads, Lead's AXRole and then Keys's AXChildren.
        // Either one alone would come too early or be met elsewhere in the walk, and the case
        // would then lose a different proof.
        f.onReads({{sim->stripKey("Lead"), "AXRole"}, {sim->stripKey("Keys"), "AXChildren"}}, [sim] {
            sim->sim.app().mutate([](simlogic::Model& m) { m.project.path = "/Users/test/Music/Other.logicx"; });
        });
    };
    // The faults add up: stripRebuilt forces the renewal and the second fault breaks one proof on
    // the renewed strip. Moving Bass's own level fails at protected_footprint, while moving a
    // peer's send fails at physical_population, so the checkpoint tells whose state moved.
    const std::vector<Case> cases = {
        {"renewed and decided", {K::stripRebuilt}, "A", std::nullopt, ""},
        {"the renewal walk ignored", {K::stripRebuilt, K::railIgnoredAfterPick}, "B", std::nullopt, "unspecified"},
        {"a second send on the renewed strip", {K::stripRebuilt, K::sendAddedAfterPick}, "B", "renewed_singleton",
         "renewed_singleton"},
        {"the send's level moved", {K::stripRebuilt, K::sendLevelAfterPick}, "B", "protected_footprint",
         "protected_footprint"},
        {"a mode change whose peer's send moved", {K::stripRebuilt, K::peerSendAfterPick}, "B", "physical_population",
         "physical_population", true},
        {"a mode change renewed and decided", {K::stripRebuilt}, "A", std::nullopt, "", true},
        {"a mode change whose renewal ceased right after the population check", {K::stripRebuilt}, "B",
         "renewed_source_custody", "renewed_source_custody", true, documentAfterPopulation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is built and staged before the log is captured, so lines written while the
        // scene is set up and the pair is proven cannot satisfy or break the log checks below.
        SendWriteSim f(c.faults);
        if (c.stage) c.stage(f);
        LogCapture log;
        auto answer = c.mode ? f.write(false, {{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}})
                             : f.write(true, kBus2To4);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], c.state) << b.dump();
        EXPECT_EQ(b["write_attempted"], true);
        ASSERT_TRUE(b.contains("ui_effects")) << "the renewal's effects on every outcome";
        EXPECT_TRUE(b.contains("post_press_source_read_status"));
        // Every case retires the strip, so the original control is gone even where the write
        // succeeds. This lost fact is what sends the change to the renewal route without any
        // observer.
        EXPECT_EQ(b["post_press_custody"]["original_send_control_current"], false);
        const std::string line = "Occupied Send verification refused: checkpoint=" + c.logged;
        if (c.state == "A") {
            EXPECT_EQ(b["after"], c.mode ? json("pre_fader") : sendBus(4));
            // The answer names the source the pair was proven from, which ties the renewed strip
            // to the track that was held before the press.
            EXPECT_EQ(b["source_renewal"], f.pair->source);
            EXPECT_EQ(b["reference_reread_required"], true);
            EXPECT_EQ(b["ui_effects"]["restoration"], "restored") << b["ui_effects"];
            EXPECT_FALSE(log.contains("Occupied Send verification refused"));
        } else {
            EXPECT_EQ(b["reason"], "readback_unavailable");
            // The state of the first pop-up reading is reported even though the proof after the
            // press failed. It was current when the leaf was pressed; what was lost came later.
            EXPECT_EQ(b["acquisition_at_refusal"], "current");
            EXPECT_EQ(b.contains("verification_checkpoint"), c.checkpoint.has_value()) << b.value("hint", "");
            if (c.checkpoint) {
                EXPECT_EQ(b["verification_checkpoint"], *c.checkpoint);
            }
            EXPECT_TRUE(log.contains(line)) << line;
            EXPECT_FALSE(b.contains("source_renewal"));
            EXPECT_FALSE(b.contains("after_acquisition")) << "no deciding read after a refused renewal";
        }
    }
}

// With a changed-send observer bound (as a send saga step binds it), a bus to bus change is verified
// through the renewal even when the strip stands, and a slot seen still owned after the press binds
// the renewal to that very source and send. The observer receives the renewed strip's observation
// once, after the deciding read and every proof; a refused proof never reaches it.
TEST(SendWriteEngine, AnObservedChangeIsRenewedAndPublishedOnceAfterProof) {
    struct Case {
        const char* name;
        std::vector<K> faults;
        std::function<void(SendWriteSim&)> stage;
        std::string state;
        std::optional<std::string> checkpoint;
        bool survived = true; // the renewed strip is the held one
    };
    // As the renewal route reads the source's status (the strip's role and children, then its send
    // group's), so after the slot was seen still owned: the strip, or only its send's group, gets a
    // new identity.
    auto rebuiltAfterOwned = [](std::string below) {
        // The keys are worked out when the case is staged, before the strip gets its new identity.
        // An empty suffix replaces the whole strip, and "/send/0/group" replaces just the group of
        // its first send.
        return [below](SendWriteSim& f) {
            const auto strip = f.bassKey();
            const auto group = strip + "/send/0/group";
            auto sim = f.sim.get();
            // The four reads must follow each other: the strip's role and children, then the
            // group's role and children. They occur after the slot was seen still owned, so the
            // replacement falls between that finding and the renewal that relies on it.
            f.onReads({{strip, "AXRole"}, {strip, "AXChildren"}, {group, "AXRole"}, {group, "AXChildren"}},
                      [sim, key = strip + below] { EXPECT_TRUE(sim->sim.app().replace(key)) << key; });
        };
    };
    // Compare the second and third cases. A strip rebuilt by the press has already lost its
    // control, so the renewal may accept a new strip. A strip rebuilt after its slot was seen
    // still owned must be the very same one, so a new identity fails at surviving_control.
    const std::vector<Case> cases = {
        {"the source standing after the press", {}, {}, "A", std::nullopt, true},
        {"the strip rebuilt by the press", {K::stripRebuilt}, {}, "A", std::nullopt, false},
        {"the strip rebuilt once its slot was seen still owned", {}, rebuiltAfterOwned(""), "B", "surviving_control"},
        {"the send's group rebuilt once its slot was seen still owned", {}, rebuiltAfterOwned("/send/0/group"), "B",
         "surviving_control"},
        {"the send's level moved by the press", {K::sendLevelAfterPick}, {}, "B", "protected_footprint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f(c.faults);
        if (c.stage) c.stage(f);
        std::vector<AC::ChangedSendObservation> seen;
        // A counter of actions cannot be -1, so this start value cannot pass for a call that was
        // made.
        int actionsAtCall = -1;
        SendChangeObservers::ChangedSendObserverTaskLocal::Scope observe(
            std::make_shared<SendChangeObservers::ChangedSendObserver>([&](const AC::ChangedSendObservation& o) {
                seen.push_back(o);
                // Records how many actions had been performed when the observer was called.
                // Equality with the final count, together with four presses in all, places the
                // call after the second pop-up was cancelled.
                actionsAtCall = *f.sim->actions;
            }));
        auto answer = f.write(true, kBus2To4);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], c.state) << b.dump();
        EXPECT_TRUE(b.contains("post_press_source_read_status")) << "the renewal route, whatever the facts";
        EXPECT_TRUE(b.contains("ui_effects"));
        ASSERT_TRUE(f.bassSend());
        EXPECT_EQ(f.bassSend()->destination, "Bus 4") << "pressed either way";
        if (c.state != "A") {
            EXPECT_EQ(b["verification_checkpoint"], *c.checkpoint) << b.value("hint", "");
            EXPECT_TRUE(seen.empty()) << "never before proof";
            continue;
        }
        EXPECT_EQ(b["post_press_custody"]["original_send_control_current"], c.survived);
        EXPECT_EQ(b["source_renewal"], f.pair->source);
        EXPECT_EQ(b["after"], sendBus(4));
        ASSERT_EQ(seen.size(), 1u) << "once";
        EXPECT_EQ(actionsAtCall, *f.sim->actions) << "after the deciding read; nothing pressed after it";
        EXPECT_EQ(answer.presses, 4) << "the slot, the leaf, and the deciding read's slot and AXCancel";
        const auto& o = seen[0];
        // Looks up the strip as it is shown after the write. In the rebuilt case this is a
        // different element from the one in f.pair, and the observation must carry the new one.
        const auto shown = f.sim->sim.app().element(f.bassKey());
        ASSERT_TRUE(shown);
        EXPECT_EQ(o.source.pair.strip.strip, *shown) << "the renewed strip";
        // The bindings are equal when the strip stood through the press and unequal when it was
        // rebuilt, so the check fails both for a stale binding and for a needless new one.
        EXPECT_EQ(o.source.pair.strip == f.pair->strip, c.survived);
        EXPECT_EQ(o.checkedBefore, OutputAssignment::busNumber(2));
        EXPECT_EQ(o.checkedAfter, OutputAssignment::busNumber(4));
        EXPECT_EQ(o.control.ordinal, 1);
        EXPECT_EQ(o.footprint.size(), 2u);
        EXPECT_EQ(o.population.size(), f.sim->model().tracks.size());
        EXPECT_TRUE(o.isCurrent(f.sim->observed)) << "still current after the write";
    }
}

// A write that undoes an observed change carries the observation of its own change in its reading
// and never hands it to the observer still bound.
TEST(SendWriteEngine, TheInverseOfAnObservedChangeKeepsItsObservationInTheReading) {
    // Makes a real change first, since the inverse needs the observation of that change: its
    // strip, pair, control and checked destinations. The observer stays bound through both writes,
    // which is what makes the final count of one meaningful.
    SendWriteSim f;
    std::vector<AC::ChangedSendObservation> seen;
    SendChangeObservers::ChangedSendObserverTaskLocal::Scope observe(std::make_shared<SendChangeObservers::ChangedSendObserver>(
        [&](const AC::ChangedSendObservation& o) { seen.push_back(o); }));
    auto answer = f.write(true, kBus2To4);
    ASSERT_EQ(answer.body["state"], "A") << answer.body.dump();
    ASSERT_EQ(seen.size(), 1u);

    // The request is built by hand and handed straight to the pop-up engine, because the
    // observation to be undone is an object and not a text parameter. Expected and destination are
    // those of the first write swapped: from Bus 4 back to Bus 2.
    auto replacement = std::make_shared<AC::SendReplacement>();
    replacement->expected = OutputAssignment::busNumber(4);
    replacement->destination = OutputAssignment::busNumber(2);
    replacement->occupiedInverse = seen[0];
    AC::RoutingPopupRead read;
    read.operation = "mixer.set_send_output_verified";
    read.notASend = false;
    read.sendOrdinal = seen[0].control.ordinal;
    read.runtime = std::make_shared<const AXLogicProElements::Runtime>(f.sim->observed);
    read.replacement = replacement;
    // Binds the strip and pair from the observation and not from the fixture. An inverse has to
    // act on the source as it was proven after the change, which after a rebuild would no longer
    // be the pair held at the start.
    AXMixerStripBinding::HeldBindingScope held(seen[0].source.pair.strip);
    AXMixerStripBinding::HeldSelectionPairScope pair(seen[0].source.pair);
    auto reading = AC::runCheckedRoutingPopup(read);
    auto body = json::parse(reading.result, nullptr, false);
    EXPECT_EQ(body["state"], "A") << reading.result;
    EXPECT_EQ(body["after"], sendBus(2));
    // The strip stood through this press and all facts held, yet the inverse still takes the
    // renewal route, as the table of route choices says for an inverse.
    EXPECT_TRUE(body.contains("source_renewal")) << "an inverse is renewed";
    EXPECT_EQ(f.bassSend()->destination, "Bus 2");
    // The reading carries two results: the change just made, with its destinations in the new
    // order, and the restored send. Both must be there before they are dereferenced.
    ASSERT_TRUE(reading.changedSend);
    EXPECT_EQ(reading.changedSend->checkedBefore, OutputAssignment::busNumber(4));
    EXPECT_EQ(reading.changedSend->checkedAfter, OutputAssignment::busNumber(2));
    ASSERT_TRUE(reading.restoredSend);
    EXPECT_EQ(reading.restoredSend->control.ordinal, reading.changedSend->control.ordinal);
    EXPECT_EQ(seen.size(), 1u) << "the inverse is never handed to the observer";
}

// The values a send saga step binds around its dispatch, each bound once: a guard that refuses the
// held strip, and a removal's required before-state the pop-up no longer shows, each refuse at the
// deciding pop-up with only the slot and AXCancel pressed; a guard that passes sees the held strip.
TEST(SendWriteEngine, ASagaStepsBoundValuesRefuseAtTheDecidingPopup) {
    // One value bound around the write. An optional member left empty means that nothing is bound,
    // which differs from binding a guard that answers true.
    struct Case {
        const char* name;
        std::optional<bool> guardAnswer; // a held-strip guard answering this
        bool requireOtherFootprint = false;
        std::string state;
        std::string error;
        std::string hint;
        std::optional<std::string> previewedOn = std::nullopt; // a previewed control: that strip's send at ordinal 1
        int presses = 2; // refused: the slot and AXCancel only
    };
    // The refusals happen at two moments. The guard and the required state are judged at the open
    // pop-up and cost the slot press and AXCancel. A previewed control that is no longer the
    // slot's is found before anything is pressed, so that case expects 0.
    const std::vector<Case> cases = {
        {"a strip guard that passes", true, false, "A", "", ""},
        {"a strip guard refusing the held strip", false, false, "C", "readback_unavailable",
         "The exact occupied send, protected level/bypass/checkmarks or write boundary did not remain observed; "
         "nothing was selected."},
        {"a required before-state the send no longer shows", std::nullopt, true, "C", "stale_snapshot",
         "The independently observed Send footprint or checked mode no longer agrees at the deciding popup; "
         "nothing was selected."},
        {"the previewed control still the slot's", std::nullopt, false, "A", "", "", "Bass"},
        {"a previewed control the slot no longer holds", std::nullopt, false, "C", "stale_target_reference",
         "The previewed native Send control is no longer current; nothing was pressed.", "Keys", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f;
        std::vector<AXMixerStripBinding::Binding> guarded;
        // An optional scope lets the binding exist in some cases and still last until the write
        // below. It is declared after the vector its callback fills, so it is released first.
        std::optional<SagaExecution::sagaSendStripCheck::Scope> guard;
        if (c.guardAnswer)
            guard.emplace(std::make_shared<SagaExecution::HeldStripGuard>(
                [&, answer = *c.guardAnswer](const AXMixerStripBinding::Binding& b) {
                    guarded.push_back(b);
                    return answer;
                }));
        // The required state is built empty, so it cannot agree with Bass's strip, which shows a
        // send. The refusal comes from the comparison and not from a change in the Mixer.
        std::optional<SagaExecution::sagaSendRequiredBeforeState::Scope> required;
        if (c.requireOtherFootprint)
            required.emplace(std::make_shared<SagaExecution::SendRequiredBeforeState>(
                SagaExecution::SendRequiredBeforeState{{}, {}}));
        std::optional<SagaExecution::sagaSendCapturedControl::Scope> previewed;
        if (c.previewedOn) {
            // The same request always targets Bass. Taking the control from Bass gives the slot's
            // own send, while taking it from Keys gives a real, readable control of another strip,
            // so the refusal is about identity and not about a failed read.
            auto strip = f.sim->sim.app().element(f.sim->stripKey(*c.previewedOn));
            ASSERT_TRUE(strip);
            auto control = AXLogicProElements::assignedSendControl(*strip, 1, f.sim->logic.ax);
            ASSERT_TRUE(control);
            previewed.emplace(std::make_shared<AXLogicProElements::AssignedSendMenuControl>(*control));
        }
        auto answer = f.write(true, kBus2To4);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], c.state) << b.dump();
        if (c.state == "A") {
            EXPECT_EQ(f.bassSend()->destination, "Bus 4");
        } else {
            EXPECT_EQ(b["error"], c.error);
            // Searches the whole answer for the text, so the case does not depend on which field
            // carries it. In the passing cases this branch is not reached.
            EXPECT_NE(b.dump().find(c.hint), std::string::npos) << b.dump();
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_EQ(answer.presses, c.presses);
            EXPECT_EQ(f.bassSend()->destination, "Bus 2");
        }
        // The guard must have been asked at least once, otherwise a passing case would prove
        // nothing. It may be asked several times, and each time it has to be given the held strip.
        if (c.guardAnswer) {
            ASSERT_FALSE(guarded.empty()) << "the guard is asked";
            for (const auto& held : guarded) EXPECT_TRUE(held == f.pair->strip);
        }
    }
}

// A send created on the sole empty slot: Logic Pro may give another strip that showed one empty slot
// a second, which leaves it an unchanged peer; a peer's send that moves is not.
TEST(SendWriteEngine, AFreshSendAcceptsAPeerGainingAnEmptySlotAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<K> faults;
        std::string state;
        std::size_t drumsSlots; // Drums's send slots after
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"a fresh send", {}, "A", 1, ""},
        {"a peer gaining an empty slot", {K::peersGainEmptySlot}, "A", 2, ""},
        {"a peer's send moving", {K::peersGainEmptySlot, K::peerSendAfterPick}, "B", 2,
         "Fresh occupied control, complete physical population or protected peer Sends were not observed."},
    };
    // The fresh form: ordinal 0 for the sole empty slot, no_send as the expected value, and
    // replace_existing false. After the write the same slot is addressed as ordinal 1, because it
    // now holds a send.
    const ChannelParams fresh{{"send_ordinal", "0"},
                              {"destination", "stereo_output"},
                              {"expected_current", "no_send"},
                              {"replace_existing", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f(c.faults, std::nullopt);
        // Drums gets exactly one empty slot, the one shape whose growth to two is tolerated. The
        // pair was proven earlier, but Bass's own strip is not touched here.
        f.sim->sim.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Drums")->id].sends = {std::nullopt}; });
        auto answer = f.write(true, fresh);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], c.state) << b.dump();
        EXPECT_EQ(b["write_attempted"], true);
        ASSERT_TRUE(f.bassSend());
        // Bass has its new send in every case, the refused one included. State B here says that
        // the peers could not be proven unchanged, not that the send is missing.
        EXPECT_EQ(f.bassSend()->destination, "Stereo Output");
        auto m = f.sim->model();
        const auto& drums = m.mixer.slots[m.trackByName("Drums")->id].sends;
        EXPECT_EQ(drums.size(), c.drumsSlots);
        // The slot Drums gained must be empty too. In the refused case the send that moved belongs
        // to another strip, so this holds there as well.
        for (const auto& slot : drums) EXPECT_FALSE(slot) << "empty slots only";
        if (c.state == "A") {
            EXPECT_EQ(b["after"], json({{"kind", "stereo_output"}}));
            EXPECT_EQ(b["send_ordinal_after"], 1);
        } else {
            EXPECT_EQ(b["hint"], c.hint);
            EXPECT_FALSE(b.contains("after"));
        }
    }
}

// A strip's sends as text: destination, level and mode of each, "-" for an empty slot.
std::vector<std::string> sendsShown(const std::vector<std::optional<simlogic::SimSend>>& sends) {
    // Turns the slots into strings that gtest can compare and print. The level's text and the
    // boolean of a simulated send are left out, so a change in those would not show here.
    std::vector<std::string> shown;
    for (const auto& send : sends)
        shown.push_back(send ? send->destination + "@" + std::to_string(send->level) + "/" + send->mode : "-");
    return shown;
}

// A removal stands only on the strip's one send of a singleton footprint with the original-header
// pair that renews the strip: any other shape is refused before the send's slot is even pressed.
TEST(SendWriteEngine, ARemovalWithoutItsAuthorityPressesNothing) {
    const simlogic::SimSend bus2{"Bus 2", 0, "", false};
    struct Case {
        const char* name;
        std::vector<std::optional<simlogic::SimSend>> sends; // Bass's
        bool holdPair;
        std::string state;
    };
    // The first and last cases have the same slots and differ in the pair alone. The second shows
    // that even an empty slot beside the send breaks the singleton shape, although there is no
    // other send to lose.
    const std::vector<Case> cases = {
        {"the singleton send with its pair", {bus2}, true, "A"},
        {"a send beside an empty slot", {bus2, std::nullopt}, true, "C"},
        {"two sends", {bus2, simlogic::SimSend{"Bus 3", 50, "", false}}, true, "C"},
        {"the singleton send without its pair", {bus2}, false, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f;
        // Sets Bass's slots after the pair was proven and before the write, so the shape is judged
        // from what the strip shows when the write runs.
        f.sim->sim.app().mutate([&](simlogic::Model& m) { m.mixer.slots[m.trackByName("Bass")->id].sends = c.sends; });
        auto answer = f.write(true,
                              {{"send_ordinal", "1"}, {"destination", "no_send"}, {"expected_current", "bus:2"},
                               {"replace_existing", "true"}},
                              c.holdPair);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], c.state) << b.dump();
        if (c.state == "A") {
            EXPECT_EQ(b["menu_path"], json({"No Send"}));
            EXPECT_FALSE(f.bassSend()) << "removed";
            continue;
        }
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(b["error"], "stale_snapshot");
        EXPECT_EQ(b["hint"], "Removal has no complete singleton footprint and retained-original-header renewal authority.");
        EXPECT_EQ(b["write_attempted"], false);
        // The pop-up was not opened, in keeping with the zero presses. This separates the refusal
        // from the stale_snapshot of a saga step, which comes with an open pop-up and two actions.
        EXPECT_EQ(b["popup_menu_state"], "not_opened");
        EXPECT_EQ(answer.presses, 0);
        auto m = f.sim->model();
        EXPECT_EQ(sendsShown(m.mixer.slots[m.trackByName("Bass")->id].sends), sendsShown(c.sends)) << "every send kept";
    }
}

// The two writes that decide at an open pop-up without removing anything: a mode change of Bass's
// send, and a fresh send into its sole empty slot.
struct OpenPopupWrite {
    // A write together with Bass's starting slot. Since both tests using it expect a refusal,
    // bassSend serves as the expected end state as well.
    const char* name;
    bool output;
    ChannelParams params;
    std::optional<simlogic::SimSend> bassSend;
};

std::vector<OpenPopupWrite> openPopupWrites() {
    return {
        {"a mode change", false, {{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}},
         simlogic::SimSend{"Bus 2", 90, "-3.0 dB", false}},
        {"a fresh send", true,
         {{"send_ordinal", "0"}, {"destination", "stereo_output"}, {"expected_current", "no_send"},
          {"replace_existing", "false"}},
         std::nullopt},
    };
}

// What Logic Pro changes as the send's pop-up opens, another strip's send level or a blocking alert,
// refuses a mode change and a fresh send at the deciding pop-up: the slot and AXCancel are the only
// presses, and the send is as it was.
TEST(SendWriteEngine, AMixerThatChangesUnderTheOpenPopupPressesNoLeaf) {
    // Runs each write against each fault. A mode change holds an occupied slot and a fresh send an
    // empty one, so the same refusal is checked for both starting states.
    const auto writes = openPopupWrites();
    for (const auto& w : writes)
        for (const auto fault : {K::peerSendOnOpen, K::dialogOnOpen}) {
            SCOPED_TRACE(std::string(w.name) + (fault == K::peerSendOnOpen ? ", a peer send moving" : ", an alert"));
            SendWriteSim f({fault}, w.bassSend);
            // Read before the write, as the fault raises this level while the pop-up opens and the
            // original value cannot be recovered from the model afterwards.
            const double keys = f.keysLevel();
            auto answer = f.write(w.output, w.params);
            const auto& b = answer.body;
            EXPECT_TRUE(answer.isError);
            EXPECT_EQ(b["state"], "C") << b.dump();
            EXPECT_EQ(b["error"], "readback_unavailable");
            EXPECT_EQ(b["hint"], "The exact occupied send, protected level/bypass/checkmarks or write boundary did not "
                                 "remain observed; nothing was selected.");
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_FALSE(b.contains("menu_path"));
            EXPECT_EQ(answer.presses, 2) << "the slot and AXCancel";
            auto m = f.sim->model();
            EXPECT_EQ(sendsShown(m.mixer.slots[m.trackByName("Bass")->id].sends), sendsShown({w.bassSend}));
            // The level rises by one when the fault moves the peer's send and stays put when an
            // alert appears. This proves that the staged change took place, so the refusal was not
            // caused by something else.
            EXPECT_EQ(f.keysLevel(), fault == K::peerSendOnOpen ? keys + 1 : keys) << "Logic Pro's own change";
            EXPECT_EQ(m.dialogs.size(), fault == K::dialogOnOpen ? 1u : 0u);
        }
}

// A peer's send that moves once the deciding pop-up has been judged, while the leaf is checked (its
// AXEnabled read), is caught by the final boundary's proof: no leaf is pressed.
TEST(SendWriteEngine, APeerSendMovingAtTheFinalBoundaryPressesNoLeaf) {
    const auto writes = openPopupWrites();
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        SendWriteSim f({}, w.bassSend);
        auto app = &f.sim->sim.app();
        // Shared between the copies of the callback held by the two hooks and this test, which
        // asks afterwards whether the change was made.
        auto fired = std::make_shared<bool>(false);
        // Acts once, on the first AXEnabled read of an element whose key lies under the send's
        // menu. The hooks call it after taking their answer, so the leaf itself still reads as it
        // was and the moved peer is the sole difference.
        auto moveKeys = [=](const AXElement& e, std::string_view attribute) {
            if (*fired || attribute != "AXEnabled" || !app->keyOf(e).value_or("").starts_with("mixer/sendmenu/")) return;
            *fired = true;
            app->mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Keys")->id].sends[0]->level += 1; });
        };
        f.adjust = [=](AXLogicProElements::Runtime& r) {
            if (auto read = r.ax.attributeValueResult)
                r.ax.attributeValueResult = [=](const AXElement& e, std::string_view a) {
                    auto answer = read(e, a);
                    moveKeys(e, a);
                    return answer;
                };
            if (auto read = r.ax.attributeValue)
                r.ax.attributeValue = [=](const AXElement& e, std::string_view a) {
                    auto answer = read(e, a);
                    moveKeys(e, a);
                    return answer;
                };
        };
        auto answer = f.write(w.output, w.params);
        const auto& b = answer.body;
        // If the engine stopped reading AXEnabled on the leaf, nothing would be staged and the
        // later checks would judge an undisturbed write. This stops the test with a clear cause.
        ASSERT_TRUE(*fired) << "the leaf was checked";
        EXPECT_EQ(b["state"], "C") << b.dump();
        // The error differs from the readback_unavailable given when the Mixer changes as the
        // pop-up opens. It shows that the deciding judgement had passed and the check just before
        // the press refused.
        EXPECT_EQ(b["error"], "stale_target_reference");
        EXPECT_EQ(b["hint"], "No unique offered send destination survived the final source/menu/action checks; nothing "
                             "was selected.");
        EXPECT_EQ(b["write_attempted"], false);
        EXPECT_EQ(answer.presses, 2) << "the slot and AXCancel";
        auto m = f.sim->model();
        EXPECT_EQ(sendsShown(m.mixer.slots[m.trackByName("Bass")->id].sends), sendsShown({w.bassSend}));
    }
}

// A pop-up window the window server still lists after the press, while the Mixer shows no menu:
// every completion gate refuses with its own text, and an occupied change takes the renewal route
// and is refused at its correspondence gate; nothing is renewed and nothing pressed after the leaf.
TEST(SendWriteEngine, APopupWindowStillListedAfterThePressRefusesEveryGate) {
    // The flag renewalRoute marks the case that reads the source's status before it is refused.
    // The removal and the creation have their own completion and do not enter that route.
    struct Case {
        const char* name;
        std::optional<simlogic::SimSend> bassSend;
        ChannelParams params;
        std::string hint;
        bool renewalRoute = false;
    };
    const std::vector<Case> cases = {
        {"a removal", simlogic::SimSend{"Bus 2", 0, "", false},
         {{"send_ordinal", "1"}, {"destination", "no_send"}, {"expected_current", "bus:2"}, {"replace_existing", "true"}},
         "Send removal lost popup absence or its complete original singleton census."},
        {"a fresh creation", std::nullopt,
         {{"send_ordinal", "0"}, {"destination", "stereo_output"}, {"expected_current", "no_send"}, {"replace_existing", "false"}},
         "Fresh creation lost its original empty control or owned popup absence."},
        {"an occupied change", simlogic::SimSend{"Bus 2", 90, "-3.0 dB", false}, kBus2To4,
         "The retired send has no unique complete occupied-slot correspondence and original-header renewal authority.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f({K::windowOutlivesMenu}, c.bassSend);
        LogCapture log;
        auto answer = f.write(true, c.params);
        const auto& b = answer.body;
        EXPECT_EQ(b["state"], "B") << b.dump();
        EXPECT_EQ(b["reason"], "readback_unavailable");
        EXPECT_EQ(b["hint"], c.hint);
        EXPECT_EQ(b["write_attempted"], true);
        // The two views disagree: accessibility shows no menu while the window server still lists
        // its window. Both must report absence, so one of them alone cannot complete the write.
        EXPECT_EQ(b["post_press_custody"]["ax_popup_absent"], true);
        EXPECT_EQ(b["post_press_custody"]["cg_popup_absent"], false);
        EXPECT_FALSE(b.contains("verification_checkpoint"));
        EXPECT_FALSE(b.contains("ui_effects")) << "nothing renewed";
        // The occupied change has read its source but renewed nothing, which is why this status is
        // present while ui_effects is not. Both being present would mean that the renewal had
        // begun.
        EXPECT_EQ(b.contains("post_press_source_read_status"), c.renewalRoute);
        // The leaf is the last action. No AXCancel and no second opening follow, since a pop-up
        // that may still be up makes any further press unsafe to attribute.
        EXPECT_EQ(answer.presses, 2) << "the slot and the leaf";
        EXPECT_TRUE(log.contains("Send post-press custody: context=true, control="));
        EXPECT_TRUE(log.contains("cg_popup_absent=false"));
        EXPECT_TRUE(log.contains("Occupied Send verification refused: checkpoint=unspecified"));
    }
}

// A removal is handed to its bound observer once, after its proof; its explicit inverse puts the send
// back only on a strip Logic Pro retired with the press, found again through its original header.
TEST(SendWriteEngine, ARemovalIsObservedOnceAndItsExplicitInverseRestoresTheSend) {
    // Each case first removes Bass's send under an observer and then restores it from the
    // observation. The flag rebuilt decides whether the restoring press also retires the strip,
    // which the restoration needs for its proof.
    struct Case {
        const char* name;
        bool rebuilt; // the restoring press retires the strip
        std::string state;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"the strip retired by the restoring press", true, "A", ""},
        {"the strip still standing after the press", false, "B",
         "Explicit inverse has no observed original-source retirement and native renewal authority."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWriteSim f({}, simlogic::SimSend{"Bus 2", 0, "", false});
        std::vector<AC::RemovedSendObservation> removed;
        {
            // The observer is bound inside this block alone, so it sees the removal and is gone
            // before the restoring write runs.
            SendChangeObservers::RemovedSendObserverTaskLocal::Scope observe(
                std::make_shared<SendChangeObservers::RemovedSendObserver>(
                    [&](const AC::RemovedSendObservation& o) { removed.push_back(o); }));
            auto answer = f.write(true, {{"send_ordinal", "1"},
                                         {"destination", "no_send"},
                                         {"expected_current", "bus:2"},
                                         {"replace_existing", "true"}});
            EXPECT_EQ(answer.body["state"], "A") << answer.body.dump();
            EXPECT_EQ(answer.body["after"], json({{"state", "observed_empty"}}));
            EXPECT_EQ(answer.body["menu_path"], json({"No Send"}));
            EXPECT_EQ(answer.body["original_source_survived"], true);
        }
        ASSERT_EQ(removed.size(), 1u) << "once, after the proof";
        EXPECT_FALSE(f.bassSend()) << "one empty slot left";
        EXPECT_EQ(removed[0].checkedDestination, OutputAssignment::busNumber(2));

        // The fault is added after the removal has finished. Given to the constructor, it could
        // act on the removal's press instead, and the strip would then be retired at the wrong
        // step.
        if (c.rebuilt)
            f.sim->sim.app().mutate(
                [](simlogic::Model& m) { m.mixer.routingPopups.faults.push_back({K::stripRebuilt, "", -25204}); });
        // The removal's observation goes in as the restoration, with the destination it had
        // checked, Bus 2. No expected assignment is set, unlike in the inverse of a change, as the
        // slot to be filled is empty.
        auto replacement = std::make_shared<AC::SendReplacement>();
        replacement->destination = removed[0].checkedDestination;
        replacement->restoration = removed[0];
        AC::RoutingPopupRead read;
        read.operation = "mixer.set_send_output_verified";
        read.notASend = false;
        // After the removal the strip has one empty slot, so it is addressed as ordinal 0, as for
        // a fresh send. The restored send is then reported at ordinal 1.
        read.sendOrdinal = 0;
        read.runtime = std::make_shared<const AXLogicProElements::Runtime>(f.sim->observed);
        read.replacement = replacement;
        // The strip alone is bound here, without a pair scope. The source pair travels in the
        // observation inside the replacement.
        AXMixerStripBinding::HeldBindingScope held(removed[0].source.pair.strip);
        auto reading = AC::runCheckedRoutingPopup(read);
        auto body = json::parse(reading.result, nullptr, false);
        EXPECT_EQ(body["state"], c.state) << reading.result;
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["menu_path"], json({"Bus", "Bus 2"}));
        EXPECT_EQ(body["before"], json({{"state", "observed_empty"}}));
        // The press puts the send back in both cases. With the strip still standing the answer is
        // nevertheless State B and restoredSend stays empty, so a caller has no proven restoration
        // to build on even though the model shows Bus 2.
        ASSERT_TRUE(f.bassSend()) << "the send is back in Logic Pro either way";
        EXPECT_EQ(f.bassSend()->destination, "Bus 2");
        if (c.state == "A") {
            EXPECT_EQ(body["after"], sendBus(2));
            EXPECT_EQ(body["reference_reread_required"], true);
            EXPECT_EQ(body["after_acquisition"]["state"], "A");
            EXPECT_TRUE(body.contains("ui_effects"));
            ASSERT_TRUE(reading.restoredSend);
            EXPECT_EQ(reading.restoredSend->control.ordinal, 1);
        } else {
            EXPECT_EQ(body["hint"], c.hint);
            EXPECT_FALSE(body.contains("ui_effects")) << "nothing renewed";
            EXPECT_FALSE(reading.restoredSend);
        }
    }
}

} // namespace
} // namespace corvane::renewaltest
