/*
 * Checks waiver lists and converts waivers to and from JSON. Reading settles only that the keys
 * are present with the right types; what they hold is judged separately by validateAll, which
 * collects problems instead of stopping at the first. Its checks rest on trimmedWaiverText for
 * blank fields, issue references and case ids, and on a set that compares ids by canonical
 * equivalence to find duplicates.
 */
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"
#include "Corvane/Qualification/Model/ReleaseVersion.hpp"

#include "Corvane/Core/TextLibraries.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace corvane {

namespace {

// The listed code points are the controls, which ICU does not class as separators, and the plain
// space as a shortcut. The category test adds the others, such as U+00A0 and U+3000; U+200B is a
// format character and is not trimmed.
bool isWaiverWhiteSpace(UChar32 c) {
    switch (c) {
    case 0x20: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: return true;
    default: break;
    }
    if (c < 0)
        return false; // a byte that is not UTF-8 is never white space
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isBlank(const std::string& text) { return trimmedWaiverText(text).empty(); }

// "#" and at least one digit; every byte after the "#" compared with '0'...'9', so digits of other
// scripts (and a combining mark on the "#") are refused.
bool isIssueReference(const std::string& text) {
    // " #12 " is trimmed to "#12" and accepted. "#" fails on its size, "12" on its first byte and
    // "#12a" on its last. The size test comes first because front() needs a non-empty text.
    auto trimmed = trimmedWaiverText(text);
    return trimmed.size() >= 2 && trimmed.front() == '#' &&
           std::all_of(trimmed.begin() + 1, trimmed.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string nfcForm(const std::string& text) {
    const auto* nfc = TextLibraries::nfc();
    if (!nfc)
        return text;
    // ICU reports errors through this status, which must start out as success or the call does
    // nothing.
    UErrorCode status = U_ZERO_ERROR;
    auto normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// Case ids compare under canonical equivalence: equal NFC forms hash alike.
struct CaseIDHash {
    // The set needs equal ids to have equal hashes. "é" as U+00E9 and as "e" plus U+0301 differ in
    // bytes, so hashing the raw text would put them apart and the duplicate could be missed.
    std::size_t operator()(const std::string& id) const { return std::hash<std::string>{}(nfcForm(id)); }
};
struct CaseIDEqual {
    bool operator()(const std::string& a, const std::string& b) const { return canonicallyEquivalent(a, b); }
};

} // namespace

std::string trimmedWaiverText(const std::string& text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        // Advances next past one whole code point and sets c negative for ill-formed bytes, which
        // ends the trimming there.
        U8_NEXT(bytes, next, length, c);
        if (!isWaiverWhiteSpace(c))
            break;
        begin = next;
    }
    std::int32_t end = length;
    // Stopping at begin keeps the two scans from crossing. For a text of white space only, begin
    // already equals length, the loop does not run and the result is empty.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (!isWaiverWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<QualificationWaiverValidationIssue>
QualificationWaiver::validateAll(const std::vector<QualificationWaiver>& waivers) {
    using Issue = QualificationWaiverValidationIssue;
    std::vector<Issue> issues;
    std::unordered_set<std::string, CaseIDHash, CaseIDEqual> seen;
    for (const auto& waiver : waivers) {
        const auto caseID = trimmedWaiverText(waiver.caseID);
        // Reports the id as it was written, since its trimmed form is empty; the later checks
        // report the trimmed id.
        if (caseID.empty())
            issues.push_back(Issue::invalidField(waiver.caseID, "caseID"));
        // Compared exactly and without trimming, so a reason code with a space around it is
        // refused.
        if (waiver.reasonCode != acceptedWaiverReasonCode)
            issues.push_back(Issue::invalidField(caseID, "reasonCode"));
        if (!isIssueReference(waiver.owningIssue))
            issues.push_back(Issue::invalidField(caseID, "owningIssue"));
        if (isBlank(waiver.userImpact))
            issues.push_back(Issue::invalidField(caseID, "userImpact"));
        if (isBlank(waiver.affectedCapability))
            issues.push_back(Issue::invalidField(caseID, "affectedCapability"));
        if (!waiver.releaseNoteVisible)
            issues.push_back(Issue::invalidField(caseID, "releaseNoteVisible"));
        if (!ReleaseVersion::parse(waiver.expiryVersion))
            issues.push_back(Issue::invalidField(caseID, "expiryVersion"));
        // Blank ids stay out of the set: two of them give two invalidField issues and no
        // duplicate. Of three waivers with the same id, the second and the third are each
        // reported.
        if (!caseID.empty() && !seen.insert(caseID).second)
            issues.push_back(Issue::duplicateCaseID(caseID));
    }
    return issues;
}

void to_json(nlohmann::json& j, const QualificationWaiver& w) {
    j = nlohmann::json{{"caseID", w.caseID},
                       {"reasonCode", w.reasonCode},
                       {"owningIssue", w.owningIssue},
                       {"userImpact", w.userImpact},
                       {"affectedCapability", w.affectedCapability},
                       {"affectsDefaultProfile", w.affectsDefaultProfile},
                       {"expiryVersion", w.expiryVersion},
                       {"releaseNoteVisible", w.releaseNoteVisible}};
}

void from_json(const nlohmann::json& j, QualificationWaiver& w) {
    using namespace QualificationJSON;
    requireObject(j);
    // The braces evaluate in the order written, so with several bad keys the first one listed is
    // reported. The assignment comes after all reads, so a failure leaves w unchanged.
    w = QualificationWaiver{
        .caseID = required<std::string>(j, "caseID"),
        .reasonCode = required<std::string>(j, "reasonCode"),
        .owningIssue = required<std::string>(j, "owningIssue"),
        .userImpact = required<std::string>(j, "userImpact"),
        .affectedCapability = required<std::string>(j, "affectedCapability"),
        .affectsDefaultProfile = required<bool>(j, "affectsDefaultProfile"),
        .expiryVersion = required<std::string>(j, "expiryVersion"),
        .releaseNoteVisible = required<bool>(j, "releaseNoteVisible"),
    };
}

void from_json(const nlohmann::json& j, std::vector<QualificationWaiver>& waivers) {
    // Takes the list branch of readValue, which reads each element through the overload above. A
    // failure is named by position, as in "[3].caseID".
    QualificationJSON::readValue(j, waivers);
}

} // namespace corvane
