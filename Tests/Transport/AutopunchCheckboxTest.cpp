// The Autopunch check box among the control bar's children: only a title or description that is
// absent (no value, unsupported) lets a child be passed over; any other failed read answers
// nothing, so a second Autopunch check box can never hide behind it.

#include <gtest/gtest.h>

#include <functional>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Transport/TransportControls.hpp"

namespace corvane::testing {
namespace {

// Each case puts one more child, or none, beside a real Autopunch box. The box is still found when
// the extra child is known not to match; a second match or an unreadable child gives nothing.
TEST(FindAutopunchCheckbox, OnlyAbsentLabelsPassAChildOver) {
    using Call = platform::AXCall;
    struct Case {
        std::string name;
        // Adds the second child (if any) to the control bar's children.
        std::function<void(AXFixture&, std::vector<AXElement>&)> second;
        bool found;
    };
    // emplace keeps an AXValue the caller already gave and otherwise sets 0, so the boxes made
    // here are off while the real one is on.
    auto box = [](AXFixture& f, std::map<std::string, AXValue> attributes) {
        attributes.emplace("AXValue", 0);
        return f.node("AXCheckBox", std::move(attributes));
    };
    const std::vector<Case> cases{
        {"alone", [](AXFixture&, std::vector<AXElement>&) {}, true},
        {"a check box without title or description",
         [&](AXFixture& f, std::vector<AXElement>& kids) {
             auto other = box(f, {});
             // These two codes are the absent answers, no value for the title and unsupported for
             // the description, so the child is passed over.
             f.force(Call::copyAttributeValue, other, "AXTitle", -25212);
             f.force(Call::copyAttributeValue, other, "AXDescription", -25205);
             kids.push_back(other);
         },
         true},
        {"a check box labelled otherwise", [&](AXFixture& f, std::vector<AXElement>& kids) {
             kids.push_back(box(f, {{"AXTitle", "Cycle"}}));
         },
         true},
        {"a twin whose title read fails",
         [&](AXFixture& f, std::vector<AXElement>& kids) {
             auto twin = box(f, {{"AXTitle", "Autopunch"}});
             // The label is there but its read fails with a code that does not mean absent, so the
             // child may be a twin and the search has to answer nothing.
             f.force(Call::copyAttributeValue, twin, "AXTitle", -25204);
             kids.push_back(twin);
         },
         false},
        {"a twin whose description read fails",
         [&](AXFixture& f, std::vector<AXElement>& kids) {
             auto twin = box(f, {{"AXDescription", "Autopunch"}});
             f.force(Call::copyAttributeValue, twin, "AXDescription", -25200);
             kids.push_back(twin);
         },
         false},
        {"a readable twin", [&](AXFixture& f, std::vector<AXElement>& kids) {
             kids.push_back(box(f, {{"AXDescription", "Autopunch"}}));
         },
         false},
        {"a child whose role cannot be read",
         [&](AXFixture& f, std::vector<AXElement>& kids) {
             auto odd = f.node("AXButton");
             // A button would not match, but with its role unread that cannot be known.
             f.force(Call::copyAttributeValue, odd, "AXRole", -25204);
             kids.push_back(odd);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AXFixture f;
        AXLogicProElements::Runtime logic;
        logic.ax = f.runtime;
        std::vector<AXElement> kids{f.node("AXCheckBox", {{"AXTitle", "Autopunch"}, {"AXValue", 1}})};
        // The extra child has to be in kids before the bar is built from them.
        c.second(f, kids);
        auto bar = f.node("AXGroup", {{"AXDescription", "Control Bar"}}, kids);
        auto found = TransportControls::findAutopunchCheckbox(bar, logic);
        ASSERT_EQ(found.has_value(), c.found);
        if (found) {
            // The pair holds the element and its state: true comes from AXValue 1, which no added
            // box has.
            EXPECT_EQ(found->first, kids.front());
            EXPECT_TRUE(found->second);
        }
    }
}

} // namespace
} // namespace corvane::testing
