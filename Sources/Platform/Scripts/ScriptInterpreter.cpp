/*
 * Reads an osascript argument list as pairs of -e and text; one argument out of that pattern
 * rejects the whole list.
 */
#include "Platform/Scripts/ScriptInterpreter.hpp"

namespace corvane::platform {

std::optional<std::string> scriptFromOsascriptArguments(std::span<const std::string> arguments) {
    std::string script;
    bool any = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "-e" || i + 1 >= arguments.size()) return std::nullopt;
        // Testing any instead of an empty script keeps a blank first line: "" then "beep" gives
        // "\nbeep".
        if (any) script += '\n';
        script += arguments[++i];
        any = true;
    }
    if (!any) return std::nullopt;
    return script;
}

} // namespace corvane::platform
