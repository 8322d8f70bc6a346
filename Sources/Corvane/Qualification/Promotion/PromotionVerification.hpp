#pragma once

// "--verify-promotion": read the attestation a qualify run wrote, verify the bundle around it against
// the release facts the release process expects, and print the decision as one JSON document; exit
// status 0 exactly when the release may be promoted. A local, non-authoritative diagnostic; still, a
// bundle is promotable only when the trusted key verifies its provenance signature.

#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace corvane {

inline constexpr const char* trustedPublicKeyVariable = "CORVANE_QUALIFICATION_TRUSTED_PUBLIC_KEY";
/// The refusal of a trusted key text that is not strict standard Base64.
inline constexpr const char* undecodableTrustedKeyText =
    "Invalid value for CORVANE_QUALIFICATION_TRUSTED_PUBLIC_KEY: not standard Base64";

struct VerifyOptions {
    std::filesystem::path attestationURL; // as typed; a relative path is taken from the current directory
    std::string releaseVersion;           // any text: the decision judges it
    std::string expectedBinarySHA256;     // any text: the bundle verification judges it
    std::string expectedCommitSHA;        // 40 or 64 hexadecimal digits
    std::set<std::string> requiredArtifacts;
    friend bool operator==(const VerifyOptions&, const VerifyOptions&) = default;
};

/// The decision as written: one object per reason, every key but "reason" only when it has a value.
struct VerificationOutput {
    struct Rejection {
        std::string reason;
        std::optional<std::string> caseID;
        std::optional<std::string> key;
        std::optional<std::string> name;
        std::optional<std::string> expected;
        std::optional<std::string> actual;
        friend bool operator==(const Rejection&, const Rejection&) = default;

        static Rejection from(const PromotionRejectionReason& reason);
    };
    bool promotable = false;
    std::vector<Rejection> rejections;
    friend bool operator==(const VerificationOutput&, const VerificationOutput&) = default;
};

namespace PromotionVerification {

/// The options after "--verify-promotion"; the first problem decides.
std::expected<VerifyOptions, RunnerError> parseVerifyOptions(std::span<const std::string> arguments);

/// The whole command; an error is a failure of the command, never a rejection.
std::expected<QualificationCommandResult, QualificationError> verifyPromotion(const VerifyOptions& options,
                                                                              const QualificationRunner::Runtime& runtime);

/// The decision's JSON with one line feed, exit status 0 when `rejections` is empty, else 1.
std::expected<QualificationCommandResult, QualificationError>
promotionResult(const std::vector<PromotionRejectionReason>& rejections);

/// Parses and runs: what the command entry dispatches "--verify-promotion" to.
std::expected<QualificationCommandResult, QualificationError> run(std::span<const std::string> arguments,
                                                                  const QualificationRunner::Runtime& runtime);

} // namespace PromotionVerification

} // namespace corvane
