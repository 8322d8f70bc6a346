#pragma once

// The text rules the skill search and the session planner share: trimming of Unicode white space and
// line breaks at both ends, and the Unicode lower-case mapping.

#include <string>
#include <string_view>

namespace corvane::WorkflowText {

std::string trimmed(std::string_view text);
std::string lowercased(std::string_view text);

} // namespace corvane::WorkflowText
