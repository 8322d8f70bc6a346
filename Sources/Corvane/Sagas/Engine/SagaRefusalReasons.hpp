#pragma once

// Why a step's before-state could not be given: the proofs that refuse a read say so in their log
// line, which reaches standard error only. While the preflight reads a step it binds a recorder, so
// the same texts reach the refusal's issue entry and a client learns that the project moved.

#include <memory>
#include <string>
#include <vector>

#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

class SagaRefusalReasons {
  public:
    /// Adds `text` to the recorder bound to the current task, if any (a repeated text is kept once).
    static void note(const std::string& text);

    struct TaskLocalTag;
    using Binding = TaskLocal<TaskLocalTag, SagaRefusalReasons>::Scope;

    const std::vector<std::string>& texts() const { return texts_; }

  private:
    // A bound recorder that a looping proof could fill without end keeps only the first few.
    static constexpr std::size_t maxTexts = 8;
    std::vector<std::string> texts_;
};

} // namespace corvane
