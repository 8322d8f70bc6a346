#pragma once

// One look at Logic Pro's interface, shared by the readers of one observation (the header rows, the
// census, the strip readers...): while a `MemoizedReads` lives, the runtime it hands out answers each
// attribute of each element from the look's last read of it instead of reading it again. The first
// read of an element asks, in one multi-attribute read, for what nearly every reader asks of elements
// (role, identifier, description, title, children); every multi-attribute read fills what it
// answered. A read that a proof makes again to see a value hold is made under `FreshReads`: it goes
// to the interface, and its answer becomes the look's. A press or a value write forgets everything.
// Once the look ends, the runtime and every copy of it read the interface directly again.

#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane::AXHelpers {

// What the strip and header readers identify a control by and read of it: subrole, role
// description, value, range and parent. The looks ask for them together.
const std::vector<std::string>& controlAttributes();

class MemoizedReads {
  public:
    // `controls`: a look over controls (a strip's sliders and slots) whose readers ask for their
    // subroles, values, ranges, parents and frames too; an element's first read, a walk's batch
    // included, asks for all of them it has not read yet in the same call.
    enum class Reach { common, controls };
    explicit MemoizedReads(const Runtime& base, Reach reach = Reach::common);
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

// While one lives on this thread, every read reaches the interface, also inside a look: the second
// read of a value a proof reads twice, or a read its rule says to make again.
class FreshReads {
  public:
    FreshReads();
    ~FreshReads();
    /// Whether one lives on this thread now.
    static bool active();
    FreshReads(const FreshReads&) = delete;
    FreshReads& operator=(const FreshReads&) = delete;
};

} // namespace corvane::AXHelpers
