#pragma once
// A child server played by a /bin/sh script the test writes (owner-only, executable) into a folder of
// its own, printing canned lines: each scenario of the transport gets the child it needs.

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Transport/QualificationSubprocessSession.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvane::test {

class FakeQualificationChild {
  public:
    explicit FakeQualificationChild(const std::string& body) : script_(folder_.path() / "child.sh") {
        rewrite(body);
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }
    void rewrite(const std::string& body) const { std::ofstream(script_, std::ios::binary) << "#!/bin/sh\n" << body << "\n"; }
    std::string digest() const {
        std::ifstream in(script_, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return sha256Hex(bytes.str());
    }
    const std::filesystem::path& script() const { return script_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    QualificationDriveRequest request(std::optional<std::string> digest = std::nullopt) const {
        QualificationDriveRequest request;
        request.executableURL = script_;
        request.environment = {{"PATH", "/usr/bin:/bin"}};
        request.expectedExecutableSHA256 = std::move(digest);
        return request;
    }

  private:
    corvane::testing::TempDirectory folder_;
    std::filesystem::path script_;
};

// One line the child prints for each request line it reads, then it waits for its input to end.
inline std::string answerOnce(const std::string& line) {
    return "read request\nprintf '%s\\n' '" + line + "'\nwhile read more; do :; done";
}

} // namespace corvane::test
