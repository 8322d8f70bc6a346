// One read's memory of what it has read: each element is asked once, in one multiple-attribute read
// (a control's own attributes in one more), and answers exactly as the single reads would; a read
// made again under FreshReads and AXHelp are always read afresh, AXHelp still guarded; a press or a
// write forgets; once the scope ends the runtime it handed out reads straight through.

#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/AXReadMemo.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace H = corvane::AXHelpers;

namespace {

std::string shown(const H::ValueResult& r) {
    if (!r) return "error " + r.error().code();
    if (!*r) return "absent";
    return (*r)->describe();
}

struct Scene {
    AXFixture f;
    AXElement child = f.node("AXButton");
    AXElement group = f.node("AXGroup", {{"AXDescription", AXValue("Mixer")}, {"AXValue", AXValue()},
                                         {"AXHelp", AXValue("Output slot.")}},
                             {child});
    std::size_t calls() const { return f.tree->totalCalls(); }
};

} // namespace

TEST(AXReadMemo, EachElementIsAskedOnceAndAnswersAsTheSingleReadsDo) {
    Scene s;
    // Present, missing, a stored null, the children, and one the batch does not carry.
    const std::vector<std::string> names{"AXRole", "AXDescription", "AXTitle", "AXValue", "AXChildren", "AXEnabled"};
    std::vector<std::string> plain;
    for (const auto& n : names) plain.push_back(shown(H::readAttributeResult(s.group, n, s.f.runtime)));
    s.f.tree->resetCalls();

    AXReadMemo memo(s.f.runtime);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(shown(H::readAttributeResult(s.group, names[i], memo.ax())), plain[i]) << names[i];
        EXPECT_EQ(memo.ax().children(s.group), std::vector<AXElement>{s.child});
    }
    // One batch for the element and one for its control attributes (AXValue is one); the stored null
    // and the unbatched attribute are read singly, once.
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyMultipleAttributeValues), 2u);
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyAttributeValue), 2u);
    EXPECT_EQ(s.calls(), 4u);

    // An attribute the walks do not read is asked alone, and only when a reader asks for it.
    EXPECT_EQ(shown(H::readAttributeResult(s.child, "AXSize", memo.ax())),
              shown(H::readAttributeResult(s.child, "AXSize", s.f.runtime)));
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyMultipleAttributeValues, s.child), 0u);
    s.f.tree->resetCalls();

    // A batch the walks ask for is answered from what was read.
    auto batch = memo.ax().attributeValuesResult(s.group, {"AXRole", "AXDescription", "AXChildren"});
    ASSERT_TRUE(batch);
    EXPECT_EQ((*batch)[1], AXValue("Mixer"));
    EXPECT_EQ(s.calls(), 0u);
}

TEST(AXReadMemo, AControlsAttributesComeInOneCallAndAReadMadeAgainReachesTheApplication) {
    AXFixture f;
    AXElement slider = f.node("AXSlider", {{"AXSubrole", AXValue("AXFader")}, {"AXRoleDescription", AXValue("slider")},
                                           {"AXValue", AXValue(0.5)}, {"AXMinValue", AXValue(0.0)},
                                           {"AXMaxValue", AXValue(1.0)}});
    AXElement strip = f.node("AXLayoutItem", {}, {slider});
    const std::vector<std::string> names{"AXSubrole", "AXRoleDescription", "AXValue", "AXMinValue", "AXMaxValue",
                                         "AXParent"};
    std::vector<std::string> plain;
    for (const auto& n : names) plain.push_back(shown(H::readAttributeResult(slider, n, f.runtime)));
    f.tree->resetCalls();

    AXReadMemo memo(f.runtime);
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(shown(H::readAttributeResult(slider, names[i], memo.ax())), plain[i]) << names[i];
    EXPECT_EQ(f.tree->totalCalls(), 1u) << "six attributes, one call";

    // The second reading a proof makes to see the value hold is a second read.
    f.tree->setAttribute(slider, "AXValue", AXValue(0.75));
    const auto moved = shown(H::readAttributeResult(slider, "AXValue", f.runtime));
    ASSERT_NE(moved, plain[2]);
    EXPECT_EQ(shown(H::readAttributeResult(slider, "AXValue", memo.ax())), plain[2]) << "within the read";
    f.tree->resetCalls();
    {
        H::FreshReads again;
        EXPECT_EQ(shown(H::readAttributeResult(slider, "AXValue", memo.ax())), moved);
        EXPECT_EQ(memo.ax().children(strip), std::vector<AXElement>{slider});
        EXPECT_EQ(memo.ax().children(strip), std::vector<AXElement>{slider});
    }
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, slider, "AXValue"), 1u);
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, strip, "AXChildren"), 2u) << "each read made again";
}

TEST(AXReadMemo, AFailedEntryIsAnsweredWithItsStatus) {
    Scene s;
    s.f.force(AXCall::copyAttributeValue, s.group, "AXDescription", -25202);
    const auto plain = shown(H::readAttributeResult(s.group, "AXDescription", s.f.runtime));
    ASSERT_EQ(plain, "error -25202");
    AXReadMemo memo(s.f.runtime);
    EXPECT_EQ(shown(H::readAttributeResult(s.group, "AXDescription", memo.ax())), plain);
    EXPECT_EQ(shown(H::readAttributeResult(s.group, "AXRole", memo.ax())), "\"AXGroup\"");

    // A failed batch leaves the single read to answer.
    Scene t;
    t.f.force(AXCall::copyMultipleAttributeValues, t.group, "", -25204);
    AXReadMemo other(t.f.runtime);
    EXPECT_EQ(shown(H::readAttributeResult(t.group, "AXDescription", other.ax())), "\"Mixer\"");
}

TEST(AXReadMemo, HelpIsReadAfreshEveryTimeAndStillGuarded) {
    Scene s;
    AXReadMemo memo(s.f.runtime);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(shown(H::readAttributeResult(s.group, "AXHelp", memo.ax())), "\"Output slot.\"");
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyAttributeValue, s.group, "AXHelp"), 2u);

    int asked = 0;
    auto guard = std::make_shared<H::HelpReadGuard>([&] { return ++asked > 0; }, true);
    H::HelpReadGuardBinding bound(guard);
    EXPECT_FALSE(H::readAttributeResult(s.group, "AXHelp", memo.ax())) << "the guard refuses";
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyAttributeValue, s.group, "AXHelp"), 2u);
    EXPECT_FALSE(memo.ax().attributeValuesResult(s.group, {"AXRole", "AXHelp"}).value().empty())
        << "a batch with AXHelp goes to the application as asked";
    EXPECT_EQ(s.f.tree->callCount(AXCall::copyMultipleAttributeValues, s.group, "AXRole,AXHelp"), 1u);
}

TEST(AXReadMemo, APressOrAWriteForgetsWhatWasRead) {
    struct Change {
        const char* name;
        std::function<void(const H::Runtime&, const AXElement&)> make;
    };
    const std::vector<Change> changes{
        {"press", [](const H::Runtime& ax, const AXElement& e) { ax.performAction(e, "AXPress"); }},
        {"press with status", [](const H::Runtime& ax, const AXElement& e) { (void)ax.performActionResult(e, "AXPress"); }},
        {"write", [](const H::Runtime& ax, const AXElement& e) { ax.setAttributeValue(e, "AXValue", AXValue(1)); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        Scene s;
        s.f.tree->setActions(s.child, {"AXPress"});
        s.f.tree->setSettable(s.child, "AXValue", true);
        AXReadMemo memo(s.f.runtime);
        EXPECT_EQ(H::readStringAttribute(s.group, "AXDescription", memo.ax()), "Mixer");
        s.f.tree->setAttribute(s.group, "AXDescription", AXValue("Mixer 2"));
        EXPECT_EQ(H::readStringAttribute(s.group, "AXDescription", memo.ax()), "Mixer") << "within the read";
        change.make(memo.ax(), s.child);
        EXPECT_EQ(H::readStringAttribute(s.group, "AXDescription", memo.ax()), "Mixer 2");
    }
}

TEST(AXReadMemo, AfterTheScopeTheRuntimeReadsStraightThrough) {
    Scene s;
    std::optional<AXLogicProElements::Runtime> kept;
    {
        AXReadMemo memo(AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(AXFixture::pid); },
                                                          s.f.runtime));
        EXPECT_EQ(H::readStringAttribute(s.group, "AXDescription", memo.logic().ax), "Mixer");
        kept = memo.logic();
    }
    s.f.tree->setAttribute(s.group, "AXDescription", AXValue("Mixer 2"));
    s.f.tree->resetCalls();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(H::readStringAttribute(s.group, "AXDescription", kept->ax), "Mixer 2");
    EXPECT_EQ(kept->ax.children(s.group), std::vector<AXElement>{s.child});
    EXPECT_EQ(s.calls(), 3u) << "every read reaches the application";
}
