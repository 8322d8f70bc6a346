#pragma once

// The one derivation of a project's identity from which project references are issued, and how a
// census records the outcome of issuing one. It sits beside the registry, the lowest of its users.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Corvane/State/TargetReference.hpp"

namespace corvane {

struct ProjectIssuance {
    /// A reference was issued for the open project.
    struct Issued {
        TargetReference reference;
        friend bool operator==(const Issued&, const Issued&) = default;
    };
    /// No project identity could be derived.
    struct Unobserved {
        std::string reason;
        friend bool operator==(const Unobserved&, const Unobserved&) = default;
    };
    /// The request that wanted the reference stopped before issuing.
    struct Stale {
        friend bool operator==(const Stale&, const Stale&) = default;
    };

    std::variant<Issued, Unobserved, Stale> outcome;
    friend bool operator==(const ProjectIssuance&, const ProjectIssuance&) = default;

    /// The project descriptor (track index -1, empty track name) of the trimmed name and path at the
    /// epoch; nothing when either trimmed text is empty (an absent path counts as empty). The path is
    /// neither checked nor standardised.
    static std::optional<TargetDescriptor> issueProjectReference(std::string_view projectName,
                                                                 std::optional<std::string_view> projectFilePath,
                                                                 std::uint64_t projectEpoch);
};

} // namespace corvane
