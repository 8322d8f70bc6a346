// One look at the interface: each attribute of each element is read once, through every reader form,
// except under a fresh read, which reaches the interface and becomes the look's answer; a press
// forgets the look, and once the look ends its runtime (and every copy of it) reads the interface.

#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace H = corvane::AXHelpers;

namespace {

// The same five attributes that the first touch of an element asks for, so a batch of exactly
// these can be answered later without another call. AXValue is left out on purpose of the counts:
// reading it costs a call of its own in a common look.
const std::vector<std::string> kBatch{"AXRole", "AXIdentifier", "AXDescription", "AXTitle", "AXChildren"};

// Counts single-attribute calls only. An attribute that arrived through a batch leaves this at 0,
// which is how the tests tell the two routes apart.
std::size_t reads(AXFixture& f, const AXElement& e, const char* attribute) {
    return f.tree->callCount(AXCall::copyAttributeValue, e, attribute);
}
// Counts calls, not attributes: one batch of five names adds 1.
std::size_t batches(AXFixture& f, const AXElement& e) {
    return f.tree->callCount(AXCall::copyMultipleAttributeValues, e);
}

TEST(MemoizedReads, EachAttributeIsReadOnceInAnyForm) {
    AXFixture f;
    auto child = f.node("AXButton");
    auto e = f.node("AXGroup", {{"AXDescription", AXValue("Mixer")}, {"AXValue", AXValue(3.0)}}, {child});
    H::MemoizedReads look(f.runtime);
    const auto& rt = look.runtime();
    // As the first read of the element, this one sets off the batch. The title and the children
    // read next are already answered by it, the missing title as a failure.
    EXPECT_EQ(H::readStringAttribute(e, "AXDescription", rt), std::optional<std::string>("Mixer"));
    EXPECT_TRUE(H::readAttributeResult(e, "AXTitle", rt).error().isNothingThere());
    EXPECT_EQ(rt.children(e), std::vector<AXElement>{child});
    // AXValue is not in the first touch's batch, so this is the one single read that the last
    // count of the test expects.
    EXPECT_EQ(H::readAttribute(e, "AXValue", rt), std::optional<AXValue>(AXValue(3.0)));
    EXPECT_EQ(batches(f, e), 1u) << "the first touch asks for role, identifier, description, title and children";

    // From here on the same attributes are asked for through other reader forms. The counts below
    // must stay as they are, so the forms have to share one store of answers.
    EXPECT_EQ(H::readStringAttributeResult(e, "AXDescription", rt).value(), std::optional<std::string>("Mixer"));
    auto missing = H::readAttributeResult(e, "AXTitle", rt);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNothingThere()) << "a failure is the look's answer too";
    EXPECT_EQ(H::readChildrenResult(e, rt).value(), std::vector<AXElement>{child});
    EXPECT_EQ(H::readAttributeResult(e, "AXValue", rt).value(), std::optional<AXValue>(AXValue(3.0)));
    EXPECT_EQ(batches(f, e), 1u);
    for (const auto& name : {"AXRole", "AXDescription", "AXTitle", "AXChildren"}) EXPECT_EQ(reads(f, e, name), 0u) << name;
    EXPECT_EQ(reads(f, e, "AXValue"), 1u);
}

TEST(MemoizedReads, AFreshReadReachesTheInterfaceAndBecomesTheLooksAnswer) {
    AXFixture f;
    auto e = f.node("AXStaticText", {{"AXValue", AXValue("Bass")}, {"AXDescription", AXValue("Track Name")}});
    H::MemoizedReads look(f.runtime);
    const auto& rt = look.runtime();
    EXPECT_EQ(H::readStringAttribute(e, "AXDescription", rt), std::optional<std::string>("Track Name"));
    EXPECT_EQ(H::readStringAttribute(e, "AXValue", rt), std::optional<std::string>("Bass"));
    // The tree changes without the look being told. "Bass" therefore remains its answer until
    // something reads past it.
    f.tree->setAttribute(e, "AXValue", AXValue("Keys"));
    f.tree->setAttribute(e, "AXDescription", AXValue("Name"));
    EXPECT_EQ(H::readStringAttribute(e, "AXValue", rt), std::optional<std::string>("Bass")) << "the look's answer";
    {
        // Works through its lifetime and is not handed to the readers: the reads up to the closing
        // brace go to the interface although they use the same runtime.
        H::FreshReads fresh;
        EXPECT_EQ(H::readStringAttribute(e, "AXValue", rt), std::optional<std::string>("Keys"));
        EXPECT_EQ(H::readStringAttributeResult(e, "AXDescription", rt).value(), std::optional<std::string>("Name"))
            << "read ahead in the first touch's batch, read again";
        // Both attributes were read afresh just above, yet this batch goes out again. Within the
        // scope a fresh answer does not stand in for the next fresh read.
        H::FirstErrorSlot slot;
        auto batch = H::readAttributeValues(e, {"AXValue", "AXDescription"}, rt, slot);
        EXPECT_EQ((*batch[0])->string(), std::optional<std::string>("Keys"));
    }
    EXPECT_EQ(H::readStringAttribute(e, "AXValue", rt), std::optional<std::string>("Keys")) << "the fresh read's answer";
    // One read before the change and one fresh read make 2. The repeats outside the scope cost
    // nothing, and the fresh batch counts under batches. AXDescription first came with a batch, so
    // only its fresh read counts as a single one.
    EXPECT_EQ(reads(f, e, "AXValue"), 2u);
    EXPECT_EQ(reads(f, e, "AXDescription"), 1u);
    EXPECT_EQ(batches(f, e), 2u) << "the first touch's, and the fresh one";
}

TEST(MemoizedReads, BatchesAnswerSingleReadsAndSingleReadsAnswerBatches) {
    AXFixture f;
    auto child = f.node("AXButton");
    auto e = f.node("AXGroup", {{"AXDescription", AXValue("Mixer")}}, {child});
    H::MemoizedReads look(f.runtime);
    const auto& rt = look.runtime();
    H::FirstErrorSlot slot;
    // Answers come back in the order of the names asked for, which lets the loop below pair both
    // batches with kBatch by index.
    auto first = H::readAttributeValues(e, kBatch, rt, slot);
    ASSERT_EQ(first.size(), kBatch.size());
    EXPECT_EQ(H::readStringAttribute(e, "AXRole", rt), std::optional<std::string>("AXGroup"));
    EXPECT_EQ(rt.children(e), std::vector<AXElement>{child});
    EXPECT_TRUE(H::readAttributeResult(e, "AXIdentifier", rt).error().isNothingThere());
    auto again = H::readAttributeValues(e, kBatch, rt, slot);
    ASSERT_EQ(again.size(), kBatch.size());
    for (std::size_t i = 0; i < kBatch.size(); ++i) {
        // Must stop the test on a mismatch, because the next lines take the value or the error of
        // both sides according to what the first batch holds. Successes are compared by value,
        // failures by their raw status.
        ASSERT_EQ(again[i].has_value(), first[i].has_value()) << kBatch[i];
        if (first[i]) EXPECT_EQ(*again[i], *first[i]) << kBatch[i];
        else EXPECT_EQ(again[i].error().raw, first[i].error().raw) << kBatch[i];
    }
    EXPECT_EQ(batches(f, e), 1u);
    EXPECT_EQ(reads(f, e, "AXRole") + reads(f, e, "AXIdentifier") + reads(f, e, "AXChildren"), 0u);

    // Single reads first: a later batch of what they read, failures included, needs no call.
    auto other = f.node("AXSlider", {{"AXValue", AXValue(7.0)}});
    (void)H::readAttributeResult(other, "AXValue", rt);
    (void)H::readAttributeResult(other, "AXMinValue", rt);
    // The first touch of this slider was a read of AXValue, which is not a common attribute and so
    // set off no batch. That is why the count for it is 0 here and not 1.
    auto batch = H::readAttributeValues(other, {"AXValue", "AXMinValue"}, rt, slot);
    EXPECT_EQ(batches(f, other), 0u);
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(*batch[0], std::optional<AXValue>(AXValue(7.0)));
    ASSERT_FALSE(batch[1]);
    EXPECT_TRUE(batch[1].error().isNothingThere());
}

// A look over controls reads an element's value, range, subrole and parent with its first
// read (and, on an element first read otherwise, with its first read of any of them); a common look
// reads nothing it was not asked for beyond the common attributes.
TEST(MemoizedReads, ALookOverControlsReadsTheirAttributesTogether) {
    // The same steps run once for each reach. Fixture and look are built anew inside the loop, so
    // the call counts of one pass cannot leak into the other.
    for (auto reach : {H::MemoizedReads::Reach::common, H::MemoizedReads::Reach::controls}) {
        const bool controls = reach == H::MemoizedReads::Reach::controls;
        SCOPED_TRACE(controls);
        AXFixture f;
        auto slider = f.node("AXSlider", {{"AXDescription", AXValue("Volume")},
                                          {"AXValue", AXValue(90.0)},
                                          {"AXMinValue", AXValue(0.0)},
                                          {"AXMaxValue", AXValue(233.0)}});
        H::MemoizedReads look(f.runtime, reach);
        const auto& rt = look.runtime();
        // Under controls this read also brings in value, range and subrole. Under common it brings
        // in the common attributes alone, and the four reads that follow each need a call.
        EXPECT_EQ(H::readStringAttribute(slider, "AXDescription", rt), std::optional<std::string>("Volume"));
        EXPECT_EQ(H::readAttribute(slider, "AXValue", rt), std::optional<AXValue>(AXValue(90.0)));
        EXPECT_EQ(H::readAttribute(slider, "AXMinValue", rt), std::optional<AXValue>(AXValue(0.0)));
        EXPECT_EQ(H::readAttribute(slider, "AXMaxValue", rt), std::optional<AXValue>(AXValue(233.0)));
        EXPECT_TRUE(H::readAttributeResult(slider, "AXSubrole", rt).error().isNothingThere());
        // Without an attribute name the count covers every single read of the slider. In a common
        // look these are AXValue, AXMinValue, AXMaxValue and AXSubrole, so 4; the missing subrole
        // costs a call like the others.
        const std::size_t singles = f.tree->callCount(AXCall::copyAttributeValue, slider);
        EXPECT_EQ(batches(f, slider), 1u);
        EXPECT_EQ(singles, controls ? 0u : 4u);

        // An element the look first read through a batch of its own: a look over controls asks for
        // their attributes in that same call.
        auto knob = f.node("AXSlider", {{"AXValue", AXValue(64.0)}, {"AXSubrole", AXValue("AXKnob")}});
        H::FirstErrorSlot slot;
        (void)H::readAttributeValues(knob, {"AXRole", "AXChildren"}, rt, slot);
        EXPECT_EQ(H::readAttribute(knob, "AXValue", rt), std::optional<AXValue>(AXValue(64.0)));
        EXPECT_TRUE(H::readAttribute(knob, "AXSubrole", rt).has_value());
        EXPECT_EQ(batches(f, knob), 1u);
        // The batch asked for AXRole and AXChildren only. A common look must then fetch AXValue
        // and AXSubrole one by one, which makes 2, while a look over controls already has both.
        EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, knob), controls ? 0u : 2u);
    }
}

TEST(MemoizedReads, APressForgetsTheLook) {
    AXFixture f;
    auto child = f.node("AXButton");
    f.tree->setActions(child, {"AXPress"});
    auto e = f.node("AXGroup", {{"AXHelp", AXValue("Mixer help")}}, {child});
    H::MemoizedReads look(f.runtime);
    const auto& rt = look.runtime();
    (void)H::readChildrenResult(e, rt);
    (void)H::readStringAttribute(e, "AXHelp", rt);
    // The child is pressed, but the counts below are those of its parent: the press drops the
    // answers for other elements too, not just for the one pressed.
    ASSERT_TRUE(rt.performAction(child, "AXPress"));
    (void)H::readChildrenResult(e, rt);
    (void)H::readStringAttribute(e, "AXHelp", rt);
    // The children come with a batch and AXHelp with a single read, so both routes are checked:
    // each is used once before the press and once after it, which gives 2 and 2.
    EXPECT_EQ(batches(f, e), 2u) << "after the press the element is new to the look";
    EXPECT_EQ(reads(f, e, "AXHelp"), 2u);
}

TEST(MemoizedReads, OnceTheLookEndsEveryCopyReadsTheInterface) {
    AXFixture f;
    auto e = f.node("AXGroup", {{"AXValue", AXValue("Tracks")}});
    // Declared outside the block so that the copy of the runtime outlives the look it was taken
    // from.
    std::optional<H::Runtime> kept;
    {
        H::MemoizedReads look(f.runtime);
        kept = look.runtime();
        EXPECT_EQ(H::readStringAttribute(e, "AXValue", *kept), std::optional<std::string>("Tracks"));
            EXPECT_EQ(H::readStringAttribute(e, "AXValue", *kept), std::optional<std::string>("Tracks"));
        // Two reads through the copy cost one call, so while the look lasts a copy shares its
        // answers.
        EXPECT_EQ(reads(f, e, "AXValue"), 1u);
    }
    // Changed only after the look has ended: a copy that still held the old answers would return
    // "Tracks" below.
    f.tree->setAttribute(e, "AXValue", AXValue("Mixer"));
        EXPECT_EQ(H::readStringAttribute(e, "AXValue", *kept), std::optional<std::string>("Mixer"));
    EXPECT_EQ(H::readStringAttribute(e, "AXValue", *kept), std::optional<std::string>("Mixer"));
    // One call during the look and two after it. The second read after the end is not saved
    // either, so the copy has stopped remembering altogether.
    EXPECT_EQ(reads(f, e, "AXValue"), 3u);
}

} // namespace
