#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Values of a project's MetaData.plist, for the document open in Logic Pro.
struct LogicProjectMetadata {
    std::string bundlePath; // the validated ".logicx" package
    std::optional<double> tempo;
    std::optional<std::int64_t> signatureNumerator;   // present together with the denominator
    std::optional<std::int64_t> signatureDenominator;
    std::optional<std::int64_t> trackCount; // never negative
    std::optional<std::string> lastSavedFrom;
    std::chrono::system_clock::time_point metadataMTime{};

    friend bool operator==(const LogicProjectMetadata&, const LogicProjectMetadata&) = default;

    // "6/8" when both parts are present.
    std::optional<std::string> timeSignatureText() const;
};

namespace LogicProjectFileReader {

inline constexpr std::size_t maximumPlistBytes = 10 * 1024 * 1024;

struct ValidatedPath {
    std::string bundle; // the package, links resolved
    std::string leaf;   // Alternatives/000/MetaData.plist inside it, links resolved
    friend bool operator==(const ValidatedPath&, const ValidatedPath&) = default;
};

struct Runtime {
    // The path of Logic Pro's front document; none when no document is open or the query fails.
    std::function<std::optional<std::string>()> currentDocumentPath;
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::optional<std::string>(const std::string& path)> readPlistData;
    std::function<std::optional<std::chrono::system_clock::time_point>(const std::string& path)> mtime;
    std::function<void(std::uint64_t nanoseconds)> sleep;

    // The production runtime over a document-path query (the AppleScript channel's).
    static Runtime live(std::function<std::optional<std::string>()> currentDocumentPath);
    // Touches nothing: every read gives no metadata.
    static Runtime inert();
};

// Reads at most 10 MiB + 1 byte; none when the file is larger, unreadable or missing.
std::optional<std::string> readPlistDataFromDisk(const std::string& path);
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path);

std::optional<ValidatedPath> validatedPath(std::string_view path);
std::optional<LogicProjectMetadata> read(const Runtime& runtime);
// The metadata of an already validated package: `leaf` must be its metadata file; read once more
// after a short pause when the file changed during the first try, never a third time.
std::optional<LogicProjectMetadata> readValidatedMetadata(const std::string& leaf, const ValidatedPath& validated,
                                                          const Runtime& runtime, bool first = true);

struct ParsedFields {
    std::optional<double> tempo;
    std::optional<std::int64_t> numerator;
    std::optional<std::int64_t> denominator;
    std::optional<std::int64_t> trackCount;
    std::optional<std::string> lastSavedFrom;
};
std::optional<ParsedFields> parseMetaData(std::string_view bytes);

} // namespace LogicProjectFileReader
} // namespace corvane
