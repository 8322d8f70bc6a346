// Custody of a strip's native pop-up under a held association, on the simulated Logic Pro: focus
// left where the association parked it, focus in the pop-up's own search field (directly inside it,
// or one level down in a group or a menu item), the application itself focused, and the stage at
// which each refusal stops with its lines.

#include "SelectionRestoration/MixerViewportFixture.hpp"

namespace corvane::viewporttest {
namespace {

using Strings = std::vector<std::string>;
using simlogic::SearchFieldPlace;

// The association is acquired first and the pop-up opened afterwards, so custody is asked about a
// menu that appeared while the strip was already held.
struct PopupRun {
    ViewportSim sim;
    std::shared_ptr<Association> held;
    std::optional<AXElement> popup;
    explicit PopupRun(const std::function<void(simlogic::InputPopupState&)>& popupState = {})
        : sim(assoctest::heldScene([&](Model& m) {
              if (popupState) popupState(m.mixer.inputPopup);
          })) {
        held = sim.acquire();
        // The strip's input pop-up opens as a user (or the routing code) would open it.
        auto slot = sim.element("mixer/strip/" + std::to_string(sim.trackId(0)) + "/input");
        // Pressed directly on the simulated tree and not through the association, which therefore
        // learns of the pop-up only when it is asked to prove it.
        sim.sim.host->tree()->performAction(slot, "AXPress");
        // Empty if the press opened nothing. `prove` dereferences it unchecked, so the tests
        // assert it first.
        popup = sim.sim.app().element("mixer/inputmenu");
    }
    std::optional<AXMixerStripBinding::Binding> output() const {
        // Built from the association's present elements, with the first strip, the one whose input
        // slot was pressed. Passing this binding makes the call an output read, passing none an
        // input one.
        return AXMixerStripBinding::Binding{held->window, held->mixer, held->strips[0], held->document};
    }
    bool prove(bool outputRead) { return held->provePopupCustody(*popup, outputRead ? output() : std::nullopt); }
    Strings lines() const {
        Strings found;
        // Collected prefix by prefix, so input lines come before output lines whatever order they
        // were written in. Expected lists must follow that order.
        for (const char* prefix : {"Input popup ownership refused: ", "Native output popup read refused at "})
            for (const auto& text : sim.messagesAfter(prefix)) found.push_back(prefix + text);
        return found;
    }
};

// An answer that changes from its first reading on: the first reading sees `first`, later ones `later`.
std::function<std::optional<AXValue>()> firstThen(AXValue first, AXValue later, int keep = 1) {
    // Shared, because copies of the returned function must go on with one count.
    auto reads = std::make_shared<int>(0);
    // With `keep` at 2, readings 1 and 2 give `first` and reading 3 and later ones give `later`.
    // This places a change of focus between two particular checks.
    return [reads, first, later, keep] { return ++*reads <= keep ? first : later; };
}

TEST(PopupCustody, ProvenWhereFocusMayRest) {
    struct Case {
        std::string name;
        std::function<void(simlogic::InputPopupState&)> popup;
    };
    const std::vector<Case> cases = {
        {"focus stays on the held strip", {}},
        {"a search field the pop-up holds but focus stays",
         [](auto& p) { p.searchField = SearchFieldPlace::direct; }},
        {"focus in a search field directly inside the pop-up",
         [](auto& p) {
             p.searchField = SearchFieldPlace::direct;
             p.focusSearchField = true;
         }},
        {"focus in a search field inside a group of the pop-up",
         [](auto& p) {
             p.searchField = SearchFieldPlace::group;
             p.focusSearchField = true;
         }},
        {"focus in a search field inside a menu item of the pop-up",
         [](auto& p) {
             p.searchField = SearchFieldPlace::menuItem;
             p.focusSearchField = true;
         }},
    };
    for (const auto& c : cases) {
        // Where focus may rest is the same for both kinds of call, so every place is tried with
        // and without the output binding.
        for (bool outputRead : {false, true}) {
            SCOPED_TRACE(c.name + (outputRead ? " (output read)" : " (input)"));
            PopupRun run(c.popup);
            ASSERT_TRUE(run.held);
            ASSERT_TRUE(run.popup);
            // Opening the pop-up in the constructor was itself an action. Without this reset the
            // check for no writes and actions could count the setup.
            run.sim.clearCounts();
            EXPECT_TRUE(run.prove(outputRead));
            EXPECT_FALSE(run.held->lost);
            EXPECT_TRUE(run.lines().empty());
            EXPECT_EQ(*run.sim.writes + *run.sim.actions, 0) << "custody only reads";
        }
    }
}

TEST(PopupCustody, RefusesAtTheStageThatFails) {
    // `damage` acts once the pop-up is open. `lines` must match in full, and it is empty in the
    // rows where an input call refuses without a message.
    struct Case {
        std::string name;
        std::function<void(simlogic::InputPopupState&)> popup;
        std::function<void(PopupRun&)> damage;
        bool outputRead;
        Strings lines;
        // True in every row: a refused custody proof also gives up the association, so a caller
        // cannot go on with it.
        bool lost;
    };
    // A scroll area also puts the field one level down, but unlike a group or a menu item it is
    // not an accepted parent.
    const auto inScrollArea = [](simlogic::InputPopupState& p) {
        p.searchField = SearchFieldPlace::scrollArea;
        p.focusSearchField = true;
    };
    const auto inField = [](simlogic::InputPopupState& p) {
        p.searchField = SearchFieldPlace::direct;
        p.focusSearchField = true;
    };
    const auto onApplication = [](simlogic::InputPopupState& p) { p.focusApplication = true; };
    const auto twoMenus = [](PopupRun& r) {
        // The Mixer lists a second menu beside the pop-up.
        auto tree = r.sim.sim.host->tree();
        auto mixer = r.held->mixer;
        // The children are read from the tree at each call and the open pop-up is added once more,
        // so the Mixer shows two menu entries, both of them the same element.
        r.sim.standIn(mixer, "AXChildren", [tree, mixer, popup = *r.popup] {
            auto children = tree->copyAttributeValue(mixer, "AXChildren")->elementArray().value();
            children.push_back(popup);
            return AXValue::elements(children);
        });
    };
    const auto userSelectsKeys = [](PopupRun& r) {
        r.sim.mutate([](Model& m) {
            for (auto& t : m.tracks) t.selected = t.name == "Keys";
        });
    };
    // Rows that differ only in the kind of call show how reporting differs: an output read adds a
    // line with its own stage, and for the scroll area and the focused application that is the
    // only line.
    const std::vector<Case> cases = {
        {"two open menus under the Mixer", {}, twoMenus, false,
         {"Input popup ownership refused: original selection/root/focus"}, true},
        {"two open menus in an output read", {}, twoMenus, true,
         {"Input popup ownership refused: original selection/root/focus",
          "Native output popup read refused at original_selection_root_focus"},
         true},
        {"another header selected", {}, userSelectsKeys, false,
         {"Input popup ownership refused: original selection/root/focus"}, true},
        {"the held strip now edits text",
         inField,
         [](PopupRun& r) { r.sim.standIn(r.held->strips[0], "AXRole", [] { return AXValue("AXTextField"); }); },
         false,
         {"Input popup ownership refused: original passive association metadata"},
         true},
        {"a search field inside a scroll area", inScrollArea, {}, false, {}, true},
        {"a search field inside a scroll area in an output read", inScrollArea, {}, true,
         {"Native output popup read refused at nested_search_field_membership"}, true},
        {"the application focused in an input pop-up", onApplication, {}, false, {}, true},
        {"the application focused while a menu hangs under the Mixer", onApplication, {}, true,
         {"Native output popup read refused at native_application_focus"}, true},
        {"focus leaves the search field before the bookend",
         inField,
         [](PopupRun& r) {
             auto field = r.sim.element("mixer/inputmenu/search");
             // The first focus reading finds the field and is accepted. The next one finds another
             // strip, so the closing check around the search field refuses.
             r.sim.standIn(r.sim.app(), "AXFocusedUIElement", firstThen(AXValue(field), AXValue(r.held->strips[1])));
         },
         true,
         {"Input popup ownership refused: reciprocal focus/root",
          "Native output popup read refused at search_field_popup_bookend"},
         true},
        {"the transport starts while focus is in the field",
         inField,
         [](PopupRun& r) { r.sim.mutate([](Model& m) { m.transport.playing = true; }); },
         false,
         {"Input popup ownership refused: full association custody"},
         true},
        {"focus leaves the field at the very end",
         inField,
         [](PopupRun& r) {
             auto field = r.sim.element("mixer/inputmenu/search");
             // Here two readings still find the field, so the closing check above passes as well
             // and only the last look at focus, at the third reading, can refuse.
             r.sim.standIn(r.sim.app(), "AXFocusedUIElement",
                           firstThen(AXValue(field), AXValue(r.held->strips[1]), 2));
         },
         true,
         {"Native output popup read refused at final_native_focus"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupRun run(c.popup);
        ASSERT_TRUE(run.held);
        ASSERT_TRUE(run.popup);
        // Applied after the assertions, because the damage functions use the association and the
        // pop-up without checking them.
        if (c.damage) c.damage(run);
        EXPECT_FALSE(run.prove(c.outputRead));
        EXPECT_EQ(run.lines(), c.lines);
        EXPECT_EQ(run.held->lost, c.lost);
    }
}

TEST(PopupCustody, ALostAssociationRefusesWithoutReading) {
    PopupRun run;
    ASSERT_TRUE(run.held);
    run.held->lost = true;
    // Clears the readings made while acquiring and opening, so the zero below belongs to the call
    // alone.
    run.sim.clearCounts();
    EXPECT_FALSE(run.prove(false));
    EXPECT_EQ(*run.sim.reads, 0);
    // The lost state is part of the first check, so it gives the same line as a changed selection.
    // The read count of 0 is what tells the two apart.
    EXPECT_EQ(run.lines(), Strings{"Input popup ownership refused: original selection/root/focus"});
}

} // namespace
} // namespace corvane::viewporttest
