// The Arrange area's Vertical Zoom slider is written only when it is provably the one slider of the
// project window the writer recorded: every ambiguous or unreadable step of the lookup gives
// nothing, and a custody that cannot be established or changes before the write refuses with
// nothing written.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/GateHoldingRequest.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

using namespace corvane;
using json = nlohmann::json;
using platform::AXCall;
using platform::AXError;

namespace {

// Checks that the vertical zoom lookup and write act only on the one slider they can prove is
// right, and that a refusal leaves the zoom untouched. The fixture builds a fresh simulated Logic
// Pro and a request holding the mutation gate; a table case can then disturb the accessibility
// tree, the runtime or the request before the call. Read handlers with shared counters or flags
// change an answer partway through a single call, which is how the second check before the write
// is reached. Outcomes are judged by the reply, the recorded accessibility calls and the
// application's model.
const AXValue kVerticalZoom("Vertical Zoom");

struct VerticalZoom : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime logic;
    // The zoom write runs inside a request that holds the mutation gate, as the server runs it.
    std::optional<testsupport::GateHoldingRequest> request;

    VerticalZoom() { reset(); }
    void reset() {
        request.reset();
        request.emplace();
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
        host->setTestRecording(true);
        // Replacing the whole runtime also undoes a case's own override, such as a process lookup
        // that yields nothing. The sleep must be replaced after this assignment or it would be
        // overwritten.
        logic = testsupport::simulatedLogicRuntime(host);
        logic.sleep = [](double) {};
    }
    std::shared_ptr<platform::AXElementTree> tree() { return host->tree(); }
    AXElement element(const std::string& key) {
        auto e = host->logic()->element(key);
        // ASSERT cannot be used in a function that returns a value, so an unknown key records a
        // failure and the caller goes on with a default element.
        EXPECT_TRUE(e) << key;
        return e.value_or(AXElement());
    }
    std::string document() {
        return AXHelpers::readStringAttribute(element("main"), "AXDocument", logic.ax).value_or("");
    }
    // Records the project window by application, window element and document. The window comes
    // from the simulator's key and not from AXMainWindow, so a handler that later redirects
    // AXMainWindow does not alter the record.
    AccessibilityChannel::ZoomCustody custody() {
        return {logic.ax.axApp(host->logic()->pid()), element("main"), document()};
    }
    AXElement addNode(const AXElement& parent, const std::string& role, std::map<std::string, AXValue> attributes = {}) {
        auto e = tree()->createElement(host->logic()->pid(), role);
        tree()->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree()->setAttribute(e, k, v);
        tree()->appendChild(parent, e);
        return e;
    }
    AXElement addVerticalZoomSlider(const AXElement& parent) {
        // Role, description and range match what the writer looks for, so only the slider's place
        // in the tree can rule it out.
        return addNode(parent, "AXSlider",
                       {{"AXDescription", kVerticalZoom}, {"AXValue", AXValue(0.5)}, {"AXMinValue", AXValue(0.0)},
                        {"AXMaxValue", AXValue(1.0)}});
    }
    // Puts `count` plain groups between the parent and its child, one inside the other.
    void nest(const std::string& parentKey, const std::string& childKey, int count) {
        // Adds exactly count levels: one outer group plus count minus 1 inside it. With 25 the
        // headers end up 32 levels below the window and are still searched; with 26 they reach 33
        // and the lookup gives nothing. The count must be at least 1, as the outer group is
        // inserted in any case.
        const auto parent = element(parentKey), child = element(childKey);
        auto siblings = tree()->childrenOf(parent);
        AXElement outer = tree()->createElement(host->logic()->pid(), "AXGroup");
        tree()->setAttribute(outer, "AXRole", AXValue("AXGroup"));
        // The outer group takes the child's own slot, so the siblings keep their order. The child
        // leaves the parent's list here and is put back under the innermost group at the end.
        std::replace(siblings.begin(), siblings.end(), child, outer);
        tree()->setChildren(parent, siblings);
        AXElement inner = outer;
        for (int i = 1; i < count; ++i) inner = addNode(inner, "AXGroup");
        tree()->setChildren(inner, {child});
    }
    // The application's main window reads as the project window for the first `reads` reads, then
    // as another window.
    void mainWindowChangesAfter(int reads) {
        auto other = tree()->createElement(host->logic()->pid(), "AXWindow");
        tree()->setAttribute(other, "AXRole", AXValue("AXWindow"));
        auto main = element("main");
        // The counter is shared so that copies of the handler count together. With reads at 1, the
        // first read counts to 1 and gives the project window, the second counts to 2 and gives
        // the other window.
        auto count = std::make_shared<int>(0);
        tree()->setReadHandler(host->logic()->applicationElement(), "AXMainWindow",
                               [main, other, count, reads]() -> std::expected<AXValue, AXError> {
                                   return AXValue(++*count <= reads ? main : other);
                               });
    }
};

TEST_F(VerticalZoom, TheLookupFailsClosedOnEveryAmbiguousOrUnreadableStep) {
    struct Case {
        std::string name;
        std::function<void(VerticalZoom&)> arrange;
        bool found;
    };
    const std::vector<Case> cases = {
        {"the demo Arrange area", [](VerticalZoom&) {}, true},
        {"a chooser title on a window that has a document",
         [](VerticalZoom& f) { f.tree()->setAttribute(f.element("main"), "AXTitle", AXValue("Demo - Choose a Project")); },
         true},
        {"two Vertical Zoom sliders under the Arrange group",
         [](VerticalZoom& f) { f.addVerticalZoomSlider(f.element("arrange/zoom")); }, false},
        {"a second Vertical Zoom slider in a group of another group",
         [](VerticalZoom& f) {
             // The nested calls run inside out: window, group, group, slider. A slider hung there
             // neither counts as a duplicate of the Arrange one nor, in the next case, stands in
             // for it once it has vanished.
             f.addVerticalZoomSlider(f.addNode(f.addNode(f.element("main"), "AXGroup"), "AXGroup"));
         },
         true},
        {"only a Vertical Zoom slider in a group of another group",
         [](VerticalZoom& f) {
             f.host->logic()->vanish("tracks/vzoom");
             f.addVerticalZoomSlider(f.addNode(f.addNode(f.element("main"), "AXGroup"), "AXGroup"));
         },
         false},
        {"an unrelated slider whose description cannot be read",
         [](VerticalZoom& f) {
             // cannotComplete leaves open whether this slider is also a Vertical Zoom, so
             // uniqueness cannot be proved and the lookup gives nothing.
             f.tree()->forceStatus({AXCall::copyAttributeValue, f.element("controlbar/tempo"), "AXDescription",
                                    AXError::cannotComplete, std::nullopt});
         },
         false},
        {"an unrelated slider without a description",
         [](VerticalZoom& f) {
             // noValue is a definite answer: the slider has no description, so it cannot be a
             // second match.
             f.tree()->forceStatus({AXCall::copyAttributeValue, f.element("controlbar/tempo"), "AXDescription",
                                    AXError::noValue, std::nullopt});
         },
         true},
        {"a parent listing the first track row twice",
         [](VerticalZoom& f) {
             auto rows = f.tree()->childrenOf(f.element("rail"));
             // Calling front on an empty list is undefined. This ASSERT returns from the lambda
             // only; the loop would go on with an unarranged case already marked as failed.
             ASSERT_FALSE(rows.empty());
             rows.insert(rows.begin(), rows.front());
             f.tree()->setChildren(f.element("rail"), rows);
         },
         false},
        {"the track headers 32 levels below the window",
         [](VerticalZoom& f) { f.nest("tracks/inner", "tracks/headers", 25); }, true},
        {"the track headers 33 levels below the window",
         [](VerticalZoom& f) { f.nest("tracks/inner", "tracks/headers", 26); }, false},
        {"the main window changes before the final custody check", [](VerticalZoom& f) { f.mainWindowChangesAfter(1); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Custody and the expected slider are taken before the case is arranged, so the lookup is
        // held to the window as first recorded, and a slider that the case removes can still be
        // named.
        const auto held = custody();
        const auto expected = element("tracks/vzoom");
        c.arrange(*this);
        auto slider = AccessibilityChannel::findVerticalZoomSlider(logic, held);
        EXPECT_EQ(slider.has_value(), c.found);
        if (c.found && slider) {
            EXPECT_EQ(*slider, expected);
        }
    }
}

// Each refusal comes before the write: the slider is never set and the zoom stays where it was.
TEST_F(VerticalZoom, CustodyAndControlRefusalsWriteNothing) {
    // The hint tells which stage refused: this one for the process, window, document or gate, the
    // next for finding and validating the slider, the last for the repeated check just before the
    // write.
    const std::string custodyLost = "Original project window or mutation ownership unavailable";
    const std::string unverifiable = "A unique, writable Arrange Vertical Zoom slider could not be verified";
    const std::string changed = "Original vertical zoom control changed before the write";
    struct Case {
        std::string name;
        std::function<void(VerticalZoom&)> arrange;
        AccessibilityChannel::Checkpoint checkpoint;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"Logic Pro's process is not known",
         [](VerticalZoom& f) { f.logic.logicProPID = [] { return std::optional<std::int32_t>(); }; }, {}, custodyLost},
        {"the application has no main window",
         [](VerticalZoom& f) {
             f.tree()->setReadHandler(f.host->logic()->applicationElement(), "AXMainWindow",
                                      []() -> std::expected<AXValue, AXError> { return std::unexpected(AXError::noValue); });
         },
         {}, custodyLost},
        {"the main window is not a window",
         [](VerticalZoom& f) { f.tree()->setAttribute(f.element("main"), "AXRole", AXValue("AXSheet")); }, {},
         custodyLost},
        {"the main window names no document",
         [](VerticalZoom& f) { f.tree()->setAttribute(f.element("main"), "AXDocument", AXValue("")); }, {},
         custodyLost},
        {"the request no longer holds the gate", [](VerticalZoom&) {}, [] { return false; }, custodyLost},
        {"the slider ranges to 100",
         [](VerticalZoom& f) { f.tree()->setAttribute(f.element("tracks/vzoom"), "AXMaxValue", AXValue(100.0)); }, {},
         unverifiable},
        {"the slider reads beyond its range",
         [](VerticalZoom& f) { f.tree()->setAttribute(f.element("tracks/vzoom"), "AXValue", AXValue(1.5)); }, {},
         unverifiable},
        {"whether the slider's value can be set cannot be read",
         [](VerticalZoom& f) {
             f.tree()->forceStatus({AXCall::isAttributeSettable, f.element("tracks/vzoom"), "AXValue",
                                    AXError::cannotComplete, std::nullopt});
         },
         {}, unverifiable},
        {"the window's document changes once the slider was checked",
         [](VerticalZoom& f) {
             // The document changes only after AXMaxValue has been read, so the first custody
             // check still sees the original and the refusal falls to the repeated check. The
             // original is read before its handler is installed.
             auto checked = std::make_shared<bool>(false);
             const std::string original = f.document();
             f.tree()->setReadHandler(f.element("tracks/vzoom"), "AXMaxValue",
                                      [checked]() -> std::expected<AXValue, AXError> {
                                          *checked = true;
                                          return AXValue(1.0);
                                      });
             f.tree()->setReadHandler(f.element("main"), "AXDocument",
                                      [checked, original]() -> std::expected<AXValue, AXError> {
                                          return AXValue(*checked ? std::string("/home/user/Music/Other.logicx")
                                                                  : original);
                                      });
         },
         {}, changed},
        {"the slider's value moves between the two checks",
         [](VerticalZoom& f) {
             // The first read gives 0.5 and later ones 0.6. Both lie between 0 and 1, so the value
             // stays within range and only the difference refuses the write.
             auto reads = std::make_shared<int>(0);
             f.tree()->setReadHandler(f.element("tracks/vzoom"), "AXValue",
                                      [reads]() -> std::expected<AXValue, AXError> {
                                          return AXValue(++*reads == 1 ? 0.5 : 0.6);
                                      });
         },
         {}, changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const auto slider = element("tracks/vzoom");
        c.arrange(*this);
        // The same arguments succeed at the end of the next test, so the refusal comes from the
        // arranged state and not from the level or axis.
        auto answer = AccessibilityChannel::setVerticalZoomLevel({{"level", "3"}, {"axis", "vertical"}}, logic, c.checkpoint);
        EXPECT_FALSE(answer.isSuccess());
        auto body = json::parse(answer.text, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.text;
        EXPECT_EQ(body["error"], "invalid_params") << body;
        EXPECT_EQ(body["hint"], c.message) << body;
        EXPECT_EQ(body["operation"], "nav.set_zoom");
        EXPECT_EQ(body["axis"], "vertical");
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(tree()->callCount(AXCall::setAttributeValue, slider, "AXValue"), 0u);
        // The model is read here, not the tree: the case that sets the slider's AXValue to 1.5
        // still expects 0.5.
        EXPECT_DOUBLE_EQ(host->logic()->snapshot().ui.verticalZoom, 0.5);
    }
}

// The write's checkpoints are the request's: once another operation takes the lease over, or the
// request's deadline passes, in the middle of the lookup, the next step stops and nothing is written.
TEST_F(VerticalZoom, ALeaseTakenOverOrADeadlinePassedMidWayWritesNothing) {
    const std::string unverifiable = "A unique, writable Arrange Vertical Zoom slider could not be verified";
    const std::string changed = "Original vertical zoom control changed before the write";
    struct Case {
        const char* name;
        int atRangeRead; // the slider's nth AXMaxValue read
        bool lease;      // false: the deadline
        std::string message;
    };
    const Case cases[] = {
        {"lease taken over at the first range check", 1, true, unverifiable},
        {"deadline passed at the first range check", 1, false, unverifiable},
        {"lease taken over at the second range check", 2, true, changed},
        {"deadline passed at the second range check", 2, false, changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const auto slider = element("tracks/vzoom");
        auto reads = std::make_shared<int>(0);
        // The handler keeps a plain pointer into the optional, valid until the next reset replaces
        // the request; the host whose tree holds the handler is replaced along with it.
        auto* bound = &*request;
        tree()->setReadHandler(slider, "AXMaxValue", [reads, c, bound]() -> std::expected<AXValue, AXError> {
            // Equality makes the event happen once, at the chosen read. The handler still returns
            // a valid maximum, so the refusal is due to the request and not to the range.
            if (++*reads == c.atRangeRead) {
                if (c.lease) bound->takeOverLease();
                else bound->reachDeadline();
            }
            return AXValue(1.0);
        });
        tree()->resetCalls();
        auto answer = AccessibilityChannel::setVerticalZoomLevel({{"level", "3"}, {"axis", "vertical"}}, logic, {});
        auto body = json::parse(answer.text, nullptr, false);
        ASSERT_TRUE(body.is_object()) << answer.text;
        EXPECT_EQ(body["hint"], c.message) << body;
        EXPECT_EQ(body["write_attempted"], false);
        // With the event at read 1 the count stays 1 and the second check is not reached; with the
        // event at read 2 it stays 2.
        EXPECT_EQ(*reads, c.atRangeRead) << "no range is read once the checkpoint failed";
        EXPECT_EQ(tree()->callCount(AXCall::setAttributeValue, slider, "AXValue"), 0u);
        EXPECT_EQ(tree()->callCount(AXCall::setAttributeValue), 0u) << "nothing at all is written";
        EXPECT_DOUBLE_EQ(host->logic()->snapshot().ui.verticalZoom, 0.5);
    }
    // The same write in time and under its lease goes through.
    reset();
    // The arguments and the empty checkpoint are the same as in the refused runs, so the lease and
    // the deadline alone make the difference.
    auto answer = AccessibilityChannel::setVerticalZoomLevel({{"level", "3"}, {"axis", "vertical"}}, logic, {});
    EXPECT_TRUE(answer.isSuccess()) << answer.text;
    EXPECT_EQ(tree()->callCount(AXCall::setAttributeValue, element("tracks/vzoom"), "AXValue"), 1u);
}

} // namespace
