/*
 * Provides the text matching, joining and path splitting used by the doctor, with results returned
 * as new strings.
 */
#include "Corvane/Setup/DoctorText.hpp"

#include <algorithm>

namespace corvane::SetupDoctor::text {

std::string lowercased(std::string_view text) {
    std::string lower(text);
    // Bytes outside A to Z stay as they are, so UTF-8 text keeps its length and its other
    // characters.
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return lowercased(haystack).find(lowercased(needle)) != std::string::npos;
}

// Folds the haystack once for all needles. An empty list gives false, while an empty needle
// matches any text.
bool containsAnyIgnoringCase(std::string_view haystack, std::initializer_list<std::string_view> needles) {
    auto lower = lowercased(haystack);
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view needle) { return lower.find(lowercased(needle)) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// "/Applications/Tool.app//" gives "Tool.app"; a path without a slash is returned whole.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return {};
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace corvane::SetupDoctor::text
