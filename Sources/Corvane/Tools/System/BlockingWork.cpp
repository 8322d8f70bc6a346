/*
 * Holds the support bundle's worker pool as a function-local static, built once even when first
 * calls overlap.
 */
#include "Corvane/Tools/System/BlockingWork.hpp"

namespace corvane::SystemDispatcher {

WorkerPool& blockingWorkQueue() {
    static WorkerPool pool("corvane.support-bundle.blocking", WorkerPool::Limits{8, 64});
    return pool;
}

} // namespace corvane::SystemDispatcher
