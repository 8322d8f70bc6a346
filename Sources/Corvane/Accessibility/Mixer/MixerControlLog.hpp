#pragma once

// The strip control lookups log each distinct refusal once per process; a test that expects one of
// those lines forgets the ones already written first.

namespace corvane::AXLogicProElements {

void forgetMixerControlLogForTesting();

} // namespace corvane::AXLogicProElements
