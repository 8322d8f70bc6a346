#pragma once

// An operator's excuse for one qualification case as a known limitation, and the checks a waiver list
// must pass before the runner or the promotion verifier uses it. Waivers use camelCase keys.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// One problem a waiver list has. It carries no message: callers word it.
struct QualificationWaiverValidationIssue {
    enum class Kind { invalidField, duplicateCaseID };
    Kind kind = Kind::invalidField;
    std::string caseID;
    std::string field; // the waiver's JSON key of the offending field; empty for a duplicate

    static QualificationWaiverValidationIssue invalidField(std::string caseID, std::string field) {
        return {Kind::invalidField, std::move(caseID), std::move(field)};
    }
    static QualificationWaiverValidationIssue duplicateCaseID(std::string caseID) {
        return {Kind::duplicateCaseID, std::move(caseID), {}};
    }
    friend bool operator==(const QualificationWaiverValidationIssue&,
                           const QualificationWaiverValidationIssue&) = default;
};

inline constexpr const char* acceptedWaiverReasonCode = "known-limitation";

struct QualificationWaiver {
    std::string caseID;
    std::string reasonCode;
    std::string owningIssue;
    std::string userImpact;
    std::string affectedCapability;
    bool affectsDefaultProfile = false;
    std::string expiryVersion;
    bool releaseNoteVisible = false;

    friend bool operator==(const QualificationWaiver&, const QualificationWaiver&) = default;

    /// Every problem of the list, waiver by waiver in list order, each waiver's in check order: blank
    /// case id, reason code, owning issue, blank user impact, blank capability, release-note
    /// visibility, expiry version, then a case id an earlier waiver already named. Never fails.
    static std::vector<QualificationWaiverValidationIssue> validateAll(const std::vector<QualificationWaiver>& waivers);

    // The qualify run's waiver predicates, defined with the promotion decision. Both hold only while
    // `releaseVersion` and the expiry version parse and the release strictly precedes the expiry.
    /// The waiver excuses the operation case `caseID` of `operationID` (its capability as the case names it).
    static bool coversOperationCase(const QualificationWaiver& waiver, std::string_view caseID,
                                    std::string_view operationID, std::string_view releaseVersion);
    /// The waiver excuses the axis case `caseID` as a host-axis availability limit.
    static bool coversHostAxisAvailability(const QualificationWaiver& waiver, std::string_view caseID,
                                           std::string_view releaseVersion);
};

/// The text without leading and trailing white space and line breaks (ASCII space, tab, line feed,
/// vertical tab, form feed, carriage return, U+0085 and the Unicode space, line and paragraph
/// separators).
std::string trimmedWaiverText(const std::string& text);

void to_json(nlohmann::json& json, const QualificationWaiver& waiver);
void from_json(const nlohmann::json& json, QualificationWaiver& waiver);
/// A waiver list is a JSON array of waiver objects.
void from_json(const nlohmann::json& json, std::vector<QualificationWaiver>& waivers);

} // namespace corvane
