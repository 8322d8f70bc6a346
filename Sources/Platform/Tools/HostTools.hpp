#pragma once
// Stand-ins for the macOS-only tools the setup doctor decides by: `/usr/bin/codesign`,
// `/usr/bin/xattr` and `/usr/bin/lipo`. Where they do not exist, the process runner hands their runs
// to this interface, which answers as the tool would for what this host can show. A tool it does not
// stand in for answers nothing, and the runner then tries to start the real program.

#include <optional>
#include <span>
#include <string>

namespace corvane::platform {

struct ToolAnswer {
    int exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
    friend bool operator==(const ToolAnswer&, const ToolAnswer&) = default;
};

class HostTools {
public:
    virtual ~HostTools() = default;
    virtual std::optional<ToolAnswer> run(const std::string& executable, std::span<const std::string> arguments) = 0;
};

// The answers on any Linux host: codesign finds no signature unless `isSigned` says so; xattr reads
// the real extended attribute "user.com.apple.quarantine"; lipo reads the file's ELF header.
ToolAnswer codesignAnswer(std::span<const std::string> arguments, bool isSigned);
ToolAnswer xattrAnswer(std::span<const std::string> arguments);
ToolAnswer lipoAnswer(std::span<const std::string> arguments);

} // namespace corvane::platform
