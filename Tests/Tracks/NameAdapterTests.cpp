// The exact-name adapter's hooks: unbound they let a rename go on; bound they decide, and each
// binding ends with its scope.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;

// Consulting passes the phase flag and the element to the bound hook and returns the hook's
// answer, or true when none is bound.
TEST(NameWriteHook, UnboundAnswersTrueAndABoundHookDecidesUntilItsScopeEnds) {
    EXPECT_TRUE(N::consultWriteHook(false, std::nullopt));
    std::vector<bool> phases;
    {
        N::NameWriteHookBinding bound([&](bool after, const std::optional<AXElement>&) {
            phases.push_back(after);
            // The answer depends on the phase: flag false gives true, flag true gives false. The
            // second result differs from the unbound default, so it must have come from the hook.
            return !after;
        });
        EXPECT_TRUE(N::consultWriteHook(false, std::nullopt));
        EXPECT_FALSE(N::consultWriteHook(true, std::nullopt));
    }
    // Two entries only: the consultation made before the binding never reached this hook.
    EXPECT_EQ(phases, (std::vector<bool>{false, true}));
    EXPECT_TRUE(N::consultWriteHook(true, std::nullopt)) << "the binding ended with its scope";
}

TEST(NameWriteHook, TheEditorFormBindsTheEditorIdentityForOneConsultationOnly) {
    AXFixture t;
    AXElement editor = t.node("AXTextField");
    EXPECT_TRUE(N::consultWriteHookForEditor(false, editor)) << "no hook bound";
    std::vector<std::optional<AXElement>> seenIdentity;
    std::vector<std::optional<AXElement>> seenElement;
    // Records both the identity current during the call and the element handed over. The identity
    // is copied out, since it is gone once the consultation returns.
    N::NameWriteHookBinding bound([&](bool, const std::optional<AXElement>& element) {
        const auto* identity = N::MenuEditorIdentity::current();
        seenIdentity.push_back(identity ? std::optional<AXElement>(identity->editor) : std::nullopt);
        seenElement.push_back(element);
        return true;
    });
    EXPECT_TRUE(N::consultWriteHookForEditor(true, editor));
    // Same phase and same editor as the line before, so the form of the call is the only
    // difference between the two recorded identities.
    EXPECT_TRUE(N::consultWriteHook(true, editor));
    ASSERT_EQ(seenIdentity.size(), 2u);
    EXPECT_EQ(seenIdentity[0], std::optional<AXElement>(editor)) << "bound while the hook is asked";
    EXPECT_EQ(seenIdentity[1], std::nullopt) << "the plain form binds no identity";
    EXPECT_EQ(seenElement[0], std::optional<AXElement>(editor));
    EXPECT_EQ(N::MenuEditorIdentity::current(), nullptr) << "the identity ends with the consultation";
}

// An application whose focused element is the text field, with Logic Pro as the focused
// application. A test breaks one condition by changing a member or an attribute.
struct FocusTree : AXFixture {
    AXElement application = app();
    AXElement field = node("AXTextField");
    AXElement other = node("AXButton");
    AXLogicProElements::Runtime logic;
    FocusTree() {
        logic.ax = runtime;
        // The lambdas read the members through this at call time, so a later change to a process
        // id takes effect. They also tie the runtime to this object: a copied FocusTree would
        // still read the original's members.
        logic.logicProPID = [this] { return logicPID; };
        logic.focusedApplicationPID = [this] { return focusedPID; };
        tree->setAttribute(application, "AXFocusedUIElement", AXValue(field));
        // A stale "frontmost" flag must not stand in for the focused application's process.
        tree->setAttribute(application, "AXFrontmost", AXValue(true));
    }
    // Members are initialized before the constructor body runs, although these stand below it.
    // Equal ids mean Logic Pro has the focus; an empty one stands for an unreadable process.
    std::optional<std::int32_t> logicPID = pid;
    std::optional<std::int32_t> focusedPID = pid;
};

TEST(NameFocusTracking, SnapshotsOnlyWhileTrackingAndReprovesFocusAndFront) {
    FocusTree t;
    int pidReads = 0;
    // Replaces the provider with a counting one, which shows whether the interface was consulted
    // at all.
    t.logic.logicProPID = [&] {
        ++pidReads;
        return std::optional<std::int32_t>(AXFixture::pid);
    };
    EXPECT_FALSE(N::focusedElementUnderCustody(t.logic));
    EXPECT_EQ(pidReads, 0) << "custody not required: the interface is not touched";
    EXPECT_TRUE(N::focusStillHeldOn(std::nullopt, t.logic)) << "no tracking, no snapshot needed";
    // Lives to the end of the test, so the cases below run under tracking as well.
    N::NameFocusTrackingBinding tracking;
    auto snapshot = N::focusedElementUnderCustody(t.logic);
    ASSERT_EQ(snapshot, t.field);
    EXPECT_FALSE(N::focusStillHeldOn(std::nullopt, t.logic)) << "tracking without a snapshot proves nothing";
    struct Case {
        std::string name;
        // Applied to a fresh tree before the check. The expected element stays f.field, so a case
        // fails to hold only through its own change.
        std::function<void(FocusTree&)> change;
        bool held;
    };
    const std::vector<Case> cases{
        {"unchanged", [](FocusTree&) {}, true},
        {"focus moved", [](FocusTree& f) { f.tree->setAttribute(f.application, "AXFocusedUIElement", AXValue(f.other)); },
         false},
        {"another application has the keyboard focus", [](FocusTree& f) { f.focusedPID = AXFixture::pid + 1; },
         false},
        {"focused application unreadable", [](FocusTree& f) { f.focusedPID.reset(); }, false},
        {"Logic Pro's process unreadable", [](FocusTree& f) { f.logicPID.reset(); }, false},
        {"no focused element", [](FocusTree& f) {
             // The attribute stays set, but reading it is forced to return an error; a focus that
             // cannot be read counts as not held.
             f.force(platform::AXCall::copyAttributeValue, f.application, "AXFocusedUIElement", -25212);
         },
         false},
    };
    for (const auto& c : cases) {
        FocusTree f;
        c.change(f);
        EXPECT_EQ(N::focusStillHeldOn(f.field, f.logic), c.held) << c.name;
    }
    // The request lost the mutation gate: refused before any interface read.
    FocusTree f;
    int reads = 0;
    f.logic.logicProPID = [&] {
        ++reads;
        return std::optional<std::int32_t>(AXFixture::pid);
    };
    OperationTraceContext::Fields fields;
    // The tree is as in the unchanged case, where focus was held, so the refusal can only come
    // from this answer.
    fields.ownsGate = [] { return false; };
    OperationTraceContext::Binding request(OperationTraceContext::make(fields));
    EXPECT_FALSE(N::focusStillHeldOn(f.field, f.logic));
    EXPECT_EQ(reads, 0) << "continuation is asked first";
}

TEST(NameAdapterBindings, EditorIdentityAndTheFirstTransportOffered) {
    FocusTree t;
    EXPECT_EQ(N::MenuEditorIdentity::current(), nullptr);
    {
        // The identity is current only inside this block; before and after it the lookup gives
        // null.
        N::MenuEditorIdentity::Binding bound({t.field});
        ASSERT_NE(N::MenuEditorIdentity::current(), nullptr);
        EXPECT_EQ(N::MenuEditorIdentity::current()->editor, t.field);
    }
    EXPECT_EQ(N::MenuEditorIdentity::current(), nullptr);

    N::NameFocusTransport first, second;
    // Only the first transport gets this function, so finding it set in the kept one below tells
    // the two apart.
    first.canPostEvents = [] { return true; };
    EXPECT_FALSE(N::NameFocusTransportHolder::offer(first)) << "no holder bound";
    // Constructing the holder also binds it, which is how the static offer finds a place to store
    // the transport.
    N::NameFocusTransportHolder holder;
    EXPECT_TRUE(N::NameFocusTransportHolder::offer(first));
    EXPECT_FALSE(N::NameFocusTransportHolder::offer(second)) << "the first one is kept";
    auto kept = holder.held();
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->canPostEvents);
    EXPECT_TRUE(kept->canPostEvents());
}

TEST(NameAdapterBindings, ConcurrentOffersToOneBoxKeepExactlyOneTransport) {
    N::NameFocusTransportHolder holder;
    N::NameFocusTransportHolder* box = &holder;
    // Atomic because eight threads may increment it at once.
    std::atomic<int> accepted{0};
    std::vector<std::thread> writers;
    // The index is captured by value, since the loop changes it while earlier threads are still
    // running.
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&, i] {
            // Each writer thread binds the request's box as its own, the way a child task inherits it.
            N::NameFocusTransportHolder::Adoption adopt(*box);
            N::NameFocusTransport transport;
            transport.canPostEvents = [i] { return i % 2 == 0; };
            if (N::NameFocusTransportHolder::offer(transport)) ++accepted;
        });
    // All threads must finish before the results are read, and before the holder and counter they
    // refer to go out of scope.
    for (auto& writer : writers) writer.join();
    // Of eight offers one is accepted and seven are refused. Which thread wins is left open, so
    // only the count and the presence of a transport are checked.
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_TRUE(holder.held());
}

} // namespace
} // namespace corvane::testing
