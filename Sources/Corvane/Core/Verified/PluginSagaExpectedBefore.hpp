#pragma once

// The before-state a saga step approved for one verified plug-in write, carried into that write as a
// task-local value: the write goes on only when what it finds is exactly what the step approved.

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Tracing/TaskLocal.hpp"

namespace corvane {

struct PluginSagaExpectedBefore {
    std::int64_t track = 0;
    std::int64_t insert = 0;
    std::string projectPath;
    std::string param;
    /// The step's approved value, unchanged (held apart so this header needs no full JSON).
    std::shared_ptr<const nlohmann::json> observed;
    std::string pluginID;

    /// The record bound to the current task while a saga runs a verified write; none elsewhere.
    struct TaskLocalTag;
    static std::shared_ptr<PluginSagaExpectedBefore> current();
    using Binding = TaskLocal<TaskLocalTag, PluginSagaExpectedBefore>::Scope;

    /// The approved value as an owned copy (null when none was given).
    nlohmann::json observedValue() const;
    /// Whether a value read now is exactly the approved one (`exactValuesEqual`); false without one.
    bool observedMatches(const nlohmann::json& value) const;
};

} // namespace corvane
