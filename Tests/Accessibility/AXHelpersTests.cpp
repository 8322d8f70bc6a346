/*
 * Checks how the Accessibility helpers turn platform answers into values, errors or silence. The
 * reader tests store or force an answer on an element and compare the status readers, which keep
 * the error code, with the plain ones, which show a failure as an absent value. The help-text
 * tests bind a guard or a memo and then read AXHelp through those same readers, counting the
 * questions put to the guard and the calls that reach the tree. A binding lasts until its block
 * ends, so the nesting and order of declarations decide which guard answers.
 */
#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using platform::AXCall;
namespace H = corvane::AXHelpers;

namespace {

// Folds success and failure into one string, so a failed comparison prints the code that was
// returned.
std::string codeOf(const H::ValueResult& r) { return r ? "ok" : r.error().code(); }

} // namespace

TEST(AXHelpersReaders, StatusAndPlainFamiliesOverForcedStatuses) {
    struct Case {
        const char* name;
        // A forced status wins over a stored value: the invalid element row stores "Bass" and
        // still expects -25202.
        std::optional<std::int32_t> forced;
        std::optional<AXValue> stored;
        std::string statusCode;   // "ok" or the error code of the status reader
        bool stringPresent;       // the typed string value, status family
        bool plainPresent;        // the plain reader
    };
    // The status reader separates a failed read from a successful one without a usable string. The
    // number 3 stored as AXTitle gives "ok" with no string, while a forced -25205 gives that code;
    // the plain reader answers both with nothing.
    const Case cases[] = {
        {"string value", std::nullopt, AXValue("Bass"), "ok", true, true},
        {"no value", H::kNoValue, std::nullopt, "-25212", false, false},
        {"unsupported", H::kAttributeUnsupported, std::nullopt, "-25205", false, false},
        {"invalid element", -25202, AXValue("Bass"), "-25202", false, false},
        {"wrong type is success with absent", std::nullopt, AXValue(std::int64_t{3}), "ok", false, false},
        {"absent attribute", std::nullopt, std::nullopt, "-25212", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree per row keeps one row's forced status from reaching the next.
        AXFixture f;
        auto e = f.node("AXStaticText");
        if (c.stored) f.tree->setAttribute(e, "AXTitle", *c.stored);
        if (c.forced) f.force(AXCall::copyAttributeValue, e, "AXTitle", *c.forced);
        auto r = H::readStringAttributeResult(e, "AXTitle", f.runtime);
        // A missing attribute on the substitute answers noValue; both count as "nothing there".
        if (std::string(c.name) == "absent attribute") {
            // This row is checked by meaning, so its statusCode is not compared; the plain
            // reader's check after the branch still applies to it.
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().isNothingThere());
        } else {
            EXPECT_EQ(r ? std::string("ok") : r.error().code(), c.statusCode);
            if (r) {
                EXPECT_EQ(r->has_value(), c.stringPresent);
            }
        }
        EXPECT_EQ(H::readStringAttribute(e, "AXTitle", f.runtime).has_value(), c.plainPresent);
    }
}

TEST(AXHelpersReaders, RuntimeWithoutStatusClosuresReportsFailuresAsAbsent) {
    AXFixture f;
    auto e = f.node("AXButton");
    f.force(AXCall::copyAttributeValue, e, "AXTitle", -25202);
    // Without this closure the reader has no status to report, so the forced -25202 comes back as
    // a success holding no value.
    f.runtime.attributeValueResult = nullptr;
    auto r = H::readStringAttributeResult(e, "AXTitle", f.runtime);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_value());
}

TEST(AXHelpersReaders, TypedConversions) {
    AXFixture f;
    auto child = f.node("AXButton");
    auto e = f.node("AXGroup");
    f.tree->setAttribute(e, "AXValue", AXValue(true));
    f.tree->setAttribute(e, "AXMinValue", AXValue(5.0));
    f.tree->setAttribute(e, "AXWindow", AXValue(child));
    // One string among the items is enough to reject the whole array; the child beside it is not
    // returned on its own.
    f.tree->setAttribute(e, "AXRows", AXValue(AXValue::Array{AXValue(child), AXValue("x")}));
    f.tree->setAttribute(e, "AXPosition", AXValue(AXPoint{1, 2}));
    f.tree->setAttribute(e, "AXSize", AXValue(AXPoint{1, 2}));
    EXPECT_EQ(H::readBoolAttribute(e, "AXValue", f.runtime), true);
    EXPECT_EQ(H::readDoubleAttribute(e, "AXMinValue", f.runtime), 5.0);
    EXPECT_EQ(H::readElementAttribute(e, "AXWindow", f.runtime), child);
    // An array holding a non-element item is not a list of elements.
    auto rows = H::readElementsAttributeResult(e, "AXRows", f.runtime);
    ASSERT_TRUE(rows);
    EXPECT_FALSE(rows->has_value());
    EXPECT_EQ(H::readPosition(e, f.runtime), (AXPoint{1, 2}));
    // A point stored where a size is expected is not a size.
    EXPECT_FALSE(H::readSize(e, f.runtime).has_value());
}

TEST(AXHelpersReaders, ChildrenAndElementArrays) {
    AXFixture f;
    auto a = f.node("AXButton");
    auto empty = f.node("AXGroup");
    auto good = f.node("AXGroup", {}, {a});
    auto bad = f.node("AXGroup");
    // Stored directly because node() accepts only elements as children, and this list needs a
    // number in it.
    f.tree->setAttribute(bad, "AXChildren", AXValue(AXValue::Array{AXValue(a), AXValue(std::int64_t{1})}));
    auto broken = f.node("AXGroup");
    f.force(AXCall::copyAttributeValue, broken, "AXChildren", -25202);

    auto r = H::readChildrenResult(good, f.runtime);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::vector<AXElement>{a});
    auto none = H::readChildrenResult(empty, f.runtime);
    // node() sets no children when given none, so either a "nothing there" error or an empty list
    // is accepted for a childless element.
    EXPECT_TRUE(!none ? none.error().isNothingThere() : none->empty());
    auto malformed = H::readChildrenResult(bad, f.runtime);
    ASSERT_FALSE(malformed);
    // Children are stricter than other element lists: a foreign item is an error here, whereas the
    // same kind of mix under AXRows reads as a success without a value.
    EXPECT_EQ(malformed.error().code(), "malformed_children");
    // The plain children closure never forges an element out of a non-element item.
    EXPECT_TRUE(f.runtime.children(bad).empty());
    auto failed = H::readChildrenResult(broken, f.runtime);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "-25202");

    f.tree->setAttribute(good, "AXTitle", AXValue("text"));
    auto notArray = H::readElementArrayAttributeResult(good, "AXTitle", f.runtime);
    ASSERT_TRUE(notArray);
    // A value of the wrong shape is reported through kind, not as an error, so a caller can tell
    // it from a missing value.
    EXPECT_EQ(notArray->kind, H::ElementArrayRead::Kind::notAnArray);
    f.runtime.attributeValueResult = nullptr;
    // AXRows was never set on this element, and with the status closure gone the read succeeds
    // with kind noValue.
    auto noValue = H::readElementArrayAttributeResult(good, "AXRows", f.runtime);
    ASSERT_TRUE(noValue);
    EXPECT_EQ(noValue->kind, H::ElementArrayRead::Kind::noValue);

    // Status 0 without a value counts as an empty list. A non-zero status is looked at before the
    // value, so the string "x" yields -25204 and not a complaint about its type.
    EXPECT_EQ(H::validatedElementArray(0, std::nullopt).value(), std::vector<AXElement>{});
    EXPECT_EQ(H::validatedElementArray(-25204, AXValue("x")).error().code(), "-25204");
}

TEST(AXHelpersReaders, ErrorCodesAndNames) {
    EXPECT_EQ(H::axErrorName(-25211), "apiDisabled");
    // A number with no known name gives an empty string.
    EXPECT_EQ(H::axErrorName(1), "");
    EXPECT_EQ(H::AXStatusError::malformedAttribute().code(), "malformed_attribute");
    // The malformed errors carry raw numbers at the very bottom of the 32-bit range, and their
    // code() is a word where a platform status gives its number as text.
    EXPECT_EQ(H::AXStatusError::malformedAttribute().raw, -2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the lowest value
    // cannot be spelled as a plain int literal.
    EXPECT_EQ(H::AXStatusError::malformedChildren().raw, -2147483647 - 1);
    EXPECT_EQ(H::AXStatusError::status(0).code(), "0");
    // One failure is spread over the requested names: two names give two results, and the second
    // carries the same -25204.
    auto failed = H::failedReadResults(H::AXStatusError::status(-25204), {"AXRole", "AXTitle"});
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(codeOf(failed[1]), "-25204");
}

TEST(AXHelpersActions, StatusAndStatusUnavailable) {
    AXFixture f;
    auto b = f.node("AXButton");
    f.tree->setActions(b, {"AXPress"});
    EXPECT_TRUE(H::performActionResult(b, "AXPress", f.runtime));
    // Forced only after the first press succeeded, so the failure below comes from this status and
    // not from a missing action.
    f.force(AXCall::performAction, b, "AXPress", -25206);
    auto r = H::performActionResult(b, "AXPress", f.runtime);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), H::AXActionError::withStatus(H::AXStatusError::status(-25206)));
    // An action without its status closure is an error of its own kind, unlike a reader, which
    // then answers success with no value. A caller therefore cannot mistake an unreported press
    // for a completed one.
    f.runtime.performActionResult = nullptr;
    auto u = H::performActionResult(b, "AXPress", f.runtime);
    ASSERT_FALSE(u);
    EXPECT_TRUE(u.error().isStatusUnavailable());
}

TEST(AXHelpersHelpGuard, GuardRefusesAndLatches) {
    AXFixture f;
    auto e = f.node("AXButton", {{"AXHelp", AXValue("Output slot")}});
    int stopAsked = 0;
    bool stopNow = false;
    // The second argument says whether help texts may be read at all. With false the read is
    // refused even though the stop rule answers false, yet the rule is still asked.
    auto guard = std::make_shared<H::HelpReadGuard>([&] { ++stopAsked; return stopNow; }, false);
    {
        H::HelpReadGuardBinding bind(guard);
        auto r = H::readStringAttributeResult(e, "AXHelp", f.runtime);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), "-25204");
        EXPECT_FALSE(H::readStringAttribute(e, "AXHelp", f.runtime).has_value());
        // Two reads, two questions: outside a single-question scope the guard asks again at each
        // read.
        EXPECT_EQ(stopAsked, 2);
        // Names that differ in case or by a trailing space are not AXHelp.
        f.tree->setAttribute(e, "axhelp", AXValue("x"));
        EXPECT_TRUE(H::readStringAttribute(e, "axhelp", f.runtime).has_value());
        EXPECT_EQ(stopAsked, 2);
    }
    // The refusals were made before the platform call, so the tree counted no read of AXHelp.
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, e, "AXHelp"), 0u);

    auto allowing = std::make_shared<H::HelpReadGuard>([&] { ++stopAsked; return stopNow; }, true);
    H::HelpReadGuardBinding bind(allowing);
    EXPECT_EQ(H::readStringAttribute(e, "AXHelp", f.runtime), "Output slot");
    // One stop answer is enough to latch the guard. Setting stopNow back to false does not reopen
    // it, and the unchanged count shows that the rule is not consulted again.
    stopNow = true;
    EXPECT_FALSE(H::readStringAttribute(e, "AXHelp", f.runtime).has_value());
    stopNow = false;
    int before = stopAsked;
    EXPECT_FALSE(H::readStringAttribute(e, "AXHelp", f.runtime).has_value());
    EXPECT_EQ(stopAsked, before) << "a latched guard no longer asks stop";
}

// One read of one proof asks the bound guard's stop rule once; a "stop" there still latches for good,
// another guard bound inside asks its own rule every time, and after the scope every read asks again.
TEST(AXHelpersHelpGuard, OneScopedReadAsksTheStopRuleOnce) {
    AXFixture f;
    auto a = f.node("AXButton", {{"AXHelp", AXValue("Output slot")}});
    auto b = f.node("AXButton", {{"AXHelp", AXValue("Input slot")}});
    int asked = 0;
    bool stopNow = false;
    auto guard = std::make_shared<H::HelpReadGuard>([&] { ++asked; return stopNow; }, true);
    H::HelpReadGuardBinding bind(guard);
    {
        // Ties itself to the guard bound at this moment, so the three reads below share one answer
        // although they touch two elements.
        H::HelpReadGuard::SingleQuestionScope one;
        EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Output slot");
        EXPECT_EQ(H::readStringAttribute(b, "AXHelp", f.runtime), "Input slot");
        EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Output slot");
        EXPECT_EQ(asked, 1) << "the read asked once, at its first help text";

        int innerAsked = 0;
        auto inner = std::make_shared<H::HelpReadGuard>([&] { ++innerAsked; return false; }, true);
        {
            // The inner guard takes over for this block and is asked at both reads, while the
            // outer count stays at 1.
            H::HelpReadGuardBinding nested(inner);
            EXPECT_TRUE(H::readStringAttribute(a, "AXHelp", f.runtime).has_value());
            EXPECT_TRUE(H::readStringAttribute(b, "AXHelp", f.runtime).has_value());
        }
        EXPECT_EQ(innerAsked, 2) << "a guard bound inside the scope is not the scope's";
        EXPECT_EQ(asked, 1);
    }
    // A new read asks afresh; a stop answered there latches and refuses after the scope as well.
    EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Output slot");
    // The scope's answer ended with it: this read raises the count from 1 to 2.
    EXPECT_EQ(asked, 2);
    {
        H::HelpReadGuard::SingleQuestionScope one;
        // Set before the scope's first read, so its single question is answered with stop. The
        // later reads of b are refused by the latch, although stopNow is false again by then.
        stopNow = true;
        EXPECT_FALSE(H::readStringAttribute(a, "AXHelp", f.runtime).has_value());
        stopNow = false;
        EXPECT_FALSE(H::readStringAttribute(b, "AXHelp", f.runtime).has_value());
    }
    EXPECT_FALSE(H::readStringAttribute(b, "AXHelp", f.runtime).has_value());
    EXPECT_TRUE(guard->refused());
    // The two calls are b's reads in the first scope, one under each guard; the two refused reads
    // of b added none.
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, b, "AXHelp"), 2u) << "refused reads never reach Logic Pro";

    // A guard that refuses every help text asks at each one inside the scope too.
    int refusingAsked = 0;
    {
        H::HelpReadGuardBinding refusing(
            std::make_shared<H::HelpReadGuard>([&] { ++refusingAsked; return false; }, false));
        // Opened after the refusing guard is bound, so that guard is the scope's own and the two
        // questions cannot be put down to nesting.
        H::HelpReadGuard::SingleQuestionScope one;
        EXPECT_FALSE(H::readStringAttribute(a, "AXHelp", f.runtime).has_value());
        EXPECT_FALSE(H::readStringAttribute(b, "AXHelp", f.runtime).has_value());
    }
    EXPECT_EQ(refusingAsked, 2);

    // Without a bound guard the scope does nothing.
    H::HelpReadGuardBinding none(nullptr);
    // The null binding also hides the outer guard, which is latched and still bound; were it in
    // force, the read below would be refused.
    H::HelpReadGuard::SingleQuestionScope unguarded;
    EXPECT_EQ(H::readStringAttribute(b, "AXHelp", f.runtime), "Input slot");
}

TEST(AXHelpersHelpGuard, MemoReadsOnceAndKeepsFailures) {
    AXFixture f;
    auto a = f.node("AXButton", {{"AXHelp", AXValue("Send slot")}});
    auto b = f.node("AXButton", {{"AXHelp", AXValue("Input slot")}});
    // Fails just once, so a second platform read would succeed and expose a memo that had dropped
    // the failure.
    f.force(AXCall::copyAttributeValue, b, "AXHelp", -25202, 1);
    auto samples = std::make_shared<H::StripHelpSamples>();
    H::StripHelpSamplesBinding bind(samples);
    EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Send slot");
    EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Send slot");
    // Two reads of a made one platform call; the second was answered from the memo.
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, a, "AXHelp"), 1u);
    // The first read failed; the memo keeps the failure although the platform would now answer.
    auto first = H::readStringAttributeResult(b, "AXHelp", f.runtime);
    auto second = H::readStringAttributeResult(b, "AXHelp", f.runtime);
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code(), "-25202");
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, b, "AXHelp"), 1u);

    // Once a bound guard latched, even memoised elements answer -25204.
    auto guard = std::make_shared<H::HelpReadGuard>([] { return true; }, true);
    H::HelpReadGuardBinding g(guard);
    // A new element trips the latch, so the refusal of a that follows shows the guard taking
    // precedence over the "Send slot" already held in the memo.
    auto c = f.node("AXButton", {{"AXHelp", AXValue("x")}});
    EXPECT_FALSE(H::readStringAttribute(c, "AXHelp", f.runtime).has_value()); // latches
    auto again = H::readStringAttributeResult(a, "AXHelp", f.runtime);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), "-25204");
}

TEST(AXHelpersHelpGuard, CancellationRefusalIsNotMemoised) {
    AXFixture f;
    auto a = f.node("AXButton", {{"AXHelp", AXValue("Send slot")}});
    auto samples = std::make_shared<H::StripHelpSamples>();
    // Bound across all the blocks below, so a refusal stored by mistake in one of them would
    // surface in the later reads.
    H::StripHelpSamplesBinding bind(samples);
    {
        // Cancellation is tried from two sources, this scope and then a request; both refuse with
        // -25204 before the tree is called.
        SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
        EXPECT_EQ(codeOf(H::readAttributeResult(a, "AXHelp", f.runtime)), "-25204");
    }
    {
        corvane::testsupport::GateHoldingRequest request;
        request.requestCancellation();
        EXPECT_EQ(codeOf(H::readAttributeResult(a, "AXHelp", f.runtime)), "-25204") << "the request's cancellation";
    }
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, a, "AXHelp"), 0u);
    // The proof that neither refusal was kept: the same memo now lets the read through and gets
    // the real text.
    EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Send slot") << "outside every request";
    {
        // The memo serves gate-less reads too: only cancellation stops it, not the gate or the deadline.
        corvane::testsupport::GateHoldingRequest late;
        late.reachDeadline();
        late.takeOverLease();
        EXPECT_EQ(H::readStringAttribute(a, "AXHelp", f.runtime), "Send slot");
    }
    // That one call was the read made outside the requests; the read after the deadline and the
    // lease takeover came from the memo.
    EXPECT_EQ(f.tree->callCount(AXCall::copyAttributeValue, a, "AXHelp"), 1u);
}
