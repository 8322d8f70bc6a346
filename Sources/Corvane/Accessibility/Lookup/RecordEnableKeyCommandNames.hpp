#pragma once
// The localised name of Logic Pro's "Toggle Track Record Enable" key command, by interface locale
// identifier or bare language code (exact keys).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

const std::map<std::string, std::string, std::less<>>& recordEnableKeyCommandNames();
std::optional<std::string> recordEnableKeyCommandName(std::string_view key);

}  // namespace corvane
