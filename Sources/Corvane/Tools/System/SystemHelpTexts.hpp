#pragma once

// The logic_system help: one constant parameter text per tool category, and the overview of all tools
// and resources; and the tool's own description.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::SystemDispatcher {

/// "all" and the ten tool categories, in the order the refusal lists them.
const std::vector<std::string>& helpCategories();
/// The text of a tool category; the overview for "all" and any other text.
std::string helpText(std::string_view category);
/// The tool's description: its twenty sentences joined by single blanks.
const std::string& toolDescription();

} // namespace corvane::SystemDispatcher
