/*
 * Converts the manifest to and from snake_case JSON and builds the relative names of a bundle's
 * files. Encoding and decoding go through QualificationJSON, which relies on the conversion
 * overloads at the end; converting "files" calls the entry overloads for each element, and those
 * convert the kind in turn. The name builders only join text and never look at the disk.
 */
#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <algorithm>

namespace corvane {

std::expected<std::string, JSONError> EvidenceManifest::encode() const { return QualificationJSON::encodeEvidence(*this); }

std::expected<EvidenceManifest, QualificationDecodingError> EvidenceManifest::decode(std::string_view bytes) {
    return QualificationJSON::decode<EvidenceManifest>(bytes);
}

std::string EvidenceManifest::digest(std::string_view bytes) { return sha256Hex(bytes); }

namespace EvidenceBundleLayout {

std::string operationEvidence(std::string_view operationID) {
    // The id goes in unchanged: "play" gives "evidence/operation-play.json". Unlike in an axis
    // key, a "/" in it would stay and name a deeper directory.
    return "evidence/operation-" + std::string(operationID) + ".json";
}
std::string operationResponse(std::string_view operationID) {
    return "evidence/operation-" + std::string(operationID) + "-response.json";
}
std::string operationReadback(std::string_view operationID) {
    return "evidence/operation-" + std::string(operationID) + "-readback.json";
}

namespace {
std::string axisFileStem(std::string_view axisKey) {
    std::string stem = "evidence/axis-" + std::string(axisKey);
    // Replacement starts after the fixed prefix, so the slash of "evidence/" survives: "a/b" gives
    // "evidence/axis-a-b". Keys that differ only in "/" against "-" would share a file name, so
    // they must differ in more than that.
    std::replace(stem.begin() + static_cast<std::ptrdiff_t>(std::string_view("evidence/axis-").size()), stem.end(),
                 '/', '-');
    return stem;
}
} // namespace

std::string axisEvidence(std::string_view axisKey) { return axisFileStem(axisKey) + ".json"; }
std::string axisHealth(std::string_view axisKey) { return axisFileStem(axisKey) + "-health.json"; }

} // namespace EvidenceBundleLayout

void to_json(nlohmann::json& j, EvidenceManifest::Kind kind) { j = std::string(rawValue(kind)); }

void to_json(nlohmann::json& j, const EvidenceManifest::Entry& entry) {
    // These keys must match the ones from_json requires below; a key renamed on one side alone
    // makes written manifests unreadable.
    j = nlohmann::json{{"path", entry.path},     {"sha256", entry.sha256}, {"case_id", entry.caseID},
                       {"binary_sha256", entry.binarySHA256}, {"axis", entry.axis}, {"kind", entry.kind}};
}

void from_json(const nlohmann::json& j, EvidenceManifest::Entry& entry) {
    using namespace QualificationJSON;
    requireObject(j);
    // Values fill the members in declaration order. The first four are all strings, so two swapped
    // lines would still compile and mix up the fields. A braced list is evaluated left to right,
    // so of several bad keys the first listed is met first.
    entry = EvidenceManifest::Entry{required<std::string>(j, "path"),
                                    required<std::string>(j, "sha256"),
                                    required<std::string>(j, "case_id"),
                                    required<std::string>(j, "binary_sha256"),
                                    required<QualificationAxis>(j, "axis"),
                                    required<EvidenceManifest::Kind>(j, "kind")};
}

void to_json(nlohmann::json& j, const EvidenceManifest& manifest) {
    // A manifest without files still writes "files" as an empty array, which the reader needs
    // because the key is required.
    j = nlohmann::json{{"schema", manifest.schema},
                       {"binary_sha256", manifest.binarySHA256},
                       {"case_manifest_path", manifest.caseManifestPath},
                       {"case_manifest_sha256", manifest.caseManifestSHA256},
                       {"waivers_sha256", manifest.waiversSHA256},
                       {"files", manifest.files}};
}

void from_json(const nlohmann::json& j, EvidenceManifest& manifest) {
    using namespace QualificationJSON;
    requireObject(j);
    // The struct's defaults, such as "case-manifest.json", never stand in for an absent key, since
    // each one is required. The schema text isn't compared with evidenceManifestSchema here, so a
    // decoded manifest can carry another.
    manifest = EvidenceManifest{required<std::string>(j, "schema"),
                                required<std::string>(j, "binary_sha256"),
                                required<std::string>(j, "case_manifest_path"),
                                required<std::string>(j, "case_manifest_sha256"),
                                required<std::string>(j, "waivers_sha256"),
                                required<std::vector<EvidenceManifest::Entry>>(j, "files")};
}

} // namespace corvane
