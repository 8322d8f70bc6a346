#pragma once

// The list of a run's cases ("case-manifest.json"); the runner also reads an operator's case list in
// this form. snake_case keys, as the cases.

#include "Corvane/Qualification/Model/QualificationCase.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* caseManifestSchema = "qualification-case-manifest/v1";

struct QualificationCaseManifest {
    std::string schema = caseManifestSchema;
    std::string binarySHA256;
    std::vector<QualificationCase> cases;
    friend bool operator==(const QualificationCaseManifest&, const QualificationCaseManifest&) = default;
};

void to_json(nlohmann::json& json, const QualificationCaseManifest& manifest);
void from_json(const nlohmann::json& json, QualificationCaseManifest& manifest);

} // namespace corvane
