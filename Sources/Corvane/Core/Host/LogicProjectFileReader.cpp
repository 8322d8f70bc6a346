#include "Corvane/Core/Host/LogicProjectFileReader.hpp"

#include <cmath>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "Corvane/Core/Host/PropertyList.hpp"

namespace corvane {

std::optional<std::string> LogicProjectMetadata::timeSignatureText() const {
    if (!signatureNumerator || !signatureDenominator) return std::nullopt;
    return std::to_string(*signatureNumerator) + "/" + std::to_string(*signatureDenominator);
}

namespace LogicProjectFileReader {
namespace {

namespace fs = std::filesystem;

bool hasParentComponent(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..") return true;
    return false;
}

std::string lowercase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<LogicProjectMetadata> readValidated(const ValidatedPath& validated, const Runtime& runtime, bool first) {
    if (!runtime.mtime || !runtime.readPlistData || !runtime.sleep) return std::nullopt;
    auto before = runtime.mtime(validated.leaf);
    if (!before) return std::nullopt;
    auto data = runtime.readPlistData(validated.leaf);
    if (!data || data->size() > maximumPlistBytes) return std::nullopt;
    auto fields = parseMetaData(*data);
    if (!fields) return std::nullopt;
    auto after = runtime.mtime(validated.leaf);
    if (!after) return std::nullopt;
    if (*before != *after) {
        // The file changed while it was read: read once more after a short pause, never a third time.
        if (!first) return std::nullopt;
        runtime.sleep(50'000'000);
        return readValidated(validated, runtime, false);
    }
    return LogicProjectMetadata{validated.bundle,       fields->tempo,         fields->numerator, fields->denominator,
                                fields->trackCount,     fields->lastSavedFrom, *before};
}

} // namespace

std::optional<LogicProjectMetadata> readValidatedMetadata(const std::string& leaf, const ValidatedPath& validated,
                                                          const Runtime& runtime, bool first) {
    if (leaf != validated.leaf) return std::nullopt;
    return readValidated(validated, runtime, first);
}

std::optional<std::string> readPlistDataFromDisk(const std::string& path) {
    return readPropertyListFile(path, maximumPlistBytes);
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    using namespace std::chrono;
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

Runtime Runtime::live(std::function<std::optional<std::string>()> currentDocumentPath) {
    return Runtime{std::move(currentDocumentPath), [] { return std::chrono::system_clock::now(); },
                   readPlistDataFromDisk, modificationTime,
                   [](std::uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }};
}

Runtime Runtime::inert() {
    return Runtime{[] { return std::optional<std::string>{}; }, [] { return std::chrono::system_clock::now(); },
                   [](const std::string&) { return std::optional<std::string>{}; },
                   [](const std::string&) { return std::optional<std::chrono::system_clock::time_point>{}; },
                   [](std::uint64_t) {}};
}

std::optional<ValidatedPath> validatedPath(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::error_code error;
    fs::path path(text);
    if (path.is_relative()) path = fs::current_path(error) / path;
    if (error || hasParentComponent(path)) return std::nullopt;
    fs::path bundle = fs::weakly_canonical(path, error);
    if (error || hasParentComponent(bundle)) return std::nullopt;
    if (lowercase(bundle.extension().string()) != ".logicx") return std::nullopt;
    if (!fs::is_directory(bundle, error)) return std::nullopt;
    fs::path leaf = fs::weakly_canonical(bundle / "Alternatives" / "000" / "MetaData.plist", error);
    if (error || hasParentComponent(leaf)) return std::nullopt;
    std::string prefix = bundle.string();
    if (!prefix.ends_with("/")) prefix += "/";
    if (!leaf.string().starts_with(prefix)) return std::nullopt;
    return ValidatedPath{bundle.string(), leaf.string()};
}

std::optional<ParsedFields> parseMetaData(std::string_view bytes) {
    auto plist = parsePropertyList(bytes);
    if (!plist || !plist->dictionary()) return std::nullopt;
    const auto& dictionary = *plist->dictionary();
    auto value = [&](const char* key) -> const PropertyListValue* {
        auto found = dictionary.find(key);
        return found == dictionary.end() ? nullptr : &found->second;
    };
    ParsedFields fields;
    if (auto* tempo = value("BeatsPerMinute"))
        if (auto number = tempo->number(); number && std::isfinite(*number) && *number > 0) fields.tempo = number;
    auto* numeratorValue = value("SongSignatureNumerator");
    auto* denominatorValue = value("SongSignatureDenominator");
    if (numeratorValue && denominatorValue) {
        auto numerator = numeratorValue->integer();
        auto denominator = denominatorValue->integer();
        if (numerator && denominator && *numerator > 0 && *denominator >= 1) {
            fields.numerator = numerator;
            fields.denominator = denominator;
        }
    }
    if (auto* tracks = value("NumberOfTracks"))
        if (auto count = tracks->integer(); count && *count >= 0) fields.trackCount = count;
    if (auto* saved = value("LastSavedFrom"))
        if (auto* text = saved->string()) fields.lastSavedFrom = *text;
    return fields;
}

std::optional<LogicProjectMetadata> read(const Runtime& runtime) {
    auto path = runtime.currentDocumentPath();
    if (!path || path->empty()) return std::nullopt;
    auto validated = validatedPath(*path);
    if (!validated) return std::nullopt;
    return readValidated(*validated, runtime, true);
}

} // namespace LogicProjectFileReader
} // namespace corvane
