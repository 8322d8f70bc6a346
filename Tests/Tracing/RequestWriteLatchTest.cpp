// The request's write latch: the first write and a stop race for it and the first settles it, so that
// "nothing was written" stays true once answered and a write made is never un-reported; a nested
// call's write is its parent's too.

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/RequestWriteLatch.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using State = RequestWriteLatch::State;

TEST(RequestWriteLatch, TheFirstOfWriteAndStopSettlesIt) {
    RequestWriteLatch written;
    EXPECT_TRUE(written.admitWrite(false));
    EXPECT_FALSE(written.stop()) << "a stop after the first write finds it made";
    EXPECT_TRUE(written.admitWrite(true)) << "once written, the call finishes what it started";
    EXPECT_EQ(written.state(), State::committed);

    RequestWriteLatch stopped;
    EXPECT_TRUE(stopped.stop());
    EXPECT_FALSE(stopped.admitWrite(false)) << "nothing is written after a stop that came first";
    stopped.commit();
    EXPECT_EQ(stopped.state(), State::stopped);

    // An asker past its own deadline is refused without settling the request's latch.
    RequestWriteLatch open;
    EXPECT_FALSE(open.admitWrite(true));
    EXPECT_EQ(open.state(), State::open);
    EXPECT_TRUE(open.admitWrite(false));
}

TEST(RequestWriteLatch, ANestedCallsWriteIsItsParentsAndAStoppedParentRefusesIt) {
    auto parent = std::make_shared<RequestWriteLatch>();
    RequestWriteLatch nested(parent);
    EXPECT_TRUE(nested.admitWrite(false));
    EXPECT_EQ(parent->state(), State::committed);

    auto stoppedParent = std::make_shared<RequestWriteLatch>();
    stoppedParent->stop();
    RequestWriteLatch refused(stoppedParent);
    EXPECT_FALSE(refused.admitWrite(false));
    EXPECT_EQ(refused.state(), State::open);
}

TEST(RequestWriteLatch, TheCurrentRequestsWriteEntriesAskItsLatch) {
    EXPECT_TRUE(OperationTraceContext::admitWriteOnCurrentRequest()) << "outside any request every write goes";
    auto latch = std::make_shared<RequestWriteLatch>();
    OperationTraceContext::Fields fields;
    bool cancelled = false;
    fields.cancellationRequested = [&cancelled] { return cancelled; };
    auto context = OperationTraceContext::make(std::move(fields), latch);
    OperationTraceContext::Binding scope(context);
    cancelled = true;
    EXPECT_FALSE(OperationTraceContext::admitWriteOnCurrentRequest());
    EXPECT_FALSE(OperationTraceContext::currentRequestStoppedBeforeWrite()) << "only the request's own stop settles it";
    latch->stop();
    EXPECT_TRUE(OperationTraceContext::currentRequestStoppedBeforeWrite());
    EXPECT_TRUE(context->makeChild()->writeLatch() == latch) << "a nested context shares the request's latch";
}

} // namespace
} // namespace corvane
