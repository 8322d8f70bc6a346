// Reads of Logic Pro's windows over small hand-made trees: the New Project chooser, recognised only
// in its exact ready state and only when it is the one such window, and the project info read with
// the refusal each unreadable or unsuitable window answers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Platform/AX/AX.hpp"

using namespace corvane;
using Ch = AccessibilityChannel;
using platform::AXError;

namespace {

// Every element the fixture makes is created under this process id, and the runtime's pid lookup
// answers the same number, so lookups that start from the pid reach this tree's application.
constexpr std::int32_t kPid = 6262;

// A tree holding one application element and the runtime that reads it. Windows built with node()
// or window() stay detached: the application shows them only after list() or main(), so a test can
// build a window without making it findable.
struct Windows {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    // Held through a shared pointer because the pid lookup below keeps its own copy: a case that
    // sets it to false after construction is seen by the next lookup.
    std::shared_ptr<bool> running = std::make_shared<bool>(true);
    AXLogicProElements::Runtime runtime;
    AXElement app;

    Windows() {
        tree->setProcessRunning(kPid, true);
        app = tree->createApplication(kPid);
        runtime.ax = AXHelpers::Runtime::live(tree);
        // Captures the flag's pointer rather than the fixture, so the lookup does not depend on
        // where the fixture lives. No pid is how the reads learn that the application is not
        // running.
        runtime.logicProPID = [r = running]() -> std::optional<std::int32_t> {
            if (!*r) return std::nullopt;
            return kPid;
        };
    }
    // The role is written first and the given attributes after it, so an AXRole among them would
    // replace it. Children are written only when there are some, which leaves a leaf with no
    // children set by this helper.
    AXElement node(const std::string& role, std::map<std::string, AXValue> attributes = {},
                   std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(kPid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }
    // Without a title AXTitle is never set, which is a different state from a blank title; the
    // project info cases use both.
    AXElement window(const std::optional<std::string>& title, const std::string& subrole = "AXStandardWindow",
                     std::vector<AXElement> children = {}) {
        std::map<std::string, AXValue> attributes{{"AXSubrole", AXValue(subrole)}};
        if (title) attributes["AXTitle"] = AXValue(*title);
        return node("AXWindow", attributes, std::move(children));
    }
    // Replaces the whole list. An empty vector still writes AXWindows, so the attribute is then
    // present but empty.
    void list(const std::vector<AXElement>& windows) { tree->setAttribute(app, "AXWindows", AXValue::elements(windows)); }
    void main(const AXElement& window) { tree->setAttribute(app, "AXMainWindow", AXValue(window)); }
    // Forces the status for this one attribute of this one element. A value set earlier does not
    // have to be removed first, so a case can lay out a good window and then make a single read of
    // it fail.
    void failReads(const AXElement& element, const std::string& attribute, AXError status) {
        tree->forceStatus({platform::AXCall::copyAttributeValue, element, attribute, status, {}});
    }
};

// What the chooser window shows: its title, the Empty Project tiles (attribute and text) and the
// Choose buttons (each enabled, disabled, or without a readable AXEnabled).
struct Chooser {
    std::string title = "Choose a Project";
    // Each pair puts its text under the attribute named first, so a tile can carry its name as
    // AXValue or as AXTitle; an empty vector shows no tile.
    std::vector<std::pair<std::string, std::string>> tiles{{"AXValue", "Empty Project"}};
    std::vector<std::optional<bool>> buttons{true};
    // One label serves all entries of `buttons`. The Cancel button is not affected by it.
    std::string button = "Choose";
};

// Builds a window with two groups: one holds the texts inside a scroll area, the other the
// buttons. The tile therefore sits a level deeper than the buttons, and a check of direct children
// alone would find neither. The window is returned detached.
AXElement chooserWindow(Windows& w, const Chooser& c) {
    // This text is present in each chooser, so a gallery without an Empty Project tile still holds
    // some text and the match has to rest on the label.
    std::vector<AXElement> texts{w.node("AXStaticText", {{"AXValue", AXValue("Recent")}})};
    for (const auto& [attribute, text] : c.tiles) texts.push_back(w.node("AXStaticText", {{attribute, AXValue(text)}}));
    // Cancel stays enabled even where Choose is disabled or left out, so an enabled button of any
    // other name must not make the chooser ready.
    std::vector<AXElement> buttons{w.node("AXButton", {{"AXTitle", AXValue("Cancel")}, {"AXEnabled", AXValue(true)}})};
    for (const auto& enabled : c.buttons) {
        std::map<std::string, AXValue> attributes{{"AXTitle", AXValue(c.button)}};
        // An empty optional leaves the attribute off the element altogether, which has to count as
        // not ready, just as an explicit false does.
        if (enabled) attributes["AXEnabled"] = AXValue(*enabled);
        buttons.push_back(w.node("AXButton", attributes));
    }
    auto gallery = w.node("AXGroup", {}, {w.node("AXScrollArea", {}, texts)});
    return w.window(c.title, "AXStandardWindow", {gallery, w.node("AXGroup", {}, buttons)});
}

// The rows start from the default chooser, which is ready. Each row expected to fail changes one
// field only, so its failure points at that one condition.
TEST(ProjectChooser, OnlyTheReadyChooserIsTheChooser) {
    struct Case {
        const char* what;
        Chooser chooser;
        bool ready;
    };
    // Letter case is ignored in titles and tile texts, but blanks are not trimmed: "choose a
    // project" matches and "Choose a Project " does not. Counts are exact too: one tile and one
    // Choose button are needed, and a second of either is refused as firmly as none.
    const Case cases[] = {
        {"as shown", {}, true},
        {"its title in another case", {.title = "choose a project"}, true},
        {"in Korean",
         {.title = "프로젝트 선택", .tiles = {{"AXValue", "비어 있는 프로젝트"}}, .button = "선택"},
         true},
        {"the tile named by its title", {.tiles = {{"AXTitle", "Empty Project"}}}, true},
        {"the tile in another case", {.tiles = {{"AXValue", "EMPTY PROJECT"}}}, true},
        {"a title with a trailing blank", {.title = "Choose a Project "}, false},
        {"another window's title", {.title = "Choose a Template"}, false},
        {"a tile text with a leading blank", {.tiles = {{"AXValue", " Empty Project"}}}, false},
        {"two Empty Project tiles", {.tiles = {{"AXValue", "Empty Project"}, {"AXTitle", "Empty Project"}}}, false},
        {"no Empty Project tile", {.tiles = {}}, false},
        {"Choose disabled", {.buttons = {false}}, false},
        {"Choose without a readable enabled state", {.buttons = {std::nullopt}}, false},
        {"two Choose buttons", {.buttons = {true, true}}, false},
        {"no Choose button", {.buttons = {}}, false},
    };
    for (const auto& c : cases) {
        Windows w;
        // The window is judged on its own here, without being listed under the application.
        EXPECT_EQ(Ch::isProjectChooserWindow(chooserWindow(w, c.chooser), w.runtime.ax), c.ready) << c.what;
    }
}

// Here the windows hang under the application and the search has to pick one. The main window
// matters only when the window list yields nothing, and two matches give no answer rather than the
// first one.
TEST(ProjectChooser, FoundOnlyWhenItIsTheOneChooser) {
    struct Case {
        const char* what;
        std::function<std::optional<AXElement>(Windows&)> arrange; // lays out the windows, answers the expected one
    };
    const Case cases[] = {
        {"listed after a document window",
         [](Windows& w) -> std::optional<AXElement> {
             auto chooser = chooserWindow(w, {});
             w.list({w.window("Song - Tracks"), chooser});
             return chooser;
         }},
        {"no window list, the chooser as main window",
         [](Windows& w) -> std::optional<AXElement> {
             auto chooser = chooserWindow(w, {});
             w.main(chooser);
             return chooser;
         }},
        {"an empty window list falls back to the main window",
         [](Windows& w) -> std::optional<AXElement> {
             auto chooser = chooserWindow(w, {});
             w.list({});
             w.main(chooser);
             return chooser;
         }},
        {"an unreadable window list counts as empty",
         [](Windows& w) -> std::optional<AXElement> {
             auto chooser = chooserWindow(w, {});
             w.list({chooser});
             w.failReads(w.app, "AXWindows", AXError::cannotComplete);
             w.main(chooser);
             return chooser;
         }},
        {"two choosers",
         [](Windows& w) -> std::optional<AXElement> {
             // The two windows have the same content but are separate elements, so nothing tells
             // them apart and neither may be chosen.
             w.list({chooserWindow(w, {}), chooserWindow(w, {})});
             return std::nullopt;
         }},
        {"the main window is not consulted beside a listed window",
         [](Windows& w) -> std::optional<AXElement> {
             // One listed window is enough to rule out the fallback, even though it is no chooser
             // and the main window is a ready one.
             w.list({w.window("Song - Tracks")});
             w.main(chooserWindow(w, {}));
             return std::nullopt;
         }},
        {"Logic Pro not running",
         [](Windows& w) -> std::optional<AXElement> {
             // The window stays listed, so only the missing pid can account for the empty answer.
             w.list({chooserWindow(w, {})});
             *w.running = false;
             return std::nullopt;
         }},
    };
    for (const auto& c : cases) {
        Windows w;
        // The arrangement runs before the search because it both builds the windows and returns
        // the very element the search must find.
        auto expected = c.arrange(w);
        EXPECT_EQ(Ch::findProjectChooserWindow(w.runtime), expected) << c.what;
    }
}

// A read ends either in JSON holding the name or in a plain refusal sentence, and each row expects
// exactly one of the two.
TEST(ProjectInfoRead, NameFromTheArrangeWindowOrTheRefusalThatStopsIt) {
    struct Case {
        const char* what;
        std::function<void(Windows&)> arrange;
        std::string refusal; // empty: the read answers `name`
        std::string name;
    };
    auto listed = [](std::optional<std::string> title) {
        // The title is captured by copy because the returned function is stored in the table and
        // runs long after this call has ended.
        return [title](Windows& w) { w.list({w.window(title)}); };
    };
    const std::string noWindow = "Cannot locate Logic Pro main window";
    const std::string noTitle = "Cannot read Logic Pro project title";
    const std::string dialog = "Cannot read project information from a dialog window";
    // A split cuts the title at the separator, "Song - Tracks" giving "Song"; otherwise the title
    // comes back untouched, leading blank included. A dialog in the list is skipped, whereas a
    // dialog reached as main window gets a refusal of its own.
    const Case cases[] = {
        {"a split title names the document", listed("Song - Tracks"), "", "Song"},
        {"a title that does not split is the name as read", listed(" Song - Mixer"), "", " Song - Mixer"},
        {"a Save sheet in front is passed over",
         [](Windows& w) { w.list({w.window("Save", "AXDialog"), w.window("Song - Tracks")}); }, "", "Song"},
        {"no window", [](Windows& w) { w.list({}); }, noWindow, ""},
        {"only dialogs", [](Windows& w) { w.list({w.window("Save", "AXDialog")}); }, noWindow, ""},
        {"the window list unreadable",
         [](Windows& w) {
             w.list({w.window("Song - Tracks")});
             w.failReads(w.app, "AXWindows", AXError::cannotComplete);
         },
         noWindow, ""},
        {"the subrole unreadable",
         [](Windows& w) {
             auto window = w.window("Song - Tracks");
             w.list({window});
             // A failed read leaves open whether this is a dialog, so the project is refused. The
             // next row answers attributeUnsupported for the same attribute, and there the window
             // is accepted as an ordinary one.
             w.failReads(window, "AXSubrole", AXError::cannotComplete);
         },
         "Cannot read Logic Pro window classification", ""},
        {"the subrole unsupported",
         [](Windows& w) {
             auto window = w.window("Song - Tracks");
             w.list({window});
             w.failReads(window, "AXSubrole", AXError::attributeUnsupported);
         },
         "", "Song"},
        {"a dialog as the only main window", [](Windows& w) { w.main(w.window("Save", "AXDialog")); }, dialog, ""},
        {"a system dialog as the only main window", [](Windows& w) { w.main(w.window("Alert", "AXSystemDialog")); },
         dialog, ""},
        {"a blank title", listed(" \n\t"), noTitle, ""},
        {"no title", listed(std::nullopt), noTitle, ""},
        {"the title unreadable",
         [](Windows& w) {
             auto window = w.window("Song - Tracks");
             w.list({window});
             // The title is in the tree but cannot be read, and the refusal is the same as for a
             // blank or missing title.
             w.failReads(window, "AXTitle", AXError::cannotComplete);
         },
         noTitle, ""},
    };
    for (const auto& c : cases) {
        Windows w;
        c.arrange(w);
        auto r = Ch::readProjectInfo(w.runtime);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(r.isSuccess()) << c.what;
            EXPECT_EQ(r.text, c.refusal) << c.what;
            // The refusal is plain text, so it must not go on to the JSON parse below.
            continue;
        }
        // Has to be fatal: the text of a failed read is not JSON, and the parse on the next line
        // would throw instead of showing the refusal.
        ASSERT_TRUE(r.isSuccess()) << c.what << ": " << r.text;
        EXPECT_EQ(nlohmann::json::parse(r.text)["name"], c.name) << c.what;
    }
}

} // namespace
