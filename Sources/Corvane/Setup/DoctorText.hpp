#pragma once
// Small text helpers the doctor's checks share.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::SetupDoctor::text {

// The needles the doctor matches are ASCII, so folding ASCII letters is the whole case-insensitive test.
std::string lowercased(std::string_view text);
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
bool containsAnyIgnoringCase(std::string_view haystack, std::initializer_list<std::string_view> needles);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// The last component of a path, trailing slashes ignored ("" for "/").
std::string lastPathComponent(std::string_view path);

} // namespace corvane::SetupDoctor::text
