// The names a coupled rename's Mixer strip presents (title, description, value), read in one
// request or attribute by attribute: no value and an unsupported attribute add nothing, any other
// failure or an unexpected kind of value leaves no answer.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;
using platform::AXCall;

// A bare window, mixer, header and strip with no attributes set, so a case's strip carries only
// what its scene gives it. The separate header node also serves as the element a case puts where a
// string belongs.
struct PresentedStrip : AXFixture {
    AXElement window = node("AXWindow");
    AXElement mixer = node("AXGroup");
    AXElement header = node("AXLayoutItem");
    AXElement strip = node("AXLayoutItem");
    AXLogicProElements::Runtime logic;

    explicit PresentedStrip(bool batched) {
        logic.ax = runtime;
        // Clearing the multi-attribute call in this fixture's copy of the runtime leaves
        // readStripPresentedNames with one request per attribute. The test expects the same
        // answers either way.
        if (!batched) logic.ax.attributeValuesResult = nullptr;
    }
    N::CoupledMirror mirror() const {
        // The strip read needs only the two bindings, so the mirror's remaining members stay
        // empty. Both bindings carry the same document path.
        auto track = AXTrackBinding::Binding::make(window, header, "file:///Song.logicx/", logic, {header});
        return N::CoupledMirror{{track, {window, mixer, strip, "file:///Song.logicx/"}, "test"},
                                {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
    }
};

TEST(StripPresentedNames, EachAttributeAddsItsStringOrNothingOrSpoilsTheRead) {
    using Names = std::optional<std::vector<std::string>>;
    struct Case {
        std::string name;
        std::function<void(PresentedStrip&)> scene;
        Names expected;
    };
    // The same kind of value counts differently by attribute. The number 3 under AXValue adds
    // nothing and leaves {"Bass"}, while the number 7 under AXTitle costs the whole answer. An
    // element under AXValue costs it too.
    const std::vector<Case> cases{
        {"title only, description unsupported, value a number",
         [](PresentedStrip& s) {
             s.tree->setAttribute(s.strip, "AXTitle", AXValue("Bass"));
             s.tree->setAttribute(s.strip, "AXValue", AXValue(3));
         },
         std::vector<std::string>{"Bass"}},
        {"all three strings, in order",
         [](PresentedStrip& s) {
             s.tree->setAttribute(s.strip, "AXTitle", AXValue("Bass"));
             s.tree->setAttribute(s.strip, "AXDescription", AXValue("Bass 2"));
             s.tree->setAttribute(s.strip, "AXValue", AXValue("Bass Bus"));
         },
         std::vector<std::string>{"Bass", "Bass 2", "Bass Bus"}},
        {"no values at all", [](PresentedStrip&) {}, std::vector<std::string>{}},
        {"a value that is a Boolean", [](PresentedStrip& s) { s.tree->setAttribute(s.strip, "AXValue", AXValue(true)); },
         std::vector<std::string>{}},
        {"a title that is a number", [](PresentedStrip& s) { s.tree->setAttribute(s.strip, "AXTitle", AXValue(7)); },
         std::nullopt},
        {"a value that is an element",
         [](PresentedStrip& s) { s.tree->setAttribute(s.strip, "AXValue", AXValue(s.header)); }, std::nullopt},
        {"the description fails with -25204",
         [](PresentedStrip& s) {
             s.tree->setAttribute(s.strip, "AXTitle", AXValue("Bass"));
             // The title is readable here, yet the expected answer is nullopt and not {"Bass"}: a
             // partly read strip must not pass for a strip with one name.
             s.force(AXCall::copyAttributeValue, s.strip, "AXDescription", -25204);
         },
         std::nullopt},
        {"the description answers no value",
         [](PresentedStrip& s) {
             s.tree->setAttribute(s.strip, "AXTitle", AXValue("Bass"));
             s.force(AXCall::copyAttributeValue, s.strip, "AXDescription", -25212);
         },
         std::vector<std::string>{"Bass"}},
    };
    for (bool batched : {true, false}) {
        for (const auto& c : cases) {
            // A new fixture for each case keeps attributes and forced failures from one scene out
            // of the next.
            PresentedStrip s(batched);
            c.scene(s);
            EXPECT_EQ(s.mirror().readStripPresentedNames(), c.expected) << c.name << (batched ? " (batched)" : "");
        }
    }
}

TEST(StripPresentedNames, NoAnswerOnceTheRequestMayNoLongerWrite) {
    PresentedStrip s(true);
    s.tree->setAttribute(s.strip, "AXTitle", AXValue("Bass"));
    const auto mirror = s.mirror();
    bool owns = true;
    OperationTraceContext::Fields fields;
    // The lambda captures owns by reference, so changing the variable later changes what the
    // already bound request answers.
    fields.ownsGate = [&] { return owns; };
    OperationTraceContext::Binding request(OperationTraceContext::make(fields));
    EXPECT_EQ(mirror.readStripPresentedNames(), (std::optional<std::vector<std::string>>{{"Bass"}}));
    owns = false;
    // The title has not changed, so the lost gate alone turns {"Bass"} into nullopt. An empty list
    // would wrongly say the strip was read and shows no names.
    EXPECT_EQ(mirror.readStripPresentedNames(), std::nullopt);
}

} // namespace
} // namespace corvane::testing
