/*
 * Checks the read-only claim on keyboard focus that rests on the numeric field of a track header.
 * PassiveHeaderTree builds the window, and acquire() either returns an object describing the
 * focused field, its header, rail, path and document, or an empty pointer. proveHeld() then
 * compares that object with the live tree; one failed proof marks it lost for good, and only a new
 * acquire() helps after that. The last test goes through ReadFocusScope, which installs the same
 * object and keeps it lost in the same way.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Accessibility/AXFixture.hpp"
#include "TrackStacks/TrackStackFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::trackstackstest {
namespace {

const std::string kDocument = "file:///Users/me/Demo.logicx/";

// A main window whose header rail holds two headers, keyboard focus on the first header's
// numeric field (read-only, value 0). `depth` extra groups sit between the window and the rail's
// scroll area.
struct PassiveHeaderTree : testing::AXFixture {
    // Owned reads run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    AXElement application = app();
    AXElement window, scroll, rail, header, field, mute, other;
    std::vector<AXElement> groups;
    AXLogicProElements::Runtime logic;
    // Kept apart from pid so that a test can put another application in front after the tree is
    // built.
    std::optional<std::int32_t> front = pid;

    explicit PassiveHeaderTree(int depth = 0, std::string document = kDocument) {
        tree->setCallRecording(false);
        field = node("AXTextField", {{"AXValue", AXValue(0)}});
        tree->setSettable(field, "AXValue", false);
        mute = node("AXCheckBox", {{"AXValue", AXValue(0)}, {"AXDescription", AXValue("Mute")}});
        header = node("AXLayoutItem", {{"AXSelected", AXValue(true)}}, {field, mute});
        other = node("AXLayoutItem", {{"AXSelected", AXValue(false)}},
                     {node("AXTextField", {{"AXValue", AXValue(std::string("Keys"))}})});
        rail = node("AXGroup", {{"AXDescription", AXValue("Track Headers")}}, {header, other});
        scroll = node("AXScrollArea", {{"AXDescription", AXValue("Tracks")}}, {rail});
        AXElement top = scroll;
        // Wraps the tree from the inside out: with depth 2 the scroll area lies in groups[0], that
        // in groups[1], and that in the window.
        for (int i = 0; i < depth; ++i) {
            top = node("AXGroup", {}, {top});
            groups.push_back(top);
        }
        window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}, {"AXDocument", AXValue(document)}}, {top});
        // Children are built before their parents, so the field can be given its window only now.
        tree->setAttribute(field, "AXWindow", AXValue(window));
        tree->setChildren(application, {window});
        tree->setAttribute(application, "AXFrontmost", AXValue(true));
        tree->setAttribute(application, "AXMainWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedUIElement", AXValue(field));
        logic = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); },
                                                  lockCheckedRuntime(runtime));
        // Reads front through this at call time, so later changes are seen. The lambda keeps
        // pointing at this object, so a copied or moved tree would still read the old one.
        logic.focusedApplicationPID = [this] { return front; };
    }
    std::shared_ptr<PassiveHeaderReadFocus> acquire() { return PassiveHeaderReadFocus::acquire(window, logic); }
};

TEST(PassiveHeaderReadFocus, AcquiresTheFocusedFieldOfAHeaderInTheRail) {
    PassiveHeaderTree t;
    auto focus = t.acquire();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus->focus, t.field);
    EXPECT_EQ(focus->header, t.header);
    EXPECT_EQ(focus->rail, t.rail);
    // The path climbs from the rail to the window, both included, and leaves out the header.
    // Without extra groups that makes three elements.
    EXPECT_EQ(focus->path, (std::vector<AXElement>{t.rail, t.scroll, t.window}));
    EXPECT_EQ(focus->document, kDocument);
    EXPECT_TRUE(focus->proveHeld(t.field));
    EXPECT_FALSE(focus->lost());
}

TEST(PassiveHeaderReadFocus, AcquisitionRefusals) {
    struct Case {
        const char* name;
        int depth;
        std::string document;
        std::function<void(PassiveHeaderTree&)> change;
        bool acquired;
    };
    // The depth cases mark the limit of the climb. Nine groups give a path of rail, scroll area,
    // nine groups and window, 12 elements, which is accepted; a tenth group makes 13 and is
    // refused. In the cycle case the scroll area names the rail as its parent, so the climb would
    // not reach the window.
    const std::vector<Case> cases = {
        {"a localhost file URL", 0, "file://localhost/Users/me/Demo.logicx/", {}, true},
        {"a document of another scheme", 0, "http://example.com/Demo.logicx", {}, false},
        {"a file URL on another host", 0, "file://server/Users/me/Demo.logicx/", {}, false},
        {"the window nine groups above the rail's scroll area", 9, kDocument, {}, true},
        {"the window ten groups above: the ancestry is too long", 10, kDocument, {}, false},
        {"a parent cycle above the rail", 0, kDocument,
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.scroll, "AXParent", AXValue(t.rail)); }, false},
        {"a header row with two text fields", 0, kDocument,
         [](PassiveHeaderTree& t) {
             auto second = t.node("AXTextField", {{"AXValue", AXValue(0)}});
             // The focused field stays in place and unchanged; the second text field alone makes
             // the row ambiguous.
             t.tree->setChildren(t.header, {t.field, second, t.mute});
         },
         false},
        {"a field that reads a value other than 0", 0, kDocument,
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.field, "AXValue", AXValue(1)); }, false},
        {"focus on a header that is not in the rail", 0, kDocument,
         [](PassiveHeaderTree& t) { t.tree->setChildren(t.rail, {t.other}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Depth and document go through the constructor because they shape the window; other
        // changes are made on the finished tree.
        PassiveHeaderTree t(c.depth, c.document);
        // Cases without a change hold an empty std::function, and calling one would throw.
        if (c.change) c.change(t);
        EXPECT_EQ(static_cast<bool>(t.acquire()), c.acquired);
    }
}

TEST(PassiveHeaderReadFocus, ProofFailsOnEveryDriftAndStaysLost) {
    struct Case {
        const char* name;
        std::function<void(PassiveHeaderTree&)> change;
        std::function<void(PassiveHeaderTree&)> undo;
    };
    // Each undo has to restore a state that acquire() accepts, since the loop ends by acquiring
    // again on the same tree.
    const std::vector<Case> cases = {
        {"the field became editable", [](PassiveHeaderTree& t) { t.tree->setSettable(t.field, "AXValue", true); },
         [](PassiveHeaderTree& t) { t.tree->setSettable(t.field, "AXValue", false); }},
        {"an insertion point appeared",
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.field, "AXInsertionPointLineNumber", AXValue(0)); },
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.field, "AXInsertionPointLineNumber", AXValue()); }},
        {"text was selected", [](PassiveHeaderTree& t) { t.tree->setAttribute(t.field, "AXSelectedText", AXValue("x")); },
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.field, "AXSelectedText", AXValue()); }},
        {"focus moved to the other header",
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.other)); },
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.application, "AXFocusedUIElement", AXValue(t.field)); }},
        {"the title in another normalisation",
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.window, "AXTitle", AXValue("Demo\u0301 - Tracks")); },
         [](PassiveHeaderTree& t) { t.tree->setAttribute(t.window, "AXTitle", AXValue("Demo - Tracks")); }},
        {"another application in front", [](PassiveHeaderTree& t) { t.front = 77; }, [](PassiveHeaderTree& t) { t.front = t.pid; }},
        {"the header moved out of the rail", [](PassiveHeaderTree& t) { t.tree->setChildren(t.rail, {t.other}); },
         [](PassiveHeaderTree& t) { t.tree->setChildren(t.rail, {t.header, t.other}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassiveHeaderTree t;
        auto focus = t.acquire();
        // A failure here leaves the whole test, so the remaining cases would not run.
        ASSERT_TRUE(focus);
        c.change(t);
        EXPECT_FALSE(focus->proveHeld(t.field));
        EXPECT_TRUE(focus->lost());
        // With the tree back in order, the next failure shows that the object remembers its loss
        // and does not judge the tree afresh.
        c.undo(t);
        EXPECT_FALSE(focus->proveHeld(t.field)) << "a lost header focus is never renewed";
        EXPECT_TRUE(t.acquire()) << "a new one can be acquired once the interface is back";
    }
    PassiveHeaderTree t;
    auto focus = t.acquire();
    ASSERT_TRUE(focus);
    // The tree is untouched and focus is still on the field; only the argument differs, so holding
    // the focus is not enough when the caller expects another element.
    EXPECT_FALSE(focus->proveHeld(t.other)) << "another expected focus fails the proof";
}

TEST(PassiveHeaderReadFocus, TheScopeInstallsItBesideThePassiveMixerFocus) {
    PassiveHeaderTree t;
    ReadFocusScope scope;
    // One call tries both kinds of owner: with focus on a header field, the mixer slot stays empty
    // and the header slot is filled.
    scope.installPassiveMixerFocus(t.window, t.logic, true);
    auto owners = scope.snapshotOwners();
    EXPECT_FALSE(owners.passiveMixer) << "focus is on a header, not a strip";
    ASSERT_TRUE(owners.passiveHeader);
    EXPECT_TRUE(scope.proveAnyHeldFocus());
    // The field must read 0, so 2 breaks the proof. Setting it back to 0 below does not help,
    // because the scope keeps the lost object and does not acquire a new one while proving.
    t.tree->setAttribute(t.field, "AXValue", AXValue(2));
    EXPECT_FALSE(scope.proveAnyHeldFocus());
    t.tree->setAttribute(t.field, "AXValue", AXValue(0));
    EXPECT_FALSE(scope.proveAnyHeldFocus()) << "the installed header focus stays lost";
}

} // namespace
} // namespace corvane::trackstackstest
