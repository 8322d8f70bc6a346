/*
 * Converts the attestation and its provenance parts to and from JSON, and compares two sets of
 * case totals. An attestation holds its cases, waivers and optional provenance as nested records,
 * so writing and reading it runs their own conversions in turn. Reading checks keys and types
 * only; it neither recounts the cases nor validates the waivers, which is left to countMismatches
 * and QualificationWaiver::validateAll.
 */
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

namespace corvane {

// Both arguments have the same type, so swapping them compiles but reverses the two numbers in
// every mismatch.
std::vector<QualificationCountMismatch>
ReleaseQualificationAttestation::countMismatches(const QualificationCaseTotals& recounted,
                                                 const QualificationCaseTotals& stated) {
    // Pairs each counter's reported name with a pointer to its member, so one loop serves them all
    // and mismatches come out in this order. A new counter is compared only once it has a row
    // here.
    const std::pair<const char*, std::int64_t QualificationCaseTotals::*> counters[] = {
        {"total", &QualificationCaseTotals::total},
        {"passed", &QualificationCaseTotals::passed},
        {"failed", &QualificationCaseTotals::failed},
        {"waived", &QualificationCaseTotals::waived},
    };
    std::vector<QualificationCountMismatch> mismatches;
    // With 9 passed stated and 8 recounted, the entry is {"passed", 9, 8}. Equal counters add
    // nothing, so an empty result means the totals agree.
    for (const auto& [name, member] : counters)
        if (stated.*member != recounted.*member)
            mismatches.push_back({name, stated.*member, recounted.*member});
    return mismatches;
}

void to_json(nlohmann::json& j, const QualificationProvenanceRecord& r) {
    j = nlohmann::json{{"schema", r.schema},
                       {"binarySHA256", r.binarySHA256},
                       {"commitSHA", r.commitSHA},
                       {"releaseVersion", r.releaseVersion},
                       {"axis", r.axis},
                       {"runID", r.runID},
                       {"startedAt", r.startedAt},
                       {"completedAt", r.completedAt},
                       {"evidenceManifestSHA256", r.evidenceManifestSHA256}};
    // An absent version leaves the key out instead of writing null. The reader accepts both, but
    // they are different bytes.
    QualificationJSON::putOptional(j, "logicVersion", r.logicVersion);
}

void from_json(const nlohmann::json& j, QualificationProvenanceRecord& r) {
    using namespace QualificationJSON;
    requireObject(j);
    // Evaluated in the order written, so the first listed key that is missing or wrong is the one
    // reported. If any read throws, r keeps its previous contents.
    r = QualificationProvenanceRecord{
        .schema = required<std::string>(j, "schema"),
        .binarySHA256 = required<std::string>(j, "binarySHA256"),
        .commitSHA = required<std::string>(j, "commitSHA"),
        .releaseVersion = required<std::string>(j, "releaseVersion"),
        .axis = required<QualificationAxis>(j, "axis"),
        .runID = required<std::string>(j, "runID"),
        .startedAt = required<QualificationInstant>(j, "startedAt"),
        .completedAt = required<QualificationInstant>(j, "completedAt"),
        .evidenceManifestSHA256 = required<std::string>(j, "evidenceManifestSHA256"),
        .logicVersion = optional<std::string>(j, "logicVersion"),
    };
}

void to_json(nlohmann::json& j, const QualificationProvenanceSignature& s) {
    j = nlohmann::json{{"algorithm", s.algorithm}, {"keyID", s.keyID}, {"value", s.value}};
}

void from_json(const nlohmann::json& j, QualificationProvenanceSignature& s) {
    using namespace QualificationJSON;
    requireObject(j);
    // Filled by position, and all the values are strings, so exchanging two of them would compile
    // and silently mix up the fields.
    s = QualificationProvenanceSignature{required<std::string>(j, "algorithm"), required<std::string>(j, "keyID"),
                                         required<std::string>(j, "value")};
}

void to_json(nlohmann::json& j, const ReleaseQualificationAttestation& a) {
    // Replaces whatever j held, as the keyed assignments below would throw on an array or a
    // string.
    j = nlohmann::json::object();
    j["schema"] = a.schema;
    j["serverVersion"] = a.serverVersion;
    j["commitSHA"] = a.commitSHA;
    j["binarySHA256"] = a.binarySHA256;
    // Goes through the vocabulary's to_json and so writes the text: LogicVariant::creatorStudio
    // becomes "creator".
    j["logicVariant"] = a.logicVariant;
    j["logicVersion"] = a.logicVersion;
    j["locale"] = a.locale;
    j["profile"] = a.profile;
    j["cache"] = a.cache;
    j["fixture"] = a.fixture;
    j["startedAt"] = a.startedAt;
    j["completedAt"] = a.completedAt;
    // The totals are written as stored, without being recounted from the cases.
    j["total"] = a.total;
    j["passed"] = a.passed;
    j["failed"] = a.failed;
    j["waived"] = a.waived;
    j["cases"] = a.cases;
    j["waivers"] = a.waivers;
    j["evidenceManifestSHA256"] = a.evidenceManifestSHA256;
    // Both provenance fields are independent here: either one can be written, or read back,
    // without the other.
    QualificationJSON::putOptional(j, "provenance", a.provenance);
    QualificationJSON::putOptional(j, "provenanceSignature", a.provenanceSignature);
}

void from_json(const nlohmann::json& j, ReleaseQualificationAttestation& a) {
    using namespace QualificationJSON;
    requireObject(j);
    // logicVersion is required at this level, though optional inside the provenance record. The
    // counts must be JSON integers, so a floating-point number is refused as a type mismatch.
    // Errors inside nested records carry the full path, for example "waivers[1].owningIssue" or
    // "provenance.axis".
    a = ReleaseQualificationAttestation{
        .schema = required<std::string>(j, "schema"),
        .serverVersion = required<std::string>(j, "serverVersion"),
        .commitSHA = required<std::string>(j, "commitSHA"),
        .binarySHA256 = required<std::string>(j, "binarySHA256"),
        .logicVariant = required<LogicVariant>(j, "logicVariant"),
        .logicVersion = required<std::string>(j, "logicVersion"),
        .locale = required<QualificationLocale>(j, "locale"),
        .profile = required<SetupProfile>(j, "profile"),
        .cache = required<CacheState>(j, "cache"),
        .fixture = required<ProjectFixture>(j, "fixture"),
        .startedAt = required<QualificationInstant>(j, "startedAt"),
        .completedAt = required<QualificationInstant>(j, "completedAt"),
        .total = required<std::int64_t>(j, "total"),
        .passed = required<std::int64_t>(j, "passed"),
        .failed = required<std::int64_t>(j, "failed"),
        .waived = required<std::int64_t>(j, "waived"),
        .cases = required<std::vector<QualificationCase>>(j, "cases"),
        .waivers = required<std::vector<QualificationWaiver>>(j, "waivers"),
        .evidenceManifestSHA256 = required<std::string>(j, "evidenceManifestSHA256"),
        .provenance = optional<QualificationProvenanceRecord>(j, "provenance"),
        .provenanceSignature = optional<QualificationProvenanceSignature>(j, "provenanceSignature"),
    };
}

} // namespace corvane
