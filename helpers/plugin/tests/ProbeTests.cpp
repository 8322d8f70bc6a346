/*
 * Checks the plug-in probe on three levels: its text and path helpers called directly, the built
 * program run as a throwaway user, and the test that decides whether a probe object is taken. The
 * runs share one path: a test module is installed below the user's home, the probe is started with
 * scan-one and that path, and its output and exit status are compared with expected values. A
 * described module gives one JSON object on standard output and status 0, even when its parameters
 * could not be read; a refusal leaves standard output empty and explains itself on standard error.
 * The modules leave traces of their own, on standard error or in the marker file, and these prove
 * the order of calls or that no module code ran. Tests that need a module to load begin with
 * NEED_SANDBOX and are skipped on a kernel without Landlock.
 */
#include "plugin/probe/ClapProbe.hpp"
#include "plugin/probe/ProbeAnswer.hpp"
#include "plugin/probe/ProbeJson.hpp"
#include "plugin/tests/ProbeRun.hpp"
#include "testing/ThrowawayUser.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace orvo_probe_tests;
namespace fs = std::filesystem;
using orvo_helper_testing::RunResult;
using orvo_helper_testing::ThrowawayUser;
using orvo_probe::jsonNumber;
using orvo_probe::jsonString;

// ---- The JSON text helpers ----

TEST(ProbeJson, StringEscapesControlsAndReplacesInvalidUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"plain /slash/ \x7f", "\"plain /slash/ \x7f\""},
      {"\t\n\r\"\\", "\"\\t\\n\\r\\\"\\\\\""},
      {"\x08\x0c\x1b\x01\x1f", "\"\\u0008\\u000c\\u001b\\u0001\\u001f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      // Overlong, surrogate, above U+10FFFF, a bad lead, a lone continuation, a cut sequence.
      {"a\xc0\x80" "b", "\"a\xef\xbf\xbd\xef\xbf\xbd" "b\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xf8!", "\"\xef\xbf\xbd!\""},
      {"\x80", "\"\xef\xbf\xbd\""},
      {"x\xc3", "\"x\xef\xbf\xbd\""},
      {"\xe2\x82" "A", "\"\xef\xbf\xbd\xef\xbf\xbd" "A\""},
  };
  // The text goes in as a C string, so a zero byte would end it; none of the cases contains one.
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.in.c_str()), c.out) << c.in;
  // The cast gives the null a pointer type for the call. A null text must become an empty JSON
  // string, not the word null.
  EXPECT_EQ(jsonString(static_cast<const char*>(nullptr)), "\"\"");
}

// Plug-in interfaces hand over fixed arrays that may be filled to the last byte with no
// terminator, so the length given has to stop the reading by itself.
TEST(ProbeJson, StringReadsNoFurtherThanItsField) {
  char field[4] = {'a', 'b', 'c', 'd'};  // no zero inside
  char after[4] = {'X', 'Y', 0, 0};
  // Two char arrays in one struct lie next to each other, so a read past name lands in rest. An
  // overrun would therefore show as abcdXY, ending at the zeros in rest, instead of running
  // through unrelated memory.
  struct {
    char name[4];
    char rest[4];
  } record;
  std::memcpy(record.name, field, 4);
  std::memcpy(record.rest, after, 4);
  EXPECT_EQ(jsonString(record.name, sizeof record.name), "\"abcd\"");
  // The given length is the limit even inside a longer array: 2 of the 4 bytes are read.
  EXPECT_EQ(jsonString(record.name, 2), "\"ab\"");
  // A multi-byte sequence cut by the field's end is ill-formed, not read past it.
  char cut[3] = {'a', '\xc3', '\xa9'};
  // The length 2 takes in the lead byte C3 and leaves its continuation A9 outside. The result is a
  // and one U+FFFD; an é here would mean the third byte had been read.
  EXPECT_EQ(jsonString(cut, 2), "\"a\xef\xbf\xbd\"");
}

TEST(ProbeJson, NumberIsSeventeenDigitsOrNull) {
  struct Case {
    double in;
    std::string out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Seventeen significant digits are enough to read the same double back: 0.1 shows its stored
  // value as 0.10000000000000001, and the next double above 1 stays distinct from 1. JSON has no
  // infinity or NaN, so both become null. The cut comes before the largest double: 1e308 is still
  // written, while 1.7e308 is finite and already null.
  const std::vector<Case> cases = {
      {0, "0"},       {10, "10"},       {0.25, "0.25"},     {-2.5, "-2.5"},
      {0.1, "0.10000000000000001"},     {1e308, "1e+308"},    {-1e308, "-1e+308"},
      {1.0000000000000002, "1.0000000000000002"},
      {1.7e308, "null"}, {-1.7e308, "null"}, {inf, "null"}, {-inf, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonNumber(c.in), c.out) << c.in;
}

// The comparison respects case and takes the text as it stands, with no path clean-up. The last
// six bytes of "a.clap//" are "clap//", which is not ".clap/", so a doubled slash does not match.
TEST(ProbeJson, EndsWithIsBytewise) {
  EXPECT_TRUE(orvo_probe::endsWith("a.clap", ".clap"));
  EXPECT_TRUE(orvo_probe::endsWith(".clap", ".clap"));
  EXPECT_FALSE(orvo_probe::endsWith("clap", ".clap"));
  EXPECT_FALSE(orvo_probe::endsWith("a.CLAP", ".clap"));
  EXPECT_FALSE(orvo_probe::endsWith("a.clap//", ".clap/"));
}

// The result depends on what is on disk, so real folders and a real file are made first. For a
// folder, trailing slashes go, one .clap ending is taken off the last name and the rest names the
// executable: X.clap.clap/ leads to X.clap.clap/Contents/MacOS/X.clap. A file or a path that does
// not exist comes back unchanged, slash included.
TEST(ProbeClapPath, FolderIsABundleAndAnythingElseItself) {
  // mkdtemp writes the generated name over the X characters, so this has to be a writable array
  // and not a pointer to a literal.
  char scratch[] = "/tmp/orvo-probe-path.XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string base = scratch;
  fs::create_directories(base + "/B.clap");
  fs::create_directories(base + "/X.clap.clap");
  fs::create_directories(base + "/plain");
  // Empty content is enough: the path only has to be something other than a folder.
  std::FILE* f = std::fopen((base + "/f.clap").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {base + "/B.clap", base + "/B.clap/Contents/MacOS/B"},
      {base + "/B.clap//", base + "/B.clap/Contents/MacOS/B"},
      {base + "/X.clap.clap/", base + "/X.clap.clap/Contents/MacOS/X.clap"},
      {base + "/plain", base + "/plain/Contents/MacOS/plain"},
      {base + "/f.clap", base + "/f.clap"},
      {base + "/missing.clap/", base + "/missing.clap/"},
  };
  for (const auto& c : cases) EXPECT_EQ(orvo_probe::clapExecutablePath(c.in), c.out);
  fs::remove_all(base);
}

// ---- The built probe, run as a throwaway user ----

const std::string kUsage =
    "orvo-plugin-probe \xE2\x80\x94 third-party plugin probe (no audio, no windows)\n"
    "\n"
    "usage: orvo-plugin-probe scan-one <path-to.vst3|.clap>\n"
    "\n"
    "Prints one JSON object on stdout describing the module's factory,\n"
    "its classes, and (best effort) the parameters of the first audio\n"
    "effect/instrument class. Parameter enumeration failure is NOT fatal:\n"
    "params is then null and paramsUnavailableReason says why.\n"
    "\n"
    "Formats: VST3 (by path), CLAP (by path).\n"
    "AU is NOT supported here: Audio Units are discovered through the\n"
    "system component registry by (type, subtype, manufacturer) triple\n"
    "rather than by filesystem path, which is a structurally different\n"
    "code path (cf. src/verify_au_main) and a separate task.\n"
    "\n"
    "exit codes: 0 ok, 64 usage, 70 load/probe failure, 75 watchdog timeout (20s)\n";

// Needs no Landlock check, because wrong arguments end the run before a module is looked at. Too
// few, too many and an unknown command all give the same text on standard error and status 64,
// with standard output left empty.
TEST_F(ProbeRun, AnythingButScanOneAndAPathIsUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"scan-one"}, {"scan-one", "a", "b"}, {"scan", "x"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult result = probe(args);
    EXPECT_EQ(result.err, kUsage);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitStatus, 64);
  }
}

TEST_F(ProbeRun, DescribesAModuleOnOneLineWhateverItPrints) {
  NEED_SANDBOX();
  const std::string path = module("one");
  RunResult result = scan(path);
  // The whole text is compared, closing newline included, so a change in member order or number
  // format in the probe shows up here. The module's own line, noise, is expected on standard
  // error; on standard output it would break the JSON for whoever reads it.
  EXPECT_EQ(result.out, oneObject(path));
  EXPECT_EQ(result.err, "noise\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(nlohmann::json::accept(result.out)) << result.out;
}

TEST_F(ProbeRun, PathsChooseTheFormatAndTheExecutable) {
  // The same module is installed under three names, so any difference between the results comes
  // from the path alone.
  NEED_SANDBOX();
  module("one", kPlugIns + "B.clap/Contents/MacOS/B");
  module("one", kPlugIns + "t.CLAP");
  module("one", kPlugIns + "t.clap");
  const std::string plugIns = user_->at(kPlugIns);
  const std::string noFactory = "module exports no GetPluginFactory";
  // This file is not created. The loader's message repeats the path, so the quote and the control
  // byte have to be escaped in both the error and the path member.
  const std::string quoted = plugIns + "q\"\x01.clap";
  struct Case {
    std::string path;
    std::string out;
    std::string err;
    int exit;
  };
  // The path member repeats the argument exactly as given: B.clap/ keeps its slash although the
  // same executable is loaded as for B.clap. The x.component/ path does not exist either, yet it
  // fails at the format stage, so its ending decides before the disk is touched. The "cannot open
  // shared object file" texts are the dynamic loader's wording and depend on the C library.
  const std::vector<Case> cases = {
      {plugIns + "B.clap", oneObject(plugIns + "B.clap"), "noise\n", 0},
      {plugIns + "B.clap/", oneObject(plugIns + "B.clap/"), "noise\n", 0},
      // Two slashes end neither ".clap" nor ".clap/": not taken as CLAP but as a VST3 folder.
      {plugIns + "B.clap//", "",
       failure(plugIns + "B.clap/Contents/x86_64-linux/B.clap.so: cannot open shared object "
               "file: No such file or directory",
               "module-load", plugIns + "B.clap//"),
       70},
      // A CLAP module by another suffix loads as a VST3 module and has no VST3 factory.
      {plugIns + "t.CLAP", "", failure(noFactory, "module-load", plugIns + "t.CLAP"), 70},
      {plugIns + "t.clap//", "",
       failure(plugIns + "t.clap//: cannot open shared object file: Not a directory",
               "module-load", plugIns + "t.clap//"),
       70},
      {user_->at("x.component/"), "",
       failure("AU is not scannable by path; Audio Units resolve through the system component "
               "registry by (type, subtype, manufacturer) triple",
               "format", user_->at("x.component/")),
       70},
      {plugIns + "missing.clap", "",
       failure(plugIns + "missing.clap: cannot open shared object file: No such file or directory",
               "dlopen", plugIns + "missing.clap"),
       70},
      {quoted, "",
       failure(quoted + ": cannot open shared object file: No such file or directory", "dlopen",
               quoted),
       70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult result = scan(c.path);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, c.exit);
  }
  // The control byte and the quote are escaped, never passed through.
  EXPECT_NE(failure("", "dlopen", quoted).find("q\\\"\\u0001.clap"), std::string::npos);
}

TEST_F(ProbeRun, EachFatalStageFailsOnOneLine) {
  NEED_SANDBOX();
  // initRan says whether the module's init printed its line before the failure. It marks the order
  // of the stages: the symbol and the version are checked before any entry code is called, while a
  // failing init and a missing factory are noticed only after it.
  struct Case {
    std::string kind;
    bool initRan;
    std::string stage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"nosymbol", false, "dlsym", "no clap_entry symbol"},
      {"version0", false, "version", "incompatible clap_version"},
      {"entryfail", true, "entry-init", "entry init failed"},
      {"nofactory", true, "factory", "no clap.plugin-factory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = module(c.kind);
    RunResult result = scan(path);
    EXPECT_EQ(result.out, "");
    // Standard error is compared as a whole, so the init line must come first, the failure object
    // must follow as a single line, and nothing may come after it.
    EXPECT_EQ(result.err, (c.initRan ? "init " + path + "\n" : "") + failure(c.error, c.stage, path));
    EXPECT_EQ(result.exitStatus, 70);
  }
}

// Once a module has a factory, trouble with its parameters no longer fails the run: the classes
// are still described, the status is 0, and the reason stands in the object.
TEST_F(ProbeRun, ParameterFailuresAreReasonsNotFailures) {
  NEED_SANDBOX();
  // Builds the part of the object that the cases share, up to and including the comma before
  // paramCount. Only the path is escaped; vendor, sub and classes are pasted in, so sub and
  // classes have to be ready-made JSON list contents.
  auto head = [](const std::string& path, const std::string& vendor, const std::string& sub,
                 const std::string& classes) {
    return "{\"format\":\"clap\",\"path\":" + jsonString(path.c_str()) + ",\"factoryVendor\":\"" +
           vendor + "\",\"probeClassSubCategories\":[" + sub + "],\"classes\":[" + classes + "],";
  };
  const std::string oneClass =
      "{\"name\":\"One\",\"category\":\"clap.plugin\",\"subCategories\":[\"audio-effect\",\"\"],"
      "\"cid\":\"t.one\",\"version\":\"1.0.0\"}";
  const std::string secondClass =
      "{\"name\":\"Second\",\"category\":\"clap.plugin\",\"subCategories\":[],"
      "\"cid\":\"t.second\",\"version\":\"2.0.0\"}";
  const std::string features = "\"audio-effect\",\"\"";
  // Stops after minValue so that a case can add its own maximum and default: 10 with 0.25 for the
  // ordinary module, null with 0 for the one named infinite.
  const std::string gain =
      "{\"id\":7,\"title\":\"Gain\",\"units\":\"\",\"isReadOnly\":false,\"isAutomatable\":true,"
      "\"minValue\":0,";
  // paramCount and params are both null whenever a reason is given; the three members change
  // together.
  auto reason = [](const std::string& text) {
    return "\"paramCount\":null,\"params\":null,\"paramsUnavailableReason\":\"" + text + "\"}\n";
  };
  struct Case {
    std::string kind;
    // The merged output (standard output and error in one stream, in order), with P for the path.
    std::function<std::string(const std::string&)> merged;
  };
  const std::vector<Case> cases = {
      {"zero",
       [&](const std::string& p) {
         // With no class there is nothing to create, so vendor and sub-categories are empty. The
         // object comes before deinit: the answer is already written when the module is told to
         // shut down.
         return "init " + p + "\n" + head(p, "", "", "") +
                reason("factory exposes no plugin descriptors") + "deinit\n";
       }},
      {"initfail",
       [&](const std::string& p) {
         // A plug-in whose init fails is still destroyed, and this happens before the object is
         // written.
         return "init " + p + "\ndestroy\n" + head(p, "V", features, oneClass) +
                reason("plugin init failed") + "deinit\n";
       }},
      {"noparams",
       [&](const std::string& p) {
         return "init " + p + "\n" + head(p, "V", features, oneClass) +
                reason("plugin does not implement clap.params");
       }},
      {"createnull",
       [&](const std::string& p) {
         return "init " + p + "\n" + head(p, "V", features, oneClass) +
                reason("create_plugin returned null");
       }},
      {"twovendors",
       [&](const std::string& p) {
         // Both classes are listed, but vendor, sub-categories and parameters belong to the first:
         // the second has an empty sub-category list, and the one reported is the first's.
         return "init " + p + "\n" + head(p, "V", features, oneClass + "," + secondClass) +
                "\"paramCount\":1,\"params\":[" + gain +
                "\"maxValue\":10,\"normalizedDefault\":0.25}],\"paramsUnavailableReason\":null}\n";
       }},
      {"infinite",
       [&](const std::string& p) {
         // A maximum that cannot be written as a JSON number becomes null, and the normalised
         // default is then 0. The parameter is still listed and no reason is given.
         return "init " + p + "\n" + head(p, "V", features, oneClass) +
                "\"paramCount\":1,\"params\":[" + gain +
                "\"maxValue\":null,\"normalizedDefault\":0}],\"paramsUnavailableReason\":null}\n";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = module(c.kind);
    // The second argument joins both streams into one, so the module's lines and the probe's
    // object can be compared in the order they were written.
    RunResult result = scan(path, true);
    EXPECT_EQ(result.out, c.merged(path));
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(ProbeRun, FixedSizeAndIllFormedTextsStayBoundedAndValid) {
  NEED_SANDBOX();
  {
    // The title fills its 256 bytes without a terminator and other text follows it. Exactly 256
    // letters, with "behind" appearing only in units, show that the title stopped at its own end.
    RunResult result = scan(module("longname"));
    // These two are ASSERTs because parse throws on text that is not JSON; stopping first puts the
    // probe's own output in the message.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_TRUE(nlohmann::json::accept(result.out)) << result.out;
    auto object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object["params"][0]["title"], std::string(256, 'n'));
    EXPECT_EQ(object["params"][0]["units"], "behind");
  }
  {
    RunResult result = scan(module("badutf8"));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // One replacement per bad byte again, this time through a loaded module, while the valid é
    // after D survives. The literal is split before B, C and D because they are hex digits and
    // would otherwise extend the escape in front of them.
    EXPECT_NE(result.out.find("\"title\":\"A\xEF\xBF\xBD" "B\xEF\xBF\xBD" "C\xEF\xBF\xBD\xEF\xBF\xBD"
                              "\xEF\xBF\xBD" "D\xC3\xA9\""),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(nlohmann::json::accept(result.out)) << result.out;
  }
}

TEST_F(ProbeRun, TheWatchdogEndsAModuleThatNeverReturns) {
  NEED_SANDBOX();
  const std::string path = module("blocking");
  // Taken after the module is installed, since copying time inside the measurement could hide a
  // watchdog that fires too early.
  auto start = std::chrono::steady_clock::now();
  RunResult result = scan(path);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.out, "");
  // The init line shows that the module was running when it hung. The timeout object has no path
  // member, so failure() cannot build it.
  EXPECT_EQ(result.err, "init " + path + "\n{\"error\":\"watchdog timeout\",\"stage\":\"timeout\"}\n");
  EXPECT_EQ(result.exitStatus, 75);
  // The usage text promises 20 seconds; the bound sits 100 ms lower to allow for small timing
  // differences. There is no upper bound, so a slow machine does not fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(19900));
}

TEST_F(ProbeRun, TheSandboxHoldsForTheModule) {
  NEED_SANDBOX();
  {
    // The account helper's token store, as its file store lays it out.
    user_->write("Library/Keychains/com.orvoaudio.desktop.account/session", "tokens");
    const std::string path = module("sandbox");
    RunResult result = scan(path);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_TRUE(nlohmann::json::accept(result.out)) << result.out;
    // The module tries each access itself and reports the outcomes as parameter titles, so the
    // results arrive through the probe's ordinary answer.
    auto params = nlohmann::json::parse(result.out)["params"];
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0]["title"], "documents EACCES");
    EXPECT_EQ(params[1]["title"], "audio ok");
    EXPECT_EQ(params[2]["title"], "socket EACCES");
    EXPECT_EQ(params[3]["title"], "keychain EACCES");
    EXPECT_TRUE(fs::exists(marker()));
    // The next block proves that nothing was loaded by the marker's absence, so the one left by
    // this run has to go first.
    fs::remove(marker());
  }
  {
    // Same module, but outside the plug-in folders. The refusal comes from opening the file,
    // before any code in it can run, which the missing marker confirms.
    const std::string path = module("sandbox", "Downloads/t.sandbox.clap");
    RunResult result = scan(path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              failure(path + ": cannot open shared object file: Permission denied", "dlopen", path));
    EXPECT_EQ(result.exitStatus, 70);
    EXPECT_FALSE(fs::exists(marker()));
  }
}

TEST_F(ProbeRun, WithoutAPasswordEntryNothingIsLoaded) {
  // Runs without NEED_SANDBOX because the expected result is a refusal before loading, and calls
  // probe() directly because scan() has no argument for leaving out the password entry.
  const std::string path = module("sandbox");
  RunResult result = probe({"scan-one", path}, false, false);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            failure("cannot restrict this helper; no plug-in code was loaded", "guard", path));
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_FALSE(fs::exists(marker()));
}

// ---- VST3 modules ----

const std::string kVst3PlugIns = "Library/Audio/Plug-Ins/VST3/";

// Adds what VST3 needs to the shared fixture: modules are bundles, and they record their calls in
// the marker file instead of printing them.
class ProbeVst3 : public ProbeRun {
 protected:
  // Installs the test bundle of one kind, <kind>.vst3 with its shared object; returns the folder.
  std::string bundle(const std::string& kind) {
    // The layout below the folder is the same at the source and in the user's home: kind single
    // gives single.vst3/Contents/x86_64-linux/single.so in both.
    const std::string so = kind + ".vst3/Contents/x86_64-linux/" + kind + ".so";
    user_->install(std::string(TEST_MODULE_DIR) + "/vst3/" + so, kVst3PlugIns + so);
    return user_->at(kVst3PlugIns + kind + ".vst3");
  }
  // The calls the module recorded, one per line; the record starts afresh.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    // When no module code ran there is no marker: the stream does not open, the loop reads nothing
    // and the result is empty. Removing a missing file is no error either. Since each call empties
    // the record, a test must keep the result if it needs it twice.
    std::ifstream in(marker());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(marker());
    return lines;
  }
};

using Calls = std::vector<std::string>;
// These two frame every expected record: the module is entered once, and the factory is released
// before ModuleExit.
const Calls kOpened = {"ModuleEntry handle"};
const Calls kClosed = {"factory.released", "ModuleExit"};
Calls joined(std::initializer_list<Calls> parts) {
  Calls out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
const Calls kSeparateUp = {"create Delay One", "component.initialize Orvo", "create Delay One UI",
                           "controller.initialize Orvo"};
// Runs against the order of kSeparateUp where it matters: the controller was initialised last and
// is terminated first, and neither object is freed before both are terminated.
const Calls kSeparateDown = {"component.disconnect", "controller.disconnect", "controller.terminate",
                             "component.terminate", "controller.free", "component.free"};

TEST_F(ProbeVst3, ASingleComponentModuleOnOneLine) {
  NEED_SANDBOX();
  const std::string path = bundle("single");
  RunResult result = scan(path);
  // paramCount is 3 beside two entries, ids 100 and 102, so it is not the length of the list. The
  // probed class's sub-categories stay one raw string, "Fx||Delay|", while the class record splits
  // it at the bars and drops the empty pieces.
  EXPECT_EQ(result.out,
            "{\"format\":\"vst3\",\"path\":" + jsonString(path) +
                ",\"factoryVendor\":\"Test Vendor\",\"factoryUrl\":\"https://example.test\","
                "\"factoryEmail\":\"info@example.test\",\"probeClassSubCategories\":\"Fx||Delay|\","
                "\"classes\":[{\"name\":\"Delay One\",\"category\":\"Audio Module Class\","
                "\"subCategories\":[\"Fx\",\"Delay\"],\"cid\":\"01AB23456789CDEF1032547698BADCFE\","
                "\"version\":\"1.2.3\",\"sdkVersion\":\"VST 3.7.0\"}],\"paramCount\":3,\"params\":["
                "{\"id\":100,\"title\":\"Mix\",\"units\":\"%\",\"stepCount\":0,\"isReadOnly\":false,"
                "\"isAutomatable\":true,\"normalizedDefault\":0.5},"
                "{\"id\":102,\"title\":\"Mode\",\"units\":\"\",\"stepCount\":3,\"isReadOnly\":true,"
                "\"isAutomatable\":false,\"normalizedDefault\":null}],"
                "\"paramsUnavailableReason\":null}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  // Its controller is the component: initialised once, refused the second time, no connection.
  EXPECT_EQ(calls(), joined({kOpened,
                             {"create Delay One", "component.initialize Orvo",
                              "component.initialize again", "component.terminate", "component.free"},
                             kClosed}));
}

TEST_F(ProbeVst3, EachOutcomeCleansUpInItsOrder) {
  NEED_SANDBOX();
  // params is compared only when reason is empty; with a reason, the member has to be null.
  struct Case {
    std::string kind;
    std::string reason;      // empty: parameters read
    std::string paramCount;  // as written
    std::size_t params;
    Calls calls;
  };
  // An object whose initialize failed is freed without terminate, as compinitfail shows for a
  // component alone. With a separate controller the teardown is the full one: ctrlinitfail goes
  // from kSeparateUp straight to kSeparateDown, disconnects included, although nothing was
  // connected. A count of -2 is reported as it is, with an empty list and no reason.
  const std::vector<Case> cases = {
      {"separate", "", "1", 1,
       joined({kOpened, kSeparateUp,
               {"component.connect", "controller.connect", "controller.setComponentState STAT"},
               kSeparateDown, kClosed})},
      {"negative", "", "-2", 0,
       joined({kOpened, kSeparateUp,
               {"component.connect", "controller.connect", "controller.setComponentState STAT"},
               kSeparateDown, kClosed})},
      {"empty", "no kVstAudioEffectClass in factory", "null", 0, joined({kOpened, kClosed})},
      {"v1only", "no kVstAudioEffectClass in factory", "null", 0, joined({kOpened, kClosed})},
      {"createnull", "createInstance(IComponent) returned null", "null", 0,
       joined({kOpened, kClosed})},
      {"compinitfail", "component initialize failed", "null", 0,
       joined({kOpened, {"create Delay One", "component.initialize Orvo", "component.free"},
               kClosed})},
      {"nocontroller", "no edit controller (separate class or unified)", "null", 0,
       joined({kOpened,
               {"create Delay One", "component.initialize Orvo", "component.terminate",
                "component.free"},
               kClosed})},
      {"ctrlinitfail", "controller initialize failed", "null", 0,
       joined({kOpened, kSeparateUp, kSeparateDown, kClosed})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    RunResult result = scan(bundle(c.kind));
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_TRUE(nlohmann::json::accept(result.out)) << result.out;
    // Searched in the raw text to pin how the number is written. The comma closes it, so an
    // expected 1 would not be satisfied by 10.
    EXPECT_NE(result.out.find("\"paramCount\":" + c.paramCount + ","), std::string::npos)
        << result.out;
    auto object = nlohmann::json::parse(result.out);
    if (c.reason.empty()) {
      EXPECT_TRUE(object["paramsUnavailableReason"].is_null());
      EXPECT_EQ(object["params"].size(), c.params);
    } else {
      EXPECT_EQ(object["paramsUnavailableReason"], c.reason);
      EXPECT_TRUE(object["params"].is_null());
    }
    // Called once for each case, which also clears the record so that the next module starts with
    // an empty one.
    EXPECT_EQ(calls(), c.calls);
  }
}

TEST_F(ProbeVst3, ClassesInFactoryOrderAndTheirRecords) {
  NEED_SANDBOX();
  {
    // The controller class comes first; the audio class after it is the one probed.
    auto object = nlohmann::json::parse(scan(bundle("separate")).out);
    // The entries are indexed next, so a wrong count stops the block here.
    ASSERT_EQ(object["classes"].size(), 2u);
    EXPECT_EQ(object["classes"][0]["category"], "Component Controller Class");
    EXPECT_EQ(object["classes"][0]["subCategories"], nlohmann::json::array());
    EXPECT_EQ(object["classes"][0]["cid"], "0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C0C");
    EXPECT_EQ(object["classes"][1]["name"], "Delay One");
    EXPECT_EQ(object["probeClassSubCategories"], "Fx||Delay|");
  }
  {
    // A longer category is no audio class; a first-version factory gives no sub-categories or
    // versions.
    auto object = nlohmann::json::parse(scan(bundle("v1only")).out);
    // Shares its beginning with the real audio category, so a comparison by prefix would wrongly
    // probe this class.
    EXPECT_EQ(object["classes"][0]["category"], "Audio Module Class2");
    EXPECT_EQ(object["classes"][0]["subCategories"], nlohmann::json::array());
    EXPECT_EQ(object["classes"][0]["version"], "");
    EXPECT_EQ(object["classes"][0]["sdkVersion"], "");
    EXPECT_EQ(object["probeClassSubCategories"], "");
  }
  {
    auto object = nlohmann::json::parse(scan(bundle("empty")).out);
    EXPECT_EQ(object["classes"], nlohmann::json::array());
  }
  {
    // Two audio classes: only the first is brought up.
    scan(bundle("twoaudio"));
    // Kept in a variable because both searches need it and a second calls() would return nothing.
    Calls recorded = calls();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "create Delay One"), recorded.end());
    EXPECT_EQ(std::find(recorded.begin(), recorded.end(), "create Delay Two"), recorded.end());
  }
}

TEST_F(ProbeVst3, FixedSizeFieldsAreReadNoFurtherThanTheirSize) {
  NEED_SANDBOX();
  RunResult result = scan(bundle("longname"));
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  ASSERT_TRUE(nlohmann::json::accept(result.out)) << result.out;
  auto object = nlohmann::json::parse(result.out);
  // Vendor and class name are 64-byte fields filled to the end. The text "behind" belongs to the
  // URL field after the vendor, so an overrun would add it to the v's.
  EXPECT_EQ(object["factoryVendor"], std::string(64, 'v'));
  EXPECT_EQ(object["factoryUrl"], "behind");
  EXPECT_EQ(object["classes"][0]["name"], std::string(64, 'L'));
  // Titles are UTF-16 here, so the limit of 128 counts 16-bit units and not bytes.
  EXPECT_EQ(object["params"][0]["title"], std::string(128, 'T'));
  // Unpaired surrogates become U+FFFD; a pair is one character.
  EXPECT_EQ(object["params"][0]["units"], "dB\xEF\xBF\xBDx\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST_F(ProbeVst3, ModulesThatDoNotLoadFailOnOneLine) {
  NEED_SANDBOX();
  // An existing folder and a missing one take different routes: for Hollow.vst3 the probe works
  // out the shared object inside and fails on that, while for Missing.vst3 the loader is given the
  // path itself. The two error texts differ accordingly.
  user_->makeDirectory(kVst3PlugIns + "Hollow.vst3");
  const std::string hollow = user_->at(kVst3PlugIns + "Hollow.vst3");
  const std::string missing = user_->at(kVst3PlugIns + "Missing.vst3");
  const std::string noFactory = bundle("nofactory");
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {hollow, hollow + "/Contents/x86_64-linux/Hollow.so: cannot open shared object file: No "
                        "such file or directory"},
      {missing, missing + ": cannot open shared object file: No such file or directory"},
      {noFactory, "module exports no GetPluginFactory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RunResult result = scan(c.path);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, failure(c.error, "module-load", c.path));
    EXPECT_EQ(result.exitStatus, 70);
  }
  EXPECT_EQ(calls(), Calls{});  // no module code ran: the factory is looked for first
}

}  // namespace

namespace {

// The parent takes the module's process's object only when it is exactly the probe's own.
TEST(ProbeAnswer, TakesExactlyTheSuccessObject) {
  const std::string path = "/p/t.clap";
  // Both sample texts end at the closing brace, without the newline that the probe prints after
  // its object. The null maximum is deliberate: a limit that cannot be written as a number still
  // belongs to a valid answer.
  const std::string clap =
      "{\"format\":\"clap\",\"path\":\"/p/t.clap\",\"factoryVendor\":\"V\","
      "\"probeClassSubCategories\":[\"a\"],\"classes\":[{\"name\":\"N\",\"category\":\"clap.plugin\","
      "\"subCategories\":[],\"cid\":\"c\",\"version\":\"1\"}],\"paramCount\":1,\"params\":[{\"id\":7,"
      "\"title\":\"G\",\"units\":\"\",\"isReadOnly\":false,\"isAutomatable\":true,\"minValue\":0,"
      "\"maxValue\":null,\"normalizedDefault\":0.25}],\"paramsUnavailableReason\":null}";
  // Differs from the CLAP object in more than the format name: URL and e-mail members,
  // sub-categories as one string, an sdkVersion for each class and parameters without a range. The
  // count -1 with an empty list has to be accepted, since a controller can report a negative
  // number.
  const std::string vst3 =
      "{\"format\":\"vst3\",\"path\":\"/p/t.vst3\",\"factoryVendor\":\"V\",\"factoryUrl\":\"\","
      "\"factoryEmail\":\"\",\"probeClassSubCategories\":\"Fx|\",\"classes\":[{\"name\":\"N\","
      "\"category\":\"Audio Module Class\",\"subCategories\":[\"Fx\"],\"cid\":\"00\",\"version\":\"1\","
      "\"sdkVersion\":\"s\"}],\"paramCount\":-1,\"params\":[],\"paramsUnavailableReason\":null}";
  // Changes the first occurrence only. If the text to replace is absent, find returns npos and
  // replace throws, so a case cannot quietly test the unchanged object after the samples are
  // edited.
  auto swap = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The CLAP object with other parameter members.
  auto withParams = [&](const std::string& tail) { return clap.substr(0, clap.find("\"paramCount\"")) + tail; };
  struct Case {
    std::string what;
    std::string text;
    std::string format;
    std::string path;
    bool taken;
  };
  // Duplicate members matter because many JSON parsers keep just one of them; the right path in
  // last place would hide the wrong one before it. Parameters come in two accepted forms: a count
  // and a list with a null reason, or null for both with a reason given. The three mixtures are
  // refused.
  const std::vector<Case> cases = {
      {"clap", clap, "clap", path, true},
      {"vst3", vst3, "vst3", "/p/t.vst3", true},
      {"no parameters, a reason", withParams("\"paramCount\":null,\"params\":null,\"paramsUnavailableReason\":\"why\"}"),
       "clap", path, true},
      {"another path", clap, "clap", "/p/other.clap", false},
      {"the other format", clap, "vst3", path, false},
      {"\"path\" twice, the right one last",
       swap(clap, "\"path\":\"/p/t.clap\"", "\"path\":\"/x\",\"path\":\"/p/t.clap\""), "clap", path,
       false},
      {"most members missing", "{\"format\":\"clap\",\"path\":\"/p/t.clap\"}", "clap", path, false},
      {"a member more", swap(clap, "\"factoryVendor\"", "\"extra\":1,\"factoryVendor\""), "clap", path,
       false},
      {"members in another order",
       swap(clap, "\"format\":\"clap\",\"path\":\"/p/t.clap\"", "\"path\":\"/p/t.clap\",\"format\":\"clap\""),
       "clap", path, false},
      {"a member of another kind", swap(clap, "\"factoryVendor\":\"V\"", "\"factoryVendor\":7"), "clap",
       path, false},
      {"a class member twice", swap(clap, "\"cid\":\"c\"", "\"cid\":\"c\",\"cid\":\"d\""), "clap", path,
       false},
      {"a parameter without its id", swap(clap, "\"id\":7,", ""), "clap", path, false},
      {"parameters and a reason", swap(clap, "\"paramsUnavailableReason\":null",
                                       "\"paramsUnavailableReason\":\"why\""),
       "clap", path, false},
      {"neither parameters nor a reason",
       withParams("\"paramCount\":null,\"params\":null,\"paramsUnavailableReason\":null}"), "clap", path, false},
      {"a count without parameters",
       withParams("\"paramCount\":1,\"params\":null,\"paramsUnavailableReason\":\"why\"}"), "clap", path, false},
      {"two lines", clap + "\n" + clap, "clap", path, false},
      {"nested deeper than the object", swap(clap, "\"subCategories\":[]", "\"subCategories\":[[\"a\"]]"),
       "clap", path, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // format and path are what was asked for, not what the text claims, so a well-formed object
    // about another module or format is refused.
    EXPECT_EQ(orvo_probe::isProbeObject(c.text, c.format, c.path), c.taken);
  }
}

}  // namespace
