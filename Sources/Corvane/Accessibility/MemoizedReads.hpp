#pragma once

// One look at Logic Pro's interface: while a `MemoizedReads` lives, the runtime it hands out answers
// each attribute of each element from the first read that look made of it, so that the several
// readers of one observation (the header rows, the census, the strip readers...) do not read the same
// thing again. The first read of an element asks, in one multi-attribute read, for what nearly every
// reader asks of elements (role, identifier, description, title, children); any multi-attribute read
// fills every attribute it answered. An AXHelp read forgets the
// element's children, which Logic Pro may fill in only once its help was asked for, so a children
// read after it goes to the interface again. A press or a value write forgets everything. Once the
// look ends, the runtime and every copy of it read the interface directly again.

#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::AXHelpers {

class MemoizedReads {
  public:
    explicit MemoizedReads(const Runtime& base);
    ~MemoizedReads();
    MemoizedReads(const MemoizedReads&) = delete;
    MemoizedReads& operator=(const MemoizedReads&) = delete;

    // The runtime of the look; it reads through `base` for whatever the look has not read yet.
    const Runtime& runtime() const { return runtime_; }

    struct State;

  private:
    std::shared_ptr<State> state_;
    Runtime runtime_;
};

} // namespace corvane::AXHelpers
