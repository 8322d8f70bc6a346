/*
 * Keeps the generation and the entry count behind one mutex; a caller that reads both locks it
 * twice, so a reset can fall between the two reads.
 */
#include "Corvane/Sagas/SagaJournal.hpp"

namespace corvane {

SagaJournal::SagaJournal(std::size_t maxRecords, std::size_t compactCapacity)
    : maxRecords_(maxRecords), compactCapacity_(compactCapacity) {}

void SagaJournal::reset() {
    std::lock_guard guard(mutex_);
    generation_ += 1;
    entries_.clear();
    idempotencySet_.clear();
    outcomeBodies_.clear();
}

std::uint64_t SagaJournal::generation() const {
    std::lock_guard guard(mutex_);
    return generation_;
}

std::size_t SagaJournal::entryCount() const {
    std::lock_guard guard(mutex_);
    return entries_.size();
}

} // namespace corvane
