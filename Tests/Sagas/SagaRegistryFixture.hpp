#pragma once

// A real target registry that knows one open project (saved unless told otherwise), and the insert
// and track references the saga tests issue on it.

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

// A registry that knows one saved project, and references issued on it.
struct SagaRegistryRig {
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();

    explicit SagaRegistryRig(std::optional<std::string> projectPath = std::string("/Users/demo/Demo.logicx")) {
        ProjectInfo info;
        info.name = "Demo";
        info.filePath = projectPath;
        registry->noteProjectIdentity(info, registry->snapshot(), [] { return false; });
    }
    std::string insert(std::int64_t track, std::int64_t insert, const std::string& plugin) {
        TargetDescriptor d{track, "Keys", std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::pluginInsert, d,
                                        d.fingerprint() + "|insert=" + std::to_string(insert) + "|plugin=" + plugin)
            .rawValue;
    }
    std::string track(std::int64_t track) {
        TargetDescriptor d{track, "Keys", std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::track, d, d.fingerprint()).rawValue;
    }
};

} // namespace corvane
