#pragma once

// One read's memory of what it has read. A whole-section read (the Mixer's strips, the track
// headers, the control bar) walks the same elements again and again: each of its finders starts
// over from the window or the strip and reads role, identifier, description and title afresh. On
// the real host every such call is a round trip into Logic Pro, so within one read each attribute of
// an element is asked once, the five the walks read of every element together in a single
// multiple-attribute read, and later reads are answered from those answers; likewise the first of a
// control's subrole, role description, value, range and parent brings the others in one call. A read
// a proof makes again under `AXHelpers::FreshReads` reaches the application.
//
// AXHelp is never remembered here: it goes through the help-read guard and the strip's AXHelp memo
// as before. Presses and writes pass through and forget everything read so far. Once the scope
// ends the runtime it handed out reads straight through again, so a record that kept a copy of it
// (a track binding keeps its runtime) never answers from an old read.

#include <memory>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

class AXReadMemo {
  public:
    /// The attributes fetched together on an element's first read of one of them.
    static const std::vector<std::string>& batchedAttributes();

    explicit AXReadMemo(const AXHelpers::Runtime& base);
    explicit AXReadMemo(const AXLogicProElements::Runtime& base);
    ~AXReadMemo();
    AXReadMemo(const AXReadMemo&) = delete;
    AXReadMemo& operator=(const AXReadMemo&) = delete;

    /// The remembering runtime; valid (and reading straight through) after the scope ends too.
    const AXHelpers::Runtime& ax() const { return ax_; }
    /// The element runtime with `ax()` in place of the base's Accessibility record.
    const AXLogicProElements::Runtime& logic() const { return logic_; }

  private:
    struct State;
    std::shared_ptr<State> state_;
    AXHelpers::Runtime ax_;
    AXLogicProElements::Runtime logic_;
};

} // namespace corvane
