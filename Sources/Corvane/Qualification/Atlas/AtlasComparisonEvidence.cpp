/*
 * Converts atlas comparison records to JSON and back. Writing nests the pairs inside the evidence,
 * with both snapshots in their own JSON form. Reading demands every key and builds a complete
 * record before assigning it, so a failed read does not leave the target half filled.
 */
#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

namespace corvane::AtlasQualification {

namespace {

// Snapshots are decoded by their own function, which answers with an optional, so this helper
// turns a missing key, a null and an undecodable value into three distinct errors. Running inside
// the key's scope ties the error to that key.
AXSnapshot::Document requiredSnapshot(const nlohmann::json& json, const char* key) {
    using namespace QualificationJSON;
    AXSnapshot::Document document;
    within(key, [&] {
        auto found = json.find(key);
        if (found == json.end())
            fail(QualificationDecodingError::Kind::keyNotFound);
        if (found->is_null())
            fail(QualificationDecodingError::Kind::valueNotFound);
        auto decoded = AXSnapshot::documentFromJSON(*found);
        if (!decoded)
            fail(QualificationDecodingError::Kind::dataCorrupted, "no snapshot document");
        document = std::move(*decoded);
    });
    return document;
}

} // namespace

void to_json(nlohmann::json& json, const Pair& pair) {
    json = nlohmann::json{{"scope", pair.scope},
                          {"baseline", AXSnapshot::toJSON(pair.baseline)},
                          {"current", AXSnapshot::toJSON(pair.current)}};
}

void from_json(const nlohmann::json& json, Pair& pair) {
    using namespace QualificationJSON;
    requireObject(json);
    pair = Pair{required<std::string>(json, "scope"), requiredSnapshot(json, "baseline"),
                requiredSnapshot(json, "current")};
}

void to_json(nlohmann::json& json, const ComparisonEvidence& evidence) {
    // These key names must match those in the reader below, or written evidence could not be read
    // back.
    json = nlohmann::json{{"schema", evidence.schema}, {"binary_sha256", evidence.binarySHA256},
                          {"axis", evidence.axis},     {"pairs", evidence.pairs},
                          {"dropped", evidence.dropped}};
}

void from_json(const nlohmann::json& json, ComparisonEvidence& evidence) {
    using namespace QualificationJSON;
    requireObject(json);
    // The schema text is taken as found and not compared with the expected constant here.
    evidence = ComparisonEvidence{
        .schema = required<std::string>(json, "schema"),
        .binarySHA256 = required<std::string>(json, "binary_sha256"),
        .axis = required<QualificationAxis>(json, "axis"),
        .pairs = required<std::vector<Pair>>(json, "pairs"),
        .dropped = required<std::vector<std::string>>(json, "dropped"),
    };
}

} // namespace corvane::AtlasQualification
