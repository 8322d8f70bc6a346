#pragma once

#include <cstdint>
#include <memory>
#include <regex>
#include <string>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

// The one way in to ICU objects and compiled std::regex patterns.
//
// ICU fills process-wide caches on first use (locales, resource and normalisation data, the sets
// regular expressions are built from) and publishes them through atomics inside the library, where
// a thread checker cannot see the ordering; libstdc++'s std::regex compiler writes the shared
// ctype<char> narrowing table with no lock at all. So every ICU object that may fill such a cache is
// made here under one lock, which orders the thread that filled a cache before any thread that reads
// it, and std::regex patterns are compiled only after the narrowing table has been filled once.
// Nothing is built before it is first asked for.
namespace corvane::TextLibraries {

// ICU's root locale (language-neutral rules).
const icu::Locale& rootLocale();
// The name of ICU's default locale ("en_US", ...).
std::string defaultLocaleName();

// The NFC and NFD normalisers; null when ICU has no data for them.
const icu::Normalizer2* nfc();
const icu::Normalizer2* nfd();

// A fresh grapheme-cluster iterator with root rules; null when ICU cannot make one.
std::unique_ptr<icu::BreakIterator> characterBreaks();

// A root collator, configured by the caller; null (status set) when ICU cannot make one.
std::unique_ptr<icu::Collator> rootCollator(UErrorCode& status);

// An ICU regular expression, and a matcher over one (each null, status set, on failure).
std::unique_ptr<icu::RegexPattern> regexPattern(const icu::UnicodeString& source, std::uint32_t flags,
                                                UErrorCode& status);
std::unique_ptr<icu::RegexMatcher> regexMatcher(const icu::RegexPattern& pattern, UErrorCode& status);

// A std::regex; throws std::regex_error on a malformed pattern as its constructor does.
std::regex standardRegex(const std::string& pattern,
                         std::regex_constants::syntax_option_type flags = std::regex_constants::ECMAScript);

} // namespace corvane::TextLibraries
