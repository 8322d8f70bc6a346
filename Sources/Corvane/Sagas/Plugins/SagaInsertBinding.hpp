#pragma once

// The plug-in insert a saga step addresses: its reference bound to an insert holding the expected
// plug-in, together with the saved project it was bound in. The Compressor and Channel EQ workflows
// both bind their steps this way.

#include <optional>
#include <string_view>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

class TargetRegistry;

struct SagaBoundInsert {
    TargetBinding binding;
    TargetDescriptor project;
};

/// Nothing without a reference, for one the registry does not resolve, for anything but an insert of
/// `pluginID` with its index, or without a current project that has a file path.
std::optional<SagaBoundInsert> resolveSagaInsertBinding(const SagaStep& step, const TargetRegistry& registry,
                                                        std::string_view pluginID);

} // namespace corvane
