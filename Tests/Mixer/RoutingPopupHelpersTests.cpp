// The small pieces around an owned routing pop-up: refused readings, whether the request may go on,
// whether the open pop-up agrees with the pressed slot's label, the keyboard in the menu's search
// field, and the open-menu readers (selection, footprint projection, deciding read, send level).

#include "RoutingMenuFixture.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;
using SM = AC::SendMode;
namespace E = AXLogicProElements;

// A refused reading is built from an error, a hint, an evidence object and a cell of effects. The
// first reading has both evidence and effects; the second has neither, which shows what a refusal
// holds at its barest.
TEST(RoutingRefusedReading, CarriesTheEvidenceAndEffectsOnly) {
    auto evidence = std::make_shared<json>(json{{"navigation_attempted", false}});
    SessionPopulationObservation::UIEffects effects;
    effects.changed = {"mixer"};
    // The effects travel in a shared cell around an optional, so there are two ways to have none:
    // a null cell, as in the second reading below, or a cell holding an empty optional.
    auto effectsCell = std::make_shared<std::optional<SessionPopulationObservation::UIEffects>>(effects);
    auto reading = AC::makeRefusedCheckedOutputReading(HonestContract::FailureError::cancelled, "Stopped.", evidence,
                                                       effectsCell);
    // The result is JSON text, so it is parsed before its keys are compared. The evidence key
    // appears at the top level beside the error and hint, not nested under a key of its own.
    auto text = json::parse(reading.result);
    EXPECT_EQ(text["success"], false);
    EXPECT_EQ(text["state"], "C");
    EXPECT_EQ(text["error"], "cancelled");
    EXPECT_EQ(text["hint"], "Stopped.");
    EXPECT_EQ(text["navigation_attempted"], false);
    EXPECT_EQ(reading.renewalEffects, std::optional(effects));
    // A refusal must not look like a partial success. If one of these fields were filled, a caller
    // testing it could take a refused read for an observed slot.
    EXPECT_FALSE(reading.assignment || reading.inputAssignment || reading.inputSlot || reading.sendNonRoutingChecks ||
                 reading.sendMode || reading.observedBusNumbers || reading.sendControl);

    auto bare = AC::makeRefusedCheckedOutputReading(HonestContract::FailureError::cancelled, "Stopped.",
                                                    std::make_shared<json>(json::object()), nullptr);
    // With empty evidence the four keys are success, state, error and hint. Counting them catches
    // an extra key that comparing each key by name would miss; the raw text is printed on failure
    // to show which one came in.
    EXPECT_EQ(json::parse(bare.result).size(), 4u) << bare.result;
    EXPECT_FALSE(bare.renewalEffects);
}

// Both kinds of read get the same error and hint. They differ in the extra checkpoint keys, which
// an input read carries and an output read leaves out.
TEST(RoutingRefusedReading, CheckpointKeysOnlyForAnInputRead) {
    struct Case {
        const char* name;
        bool isInput;
        bool stopped; // an acquisition checkpoint bound that stops the request
        // The expected value of acquisition_at_refusal. Nothing here means that the read must add
        // no checkpoint evidence, and it also selects the shorter branch in the loop.
        std::optional<std::string> acquisition;
    };
    const std::vector<Case> cases = {
        {"input read, checkpoint current", true, false, "current"},
        {"input read, request cancelled", true, true,
         SessionPopulationObservation::acquisitionErrorName(SessionPopulationObservation::AcquisitionError::cancelled)},
        {"output read", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The request is declared inside the loop so that a cancellation made for one case ends
        // with it and can't reach the next, and it stays alive while the refusal is built.
        corvane::testsupport::GateHoldingRequest request;
        if (c.stopped)
            request.requestCancellation();
        auto evidence = std::make_shared<json>(json::object());
        // The state of the request is sampled during this call, so cancellation has to come before
        // it. The same call then reports "current" for the live request and the name of the
        // cancelled error for the stopped one.
        auto reading = AC::refuseOutputReadingAtCheckpoint("logic_pid", c.isInput, evidence, nullptr);
        auto text = json::parse(reading.result);
        EXPECT_EQ(text["error"], "readback_unavailable") << c.name;
        EXPECT_EQ(text["hint"], "A unique output slot and absence of existing popups must be observed; nothing was pressed.")
            << c.name;
        if (!c.acquisition) {
            // The evidence is passed by shared pointer, so a callee could write into the caller's
            // object. For an output read it must still be the empty object afterwards; checking
            // the result text alone wouldn't show such a write.
            EXPECT_EQ(*evidence, json::object()) << c.name;
            continue;
        }
        EXPECT_EQ(text["acquisition_checkpoint"], "logic_pid") << c.name;
        EXPECT_EQ(text["help_read_guard_stopped"], false) << c.name;
        EXPECT_EQ(text["acquisition_at_refusal"], *c.acquisition) << c.name;
    }
}

// Two questions are asked of a request: whether a given trace context lets it go on, and whether
// the surrounding scopes say that it has been cancelled. The second part depends on what is bound
// at each moment, so its steps must keep their order.
TEST(RoutingContinuation, CancellationDeadlineAndGate) {
    using Fields = OperationTraceContext::Fields;
    // Taken once, before the table is built. The clock is steady and never runs backwards, so a
    // deadline equal to this value has been reached by the time the loop checks it.
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        Fields fields;
        bool continues;
    };
    // The fields are filled by position: the second says whether the gate is held, the third asks
    // whether it is still owned, the fourth is the deadline and the fifth asks about cancellation.
    // The last two rows use the same ownership answer, false, and differ only in the second field,
    // so lost ownership stops a request only if it held the gate.
    const std::vector<Case> cases = {
        {"nothing asked", Fields{}, true},
        {"cancellation requested", Fields{std::nullopt, false, {}, std::nullopt, [] { return true; }, {}}, false},
        {"the deadline reached", Fields{std::nullopt, false, {}, now, {}, {}}, false},
        {"a deadline ahead", Fields{std::nullopt, false, {}, now + std::chrono::hours(1), {}, {}}, true},
        {"the gate held and owned", Fields{std::nullopt, true, [] { return true; }, std::nullopt, {}, {}}, true},
        {"the gate held but lost", Fields{std::nullopt, true, [] { return false; }, std::nullopt, {}, {}}, false},
        {"the gate never taken", Fields{std::nullopt, false, [] { return false; }, std::nullopt, {}, {}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AC::traceContextAllowsContinuation(OperationTraceContext(c.fields)), c.continues) << c.name;

    // This has to run before anything is bound. It fixes the default: without a context the answer
    // is no, so code running outside a request isn't stopped.
    EXPECT_FALSE(AC::routingCancellationRequested()) << "no context, not cancelled";
    {
        // The binding lasts until the end of this block. Without the inner braces its cancelling
        // context would still be bound below, and the last check couldn't show that the task scope
        // alone is enough.
        OperationTraceContext::Binding bound(
            OperationTraceContext::make(Fields{std::nullopt, false, {}, std::nullopt, [] { return true; }, {}}));
        EXPECT_TRUE(AC::routingCancellationRequested());
    }
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    // The bound context has no cancellation callback, so the true answer can come only from the
    // task scope above. Either source is enough by itself.
    OperationTraceContext::Binding quiet(OperationTraceContext::make());
    EXPECT_TRUE(AC::routingCancellationRequested()) << "a cancelled task, its context asking nothing";
}

// Agreement is judged by the kind of destination rather than by its exact name. Each menu below is
// paired with labels that do or don't fit the kind of entry that carries the check mark.
TEST(RoutingLabelAgreement, TheOpenPopupAgainstThePressedSlotsLabel) {
    // The chosen bus is checked twice, at the top level and again inside its submenu. The physical
    // input in the next menu is built the same way, so the reader has to cope with one choice
    // shown in two places.
    const std::vector<MenuEntry> busFive{leaf("No Input"), checked("Bus 5"), sub("Bus", {checked("Bus 5")})};
    const std::vector<MenuEntry> physical{leaf("No Input"), checked("Input 1"), sub("Bus", {leaf("Bus 1")}),
                                          sub("Input", {checked("Input 1")})};
    const std::vector<MenuEntry> noInput{checked("No Input"), sub("Bus", {leaf("Bus 1")})};
    // No entry is checked at all, which differs from a checked No Input: the menu gives no
    // evidence of its current choice, so even the lenient bus-only read refuses it.
    const std::vector<MenuEntry> unreadable{leaf("No Input"), leaf("Bus 1")};
    struct Case {
        const char* name;
        std::vector<MenuEntry> menu;
        bool isInput, busOnly;
        std::string label;
        bool agrees;
    };
    // For a bus-only input some checked entry is enough and the label doesn't matter: "Input 1"
    // agrees with a checked Bus 5. For other inputs the label's kind counts but not its number, so
    // "Bus 3" agrees with a checked Bus 5 and not with a checked Input 1. The bare label "Input"
    // needs No Input checked.
    const std::vector<Case> cases = {
        {"output labelled No Output", busFive, false, false, "No Output", true},
        {"output labelled with a bus", busFive, false, false, "Bus 5", false},
        {"bus-only input, a bus checked", busFive, true, true, "Input 1", true},
        {"bus-only input, physical inputs checked", physical, true, true, "Bus 2", true},
        {"bus-only input, only No Input checked", noInput, true, true, "Bus 2", true},
        {"bus-only input, nothing checked", unreadable, true, true, "Bus 2", false},
        {"input labelled bus 3, bus 5 checked", busFive, true, false, "Bus 3", true},
        {"input labelled bus 3, a physical input checked", physical, true, false, "Bus 3", false},
        {"input labelled Input, only No Input checked", noInput, true, false, "Input", true},
        {"input labelled Input, a bus checked", busFive, true, false, "Input", false},
        {"input with another label", noInput, true, false, "Input 1", false},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps the menu built for one row out of the tree that the
        // next row reads.
        RoutingMenuFixture f;
        auto runtime = E::Runtime::make([] { return std::optional<std::int32_t>(TreeFixture::pid); }, f.single());
        EXPECT_EQ(AC::menuShowsRequestedDestination(f.menu(c.menu), c.isInput, c.busOnly, runtime, c.label), c.agrees)
            << c.name;
    }
}

// Focus counts as the menu's search field only if it is a text field that the menu holds exactly
// once, directly or through one wrapper, with parent links that lead back to the same menu.
TEST(RoutingMenuTextFocus, TheSearchFieldDirectlyOrInOneWrapper) {
    struct Case {
        const char* name;
        // The element tree is built by the case itself, because the rows differ in shape and in
        // parent links. The order of the pair matters: the call below takes the focused element
        // first and the menu second.
        std::function<std::pair<AXElement, AXElement>(TreeFixture&)> build; // (menu, focused)
        bool inMenu;
    };
    auto field = [](TreeFixture& f) { return f.node("AXTextField"); };
    // Sets the upward link separately from the list of children. That lets a case make the two
    // disagree, as when a group is listed by one menu but names another as its parent.
    auto parented = [](TreeFixture& f, const AXElement& child, const AXElement& parent) {
        f.tree->setAttribute(child, "AXParent", AXValue(parent));
    };
    const std::vector<Case> cases = {
        {"a direct child", [&](TreeFixture& f) {
             auto t = field(f);
             auto menu = f.node("AXMenu", {}, {t, f.node("AXMenuItem")});
             parented(f, t, menu);
             return std::pair{menu, t};
         }, true},
        {"a direct child listed twice", [&](TreeFixture& f) {
             auto t = field(f);
             // The parent link is right here and only the listing is wrong. A child found twice is
             // not a unique match, so the answer is no.
             auto menu = f.node("AXMenu", {}, {t, t});
             parented(f, t, menu);
             return std::pair{menu, t};
         }, false},
        {"inside a menu item", [&](TreeFixture& f) {
             auto t = field(f);
             auto item = f.node("AXMenuItem", {}, {t});
             auto menu = f.node("AXMenu", {}, {item});
             parented(f, t, item);
             parented(f, item, menu);
             return std::pair{menu, t};
         }, true},
        {"inside a group the menu does not parent", [&](TreeFixture& f) {
             auto t = field(f);
             auto group = f.node("AXGroup", {}, {t});
             auto menu = f.node("AXMenu", {}, {group});
             parented(f, t, group);
             // The tested menu lists the group, but the group's parent is a different menu.
             // Walking down alone would accept this field; the walk up from the focused element is
             // what refuses it.
             parented(f, group, f.node("AXMenu"));
             return std::pair{menu, t};
         }, false},
        {"two levels down", [&](TreeFixture& f) {
             // All parent links are consistent in this case, so depth is the sole reason for
             // refusal: the field sits under two groups and one wrapper is the limit.
             auto t = field(f);
             auto inner = f.node("AXGroup", {}, {t});
             auto outer = f.node("AXGroup", {}, {inner});
             auto menu = f.node("AXMenu", {}, {outer});
             parented(f, t, inner);
             parented(f, inner, outer);
             parented(f, outer, menu);
             return std::pair{menu, t};
         }, false},
        {"a button, not a text field", [&](TreeFixture& f) {
             // The button is placed and parented just as the text field in the first case, which
             // leaves its role as the only difference.
             auto b = f.node("AXButton");
             auto menu = f.node("AXMenu", {}, {b});
             parented(f, b, menu);
             return std::pair{menu, b};
         }, false},
    };
    for (const auto& c : cases) {
        TreeFixture f;
        auto [menu, focused] = c.build(f);
        EXPECT_EQ(AC::focusIsMenuTextField(focused, menu, f.ax), c.inMenu) << c.name;
    }
}

// Covers two separate rules: which checked entries of an input menu give an assignment, and when
// the caller's observer is told about the buses.
TEST(RoutingMenuSelection, InputsCountOnlyAsBusesAndASendPassesNoObserver) {
    RoutingMenuFixture f;
    auto runtime = E::Runtime::make([] { return std::optional<std::int32_t>(TreeFixture::pid); }, f.single());
    auto bus = f.menu({leaf("No Input"), checked("Bus 3"), sub("Bus", {checked("Bus 3")})});
    auto physical = f.menu({leaf("No Input"), checked("Input 1"), sub("Bus", {leaf("Bus 1")}),
                            sub("Input", {checked("Input 1")})});
    auto none = f.menu({checked("No Input"), sub("Bus", {leaf("Bus 1")})});
    // Of the three input menus only the one with a checked bus gives an assignment. A checked
    // physical input and a checked No Input both give nothing, so a caller can't tell those two
    // apart from this result.
    EXPECT_EQ(AC::readRoutingMenuSelection({}, true, bus, runtime, true), OutputAssignment::busNumber(3));
    EXPECT_FALSE(AC::readRoutingMenuSelection({}, true, physical, runtime, true));
    EXPECT_FALSE(AC::readRoutingMenuSelection({}, true, none, runtime, true));

    auto output = f.menu({leaf("No Output"), checked("Bus 3"), sub("Output", {leaf("Stereo Output")}),
                          sub("Bus", {checked("Bus 3"), leaf("Bus 4")})});
    // The counter runs on across both reads below, so the order matters: the read with a false
    // last argument must leave it at 0, and the next, with true, must bring it to exactly 1.
    int calls = 0;
    auto observer = [&](const std::vector<int>&) { ++calls; };
    // The assignment is the same bus 3 in both reads. The last argument decides only whether the
    // observer is called, not what is found.
    EXPECT_EQ(AC::readRoutingMenuSelection(observer, false, output, runtime, false), OutputAssignment::busNumber(3));
    EXPECT_EQ(calls, 0) << "a send slot's read passes no observer";
    EXPECT_EQ(AC::readRoutingMenuSelection(observer, false, output, runtime, true), OutputAssignment::busNumber(3));
    EXPECT_EQ(calls, 1);
}

// Builds an occupied slot whose destination is known only as display text. The checked destination
// and the mode are left at their defaults, so a case that sets one of them makes a real difference
// from the recorded census.
SendSlotObservation footprintSlot(std::int64_t ordinal, std::string destination, double level) {
    SendSlotObservation o;
    o.ordinal = ordinal;
    o.state = SendSlotState::occupiedUnknownDestination;
    o.destinationDisplay = std::move(destination);
    o.levelRaw = level;
    return o;
}

// Two censuses are compared after each has been passed through the same projection. Whatever the
// projection neutralises may differ between them; everything else must be equal, or the change
// touched something it had no business with.
TEST(SendFootprintProjection, ADestinationChangeMayChangeOnlyItsSlotsDestinationText) {
    const AC::SendCensus before{footprintSlot(0, "Bus 1", 64), footprintSlot(1, "Bus 2", 40)};
    // Without a mode change set, the replacement counts as a change of destination. The second one
    // below differs only in having it set.
    AC::SendReplacement destinationChange;
    AC::SendReplacement modeChange;
    modeChange.modeChange = AC::SendModeChange{SM::postFader, SM::preFader};
    struct Case {
        const char* name;
        std::function<void(AC::SendCensus&)> change;
        bool equalUnderDestinationChange;
        bool equalUnderModeChange;
    };
    // Slot 1 is the one being changed. When its text goes from "Bus 2" to "Bus 7" the projections
    // stay equal for a destination change, but the same edit on slot 0 breaks equality. A mode
    // change forgives none of these edits, not even one to the slot's own mode.
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&) {}, true, true},
        {"the changed slot's destination text", [](auto& c) { c[1].destinationDisplay = "Bus 7"; }, true, false},
        {"the changed slot's checked destination", [](auto& c) { c[1].checkedDestination = "Bus 7"; }, false, false},
        {"the changed slot's level", [](auto& c) { c[1].levelRaw = 41; }, false, false},
        {"the changed slot's mode", [](auto& c) { c[1].mode = "pre_fader"; }, false, false},
        {"another slot's destination text", [](auto& c) { c[0].destinationDisplay = "Bus 7"; }, false, false},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy, so the edits don't add up and the recorded census stays as
        // it was.
        auto after = before;
        c.change(after);
        EXPECT_EQ(AC::sendModeCandidates(before, destinationChange, 1) ==
                      AC::sendModeCandidates(after, destinationChange, 1),
                  c.equalUnderDestinationChange)
            << c.name;
        EXPECT_EQ(AC::sendModeCandidates(before, modeChange, 1) == AC::sendModeCandidates(after, modeChange, 1),
                  c.equalUnderModeChange)
            << c.name;
    }
    EXPECT_TRUE(AC::sendModeCandidates({}, destinationChange, 1).empty());
    // If no slot has the given ordinal, the census comes back unaltered: nothing is neutralised,
    // so the later comparison is at its strictest.
    EXPECT_EQ(AC::sendModeCandidates(before, destinationChange, 5), before) << "no slot at that ordinal";
}

// The kind of replacement picks the evidence. A destination change compares the lists of checks,
// while a mode change looks at the mode read, the Independent Pan flag and the other checks.
TEST(SendDecidingRead, AgainstTheRequestsExpectations) {
    using State = AC::SendModeState;
    using Titles = std::optional<std::vector<std::string>>;
    AC::SendReplacement destination;
    AC::SendReplacement mode;
    mode.modeChange = AC::SendModeChange{SM::postFader, SM::preFader};
    struct Case {
        const char* name;
        // Points at one of the two locals above, which outlive the table. Whether the pointed-to
        // replacement has a mode change decides which of the remaining columns matter.
        const AC::SendReplacement* replacement;
        Titles readChecks;
        std::optional<State> readMode;
        Titles expectedChecks;
        bool expectedPan;
        Titles expectedOther;
        bool matches;
    };
    const Titles none;
    // An empty list means that the checks were read and there were none, while no value means that
    // nothing was recorded. The two must not match each other, as the second row shows.
    const Titles empty = std::vector<std::string>{};
    const Titles fader = std::vector<std::string>{"Post Fader"};
    const State pre{SM::preFader, false, {}};
    // A mode row matches only if everything fits: pre-fader shown, the pan flag as expected and
    // the other checks equal to a recorded list. With no recorded list the right mode isn't
    // enough, because an unexpected check such as "Mono" could not be ruled out.
    const std::vector<Case> cases = {
        {"destination, nothing recorded or read", &destination, none, std::nullopt, none, false, none, true},
        {"destination, an empty list expected, none read", &destination, none, std::nullopt, empty, false, none, false},
        {"destination, the same checks", &destination, fader, std::nullopt, fader, false, none, true},
        {"destination, other checks", &destination, empty, std::nullopt, fader, false, none, false},
        {"mode, the desired mode shown", &mode, none, pre, none, false, empty, true},
        {"mode, still the old mode", &mode, none, State{SM::postFader, false, {}}, none, false, empty, false},
        {"mode, no mode read", &mode, none, std::nullopt, none, false, empty, false},
        {"mode, no expected other checks", &mode, none, pre, none, false, none, false},
        {"mode, Independent Pan differs", &mode, none, pre, none, true, empty, false},
        {"mode, another check shown", &mode, none, State{SM::preFader, false, {"Mono"}}, none, false, empty, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AC::sendModeMatches(c.readChecks, c.readMode, *c.replacement, c.expectedChecks, c.expectedPan,
                                      c.expectedOther),
                  c.matches)
            << c.name;
}

// A change of mode must leave the send's level alone. The level shown now is compared with the one
// in the footprint, and whatever can't be read or found counts as changed.
TEST(SendLevelUnchanged, ExactlyTheRecordedRawLevel) {
    AC::SendReplacement mode;
    mode.modeChange = AC::SendModeChange{SM::postFader, SM::preFader};
    struct Case {
        const char* name;
        bool modeChange;
        std::optional<AXValue> shown; // the knob's value; nothing: no knob at all
        bool withFootprint;
        std::int64_t ordinal;
        bool unchanged;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The comparison has no tolerance: -95.0000001 and -95.0 are distinct doubles, so the tiny
    // difference fails. The text "-95" isn't converted to a number, and NaN is refused. The first
    // row passes with neither knob nor footprint, since without a mode change there is nothing to
    // compare.
    const std::vector<Case> cases = {
        {"no mode change reads nothing", false, std::nullopt, false, 1, true},
        {"the recorded level", true, AXValue(-95.0), true, 1, true},
        {"a hair off", true, AXValue(-95.0000001), true, 1, false},
        {"no level control", true, std::nullopt, true, 1, false},
        {"no footprint", true, AXValue(-95.0), false, 1, false},
        {"no slot at the control's ordinal", true, AXValue(-95.0), true, 4, false},
        {"a text value", true, AXValue("-95"), true, 1, false},
        {"not a number", true, AXValue(nan), true, 1, false},
    };
    for (const auto& c : cases) {
        TreeFixture f;
        auto runtime = E::Runtime::make([] { return std::optional<std::int32_t>(TreeFixture::pid); }, f.ax);
        E::AssignedSendMenuControl control{c.ordinal, f.node("AXGroup"), f.node("AXButton"), f.node("AXCheckBox"),
                                           {}, f.node("AXLayoutItem"), std::nullopt};
        // The slider is added only if the case shows a value, so an absent knob and a knob with an
        // unusable value are tested apart.
        if (c.shown) control.level = f.node("AXSlider", {{"AXValue", *c.shown}});
        std::optional<AC::SendCensus> footprint;
        // The two slots have different levels, 10 and -95, so the recorded one must be looked up
        // by the control's ordinal. Taking the first slot would compare -95 with 10 and fail the
        // second row.
        if (c.withFootprint) footprint = AC::SendCensus{footprintSlot(0, "Bus 1", 10), footprintSlot(1, "Bus 2", -95)};
        EXPECT_EQ(AC::readSendLevelValue(control, footprint, c.modeChange ? mode : AC::SendReplacement{}, runtime),
                  c.unchanged)
            << c.name;
    }
}

// The answer has three values: nothing if no control was previewed, true if it is still the same
// one, and false if the strip, control or source differs. A caller must keep the missing answer
// apart from the false one.
TEST(PreviewedInputControl, StillTheStripsControlAndSource) {
    TreeFixture f;
    const AXMixerStripBinding::Binding held{f.node("AXWindow"), f.node("AXGroup"), f.node("AXLayoutItem"), "/a.logicx"};
    const auto control = f.node("AXButton");
    const AXMixerInputSlotBinding previewed{held, control, "Input 1"};
    EXPECT_FALSE(AC::inputSlotBindingMatches(std::nullopt, held, control, "Input 1"));
    EXPECT_EQ(AC::inputSlotBindingMatches(previewed, held, control, "Input 1"), std::optional(true));
    // A new button with the same role is still another element. The control is compared by
    // identity, so one that merely looks alike doesn't pass.
    EXPECT_EQ(AC::inputSlotBindingMatches(previewed, held, f.node("AXButton"), "Input 1"), std::optional(false));
    EXPECT_EQ(AC::inputSlotBindingMatches(previewed, held, control, "Input 2"), std::optional(false));
    // Only the document path of the copy is changed, while window, strip, control and source stay
    // equal. This shows that the path belongs to the strip's identity.
    auto elsewhere = held;
    elsewhere.document = "/b.logicx";
    EXPECT_EQ(AC::inputSlotBindingMatches(previewed, elsewhere, control, "Input 1"), std::optional(false));
}

} // namespace
} // namespace corvane::mixertest
