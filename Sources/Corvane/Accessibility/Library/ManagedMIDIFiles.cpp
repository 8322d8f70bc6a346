/*
 * Keeps one locked, process-wide set of standardised file paths and decides from it whether a path
 * may be imported. The registry puts each path through the same standardising step before it adds,
 * erases or looks it up, so different spellings of one file meet at one key. The import check runs
 * its text tests first, then asks the registry, and looks at the disk last.
 */
#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

namespace SMFWriter {

ManagedMIDIFileRegistry& ManagedMIDIFileRegistry::shared() {
    static ManagedMIDIFileRegistry registry;
    return registry;
}

// Resolves links in the part of the path that exists and tidies the rest as text, so a file
// already deleted from an existing folder still yields its key. Each failure falls back to the
// best form reached so far.
std::string ManagedMIDIFileRegistry::standardise(const std::string& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return path;
    auto canonical = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) return absolute.lexically_normal().string();
    return canonical.lexically_normal().string();
}

void ManagedMIDIFileRegistry::add(const std::string& path) {
    std::lock_guard lock(lock_);
    paths_.insert(standardise(path));
}

void ManagedMIDIFileRegistry::remove(const std::string& path) {
    std::lock_guard lock(lock_);
    paths_.erase(standardise(path));
}

bool ManagedMIDIFileRegistry::contains(const std::string& path) {
    std::lock_guard lock(lock_);
    return paths_.count(standardise(path)) > 0;
}

} // namespace SMFWriter

std::optional<std::string> AccessibilityChannel::managedMIDIImportPath(const std::string& path) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(path);
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        // Steps by code point, not by UTF-16 unit.
        if (u_charType(c) == U_CONTROL_CHAR) return std::nullopt;
        i += U16_LENGTH(c);
    }
    if (path.empty()) return std::nullopt;
    std::string canonical = SMFWriter::ManagedMIDIFileRegistry::standardise(path);
    std::string ext = std::filesystem::path(canonical).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".mid") return std::nullopt;
    if (!SMFWriter::ManagedMIDIFileRegistry::shared().contains(canonical)) return std::nullopt;
    std::error_code ec;
    auto status = std::filesystem::status(canonical, ec);
    // A registered file that has since gone, or a directory named like one, is refused here.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) return std::nullopt;
    return canonical;
}

} // namespace corvane
