#include "Corvane/Qualification/Runner/QualificationTranscripts.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"
#include "Corvane/Qualification/Promotion/PromotionGate.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Qualification/Transport/QualificationTranscriptNormalizer.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane {

using json = nlohmann::json;
using QualificationJSON::required;
using Direction = QualificationWireFrame::Direction;

namespace {

// A frame's direction through the one reader of direction texts.
Direction readDirection(const json& object) {
    const auto text = required<std::string>(object, "direction");
    // An unknown text is reported under the `direction` key. `fail` must not return, because the
    // result is dereferenced right after.
    auto direction = wireFrameDirectionFromRawValue(text);
    if (!direction)
        QualificationJSON::within("direction", [&] {
            QualificationJSON::fail(QualificationDecodingError::Kind::dataCorrupted,
                                    "\"" + text + "\", which is not one of its texts");
        });
    return *direction;
}

// Reads a required array and tells a missing key from a value of another type. Callers make sure
// first that `object` is a JSON object.
std::vector<json> arrayOf(const json& object, const char* key) {
    auto found = object.find(key);
    QualificationJSON::within(key, [&] {
        if (found == object.end()) QualificationJSON::fail(QualificationDecodingError::Kind::keyNotFound);
        if (!found->is_array()) QualificationJSON::fail(QualificationDecodingError::Kind::typeMismatch, "an array");
    });
    return {found->begin(), found->end()};
}

} // namespace

void to_json(json& out, const RawTranscriptArtifact& artifact) {
    json frames = json::array();
    // The full payload is written here, while the public form below carries only its digest.
    for (const auto& frame : artifact.frames) frames.push_back(encodeWireFrame(frame));
    out = json{{"schema", artifact.schema}, {"frames", std::move(frames)}};
}

void from_json(const json& in, RawTranscriptArtifact& artifact) {
    QualificationJSON::requireObject(in);
    artifact.schema = required<std::string>(in, "schema");
    // Clearing first keeps frames of a reused artifact out of the result. If a later frame fails
    // to decode, the artifact holds just the frames before it and should not be used.
    artifact.frames.clear();
    const auto frames = arrayOf(in, "frames");
    // The index becomes part of the error's location: a missing `payload` in the third frame is
    // reported within `frames[2]`.
    for (std::size_t index = 0; index < frames.size(); ++index)
        QualificationJSON::within("frames[" + std::to_string(index) + "]", [&] {
            const auto& value = frames[index];
            QualificationJSON::requireObject(value);
            QualificationWireFrame frame;
            frame.sequence = required<std::int64_t>(value, "sequence");
            frame.direction = readDirection(value);
            frame.operationID = required<std::string>(value, "operation_id");
            frame.payload = required<std::string>(value, "payload");
            artifact.frames.push_back(std::move(frame));
        });
}

void to_json(json& out, const PublicTranscriptArtifact::Frame& frame) {
    out = json{{"sequence", frame.sequence},
               {"direction", std::string(rawValue(frame.direction))},
               {"operation_id", frame.operationID},
               {"payload_sha256", frame.payloadSHA256}};
}

void from_json(const json& in, PublicTranscriptArtifact::Frame& frame) {
    QualificationJSON::requireObject(in);
    frame.sequence = required<std::int64_t>(in, "sequence");
    frame.direction = readDirection(in);
    frame.operationID = required<std::string>(in, "operation_id");
    frame.payloadSHA256 = required<std::string>(in, "payload_sha256");
}

void to_json(json& out, const PublicTranscriptArtifact& artifact) {
    // The frame list is converted element by element through the `Frame` overload above.
    out = json{{"schema", artifact.schema}, {"frames", artifact.frames}};
}

void from_json(const json& in, PublicTranscriptArtifact& artifact) {
    QualificationJSON::requireObject(in);
    artifact.schema = required<std::string>(in, "schema");
    artifact.frames = required<std::vector<PublicTranscriptArtifact::Frame>>(in, "frames");
}

void to_json(json& out, const MutationRestoreCompensationArtifact& artifact) {
    json records = json::array();
    for (const auto& record : artifact.records) records.push_back(encodeMutationRestoreRecord(record));
    out = json{{"schema", artifact.schema}, {"records", std::move(records)}};
}

void from_json(const json& in, MutationRestoreCompensationArtifact& artifact) {
    QualificationJSON::requireObject(in);
    artifact.schema = required<std::string>(in, "schema");
    artifact.records.clear();
    const auto records = arrayOf(in, "records");
    for (std::size_t index = 0; index < records.size(); ++index) {
        auto record = decodeMutationRestoreRecord(records[index]);
        // The record decoder returns its failure as a value, so it is turned here into the same
        // kind of error as the other readers raise, with the record's index but a fixed text in
        // place of the decoder's own.
        if (!record)
            QualificationJSON::within("records[" + std::to_string(index) + "]", [] {
                QualificationJSON::fail(QualificationDecodingError::Kind::dataCorrupted, "not a write-and-restore record");
            });
        artifact.records.push_back(std::move(*record));
    }
}

// Building.

std::vector<PublicTranscriptArtifact::Frame> QualificationRunner::publicFrames(const std::vector<QualificationWireFrame>& frames) {
    std::vector<PublicTranscriptArtifact::Frame> out;
    out.reserve(frames.size());
    // The digest covers the payload exactly as it stands in the frame passed in, so these must be
    // the same frames that go into the raw artifact.
    for (const auto& frame : frames) out.push_back({frame.sequence, frame.direction, frame.operationID, sha256Hex(frame.payload)});
    return out;
}

// Keeps a payload of up to `transcriptPayloadLimit` bytes as it is. A longer one becomes a small
// JSON-RPC object that records the original's size and SHA-256, so the full text can still be
// matched later. Sequence, direction and operation ID stay unchanged.
QualificationWireFrame QualificationRunner::boundedTranscriptFrame(QualificationWireFrame frame) {
    if (frame.payload.size() <= transcriptPayloadLimit) return frame;
    json standIn = {{"jsonrpc", "2.0"},
                    {"transcript_bounded", {{"payload_bytes", frame.payload.size()}, {"payload_sha256", sha256Hex(frame.payload)}}}};
    const json message = json::parse(frame.payload, nullptr, false);
    if (message.is_object()) {
        // The ID and method are kept so that a shortened request can still be paired with its
        // response. An ID of another type, such as null, is left out.
        if (auto id = message.find("id"); id != message.end() && (id->is_number_integer() || id->is_string())) standIn["id"] = *id;
        if (auto method = message.find("method"); method != message.end() && method->is_string()) standIn["method"] = *method;
    }
    frame.payload = standIn.dump();
    return frame;
}

std::expected<QualificationRunner::TranscriptBytes, JSONError>
QualificationRunner::encodeTranscriptArtifacts(const std::vector<QualificationWireFrame>& frames,
                                               const std::vector<QualificationMutationRestoreRecord>& records) {
    // The schema fields are not set in this function, so the artifacts keep the values they are
    // created with.
    RawTranscriptArtifact raw;
    raw.frames = QualificationTranscriptNormalizer::normalizeFrames(frames);
    for (auto& frame : raw.frames) frame = boundedTranscriptFrame(std::move(frame));
    PublicTranscriptArtifact published;
    published.frames = publicFrames(raw.frames);
    MutationRestoreCompensationArtifact compensation;
    compensation.records = records;
    // The first encoding error ends the function, so the caller gets all three texts or none.
    auto rawBytes = encodeTranscriptArtifact(raw);
    if (!rawBytes) return std::unexpected(rawBytes.error());
    auto publicBytes = encodeTranscriptArtifact(published);
    if (!publicBytes) return std::unexpected(publicBytes.error());
    auto compensationBytes = encodeTranscriptArtifact(compensation);
    if (!compensationBytes) return std::unexpected(compensationBytes.error());
    return TranscriptBytes{std::move(*rawBytes), std::move(*publicBytes), std::move(*compensationBytes)};
}

std::expected<std::string, JSONError> QualificationRunner::encodeTranscriptArtifact(const RawTranscriptArtifact& artifact) {
    return QualificationJSON::encodeEvidence(artifact);
}
std::expected<std::string, JSONError> QualificationRunner::encodeTranscriptArtifact(const PublicTranscriptArtifact& artifact) {
    return QualificationJSON::encodeEvidence(artifact);
}
std::expected<std::string, JSONError>
QualificationRunner::encodeTranscriptArtifact(const MutationRestoreCompensationArtifact& artifact) {
    return QualificationJSON::encodeEvidence(artifact);
}

// Checking.

bool QualificationRunner::containsDirections(const std::set<QualificationWireFrame::Direction>& required,
                                             const std::set<QualificationWireFrame::Direction>& present) {
    // Extra directions in `present` do no harm. If request and response are required and only
    // requests are present, the result is false.
    return std::ranges::all_of(required, [&](Direction d) { return present.contains(d); });
}

// Requires sequences that count up from 0 without gaps, a non-empty operation ID, and a payload
// that is a JSON object with `jsonrpc` equal to the string `2.0`. Three frames must be numbered 0,
// 1, 2; a list that starts at 1 fails on its first frame. An empty list passes, so the caller has
// to rule it out.
bool QualificationRunner::rawFramesAreWellFormed(const std::vector<QualificationWireFrame>& frames) {
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto& frame = frames[index];
        if (frame.sequence != static_cast<std::int64_t>(index) || frame.operationID.empty()) return false;
        const json payload = json::parse(frame.payload, nullptr, false);
        if (payload.is_discarded() || !payload.is_object()) return false;
        auto version = payload.find("jsonrpc");
        if (version == payload.end() || !version->is_string() || *version != "2.0") return false;
    }
    return true;
}

namespace {

// Takes any list whose elements have a `direction`, so it serves raw and public frames alike.
std::set<Direction> directionsOf(const auto& frames) {
    std::set<Direction> directions;
    for (const auto& frame : frames) directions.insert(frame.direction);
    return directions;
}

const std::set<Direction> requestAndResponse = {Direction::request, Direction::response};

// Accepts both letter cases and also empty text, so the caller checks the length separately.
bool isHexText(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool hasExactKeys(const json& object, const std::set<std::string>& keys) {
    // Equal counts plus the presence of each expected key leave no room for an extra one. With two
    // keys expected, an object with three fails on the count, and one with a misspelled key fails
    // on the lookup.
    if (!object.is_object() || object.size() != keys.size()) return false;
    return std::ranges::all_of(keys, [&](const std::string& key) { return object.contains(key); });
}

} // namespace

bool QualificationRunner::isValidRawTranscript(std::string_view bytes) {
    auto raw = QualificationJSON::decode<RawTranscriptArtifact>(bytes);
    // Evaluation stops at the first false part, so `raw` is dereferenced only after a successful
    // decode.
    return raw && raw->schema == rawTranscriptSchema && !raw->frames.empty() &&
           containsDirections(requestAndResponse, directionsOf(raw->frames)) && rawFramesAreWellFormed(raw->frames);
}

// Compares one public frame with the raw frame at the same position. Both must carry `index` as
// their sequence and agree on direction and operation ID, and the digest is computed again from
// the raw payload instead of being taken on its word.
bool QualificationRunner::publicFrameMatches(const PublicTranscriptArtifact::Frame& published,
                                             const QualificationWireFrame& raw, std::int64_t index) {
    // Exact text: a digest in upper case is a valid digest but not the one this runner writes.
    return published.sequence == index && !published.operationID.empty() && published.payloadSHA256.size() == 64 &&
           isHexText(published.payloadSHA256) && raw.sequence == index && published.direction == raw.direction &&
           published.operationID == raw.operationID && published.payloadSHA256 == sha256Hex(raw.payload);
}

bool QualificationRunner::publicFramesMatch(const std::vector<PublicTranscriptArtifact::Frame>& published,
                                            const std::vector<QualificationWireFrame>& raw) {
    // The sizes must agree before the loop, which uses one index for both lists.
    if (published.size() != raw.size()) return false;
    for (std::size_t index = 0; index < published.size(); ++index)
        if (!publicFrameMatches(published[index], raw[index], static_cast<std::int64_t>(index))) return false;
    return true;
}

bool QualificationRunner::isValidPublicTranscript(std::string_view publicBytes, const std::optional<std::string>& rawBytes) {
    // The keys are checked on the parsed document because the decoder reads just the keys it knows
    // and would pass over an extra one, for instance a `payload` left in a public frame.
    const json document = json::parse(publicBytes, nullptr, false);
    if (document.is_discarded() || !hasExactKeys(document, {"schema", "frames"})) return false;
    // `hasExactKeys` has already shown that `frames` exists, which the lookup on a const value
    // depends on.
    if (!document["frames"].is_array()) return false;
    for (const auto& frame : document["frames"])
        if (!hasExactKeys(frame, {"sequence", "direction", "operation_id", "payload_sha256"})) return false;
    // A public transcript cannot be confirmed alone: with no raw bytes, or with raw bytes that are
    // themselves invalid, the answer is false.
    if (!rawBytes || !isValidRawTranscript(*rawBytes)) return false;
    // Decoded again because `isValidRawTranscript` gives a verdict but not the frames.
    auto raw = QualificationJSON::decode<RawTranscriptArtifact>(*rawBytes);
    if (!raw || raw->frames.size() != document["frames"].size()) return false;
    auto published = QualificationJSON::decode<PublicTranscriptArtifact>(publicBytes);
    if (!published || published->schema != publicTranscriptSchema) return false;
    if (published->frames.empty() || !containsDirections(requestAndResponse, directionsOf(published->frames))) return false;
    return publicFramesMatch(published->frames, raw->frames);
}

// Accepts an empty record list unless `recordsRequired` is set. Records that are present must pass
// verification in either case.
bool QualificationRunner::isValidCompensationArtifact(std::string_view bytes, bool recordsRequired) {
    auto artifact = QualificationJSON::decode<MutationRestoreCompensationArtifact>(bytes);
    if (!artifact || artifact->schema != compensationArtifactSchema || (recordsRequired && artifact->records.empty()))
        return false;
    std::set<std::string> operations;
    // `insert` reports false in `second` for an ID already in the set, so two records for one
    // operation make the artifact invalid.
    for (const auto& record : artifact->records)
        if (!operations.insert(record.operationID).second) return false;
    return std::ranges::all_of(artifact->records, isVerifiedRestoreRecord);
}

// A record counts as verified when the readback check returns nothing to object to, the mutation
// had a visible effect, the restored state compares as equal, and both the mutation and the
// restore read as successful. Without the effect check, a write that changed nothing would pass as
// restored.
bool QualificationRunner::isVerifiedRestoreRecord(const QualificationMutationRestoreRecord& record) {
    return !QualificationTransport::checkReadbackEnvelope(record) && QualificationTransport::mutationEffectObserved(record) &&
           QualificationTransport::compareRestoredState(record) && QualificationTransport::readSuccessState(record.mutation) &&
           QualificationTransport::readSuccessState(record.restore);
}

// Checks one required artifact of a bundle against its manifest entry and its own format. An empty
// result means there is nothing to report from here, not that the artifact is valid: it is also
// returned when the path is not required, there is no manifest, or the file cannot be read.
std::optional<PromotionRejectionReason>
QualificationRunner::checkTranscriptArtifact(const std::string& path, const std::set<std::string>& requiredArtifacts,
                                             const std::optional<EvidenceManifest>& manifest,
                                             const std::filesystem::path& bundle, const EvidenceReadHook& hook,
                                             const std::map<std::string, EvidenceManifest::Kind>& expectedKinds,
                                             bool writeCyclesCited) {
    if (!requiredArtifacts.contains(path) || !manifest) return std::nullopt;
    const EvidenceManifest::Entry* entry = nullptr;
    std::size_t matches = 0;
    // The scan does not stop at the first hit, because the number of matches decides whether the
    // entry can be used.
    for (const auto& candidate : manifest->files)
        if (candidate.path == path) {
            entry = &candidate;
            ++matches;
        }
    // A missing artifact is the promotion decision's to report, a repeated one the binding check's.
    if (matches != 1) return std::nullopt;
    auto bytes = readEvidenceFile(path, bundle, hook);
    if (!bytes) return std::nullopt;
    const auto invalid = PromotionRejectionReason::of(PromotionRejectionReason::Kind::requiredArtifactSchemaInvalid, path);
    auto expected = expectedKinds.find(path);
    // Digest and kind are compared before the content is parsed, so bytes that differ from the
    // manifest are refused even if they form a valid transcript. A path without an expected kind
    // is refused too.
    if (EvidenceManifest::digest(*bytes) != entry->sha256 || expected == expectedKinds.end() || entry->kind != expected->second)
        return invalid;
    bool valid = false;
    if (path == EvidenceBundleLayout::rawTranscript) {
        valid = isValidRawTranscript(*bytes);
    } else if (path == EvidenceBundleLayout::publicTranscript) {
        // The raw transcript is read again through the same hook. If that read fails,
        // `std::nullopt` is passed on and the public transcript is reported as invalid.
        auto raw = readEvidenceFile(EvidenceBundleLayout::rawTranscript, bundle, hook);
        valid = isValidPublicTranscript(*bytes, raw ? std::optional<std::string>(std::move(*raw)) : std::nullopt);
    } else {
        // Any other path is treated as the compensation artifact, so a new artifact type needs its
        // own branch above. Here `writeCyclesCited` decides whether an empty record list is
        // refused.
        valid = isValidCompensationArtifact(*bytes, writeCyclesCited);
    }
    if (!valid) return invalid;
    return std::nullopt;
}

} // namespace corvane
