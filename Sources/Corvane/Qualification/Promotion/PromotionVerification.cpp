#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Qualification/Promotion/BundleVerification.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace corvane {

namespace {

using Kind = PromotionRejectionReason::Kind;

constexpr std::array<std::string_view, 5> verifyOptionNames = {
    "--attestation", "--release-version", "--expected-binary-sha256", "--expected-commit", "--required-artifacts",
};
constexpr std::array<std::string_view, 0> verifyFlagNames = {};

bool isCommitText(std::string_view text) {
    return (text.size() == 40 || text.size() == 64) && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

std::set<std::string> artifactList(std::string_view value) {
    std::set<std::string> names;
    std::size_t start = 0;
    while (start <= value.size()) {
        const auto comma = value.find(',', start);
        const auto item = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (auto name = trimmed(item); !name.empty()) names.emplace(name);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

nlohmann::json encodeRejection(const VerificationOutput::Rejection& rejection) {
    nlohmann::json out = {{"reason", rejection.reason}};
    const std::pair<const char*, const std::optional<std::string>*> members[] = {
        {"caseID", &rejection.caseID}, {"key", &rejection.key},       {"name", &rejection.name},
        {"expected", &rejection.expected}, {"actual", &rejection.actual},
    };
    for (const auto& [key, value] : members)
        if (*value) out[key] = **value;
    return out;
}

} // namespace

VerificationOutput::Rejection VerificationOutput::Rejection::from(const PromotionRejectionReason& reason) {
    Rejection out{std::string(PromotionRejectionReason::name(reason.kind)), {}, {}, {}, {}, {}};
    switch (reason.kind) {
    case Kind::requiredCaseFailed:
    case Kind::expiredWaiver:
    case Kind::waiverForUnknownCase:
    case Kind::waiverForPassingCase:
    case Kind::waivedCaseMissingWaiver:
    case Kind::duplicateWaiver:
    case Kind::duplicateCaseID: out.caseID = reason.value; break;
    case Kind::waiverForNonWaivedCase:
        out.caseID = reason.value;
        if (reason.status) out.actual = std::string(rawValue(*reason.status));
        break;
    case Kind::invalidWaiver:
        out.caseID = reason.value;
        out.key = reason.secondValue;
        break;
    case Kind::requiredCombinationNotQualified:
    case Kind::requiredOperationNotSatisfied: out.key = reason.value; break;
    case Kind::missingArtifact:
    case Kind::requiredArtifactSchemaInvalid: out.name = reason.value; break;
    case Kind::binarySHAMismatch:
    case Kind::binarySHAUnparseable:
    case Kind::releaseCommitMismatch:
    case Kind::releaseVersionMismatch:
    case Kind::releaseVersionUnparseable:
        out.expected = reason.value;
        out.actual = reason.secondValue;
        break;
    case Kind::summaryCountMismatch:
        out.key = reason.value;
        out.expected = std::to_string(reason.recomputed);
        out.actual = std::to_string(reason.stated);
        break;
    case Kind::evidenceBindingMismatch: out.actual = reason.value; break;
    case Kind::atlasDriftRefused:
        out.caseID = "atlas.drift_diff";
        out.actual = reason.value;
        break;
    case Kind::provenanceSignatureMissing:
    case Kind::provenanceSignatureInvalid:
    case Kind::trustedProvenanceKeyUnavailable: break;
    }
    return out;
}

namespace PromotionVerification {

std::expected<VerifyOptions, RunnerError> parseVerifyOptions(std::span<const std::string> arguments) {
    auto values = QualificationRunner::parseOptions(arguments, verifyOptionNames, verifyFlagNames);
    if (!values) return std::unexpected(values.error());
    for (const char* name : {"--attestation", "--release-version", "--expected-binary-sha256", "--expected-commit"})
        if (!values->contains(name)) return std::unexpected(RunnerError::missingOption(name));
    const auto& commit = values->at("--expected-commit");
    if (!isCommitText(commit)) return std::unexpected(RunnerError::invalidOption("--expected-commit", commit));
    VerifyOptions options;
    options.attestationURL = values->at("--attestation");
    options.releaseVersion = values->at("--release-version");
    options.expectedBinarySHA256 = values->at("--expected-binary-sha256");
    options.expectedCommitSHA = commit;
    if (auto list = values->find("--required-artifacts"); list != values->end())
        options.requiredArtifacts = artifactList(list->second);
    return options;
}

std::expected<QualificationCommandResult, QualificationError> verifyPromotion(const VerifyOptions& options,
                                                                              const QualificationRunner::Runtime& runtime) {
    auto bundle = options.attestationURL.parent_path();
    if (bundle.empty()) bundle = ".";
    const auto attestationName = options.attestationURL.filename().string();
    auto bytes = readEvidenceBytes(attestationName, bundle, evidenceFileSizeLimit, runtime.beforeEvidenceRead);
    if (!bytes) return std::unexpected(bytes.error());
    auto attestation = QualificationJSON::decode<ReleaseQualificationAttestation>(*bytes);
    if (!attestation) return std::unexpected(QualificationError::other(attestation.error().description()));

    // Only a signature the trusted key verifies makes a bundle promotable: anyone can edit a record
    // that merely binds. A key text that does not decode is a mistake in the release setup, refused
    // rather than taken for no key; the text itself is never echoed.
    std::optional<std::string> trustedKey;
    const auto environment = runtime.environment ? runtime.environment() : std::map<std::string, std::string>{};
    if (auto found = environment.find(trustedPublicKeyVariable); found != environment.end()) {
        trustedKey = Base64::decode(found->second);
        if (!trustedKey) return std::unexpected(RunnerError::invalidArguments(undecodableTrustedKeyText));
    }

    if (!runtime.executableURL) return std::unexpected(RunnerError::executableUnavailable());
    auto executable = runtime.executableURL();
    if (!executable) return std::unexpected(executable.error());

    std::set<std::string> operationIDs;
    if (runtime.specs)
        for (const auto& spec : runtime.specs()) operationIDs.insert(std::string(rawValue(spec.id)));

    auto rejections = BundleVerification::verifyBundle({
        .attestation = *attestation,
        .bundle = bundle,
        .executable = *executable,
        .expectedBinarySHA256 = options.expectedBinarySHA256,
        .releaseVersion = options.releaseVersion,
        .expectedCommit = options.expectedCommitSHA,
        .requiredArtifacts = options.requiredArtifacts,
        .requiredOperationIDs = std::move(operationIDs),
        .beforeRead = runtime.beforeEvidenceRead,
        .trustedPublicKey = std::move(trustedKey),
    });
    if (!rejections) return std::unexpected(rejections.error());
    if (!trustedKey) rejections->push_back(PromotionRejectionReason::of(Kind::trustedProvenanceKeyUnavailable));
    return promotionResult(*rejections);
}

std::expected<QualificationCommandResult, QualificationError>
promotionResult(const std::vector<PromotionRejectionReason>& rejections) {
    VerificationOutput output;
    output.promotable = rejections.empty();
    std::ranges::transform(rejections, std::back_inserter(output.rejections), VerificationOutput::Rejection::from);
    nlohmann::json document = {{"promotable", output.promotable}, {"rejections", nlohmann::json::array()}};
    for (const auto& rejection : output.rejections) document["rejections"].push_back(encodeRejection(rejection));
    auto text = writeJSON(document, QualificationJSON::evidenceForm());
    if (!text) return std::unexpected(QualificationError::other(text.error().description()));
    if (!isValidUTF8(*text)) return std::unexpected(RunnerError::invalidArguments("Unable to encode promotion decision"));
    return QualificationCommandResult{output.promotable ? 0 : 1, *text + "\n", ""};
}

std::expected<QualificationCommandResult, QualificationError> run(std::span<const std::string> arguments,
                                                                  const QualificationRunner::Runtime& runtime) {
    auto options = parseVerifyOptions(arguments);
    if (!options) return std::unexpected(options.error());
    return verifyPromotion(*options, runtime);
}

} // namespace PromotionVerification

} // namespace corvane
