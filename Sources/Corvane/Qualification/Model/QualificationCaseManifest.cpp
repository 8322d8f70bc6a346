/*
 * Converts a run's case manifest to and from JSON, leaving each case in the list to the
 * QualificationCase converters.
 */
#include "Corvane/Qualification/Model/QualificationCaseManifest.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

namespace corvane {

void to_json(nlohmann::json& j, const QualificationCaseManifest& manifest) {
    j = nlohmann::json{{"schema", manifest.schema}, {"binary_sha256", manifest.binarySHA256}, {"cases", manifest.cases}};
}

void from_json(const nlohmann::json& j, QualificationCaseManifest& manifest) {
    using namespace QualificationJSON;
    requireObject(j);
    // Schema and digest are both strings matched by position, so their order must follow the
    // struct.
    manifest = QualificationCaseManifest{required<std::string>(j, "schema"), required<std::string>(j, "binary_sha256"),
                                         required<std::vector<QualificationCase>>(j, "cases")};
}

} // namespace corvane
