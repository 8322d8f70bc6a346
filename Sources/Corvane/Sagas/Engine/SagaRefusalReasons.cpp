/*
 * Adds a text to the recorder bound to the current task; with none bound, or eight texts already
 * held, the text is silently dropped.
 */
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"

#include <algorithm>

namespace corvane {

void SagaRefusalReasons::note(const std::string& text) {
    auto recorder = TaskLocal<TaskLocalTag, SagaRefusalReasons>::get();
    if (!recorder || recorder->texts_.size() >= maxTexts) return;
    if (std::find(recorder->texts_.begin(), recorder->texts_.end(), text) != recorder->texts_.end()) return;
    recorder->texts_.push_back(text);
}

} // namespace corvane
