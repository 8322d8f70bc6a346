/*
 * Creates ICU objects and std::regex patterns so that the libraries' first-use caches are filled
 * in an orderly way. The ICU functions run their creation step through underLock, which holds one
 * process-wide mutex; the locale and normalisers are then kept in statics, while iterators,
 * collators, patterns and matchers are new for each call and owned by the caller. The lock covers
 * creation only, not later use of the object.
 */
#include "Corvane/Core/TextLibraries.hpp"

#include <locale>
#include <mutex>

namespace corvane::TextLibraries {

namespace {

// Held while ICU may fill one of its process-wide caches.
std::mutex& firstUseLock() {
    static std::mutex lock;
    return lock;
}

// The mutex is not recursive, so make must not call another function here that takes it; that is
// why the lambdas use icu::Locale::getRoot() directly. The plain auto return type drops
// references, so rootLocale passes a pointer through to avoid a copy.
template <class Make> auto underLock(Make&& make) {
    std::lock_guard guard(firstUseLock());
    return make();
}

// The std::regex scanner narrows every pattern character through the classic ctype<char> facet,
// which caches each answer in a table shared by all threads; after this every entry a pattern can
// reach is set, so compiling only reads it.
void fillNarrowingTable() {
    static const bool filled = [] {
        const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
        // Zero is left out because it equals the fallback, and libstdc++ does not store such an
        // answer.
        for (int c = 1; c < 256; ++c) (void)ctype.narrow(static_cast<char>(c), '\0');
        return true;
    }();
    (void)filled;
}

} // namespace

const icu::Locale& rootLocale() {
    static const icu::Locale* const root = underLock([] { return &icu::Locale::getRoot(); });
    return *root;
}

std::string defaultLocaleName() {
    return underLock([] { return std::string(icu::Locale::getDefault().getName()); });
}

const icu::Normalizer2* nfc() {
    static const icu::Normalizer2* const instance = underLock([] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        // ICU warnings still count as success. A null result is kept in the static as well, so a
        // failure is not retried. The instance belongs to ICU and must not be deleted.
        return U_SUCCESS(status) ? n : nullptr;
    });
    return instance;
}

const icu::Normalizer2* nfd() {
    static const icu::Normalizer2* const instance = underLock([] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    });
    return instance;
}

std::unique_ptr<icu::BreakIterator> characterBreaks() {
    return underLock([] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    });
}

std::unique_ptr<icu::Collator> rootCollator(UErrorCode& status) {
    return underLock([&] {
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) collator.reset();
        return collator;
    });
}

// A status that already holds a failure on entry makes ICU do nothing, so the result is null. The
// position in parseError is dropped; callers learn only the status code.
std::unique_ptr<icu::RegexPattern> regexPattern(const icu::UnicodeString& source, std::uint32_t flags,
                                                UErrorCode& status) {
    return underLock([&] {
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(source, flags, parseError, status));
        if (U_FAILURE(status)) pattern.reset();
        return pattern;
    });
}

// The matcher refers to the pattern, which must therefore outlive it.
std::unique_ptr<icu::RegexMatcher> regexMatcher(const icu::RegexPattern& pattern, UErrorCode& status) {
    return underLock([&] {
        std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
        if (U_FAILURE(status)) matcher.reset();
        return matcher;
    });
}

std::regex standardRegex(const std::string& pattern, std::regex_constants::syntax_option_type flags) {
    fillNarrowingTable();
    return std::regex(pattern, flags);
}

} // namespace corvane::TextLibraries
