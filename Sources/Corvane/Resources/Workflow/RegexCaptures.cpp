/*
 * Runs ICU regular expressions over UTF-8 text, converting it to UTF-16 for the search and the
 * captures back to UTF-8. Both public functions convert the text, build a matcher on it and look
 * for the first match. The matcher refers to the converted text without copying it, so that text
 * has to stay alive and unchanged during the search.
 */
#include "Corvane/Resources/Workflow/RegexCaptures.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane {

namespace {

// The matcher borrows its pattern, so the two travel together.
struct Matcher {
    // Declared before the matcher, so it is destroyed after it. Moving the struct moves only the
    // pointers, and the matcher's reference to the pattern stays valid.
    std::unique_ptr<icu::RegexPattern> pattern;
    std::unique_ptr<icu::RegexMatcher> matcher;
    icu::RegexMatcher* operator->() const { return matcher.get(); }
    explicit operator bool() const { return matcher != nullptr; }
};

Matcher matcherFor(std::string_view pattern, const icu::UnicodeString& subject) {
    UErrorCode status = U_ZERO_ERROR;
    Matcher m;
    m.pattern = TextLibraries::regexPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
        status);
    if (!m.pattern)
        return {};
    m.matcher = TextLibraries::regexMatcher(*m.pattern, status);
    if (!m.matcher)
        return {};
    m.matcher->reset(subject);
    return m;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::vector<std::string> firstRegexCaptures(std::string_view pattern, std::string_view text) {
    // Declared before the matcher that refers to it, so it is destroyed last; passing a temporary
    // would leave the matcher with a dangling reference.
    auto subject = unicode(text);
    auto matcher = matcherFor(pattern, subject);
    std::vector<std::string> out;
    if (!matcher)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status))
        return out;
    // Group 0 is the whole match and is left out. Skipped groups leave no gap: "(a)|(b)" on "b"
    // returns one entry, "b". A group that matched empty text is kept as an empty string.
    for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
        // A fresh status for each group, since ICU calls do nothing when handed a status that
        // already holds a failure.
        UErrorCode groupStatus = U_ZERO_ERROR;
        if (matcher->start(group, groupStatus) < 0 || U_FAILURE(groupStatus))
            continue; // did not take part in the match
        icu::UnicodeString captured = matcher->group(group, groupStatus);
        if (U_FAILURE(groupStatus))
            continue;
        std::string utf8;
        captured.toUTF8String(utf8);
        out.push_back(std::move(utf8));
    }
    return out;
}

bool regexFinds(std::string_view pattern, std::string_view text) {
    auto subject = unicode(text);
    auto matcher = matcherFor(pattern, subject);
    if (!matcher)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    return matcher->find(status) && U_SUCCESS(status);
}

} // namespace corvane
