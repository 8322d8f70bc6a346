#pragma once

// What the served drive tests share: the S-base scene, a drive request against the harness child
// started with it, the request ids and params read out of a transcript, and a shell wrapper in front
// of the harness.

#include "FakeQualificationChild.hpp"
#include "Transport/HarnessServe.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace corvane::test::drive_serve {

using json = nlohmann::json;
using Direction = QualificationWireFrame::Direction;

inline std::string sha256sumOf(const std::filesystem::path& file) {
    std::string command = "sha256sum '" + file.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    char buffer[128] = {};
    if (!std::fgets(buffer, sizeof buffer, pipe.get())) return {};
    return std::string(buffer).substr(0, 64);
}

inline json sBase(const std::string& language = "en") {
    json scene = json::parse(R"({
      "application": {"running": true, "locale": "en", "version": "12.0.1"},
      "project": {"name": "Song", "path": "/home/user/Music/Song.logicx", "tempo": 120.0},
      "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]
    })");
    scene["application"]["locale"] = language;
    return scene;
}

/// S-base: stopped at 9.1.1.1, 120 bpm, toggles off, "Bass" (selected) and "Keys", no markers, and
/// the project saved once, so its package is on disk and the server can name the open project.
inline json savedSBase(const std::filesystem::path& home, const std::string& position = "9.1.1.1") {
    json scene = sBase();
    const auto package = home / "Music" / "Song.logicx";
    std::filesystem::create_directories(package / "Alternatives" / "000");
    std::filesystem::create_directories(package / "Resources");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>BeatsPerMinute</key><real>120</real>"
           "<key>NumberOfTracks</key><integer>2</integer><key>SongSignatureNumerator</key><integer>4</integer>"
           "<key>SongSignatureDenominator</key><integer>4</integer></dict></plist>";
    std::ofstream(package / "Resources" / "ProjectInformation.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "project data\n";
    scene["project"]["path"] = package.string();
    scene["transport"] = {{"position", position}};
    scene["tracks"][0]["selected"] = true;
    scene["markers"] = json::array();
    // The playhead shown to the tick, and the Marker List open so the markers read live.
    scene["controlBar"] = {{"displayMode", "Beats"}};
    scene["windows"] = {{"markerList", true}};
    return scene;
}

/// S-base as the qualify run drives it: saved on disk under `home`, with two markers of the user's
/// that no marker cycle may touch.
inline json savedSBaseWithUserMarkers(const std::filesystem::path& home) {
    json scene = savedSBase(home);
    scene["markers"] = json::parse(R"([{"name": "Intro", "position": "1.1.1.1"}, {"name": "Verse", "position": "9.1.1.1"}])");
    return scene;
}

inline QualificationDriveRequest request(const std::filesystem::path& home, const json& scene, const std::vector<std::string>& operations) {
    QualificationDriveRequest r;
    r.executableURL = corvane::testing::harnessBinary();
    r.expectedExecutableSHA256 = sha256sumOf(r.executableURL);
    r.arguments = {"serve", "--scene", writeServeScene(home, scene).string(), "--state-out", (home / "state.json").string()};
    r.environment = {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    for (const auto& entry : privateServeRuntime(home)) {
        auto equals = entry.find('=');
        r.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    r.expectedOperationCount = std::int64_t(operationCount);
    for (const auto& raw : operations)
        for (const auto& row : OperationRegistry::specs())
            if (rawValue(row.id) == raw) r.operations.push_back(row);
    EXPECT_EQ(r.operations.size(), operations.size());
    return r;
}

// The (label, id) of every request frame in order.
inline std::vector<std::pair<std::string, std::int64_t>> requestIDs(const std::vector<QualificationWireFrame>& frames) {
    std::vector<std::pair<std::string, std::int64_t>> ids;
    for (const auto& frame : frames) {
        if (frame.direction != Direction::request) continue;
        ids.emplace_back(frame.operationID, json::parse(frame.payload)["id"].get<std::int64_t>());
    }
    return ids;
}

// The params of the request frame labelled `label`, in transcript order.
inline std::vector<json> sentParams(const std::vector<QualificationWireFrame>& frames, const std::string& label) {
    std::vector<json> params;
    for (const auto& frame : frames)
        if (frame.direction == Direction::request && frame.operationID == label) {
            const json request = json::parse(frame.payload);
            if (request["method"] == "tools/call") params.push_back(request["params"]["arguments"]["params"]);
        }
    return params;
}

// A shell child in front of the harness server: `body` runs with "$H" the harness and "$@" the
// serve arguments, so one exchange can be dropped or altered, or the exit status changed.
struct HarnessWrapper {
    FakeQualificationChild child;
    QualificationDriveRequest request;
    HarnessWrapper(const std::filesystem::path& home, const std::string& body, const std::vector<std::string>& operations,
                   const json& scene = sBase())
        : child("H='" + corvane::testing::harnessBinary() + "'\n" + body),
          request(drive_serve::request(home, scene, operations)) {
        request.executableURL = child.script();
        request.expectedExecutableSHA256 = child.digest();
    }
};

} // namespace corvane::test::drive_serve
