#include "Corvane/Resources/Workflow/RegexCaptures.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace corvane {

namespace {

std::unique_ptr<icu::RegexMatcher> matcherFor(std::string_view pattern, const icu::UnicodeString& subject) {
    UErrorCode status = U_ZERO_ERROR;
    auto matcher = std::make_unique<icu::RegexMatcher>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
        status);
    if (U_FAILURE(status))
        return nullptr;
    matcher->reset(subject);
    return matcher;
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

} // namespace

std::vector<std::string> firstRegexCaptures(std::string_view pattern, std::string_view text) {
    auto subject = unicode(text);
    auto matcher = matcherFor(pattern, subject);
    std::vector<std::string> out;
    if (!matcher)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher->find(status) || U_FAILURE(status))
        return out;
    for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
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
