#pragma once

// UTF-8 and UTF-16 measures over byte texts that should hold UTF-8, all on one definition of
// well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace orvo::library {

bool isValidUtf8(std::string_view text);
// Each byte that starts no well-formed sequence counts as one unit.
std::size_t utf16Length(std::string_view text);
// The longest run of whole well-formed characters that fits the budget; ill-formed bytes are left
// out and cost nothing.
std::string clampUtf16(std::string_view text, std::size_t unitBudget);

}  // namespace orvo::library
