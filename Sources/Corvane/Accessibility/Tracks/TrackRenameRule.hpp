#pragma once

// The one rule every rename path (track headers, Mixer strips, the verified exact rename) passes
// a requested name through, so that a name is accepted or refused with the same words everywhere.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Core/ToolResult.hpp"

namespace corvane::TrackDispatcher {

inline constexpr std::size_t kMaxRenameLength = 128;

// Nothing for an acceptable name; otherwise the refusal (error "invalid_params"): empty, longer
// than 128 user-perceived characters, or holding a C0 or C1 control character (tested in that order).
std::optional<ToolResult> validateRenameName(std::string_view name);

// The number of extended grapheme clusters of UTF-8 text.
std::size_t graphemeCount(std::string_view text);

// The first `count` extended grapheme clusters of UTF-8 text (the whole text when it has fewer), never
// cut inside one.
std::string graphemePrefix(std::string_view text, std::size_t count);

// A C0, DEL or C1 control character, or bytes that are not UTF-8.
bool holdsControlCharacter(std::string_view text);

} // namespace corvane::TrackDispatcher
