// The support bundle below the export command: the writer and the faults it must survive, the
// containment of what an exporter reports, the redactions, the documents and the blocking pool.

#include <gtest/gtest.h>

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Tools/System/BlockingWork.hpp"
#include "Corvane/Tools/System/SupportBundleBuilder.hpp"
#include "Corvane/Tools/System/SupportBundleExport.hpp"
#include "Corvane/Tools/System/SupportBundleExporter.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using nlohmann::json;
namespace fs = std::filesystem;
namespace SB = corvane::SupportBundleBuilder;

namespace {

// A file that cannot be opened reads as empty text, so a missing file shows up as a mismatch in
// the comparisons and not as an exception.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// An absent directory and an empty one both give an empty set, so tests that care about the
// difference check the directory on its own.
std::set<std::string> entriesBelow(const fs::path& dir) {
    std::set<std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) out.insert(entry.path().lexically_relative(dir).string());
    return out;
}

// Each of the five documents gets its own small text, for example {"traces.json": true}. The
// checksum lines are worked out from those five, so they have to be added last.
SB::Files sixFiles() {
    SB::Files files;
    for (const auto& name : SB::checksummedFileNames()) files[name] = "{\"" + name + "\": true}\n";
    files["SHA256SUMS"] = SB::checksumLines(files);
    return files;
}

// Gives every test a fresh home. temp is declared before home because members initialise in that
// order and home is read from it; the canonical form lets tests compare paths exactly even if the
// temporary directory is reached through a link.
struct WriterFixture : ::testing::Test {
    corvane::testing::TempDirectory temp;
    fs::path home = fs::canonical(temp.path());
    // The live runtime with only the home replaced: real system calls run, but bounded by the
    // temporary directory. The lambda holds its own copy of the path.
    SB::WriteRuntime runtime() const {
        auto r = SB::WriteRuntime::live();
        r.home = [home = home] { return home.string(); };
        return r;
    }
};

} // namespace

TEST_F(WriterFixture, WritesOneOwnerOnlyDirectoryAndReadsItBack) {
    const fs::path target = home / "a/b/bundle";
    auto result = SB::write(target, sixFiles(), runtime());
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->directory, target);
    std::vector<std::string> names;
    for (const auto& digest : result->files) {
        names.push_back(digest.name);
        EXPECT_EQ(digest.sha256, sha256Hex(slurp(target / digest.name)));
        EXPECT_EQ(modeOf(target / digest.name), 0600u);
    }
    EXPECT_EQ(names, SB::sortedManifestFileNames());
    EXPECT_EQ(names.front(), "SHA256SUMS");
    EXPECT_EQ(modeOf(target), 0700u);
    // Only the owner bits are compared, since group and other bits of a made parent depend on the
    // umask. The bundle directory itself must be exactly 0700.
    EXPECT_EQ(modeOf(home / "a") & 0700, 0700u);
    EXPECT_EQ(entriesBelow(home / "a/b"), (std::set<std::string>{"bundle", "bundle/SHA256SUMS", "bundle/doctor.json",
                                                                  "bundle/manifest.json", "bundle/metadata.json",
                                                                  "bundle/redaction_report.json", "bundle/traces.json"}));
}

TEST_F(WriterFixture, RefusesTargetsItMayNotCreate) {
    fs::create_directories(home / "taken");
    // The link points nowhere, so a check that follows links would call the name free. It still
    // counts as fileExists.
    fs::create_symlink(home / "nowhere", home / "dangling");
    corvane::testing::TempDirectory outside;
    fs::create_directory_symlink(outside.path(), home / "link-out");
    // Taken names give fileExists, whether a directory, a dangling link or the home itself. Places
    // outside the home give noPermission, both when named directly and when reached through a link
    // within the home.
    const std::vector<std::pair<fs::path, SB::WriteError::Kind>> cases = {
        {home / "taken", SB::WriteError::Kind::fileExists},
        {home / "dangling", SB::WriteError::Kind::fileExists},
        {home, SB::WriteError::Kind::fileExists},
        {fs::canonical(outside.path()) / "bundle", SB::WriteError::Kind::noPermission},
        {home / "link-out/bundle", SB::WriteError::Kind::noPermission},
    };
    for (const auto& [target, kind] : cases) {
        SCOPED_TRACE(target.string());
        auto result = SB::write(target, sixFiles(), runtime());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, kind) << result.error().description();
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// Each injected failure: an error, no staging directory and no bundle left, the parents made stay.
TEST_F(WriterFixture, FailuresLeaveNeitherStagingNorBundle) {
    // plant swaps or wraps one hook of an otherwise live runtime, so each case fails at one known
    // point of the write.
    struct Case {
        const char* label;
        std::function<void(SB::WriteRuntime&)> plant;
        SB::WriteError::Kind kind;
    };
    // The kind tells the stages apart: a file sync reports descriptor, a directory sync or a
    // failed rename systemCall, and a read-back that differs corruptFile.
    const std::vector<Case> cases = {
        {"file sync fails", [](SB::WriteRuntime& r) { r.syncFile = [](int) { return EIO; }; },
         SB::WriteError::Kind::descriptor},
        {"directory sync fails", [](SB::WriteRuntime& r) { r.syncDirectory = [](int) { return EIO; }; },
         SB::WriteError::Kind::systemCall},
        {"a concurrent writer took the name",
         [](SB::WriteRuntime& r) {
             // The real hook is kept and copied into the wrapper, because this local is gone by
             // the time write calls it. The wrapper makes the rival directory first, so the real
             // rename meets a taken name and fails with EEXIST.
             auto rename = r.renameExclusive;
             r.renameExclusive = [rename](int parent, const std::string& from, const std::string& to) {
                 ::mkdirat(parent, to.c_str(), 0700);
                 return rename(parent, from, to);
             };
         },
         SB::WriteError::Kind::systemCall},
        {"a file changed before the read-back",
         [](SB::WriteRuntime& r) {
             // Runs after the files are written: one added byte makes traces.json differ from what
             // was handed in, which only reading it back can reveal.
             r.beforeReadBack = [](const fs::path& dir) { std::ofstream(dir / "traces.json", std::ios::app) << "x"; };
         },
         SB::WriteError::Kind::corruptFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path parent = home / c.label / "deeper";
        auto r = runtime();
        c.plant(r);
        auto result = SB::write(parent / "bundle", sixFiles(), r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind) << result.error().description();
        std::set<std::string> left = entriesBelow(parent);
        // Two cases report systemCall; the label picks the one where a directory of that name is
        // meant to remain.
        if (c.kind == SB::WriteError::Kind::systemCall && std::string(c.label).starts_with("a concurrent")) {
            // The other writer's directory stays, untouched; ours is gone.
            EXPECT_EQ(left, std::set<std::string>{"bundle"});
            EXPECT_EQ(result.error().error, EEXIST);
        } else {
            // gtest evaluates the streamed text only when the expectation fails, so begin() is not
            // dereferenced on an empty set.
            EXPECT_TRUE(left.empty()) << *left.begin();
        }
        // The umask can only be read by setting it, so the lambda sets 0 and puts the old value
        // straight back. With 022 the expected mode is 0755, with 077 it is 0700. The check also
        // proves that the parent still exists, which an empty listing alone would not.
        EXPECT_EQ(modeOf(parent) & 0777, 0755u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
    }
}

// What an exporter reports outside the root: the escape failure, and only what this process's writer
// made there removed.
TEST_F(WriterFixture, EscapedDirectoryIsRemovedOnlyWhenTheWriterMadeIt) {
    const fs::path root = SystemDispatcher::supportBundleRoot(home.string());
    fs::create_directories(root);
    const fs::path requested = root / "inside";
    // Builds an exporter that ignores the directory it is asked for and writes a real bundle
    // elsewhere. The writer accepts this because its bound is the home, while exportSupportBundle
    // demands the narrower support-bundle root.
    auto exporterWritingTo = [this](fs::path elsewhere) -> HandlerDependencies::SupportBundleExporter {
        return [this, elsewhere](const fs::path&, std::function<void()>) -> std::expected<HandlerDependencies::SupportBundleResult, std::string> {
            auto written = SB::write(elsewhere, sixFiles(), runtime());
            if (!written) return std::unexpected(written.error().description());
            return HandlerDependencies::SupportBundleResult{elsewhere, {}};
        };
    };
    {
        SCOPED_TRACE("written by this export");
        auto result = SystemDispatcher::exportSupportBundle(home.string(), requested, exporterWritingTo(home / "other/b"),
                                                            std::nullopt);
        auto body = json::parse(result.text);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(body["error"], "support_bundle_export_failed");
        EXPECT_EQ(body["hint"], "support bundle directory escaped the containment root after creation; refused");
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_FALSE(fs::exists(home / "other/b"));
        EXPECT_TRUE(fs::exists(home / "other")) << "the parents the write made stay";
    }
    {
        SCOPED_TRACE("a user's directory the export never made");
        fs::create_directories(home / "mine");
        std::ofstream(home / "mine/keep.txt") << "keep";
        // This exporter writes nothing and merely reports a directory that was there before, so
        // there is no bundle of this export to remove.
        HandlerDependencies::SupportBundleExporter reporter =
            [this](const fs::path&, std::function<void()>) -> std::expected<HandlerDependencies::SupportBundleResult, std::string> {
            return HandlerDependencies::SupportBundleResult{home / "mine", {}};
        };
        auto body = json::parse(SystemDispatcher::exportSupportBundle(home.string(), requested, reporter, std::nullopt).text);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(slurp(home / "mine/keep.txt"), "keep");
    }
    {
        SCOPED_TRACE("the parent swapped for a link to a user's directory after the write");
        // Its last part is b on purpose: once the link replaces swap, the reported swap/b leads to
        // user/b. Removing by path alone would then delete the user's file.
        fs::create_directories(home / "user/b");
        std::ofstream(home / "user/b/keep.txt") << "keep";
        HandlerDependencies::SupportBundleExporter swapping =
            [this](const fs::path&, std::function<void()>) -> std::expected<HandlerDependencies::SupportBundleResult, std::string> {
            auto written = SB::write(home / "swap/b", sixFiles(), runtime());
            if (!written) return std::unexpected(written.error().description());
            fs::rename(home / "swap", home / "swapped-away");
            fs::create_directory_symlink(home / "user", home / "swap");
            return HandlerDependencies::SupportBundleResult{home / "swap/b", {}};
        };
        auto body = json::parse(SystemDispatcher::exportSupportBundle(home.string(), requested, swapping, std::nullopt).text);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(slurp(home / "user/b/keep.txt"), "keep");
    }
    {
        SCOPED_TRACE("the bundle moved away and a user's directory put at its name after the write");
        // Here the path and its parents are unchanged, and only the directory at the end is
        // another one. A removal has to compare identity, not name, to spare it.
        HandlerDependencies::SupportBundleExporter replacing =
            [this](const fs::path&, std::function<void()>) -> std::expected<HandlerDependencies::SupportBundleResult, std::string> {
            auto written = SB::write(home / "moved/b", sixFiles(), runtime());
            if (!written) return std::unexpected(written.error().description());
            fs::rename(home / "moved/b", home / "moved/bundle-kept");
            fs::create_directory(home / "moved/b");
            std::ofstream(home / "moved/b/keep.txt") << "keep";
            return HandlerDependencies::SupportBundleResult{home / "moved/b", {}};
        };
        auto body = json::parse(SystemDispatcher::exportSupportBundle(home.string(), requested, replacing, std::nullopt).text);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(slurp(home / "moved/b/keep.txt"), "keep");
        EXPECT_TRUE(fs::exists(home / "moved/bundle-kept/manifest.json")) << "the moved bundle is not sought out";
    }
}

// The identity-bound removal judges the directory it opened, not the name: another directory under
// the name stays, whole; the one it names goes with everything below it.
TEST_F(WriterFixture, AnIdentityBoundTeardownRemovesOnlyThatDirectory) {
    fs::create_directories(home / "p/first/inner");
    std::ofstream(home / "p/first/inner/f.txt") << "x";
    struct stat info {};
    ASSERT_EQ(::lstat((home / "p/first").c_str(), &info), 0);
    // Device and inode identify the directory. A rename keeps both, and while aside still exists
    // its inode cannot be given to the new first, so the two are sure to differ.
    const SecureFD::DirectoryIdentity first{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    fs::rename(home / "p/first", home / "p/aside");
    fs::create_directories(home / "p/first");
    std::ofstream(home / "p/first/keep.txt") << "keep";
    const int parent = ::open((home / "p").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    SecureFD::UniqueFD held(parent);
    auto refused = SecureFD::teardownDirectory(held.get(), "first", first);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SecureFD::FDError::Kind::verificationMismatch);
    EXPECT_EQ(slurp(home / "p/first/keep.txt"), "keep");
    // Puts the original directory back under the name. The same call as before now matches and
    // removes it together with inner/f.txt.
    fs::rename(home / "p/first", home / "p/other");
    fs::rename(home / "p/aside", home / "p/first");
    EXPECT_TRUE(SecureFD::teardownDirectory(held.get(), "first", first));
    EXPECT_FALSE(fs::exists(home / "p/first"));
    EXPECT_EQ(slurp(home / "p/other/keep.txt"), "keep");
}

TEST_F(WriterFixture, RequestedDirectoriesResolveStrictlyInsideTheRoot) {
    const fs::path root = SystemDispatcher::supportBundleRoot(home.string());
    fs::create_directories(root);
    corvane::testing::TempDirectory outside;
    fs::create_directory_symlink(outside.path(), root / "out");
    // A fixed time, 2026-03-04 05:06:07, from which the automatic name below is predicted.
    const Date start = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} +
                       std::chrono::minutes{6} + std::chrono::seconds{7};
    struct Case {
        json dir;
        std::optional<std::string> resolved; // nothing: refused
    };
    // Surrounding blanks are trimmed, and an absolute path is accepted when it lies below the
    // root. a/../b is refused although it would end up inside, and so is the root itself, with or
    // without a trailing slash, since the target must lie strictly below it.
    const std::vector<Case> cases = {
        {"nightly/run-1", (root / "nightly/run-1").string()},
        {"  spaced  ", (root / "spaced").string()},
        {(root / "abs").string(), (root / "abs").string()},
        {"../x", std::nullopt},
        {"a/../b", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {3, std::nullopt},
        {false, std::nullopt},
        {root.string(), std::nullopt},
        {root.string() + "/", std::nullopt},
        {"out/bundle", std::nullopt},
        {(home / "elsewhere").string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.dump());
        auto directory = SystemDispatcher::requestedSupportBundleDirectory(json{{"dir", c.dir}}, home.string(), start);
        if (c.resolved) {
            ASSERT_TRUE(directory) << directory.error().text;
            EXPECT_EQ(directory->string(), *c.resolved);
        } else {
            ASSERT_FALSE(directory) << directory->string();
            EXPECT_EQ(json::parse(directory.error().text)["error"], "invalid_params");
        }
    }
    EXPECT_EQ(entriesBelow(root), std::set<std::string>{"out"}) << "nothing is created by resolving";
    // A missing dir asks for an automatic name, unlike the empty text above, which is refused.
    auto automatic = SystemDispatcher::requestedSupportBundleDirectory(json::object(), home.string(), start);
    ASSERT_TRUE(automatic);
    const std::string name = automatic->filename().string();
    EXPECT_EQ(automatic->parent_path(), root);
    // Date, time and two hyphens fill 16 characters, 8 + 1 + 6 + 1, so the UUID starts at index
    // 16.
    EXPECT_EQ(name.substr(0, 16), "20260304-050607-");
    EXPECT_TRUE(isUUIDText(name.substr(16)));
    EXPECT_EQ(name.substr(16).find_first_of("ABCDEF"), std::string::npos);
}

TEST(SupportBundleRedaction, DoctorTokensAndManifestStrings) {
    // Dots, underscores, plus signs, hyphens and letters beyond ASCII pass. Empty text, blanks,
    // slashes, ~ and = do not, nor does text holding TOKEN or password, or a key prefix such as
    // sk- or ghp_. A refused token is replaced as a whole, not masked in part.
    const std::vector<std::pair<std::string, std::string>> tokens = {
        {"channels.manual_validation", "channels.manual_validation"},
        {"corvane_doctor.v4", "corvane_doctor.v4"},
        {"3.18.0+build-1", "3.18.0+build-1"},
        {"Überprüfung", "Überprüfung"},
        {"", "redacted"},
        {"two words", "redacted"},
        {"a/b", "redacted"},
        {"~", "redacted"},
        {"key=value", "redacted"},
        {"api.TOKEN", "redacted"},
        {"my_password_field", "redacted"},
        {"sk-abc", "redacted"},
        {"ghp_abc", "redacted"},
    };
    for (const auto& [text, shown] : tokens) EXPECT_EQ(SB::redactDoctorToken(text), shown) << text;

    const std::string home = "/home/someone";
    // Each occurrence of the home becomes ~, while a secret marker replaces the entire text. The
    // Bearer marker is matched by case, so bearer abc passes unchanged.
    const std::vector<std::pair<std::string, std::string>> manifest = {
        {"/home/someone/Music/song.logicx", "~/Music/song.logicx"},
        {"a /home/someone b /home/someone", "a ~ b ~"},
        {"Bearer abc", "redacted"},
        {"bearer abc", "bearer abc"},
        {"uses sk-live", "redacted"},
        {"3.18.0", "3.18.0"},
    };
    for (const auto& [text, shown] : manifest) EXPECT_EQ(SB::redactManifestString(text, home), shown) << text;
}

TEST(SupportBundleRedaction, TraceEventsKeepOnlyAttributesDeclaredAsTheTableSays) {
    TraceEvent event;
    event.phase = TracePhase::requestReceived;
    event.attributes = {{"command", "/home/someone/x"},
                        {"project_path_hash", "/home/someone/p.logicx"},
                        {"error_code", "e"},          // declared secret: never shown
                        {"target_ref", "t"},          // declared with the wrong class
                        {"not_in_table", "v"},        // not in the table
                        {"outcome", "undeclared"}};   // no class declared
    event.privacyClasses = {{"command", TracePrivacyClass::publicDiagnostic},
                            {"project_path_hash", TracePrivacyClass::hashed},
                            {"error_code", TracePrivacyClass::secret},
                            {"target_ref", TracePrivacyClass::presenceOnly},
                            {"not_in_table", TracePrivacyClass::publicDiagnostic}};
    std::set<TracePrivacyClass> classes;
    std::int64_t dropped = 0;
    auto record = SB::makeTraceEventRecord(event, classes, dropped, "/home/someone");
    // The home is shortened to ~ in command, but the hash is taken over the full path, not over
    // the shortened text.
    EXPECT_EQ(record["attributes"], (json{{"command", "~/x"}, {"project_path_hash", sha256Hex("/home/someone/p.logicx")}}));
    EXPECT_EQ(record["privacy_classes"], (json{{"command", "publicDiagnostic"}, {"project_path_hash", "hashed"}}));
    EXPECT_EQ(record["phase"], "request.received");
    EXPECT_EQ(dropped, 4);
    // Classes of dropped attributes are recorded too: presenceOnly comes from target_ref and
    // secret from error_code, though neither is shown.
    EXPECT_EQ(classes, (std::set<TracePrivacyClass>{TracePrivacyClass::publicDiagnostic, TracePrivacyClass::hashed,
                                                    TracePrivacyClass::presenceOnly, TracePrivacyClass::secret}));
}

TEST(SupportBundleRedaction, DoctorReportShowsPresenceNotValues) {
    SetupDoctor::Report report;
    report.status = SetupDoctor::ReportStatus::degraded;
    report.version = "3.18.0";
    report.headline = "own headline";
    // A sentence with blanks cannot pass as a token, so it turns into redacted, whereas step.one
    // passes.
    report.fixPlan = {"Run this: xattr -d", "step.one"};
    report.doctorProfileBasis = "because";
    SetupDoctor::Check check;
    check.id = "binary.path";
    check.domain = "binary";
    check.status = SetupDoctor::CheckStatus::warn;
    check.summary = "own summary with /home/someone";
    // Five entries, of which two are dropped as secret: auth_token by its key, header by its
    // Bearer value. a b and c/d are shown with their keys redacted to the same word, which leaves
    // two keys.
    check.evidence = {{"path", "/home/someone/bin"}, {"auth_token", "x"}, {"header", "Bearer y"}, {"a b", "1"}, {"c/d", "2"}};
    check.remediation = {SetupRemediationType::command, "do it"};
    check.blockedBy = "other check";
    report.checks = {check};
    SetupDoctor::CapabilityReadiness capability;
    capability.checks = {"binary.path"};
    // Set to empty text, this still shows as present. The client profile basis, which the test
    // leaves alone, shows as empty text.
    capability.liveVerification = "";
    capability.operations = {{"op", "ready", {}, std::nullopt}};
    report.capabilities["mixer"] = capability;

    auto output = SB::makeDoctorOutput(report);
    const auto& d = output.report;
    EXPECT_EQ(output.droppedKeyCount, 2);
    EXPECT_EQ(output.privacyClasses, (std::vector<TracePrivacyClass>{TracePrivacyClass::publicDiagnostic,
                                                                      TracePrivacyClass::presenceOnly,
                                                                      TracePrivacyClass::secret}));
    // The headline and the check's summary are composed anew from status and id, so the home path
    // in the original summary is gone.
    EXPECT_EQ(d["headline"], "Doctor status: degraded");
    EXPECT_EQ(d["fix_plan"], json::array({"redacted", "step.one"}));
    EXPECT_EQ(d["doctor_profile_basis"], "present");
    EXPECT_EQ(d["client_profile_basis"], "");
    const auto& c = d["checks"][0];
    EXPECT_EQ(c["summary"], "Check binary.path: warn");
    EXPECT_EQ(c["evidence"], (json{{"path", "present"}, {"redacted", "present"}})) << "keys redacting alike collapse";
    EXPECT_EQ(c["remediation"], (json{{"type", "command"}, {"value", "present"}}));
    // The text is treated as a token, and the blank in it gets it redacted.
    EXPECT_EQ(c["blocked_by"], "redacted");
    EXPECT_EQ(d["capabilities"]["mixer"], (json{{"status", "not_ready"}, {"checks", {"binary.path"}}, {"live_verification", "present"}}));
}

TEST(SupportBundleBuild, SixFilesWithChecksumsOverTheFiveDocuments) {
    SB::Input input;
    // Midnight, which the manifest must print with milliseconds and a Z, as
    // 2026-01-02T00:00:00.000Z.
    input.createdAt = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2};
    input.serverVersion = "3.18.0";
    input.serverCommit = "unknown";
    // The third value holds a home path, so the manifest's redaction can be seen in logic.locale.
    input.logic = {"11.1", "unknown_forced", "/home/someone/x"};
    input.qualificationReference = "not_available";
    input.metadata.channels = {{"Accessibility", true, true, "runtime_ready"}};
    auto files = SB::build(input, "/home/someone");
    ASSERT_TRUE(files) << files.error();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : *files) names.push_back(name);
    EXPECT_EQ(names, SB::sortedManifestFileNames());
    std::string sums;
    for (const auto& name : SB::checksummedFileNames()) sums += sha256Hex(files->at(name)) + "  " + name + "\n";
    EXPECT_EQ(files->at("SHA256SUMS"), sums);
    auto manifest = json::parse(files->at("manifest.json"));
    EXPECT_EQ(manifest["created_at"], "2026-01-02T00:00:00.000Z");
    EXPECT_EQ(manifest["logic"]["locale"], "~/x");
    EXPECT_EQ(json::parse(files->at("traces.json"))["traces"], json::array());
    auto redaction = json::parse(files->at("redaction_report.json"));
    EXPECT_EQ(redaction["files"][1], (json{{"file", "traces.json"}, {"privacy_classes", json::array()}, {"dropped_key_count", 0}}));
    auto metadata = json::parse(files->at("metadata.json"));
    EXPECT_EQ(metadata["channels"][0]["verification_status"], "runtime_ready");
}

TEST(BlockingWork, AnswersTheValueOrTheErrorAndRunsOverlappingCallsTogether) {
    EXPECT_EQ(SystemDispatcher::runBlocking<int>([] { return 7; }), 7);
    // An exception thrown in the work must reach the caller with its own type.
    EXPECT_THROW(SystemDispatcher::runBlocking<int>([]() -> int { throw std::out_of_range("gone"); }), std::out_of_range);
    // Each call waits for the other to have started: they can only both finish when they overlap.
    std::latch bothStarted(2);
    auto call = [&](int value) {
        // bothStarted is captured by reference; it outlives both calls because the join below
        // comes before the end of the test.
        return SystemDispatcher::runBlocking<int>([&bothStarted, value] {
            // If the calls were run one after the other, the first would wait here for ever, so
            // the test would hang instead of failing.
            bothStarted.arrive_and_wait();
            return value;
        });
    };
    int first = 0;
    // runBlocking holds its caller until the work is done, so the second call needs a thread of
    // its own.
    std::thread other([&] { first = call(1); });
    const int second = call(2);
    other.join();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}
