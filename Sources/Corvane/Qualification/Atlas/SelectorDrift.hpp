#pragma once

// How far one semantic selector moved between a recorded interface and the live one, which operations
// rely on it, and how much earlier qualification evidence a set of such changes still lets a release
// reuse.

#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class SelectorDriftStatus { stable, minorDrift, changed, missing };

std::string_view rawValue(SelectorDriftStatus status);
std::optional<SelectorDriftStatus> selectorDriftStatusFromRaw(std::string_view text);

/// The operations each selector serves, in selector declaration order; built once.
const std::vector<OperationID>& selectorOperations(SelectorID selector);

struct SelectorDrift {
    SelectorID selectorID = SelectorID::trackHeaderPanControl;
    SelectorDriftStatus status = SelectorDriftStatus::stable;
    double previousConfidence = 0;
    double currentConfidence = 0;
    std::vector<std::string> changedRoles;
    std::vector<OperationID> affectedOperations;
    friend bool operator==(const SelectorDrift&, const SelectorDrift&) = default;

    using Confidences = std::map<SelectorID, double>;
    using ChangedRoles = std::map<SelectorID, std::vector<std::string>>;

    /// Nothing when the selector has a confidence in neither map.
    static std::optional<SelectorDrift> compute(SelectorID selector, const Confidences& previous,
                                                const Confidences& current, const ChangedRoles& changedRoles);
    /// `compute` for every selector in declaration order, the drifts that exist.
    static std::vector<SelectorDrift> computeAll(const Confidences& previous, const Confidences& current,
                                                 const ChangedRoles& changedRoles);
};

enum class QualificationReuse { reuseFull, readOnlyOnly, failClosedMutation };

/// The case name reports print: "reuseFull", "readOnlyOnly", "failClosedMutation".
std::string_view caseName(QualificationReuse reuse);

namespace QualificationReuseRules {
/// Full or read-only reuse needs a current confidence of at least this.
inline constexpr double reuseConfidence = 0.8;
/// Nothing measured, or something left unmeasured, fails closed; otherwise the most restrictive vote.
QualificationReuse verdict(const std::vector<SelectorDrift>& drifts, const std::set<SelectorID>& unmeasured);
} // namespace QualificationReuseRules

} // namespace corvane
