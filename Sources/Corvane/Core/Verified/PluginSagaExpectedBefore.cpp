/*
 * Looks up the expected before-state bound to the running thread and compares a freshly read value
 * with it; a record without an approved value matches nothing.
 */
#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Core/Verified/ExactValueEquality.hpp"

namespace corvane {

std::shared_ptr<PluginSagaExpectedBefore> PluginSagaExpectedBefore::current() {
    return TaskLocal<TaskLocalTag, PluginSagaExpectedBefore>::get();
}

nlohmann::json PluginSagaExpectedBefore::observedValue() const { return observed ? *observed : nlohmann::json(); }

bool PluginSagaExpectedBefore::observedMatches(const nlohmann::json& value) const {
    return observed && exactValuesEqual(value, *observed);
}

} // namespace corvane
