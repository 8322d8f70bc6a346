// The checks a waiver list must pass, each failure an issue in check order.

#include "Qualification/QualificationSamples.hpp"

#include <gtest/gtest.h>

namespace corvane {
// Readable failures: the issue's case and texts.
inline void PrintTo(const QualificationWaiverValidationIssue& issue, std::ostream* out) {
    *out << (issue.kind == QualificationWaiverValidationIssue::Kind::invalidField ? "invalidField(" : "duplicateCaseID(")
         << '"' << issue.caseID << '"';
    // Only an invalidField issue has a field to show; a repeat prints as duplicateCaseID("c").
    if (issue.kind == QualificationWaiverValidationIssue::Kind::invalidField)
        *out << ", \"" << issue.field << '"';
    *out << ')';
}
} // namespace corvane

namespace corvane::test {
namespace {

using Issue = QualificationWaiverValidationIssue;

std::vector<Issue> issuesOf(const std::vector<QualificationWaiver>& waivers) {
    return QualificationWaiver::validateAll(waivers);
}

// Starts from a waiver that passes every check, so whatever issues come back are due to the edit
// or the id. The edit runs after the id is set and may therefore overwrite it. Expected issues
// elsewhere name the default "case.a".
QualificationWaiver with(const std::function<void(QualificationWaiver&)>& edit, std::string caseID = "case.a") {
    auto waiver = validWaiver(std::move(caseID));
    edit(waiver);
    return waiver;
}

// The expected lists fix the order: waivers in list order, and within one waiver caseID,
// reasonCode, owningIssue, userImpact, affectedCapability, releaseNoteVisible, expiryVersion, then
// the duplicate check. Issues are compared as whole lists, so moving a check breaks these cases
// even when the same issues are found.
TEST(WaiverValidation, ListsAndTheirIssues) {
    // Its two issues quote the id differently: the caseID issue keeps the raw three spaces, while
    // the reasonCode issue carries the trimmed, empty id. Used twice in one list, it yields four
    // field issues and no duplicate, so blank ids do not count as repeats of each other.
    auto blankID = with([](QualificationWaiver& w) {
        w.caseID = "   ";
        w.reasonCode = "";
    });
    struct Case {
        const char* name;
        std::vector<QualificationWaiver> waivers;
        std::vector<Issue> expected;
    };
    const Case cases[] = {
        {"empty list", {}, {}},
        {"valid waiver, default profile either way",
         {with([](QualificationWaiver& w) { w.affectsDefaultProfile = true; }), validWaiver("case.b")},
         {}},
        {"blank case id and empty reason, twice",
         {blankID, blankID},
         {Issue::invalidField("   ", "caseID"), Issue::invalidField("", "reasonCode"), Issue::invalidField("   ", "caseID"),
          Issue::invalidField("", "reasonCode")}},
        {"three waivers of one case", {validWaiver("c"), validWaiver("c"), validWaiver("c")},
         {Issue::duplicateCaseID("c"), Issue::duplicateCaseID("c")}},
        {"ids differing in surrounding white space", {validWaiver("c"), validWaiver(" c\t\n"), validWaiver("\u2003c\u0085")},
         {Issue::duplicateCaseID("c"), Issue::duplicateCaseID("c")}},
        {"precomposed and decomposed ids", {validWaiver("caf\u00e9"), validWaiver("cafe\u0301")},
         {Issue::duplicateCaseID("cafe\u0301")}},
        {"ids differing in letter case", {validWaiver("c"), validWaiver("C")}, {}},
        {"line and paragraph separators trimmed", {validWaiver("\u2028\u2029c\u00a0"), validWaiver("c")},
         {Issue::duplicateCaseID("c")}},
        {"release note hidden", {with([](QualificationWaiver& w) { w.releaseNoteVisible = false; })},
         {Issue::invalidField("case.a", "releaseNoteVisible")}},
        {"blank impact and capability, trimmed id in the issue",
         {with(
             [](QualificationWaiver& w) {
                 // A space followed by an ideographic space is blank too, so this field fails just
                 // as an empty one would.
                 w.userImpact = " \u3000";
                 w.affectedCapability = "\n";
             },
             "  case.a ")},
         {Issue::invalidField("case.a", "userImpact"), Issue::invalidField("case.a", "affectedCapability")}},
        {"a waiver breaking every rule",
         {QualificationWaiver{" ", "Known-Limitation", "12", "", "", true, "1.2", false}},
         {Issue::invalidField(" ", "caseID"), Issue::invalidField("", "reasonCode"), Issue::invalidField("", "owningIssue"),
          Issue::invalidField("", "userImpact"), Issue::invalidField("", "affectedCapability"),
          Issue::invalidField("", "releaseNoteVisible"), Issue::invalidField("", "expiryVersion")}},
        {"every rule but the case id, then its duplicate",
         {validWaiver("d"), QualificationWaiver{"d", "", "", "", "", false, "", false}},
         {Issue::invalidField("d", "reasonCode"), Issue::invalidField("d", "owningIssue"),
          Issue::invalidField("d", "userImpact"), Issue::invalidField("d", "affectedCapability"),
          Issue::invalidField("d", "releaseNoteVisible"), Issue::invalidField("d", "expiryVersion"),
          Issue::duplicateCaseID("d")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(issuesOf(c.waivers), c.expected) << c.name;
}

// The three fields differ in strictness. reasonCode must match exactly, so a trailing space fails.
// owningIssue is trimmed first and then needs "#" and ASCII digits, with leading zeros allowed: "
// #12 " and "#007" pass. expiryVersion is not trimmed and needs three numeric parts without
// leading zeros, after an optional "v" or "V".
TEST(WaiverValidation, FieldRules) {
    struct Case {
        const char* field;
        std::string text;
        bool passes;
    };
    const Case cases[] = {
        {"reasonCode", "known-limitation", true},
        {"reasonCode", "KNOWN-LIMITATION", false},
        {"reasonCode", "known_limitation", false},
        {"reasonCode", "known-limitation ", false},
        {"owningIssue", "#12", true},
        {"owningIssue", " #12 ", true},
        {"owningIssue", "#007", true},
        {"owningIssue", "\u2029#12\u0085", true},
        {"owningIssue", "#", false},
        {"owningIssue", "12", false},
        {"owningIssue", "#12a", false},
        {"owningIssue", "# 12", false},
        {"owningIssue", "##12", false},
        {"owningIssue", "#-12", false},
        {"owningIssue", "#\u0661\u0662", false}, // Arabic-Indic digits
        {"owningIssue", "#\uff11\uff12", false}, // full-width digits
        {"owningIssue", "#\u030112", false},     // "#" with a combining mark is another character
        {"owningIssue", "", false},
        {"expiryVersion", "v1.2.3", true},
        {"expiryVersion", "V1.2.3-rc.1", true},
        {"expiryVersion", "1.2.3+build.7", true},
        {"expiryVersion", " 1.2.3", false},
        {"expiryVersion", "1.2.3 ", false},
        {"expiryVersion", "01.2.3", false},
        {"expiryVersion", "1.2", false},
    };
    for (const auto& c : cases) {
        // The last branch takes every name it does not recognise, so rows for a further field need
        // a branch of their own.
        auto waiver = with([&](QualificationWaiver& w) {
            if (std::string(c.field) == "reasonCode")
                w.reasonCode = c.text;
            else if (std::string(c.field) == "owningIssue")
                w.owningIssue = c.text;
            else
                w.expiryVersion = c.text;
        });
        // Stays empty for a passing text. A failing one must give exactly one issue, which also
        // shows that the other fields of the sample waiver remain valid.
        std::vector<Issue> expected;
        if (!c.passes)
            expected.push_back(Issue::invalidField("case.a", c.field));
        EXPECT_EQ(issuesOf({waiver}), expected) << c.field << " \"" << c.text << "\"";
    }
}

// The input has white space on both sides and one space inside, which must survive. U+2000 and
// U+200A are the two ends of a run of Unicode spaces, so both edges of that range are covered.
TEST(WaiverValidation, TrimmingSet) {
    EXPECT_EQ(trimmedWaiverText(" \t\n\v\f\r\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x y\u3000 "),
              "x y");
    // Not white space: zero-width space, byte-order mark, a lone continuation byte.
    EXPECT_EQ(trimmedWaiverText("\u200bx\ufeff"), "\u200bx\ufeff");
    // The space stands behind the stray byte and so stays as well: trimming ends at the first
    // thing that is not white space, even if it is not valid UTF-8.
    EXPECT_EQ(trimmedWaiverText(std::string("\x80 x")), std::string("\x80 x"));
    // With nothing but white space the trim from both ends must meet and leave an empty text.
    EXPECT_EQ(trimmedWaiverText(" \u2003 "), "");
}

} // namespace
} // namespace corvane::test
