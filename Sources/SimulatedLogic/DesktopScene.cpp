/*
 * Reads a scene's "desktop" member into the model's DesktopScene and dumps it again in the same
 * shape. The reader goes through the members one at a time, storing each once checked and stopping
 * at the first error, whose text names the path to the bad value. Absent members keep what the
 * model holds, while a given list replaces the old one. parseMacOSVersion serves here as the test
 * for a well-formed version, which is then kept as text.
 */
#include "SimulatedLogic/DesktopScene.hpp"

#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/SceneMembers.hpp"

namespace corvane::simlogic {

namespace {

// Fills app from one entry of the list. Types are checked before anything is stored, then the
// values are checked once they are in place, since the default path depends on the name.
std::optional<std::string> readApplication(const nlohmann::ordered_json& o, const std::string& where,
                                           DesktopApplication& app) {
    if (auto e = scene::onlyMembers(o, where,
                                    {"bundleIdentifier", "name", "path", "installed", "running", "version", "build"}))
        return e;
    for (const char* key : {"bundleIdentifier", "name", "path", "version", "build"})
        if (o.contains(key) && !o.at(key).is_string()) return where + "." + key + ": must be a string";
    for (const char* key : {"installed", "running"})
        if (o.contains(key) && !o.at(key).is_boolean()) return where + "." + key + ": must be true or false";
    if (auto e = scene::readAs(o, where, "bundleIdentifier", app.bundleIdentifier)) return e;
    if (auto e = scene::readAs(o, where, "name", app.name)) return e;
    if (auto e = scene::readAs(o, where, "path", app.path)) return e;
    if (auto e = scene::readAs(o, where, "installed", app.installed)) return e;
    if (auto e = scene::readAs(o, where, "running", app.running)) return e;
    if (auto e = scene::readAs(o, where, "version", app.version)) return e;
    if (auto e = scene::readAs(o, where, "build", app.build)) return e;
    if (app.bundleIdentifier.empty()) return where + ".bundleIdentifier: must not be empty";
    if (app.name.empty()) return where + ".name: must not be empty";
    // A missing or empty path is built from the name, so "Notes" gives "/Applications/Notes.app".
    // This has to follow the check for an empty name, and it ensures that front() below has a
    // character to read.
    if (app.path.empty()) app.path = "/Applications/" + app.name + ".app";
    if (app.path.front() != '/') return where + ".path: must be an absolute path";
    return std::nullopt;
}

} // namespace

// Accepts exactly three groups of digits joined by dots and nothing around them: "15.1.0" gives
// 15, 1 and 0, while "15.1", "15.1.0b" and "15..0" give nothing.
std::optional<platform::OperatingSystemVersion> parseMacOSVersion(const std::string& text) {
    platform::OperatingSystemVersion version;
    std::int64_t* parts[] = {&version.major, &version.minor, &version.patch};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // A group ends after nine digits at most, which keeps std::stoll within range. A tenth
        // digit then stands where a dot or the end of the text is required, so the version is
        // refused.
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 9) ++end;
        if (end == at) return std::nullopt;
        *parts[i] = std::stoll(text.substr(at, end - at));
        if (i < 2) {
            if (end >= text.size() || text[end] != '.') return std::nullopt;
            // Steps over the dot, so the next group starts at its first digit.
            ++end;
        } else if (end != text.size()) {
            return std::nullopt;
        }
        at = end;
    }
    return version;
}

std::optional<std::string> readDesktopScene(const nlohmann::ordered_json& member, Model& model) {
    const std::string w = "desktop";
    if (auto e = scene::onlyMembers(member, w, {"postEventAccess", "logicNameProbe", "applications", "macOSVersion", "hostTools",
                                            "signedPaths", "inputSource"}))
        return e;
    DesktopScene& d = model.desktop;
    if (member.contains("postEventAccess")) {
        if (!member.at("postEventAccess").is_boolean()) return w + ".postEventAccess: must be true or false";
        d.postEventAccess = member.at("postEventAccess").get<bool>();
    }
    if (member.contains("logicNameProbe")) {
        const auto& probe = member.at("logicNameProbe");
        if (!probe.is_string() || (probe != "answer" && probe != "timeout"))
            return w + ".logicNameProbe: must be one of answer, timeout";
        d.logicNameProbeTimesOut = probe == "timeout";
    }
    if (member.contains("macOSVersion")) {
        const auto& version = member.at("macOSVersion");
        // Null removes the version, whereas leaving the member out keeps the one already set.
        if (version.is_null()) d.macOSVersion.reset();
        else if (!version.is_string() || !parseMacOSVersion(version.get<std::string>()))
            return w + ".macOSVersion: must be a version such as \"15.1.0\", or null";
        else d.macOSVersion = version.get<std::string>();
    }
    if (member.contains("hostTools")) {
        const auto& list = member.at("hostTools");
        if (!list.is_array()) return w + ".hostTools: must be an array";
        // The list replaces the tools held so far, so an empty array leaves none.
        d.hostTools.clear();
        for (const auto& tool : list) {
            if (!tool.is_string() || (tool != "codesign" && tool != "xattr" && tool != "lipo"))
                return w + ".hostTools: each must be one of codesign, xattr, lipo";
            d.hostTools.insert(tool.get<std::string>());
        }
    }
    if (member.contains("signedPaths")) {
        const auto& list = member.at("signedPaths");
        if (!list.is_array()) return w + ".signedPaths: must be an array";
        d.signedPaths.clear();
        for (const auto& path : list) {
            // The order of the tests matters: get<std::string> throws on another type, and front()
            // needs a string that is not empty.
            if (!path.is_string() || path.get<std::string>().empty() || path.get<std::string>().front() != '/')
                return w + ".signedPaths: each must be an absolute path";
            d.signedPaths.insert(path.get<std::string>());
        }
    }
    if (member.contains("inputSource")) {
        const auto& source = member.at("inputSource");
        bool known = false;
        // Anything but a string leaves known false and gets the same error as an unknown
        // identifier.
        if (source.is_string())
            for (const auto& layout : knownKeyboardLayouts()) known = known || layout.identifier == source;
        if (!known) return w + ".inputSource: must be the identifier of an input source the desktop knows";
        d.inputSource = source.get<std::string>();
    }
    if (member.contains("applications")) {
        const auto& list = member.at("applications");
        if (!list.is_array()) return w + ".applications: must be an array";
        d.applications.clear();
        for (std::size_t i = 0; i < list.size(); ++i) {
            DesktopApplication app;
            // The index goes into the error text: an empty name in the second entry is reported as
            // "desktop.applications[1].name: must not be empty".
            if (auto e = readApplication(list[i], w + ".applications[" + std::to_string(i) + "]", app)) return e;
            d.applications.push_back(std::move(app));
        }
    }
    return std::nullopt;
}

// Returns nothing while the whole state equals a fresh DesktopScene. Once anything differs, event
// access, the name probe and the applications are written whether or not they changed, the rest
// only when they differ from their defaults.
std::optional<nlohmann::ordered_json> dumpDesktopScene(const Model& model) {
    const DesktopScene& d = model.desktop;
    if (d == DesktopScene{}) return std::nullopt;
    nlohmann::ordered_json out{{"postEventAccess", d.postEventAccess},
                               {"logicNameProbe", d.logicNameProbeTimesOut ? "timeout" : "answer"}};
    nlohmann::ordered_json apps = nlohmann::ordered_json::array();
    for (const auto& app : d.applications) {
        nlohmann::ordered_json j{{"bundleIdentifier", app.bundleIdentifier}, {"name", app.name}, {"path", app.path},
                                 {"installed", app.installed},               {"running", app.running}};
        // Version and build are optional when read, so empty ones are left out here.
        if (!app.version.empty()) j["version"] = app.version;
        if (!app.build.empty()) j["build"] = app.build;
        apps.push_back(std::move(j));
    }
    out["applications"] = std::move(apps);
    if (d.hostTools != DesktopScene{}.hostTools) out["hostTools"] = d.hostTools;
    if (!d.signedPaths.empty()) out["signedPaths"] = d.signedPaths;
    if (d.inputSource != DesktopScene{}.inputSource) out["inputSource"] = d.inputSource;
    // A removed version is written as null when the default has one, because omitting the member
    // would bring the default back on reading.
    if (d.macOSVersion != DesktopScene{}.macOSVersion)
        out["macOSVersion"] = d.macOSVersion ? nlohmann::ordered_json(*d.macOSVersion) : nlohmann::ordered_json(nullptr);
    return out;
}

} // namespace corvane::simlogic
