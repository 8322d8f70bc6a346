#pragma once
// Files the doctor tests read: a private temporary tree, Info.plist bundles, and a snapshot of a
// tree so a test can show that nothing in it changed.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace corvane::testing {

class DoctorTree {
public:
    DoctorTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-doctor-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~DoctorTree() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    DoctorTree(const DoctorTree&) = delete;
    DoctorTree& operator=(const DoctorTree&) = delete;

    std::string path(const std::string& relative = "") const { return relative.empty() ? root_.string() : (root_ / relative).string(); }

    std::string write(const std::string& relative, const std::string& content) const {
        auto file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }

    // A bundle directory whose Contents/Info.plist holds the given texts.
    std::string bundle(const std::string& relative, const std::optional<std::string>& bundleID,
                       const std::optional<std::string>& version) const {
        std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        if (bundleID) plist += "<key>CFBundleIdentifier</key><string>" + *bundleID + "</string>\n";
        if (version) plist += "<key>CFBundleShortVersionString</key><string>" + *version + "</string>\n";
        plist += "</dict>\n</plist>\n";
        write(relative + "/Contents/Info.plist", plist);
        return path(relative);
    }

    // Every entry below the root with its kind, size, mode and content (for files).
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            std::string description = std::to_string(info.st_mode) + ":" + std::to_string(info.st_size) + ":" +
                                      std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
            if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                description += ":" + std::string(std::istreambuf_iterator<char>(file), {});
            }
            entries[entry.path().string()] = description;
        }
        return entries;
    }

private:
    std::filesystem::path root_;
};

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        if (value) ::setenv(name_.c_str(), value->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ~ScopedEnvironment() {
        if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace corvane::testing
