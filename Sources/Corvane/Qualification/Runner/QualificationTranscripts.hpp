#pragma once

// The three records of a run's conversation with its child server: the raw transcript (every frame,
// generated identifiers replaced by placeholders), the public transcript (the same frames with each
// payload replaced by its digest, publishable without the content) and the write-and-restore records
// of the run. The runner writes them beside the case evidence; a bundle's reader checks them with the
// rules here, which answer false rather than fail.

#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* rawTranscriptSchema = "qualification-raw-transcript/v1";
inline constexpr const char* publicTranscriptSchema = "qualification-public-transcript/v1";
inline constexpr const char* compensationArtifactSchema = "qualification-mutation-restore-compensation/v1";

/// The most of one frame's payload the raw transcript holds. A read of a whole project answers
/// bytes in proportion to its tracks, and a run reads it again for every cycle; a longer payload
/// is held as its "id" (and a request's "method") with its length and digest, so the transcript
/// grows with the number of frames, never with the project, and stays within what a bundle's
/// reader takes. The readbacks and write-and-restore records keep those answers whole.
inline constexpr std::size_t transcriptPayloadLimit = 65'536;

struct RawTranscriptArtifact {
    std::string schema = rawTranscriptSchema;
    std::vector<QualificationWireFrame> frames;
    friend bool operator==(const RawTranscriptArtifact&, const RawTranscriptArtifact&) = default;
};

struct PublicTranscriptArtifact {
    struct Frame {
        std::int64_t sequence = 0;
        QualificationWireFrame::Direction direction = QualificationWireFrame::Direction::request;
        std::string operationID;
        std::string payloadSHA256;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    std::string schema = publicTranscriptSchema;
    std::vector<Frame> frames;
    friend bool operator==(const PublicTranscriptArtifact&, const PublicTranscriptArtifact&) = default;
};

struct MutationRestoreCompensationArtifact {
    std::string schema = compensationArtifactSchema;
    std::vector<QualificationMutationRestoreRecord> records;
    friend bool operator==(const MutationRestoreCompensationArtifact&, const MutationRestoreCompensationArtifact&) = default;
};

// JSON forms; reading refuses a missing key, a value of another type and an unknown direction.
void to_json(nlohmann::json& json, const RawTranscriptArtifact& artifact);
void from_json(const nlohmann::json& json, RawTranscriptArtifact& artifact);
void to_json(nlohmann::json& json, const PublicTranscriptArtifact::Frame& frame);
void from_json(const nlohmann::json& json, PublicTranscriptArtifact::Frame& frame);
void to_json(nlohmann::json& json, const PublicTranscriptArtifact& artifact);
void from_json(const nlohmann::json& json, PublicTranscriptArtifact& artifact);
void to_json(nlohmann::json& json, const MutationRestoreCompensationArtifact& artifact);
void from_json(const nlohmann::json& json, MutationRestoreCompensationArtifact& artifact);

} // namespace corvane
