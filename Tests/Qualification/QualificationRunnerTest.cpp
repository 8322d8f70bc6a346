// The qualification entry: dispatch, option scanning, the `--qualify` options, the release and
// commit texts, the runner's error texts, the production runtime and the waivers file.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Qualification/Model/QualificationWaiver.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"
#include "Corvane/Server/PackagedProfile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// A runtime whose environment is given and whose reads of it are counted.
struct EnvironmentCountingRuntime {
    // Read through the pointer to this object at call time, so a test may still change the map
    // after it has made a runner.
    std::map<std::string, std::string> environment;
    int environmentReads = 0;

    // The runner's environment function holds a pointer to this object, which must therefore stay
    // in place and outlive the runner. Each call makes a new runner, but their reads all add up in
    // the same counter.
    QualificationRunner runner() {
        QualificationRunner::Runtime runtime;
        runtime.environment = [this] {
            ++environmentReads;
            return environment;
        };
        // Only the environment and the version are filled in. The dispatch test relies on this: a
        // run with accepted options gets as far as looking up the executable and fails there.
        runtime.serverVersion = [] { return std::string("3.18.0"); };
        return QualificationRunner(std::move(runtime));
    }
};

std::vector<std::string> runnerWords(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(QualificationRunnerDispatch, EveryFailureIsStatusOneWithTheTextOnStandardError) {
    struct Case {
        std::vector<std::string> arguments;
        std::string stderrText;
    };
    const std::string prefix = "Qualification failed: ";
    // The first word is the program name and the second picks the command, matched with its exact
    // case. A list with no words at all has to give the same text as one with the program name
    // alone. Errors in the options can only show once the command word has been accepted.
    const std::vector<Case> cases = {
        {runnerWords({"Corvane"}), prefix + "Expected --qualify or --verify-promotion\n"},
        {{}, prefix + "Expected --qualify or --verify-promotion\n"},
        {runnerWords({"Corvane", "--QUALIFY", "--out", "a.json"}), prefix + "Expected --qualify or --verify-promotion\n"},
        {runnerWords({"Corvane", "--out", "a.json"}), prefix + "Expected --qualify or --verify-promotion\n"},
        {runnerWords({"Corvane", "--qualify"}), prefix + "Missing required option: --out\n"},
        {runnerWords({"Corvane", "--qualify", "--cache", "hot", "--out", "a.json"}), prefix + "Invalid value for --cache: hot\n"},
        // The run starts once the options are accepted; this runtime names no executable.
        {runnerWords({"Corvane", "--qualify", "--out", "a.json"}), prefix + "Unable to resolve the running executable\n"},
        {runnerWords({"Corvane", "--verify-promotion", "--attestation", "a.json"}),
         prefix + "Missing required option: --release-version\n"},
    };
    EnvironmentCountingRuntime runtime;
    for (const auto& c : cases) {
        auto result = runtime.runner().run(c.arguments);
        // Compares the whole result, so the first output text must be empty as well as the status
        // being 1 and the error text matching to its final newline.
        EXPECT_EQ(result, (QualificationCommandResult{1, "", c.stderrText})) << ::testing::PrintToString(c.arguments);
    }
}

TEST(QualificationRunnerOptions, ScanningRefusesUnknownRepeatedAndValuelessOptions) {
    // A flag has to be listed among the allowed options too; the second list only marks which of
    // them take no value.
    const std::vector<std::string_view> allowed = {"--a", "--b", "--flag"};
    const std::vector<std::string_view> flags = {"--flag"};
    struct Case {
        std::vector<std::string> arguments;
        // Holds either the scanned values or the error, so one comparison covers both the accepted
        // and the refused rows.
        std::expected<std::map<std::string, std::string>, RunnerError> expected;
    };
    using Values = std::map<std::string, std::string>;
    // In the second row --a takes 1, --flag is stored with an empty value, and --b takes the next
    // word whatever it looks like. The final --a is therefore a value and not a repeated option.
    // An empty word counts as a value, while an option at the very end with nothing after it is
    // reported as missing.
    const std::vector<Case> cases = {
        {{}, Values{}},
        {runnerWords({"--a", "1", "--flag", "--b", "--a"}), Values{{"--a", "1"}, {"--flag", ""}, {"--b", "--a"}}},
        {runnerWords({"--a", ""}), Values{{"--a", ""}}},
        {runnerWords({"--a"}), std::unexpected(RunnerError::missingOption("--a"))},
        {runnerWords({"--flag", "--flag"}), std::unexpected(RunnerError::invalidArguments("Duplicate option: --flag"))},
        {runnerWords({"--a", "1", "--a", "2"}), std::unexpected(RunnerError::invalidArguments("Duplicate option: --a"))},
        // A flag takes no value: the word after it is the next option.
        {runnerWords({"--flag", "yes"}), std::unexpected(RunnerError::invalidArguments("Unknown option: yes"))},
        {runnerWords({"--A", "1"}), std::unexpected(RunnerError::invalidArguments("Unknown option: --A"))},
        // The first problem from the left decides.
        {runnerWords({"--a", "1", "--c", "--a"}), std::unexpected(RunnerError::invalidArguments("Unknown option: --c"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualificationRunner::parseOptions(c.arguments, allowed, flags), c.expected)
            << ::testing::PrintToString(c.arguments);
}

TEST(QualificationRunnerOptions, QualifyOptionsTheirDefaultsAndTheirRefusals) {
    EnvironmentCountingRuntime runtime;
    auto parse = [&](std::initializer_list<const char*> list) { return runtime.runner().parseQualifyOptions(runnerWords(list)); };

    // With nothing but the output given, the other fields must keep the initial values of
    // QualifyOptions. The release version is the exception set by hand below, since the empty
    // environment makes it "unknown".
    auto defaults = parse({"--out", "out/a.json"});
    ASSERT_TRUE(defaults) << defaults.error().description();
    QualifyOptions expected;
    expected.outputURL = "out/a.json";
    expected.releaseVersion = "unknown";
    EXPECT_EQ(*defaults, expected);

    // The word after --out is taken as its value even though it is spelled like an option, so the
    // output path becomes --cases. The second --cases is then the option itself, with c.json as
    // its value.
    auto every = parse({"--require-atlas", "--out", "--cases", "--cases", "c.json", "--waivers", "/w/w.json",
                        "--release-version", "v3.18.0", "--variant", "creator", "--locale", "ko", "--profile", "full",
                        "--cache", "warm", "--mutate-open-project"});
    ASSERT_TRUE(every) << every.error().description();
    // The fields are given by position, so a change in their order has to be repeated here. The
    // short spellings typed above map to full values: creator to creatorStudio and ko to koKR.
    EXPECT_EQ(*every, (QualifyOptions{"--cases", true, true, fs::path("c.json"), fs::path("/w/w.json"), "v3.18.0",
                                      LogicVariant::creatorStudio, QualificationLocale::koKR, SetupProfile::full,
                                      CacheState::warm}));

    struct Refusal {
        std::vector<std::string> arguments;
        RunnerError error;
    };
    // The values are matched by exact spelling, so Cold and en-US are refused and the error
    // repeats the text as typed. The first three rows show that --out is reported in the same way
    // whether it is absent, lacks its value or is missing beside other valid options.
    const std::vector<Refusal> refusals = {
        {{}, RunnerError::missingOption("--out")},
        {runnerWords({"--out"}), RunnerError::missingOption("--out")},
        {runnerWords({"--require-atlas"}), RunnerError::missingOption("--out")},
        {runnerWords({"--out", "a", "--variant", "Desktop"}), RunnerError::invalidOption("--variant", "Desktop")},
        {runnerWords({"--out", "a", "--locale", "en-US"}), RunnerError::invalidOption("--locale", "en-US")},
        {runnerWords({"--out", "a", "--profile", "minimal"}), RunnerError::invalidOption("--profile", "minimal")},
        {runnerWords({"--out", "a", "--cache", "Cold"}), RunnerError::invalidOption("--cache", "Cold")},
        // The variant is judged before the locale, whatever the order typed.
        {runnerWords({"--out", "a", "--locale", "fr", "--variant", "x"}), RunnerError::invalidOption("--variant", "x")},
        {runnerWords({"--out", "a", "--out", "b"}), RunnerError::invalidArguments("Duplicate option: --out")},
        {runnerWords({"--out", "a", "stray"}), RunnerError::invalidArguments("Unknown option: stray")},
        {runnerWords({"--out", "a", "--verify-promotion"}), RunnerError::invalidArguments("Unknown option: --verify-promotion")},
    };
    // The parse with defaults above has already read the environment for the release version, so
    // the count has to start again from zero for the refusals.
    runtime.environmentReads = 0;
    for (const auto& r : refusals) {
        auto result = runtime.runner().parseQualifyOptions(r.arguments);
        ASSERT_FALSE(result) << ::testing::PrintToString(r.arguments);
        EXPECT_EQ(result.error(), r.error) << ::testing::PrintToString(r.arguments) << ": " << result.error().description();
    }
    // Nothing of the environment is read before the options are known to name an output.
    EXPECT_EQ(runtime.environmentReads, 0);
}

TEST(QualificationRunnerOptions, ReleaseVersionComesFromTheOptionThenTheEnvironment) {
    struct Case {
        // No value means that the variable is not set, which gives "unknown". A variable set to an
        // empty text is used as it is and gives an empty version.
        std::optional<std::string> environment;
        std::vector<std::string> arguments;
        std::string expected;
        // The environment is read exactly once when the option is absent, even if the variable
        // turns out not to be set. It is not read when the option is given, including when its
        // value is empty.
        int environmentReads;
    };
    const std::vector<Case> cases = {
        {std::nullopt, runnerWords({"--out", "a"}), "unknown", 1},
        {"3.18.0", runnerWords({"--out", "a"}), "3.18.0", 1},
        {"", runnerWords({"--out", "a"}), "", 1},
        {"3.18.0", runnerWords({"--out", "a", "--release-version", "V3.18"}), "V3.18", 0},
        {"3.18.0", runnerWords({"--out", "a", "--release-version", ""}), "", 0},
    };
    for (const auto& c : cases) {
        // A new runtime for each row keeps both the variables and the read count from carrying
        // over to the next one.
        EnvironmentCountingRuntime runtime;
        if (c.environment) runtime.environment["RELEASE_VERSION"] = *c.environment;
        // Present in each row to show that a different variable neither changes the release
        // version nor adds a read.
        runtime.environment["GIT_COMMIT"] = std::string(40, 'a');
        auto options = runtime.runner().parseQualifyOptions(c.arguments);
        ASSERT_TRUE(options) << options.error().description();
        // The text is stored as typed: V3.18 keeps its letter here. Dropping it is the separate
        // step of normalizedReleaseVersion, which the next test covers.
        EXPECT_EQ(options->releaseVersion, c.expected) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(runtime.environmentReads, c.environmentReads) << ::testing::PrintToString(c.arguments);
    }
}

TEST(QualificationRunnerTexts, ReleaseVersionsAndCommitIdentities) {
    // At most one leading v or V is dropped, so vv3 becomes v3 and a lone v becomes an empty text.
    // A v at the end is left alone.
    const std::pair<const char*, const char*> versions[] = {
        {"v3.18.0", "3.18.0"}, {"V3.18.0", "3.18.0"}, {"3.18.0", "3.18.0"}, {"vv3", "v3"}, {"v", ""}, {"", ""}, {"3.18.0v", "3.18.0v"},
    };
    for (const auto& [given, expected] : versions) EXPECT_EQ(QualificationRunner::normalizedReleaseVersion(given), expected) << given;

    struct Commit {
        std::optional<std::string> value;
        bool accepted;
    };
    // A commit must be exactly 40 or 64 hexadecimal digits in either case. The rows ending in g
    // and in a space have the right length, 39 plus 1 and 63 plus 1, so it is the character alone
    // that makes them fail.
    const Commit commits[] = {
        {std::string(40, 'a'), true},
        {"0123456789abcdefABCDEF0123456789abcdefAB", true},
        {std::string(64, 'F'), true},
        {std::string(39, 'a'), false},
        {std::string(41, 'a'), false},
        {std::string(39, 'a') + "g", false},
        {std::string(63, '0') + " ", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : commits) {
        std::map<std::string, std::string> environment{{"RELEASE_VERSION", "3.18.0"}};
        // An absent value leaves the key out of the map, while an empty one stores it with no
        // text. Both must end in the same error.
        if (c.value) environment["GIT_COMMIT"] = *c.value;
        auto identity = QualificationRunner::commitIdentity(environment);
        if (c.accepted) {
            // The accepted text comes back unchanged, so mixed case is not folded. The comparison
            // also fails if the result holds an error.
            EXPECT_EQ(identity, *c.value);
        } else {
            ASSERT_FALSE(identity) << c.value.value_or("<absent>");
            EXPECT_EQ(identity.error().description(), "Qualification provenance commit identity is unavailable");
        }
    }
}

TEST(QualificationRunnerTexts, EveryRunnerErrorReadsAsItsFixedText) {
    // An empty case id is shown as <empty> so that the message still names something. The mismatch
    // errors take the expected value first and the one found second; swapped arguments would still
    // compile, as both are texts, and would read backwards.
    const std::pair<RunnerError, const char*> cases[] = {
        {RunnerError::invalidArguments("Unknown option: x"), "Unknown option: x"},
        {RunnerError::missingOption("--out"), "Missing required option: --out"},
        {RunnerError::invalidOption("--locale", "en-US"), "Invalid value for --locale: en-US"},
        {RunnerError::malformedWaiver("", "caseID"), "Malformed waiver <empty>: invalid caseID"},
        {RunnerError::malformedWaiver("x", "owningIssue"), "Malformed waiver x: invalid owningIssue"},
        {RunnerError::duplicateWaiver("x"), "Duplicate waiver for caseID: x"},
        {RunnerError::releaseVersionMismatch("3.18.0", "3.17.0"),
         "Release version does not match this binary: expected 3.18.0, got 3.17.0"},
        {RunnerError::logicVariantMismatch("desktop", "creator"), "Logic Pro variant mismatch: expected desktop, observed creator"},
        {RunnerError::logicUILocaleMismatch("en-US", "ko-KR"), "Logic Pro UI locale mismatch: expected en-US, observed ko-KR"},
        {RunnerError::evidenceBindingMismatch("binary digest"), "External evidence binding mismatch: binary digest"},
        {RunnerError::commitIdentityUnavailable(), "Qualification provenance commit identity is unavailable"},
        {RunnerError::executableUnavailable(), "Unable to resolve the running executable"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        // Wrapping a runner error in the wider error type must not change its text.
        EXPECT_EQ(QualificationError(error).description(), text);
    }
    EXPECT_EQ(QualificationError::other("No such file").description(), "No such file");
    // A null pointer marks an error that did not come from the runner's own list. The waivers
    // tests use this to recognise a decoding failure that was passed on.
    EXPECT_EQ(QualificationError::other("No such file").runnerError(), nullptr);
}

TEST(QualificationRuntime, ProductionValuesComeFromThisProcessAndTheRegistries) {
    // The argument names no real program, so the executable check below can pass only if the path
    // comes from the running image and not from the argument list.
    auto runtime = QualificationRunner::Runtime::live({"ignored-when-the-image-is-known"}, std::string(corvaneServerVersion));
    auto executable = runtime.executableURL();
    ASSERT_TRUE(executable) << executable.error().description();
    // The link in /proc is resolved first, because the runtime returns the path of the real file.
    // This ties the test to Linux.
    EXPECT_EQ(*executable, fs::canonical("/proc/self/exe"));
    EXPECT_EQ(runtime.serverVersion(), "3.18.0");
    // A fixed count, which has to be updated together with the registry whenever an operation is
    // added or removed. The version text above is fixed in the same way.
    EXPECT_EQ(runtime.specs().size(), 135u);
    EXPECT_EQ(runtime.registryValidationErrors(), std::vector<std::string>{});
    EXPECT_EQ(runtime.handlerValidationErrors(), std::vector<std::string>{});
    // The handler is looked up by its full tool name and command. The rows below show that another
    // letter case or a tool name without its prefix finds nothing.
    EXPECT_TRUE(runtime.handlerExists("logic_transport", "play"));
    EXPECT_FALSE(runtime.handlerExists("logic_transport", "Play"));
    EXPECT_FALSE(runtime.handlerExists("transport", "play"));
    ::setenv("CORVANE_RUNTIME_PROBE", "seen", 1);
    // The variable was set after the runtime had been built, so the environment must be read at
    // the time of the call and not stored beforehand.
    EXPECT_EQ(runtime.environment()["CORVANE_RUNTIME_PROBE"], "seen");
    ::unsetenv("CORVANE_RUNTIME_PROBE");
    // Checked with contains, since indexing the map would insert the missing key and give an empty
    // text instead of showing that it is absent.
    EXPECT_FALSE(runtime.environment().contains("CORVANE_RUNTIME_PROBE"));
    runtime.beforeEvidenceRead("/any"); // does nothing, and is there to call
}

TEST(QualificationRuntime, TheExecutableFallsBackToTheFirstArgument) {
    TempDirectory temp;
    const auto real = temp.path() / "bin" / "Corvane";
    fs::create_directories(real.parent_path());
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // links to it are made. Its content does not matter, because only its path is resolved.
    std::ofstream(real) << "x";
    fs::create_symlink(real, temp.path() / "Corvane-link");
    const auto image = temp.path() / "image-link";
    fs::create_symlink(real, image);
    // This path is deliberately not created. Resolving it fails, which is what sends the rows that
    // use it on to the first argument.
    const auto noImage = temp.path() / "no-image";
    // The temporary directory may itself lie behind a link, so the expected path is resolved in
    // the same way as the result.
    const auto canonicalReal = fs::canonical(real);

    struct Case {
        const char* name;
        fs::path selfLink;
        std::vector<std::string> arguments;
        std::expected<fs::path, RunnerError> expected;
    };
    // The first row has both an image and an argument, and the image wins. In the relative row
    // neither the directory nor the tool exists: the path is taken from the current directory and
    // its dots are collapsed, giving Corvane-tool there, with no demand that the file be present.
    // An empty argument counts as none.
    const std::vector<Case> cases = {
        {"the image", image, {"whatever"}, canonicalReal},
        {"a link argument", noImage, {(temp.path() / "Corvane-link").string()}, canonicalReal},
        {"an argument with dots", noImage, {(temp.path() / "bin" / ".." / "bin" / "." / "Corvane").string()}, canonicalReal},
        {"a relative argument", noImage, {"no-such-dir/../Corvane-tool"}, fs::weakly_canonical(fs::current_path() / "Corvane-tool")},
        {"an empty argument", noImage, {""}, std::unexpected(RunnerError::executableUnavailable())},
        {"no arguments", noImage, {}, std::unexpected(RunnerError::executableUnavailable())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QualificationRunner::Runtime::resolveExecutable(c.selfLink, c.arguments), c.expected) << c.name;
}

// GoogleTest makes a new fixture object for each test, so the directory and the list of reads
// start out empty each time.
struct WaiversFile : ::testing::Test {
    TempDirectory temp;
    std::vector<fs::path> reads;
    // Records each path the loader announces. It captures this object, which lives as long as the
    // test that passes the hook on.
    EvidenceReadHook hook = [this](const fs::path& path) { reads.push_back(path); };

    fs::path write(const std::string& name, const std::string& text) {
        auto path = temp.path() / name;
        // Opening for output replaces an earlier file of the same name, so a loop can reuse one
        // name. The temporary stream is closed at the end of the statement, so the text is written
        // out before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A waiver whose fields are all acceptable when the case id is not empty. Tests change a
    // single field of it, so an error can be traced to that change. The list of name and value
    // pairs becomes a JSON object.
    static nlohmann::json waiver(const std::string& caseID) {
        return {{"caseID", caseID},          {"reasonCode", "known-limitation"}, {"owningIssue", "#7"},
                {"userImpact", "none"},      {"affectedCapability", "operation:transport.play"},
                {"expiryVersion", "3.19.0"}, {"affectsDefaultProfile", false},   {"releaseNoteVisible", true}};
    }
    // Folds both outcomes into one text for the tables: the case ids in brackets, or the error's
    // description. Two waivers a and b give [a,b], and an empty list gives [], which cannot be
    // mistaken for an error text.
    std::string loadText(const std::optional<fs::path>& url) {
        auto loaded = QualificationRunner::loadWaivers(url, hook);
        if (!loaded) return loaded.error().description();
        std::string ids;
        for (const auto& w : *loaded) ids += (ids.empty() ? "" : ",") + w.caseID;
        return "[" + ids + "]";
    }
};

TEST_F(WaiversFile, NoFileMeansNoWaiversWithoutAnyRead) {
    EXPECT_EQ(loadText(std::nullopt), "[]");
    // With no path the hook must not run at all, so the empty result does not come from trying
    // some default file.
    EXPECT_TRUE(reads.empty());
}

TEST_F(WaiversFile, TheFileIsReadDecodedAndTheFirstProblemDecides) {
    auto blank = waiver("");
    auto badIssue = waiver("y");
    // The valid waiver has #7 here; the same field without the leading sign is refused.
    badIssue["owningIssue"] = "42";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The rows with several problems fix the order of checking. With x, x and then a bad issue,
    // the duplicate at the second place is reported and not the bad field at the third, so fields
    // and duplicates are judged together in one pass down the list. Checking all fields first
    // would name y instead.
    const std::vector<Case> cases = {
        {"valid", nlohmann::json::array({waiver("a"), waiver("b")}).dump(), "[a,b]"},
        {"empty list", "[]", "[]"},
        {"empty case id first", nlohmann::json::array({blank, waiver("x"), waiver("x")}).dump(),
         "Malformed waiver <empty>: invalid caseID"},
        {"duplicate first", nlohmann::json::array({waiver("x"), waiver("x"), badIssue}).dump(),
         "Duplicate waiver for caseID: x"},
        {"field of a named case", nlohmann::json::array({waiver("a"), badIssue}).dump(), "Malformed waiver y: invalid owningIssue"},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the last check sees this row's read alone: exactly one,
        // with the path as it was passed in.
        reads.clear();
        auto path = write("waivers.json", c.text);
        EXPECT_EQ(loadText(path), c.expected) << c.name;
        EXPECT_EQ(reads, std::vector<fs::path>{path}) << c.name;
    }
}

TEST_F(WaiversFile, UnreadableOrUndecodableFilesPassTheirErrorOn) {
    // A valid object where a list is expected, so the file opens and the failure comes from
    // decoding.
    auto path = write("waivers.json", "{\"caseID\":\"x\"}");
    auto notAList = QualificationRunner::loadWaivers(path, hook);
    ASSERT_FALSE(notAList);
    // The decoding error is passed on as it is and not turned into a runner error. Its wording is
    // left open here; it only has to say something.
    EXPECT_EQ(notAList.error().runnerError(), nullptr);
    EXPECT_FALSE(notAList.error().description().empty());

    fs::create_symlink(path, temp.path() / "link.json");
    // The link's target was opened just before, so it is the link itself that is refused. Had it
    // been followed, the text would be that of the decoding error. A missing file gives the same
    // text as a link.
    EXPECT_EQ(loadText(temp.path() / "link.json"), "Unable to open evidence file");
    EXPECT_EQ(loadText(temp.path() / "missing.json"), "Unable to open evidence file");
}

} // namespace
} // namespace corvane::test
