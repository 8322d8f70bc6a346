#pragma once

// First-match regular expressions over UTF-8 text (ICU syntax: look-behind, \b, \s, \d), compiled
// without options, so matching is case-sensitive.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The capture groups of the first match that took part in it, in group order; empty when the pattern
/// does not compile or nothing matches.
std::vector<std::string> firstRegexCaptures(std::string_view pattern, std::string_view text);

/// Whether the pattern finds a match anywhere in the text (false when it does not compile).
bool regexFinds(std::string_view pattern, std::string_view text);

} // namespace corvane
