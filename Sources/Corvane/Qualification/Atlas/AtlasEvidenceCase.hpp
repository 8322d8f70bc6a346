#pragma once

// The atlas case of a qualification run: built from a capture, judged by the comparison it carries,
// and derived again from that comparison alone when stored evidence is checked.

#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"
#include "Corvane/Qualification/Atlas/AtlasDiff.hpp"
#include "Corvane/Qualification/Model/CaseEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane::AtlasQualification {

inline constexpr const char* atlasCaseID = "atlas.drift_diff";
inline constexpr const char* atlasTool = "selector_atlas";
inline constexpr const char* atlasCommand = "drift_diff";
inline constexpr const char* atlasEvidenceFile = "evidence/atlas-drift-diff.json";
inline constexpr const char* atlasTraceID = "atlas-drift-diff";

struct EvidenceCase {
    QualificationCase qualificationCase;
    CaseEvidence evidence;
    friend bool operator==(const EvidenceCase&, const EvidenceCase&) = default;
};

/// Whether a snapshot's root is the region its scope names: the rail's container itself, or the group
/// the control-bar selector chooses first.
bool rootIsSelectedScope(const AXSnapshot::Document& document);

/// Nothing when the run was not armed for the atlas.
std::optional<EvidenceCase> comparisonEvidence(bool armed, const std::vector<Pair>& pairs,
                                               const std::vector<std::string>& dropped, const QualificationAxis& axis,
                                               const std::string& binarySHA256, const std::string& traceID);

/// Whether a stored atlas case says what its own comparison says.
bool isConsistentCaseEvidence(const CaseEvidence& evidence);

} // namespace corvane::AtlasQualification
