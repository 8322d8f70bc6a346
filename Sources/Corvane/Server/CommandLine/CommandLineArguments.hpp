#pragma once

// The router's argument conventions: an option is present when some element of the whole list
// (program path included) equals it exactly; its value is the element after its first occurrence,
// taken verbatim even when it begins with "-". An option that stands last has no value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::commandline {

inline bool hasOption(const std::vector<std::string>& arguments, std::string_view option) {
    for (const auto& a : arguments)
        if (a == option) return true;
    return false;
}

inline std::optional<std::string> optionValue(const std::vector<std::string>& arguments, std::string_view option) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == option) return i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt;
    return std::nullopt;
}

/// The element after the program path.
inline std::optional<std::string> firstArgument(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 ? std::optional(arguments[1]) : std::nullopt;
}

} // namespace corvane::commandline
