#pragma once
// A Logic Pro project package as the open rules accept it, with the track count its metadata names
// (no metadata file for a negative count); the served export tests open it.

#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::test {

inline std::filesystem::path writeExportServePackage(const std::filesystem::path& at, int trackCount) {
    std::filesystem::create_directories(at / "Resources");
    std::filesystem::create_directories(at / "Alternatives" / "000");
    std::ofstream(at / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(at / "Alternatives" / "000" / "ProjectData") << "data";
    if (trackCount < 0) return at;
    std::ofstream(at / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>" + std::to_string(trackCount) + "</integer>\n</dict>\n</plist>\n";
    return at;
}

}  // namespace corvane::test
