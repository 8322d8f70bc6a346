#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::testing {

/// A fresh directory under the system temporary directory, removed with everything in it.
class TempDirectory {
public:
    TempDirectory() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "corvane-cl-test-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDirectory() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace corvane::testing
