/*
 * Drives the request that shows or hides the Mixer against a simulated Logic Pro and checks both
 * the JSON answer and the model left behind. Each test arranges a model, sends the request and
 * then compares the reported state with the presses counted and the windows, menu and focus found.
 * State A means the wanted visibility was observed, with or without a press; state B means
 * something was pressed but the result was not verified; state C is an error reported before any
 * press. The model has to be arranged before the request, since the first reading decides which of
 * these paths is taken.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixernavtest {
namespace {

// These hints keep two situations apart for the caller: kCustody says nothing was sent, so the
// project is untouched, while kUnverifiedHint follows a press whose effect is unknown.
const std::string kCustody = "The current project/window custody is unreadable; no action was sent.";
const std::string kUnverifiedHint = "The attempted view operation was not verified; do not blindly repeat it.";

TEST(MixerVisibility, VisibleMustBeExactlyTrueOrFalse) {
    for (const std::string bad : {"True", "1", "yes", ""}) {
        SCOPED_TRACE(bad);
        MixerSim s;
        auto body = s.visibility(bad);
        EXPECT_TRUE(s.lastIsError);
        EXPECT_EQ(body["error"], "invalid_params");
        EXPECT_EQ(body["hint"], "visible must be a boolean");
        EXPECT_EQ(body["write_attempted"], false);
        // A parameter refusal names no operation, unlike the state C refusals further down, which
        // do.
        EXPECT_FALSE(body.contains("operation"));
    }
    MixerSim s;
    // The helper needs a value for visible, so the missing key is tested by calling the channel
    // directly with no parameters.
    auto [text, isError] = AccessibilityChannel::setMixerVisibility({}, s.logic);
    EXPECT_TRUE(isError);
    EXPECT_EQ(json::parse(text)["error"], "invalid_params");
    EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
}

TEST(MixerVisibility, ShowsAndHidesWithTheMenuClosedAndFocusKept) {
    struct Case {
        const char* name;
        bool shownBefore;
        std::string visible;
        bool focusInMenu, menuStaysOpen;
    };
    const std::vector<Case> cases = {
        {"hidden to shown", false, "true", false, false},
        {"shown to hidden", true, "false", false, false},
        {"hidden to shown, the menu holding focus and staying open", false, "true", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        s.mutate([&](simlogic::Model& m) {
            m.windows.mixer = c.shownBefore;
            // With both flags set the View menu takes focus and does not close by itself, so the
            // request has to close it before it can report menu_restored.
            m.mixerNavigation.focusEntersOpenMenu = c.focusInMenu;
            m.mixerNavigation.viewMenuStaysOpen = c.menuStaysOpen;
        });
        auto body = s.visibility(c.visible);
        EXPECT_FALSE(s.lastIsError);
        EXPECT_EQ(body["state"], "A") << body.dump();
        EXPECT_EQ(body["operation"], "view.set_mixer_visibility");
        EXPECT_EQ(body["requested_visible"], c.visible == "true");
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["menu_restored"], true);
        EXPECT_EQ(body["visibility_source"], "ax_bound_mixer");
        // This holds in the row where the menu takes focus too: closing the menu is enough to
        // bring focus back to tracks/contents, without a separate attempt to write it.
        EXPECT_EQ(body["focus_restore_attempted"], false);
        EXPECT_EQ(body["before_visible"], c.shownBefore);
        EXPECT_EQ(body["after_visible"], c.visible == "true");
        EXPECT_FALSE(body.contains("navigation_reason"));
        EXPECT_FALSE(body.contains("hint"));
        auto m = s.model();
        EXPECT_EQ(m.windows.mixer, c.visible == "true");
        EXPECT_EQ(m.menus.openMenu, "");
        EXPECT_EQ(m.trackStacks.focusedKey, std::optional<std::string>("tracks/contents"));
    }
}

// When the first reading already matches the request, the answer is state A with write_attempted
// false. The before and after values are then equal, and the View menu is not opened even briefly.
TEST(MixerVisibility, TheStateItAlreadyHasPressesNothing) {
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        MixerSim s;
        s.mutate([&](simlogic::Model& m) { m.windows.mixer = shown; });
        auto body = s.visibility(shown ? "true" : "false");
        EXPECT_EQ(body["state"], "A") << body.dump();
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["before_visible"], shown);
        EXPECT_EQ(body["after_visible"], shown);
        EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
    }
}

TEST(MixerVisibility, RefusalsBeforeAnythingIsPressed) {
    // Puts the first visible track's name into editing. For a track with id 3 the field key is
    // "track/3/name". The buffer holds the unchanged name, so the refusal depends on the field
    // being edited and not on a pending change.
    auto textField = [](simlogic::Model& m) {
        const auto* t = m.visibleTracks().front();
        m.ui.focusedField = "track/" + std::to_string(t->id) + "/name";
        m.ui.editBuffer = t->name;
    };
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        std::string visible;
        std::optional<std::string> reason; // none: the custody refusal
    };
    const std::vector<Case> cases = {
        {"focus in a text field", textField, "true", std::nullopt},
        // A focused strip (insertion line 0, no text) is not typing; the Mixer still cannot be
        // hidden under its focus, which could not be given back.
        {"hiding with focus on a strip of the Mixer",
         [](simlogic::Model& m) {
             m.windows.mixer = true;
             m.mixer.focusedStrip = m.tracks.front().id;
         },
         "false", "workspace_focus_restoration_unavailable"},
        // A strip being typed into is text editing.
        {"hiding with focus on a strip being typed into",
         [](simlogic::Model& m) {
             m.windows.mixer = true;
             m.mixer.focusedStrip = m.tracks.front().id;
             // The fault makes the focused strip count as text editing. That moves this row from
             // the focus restoration refusal of the row above to the custody refusal, with the
             // same strip focused.
             m.mixer.faults.push_back({simlogic::MixerFaultKind::stripEditsText, std::nullopt});
         },
         "false", std::nullopt},
        {"focus on the window itself", [](simlogic::Model& m) { m.trackStacks.focusedKey.reset(); }, "true",
         "workspace_focus_restoration_unavailable"},
        {"a blocking dialog", [](simlogic::Model& m) {
             simlogic::Dialog d;
             d.title = "Save changes?";
             d.blocking = true;
             d.buttons = {"Save", "Cancel"};
             m.dialogs.push_back(d);
             // Ids are assigned after the dialog is added, so that it is part of the model when
             // they are given out.
             m.assignIds();
         },
         "true", "navigation_ownership_lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        s.mutate(c.arrange);
        // Taken after the arrangement, so the comparison at the end shows what the request changed
        // and not what the row set up.
        const MixerView before = mixerView(s.model());
        auto body = s.visibility(c.visible);
        EXPECT_TRUE(s.lastIsError);
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["error"], "readback_unavailable");
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["operation"], "view.set_mixer_visibility");
        // A row with a reason expects it under navigation_reason together with the general hint. A
        // row without one is recognised by its hint alone.
        if (c.reason) {
            EXPECT_EQ(body["navigation_reason"], *c.reason) << body.dump();
            EXPECT_EQ(body["hint"], "Mixer visibility or its retained UI custody could not be observed; no action was sent.");
        } else {
            EXPECT_EQ(body["hint"], kCustody) << body.dump();
        }
        EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
        EXPECT_EQ(mixerView(s.model()), before);
    }
}

// These requests get further than the refusals above and reach the reading of the Mixer itself, so
// the answer can carry before_visible. They still stop before the View menu is pressed, and
// menu_restored is true because no menu was opened.
TEST(MixerVisibility, ExitsAfterTheFirstCensusPressNothing) {
    struct Case {
        const char* name;
        std::function<void(MixerSim&)> arrange;
        std::string visible;
        std::string reason;
        std::optional<bool> beforeVisible; // none: the key is absent
    };
    auto focusOn = [](std::string key, simlogic::MixerAreaForm form) {
        // The returned function copies key and form, because it runs from the case table long
        // after focusOn has returned and its parameters are gone.
        return [key, form](MixerSim& s) {
            s.mutate([&](simlogic::Model& m) {
                m.windows.mixer = true;
                m.mixer.area = form;
                m.trackStacks.focusedKey = key;
            });
        };
    };
    const std::vector<Case> cases = {
        // An identifier that is not text leaves the window's census undetermined; nothing else reads it.
        {"the census cannot be completed",
         [](MixerSim& s) {
             s.sim.host->tree()->setAttribute(s.element("main/close"), "AXIdentifier", platform::AXValue(7));
         },
         "true", "mixer_children_unread", std::nullopt},
        {"hiding with focus on the identified Mixer group",
         focusOn("mixer", simlogic::MixerAreaForm::identifiedGroup), "false", "mixer_focus_would_be_retired", true},
        {"hiding with focus on the group that owns the labelled Mixer area",
         focusOn("mixer/container", simlogic::MixerAreaForm::labelled), "false", "mixer_focus_would_be_retired", true},
        {"hiding with focus on the labelled Mixer area itself",
         focusOn("mixer", simlogic::MixerAreaForm::labelled), "false", "mixer_focus_would_be_retired", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        c.arrange(s);
        const MixerView before = mixerView(s.model());
        auto body = s.visibility(c.visible);
        EXPECT_TRUE(s.lastIsError);
        EXPECT_EQ(body["state"], "C") << body.dump();
        EXPECT_EQ(body["error"], "readback_unavailable");
        EXPECT_EQ(body["navigation_reason"], c.reason);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["menu_restored"], true);
        EXPECT_EQ(body["operation"], "view.set_mixer_visibility");
        // before_visible is present only if the reading was completed. In the first row it was
        // not, and the key is left out instead of being reported as false.
        if (c.beforeVisible) {
            EXPECT_EQ(body["before_visible"], *c.beforeVisible);
        } else {
            EXPECT_FALSE(body.contains("before_visible"));
        }
        EXPECT_FALSE(body.contains("after_visible"));
        EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
        EXPECT_EQ(mixerView(s.model()), before);
    }
}

// The Mixer does appear here, yet the answer is state B, because the request cannot confirm the
// final state while the View menu is still open. A caller must not read state B as proof that
// nothing changed.
TEST(MixerVisibility, AViewMenuThatWillNotCloseIsReported) {
    MixerSim s;
    s.mutate([](simlogic::Model& m) { m.mixerNavigation.viewMenuStaysOpen = true; });
    // A menu that stays open is normally closed with AXCancel, as in the third row of the show and
    // hide test. Refusing that action is what makes the restoration fail here.
    s.sim.app().refuseAction("menubar/View", "AXCancel", platform::AXError::cannotComplete);
    auto body = s.visibility("true");
    EXPECT_FALSE(s.lastIsError);
    EXPECT_EQ(body["state"], "B") << body.dump();
    EXPECT_EQ(body["reason"], "readback_unavailable");
    EXPECT_EQ(body["navigation_reason"], "menu_restoration_failed");
    EXPECT_EQ(body["write_attempted"], true);
    EXPECT_EQ(body["menu_restored"], false);
    EXPECT_EQ(body["before_visible"], false);
    EXPECT_FALSE(body.contains("after_visible")) << "the final reading was never taken";
    EXPECT_EQ(body["hint"], kUnverifiedHint);
    // A lower bound, so the request is free to try closing the menu more than once.
    EXPECT_GE(s.actions("menubar/View", "AXCancel"), 1u);
    auto m = s.model();
    EXPECT_TRUE(m.windows.mixer) << "the Mixer did show";
    EXPECT_EQ(m.menus.openMenu, "View");
}

TEST(MixerVisibility, AChangeThatDoesNotLandIsReportedNotGuessed) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arrange;
        // Seconds the request has left when it starts. Without a value it runs until its own
        // waiting time ends.
        std::optional<double> deadline;
        double waited;
        bool viewMenuOpened;
    };
    const std::vector<Case> cases = {
        {"a Mixer that never shows", [](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; }, std::nullopt,
         2.5, true},
        {"a request 1 s from its deadline", [](simlogic::Model& m) { m.mixerNavigation.visibilityNever = true; }, 1.0,
         1.0, true},
        {"the View press ignored", [](simlogic::Model& m) { m.menus.opensOnPress = 2; }, std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        s.mutate(c.arrange);
        // The request is built on the simulator's own clock, so the deadline and the measured
        // waiting time agree. It has to stay alive across the visibility call below for the
        // deadline to apply.
        corvane::testsupport::GateHoldingRequest request(
            corvane::testsupport::GateHoldingRequest::onClock(s.logic.monotonicNow, c.deadline));
        auto body = s.visibility("true");
        EXPECT_FALSE(s.lastIsError);
        EXPECT_EQ(body["state"], "B") << body.dump();
        EXPECT_EQ(body["reason"], "readback_unavailable");
        // At its deadline the request may not prove the menu's restoration either, so it says so.
        EXPECT_EQ(body["navigation_reason"], c.deadline ? "menu_restoration_failed" : "mixer_visibility_unverified");
        // True in the third row as well, where Show Mixer is never pressed: the ignored press on
        // View already counts as an attempt.
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["menu_restored"], true);
        EXPECT_EQ(body["hint"], kUnverifiedHint);
        if (c.deadline) {
            // At its deadline the request reads nothing more: what the Mixer shows after is unobserved.
            EXPECT_TRUE(body["after_visible"].is_null()) << body.dump();
        } else {
            EXPECT_EQ(body["after_visible"], false);
        }
        // The wait must reach its limit and may overrun it by less than 0.35 s. The first row
        // therefore ends between 2.5 and 2.85 s, the second between 1.0 and 1.35 s, and the third
        // below 0.35 s because it gives up without waiting for the Mixer.
        EXPECT_GE(s.seconds(), c.waited);
        EXPECT_LT(s.seconds(), c.waited + 0.35);
        auto m = s.model();
        EXPECT_FALSE(m.windows.mixer);
        EXPECT_EQ(m.menus.openMenu, "") << "the View menu is closed";
        EXPECT_EQ(s.actions("menubar/View/menu/Show Mixer", "AXPress") > 0, c.viewMenuOpened);
    }
}

TEST(MixerVisibility, ApprovalsAreCheckedAgainstTheMixerFound) {
    MixerSim s;
    s.mutate([](simlogic::Model& m) { m.windows.mixer = true; });
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    const AXElement other = s.element("tracks/contents");
    // The approved starting visibility, true, is correct, so only the approved element differs
    // from the Mixer that is found. That difference alone has to cause the refusal, before the
    // Mixer is hidden.
    auto [text, isError] = nav->setMixerVisibility(false, true, other, {}, {});
    auto body = json::parse(text);
    EXPECT_TRUE(isError);
    EXPECT_EQ(body["navigation_reason"], "approved_view_before_changed");
    EXPECT_EQ(body["before_visible"], true);
    EXPECT_TRUE(s.model().windows.mixer);

    MixerSim t;
    t.mutate([](simlogic::Model& m) { m.windows.mixer = true; });
    auto approved = t.acquireMixer();
    ASSERT_TRUE(approved);
    bool asked = false;
    auto [hidden, hiddenError] =
        approved->setMixerVisibility(false, true, t.element("mixer"), [&] { return asked = true; }, {});
    EXPECT_FALSE(hiddenError);
    EXPECT_EQ(json::parse(hidden)["state"], "A") << hidden;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(t.model().windows.mixer);
}

TEST(MixerVisibility, AnApprovedRepairTakesTheRequestOver) {
    MixerSim s;
    // Declared before the scope because the handler writes to it by reference, so it must outlive
    // the scope.
    std::optional<bool> handed;
    // While this scope is alive its handler answers the request in place of the normal path. The
    // handler's JSON comes back unchanged, and the View menu is not touched.
    ApprovedMixerVisibilityStepScope scope([&](bool visible, const AXLogicProElements::Runtime&) {
        handed = visible;
        return std::pair<std::string, bool>{R"({"from":"repair"})", false};
    });
    auto body = s.visibility("true");
    EXPECT_EQ(body, json({{"from", "repair"}}));
    EXPECT_EQ(handed, std::optional(true));
    EXPECT_EQ(s.actions("menubar/View", "AXPress"), 0u);
}

TEST(MixerVisibility, TheChannelRoutesTheOperation) {
    MixerSim s;
    auto body = s.sim.route("view.set_mixer_visibility", {{"visible", "true"}});
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_TRUE(s.model().windows.mixer);
    // The refusal has to come through the routing layer too, so a bad value is not turned into
    // true or false on the way.
    auto refused = s.sim.route("view.set_mixer_visibility", {{"visible", "maybe"}});
    EXPECT_EQ(refused["error"], "invalid_params");
}

} // namespace
} // namespace corvane::mixernavtest
