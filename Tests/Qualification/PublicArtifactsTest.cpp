// The export's file-system guards: the archive check in its isolated child (archives built here by
// Python's tarfile), the check's verdict on each way a child can answer, the artefact list, the
// disjointness of the public and private directories, and the publication that never replaces.

#include "Qualification/PublicEvidenceSupport.hpp"

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Qualification/Trusted/PublicArtifacts.hpp"
#include "Corvane/Qualification/Trusted/PublicEvidenceWriter.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace corvane::test::public_artifacts {
namespace {

using namespace public_evidence;
using corvane::testing::TempDirectory;
namespace PE = QualificationPublicEvidence;

// Globals in one file are initialised in the order written, so the digest below is taken from
// finished bytes. The text is 27 bytes long, which the exact 1 GiB row further down depends on.
const std::string executableBytes = "#!/bin/sh\necho the release\n";
const std::string executableDigest = sha256Hex(executableBytes);

// Looks at direct entries and stops at the first match; an empty directory gives false, and a
// missing one throws from the iterator. Names that begin with a dot are reported too, which the
// search for hidden leftovers relies on.
bool entriesStartingWith(const fs::path& directory, const std::string& prefix) {
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().starts_with(prefix)) return true;
    return false;
}

// Each test gets a fresh home with an executable file and an empty directory for the check's
// copies. The two paths are built from home, so home must stay declared first.
class PublicArtifactChecks : public ::testing::Test {
  protected:
    TempDirectory home;
    fs::path executable = home.path() / "release" / "Corvane";
    fs::path temporary = home.path() / "tmp";
    void SetUp() override {
        writeFile(executable, executableBytes, fs::perms::owner_all);
        fs::create_directories(temporary);
    }
    // Runs the archive check, by default with the true digest and the real process runner. A test
    // passes another digest to make a good archive fail, or another runner to choose the child's
    // answer. False is a verdict on the archive; an error means that the check could not be
    // carried out.
    std::expected<bool, QualificationError> check(const std::string& archive, const std::string& digest = executableDigest,
                                                  const corvane::PublicArtifacts::ProcessRunner& runner = BoundedProcessRunner::run) {
        return corvane::PublicArtifacts::archivePasses(archive, digest, temporary, runner);
    }
};

// The archives are built in one call and then checked one by one against their rows. Rows about a
// second member keep a good executable beside it, so the refusal cannot come from a missing one.
TEST_F(PublicArtifactChecks, TheArchiveCheckRefusesEveryArchiveThatCouldHideOrShadowTheExecutable) {
    // One description with a count stands for many members: 9999 and the executable make 10,000,
    // which passes, and 10000 and the executable are one too many.
    const auto many = [](int count) {
        auto m = member("f{i}");
        m["count"] = count;
        return m;
    };
    const auto sparse = [](const std::string& name, std::int64_t size) {
        auto m = member(name, "sparse");
        m["size"] = size;
        return m;
    };
    const std::int64_t mebibytes256 = 268435456;
    // Each part is 256 x 1024 x 1024 bytes, exactly the limit for one member, so only the total
    // can refuse them. Four make 1073741824 bytes, and the executable's 27 more go over.
    const auto quarterGiB = [&](int count) {
        json members = json::array();
        for (int i = 0; i < count; ++i) members.push_back(sparse("part" + std::to_string(i), mebibytes256));
        return members;
    };
    struct Row {
        const char* name;
        json members;
        bool passes;
        // Rows that leave this out are checked against the true digest.
        std::string digest = executableDigest;
    };
    auto with = [](json members, std::initializer_list<json> more) {
        for (const auto& m : more) members.push_back(m);
        return members;
    };
    // Mode 0644 has no execute bit and is refused; 0641 has the others' bit and passes, so the
    // owner's is not required. For the exact total, three parts are 805306368 bytes, the rest is
    // 268435456 - 27 = 268435429, and the executable's 27 bring the sum to 1073741824. Names that
    // differ in case, or in composed against decomposed accents, count as clashing.
    const std::vector<Row> rows = {
        {"the executable alone", json::array({executableMember()}), true},
        {"the executable beside documentation", json::array({member("docs/readme"), executableMember(), member("LICENSE")}), true},
        {"the wrong digest", json::array({executableMember()}), false, std::string(64, '0')},
        {"the executable as ./Corvane", json::array({executableMember("./Corvane")}), false},
        {"a ./ member beside a good executable", json::array({executableMember(), member("./docs")}), false},
        {"the executable in a directory", json::array({executableMember("bin/Corvane")}), false},
        {"the executable twice", json::array({executableMember(), executableMember()}), false},
        {"the executable without the execute bit", json::array({executableMember("Corvane", 0644)}), false},
        {"the executable with only the others' execute bit", json::array({executableMember("Corvane", 0641)}), true},
        {"no executable", json::array({member("docs")}), false},
        {"a symbolic link member", json::array({executableMember(), member("link", "symlink")}), false},
        {"a hard link member", json::array({executableMember(), member("again", "hardlink")}), false},
        {"a directory member", json::array({member("bin", "directory"), executableMember()}), false},
        {"docs beside docs/readme", json::array({member("docs"), member("docs/readme"), executableMember()}), false},
        {"Docs beside docs/readme", json::array({member("Docs"), member("docs/readme"), executableMember()}), false},
        {"two names differing in case", json::array({member("README"), member("readme"), executableMember()}), false},
        {"corvane beside Corvane", json::array({executableMember(), member("corvane")}), false},
        {"a composed and a decomposed spelling", json::array({member("caf\u00e9"), member("cafe\u0301"), executableMember()}), false},
        {"an absolute name", json::array({executableMember(), member("/etc/passwd")}), false},
        {"a climbing name", json::array({executableMember(), member("docs/../../x")}), false},
        {"a doubled slash", json::array({executableMember(), member("docs//readme")}), false},
        {"a dot component", json::array({executableMember(), member("docs/./readme")}), false},
        {"a backslash", json::array({executableMember(), member("docs\\readme")}), false},
        {"10,000 members", with(json::array({many(9999)}), {executableMember()}), true},
        {"10,001 members", with(json::array({many(10000)}), {executableMember()}), false},
        // Sparse entries declare their size but store nothing, so the totals cost no disk or time.
        {"a member of 256 MiB", with(json::array({sparse("big", mebibytes256)}), {executableMember()}), true},
        {"a member of 256 MiB and one byte", with(json::array({sparse("big", mebibytes256 + 1)}), {executableMember()}), false},
        {"1 GiB and the executable in total", with(quarterGiB(4), {executableMember()}), false},
        {"exactly 1 GiB in total", with(quarterGiB(3), {sparse("rest", mebibytes256 - std::int64_t(executableBytes.size())), executableMember()}), true},
        {"over 1 GiB in total", with(quarterGiB(5), {executableMember()}), false},
    };
    std::vector<std::pair<fs::path, json>> archives;
    for (std::size_t i = 0; i < rows.size(); ++i) archives.emplace_back(home.path() / ("a" + std::to_string(i) + ".tar.gz"), rows[i].members);
    buildArchives(executable, archives, home.path());
    // A fatal assertion in a helper returns from the helper alone; without this line the loop
    // would go on to read archives that were not built.
    if (HasFatalFailure()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        auto passes = check(readFile(archives[i].first), rows[i].digest);
        ASSERT_TRUE(passes.has_value()) << passes.error().description();
        EXPECT_EQ(*passes, rows[i].passes);
    }
    // Nothing of the checks is left in the temporary directory.
    EXPECT_TRUE(fs::is_empty(temporary));
    // An error would become true here, so the line passes only when the check ran and answered
    // false.
    EXPECT_FALSE(check("not an archive at all").value_or(true));
}

// The archive is good in all the rows, so the verdict rests on the child's answer. Passing takes
// exit status 0, standard output of exactly ok and a line feed, and neither stream cut; words on
// standard error do not count.
TEST_F(PublicArtifactChecks, OnlyACompletedChildPrintingOkAndALineFeedPasses) {
    buildArchives(executable, {{home.path() / "good.tar.gz", json::array({executableMember()})}}, home.path());
    const auto good = readFile(home.path() / "good.tar.gz");
    using BoundedProcessRunner::Output;
    // The child that would run, and what it saw of its archive copy while it ran.
    struct Seen {
        std::string executable;
        std::vector<std::string> arguments;
        std::int64_t limit = 0;
        double deadline = 0;
        // Noted while the runner is being called, because the copy and its directory are gone once
        // the check returns.
        bool copyWasThere = false;
        fs::perms directoryMode{};
    };
    // Wraps an answer in a runner that first notes the call. It holds seen by reference, so that
    // object must outlive the check, and keeps its own copy of the answer.
    auto recording = [&](Seen& seen, std::function<BoundedProcessRunner::Result(const std::vector<std::string>&)> answer) {
        return [&seen, answer](const std::string& executable, const std::vector<std::string>& arguments, std::int64_t limit,
                               double deadline) {
            seen = {executable, arguments, limit, deadline};
            // Argument 6 is the path of the copy. The size test keeps a call of another shape from
            // indexing past the end; the assertion on eight arguments in the loop reports it.
            if (arguments.size() == 8) {
                seen.copyWasThere = fs::is_regular_file(arguments[6]);
                seen.directoryMode = fs::status(fs::path(arguments[6]).parent_path()).permissions();
            }
            return answer(arguments);
        };
    };
    // A real child in the place of the check: the same caps, a script of the row's own.
    auto realChild = [](const std::string& script, double deadline = corvane::PublicArtifacts::archiveCheckDeadlineSeconds) {
        return [script, deadline](const std::vector<std::string>& arguments) {
            // Argument 5 is the text after -c, so replacing it changes the program but keeps the
            // interpreter, the cleared environment, the copy's path and the digest.
            auto replaced = arguments;
            replaced[5] = script;
            // The deadline is the row's own, not the one the check handed to the runner, so the
            // slow row is stopped after 0.3 seconds instead of sleeping for 20.
            return BoundedProcessRunner::run("/usr/bin/env", replaced, corvane::PublicArtifacts::archiveCheckOutputLimit,
                                             deadline);
        };
    };
    struct Row {
        const char* name;
        std::function<BoundedProcessRunner::Result(const std::vector<std::string>&)> answer;
        bool passes;
    };
    // The probe variable of this process must not reach the interpreter.
    ::setenv("CORVANE_PUBLIC_ARCHIVE_PROBE", "1", 1);
    // Output lists the exit status, the two streams and a flag for each stream that was cut. The
    // row with extra bytes writes 3 + 2000 = 2003 against a cap of 1,024. In the last row the
    // child prints ok only if PATH is the given one, HOME and the probe are absent and Python runs
    // isolated, so its verdict reports on the environment.
    const std::vector<Row> rows = {
        {"the real check", [](const std::vector<std::string>& a) { return BoundedProcessRunner::run("/usr/bin/env", a, 1024, 30.0); }, true},
        {"ok and a line feed", [](auto&) { return Output{0, "ok\n", "", false, false}; }, true},
        {"ok and a line feed, words on standard error", [](auto&) { return Output{0, "ok\n", "warning", false, false}; }, true},
        {"ok without the line feed", [](auto&) { return Output{0, "ok", "", false, false}; }, false},
        {"ok and more", [](auto&) { return Output{0, "ok\nmore\n", "", false, false}; }, false},
        {"ok and a line feed, exit 1", [](auto&) { return Output{1, "ok\n", "", false, false}; }, false},
        {"ok and a line feed, standard output cut", [](auto&) { return Output{0, "ok\n", "", true, false}; }, false},
        {"ok and a line feed, standard error cut", [](auto&) { return Output{0, "ok\n", "", false, true}; }, false},
        {"timed out", [](auto&) { return BoundedProcessRunner::TimedOut{}; }, false},
        {"not started", [](auto&) { return BoundedProcessRunner::SpawnFailed{"No such file or directory"}; }, false},
        {"a real child printing ok without the line feed", realChild("import sys; sys.stdout.write('ok')"), false},
        {"a real child printing ok and more than 1,024 bytes",
         realChild("import sys; sys.stdout.write('ok\\n' + 'x' * 2000)"), false},
        {"a real child printing ok and a line feed past the deadline",
         realChild("import sys, time; time.sleep(20); sys.stdout.write('ok\\n')", 0.3), false},
        {"a real child that sees only PATH and isolation",
         realChild("import os, sys; sys.stdout.write('ok\\n' if os.environ.get('PATH') == '/usr/bin:/bin' and "
                   "'CORVANE_PUBLIC_ARCHIVE_PROBE' not in os.environ and 'HOME' not in os.environ and "
                   "sys.flags.isolated == 1 else 'seen\\n')"),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Seen seen;
        auto passes = check(good, executableDigest, recording(seen, row.answer));
        // A child that timed out or did not start also gives the verdict false, not an error.
        ASSERT_TRUE(passes.has_value());
        EXPECT_EQ(*passes, row.passes);
        EXPECT_EQ(seen.executable, "/usr/bin/env");
        ASSERT_EQ(seen.arguments.size(), 8u);
        // With -i the environment starts empty and holds PATH alone; with -I Python ignores its
        // environment variables and the user's site directory. Without them the caller's
        // surroundings could reach the check.
        EXPECT_EQ(std::vector<std::string>(seen.arguments.begin(), seen.arguments.begin() + 5),
                  (std::vector<std::string>{"-i", "PATH=/usr/bin:/bin", "/usr/bin/python3", "-I", "-c"}));
        EXPECT_EQ(seen.arguments[5], corvane::PublicArtifacts::archiveCheckScript);
        // The copy sits in its own directory directly under the temporary one. That directory's
        // name has 51 characters: the prefix's 15 and 36 more.
        const fs::path copy = seen.arguments[6];
        EXPECT_EQ(copy.filename(), "archive.tar.gz");
        EXPECT_EQ(copy.parent_path().parent_path(), temporary);
        EXPECT_TRUE(copy.parent_path().filename().string().starts_with("public-archive-"));
        EXPECT_EQ(copy.parent_path().filename().string().size(), std::string("public-archive-").size() + 36);
        EXPECT_EQ(seen.arguments[7], executableDigest);
        // Written as numbers rather than through the named constants, so that a changed cap or
        // deadline fails here.
        EXPECT_EQ(seen.limit, 1024);
        EXPECT_EQ(seen.deadline, 30.0);
        EXPECT_TRUE(seen.copyWasThere);
        EXPECT_EQ(seen.directoryMode, fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(copy.parent_path()));
    }
    ::unsetenv("CORVANE_PUBLIC_ARCHIVE_PROBE");
    // Without a temporary directory to copy into, the check cannot start: the platform's error.
    EXPECT_FALSE(corvane::PublicArtifacts::archivePasses(good, executableDigest, home.path() / "absent",
                                                         BoundedProcessRunner::run)
                     .has_value());
}

TEST_F(PublicArtifactChecks, TheArtefactListIsTheThreeDigestsInTableOrder) {
    const auto directory = home.path() / "public";
    layOutPublicDirectory(directory, executable, home.path());
    if (HasFatalFailure()) return;
    const auto universal = directory / "Corvane-macOS-universal.tar.gz";
    const auto arm = directory / "Corvane-macOS-arm64.tar.gz";
    auto listed = corvane::PublicArtifacts::checkPublicArtifacts(directory, executableDigest, BoundedProcessRunner::run, temporary);
    ASSERT_TRUE(listed.has_value()) << listed.error().description();
    // The archives' digests are over the compressed files as they lie on disk, not over the
    // executable inside them.
    EXPECT_EQ(*listed, (std::vector<PE::Artifact>{{"Corvane", executableDigest},
                                                  {"Corvane-macOS-universal.tar.gz", sha256Hex(readFile(universal))},
                                                  {"Corvane-macOS-arm64.tar.gz", sha256Hex(readFile(arm))}}));
    EXPECT_EQ(corvane::PublicArtifacts::readArtifactDigests(directory), listed);

    // Each refusal is `invalid`; an artefact that cannot be read is the reader's error.
    EXPECT_EQ(corvane::PublicArtifacts::checkPublicArtifacts(directory, std::string(64, 'a'), BoundedProcessRunner::run, temporary).error(),
              PE::invalid());
    buildArchives(executable, {{home.path() / "bad.tar.gz", json::array({executableMember("Corvane", 0644)})}}, home.path());
    // Kept so that the good archive can be put back before the next case; otherwise two causes of
    // refusal would overlap there.
    const auto good = readFile(arm);
    writeFile(arm, readFile(home.path() / "bad.tar.gz"));
    EXPECT_EQ(corvane::PublicArtifacts::checkPublicArtifacts(directory, executableDigest, BoundedProcessRunner::run, temporary).error(),
              PE::invalid());
    writeFile(arm, good);
    fs::remove(universal);
    // The link leads to a good archive, so following it would find nothing to refuse. The refusal
    // comes from reading the artefact, which is why the error is not the invalid one.
    fs::create_symlink(arm, universal);
    auto linked = corvane::PublicArtifacts::checkPublicArtifacts(directory, executableDigest, BoundedProcessRunner::run, temporary);
    ASSERT_FALSE(linked.has_value());
    EXPECT_NE(linked.error(), PE::invalid());
    EXPECT_TRUE(fs::is_empty(temporary));
}

// In these rows the answer is true only if both paths name existing directories, neither is itself
// a symbolic link, and neither holds the other once .. is resolved.
TEST_F(PublicArtifactChecks, DirectoriesAreDisjointOnlyWhenNeitherHoldsTheOther) {
    const auto root = home.path() / "tree";
    fs::create_directories(root / "bundle" / "inner" / "deeper");
    fs::create_directories(root / "public");
    fs::create_directories(root / "other" / "public");
    // Both links lead to directories that are disjoint from the other side, so the refusal in
    // their rows comes from the link itself.
    fs::create_directory_symlink(root / "public", root / "link-to-public");
    fs::create_directory_symlink(root / "bundle", root / "link-to-bundle");
    struct Row {
        const char* name;
        fs::path publicDirectory;
        fs::path bundle;
        bool disjoint;
    };
    // The path bundle/../public begins with the bundle's own spelling yet is its sibling, so
    // comparing texts would answer wrongly. Containment is tried in both directions, up to the
    // file-system root.
    const std::vector<Row> rows = {
        {"siblings", root / "public", root / "bundle", true},
        {"cousins", root / "other" / "public", root / "bundle" / "inner", true},
        {"siblings named through ..", root / "bundle" / ".." / "public", root / "bundle", true},
        {"equal", root / "bundle", root / "bundle", false},
        {"equal by another spelling", root / "bundle" / "inner" / "..", root / "bundle", false},
        {"public inside the bundle", root / "bundle" / "inner" / "deeper", root / "bundle", false},
        {"public around the bundle", root, root / "bundle" / "inner", false},
        {"public the root", "/", root / "bundle", false},
        {"public through a link", root / "link-to-public", root / "bundle", false},
        {"the bundle through a link", root / "public", root / "link-to-bundle", false},
        {"public missing", root / "absent", root / "bundle", false},
        {"the bundle missing", root / "public", root / "absent", false},
        {"public a file", executable, root / "bundle", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(corvane::PublicArtifacts::directoriesAreDisjoint(row.publicDirectory, row.bundle), row.disjoint);
    }
}

TEST_F(PublicArtifactChecks, PublicationNeverReplacesAnEarlierFile) {
    const auto directory = home.path() / "public";
    fs::create_directories(directory);
    const auto published = directory / PE::fileName;
    ASSERT_TRUE(corvane::PublicArtifacts::writePublicEvidence("first", directory).has_value());
    EXPECT_EQ(readFile(published), "first");
    struct stat status {};
    ASSERT_EQ(::stat(published.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission and special bits; 0600 is reading and
    // writing for the owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // One link means that no second name for the file is left, in this directory or elsewhere.
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_FALSE(entriesStartingWith(directory, ".qualification-public-"));

    const auto again = corvane::PublicArtifacts::writePublicEvidence("second", directory);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), PE::invalid());
    EXPECT_EQ(readFile(published), "first");
    ASSERT_EQ(::stat(published.c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_FALSE(entriesStartingWith(directory, ".qualification-public-"));

    const auto link = home.path() / "link";
    fs::create_directory_symlink(directory, link);
    // With the earlier file gone, the rule against replacing cannot be what refuses the linked
    // directory, and a write that followed the link would make this file appear again.
    fs::remove(published);
    for (const auto& refused : {link, home.path() / "absent", fs::path(executable)}) {
        SCOPED_TRACE(refused);
        const auto written = corvane::PublicArtifacts::writePublicEvidence("third", refused);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), PE::invalid());
    }
    EXPECT_FALSE(fs::exists(published));
    EXPECT_FALSE(entriesStartingWith(directory, ".qualification-public-"));
}

} // namespace
} // namespace corvane::test::public_artifacts
