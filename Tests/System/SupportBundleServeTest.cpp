// export_support_bundle through `corvane-harness serve --scene` over MCP, HOME a temporary
// directory: the bundle as it lands on disk, its documents, and the `dir` values refused before
// anything is created.

#include "Transport/HarnessServe.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <sys/stat.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

fs::path bundleRoot(const fs::path& home) { return home / "Library/Logs/Corvane/support-bundles"; }

// lstat looks at the entry itself, so a link is not mistaken for what it points to. The mask keeps
// the setuid, setgid and sticky bits, and a match with 0700 shows they are clear.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

json readJSON(const fs::path& path) { return json::parse(slurp(path), nullptr, false); }

fs::path writeScene(const fs::path& dir) {
    const fs::path path = dir / "scene.json";
    std::ofstream(path) << "{}";
    return path;
}

// Every entry below `dir`, as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& dir) {
    // A set makes two snapshots comparable whatever order the file system lists entries in. A
    // missing directory counts as empty, and links to directories are listed but not entered.
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) out.insert(entry.path().lexically_relative(dir).string());
    return out;
}

TEST(SupportBundleServe, ExportWritesSixVerifiedRedactedFiles) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    // A traced call first, so the bundle has traces to redact.
    ASSERT_TRUE(serve.transport("stop"));
    auto answer = serve.call("logic_system", "export_support_bundle", json::object());
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->text;
    const auto& body = answer->body;
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["success"], true);

    const fs::path directory = body["bundle_path"].get<std::string>();
    // The answered path has its links resolved, so the expected root is made canonical before
    // comparing.
    EXPECT_EQ(directory.parent_path(), fs::canonical(bundleRoot(home.path())));
    const std::string name = directory.filename().string();
    // yyyyMMdd-HHmmss-<lower-case uuid>
    ASSERT_EQ(name.size(), 15u + 1 + 36) << name;
    // In 20260304-050607-, for example, the hyphens stand at 8 and 15, and the UUID starts at 16.
    EXPECT_EQ(name[8], '-');
    EXPECT_TRUE(isUUIDText(name.substr(16)));
    EXPECT_EQ(name.substr(16).find_first_of("ABCDEF"), std::string::npos) << "a lower-case UUID";
    EXPECT_EQ(modeOf(directory), 0700u);

    std::vector<std::string> names;
    for (const auto& file : body["files"]) {
        names.push_back(file["name"]);
        // An entry holds name and sha256 and nothing else. The digest is worked out again from the
        // file on disk.
        EXPECT_EQ(file.size(), 2u);
        const fs::path path = directory / file["name"].get<std::string>();
        EXPECT_EQ(modeOf(path), 0600u) << path;
        EXPECT_EQ(file["sha256"], sha256Hex(slurp(path))) << path;
    }
    // Upper-case letters sort before lower-case ones by byte, which puts SHA256SUMS first.
    EXPECT_EQ(names, (std::vector<std::string>{"SHA256SUMS", "doctor.json", "manifest.json", "metadata.json",
                                               "redaction_report.json", "traces.json"}));
    EXPECT_EQ(entriesBelow(directory).size(), 6u);
    // Looks beside the bundle, not in it, for a staging directory left over from the write.
    for (const auto& sibling : fs::directory_iterator(directory.parent_path()))
        EXPECT_EQ(sibling.path().filename().string().find(".tmp-"), std::string::npos) << sibling.path();

    const std::string sums = slurp(directory / "SHA256SUMS");
    // The checksum file cannot hold its own digest, so five files are listed, in name order, with
    // the two spaces that sha256sum -c expects.
    std::string expected;
    for (const char* file : {"doctor.json", "manifest.json", "metadata.json", "redaction_report.json", "traces.json"})
        expected += sha256Hex(slurp(directory / file)) + "  " + file + "\n";
    EXPECT_EQ(sums, expected);

    auto manifest = readJSON(directory / "manifest.json");
    EXPECT_EQ(manifest["schema"], "corvane_support_bundle.v1");
    EXPECT_EQ(manifest["server_version"], "3.18.0");
    EXPECT_EQ(manifest["server_commit"], "unknown");
    EXPECT_EQ(manifest["qualification_reference"], "not_available");
    EXPECT_EQ(manifest["files"], json(names));

    auto doctor = readJSON(directory / "doctor.json");
    EXPECT_EQ(doctor["schema"], "corvane_doctor.v4");
    // Without this, an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(doctor["checks"].empty());
    for (const auto& check : doctor["checks"])
        for (const auto& [key, value] : check["evidence"].items()) EXPECT_EQ(value, "present") << check["id"] << key;
    for (const auto& [capability, entry] : doctor["capabilities"].items()) EXPECT_FALSE(entry.contains("operations"));

    auto traces = readJSON(directory / "traces.json");
    EXPECT_EQ(traces["schema"], "corvane_operation_traces.v1");
    // Depends on the stop call made before the export; without traces the loops below would check
    // nothing.
    ASSERT_FALSE(traces["traces"].empty());
    for (const auto& trace : traces["traces"])
        for (const auto& event : trace["events"])
            for (const auto& [key, privacy] : event["privacy_classes"].items()) EXPECT_NE(privacy, "secret") << key;
    // The home directory is never spelled out in any file.
    for (const auto& file : names)
        EXPECT_EQ(slurp(directory / file).find(home.path().string()), std::string::npos) << file;

    auto redaction = readJSON(directory / "redaction_report.json");
    EXPECT_EQ(redaction["schema"], "corvane_support_bundle_redaction.v1");
    ASSERT_EQ(redaction["files"].size(), 6u);
    EXPECT_EQ(redaction["files"][2]["file"], "doctor.json");
}

TEST(SupportBundleServe, CorruptApprovalsShowAsTheDoctorsStoreWarning) {
    testing::TempDirectory home;
    // The unreadable store is laid down before the server starts. The export must still succeed
    // and report the fault as a warning inside doctor.json.
    const fs::path approvals = home.path() / "Library/Application Support/Corvane/operator-approvals.json";
    fs::create_directories(approvals.parent_path());
    std::ofstream(approvals) << "{ not json";
    Serve serve(home.path(), {}, writeScene(home.path()));
    ASSERT_TRUE(serve.initialized());
    auto answer = serve.call("logic_system", "export_support_bundle", json::object());
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->isError) << answer->text;
    auto doctor = readJSON(fs::path(answer->body["bundle_path"].get<std::string>()) / "doctor.json");
    // Stays null when no check has this id, so the assertion below fails with the whole doctor
    // document printed.
    json check;
    for (const auto& c : doctor["checks"])
        if (c["id"] == "channels.manual_validation") check = c;
    ASSERT_TRUE(check.is_object()) << doctor.dump();
    EXPECT_EQ(check["status"], "warn");
    EXPECT_TRUE(check["evidence"].contains("store_health")) << check.dump();
}

TEST(SupportBundleServe, DirectoriesOutsideTheRootAreRefusedBeforeAnythingIsMade) {
    testing::TempDirectory home;
    const fs::path root = bundleRoot(home.path());
    fs::create_directories(root);
    const fs::path outside = home.path() / "elsewhere";
    fs::create_directories(outside);
    // By its text root/out/bundle lies inside the root, but the link leads out of it; only
    // resolving the path can tell.
    fs::create_directory_symlink(outside, root / "out");
    Serve serve(home.path(), {}, writeScene(home.path()));
    ASSERT_TRUE(serve.initialized());

    auto first = serve.call("logic_system", "export_support_bundle", {{"dir", "nightly/run-1"}});
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->isError) << first->text;
    EXPECT_EQ(first->body["bundle_path"], fs::canonical(root).string() + "/nightly/run-1");
    // A parent made on the way gets 0755; the owner-only mode is for the bundle itself.
    EXPECT_EQ(modeOf(root / "nightly"), 0755u);
    // Listing and manifest text are kept, so the second export can be shown to leave the first
    // bundle as it was.
    const auto written = entriesBelow(root / "nightly/run-1");
    const std::string manifest = slurp(root / "nightly/run-1/manifest.json");

    auto again = serve.call("logic_system", "export_support_bundle", {{"dir", "nightly/run-1"}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isError);
    // The name is acceptable but taken, so this is a failed export and not invalid_params.
    EXPECT_EQ(again->body["error"], "support_bundle_export_failed");
    EXPECT_EQ(again->body["hint"], "Support bundle could not be written to the requested local directory");
    EXPECT_EQ(entriesBelow(root / "nightly/run-1"), written);
    EXPECT_EQ(slurp(root / "nightly/run-1/manifest.json"), manifest);

    // Snapshot after the one good export, so whatever a refused request creates under Library
    // shows up as a difference.
    const auto before = entriesBelow(home.path() / "Library");
    const auto tracesBefore = serve.call("logic_system", "list_recent_traces", json::object())->body["traces"].size();
    // Covers paths that climb out, blank text, values that are not strings, the root itself, the
    // planted link and an absolute path outside.
    const std::vector<json> refused = {"../x", "  ", 3, root.string(), (root / "..").string() + "/y", "out/bundle",
                                       (outside / "abs").string(), true};
    for (const auto& dir : refused) {
        SCOPED_TRACE(dir.dump());
        auto answer = serve.call("logic_system", "export_support_bundle", {{"dir", dir}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "invalid_params");
        EXPECT_EQ(answer->body["hint"],
                  "export_support_bundle 'dir' must resolve inside the support-bundle root "
                  "(~/Library/Logs/Corvane/support-bundles) — pass a relative subpath or omit 'dir' for an "
                  "auto-named bundle");
    }
    EXPECT_EQ(entriesBelow(home.path() / "Library"), before);
    // The link's target must stay empty too, since the snapshot does not follow links.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(serve.call("logic_system", "list_recent_traces", json::object())->body["traces"].size(), tracesBefore)
        << "a refused directory opens no trace";
}

} // namespace
} // namespace corvane::test
