/*
 * Decides whether the evidence kept for a qualification case agrees with that case, may count
 * towards it, and is backed by well-formed artifacts. Binding a record to its case and judging
 * whether it is creditable are separate tests, and neither implies the other. For stored
 * artifacts, control runs from the manifest entry to the file's bytes, then to its digest and
 * kind, and last to a validator chosen by path. The public transcript is checked frame by frame
 * against the raw one, so it cannot pass without it. The functions share no mutable state, and
 * malformed JSON gives false or an empty optional instead of a parse exception.
 */
#include "Corvane/Qualification/Promotion/BundleEvidenceChecks.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Atlas/AtlasEvidenceCase.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::BundleEvidenceChecks {

namespace {

using Status = QualificationStatus;
using VK = QualificationVerificationKind;
using Code = QualificationDeferralCode;
using Direction = QualificationWireFrame::Direction;
using nlohmann::json;

// The trailing dot is part of the match, so "qualification.x" counts as qualification-only and
// "qualificationx" does not.
constexpr std::string_view qualificationOnlyPrefix = "qualification.";
constexpr std::string_view rawTranscriptSchema = "qualification-raw-transcript/v1";
constexpr std::string_view publicTranscriptSchema = "qualification-public-transcript/v1";
constexpr std::string_view compensationSchema = "qualification-mutation-restore-compensation/v1";

bool qualificationOnly(std::string_view operationID) { return operationID.starts_with(qualificationOnlyPrefix); }

// The false argument turns off parse exceptions, so bad text comes back as a discarded value.
// Arrays and scalars are refused as well, which lets callers look up members without testing the
// type again.
std::optional<json> parseObject(std::string_view text) {
    if (!isValidUTF8(text)) return std::nullopt;
    auto value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// An absent flag is neither true nor false: both helpers return false for it. isFalse is therefore
// not the negation of isTrue, and swapping one for the other would let a missing value through.
bool isTrue(const std::optional<bool>& flag) { return flag == true; }
bool isFalse(const std::optional<bool>& flag) { return flag == false; }

struct RawTranscript {
    std::string schema;
    std::vector<QualificationWireFrame> frames;
};

// Decoding is all or nothing: one frame that fails to decode drops the whole transcript. The
// schema only has to be a string here, and its value is compared in isValidRawTranscript.
std::optional<RawTranscript> decodeRaw(std::string_view bytes) {
    auto document = parseObject(bytes);
    if (!document) return std::nullopt;
    auto schema = document->find("schema");
    auto frames = document->find("frames");
    if (schema == document->end() || !schema->is_string() || frames == document->end() || !frames->is_array())
        return std::nullopt;
    RawTranscript raw{schema->get<std::string>(), {}};
    for (const auto& element : *frames) {
        auto frame = decodeWireFrame(element);
        if (!frame) return std::nullopt;
        raw.frames.push_back(std::move(*frame));
    }
    return raw;
}

bool bothDirections(const std::set<Direction>& directions) {
    return directions.contains(Direction::request) && directions.contains(Direction::response);
}

// Sequence numbers must equal the positions, starting at 0: frames numbered 0, 1, 3 fail at index
// 2. An empty list would pass, so the caller refuses it first.
bool rawFramesAreWellFormed(const std::vector<QualificationWireFrame>& frames) {
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto& frame = frames[index];
        if (frame.sequence != static_cast<std::int64_t>(index) || frame.operationID.empty()) return false;
        auto message = parseObject(frame.payload);
        if (!message) return false;
        auto version = message->find("jsonrpc");
        // The string test comes before get, which would throw on another type. A numeric 2.0 is
        // refused, as JSON-RPC wants the text "2.0".
        if (version == message->end() || !version->is_string() || version->get<std::string>() != "2.0") return false;
    }
    return true;
}

// Returns true for empty text, so the caller has to check the length itself.
bool isLowerOrUpperHex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

template <class T> bool bothAbsentOrEqual(const std::optional<T>& a, const std::optional<T>& b) { return a == b; }

bool deferralCodeIs(const std::optional<QualificationDeferral>& deferral, Code code) {
    return deferral && deferral->code == code;
}

// A failed case needs only to be unverified. A notQualified or waived one also needs a deferral
// and a readback, and then follows one of two opposite rules, depending on whether its operation
// is qualification-only.
bool typedDeferralCreditable(const CaseEvidence& r) {
    switch (r.status) {
    case Status::failed: return !r.verified;
    case Status::notQualified:
    case Status::waived: {
        if (r.verified || !r.deferral || !r.readback) return false;
        // A qualification-only operation must cite no response and no request id, and gives an
        // availability reason and observation in their place. Other operations must cite a
        // response and may not carry an observation.
        if (qualificationOnly(r.operationID))
            return !r.operationResponseSHA256 && !r.operationRequestID && r.availabilityReason &&
                   r.availabilityObservation.has_value();
        if (!r.operationResponseSHA256 || !r.operationRequestID || r.availabilityObservation) return false;
        // These two codes go with a call that returned normally but whose readback is unverified.
        // Any other code needs the call to have returned an error. A record with no
        // operationIsError fails on both paths.
        if (r.deferral->code == Code::semanticMismatch || r.deferral->code == Code::semanticValidatorUnavailable)
            return isFalse(r.operationIsError) && !r.readback->verified;
        return isTrue(r.operationIsError);
    }
    default: return false;
    }
}

// A payload's member against the record's optional: present as the expected JSON type, it must
// equal a present value; otherwise the record must hold none.
template <class T>
bool memberMatches(const json& payload, const char* key, const std::optional<T>& recorded, bool (json::*isType)() const) {
    // isType points to the json type test to run, such as is_string, and it must agree with T,
    // because get would throw on a member of another type.
    auto member = payload.find(key);
    if (member != payload.end() && ((*member).*isType)()) return recorded && *recorded == member->get<T>();
    return !recorded;
}

} // namespace

// A pure comparison of record and case: it says the two describe the same outcome, not that the
// outcome earns credit. Optional fields must be absent on both sides or equal on both, so a value
// held by only one side breaks the binding.
bool bindsToCase(const CaseEvidence& r, const QualificationCase& c) {
    if (r.schema != caseEvidenceSchema) return false;
    if (r.caseID != c.id || r.operationID != c.operationID) return false;
    if (!bothAbsentOrEqual(r.operationRequestID, c.operationRequestID)) return false;
    if (r.tool != c.tool || r.command != c.command) return false;
    if (r.binarySHA256 != c.binarySHA256 || !(r.axis == c.axis) || r.status != c.status || r.verified != c.verified)
        return false;
    if (r.verificationKind != c.verificationKind) return false;
    if (!bothAbsentOrEqual(r.deferral, c.deferral) || !bothAbsentOrEqual(r.readback, c.readback)) return false;
    // The restore's own verified flag is the case's claim; the record's digest is what binds.
    if (c.restore ? r.mutationRestoreRecordSHA256 != c.restore->recordSHA256 : r.mutationRestoreRecordSHA256.has_value())
        return false;
    if (!bothAbsentOrEqual(r.availabilityReason, c.availabilityReason) ||
        !bothAbsentOrEqual(r.availabilityObservation, c.availabilityObservation))
        return false;
    // The reason is compared for atlas comparisons only. For the other kinds a difference between
    // failureReason and the case's reason does not break the binding.
    if (c.verificationKind == VK::atlasComparison && !bothAbsentOrEqual(r.failureReason, c.reason)) return false;
    return true;
}

// Each verification kind has its own rule, and the record must fit the rule of the kind it claims.
// Evidence that belongs to another kind counts against it, such as an availability observation on
// a readResponse.
bool isCreditable(const CaseEvidence& r) {
    if (r.verificationKind == VK::atlasComparison) return AtlasQualification::isConsistentCaseEvidence(r);
    if (r.atlasComparison) return false;
    const bool passedAndVerified = r.status == Status::passed && r.verified;
    const bool responseCited = r.operationResponseSHA256 && r.operationRequestID;
    switch (r.verificationKind) {
    case VK::readResponse:
        return passedAndVerified && responseCited && isFalse(r.operationIsError) && r.readback && !r.availabilityObservation;
    // The reverse of readResponse: no response or request id may be cited, and the observation and
    // the run's own checks stand in for them. The negative probe must have ended in state C with
    // no write attempted, and a missing negativeWriteAttempted fails.
    case VK::independentReadback:
        return passedAndVerified && qualificationOnly(r.operationID) && !r.operationResponseSHA256 &&
               !r.operationRequestID && r.readback && r.availabilityObservation && r.handshakeOK && r.healthOK &&
               r.catalogCountMatch && r.traceOK && r.negativeFailclosed && r.negativeState == std::optional<std::string>("C") &&
               isFalse(r.negativeWriteAttempted) && r.catalogReadStable;
    case VK::semanticReadback:
        return passedAndVerified && !qualificationOnly(r.operationID) && responseCited && isFalse(r.operationIsError) &&
               r.readback && r.readback->verified && !r.availabilityObservation;
    // The cited response here is a refusal, not the successful write: an error in state C, with no
    // write attempted and one of two error names. The write itself is represented by the verified
    // readback and the digest of the restore record, so both must be present.
    case VK::verifiedWriteCycle: {
        const std::string error = r.operationError.value_or("");
        return passedAndVerified && !qualificationOnly(r.operationID) && responseCited && isTrue(r.operationIsError) &&
               r.operationState == std::optional<std::string>("C") && isFalse(r.operationWriteAttempted) &&
               (error == "consent_required" || error == "invalid_params") && r.readback && r.readback->verified &&
               r.mutationRestoreRecordSHA256 && !r.availabilityObservation;
    }
    // This kind shows that the call was answered, not that the answer was right. It therefore
    // demands an unverified record, an unverified readback and the matching deferral code, and a
    // verified record is refused.
    case VK::protocolSmoke:
        return r.status == Status::protocolSmoke && !r.verified && responseCited && isFalse(r.operationIsError) &&
               deferralCodeIs(r.deferral, Code::semanticValidatorUnavailable) && r.readback && !r.readback->verified &&
               !r.availabilityObservation;
    case VK::typedDeferral: return typedDeferralCreditable(r);
    // Already handled by the early return at the top. The final return false also covers an enum
    // value that no case matches.
    case VK::atlasComparison: break;
    }
    return false;
}

// Ties a stored response to the record that cites it. The artifact's values are wrapped in
// optionals before comparing, so a record that lacks the request id or the error flag is a
// mismatch.
bool matchesOperationResponse(const QualificationOperationResponseArtifact& a, const CaseEvidence& r) {
    if (a.operationID != r.operationID || a.tool != r.tool || a.command != r.command) return false;
    if (r.operationRequestID != std::optional<std::string>(a.requestID)) return false;
    if (r.operationIsError != std::optional<bool>(a.isError)) return false;
    if (!isValidUTF8(a.payload)) return false;
    // For this kind the payload only has to be valid UTF-8. It is not parsed, and the state, error
    // and write fields are not compared.
    if (r.verificationKind == VK::semanticReadback) return true;
    auto payload = json::parse(a.payload, nullptr, false);
    if (!payload.is_discarded() && payload.is_object())
        return memberMatches<std::string>(payload, "state", r.operationState, &json::is_string) &&
               memberMatches<std::string>(payload, "error", r.operationError, &json::is_string) &&
               memberMatches<bool>(payload, "write_attempted", r.operationWriteAttempted, &json::is_boolean);
    // With a payload that is not a JSON object, the record may claim no state and no error.
    // write_attempted may be absent or false, since comparing an empty optional with true also
    // gives unequal.
    return !r.operationState && !r.operationError && r.operationWriteAttempted != true;
}

// The health text must describe the same running application as the observation, in bundle,
// locale, variant and the full list of variants.
bool matchesHealthPayload(std::string_view text, const QualificationAvailabilityObservation& observation) {
    auto payload = parseObject(text);
    if (!payload) return false;
    // A missing member or one that is not a boolean reads as false, so either makes the check
    // fail.
    auto flag = [&](const char* key) {
        auto member = payload->find(key);
        return member != payload->end() && member->is_boolean() && member->get<bool>();
    };
    auto textOf = [&](const json& object, const char* key) -> std::optional<std::string> {
        auto member = object.find(key);
        if (member == object.end() || !member->is_string()) return std::nullopt;
        return member->get<std::string>();
    };
    // An unknown or missing name gives an empty optional. That never equals the filled one built
    // from the observation, so an unrecognised variant fails instead of matching by default.
    auto variantOf = [](const std::optional<std::string>& name) -> std::optional<LogicVariant> {
        if (name == std::optional<std::string>("desktop")) return LogicVariant::desktop;
        if (name == std::optional<std::string>("creator_studio")) return LogicVariant::creatorStudio;
        return std::nullopt;
    };
    if (!flag("logic_pro_running") || !flag("process_metadata_resolved")) return false;
    if (textOf(*payload, "logic_pro_bundle_id") != std::optional<std::string>(observation.activeBundleID)) return false;
    if (textOf(*payload, "logic_pro_ui_locale") != std::optional<std::string>(rawValue(observation.logicUILocale)))
        return false;
    if (variantOf(textOf(*payload, "logic_pro_variant")) != std::optional<LogicVariant>(observation.activeVariant))
        return false;
    auto variants = payload->find("logic_pro_variants");
    if (variants == payload->end() || !variants->is_array()) return false;
    std::vector<QualificationVariantAvailability> parsed;
    for (const auto& element : *variants) {
        if (!element.is_object()) return false;
        auto variant = variantOf(textOf(element, "variant"));
        auto bundleID = textOf(element, "bundle_id");
        auto installed = element.find("installed");
        auto running = element.find("running");
        if (!variant || !bundleID || installed == element.end() || !installed->is_boolean() || running == element.end() ||
            !running->is_boolean())
            return false;
        parsed.push_back({*variant, *bundleID, installed->get<bool>(), running->get<bool>()});
    }
    // Vector equality makes count and order matter: the same two variants listed the other way
    // round do not match.
    return parsed == observation.variants;
}

// Needs at least one request and one response, so the shortest valid transcript has two frames,
// numbered 0 and 1. Which direction comes first is not checked.
bool isValidRawTranscript(std::string_view bytes) {
    auto raw = decodeRaw(bytes);
    if (!raw || raw->schema != rawTranscriptSchema || raw->frames.empty()) return false;
    std::set<Direction> directions;
    for (const auto& frame : raw->frames) directions.insert(frame.direction);
    return bothDirections(directions) && rawFramesAreWellFormed(raw->frames);
}

// Exact member counts keep the public form closed: a frame that also carried its payload would
// have five members and fail. The contains tests must come before the lookups with [] further
// down, because on a const json value a missing key is undefined behaviour.
bool isValidPublicTranscript(std::string_view publicBytes, const std::optional<std::string>& rawBytes) {
    auto document = parseObject(publicBytes);
    if (!document || document->size() != 2 || !document->contains("schema") || !document->contains("frames")) return false;
    const auto& frames = (*document)["frames"];
    if (!frames.is_array()) return false;
    for (const auto& frame : frames)
        if (!frame.is_object() || frame.size() != 4 || !frame.contains("sequence") || !frame.contains("direction") ||
            !frame.contains("operation_id") || !frame.contains("payload_sha256"))
            return false;
    // Once isValidRawTranscript has passed, decoding the same bytes again succeeds, which is why
    // raw is dereferenced below without a test.
    if (!rawBytes || !isValidRawTranscript(*rawBytes)) return false;
    const auto raw = decodeRaw(*rawBytes);
    // The final loop indexes both lists with one counter, so unequal lengths have to be refused
    // first.
    if (raw->frames.size() != frames.size()) return false;
    const auto& schema = (*document)["schema"];
    if (!schema.is_string() || schema.get<std::string>() != publicTranscriptSchema) return false;
    struct PublicFrame {
        std::int64_t sequence;
        Direction direction;
        std::string operationID;
        std::string payloadSHA256;
    };
    std::vector<PublicFrame> parsed;
    std::set<Direction> directions;
    for (const auto& frame : frames) {
        const auto& sequence = frame["sequence"];
        const auto& direction = frame["direction"];
        const auto& operationID = frame["operation_id"];
        const auto& digest = frame["payload_sha256"];
        // All four types are settled before any get call, since get throws on a wrong type. A
        // sequence written as 1.0 is not an integer here and is refused.
        if (!sequence.is_number_integer() || !direction.is_string() || !operationID.is_string() || !digest.is_string())
            return false;
        auto parsedDirection = wireFrameDirectionFromRawValue(direction.get<std::string>());
        if (!parsedDirection) return false;
        parsed.push_back({sequence.get<std::int64_t>(), *parsedDirection, operationID.get<std::string>(),
                          digest.get<std::string>()});
        directions.insert(*parsedDirection);
    }
    if (parsed.empty() || !bothDirections(directions)) return false;
    // Each public frame must have the direction, operation id and position of its raw partner, and
    // its digest must be that of the raw payload. The hex test accepts either letter case, but the
    // comparison is exact, so only the case that sha256Hex writes can pass.
    for (std::size_t index = 0; index < parsed.size(); ++index) {
        const auto& mine = parsed[index];
        const auto& theirs = raw->frames[index];
        const auto position = static_cast<std::int64_t>(index);
        if (mine.sequence != position || mine.operationID.empty() || mine.payloadSHA256.size() != 64 ||
            !isLowerOrUpperHex(mine.payloadSHA256) || theirs.sequence != position || mine.direction != theirs.direction ||
            mine.operationID != theirs.operationID || mine.payloadSHA256 != sha256Hex(theirs.payload))
            return false;
    }
    return true;
}

// One undecodable record voids the whole result. An empty records array decodes to an empty
// vector, which is not an error here but is refused by isValidCompensationArtifact.
std::optional<std::vector<QualificationMutationRestoreRecord>> compensationRecords(std::string_view bytes) {
    auto document = parseObject(bytes);
    if (!document) return std::nullopt;
    auto schema = document->find("schema");
    auto records = document->find("records");
    if (schema == document->end() || !schema->is_string() || schema->get<std::string>() != compensationSchema ||
        records == document->end() || !records->is_array())
        return std::nullopt;
    std::vector<QualificationMutationRestoreRecord> out;
    for (const auto& element : *records) {
        auto record = decodeMutationRestoreRecord(element);
        if (!record) return std::nullopt;
        out.push_back(std::move(*record));
    }
    return out;
}

// checkReadbackEnvelope is negated because it yields a value when something is wrong. Both the
// observed effect and the matching restored state are required: a mutation that changed nothing
// would leave the state matching without showing that the restore worked.
bool restoreRecordVerified(const QualificationMutationRestoreRecord& record) {
    return !QualificationTransport::checkReadbackEnvelope(record) && QualificationTransport::mutationEffectObserved(record) &&
           QualificationTransport::compareRestoredState(record) && QualificationTransport::readSuccessState(record.mutation) &&
           QualificationTransport::readSuccessState(record.restore);
}

// insert reports false for an operation id already in the set, so two records for one operation
// void the artifact even if each would verify alone.
bool isValidCompensationArtifact(std::string_view bytes) {
    auto records = compensationRecords(bytes);
    if (!records || records->empty()) return false;
    std::set<std::string> seen;
    for (const auto& record : *records)
        if (!seen.insert(record.operationID).second) return false;
    return std::ranges::all_of(*records, restoreRecordVerified);
}

// An empty result means that this check has no objection, not that the artifact is valid. It is
// also returned when the path is not required, there is no manifest, the path is not listed
// exactly once, or the file cannot be read. Callers need other checks for those conditions.
std::optional<PromotionRejectionReason>
checkTranscriptArtifact(std::string_view path, const std::set<std::string>& requiredArtifacts,
                        const std::optional<EvidenceManifest>& manifest, const std::filesystem::path& bundle,
                        const EvidenceReadHook& hook, const std::map<std::string, EvidenceManifest::Kind>& expectedKinds) {
    if (!requiredArtifacts.contains(std::string(path)) || !manifest) return std::nullopt;
    const EvidenceManifest::Entry* entry = nullptr;
    std::size_t listed = 0;
    for (const auto& candidate : manifest->files)
        if (candidate.path == path) {
            entry = &candidate;
            ++listed;
        }
    // Exactly one listing also guarantees that entry was set, so it can be dereferenced below. Two
    // entries for one path would leave it unclear which digest applies.
    if (listed != 1) return std::nullopt;
    auto bytes = readEvidenceFile(path, bundle, hook);
    if (!bytes) return std::nullopt;
    const auto invalid = PromotionRejectionReason::of(PromotionRejectionReason::Kind::requiredArtifactSchemaInvalid,
                                                      std::string(path));
    auto expected = expectedKinds.find(std::string(path));
    // The end test must stay ahead of the comparison with expected->second, which would otherwise
    // dereference the end iterator.
    if (EvidenceManifest::digest(*bytes) != entry->sha256 || expected == expectedKinds.end() ||
        expected->second != entry->kind)
        return invalid;
    bool valid = false;
    if (path == EvidenceBundleLayout::rawTranscript) {
        valid = isValidRawTranscript(*bytes);
    } else if (path == EvidenceBundleLayout::publicTranscript) {
        // The raw transcript is read again through the same hook. If that fails, the public one is
        // reported as invalid, because there is nothing to compare it with.
        auto raw = readEvidenceFile(EvidenceBundleLayout::rawTranscript, bundle, hook);
        valid = isValidPublicTranscript(*bytes, raw ? std::optional<std::string>(*raw) : std::nullopt);
    } else {
        // Any path other than the two transcripts is treated as a compensation artifact, so a
        // further kind of artifact needs its own branch above.
        valid = isValidCompensationArtifact(*bytes);
    }
    if (!valid) return invalid;
    return std::nullopt;
}

} // namespace corvane::BundleEvidenceChecks
