// The View switch, the checkbox press and the restoration on a simulated Logic Pro on virtual time:
// editor to Controls and back with the entry view restored in the dumped state, no switch when the
// window already shows the view, every switch failure with its phase, a pick that changes nothing
// restored, and the checkbox pressed at most once.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Accessibility/AXFixture.hpp"
#include "ControlsView/ControlsViewFixture.hpp"
#include "Corvane/Accessibility/ControlsView/CheckboxPress.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"

namespace corvane::controlsviewtest {
namespace {

using VerifiedPluginChecks::VerifiedParameterAccess;
using K = W::ViewSwitchFailure::Kind;

// Returns JSON null when the dump has no such member, and the tests compare with that to say
// nothing is left to record. The `contains` checks come first because `[]` on a non-const JSON
// object would add the missing key.
nlohmann::json dumpedControlsView(ControlsSim& sim) {
    auto state = nlohmann::json::parse(sim.app().dumpState());
    if (!state.contains("mixer") || !state["mixer"].contains("controlsView")) return nullptr;
    return state["mixer"]["controlsView"];
}

TEST(ControlsViewSwitch, EditorToControlsAndBackRestoresTheEntryView) {
    ControlsSim sim;
    const auto window = sim.openEditor(compressor);
    // The access carries a check of whether the context still holds, and here it always says yes.
    // A later test lets it turn false.
    auto context = sim.context(compressor, kCompressor, window, VerifiedParameterAccess::read([] { return true; }));
    auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), context);
    // A result is either ready or refused. The message is built from the refusal only when there
    // is one, since a ready result has none to read.
    ASSERT_TRUE(prepared.ready) << (prepared.refused ? prepared.refused->message() : "");
    EXPECT_EQ(prepared.ready->entryView, W::PluginWindowView::editor);
    EXPECT_TRUE(prepared.ready->didSwitch);
    EXPECT_TRUE(sim.showsControls(compressor));
    EXPECT_EQ(dumpedControlsView(sim)["inserts"][0]["view"], "controls");
    // Exactly one pick for the whole switch; the restoration below adds its own.
    EXPECT_EQ(sim.count(" AXPick"), 1u);

    auto restored = W::restore(*prepared.ready, context);
    // An attempt was made, it was confirmed, the editor was seen, and the editor was the entry
    // view.
    EXPECT_EQ(restored, (W::ViewRestoration{true, true, "editor", W::PluginWindowView::editor}));
    EXPECT_FALSE(sim.showsControls(compressor));
    // Back in the editor the member disappears from the dump altogether, so the restored state
    // shows no trace of the switch.
    EXPECT_EQ(dumpedControlsView(sim), nullptr);
    EXPECT_FALSE(*context.contextEnded);
    // Once only.
    const auto picks = sim.count(" AXPick");
    EXPECT_EQ(W::restore(*prepared.ready, context),
              (W::ViewRestoration{false, true, std::nullopt, W::PluginWindowView::editor}));
    EXPECT_EQ(sim.count(" AXPick"), picks);
}

TEST(ControlsViewSwitch, AlreadyInControlsPressesNothing) {
    ControlsSim sim;
    const auto window = sim.openEditor(compressor);
    // The table is already showing before the request, so the entry view is Controls and there is
    // nothing to switch.
    sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, compressor}); });
    auto context = sim.context(compressor, kCompressor, window);
    auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), context);
    ASSERT_TRUE(prepared.ready);
    EXPECT_FALSE(prepared.ready->didSwitch);
    EXPECT_EQ(prepared.ready->entryView, W::PluginWindowView::controls);
    EXPECT_TRUE(sim.actions->empty());
    // Nothing was attempted, yet the view counts as confirmed because the window was seen in its
    // entry view. The log of actions stays empty.
    EXPECT_EQ(W::restore(*prepared.ready, context),
              (W::ViewRestoration{false, true, "controls", W::PluginWindowView::controls}));
    EXPECT_TRUE(sim.actions->empty());
}

TEST(ControlsViewSwitch, EachFailureWithItsPhase) {
    struct Case {
        const char* name;
        std::function<void(simlogic::ControlsViewFaults&)> fault;
        K kind;
        std::string phase;
        // Tells whether the failure came after the pick. It stands for two results at once: a pick
        // in the log and a restoration in the result. Failures before the pick have neither, as
        // the view was never touched.
        bool picked;
    };
    using Menu = simlogic::ControlsViewFaults::Menu;
    // The cases follow the steps of a switch: find the switcher, open its menu, pick the item, see
    // the table. Only the last one gets as far as the pick.
    const std::vector<Case> cases = {
        {"no switcher", [](auto& f) { f.switchers = 0; }, K::viewSwitcherNotFound, "switcher_not_found", false},
        {"two switchers", [](auto& f) { f.switchers = 2; }, K::viewSwitcherAmbiguous, "switcher_ambiguous", false},
        {"foreign switcher", [](auto& f) { f.foreignSwitcher = true; }, K::unmeasuredLocale,
         "switcher_locale_unmeasured", false},
        {"menu absent", [](auto& f) { f.menu = Menu::absent; }, K::viewMenuDidNotAppearBeforeDeadline,
         "menu_never_appeared", false},
        {"menu doubled", [](auto& f) { f.menu = Menu::doubled; }, K::viewMenuAmbiguous, "menu_ambiguous", false},
        {"items disabled", [](auto& f) { f.itemsDisabled = true; }, K::viewMenuItemDisabled, "item_not_enabled", false},
        {"switch never", [](auto& f) { f.switchNever = true; }, K::viewStructureDidNotConfirm,
         "pick_performed_structure_never_confirmed", true},
    };
    for (const auto& c : cases) {
        // A new simulation for each case, so faults, logged actions and virtual time all start
        // afresh.
        ControlsSim sim;
        const auto window = sim.openEditor(compressor);
        // The fault is set once the editor is open, so it affects the switch and not the opening
        // of the window.
        sim.faults(c.fault);
        auto context = sim.context(compressor, kCompressor, window);
        const double started = sim.seconds();
        auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), context);
        ASSERT_TRUE(prepared.refused.has_value()) << c.name;
        EXPECT_FALSE(prepared.ready) << c.name;
        EXPECT_EQ(prepared.refused->kind, c.kind) << c.name << ": " << prepared.refused->message();
        // The phase is a separate text in the evidence, checked beside the kind so that the two
        // cannot drift apart.
        EXPECT_EQ(prepared.refused->evidenceMap()["plugin_view_switch_phase"], c.phase) << c.name;
        EXPECT_EQ(prepared.restoration.has_value(), c.picked) << c.name;
        EXPECT_EQ(sim.count(" AXPick") > 0, c.picked) << c.name;
        if (c.kind == K::viewMenuDidNotAppearBeforeDeadline) {
            // The wait for the menu runs on virtual time and has to end between 1.949 and 2.051
            // seconds after the start.
            EXPECT_NEAR(sim.seconds() - started, 2.0, 0.051) << c.name;
        }
        EXPECT_FALSE(sim.showsControls(compressor)) << c.name;
    }
}

TEST(ControlsViewSwitch, IgnoredPickIsNotConfirmedAndRestorationIsAttempted) {
    ControlsSim sim;
    const auto window = sim.openEditor(compressor);
    // The pick is accepted but the view never changes, so the switch can end only by running out
    // of time.
    sim.faults([](auto& f) { f.switchNever = true; });
    auto context = sim.context(compressor, kCompressor, window, VerifiedParameterAccess::read([] { return true; }));
    const double started = sim.seconds();
    auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), context);
    ASSERT_TRUE(prepared.refused.has_value());
    ASSERT_TRUE(prepared.refused->observation.has_value());
    // The wait for the table lasts between 2950 and 3050 ms. The total below is only bounded from
    // beneath, since finding the switcher and opening the menu come on top.
    EXPECT_NEAR(prepared.refused->observation->waitedMilliseconds, 3000, 50);
    EXPECT_EQ(prepared.refused->observation->tableCount, 0);
    EXPECT_GE(sim.seconds() - started, 3.0);
    ASSERT_TRUE(prepared.restoration.has_value());
    // The window never left the editor: the restoration finds it there.
    EXPECT_TRUE(prepared.restoration->attempted);
    EXPECT_TRUE(prepared.restoration->confirmed);
    // What the restoration saw in the window, not what it assumed. The ignored pick is thus
    // reported as a refusal together with a confirmed entry view.
    EXPECT_EQ(prepared.restoration->observedStructure, std::optional<std::string>("editor"));
    EXPECT_FALSE(*context.contextEnded);
}

TEST(ControlsViewSwitch, LateSwitchIsConfirmedWithinTheDeadline) {
    ControlsSim sim;
    const auto window = sim.openEditor(gain);
    // The table appears one second late, well inside the wait of about three seconds that the
    // ignored pick runs through above.
    sim.faults([](auto& f) { f.switchLate = 1.0; });
    auto context = sim.context(gain, kGain, window);
    auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kGain), context);
    ASSERT_TRUE(prepared.ready) << (prepared.refused ? prepared.refused->message() : "");
    EXPECT_TRUE(sim.showsControls(gain));
}

TEST(ControlsViewSwitch, ContextEndedBeforeThePressStopsARead) {
    ControlsSim sim;
    const auto window = sim.openEditor(compressor);
    bool current = true;
    // The check reads `current` by reference, so it can turn false after the context was made.
    // That is the situation tested: valid at the start, ended before the press.
    auto context = sim.context(compressor, kCompressor, window, VerifiedParameterAccess::read([&] { return current; }));
    current = false;
    auto prepared = W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), context);
    ASSERT_TRUE(prepared.refused.has_value());
    EXPECT_EQ(prepared.refused->kind, K::contextOwnershipEnded);
    // The switch sets the shared flag itself when the check fails, so whoever holds the context
    // afterwards can see that it ended.
    EXPECT_TRUE(*context.contextEnded);
    // The refusal comes before the switcher is pressed, so the window is still in the editor and
    // the second switch below starts from there.
    EXPECT_EQ(sim.count(" AXPress"), 0u);
    // A write does not recheck: an ended flag does not stop it.
    auto write = sim.context(compressor, kCompressor, window);
    *write.contextEnded = true;
    // This context was made without a read access, and its flag is already set. The switch still
    // becomes ready.
    EXPECT_TRUE(W::switchToControlsView(W::PluginWindowView::controls, sim.request(window, kCompressor), write).ready);
}

TEST(ControlsViewSwitch, InvalidElementClassificationsAreRetriedThrice) {
    // Two failures leave the third attempt to succeed; three use up all the attempts.
    for (int failures : {2, 3}) {
        testing::AXFixture w;
        auto slider = w.node("AXSlider", {{"AXDescription", AXValue("Threshold")}});
        auto window = w.node("AXWindow", {}, {slider});
        // The status holds for a limited number of reads. With 2, the third read of the children
        // gets the real slider.
        w.force(platform::AXCall::copyAttributeValue, window, "AXChildren", -25202, failures);
        int refreshed = 0, slept = 0;
        // The callbacks only count, so no time passes, and the refresh hands back the same window
        // each time.
        W::ViewSwitchRequest request{window,
                                     [&]() -> std::optional<AXElement> { ++refreshed; return window; },
                                     {},
                                     2.0,
                                     3.0,
                                     w.runtime,
                                     {[&](double) { ++slept; }, {}}};
        auto got = W::classifyWithRereads(request);
        // Three refreshes and two pauses in both runs: one refresh for each attempt and a pause
        // between attempts, with none after the last.
        EXPECT_EQ(refreshed, 3) << failures;
        EXPECT_EQ(slept, 2) << failures;
        if (failures == 2) {
            // A window with a described slider and no table is taken for the editor.
            EXPECT_EQ(got.view, std::optional(W::PluginWindowView::editor));
        } else {
            ASSERT_TRUE(got.failure.has_value());
            EXPECT_TRUE(got.failure->isRereadExhausted());
            EXPECT_EQ(got.failure->source, W::ViewEvidenceReadFailure::Source::sliderCensus);
            // The failure tells how many attempts were made and which read gave out, here the
            // search for sliders.
            EXPECT_EQ(got.failure->attempts, 3);
        }
    }
}

TEST(ControlsViewCheckbox, PressedAtMostOnceAndOnlyProvedByReadback) {
    struct Case {
        const char* name;
        bool startOn;
        std::function<void(simlogic::ControlsViewFaults&)> fault;
        bool verified;
        std::size_t presses;
        std::optional<bool> observed;
        std::optional<bool> restoreObserved;
        bool endsOn;
    };
    // In these cases `restoreObserved` is true where the value read at the end equals the one at
    // the start: on and still on, or off and still off after an ignored press. It is empty when
    // the box changed or could not be read. In the last case the press did work, so the box ends
    // on although nothing could prove it.
    const std::vector<Case> cases = {
        {"off to on", false, {}, true, 1, true, std::nullopt, true},
        {"already on", true, {}, true, 0, true, true, true},
        {"press ignored", false, [](auto& f) { f.pressIgnored = true; }, false, 1, false, true, false},
        {"unreadable after", false, [](auto& f) { f.readMixed = true; }, false, 1, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        ControlsSim sim;
        const auto window = sim.openEditor(compressor);
        // The view and the starting value go straight into the model, so the only press in the log
        // is the one on the checkbox.
        sim.app().mutate([&](simlogic::Model& m) {
            const simlogic::InsertKey at{m.tracks[0].id, compressor};
            m.mixer.controlsView.controls.insert(at);
            m.mixer.controlsView.values[at]["Limiter On"] = c.startOn ? 1 : 0;
        });
        if (c.fault) sim.faults(c.fault);
        // The checkbox is looked up by its row label. The result can be empty, or a row without a
        // checkbox, so both are tested before use.
        auto bound = W::uniqueRowCheckbox("Limiter On", sim.el(window), sim.logic.ax);
        ASSERT_TRUE(bound && bound->checkBox) << c.name;
        // Asks for "on" with a guard that always agrees, so the outcome depends only on the
        // starting value and the fault.
        auto out = W::readCheckboxBeforePress(*bound->checkBox, true, sim.logic.ax,
                                              [](const AXElement&, bool) { return true; });
        EXPECT_EQ(out.verified, c.verified) << c.name;
        EXPECT_EQ(out.writeAttempted, c.presses > 0) << c.name;
        // Even an ignored or unreadable press is not followed by a second one to undo it.
        EXPECT_FALSE(out.restoreAttempted) << c.name;
        EXPECT_EQ(sim.count(" AXPress"), c.presses) << c.name;
        // The starting value is read correctly in every case, also with the mixed fault, which
        // shows only after the press.
        EXPECT_EQ(out.beforeBoolean, std::optional<bool>(c.startOn)) << c.name;
        EXPECT_EQ(out.observedBoolean, c.observed) << c.name;
        EXPECT_EQ(out.restoreObserved, c.restoreObserved) << c.name;
        EXPECT_EQ(out.failure.has_value(), !c.verified) << c.name;
        // The final state comes from the model and not from the checkbox, so it shows the truth
        // even when the value cannot be read.
        auto values = sim.app().snapshot().mixer.controlsView.values;
        const simlogic::InsertKey at{sim.trackId(), compressor};
        EXPECT_EQ(values[at]["Limiter On"] != 0, c.endsOn) << c.name;
    }
}

TEST(ControlsViewCheckbox, ReadsBeforeThePressStopIt) {
    testing::AXFixture w;
    struct Case {
        const char* name;
        std::optional<std::int32_t> status;
        AXValue value;
        std::string failure;
    };
    // The value 2 is neither off nor on and counts as unreadable. A read that fails outright gives
    // a different text, which carries the status.
    const std::vector<Case> cases = {
        {"mixed value", std::nullopt, AXValue(2), "the Controls-view AXCheckBox AXValue could not be read before AXPress"},
        {"failed read", -25204, AXValue(0),
         "the Controls-view AXCheckBox AXValue read failed before AXPress (status -25204)"},
    };
    for (const auto& c : cases) {
        auto box = w.node("AXCheckBox", {{"AXValue", c.value}});
        int presses = 0;
        // The handler counts presses on its own, so the check below does not rest on what the
        // result says about itself.
        w.tree->setActionHandler(box, "AXPress", [&] { ++presses; return platform::AXError::success; });
        if (c.status) w.force(platform::AXCall::copyAttributeValue, box, "AXValue", *c.status);
        auto out = W::readCheckboxBeforePress(box, true, w.runtime, [](const AXElement&, bool) { return true; });
        EXPECT_EQ(out.failure, std::optional<std::string>(c.failure)) << c.name;
        EXPECT_FALSE(out.writeAttempted) << c.name;
        EXPECT_EQ(presses, 0) << c.name;
        // The fixture is shared by the cases and by the guard check after the loop, so a forced
        // status must not stay behind.
        w.tree->clearForcedStatuses();
    }
    // " TRUE " reads as on; the guard may refuse before anything is pressed.
    auto on = w.node("AXCheckBox", {{"AXValue", AXValue(" TRUE ")}});
    // The box is on and "off" is asked for, so a press would be needed, and the guard is what
    // prevents it. The value read before that is still reported.
    auto refused = W::readCheckboxBeforePress(on, false, w.runtime, [](const AXElement&, bool) { return false; });
    EXPECT_EQ(refused.beforeBoolean, std::optional<bool>(true));
    EXPECT_EQ(refused.failure,
              std::optional<std::string>("the approved before-state, target or operation ownership ended before AXPress"));
}

} // namespace
} // namespace corvane::controlsviewtest
