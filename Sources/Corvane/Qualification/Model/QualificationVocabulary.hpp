/*
 * Maps enum cases to fixed texts and back at compile time or run time. Each enum has a
 * QualificationTexts specialization holding a constexpr table; rawValue searches it by case,
 * fromRawValue by text, and allCases copies out its cases where the table permits. The
 * QualificationVocabulary concept accepts just the types with such a table, which is also how the
 * JSON readers tell a vocabulary from a record. The JSON functions declared at the end are what
 * nlohmann finds for these enums.
 */
#pragma once

// The closed vocabularies of a qualification run. Each value has exactly one text, which is its only
// external form: documents carry the text, case names stay inside the program.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// A case added to one of these enums needs a row in its table too. Without the row the code still
// compiles, but rawValue returns an empty text for the case and fromRawValue can never produce it.
enum class QualificationStatus { passed, failed, waived, skipped, notQualified, protocolSmoke };
enum class LogicVariant { desktop, creatorStudio };
enum class QualificationLocale { enUS, koKR };
enum class SetupProfile { core, full };
enum class CacheState { cold, warm };
enum class ProjectFixture { empty, medium, large };
// protocolSmoke is also a case of QualificationStatus, with the same text. They do not clash,
// because a lookup searches only the table of the enum it is asked for.
enum class QualificationVerificationKind {
    atlasComparison,
    readResponse,
    independentReadback,
    semanticReadback,
    verifiedWriteCycle,
    protocolSmoke,
    typedDeferral
};
enum class QualificationDeferralCode {
    liveMutationNotRun,
    operationUnavailable,
    semanticMismatch,
    semanticValidatorUnavailable,
    deliberateZeroWriteProbe,
    notExposedInProductionContract
};
// A value holds a single case, so the combination of both differences has a case and a text of its
// own.
enum class QualificationAvailabilityReason {
    differentLogicVariant,
    differentLogicUILocale,
    differentLogicVariantAndUILocale
};

/// Each vocabulary's cases with their texts, in declaration order. `listsAllCases` marks the five
/// that offer their case list (the axis fields); the others keep it to themselves.
template <class E> struct QualificationTexts;

// The primary template is declared but not defined, so a type without a specialization has no
// table and simply fails the concept. The specialization must be visible before the concept is
// first tested for its enum.
template <class E>
concept QualificationVocabulary = requires { QualificationTexts<E>::table; };

template <> struct QualificationTexts<QualificationStatus> {
    static constexpr bool listsAllCases = false;
    // The array size is written by hand and has to follow the rows. Too many rows do not compile;
    // too few leave value-initialized entries at the end, which pair the enum's first case with an
    // empty text.
    static constexpr std::array<std::pair<QualificationStatus, std::string_view>, 6> table{{
        {QualificationStatus::passed, "passed"},
        {QualificationStatus::failed, "failed"},
        {QualificationStatus::waived, "waived"},
        {QualificationStatus::skipped, "skipped"},
        {QualificationStatus::notQualified, "not_qualified"},
        {QualificationStatus::protocolSmoke, "protocol_smoke"},
    }};
};
// Reading "creatorStudio" compares it with "desktop" and "creator", matches neither and gives no
// value.
template <> struct QualificationTexts<LogicVariant> {
    static constexpr bool listsAllCases = true;
    // The Creator Studio edition is "creator" in every document, never its case name.
    static constexpr std::array<std::pair<LogicVariant, std::string_view>, 2> table{{
        {LogicVariant::desktop, "desktop"},
        {LogicVariant::creatorStudio, "creator"},
    }};
};
template <> struct QualificationTexts<QualificationLocale> {
    static constexpr bool listsAllCases = true;
    // Hyphen and capitals are part of the text: "en-us" and "en_US" are both refused.
    static constexpr std::array<std::pair<QualificationLocale, std::string_view>, 2> table{{
        {QualificationLocale::enUS, "en-US"},
        {QualificationLocale::koKR, "ko-KR"},
    }};
};
template <> struct QualificationTexts<SetupProfile> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<SetupProfile, std::string_view>, 2> table{{
        {SetupProfile::core, "core"},
        {SetupProfile::full, "full"},
    }};
};
template <> struct QualificationTexts<CacheState> {
    static constexpr bool listsAllCases = true;
    static constexpr std::array<std::pair<CacheState, std::string_view>, 2> table{{
        {CacheState::cold, "cold"},
        {CacheState::warm, "warm"},
    }};
};
template <> struct QualificationTexts<ProjectFixture> {
    static constexpr bool listsAllCases = true;
    // The case named empty has the text "empty"; a zero-length text matches no row here.
    static constexpr std::array<std::pair<ProjectFixture, std::string_view>, 3> table{{
        {ProjectFixture::empty, "empty"},
        {ProjectFixture::medium, "medium"},
        {ProjectFixture::large, "large"},
    }};
};
template <> struct QualificationTexts<QualificationVerificationKind> {
    static constexpr bool listsAllCases = false;
    // These texts are written into documents, so changing one makes documents that carry the old
    // text unreadable, while renaming just the enum case leaves them readable.
    static constexpr std::array<std::pair<QualificationVerificationKind, std::string_view>, 7> table{{
        {QualificationVerificationKind::atlasComparison, "atlas_comparison"},
        {QualificationVerificationKind::readResponse, "read_response"},
        {QualificationVerificationKind::independentReadback, "independent_readback"},
        {QualificationVerificationKind::semanticReadback, "semantic_readback"},
        {QualificationVerificationKind::verifiedWriteCycle, "verified_write_cycle"},
        {QualificationVerificationKind::protocolSmoke, "protocol_smoke"},
        {QualificationVerificationKind::typedDeferral, "typed_deferral"},
    }};
};
template <> struct QualificationTexts<QualificationDeferralCode> {
    static constexpr bool listsAllCases = false;
    static constexpr std::array<std::pair<QualificationDeferralCode, std::string_view>, 6> table{{
        {QualificationDeferralCode::liveMutationNotRun, "live_mutation_not_run"},
        {QualificationDeferralCode::operationUnavailable, "operation_unavailable"},
        {QualificationDeferralCode::semanticMismatch, "semantic_mismatch"},
        {QualificationDeferralCode::semanticValidatorUnavailable, "semantic_validator_unavailable"},
        {QualificationDeferralCode::deliberateZeroWriteProbe, "deliberate_zero_write_probe"},
        {QualificationDeferralCode::notExposedInProductionContract, "not_exposed_in_production_contract"},
    }};
};
template <> struct QualificationTexts<QualificationAvailabilityReason> {
    static constexpr bool listsAllCases = false;
    static constexpr std::array<std::pair<QualificationAvailabilityReason, std::string_view>, 3> table{{
        {QualificationAvailabilityReason::differentLogicVariant, "different_logic_variant"},
        {QualificationAvailabilityReason::differentLogicUILocale, "different_logic_ui_locale"},
        {QualificationAvailabilityReason::differentLogicVariantAndUILocale, "different_logic_variant_and_ui_locale"},
    }};
};

/// The text of a value.
template <QualificationVocabulary E> constexpr std::string_view rawValue(E value) {
    // A linear search in row order, so if two rows named the same case the first would supply its
    // text.
    for (const auto& [candidate, text] : QualificationTexts<E>::table)
        if (candidate == value)
            return text;
    // Reached when the value has no row, for instance an integer cast to the enum that matches no
    // case.
    return {};
}

/// The value of a text: exactly the table's texts, byte for byte (no case folding, trimming or aliases).
template <QualificationVocabulary E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [value, candidate] : QualificationTexts<E>::table)
        if (candidate == text)
            return value;
    // No value means an unknown text, and the caller decides how to report it: readValue fails
    // with dataCorrupted, while the from_json functions throw.
    return std::nullopt;
}

/// Every case in declaration order, for the vocabularies that list theirs.
template <QualificationVocabulary E>
    requires(QualificationTexts<E>::listsAllCases)
std::vector<E> allCases() {
    // Each call builds a new vector, which the caller may change freely. For a vocabulary with
    // listsAllCases false the call does not compile.
    std::vector<E> cases;
    for (const auto& entry : QualificationTexts<E>::table)
        cases.push_back(entry.first);
    return cases;
}

// JSON: the text as a string; reading throws nlohmann's out_of_range for a text outside the table
// (documents are read through QualificationJSON, which reports the key instead).
#define CORVANE_QUALIFICATION_VOCABULARY_JSON(E)                                                                  \
    void to_json(nlohmann::json& json, E value);                                                               \
    void from_json(const nlohmann::json& json, E& value);
// This list and the one in the .cpp must name the same enums, since an enum declared here but not
// defined there fails at link time once its conversion is used.
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationStatus)
CORVANE_QUALIFICATION_VOCABULARY_JSON(LogicVariant)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationLocale)
CORVANE_QUALIFICATION_VOCABULARY_JSON(SetupProfile)
CORVANE_QUALIFICATION_VOCABULARY_JSON(CacheState)
CORVANE_QUALIFICATION_VOCABULARY_JSON(ProjectFixture)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationVerificationKind)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationDeferralCode)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationAvailabilityReason)
#undef CORVANE_QUALIFICATION_VOCABULARY_JSON

} // namespace corvane
