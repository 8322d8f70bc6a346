#pragma once

// The proof that a track selection took: the header row at the index must read AXSelected 1. A
// verified write trusts the selection it made only once Logic Pro shows it.

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace VerifiedPluginChecks {

// Up to six reads of the header row, the first at once and each later one after 100 ms on the
// runtime's sleep; the rows are listed afresh every time. True at the first read that shows the row
// selected. Cancellation only drops the remaining pauses: the reads still run and decide.
bool awaitTrackSelectionReadback(int trackIndex, const AXLogicProElements::Runtime& runtime);

} // namespace VerifiedPluginChecks
} // namespace corvane
