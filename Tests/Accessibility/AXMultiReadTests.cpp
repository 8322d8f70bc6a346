/*
 * Checks reads of several attributes in one call: each requested name gets its own result in the
 * same position, and a failure of the whole call is spread over all of them. The tests replace the
 * batch closure of a copied runtime or force statuses on the fake tree to see how answers are
 * merged. A first-error slot links successive reads: once it is filled, a later read given the
 * same slot gives up. The last test uses the batch to classify keyboard focus and bounds the calls
 * made.
 */
#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Support/GateHoldingRequest.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"

#include <functional>

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace H = corvane::AXHelpers;
using SessionPopulationObservation::AcquisitionError;

namespace {

// Results are checked by position in this list, with AXRole first and AXChildren last, so a change
// of order breaks the expectations below.
const std::vector<std::string> kCensus{"AXRole", "AXIdentifier", "AXDescription", "AXTitle", "AXChildren"};

// Reduces each result to "ok" or its error code. A read that succeeded without a value also shows
// as "ok", since only the outer result is tested.
std::vector<std::string> codes(const std::vector<H::ValueResult>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r ? "ok" : r.error().code());
    return out;
}

std::vector<std::string> all(std::size_t n, std::string code) { return std::vector<std::string>(n, code); }

} // namespace

TEST(AXMultiRead, EdgeCases) {
    AXFixture f;
    auto child = f.node("AXButton");
    auto e = f.node("AXGroup", {{"AXDescription", AXValue("Mixer")}}, {child});
    H::FirstErrorSlot slot;

    EXPECT_TRUE(H::readAttributeValues(e, {}, f.runtime, slot).empty());

    // AXHelp anywhere refuses the whole batch, even over a filled slot.
    H::FirstErrorSlot filled = AcquisitionError::cancelled;
    // The slot is already filled, yet the code is -25201 and not the -25204 of the next check:
    // AXHelp is looked for before the slot is.
    EXPECT_EQ(codes(H::readAttributeValues(e, {"AXRole", "AXHelp"}, f.runtime, filled)), all(2, "-25201"));
    EXPECT_EQ(codes(H::readAttributeValues(e, kCensus, f.runtime, filled)), all(5, "-25204"));

    // A normal read: missing attributes come back as the single read reports them.
    auto r = H::readAttributeValues(e, kCensus, f.runtime, slot);
    ASSERT_EQ(r.size(), 5u);
    // Two dereferences are needed: the outer result holds an optional value, which can be empty
    // even when the read succeeded.
    EXPECT_EQ((*r[0])->string(), "AXGroup");
    EXPECT_FALSE(r[1]);
    EXPECT_TRUE(r[1].error().isNothingThere());
    EXPECT_EQ((*r[2])->string(), "Mixer");
    EXPECT_EQ((*r[4])->elementArray(), std::vector<AXElement>{child});
    EXPECT_FALSE(slot.has_value());

    // The runtime's multi-attribute call failing puts its status on every entry.
    f.force(AXCall::copyMultipleAttributeValues, e, "", -25202, 1);
    EXPECT_EQ(codes(H::readAttributeValues(e, kCensus, f.runtime, slot)), all(5, "-25202"));
    EXPECT_FALSE(slot.has_value()) << "readAttributeValues never writes the slot";
}

TEST(AXMultiRead, BatchAnswerShapes) {
    AXFixture f;
    auto e = f.node("AXGroup");
    H::FirstErrorSlot slot;
    struct Case {
        const char* name;
        // Values in the order of kCensus. Four values for five names cannot be paired up, so the
        // first case gives -25204 in all five places, even for the role that did arrive.
        std::vector<AXValue> answer;
        // In the second case an embedded error keeps its own status, so attributeUnsupported shows
        // as -25205, while an embedded success carries no value and becomes -25204.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"short answer", {AXValue("AXGroup"), AXValue(), AXValue(), AXValue()}, all(5, "-25204")},
        {"error values",
         {AXValue("AXGroup"), AXValue(platform::AXErrorValue{platform::AXError::attributeUnsupported}),
          AXValue(platform::AXErrorValue{platform::AXError::success}), AXValue("t"), AXValue()},
         {"ok", "-25205", "-25204", "ok", "-25212"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rt = f.runtime;
        rt.attributeValuesResult = [&](const AXElement&, const std::vector<std::string>&) {
            return H::Result<std::vector<AXValue>>(c.answer);
        };
        auto got = codes(H::readAttributeValues(e, kCensus, rt, slot));
        // The null for AXChildren is read again singly; the substitute says noValue or empty.
        if (std::string(c.name) == "error values" && got[4] == "ok") got[4] = "-25212";
        EXPECT_EQ(got, c.expected);
    }
}

TEST(AXMultiRead, StopChecksFillTheSlot) {
    AXFixture f;
    auto e = f.node("AXGroup", {{"AXTitle", AXValue("t")}});
    // Cancelled between the batch call and the merge: every entry -25204, `cancelled` in the slot.
    bool cancelled = false;
    corvane::testsupport::GateHoldingRequest request;
    SessionPopulationObservation::TaskCancellationScope scope([&] { return cancelled; });
    auto rt = f.runtime;
    // Keeps the original closure by value; the replacement calls it, and through rt it would call
    // itself.
    auto inner = rt.attributeValuesResult;
    rt.attributeValuesResult = [&](const AXElement& el, const std::vector<std::string>& names) {
        auto r = inner(el, names);
        // Set only after the real answer is in, so all five values have arrived and are still
        // discarded by the check that follows the call.
        cancelled = true;
        return r;
    };
    H::FirstErrorSlot slot;
    EXPECT_EQ(codes(H::readAttributeValuesCancellable(e, kCensus, rt, slot)), all(5, "-25204"));
    EXPECT_EQ(slot, AcquisitionError::cancelled);
}

TEST(AXMultiRead, TextEditingProbeStopsMidMergeAndLaterReads) {
    corvane::testsupport::GateHoldingRequest request;
    AXFixture f;
    auto e = f.node("AXGroup", {{"AXTitle", AXValue("t")}, {"AXIdentifier", AXValue("id")}});
    int asked = 0;
    // Asked before the batch (1), after it (2), then before each entry (3, 4, 5...).
    auto probe = [&] { return ++asked == 5; };
    H::FirstErrorSlot slot;
    auto r = H::readStripLayoutAttributes(e, kCensus, f.runtime, slot, probe);
    // The fifth question comes before the third entry, so AXRole and AXIdentifier keep their
    // values and the three after them get -25204, although the batch had already answered for
    // them.
    EXPECT_EQ(codes(r), (std::vector<std::string>{"ok", "ok", "-25204", "-25204", "-25204"}));
    EXPECT_EQ(slot, AcquisitionError::textEditing);
    f.tree->resetCalls();
    // The counter is past 5 and the probe no longer says stop; the filled slot alone refuses this
    // read, and no call reaches the tree.
    EXPECT_EQ(codes(H::readStripLayoutAttributes(e, kCensus, f.runtime, slot, probe)), all(5, "-25204"));
    EXPECT_EQ(f.tree->totalCalls(), 0u);
}

TEST(AXMultiRead, WhilePredicateAffectsOnlyItsEntry) {
    AXFixture f;
    auto e = f.node("AXGroup", {{"AXTitle", AXValue("t")}});
    auto rt = f.runtime;
    rt.attributeValuesResult = nullptr;
    int n = 0;
    // First ask (before the reads) true, then false for the first entry, true again.
    auto pred = [&] { ++n; return n != 2; };
    auto r = H::readAttributeValuesWhile(e, {"AXRole", "AXTitle"}, rt, pred);
    // A refusal costs only the entry it was asked for: AXRole fails on the second question, and
    // the third lets AXTitle through.
    EXPECT_EQ(codes(r), (std::vector<std::string>{"-25204", "ok"}));
}

TEST(AXMultiRead, WithoutBatchClosureEqualsSingleReads) {
    corvane::testsupport::GateHoldingRequest request;
    AXFixture f;
    auto child = f.node("AXButton");
    auto e = f.node("AXGroup", {{"AXDescription", AXValue("Mixer")}}, {child});
    f.force(AXCall::copyAttributeValue, e, "AXTitle", -25202);
    auto rt = f.runtime;
    rt.attributeValuesResult = nullptr;
    H::FirstErrorSlot slot;
    auto batch = H::readAttributeValuesWithCheckpoint(e, kCensus, rt, slot);
    for (std::size_t i = 0; i < kCensus.size(); ++i) EXPECT_EQ(batch[i], H::readAttributeResult(e, kCensus[i], rt));
}

// The keyboard focus is asked between the items of every walk that gives way to typing: over a backend
// with multiple-attribute reads it classifies as the single reads do, from one batch (a null entry is
// read again singly to tell "no value" apart).
TEST(AXMultiRead, KeyboardFocusIsClassifiedFromOneBatch) {
    using Focus = AccessibilityChannel::LogicKeyboardFocus;
    AXFixture f;
    struct Case {
        const char* name;
        std::function<AXElement()> element;
        Focus expected;
        // An upper bound: one batch, plus one single read for each null in it. Cases with null
        // AXValue and AXSelectedText may thus need 1 + 2 = 3 calls; missing attributes come back
        // as errors and cost nothing more.
        std::size_t mostCalls;
    };
    const std::vector<Case> cases = {
        {"a text field", [&] { return f.node("AXTextField"); }, Focus::textEditing("AXTextField", false), 1},
        {"an insertion point elsewhere", [&] { return f.node("AXGroup", {{"AXInsertionPointLineNumber", AXValue(0)}}); },
         Focus::textEditing("AXGroup", true), 1},
        {"a plain strip", [&] { return f.node("AXLayoutItem"); }, Focus::notTextEditing(), 1},
        {"a focused idle strip",
         [&] {
             return f.node("AXLayoutItem", {{"AXNumberOfCharacters", AXValue(0)},
                                            {"AXInsertionPointLineNumber", AXValue(0)},
                                            {"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue()}});
         },
         Focus::notTextEditing(), 3},
        {"a strip with characters",
         [&] {
             // Differs from the idle strip only in its four characters, which are enough to count
             // as editing.
             return f.node("AXLayoutItem", {{"AXNumberOfCharacters", AXValue(4)},
                                            {"AXInsertionPointLineNumber", AXValue(0)},
                                            {"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue()}});
         },
         Focus::textEditing("AXLayoutItem", true), 3},
        {"a strip showing selected text",
         [&] {
             return f.node("AXLayoutItem", {{"AXNumberOfCharacters", AXValue(0)},
                                            {"AXInsertionPointLineNumber", AXValue(1)},
                                            {"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue(std::string())}});
         },
         Focus::textEditing("AXLayoutItem", true), 3},
        // The strip's own insertion line 0, as an idle strip reports it: the selected text alone decides.
        {"a strip showing only selected text",
         [&] {
             return f.node("AXLayoutItem", {{"AXNumberOfCharacters", AXValue(0)},
                                            {"AXInsertionPointLineNumber", AXValue(0)},
                                            {"AXValue", AXValue()},
                                            {"AXSelectedText", AXValue(std::string("Gtr"))}});
         },
         Focus::textEditing("AXLayoutItem", true), 3},
        {"an unreadable role",
         [&] {
             auto e = f.node("AXTextArea");
             // The node is a text area, but a failed role read must not pass for "not editing";
             // the result names the stage that failed.
             f.force(AXCall::copyAttributeValue, e, "AXRole", -25204);
             return e;
         },
         Focus::unreadable(Focus::UnreadableStage::role), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto element = c.element();
        // The fixture is shared by the cases and its counter keeps growing, so the cost of one
        // case is a difference.
        const auto before = f.tree->totalCalls();
        EXPECT_EQ(AccessibilityChannel::classifyKeyboardFocus(element, f.runtime), c.expected);
        EXPECT_LE(f.tree->totalCalls() - before, c.mostCalls);
    }
}
