#pragma once

// The records of a selector-atlas comparison as the case evidence carries them: each recorded
// baseline beside its live capture, and the comparison of one run.

#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Qualification/Model/QualificationAxis.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace corvane::AtlasQualification {

/// One baseline with its live counterpart; both documents in the snapshot's own JSON form.
struct Pair {
    std::string scope;
    AXSnapshot::Document baseline;
    AXSnapshot::Document current;
    friend bool operator==(const Pair&, const Pair&) = default;
};

struct Outcome;

inline constexpr const char* comparisonEvidenceSchema = "qualification-atlas-comparison/v1";

struct ComparisonEvidence {
    std::string schema = comparisonEvidenceSchema;
    std::string binarySHA256;
    QualificationAxis axis;
    std::vector<Pair> pairs;
    std::vector<std::string> dropped; // baseline file names the capture did not pair

    /// The document validated by its rules, then diffed; a broken rule is a refusal naming it.
    Outcome outcome() const;
    friend bool operator==(const ComparisonEvidence&, const ComparisonEvidence&) = default;
};

void to_json(nlohmann::json& json, const Pair& pair);
void from_json(const nlohmann::json& json, Pair& pair);
void to_json(nlohmann::json& json, const ComparisonEvidence& evidence);
void from_json(const nlohmann::json& json, ComparisonEvidence& evidence);

} // namespace corvane::AtlasQualification
