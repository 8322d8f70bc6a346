// The decision taken on an open send menu before its leaf is pressed: a send-mode change against its
// observed mode and its two destination reads; any other send write against the evidence it carries
// and the agreement of the reads with the expected destination.

#include "RoutingMenuFixture.hpp"

#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;
using SM = AC::SendMode;
using State = AC::SendModeState;

// Bus 3 is what the send menus below show as checked; Bus 4 stands for a destination that
// disagrees with them.
const auto bus3 = OutputAssignment::busNumber(3);
const auto bus4 = OutputAssignment::busNumber(4);

// An occupied send on Bus 3, post fader, Independent Pan as given.
std::vector<MenuEntry> busThreeSend(bool independentPan = false) {
    // Bus 3 is checked twice, at the top level and inside the Bus submenu. With Independent Pan
    // on, a further item is checked beside Post Fader, which is how a case makes the menu differ
    // from the recorded mode.
    return {leaf("No Send"),   checked("Bus 3"),  sub("Bus", {checked("Bus 3"), leaf("Bus 4")}),
            leaf("Post Pan"),  checked("Post Fader"), leaf("Pre Fader"),
            independentPan ? checked("Independent Pan") : leaf("Independent Pan")};
}

// Holds one decision under construction: the menu, runtime and binding are set, while the reads
// and the evidence start out absent and are filled in by each case. The base fixture is built
// first, so the member initialisers can already call node().
struct Decide : RoutingMenuFixture {
    AC::SendModeDecision d;
    AXMixerStripBinding::Binding binding{node("AXWindow"), node("AXGroup"), node("AXLayoutItem"), "/p.logicx"};
    // The leading 1 is the send's ordinal; a case changes it to 2 to stand for another held
    // control.
    AXLogicProElements::AssignedSendMenuControl control{
        1, node("AXGroup"), node("AXButton"), node("AXCheckBox"), {}, node("AXLayoutItem"), std::nullopt};

    // Whether the recorded change or creation proved current; the decision is judged given it.
    std::optional<bool> recordedCurrent;

    explicit Decide(const std::vector<MenuEntry>& entries) {
        d.menu = menu(entries);
        d.runtime = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); }, single());
        d.binding = binding;
    }
    // A renewal of `strip` that no association holds: on these small elements it never proves current.
    AC::OriginalHeaderSourceRenewal renewalOn(const AXMixerStripBinding::Binding& strip) {
        AXTrackBinding::Binding track(strip.window, node("AXRow"), strip.document, d.runtime, nullptr, nullptr);
        return AC::OriginalHeaderSourceRenewal{{track, strip, "fixture"}, 0, strip, track, nullptr, {}};
    }
    // A removal recorded on this very strip, of a send to Bus 3. The titles passed in are the
    // check marks the restoration must find again.
    AC::RemovedSendObservation removed(std::vector<std::string> checks) {
        return AC::RemovedSendObservation{renewalOn(binding), {}, {}, bus3, std::move(checks), {}};
    }
    // Without recordedCurrent the classifier proves for itself whether the evidence is current,
    // which fails on these elements. Supplying the answer skips that proof, and that is the only
    // way the agreeing inverse and removal cases can be reached.
    bool decide() const {
        return recordedCurrent ? SendWriteDecision::destinationWriteAgrees(d, *recordedCurrent)
                               : AC::classifySendModeChange(d);
    }
};

// Each case starts from a decision in which everything agrees and disturbs one part of it, so a
// refusal points to that part.
TEST(SendModeClassification, ModeChangeNeedsTheObservedModeAndAgreeingReads) {
    struct Case {
        const char* name;
        bool independentPanShown; // what the menu shows now
        std::function<void(AC::SendModeDecision&)> change;
        bool agrees;
    };
    const std::vector<Case> cases = {
        {"everything agrees", false, [](auto&) {}, true},
        {"the expected destination is not consulted", false, [](auto& d) { d.replacement.expected = bus4; }, true},
        {"no fresh read asked", false, [](auto& d) { d.freshRead = false; }, true},
        {"observed pre fader, expected post fader", false,
         [](auto& d) { d.observedMode = State{SM::preFader, false, {}}; }, false},
        {"no observed mode (the two reads differed)", false, [](auto& d) { d.observedMode.reset(); }, false},
        {"both reads No Output", false,
         [](auto& d) { d.firstRead = d.secondRead = OutputAssignment::noOutput(); }, false},
        {"the second read lost at its checkpoint", false, [](auto& d) { d.secondRead.reset(); }, false},
        {"the reads disagree", false, [](auto& d) { d.secondRead = bus4; }, false},
        {"the fresh read disagrees with both reads", false, [](auto& d) { d.firstRead = d.secondRead = bus4; }, false},
        {"the same mode with Independent Pan toggled", true, [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        Decide f(busThreeSend(c.independentPanShown));
        auto& d = f.d;
        // From post fader to pre fader: the first mode is the one that must be observed now, the
        // second the one to set.
        d.replacement.modeChange = AC::SendModeChange{SM::postFader, SM::preFader};
        d.observedMode = State{SM::postFader, false, {}};
        // Two equal reads are needed but not sufficient: No Output read twice is still refused,
        // and so is a missing second read.
        d.firstRead = d.secondRead = bus3;
        // With this set, the menu's own Bus 3 must match the reads too. Two reads of Bus 4 agree
        // with each other and are refused for that reason. Clearing it does not block the change.
        d.freshRead = true;
        // Applied last, so a case can override any of the values above.
        c.change(d);
        EXPECT_EQ(AC::classifySendModeChange(d), c.agrees) << c.name;
    }
}

// Four kinds of evidence are judged: a fresh creation, the restoration of a removed send, a plain
// change, and the inverse of an earlier change. Only the inverse cases supply recordedCurrent; the
// others go through the classifier.
TEST(SendModeClassification, DestinationWritesAgainstTheirReadsAndEvidence) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        std::function<void(Decide&)> change;
        bool agrees;
    };
    auto none = [](Decide&) {};
    auto plain = [](Decide& f) {
        f.d.replacement.expected = bus3;
        f.d.firstRead = f.d.secondRead = bus3;
    };
    // Returns a case's setup function. The flags are captured by value, because the returned
    // lambda outlives this call.
    auto inverse = [](bool current, bool withControl) {
        return [=](Decide& f) {
            f.d.replacement.expected = bus3;
            f.d.firstRead = f.d.secondRead = bus3;
            f.d.checkedTitles = std::vector<std::string>{"Post Fader"};
            // The recorded titles equal the checkedTitles set above, and the control and binding
            // are the fixture's own, so with both flags true the inverse agrees. Each refusing
            // case then spoils one of these.
            f.d.replacement.occupiedInverse =
                AC::ChangedSendObservation{f.renewalOn(f.binding), f.control, {}, bus4, bus3, {"Post Fader"}, {}};
            f.recordedCurrent = current;
            if (withControl) f.d.sendControl = f.control;
        };
    };
    // A fresh creation accepts No Send as the only checked item; a second check mark refuses it. A
    // restoration accepts further marks if they are the recorded ones. For plain changes, nothing
    // expected and nothing read count as agreement, but a value on one side only does not.
    const std::vector<Case> cases = {
        {"fresh creation on an empty slot, no reads", {checked("No Send"), leaf("Bus 1")},
         [](Decide& f) { f.d.replacement.creation = AC::FreshSendCreation{}; }, true},
        {"fresh creation, one more item checked", {checked("No Send"), leaf("Bus 1"), checked("Post Fader")},
         [](Decide& f) { f.d.replacement.creation = AC::FreshSendCreation{}; }, false},
        {"restoration with the removed send's checks", {checked("No Send"), checked("Post Fader")},
         [](Decide& f) { f.d.replacement.restoration = f.removed({"Post Fader"}); }, true},
        {"restoration expecting other checks", {checked("No Send"), checked("Post Fader")},
         [](Decide& f) { f.d.replacement.restoration = f.removed({"Pre Fader"}); }, false},
        {"plain change, both reads the expected bus", busThreeSend(), plain, true},
        {"plain change, fresh read agrees", busThreeSend(), [&](Decide& f) { plain(f); f.d.freshRead = true; }, true},
        {"plain change, the menu now shows another bus", busThreeSend(),
         [&](Decide& f) {
             plain(f);
             // The expectation and both reads all say Bus 4, so the fresh read of Bus 3 in the
             // menu is the only thing left to object.
             f.d.replacement.expected = f.d.firstRead = f.d.secondRead = bus4;
             f.d.freshRead = true;
         },
         false},
        {"plain change, second read lost", busThreeSend(), [&](Decide& f) { plain(f); f.d.secondRead.reset(); }, false},
        {"plain change, nothing expected and nothing read", busThreeSend(), none, true},
        {"nothing expected but stereo out read", busThreeSend(),
         [](Decide& f) { f.d.firstRead = f.d.secondRead = OutputAssignment::stereoOutput(); }, false},
        {"expected, but nothing read", busThreeSend(), [](Decide& f) { f.d.replacement.expected = bus3; }, false},
        {"inverse of a changed send, still current", busThreeSend(), inverse(true, true), true},
        {"inverse, the change no longer current", busThreeSend(), inverse(false, true), false},
        {"inverse without a held send control", busThreeSend(), inverse(true, false), false},
        {"inverse, another send control held", busThreeSend(),
         [&](Decide& f) {
             inverse(true, true)(f);
             // The dereference relies on inverse(true, true) having set the control just before.
             f.d.sendControl->ordinal = 2;
         },
         false},
        {"inverse, other checked titles now", busThreeSend(),
         [&](Decide& f) {
             inverse(true, true)(f);
             f.d.checkedTitles = std::vector<std::string>{"Pre Fader"};
         },
         false},
        {"inverse recorded on another strip", busThreeSend(),
         [&](Decide& f) {
             inverse(true, true)(f);
             // The elements stay the same and only the document path changes, so the path has to
             // be part of what identifies a strip.
             f.d.replacement.occupiedInverse->source.pair.strip.document = "/other.logicx";
         },
         false},
        {"inverse whose change proves itself, on elements no association holds", busThreeSend(),
         [&](Decide& f) {
             inverse(true, true)(f);
             f.recordedCurrent.reset();
         },
         false},
    };
    for (const auto& c : cases) {
        Decide f(c.menu);
        c.change(f);
        EXPECT_EQ(f.decide(), c.agrees) << c.name;
    }
}

// Removing a send that was just created needs more than matching reads: the observed mode, the
// menu's present check marks and the strip must all still fit the recorded creation.
TEST(SendModeClassification, CreatedSendRemovalReadsItsModeAgain) {
    struct Case {
        const char* name;
        bool independentPanShown;
        std::optional<State> observed;
        // Handed over as recordedCurrent, standing in for the proof that the creation is still
        // current.
        bool stillReads;
        bool agrees;
        bool otherStrip = false; // the creation was recorded on another strip element
    };
    // Used both as the mode recorded at creation and as the mode observed in the agreeing case.
    const State postFader{SM::postFader, false, {}};
    const std::vector<Case> cases = {
        {"as created", false, postFader, true, true},
        {"the created send reads otherwise now", false, postFader, false, false},
        {"observed another mode", false, State{SM::preFader, false, {}}, true, false},
        {"no observed mode", false, std::nullopt, true, false},
        {"the menu shows Independent Pan now", true, postFader, true, false},
        {"recorded on another strip", false, postFader, true, false, true},
    };
    for (const auto& c : cases) {
        Decide f(busThreeSend(c.independentPanShown));
        f.d.replacement.expected = bus3;
        f.d.firstRead = f.d.secondRead = bus3;
        f.d.checkedTitles = std::vector<std::string>{"Post Fader"};
        f.d.observedMode = c.observed;
        f.d.sendControl = f.control;
        auto on = f.binding;
        // A new element with the same role: strips are told apart by the element itself, not by
        // its role.
        if (c.otherStrip) on.strip = f.node("AXLayoutItem");
        f.d.replacement.createdRemoval =
            AC::CreatedSendObservation{f.renewalOn(on), f.control, {}, {"Post Fader"}, postFader, {}, {}, {}};
        f.recordedCurrent = c.stillReads;
        EXPECT_EQ(f.decide(), c.agrees) << c.name;
    }
    // Proved for real, a creation on these elements is not current, so the removal is refused.
    Decide f(busThreeSend());
    f.d.replacement.expected = bus3;
    f.d.firstRead = f.d.secondRead = bus3;
    f.d.checkedTitles = std::vector<std::string>{"Post Fader"};
    f.d.observedMode = postFader;
    f.d.sendControl = f.control;
    f.d.replacement.createdRemoval =
        AC::CreatedSendObservation{f.renewalOn(f.binding), f.control, {}, {"Post Fader"}, postFader, {}, {}, {}};
    // Same values as the agreeing "as created" case except that recordedCurrent is not set, so the
    // missing proof alone turns the answer to false.
    EXPECT_FALSE(AC::classifySendModeChange(f.d));
}

// A checked physical input is treated as no destination by the fresh read, so it fits an empty
// expectation and contradicts an expected bus. A checked bus is the reverse: it must be the
// expected one, and with nothing expected it is refused.
TEST(SendModeClassification, InputPopupFreshReadCountsOnlyABus) {
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        std::optional<OutputAssignment> expected;
        bool agrees;
    };
    const std::vector<MenuEntry> physical{leaf("No Input"), checked("Input 1"), sub("Bus", {leaf("Bus 1")}),
                                          sub("Input", {checked("Input 1")})};
    const std::vector<MenuEntry> bus{leaf("No Input"), checked("Bus 3"), sub("Bus", {checked("Bus 3")})};
    const std::vector<Case> cases = {
        {"a physical input, nothing expected", physical, std::nullopt, true},
        {"a physical input, a bus expected", physical, bus3, false},
        {"bus 3, bus 3 expected", bus, bus3, true},
        {"bus 3, bus 4 expected", bus, bus4, false},
        {"bus 3, nothing expected", bus, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Decide f(c.menu);
        f.d.replacement.expected = c.expected;
        // Both reads copy the expectation, even when it is empty, so only the fresh read of the
        // menu can disagree.
        f.d.firstRead = f.d.secondRead = c.expected;
        f.d.checkedRead = true;
        f.d.freshRead = true;
        EXPECT_EQ(AC::classifySendModeChange(f.d), c.agrees) << c.name;
    }
}

} // namespace
} // namespace corvane::mixertest
