#pragma once

// Reads a free-text musical request into a parsed intent with fixed word tables and fixed regular
// expressions: local, deterministic, never failing. Unknown words are ignored.

#include "Corvane/Resources/Workflow/SessionPlan.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The trimmed, non-empty prompt in.
SessionParsedIntent parseSessionIntent(std::string_view prompt);

std::string detectSessionGenre(std::string_view lowercasedPrompt);
std::int64_t genreDefaultTempo(std::string_view genre);
bool containsAnyKeyword(std::string_view text, const std::vector<std::string>& keywords);
void appendUnique(std::vector<std::string>& list, const std::string& text);
bool isValidTimeSignature(std::string_view text);
std::vector<std::string> detectSessionMoods(std::string_view lowercasedPrompt);

struct SessionKey {
    std::string key;
    std::string scale;
    bool fromPrompt = false;
};
SessionKey parseSessionKey(std::string_view prompt);

} // namespace corvane
