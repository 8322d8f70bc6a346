// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "plugin/capture/AuCapture.hpp"
#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"
#include "plugin/capture/Photograph.hpp"
#include "plugin/capture/PrivateDisplay.hpp"
#include "plugin/capture/Thumbnail.hpp"
#include "plugin/capture/Vst3Capture.hpp"
#include "plugin/tests/GlimpserFixture.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvo_glimpser;
using namespace orvo_glimpser_testing;

// ---- Sizes, content, PNG and timers, in-process ----

TEST(GlimpserThumbnail, SizesKeepTheAspectWithinTheLimits) {
  // The wanted size travels with each editor size, and a zero tw marks a case that must throw, so
  // one loop covers accepted and refused sizes.
  struct Case {
    double w, h;
    int tw, th;  // 0 x 0: refused for its aspect
  };
  // Sizes shrink to a width of 640 and never grow: 16 x 16 stays as it is, while 1280 x 720 is
  // halved to 640 x 360. At 1000 wide the factor is 0.64, so 6400 becomes exactly 4096, the
  // greatest height let through, and 6402 becomes 4097.28 and is refused. 100 x 5000 needs no
  // narrowing but is already too tall. 641 x 3 gives 2.995, which shows the height is rounded, not
  // cut.
  const std::vector<Case> cases = {
      {16, 16, 16, 16},       {640, 480, 640, 480},     {1280, 720, 640, 360},
      {8192, 8192, 640, 640}, {1000, 6400, 640, 4096},  {1000, 6402, 0, 0},
      {100, 5000, 0, 0},      {641, 3, 640, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    if (c.tw == 0) {
      // The exception is caught by hand because the message is part of the contract: it is what
      // the run prints on its error stream. ADD_FAILURE is reached only when nothing was thrown.
      try {
        thumbnailSize(c.w, c.h);
        ADD_FAILURE() << "not refused";
      } catch (const CaptureFailure& failure) {
        EXPECT_STREQ(failure.what(), "editor aspect ratio is outside thumbnail limits");
      }
      continue;
    }
    auto size = thumbnailSize(c.w, c.h);
    EXPECT_EQ(size.width, c.tw);
    EXPECT_EQ(size.height, c.th);
  }
}

// Both limits are inclusive and hold for each side on its own. NaN compares false with every
// bound, so a check that merely asked whether a side is below 16 or above 8192 would let it
// through; the two NaN cases guard against that.
TEST(GlimpserThumbnail, ResizeHostTakesSixteenToEightThousand) {
  struct Case {
    double w, h;
    bool ok;
  };
  const std::vector<Case> cases = {{15, 600, false}, {16, 16, true},      {8192, 8192, true},
                                   {8193, 600, false}, {600, 15, false}, {std::nan(""), 100, false},
                                   {100, std::nan(""), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // captureWindow is a global that resizeHost changes, so each case starts from a fresh one and
    // cannot pass on the size an earlier case left behind. No window is opened here; only the
    // recorded width and height are checked.
    captureWindow = CaptureWindow{};
    if (c.ok) {
      EXPECT_NO_THROW(resizeHost(c.w, c.h));
      EXPECT_EQ(captureWindow.width, unsigned(c.w));
      EXPECT_EQ(captureWindow.height, unsigned(c.h));
    } else {
      try {
        resizeHost(c.w, c.h);
        ADD_FAILURE() << "not refused";
      } catch (const CaptureFailure& failure) {
        EXPECT_STREQ(failure.what(), "editor size is invalid or too large");
      }
    }
  }
}

// Builds an opaque grey picture of 4 x 4 pixel squares, the top-left one dark. It has the strong
// contrast that the content check needs, and its averages are easy to work out by hand.
Bitmap checkerboard(int w, int h) {
  Bitmap b{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = b.rgba.data() + (std::size_t(y) * w + x) * 4;
      // Integer division finds the square: pixel (4, 0) gives 1 + 0, odd, so 250, while pixel (4,
      // 4) gives 1 + 1, even, so 10.
      std::uint8_t v = ((x / 4 + y / 4) % 2) ? 250 : 10;
      px[0] = px[1] = px[2] = v;
      px[3] = 255;
    }
  return b;
}

TEST(GlimpserThumbnail, ContentNeedsMoreThanEightyPercentOpaqueAndVariance) {
  // 50 x 50: every pixel is a sample. The first `clearRows` rows transparent.
  auto withClearRows = [](int clearRows) {
    // Only the alpha byte is cleared below, and the rows left over still hold both greys. With ten
    // rows cleared it is therefore the opaque share, 40 of 50 rows, that refuses the picture and
    // not a lack of variance.
    Bitmap b = checkerboard(50, 50);
    for (int y = 0; y < clearRows; ++y)
      for (int x = 0; x < 50; ++x) b.rgba[(std::size_t(y) * 50 + x) * 4 + 3] = 0;
    return b;
  };
  EXPECT_TRUE(hasContent(withClearRows(0), 50, 50));
  EXPECT_TRUE(hasContent(withClearRows(9), 50, 50));    // 82 % opaque
  EXPECT_FALSE(hasContent(withClearRows(10), 50, 50));  // exactly 80 %: not enough
  EXPECT_FALSE(hasContent(withClearRows(50), 50, 50));
  // Every pixel here stays opaque, so this refusal can come only from the missing variance.
  Bitmap uniform = checkerboard(64, 64);
  for (std::size_t i = 0; i < uniform.rgba.size(); i += 4)
    uniform.rgba[i] = uniform.rgba[i + 1] = uniform.rgba[i + 2] = 128;
  EXPECT_FALSE(hasContent(uniform, 64, 64));
  // Large bitmaps are sampled on a grid: a 4096-wide one at every 64th column.
  EXPECT_TRUE(hasContent(checkerboard(64, 64), 64, 64));
  // A zero width must count as no content even though the bitmap handed over would pass by itself.
  EXPECT_FALSE(hasContent(checkerboard(64, 64), 0, 64));
}

// Each pixel of the 2 x 2 result covers exactly one square, so the first is 10 and the second,
// whose red byte is at index 4, is 250. The single pixel covers two squares of each grey: (10 +
// 250) / 2 = 130. Alpha is averaged too and stays at 255.
TEST(GlimpserThumbnail, DownscaleAveragesAreas) {
  Bitmap source = checkerboard(8, 8);  // 4 x 4 squares of 10 and 250
  Bitmap half = scaledTo(source, 2, 2);
  ASSERT_EQ(half.rgba.size(), 16u);
  EXPECT_EQ(half.rgba[0], 10);
  EXPECT_EQ(half.rgba[4], 250);
  Bitmap one = scaledTo(source, 1, 1);
  EXPECT_EQ(one.rgba[0], 130);
  EXPECT_EQ(one.rgba[3], 255);
}

TEST(GlimpserThumbnail, PngUpToFourMebibytesIsWrittenOneMoreRefused) {
  Bitmap b = checkerboard(4, 4);
  // Makes an encoder that ignores the picture and answers n bytes, so the size limit can be met to
  // the byte without finding an image that compresses to that length.
  auto sized = [](std::size_t n) {
    return [n](const Bitmap&) { return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(n, 7)); };
  };
  EXPECT_EQ(pngOf(b, sized(4194304)).size(), 4194304u);
  // The second encoder answers an empty optional, as one that failed would. Both must end in the
  // same message, so a caller cannot tell a failed encoding from an oversized one.
  for (auto encoder : {PngEncoder(sized(4194305)), PngEncoder([](const Bitmap&) {
         return std::optional<std::vector<std::uint8_t>>();
       })}) {
    try {
      pngOf(b, encoder);
      ADD_FAILURE() << "not refused";
    } catch (const CaptureFailure& failure) {
      EXPECT_STREQ(failure.what(), "editor PNG is unavailable or too large");
    }
  }
  auto real = pngOf(b);
  // The hexadecimal escape ends at 89 because P is no hex digit, so the literal is the four bytes
  // that open every PNG file.
  EXPECT_EQ(std::string(real.begin(), real.begin() + 4), "\x89PNG");
}

TEST(GlimpserThumbnail, WritesReplaceTheTargetOrLeaveNothing) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char scratch[] = "/tmp/orvo-glimpser-write.XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string target = std::string(scratch) + "/o.png";
  std::ofstream(target) << "old";
  writeAtomically(target, {'n', 'e', 'w'});
  EXPECT_EQ(slurp(target), "new");
  try {
    writeAtomically(std::string(scratch) + "/missing/o.png", {'x'});
    ADD_FAILURE() << "not refused";
  } catch (const CaptureFailure& failure) {
    EXPECT_STREQ(failure.what(), "cannot save editor thumbnail");
  }
  // One entry is left, the target itself: neither the write that worked nor the one that failed
  // may leave a temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 1);
  fs::remove_all(scratch);
}

TEST(GlimpserTimers, PeriodsLimitAndIds) {
  // The timer table and the id counter are globals shared by the tests of this process. Both are
  // reset so that the ids start at 1, which the later use of id 3 depends on.
  timers.clear();
  nextTimer = 1;
  orvo_clap::clap_id id = 0;
  struct Case {
    std::uint32_t asked, kept;
  };
  // Periods under 10 ms are raised to 10 and longer ones are kept as asked, so 5 becomes 10 and 11
  // stays 11. These five registrations also take the first five ids.
  for (auto [asked, kept] : std::vector<Case>{{0, 10}, {5, 10}, {10, 10}, {11, 11}, {250, 250}}) {
    ASSERT_TRUE(registerTimer(&kClapHost, asked, &id));
    EXPECT_EQ(timers.at(id).periodMs, kept) << asked;
  }
  // With nowhere to put the id the caller could never unregister the timer, so the request is
  // refused.
  EXPECT_FALSE(registerTimer(&kClapHost, 10, nullptr));
  while (timers.size() < 33) ASSERT_TRUE(registerTimer(&kClapHost, 10, &id));
  // The table now holds 33 timers and is full. The counter is remembered to show that a refused
  // registration uses up no id.
  const auto next = nextTimer;
  EXPECT_FALSE(registerTimer(&kClapHost, 10, &id));
  EXPECT_EQ(nextTimer, next);
  // Removing a timer works once: a second removal of the same id, like that of an id never given
  // out, answers false. It also frees one place in the full table for the registration that
  // follows.
  EXPECT_TRUE(unregisterTimer(&kClapHost, 3));
  EXPECT_FALSE(unregisterTimer(&kClapHost, 3));
  EXPECT_FALSE(unregisterTimer(&kClapHost, 999));
  ASSERT_TRUE(registerTimer(&kClapHost, 10, &id));
  EXPECT_EQ(id, next);  // a fresh id, never 3 again
  // The host offers timers but no GUI extension, and an extension it does not offer is answered
  // with null.
  EXPECT_EQ(clapExtension(&kClapHost, "clap.gui"), nullptr);
  EXPECT_NE(clapExtension(&kClapHost, "clap.timer-support"), nullptr);
  timers.clear();
}

// ---- Under Xvfb ----

int mainThreadCalls = 0;
// Stands in for the plug-in's main-thread entry. The counter is plain because the test calls it
// through pumpTurn, on its own thread, while the worker only places requests.
void countMainThread(const orvo_clap::clap_plugin_t*) { ++mainThreadCalls; }

TEST_F(GlimpserX, CallbackRequestsBetweenTwoTurnsMakeOneCall) {
  // The display is named before the capture window is opened, so that the connection goes to the
  // fixture's X server.
  setenv("DISPLAY", server_->display().c_str(), 1);
  captureWindow = CaptureWindow{};
  openCaptureWindow();
  orvo_clap::clap_plugin_t plugin{};
  plugin.on_main_thread = countMainThread;
  // The global points at a local object, so it has to be cleared before this test returns; the
  // turn after the clearing also shows that no active plug-in means no call.
  activeClap = &plugin;
  mainCallback = callClapMain;
  mainThreadCalls = 0;
  // A turn with no request made yet. The total of 1 checked below leaves no room for a call here.
  pumpTurn();
  // The requests come from another thread, as a plug-in may send them. The join before the next
  // turn puts all five between two turns, so they must melt into one call; the extra turn after
  // that shows the request was used up.
  std::thread worker([] {
    for (int i = 0; i < 5; ++i) clapCallback(&kClapHost);
  });
  worker.join();
  pumpTurn();
  pumpTurn();
  EXPECT_EQ(mainThreadCalls, 1);
  activeClap = nullptr;
  pumpTurn();
  EXPECT_EQ(mainThreadCalls, 1);
  // This time a real window is open, so the size is read back from the X server and not from the
  // recorded fields. XGetWindowAttributes waits for an answer, by which time the resize sent
  // earlier on the same connection has been carried out.
  resizeHost(800, 600);
  XWindowAttributes attributes{};
  XGetWindowAttributes(captureWindow.display, captureWindow.window, &attributes);
  EXPECT_EQ(attributes.width, 800);
  EXPECT_EQ(attributes.height, 600);
  EXPECT_TRUE(attributes.override_redirect);
  // The test owns the connection that openCaptureWindow made. The global is reset after closing so
  // that no later test finds the closed display in it.
  XCloseDisplay(captureWindow.display);
  captureWindow = CaptureWindow{};
}

// A phrase counts wherever it stands in the text and however it is capitalised, while an ordinary
// control label or an empty text is no prompt.
TEST(GlimpserPrompt, PhrasesInAnyCase) {
  EXPECT_TRUE(isPromptText("Please REGISTER your copy"));
  EXPECT_TRUE(isPromptText("Sign In"));
  EXPECT_TRUE(isPromptText("enter serial number"));
  EXPECT_FALSE(isPromptText("Gain"));
  EXPECT_FALSE(isPromptText(""));
}

TEST_F(GlimpserRun, SavesADetailedEditorAfterTheSettle) {
  NEED_SANDBOX();
  auto start = std::chrono::steady_clock::now();
  RunResult result = capture("detailed");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  // The run has to let the editor settle before it takes the picture, so a result that arrives in
  // under two seconds means the wait was skipped.
  EXPECT_GE(took, std::chrono::seconds(2));
  auto png = readPng(output());
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 640);
  EXPECT_EQ(png->height, 360);
}

TEST_F(GlimpserRun, RefusesWhatIsNoPlainEditor) {
  NEED_SANDBOX();
  struct Case {
    std::string kind;
    std::string err;  // empty: saved
  };
  // The messages are compared in full because they are all a caller has to tell one refusal from
  // another; the exit status is 70 for each of them.
  const std::vector<Case> cases = {
      {"uniform", "editor pixels are blank, transparent or uniform; no thumbnail saved"},
      {"secondwindow", "plugin opened another window; close its dialog and retry"},
      {"dialog", "plugin opened a modal dialog; no thumbnail saved"},
      {"prompt12", "plugin editor shows a prompt window; no thumbnail saved"},
      {"prompt13", ""},
      {"zerosize", "editor size is invalid or too large"},
      {"floating", "CLAP has no embeddable Cocoa editor"},
      {"nogui", "CLAP has no embeddable Cocoa editor"},
      {"twoplugins", "select an exact CLAP plugin ID; none or multiple matched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // The old text serves both outcomes. After a refusal it must still be there, and after a
    // success it must be gone, since it is no PNG and readPng would find no picture in it.
    std::ofstream(output()) << "old";
    RunResult result = capture(c.kind);
    if (c.err.empty()) {
      EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_TRUE(readPng(output()).has_value());
    } else {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err + "\n");
      EXPECT_EQ(result.exitStatus, 70);
      EXPECT_EQ(slurp(output()), "old");  // left as it was
    }
  }
  // The same module that was refused for holding several plug-ins is accepted once an exact id is
  // given, and the printed id is the chosen one, not the first.
  RunResult two = capture("twoplugins", {"--class-id", "t.two"});
  EXPECT_EQ(two.out, "{\"classId\":\"t.two\"}\n");
  EXPECT_EQ(two.exitStatus, 0);
}

TEST_F(GlimpserRun, CommandLineRefusals) {
  const std::string usage =
      "usage: glimpser --format vst3|clap|au --output <png> --path <bundle> [--class-id <id>]\n";
  const std::string out = output();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The lists include the program's own name, so the second one, which lacks it, has its arguments
  // out of step and gets the usage text. The duplicate is reported although that list also lacks
  // an output and a path, so repeats are noticed before missing options. A missing option surfaces
  // as the text of a failed map lookup, compared to the character, double space included.
  const std::vector<Case> cases = {
      {{"glimpser", "--format", "vst3"}, usage},
      {{"--format", "clap", "--output", out, "--path", "x"}, usage},
      {{"glimpser", "--format", "clap", "--format", "clap"}, "duplicate capture argument\n"},
      {{"glimpser", "--format", "clap", "--output", out}, "map::at:  key not found\n"},
      {{"glimpser", "--output", out, "--path", "x"}, "map::at:  key not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult result = glimpser(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 70);
  }
}

TEST_F(GlimpserRun, FormatWordsAreExact) {
  NEED_SANDBOX();
  struct Case {
    std::string format;
    std::string err;
  };
  // The CLAP module is a plain shared object: as a VST3 module it has no factory; "au" takes no
  // path and wants its codes.
  const std::vector<Case> cases = {
      {"VST3", "this helper does not support that format\n"},
      {"CLAP", "this helper does not support that format\n"},
      {"vst3", "module exports no GetPluginFactory\n"},
      {"au", "map::at:  key not found\n"},
  };
  for (const auto& c : cases) {
    // The same CLAP module is given each time, so only the format word decides the outcome. The
    // upper-case words are turned down as unknown, while vst3 gets as far as opening the module
    // and looking for its factory.
    RunResult result = glimpser({"glimpser", "--format", c.format, "--output", output(), "--path",
                                 module("detailed")});
    EXPECT_EQ(result.err, c.err) << c.format;
    EXPECT_EQ(result.exitStatus, 70);
  }
}

// The editor draws on glimpser's own X server: the caller's display is neither needed nor used.
TEST_F(GlimpserRun, TheCallersDisplayIsNeitherNeededNorUsed) {
  NEED_SANDBOX();
  // Nothing here starts a server for display 4093, so a run that leaned on the caller's display
  // would have nothing to draw on and could not save a picture.
  RunResult result = glimpser({"glimpser", "--format", "clap", "--output", output(), "--path",
                               module("detailed")},
                              true, ":4093");
  EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(readPng(output()).has_value());
}

TEST_F(GlimpserRun, TheSandboxHolds) {
  {
    // The false makes this a run that cannot restrict itself. It must stop before the module is
    // loaded, even though this module is one that otherwise gives a good picture.
    RunResult result = glimpser({"glimpser", "--format", "clap", "--output", output(), "--path",
                                 module("detailed")},
                                false);
    EXPECT_EQ(result.err, "cannot restrict this helper; no plug-in code was loaded\n");
    EXPECT_EQ(result.exitStatus, 70);
  }
  // The second half rests on Landlock. On a kernel without it the test ends here, with only the
  // first half checked.
  if (orvo_helper_testing::landlockAbi() < 1) return;
  // The folder is made first so that the failed save can be blamed on the restriction and not on a
  // missing directory.
  user_->makeDirectory("Documents");
  RunResult result = glimpser({"glimpser", "--format", "clap", "--output",
                               user_->at("Documents/o.png"), "--path", module("detailed")});
  EXPECT_EQ(result.err, "cannot save editor thumbnail\n");
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_FALSE(fs::exists(user_->at("Documents/o.png")));
}

TEST_F(GlimpserRun, TimersTickAndCallbacksCoalesce) {
  NEED_SANDBOX();
  RunResult result = capture("timers");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::ifstream in(marker());
  std::map<std::string, unsigned> counts;
  std::string word, label;
  unsigned id = 0, n = 0;
  std::string line;
  // The module's record has two kinds of line: a timer line with id, label and running count, and
  // other lines with a word and a count. Each line overwrites the earlier value for its key, so
  // the map ends up with the last count reported.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    fields >> word;
    if (word == "timer") {
      fields >> id >> label >> n;
      counts["timer " + std::to_string(id)] = n;
    } else {
      fields >> n;
      counts[word] = n;
    }
  }
  EXPECT_EQ(counts["callbacks"], 1u);
  // Three timers asked for 0, 5 and 11 ms: the first two tick at most every 10 ms over the 2 s.
  for (const char* t : {"timer 1", "timer 2", "timer 3"}) {
    // A timer that never reported reads as 0 here, because the map creates the missing entry, and
    // so fails. One tick is enough for the lower bound, since a busy machine may delay the others.
    EXPECT_GE(counts[t], 1u) << t;
    // Two seconds hold 200 periods of 10 ms, and one more tick is allowed at the edge. Were the
    // periods of 0 and 5 ms taken as asked, the counts could go far beyond this.
    EXPECT_LE(counts[t], 201u) << t;
  }
  // At 11 ms there are 181 full periods in two seconds, so this bound leaves a little slack yet
  // stays under the 200 of a timer running at 10 ms.
  EXPECT_LE(counts["timer 3"], 183u);
}

TEST_F(GlimpserRun, TheWatchdogEndsAHungModule) {
  NEED_SANDBOX();
  auto start = std::chrono::steady_clock::now();
  RunResult result = capture("blocking");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "native editor watchdog expired\n");
  // A hung module has its own status, 75, so a caller can tell running out of time from the
  // refusals, which end with 70.
  EXPECT_EQ(result.exitStatus, 75);
  EXPECT_GE(took, std::chrono::milliseconds(24900));
}

// Editors written to attack the run: the module runs in a child and the parent alone answers.
TEST_F(GlimpserRun, AnEditorThatDisarmsTheAlarmIsEndedAtTheLimit) {
  NEED_SANDBOX();
  auto start = std::chrono::steady_clock::now();
  RunResult result = capture("disarm");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "native editor watchdog expired\n");
  EXPECT_EQ(result.exitStatus, 75);
  // It would stay 30 seconds and then be saved.
  EXPECT_GE(took, std::chrono::milliseconds(24900));
  // The upper bound lies below the editor's 30-second stay, so passing it proves the run was cut
  // off and did not simply end when the editor was done.
  EXPECT_LT(took, std::chrono::milliseconds(29000));
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(GlimpserRun, AnEditorThatEndsTheRunFailsOnOneLine) {
  NEED_SANDBOX();
  // The second case matters as much as the crash: a module that calls exit with status 0 must not
  // make the whole run look like a success, so the run still ends with 70 and an empty output
  // stream.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"crash", "native editor crashed (signal 11)\n"},
      {"exitzero", "native editor exited early (status 0)\n"},
  };
  for (const auto& [kind, err] : cases) {
    SCOPED_TRACE(kind);
    RunResult result = capture(kind);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.exitStatus, 70);
    EXPECT_FALSE(fs::exists(output()));
  }
}

// Tells whether a process has finished by reading its state from /proc. A missing file means it is
// gone altogether; state Z is a zombie, which has exited and only waits to be collected, so it
// counts as ended too.
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The process name stands in brackets and may itself hold spaces or brackets, so the search runs
  // from the end. In "12 (a) b) Z 1" the last bracket is followed by a space and then the state
  // letter, two characters on.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(GlimpserRun, ProcessesAnEditorStartsEndWithTheRun) {
  NEED_SANDBOX();
  RunResult result = capture("fork");
  EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(readPng(output()).has_value());
  // The sleepers would hold the caller's streams for 30 seconds.
  EXPECT_LT(result.openAfterExit, std::chrono::seconds(1));
  std::vector<pid_t> sleepers;
  std::ifstream in(marker());
  for (pid_t pid; in >> pid;) sleepers.push_back(pid);
  ASSERT_EQ(sleepers.size(), 3u);
  // One deadline serves all the sleepers together, so the test waits ten seconds at most and not
  // ten for each. It ends well before the 30 seconds after which they would be gone anyway.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (pid_t pid : sleepers) {
    while (!processEnded(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(processEnded(pid)) << pid;
  }
}

// ---- VST3 editors ----

class GlimpserVst3 : public GlimpserRun {
 protected:
  // Installs the module into the test user's plug-in folder, in the directory layout that VST3
  // bundles have on Linux, and returns the bundle directory: that, not the shared object inside,
  // is what goes after --path.
  std::string bundle(const std::string& kind) {
    const std::string so = kind + ".vst3/Contents/x86_64-linux/" + kind + ".so";
    user_->install(std::string(TEST_MODULE_DIR) + "/vst3/" + so, "Library/Audio/Plug-Ins/VST3/" + so);
    return user_->at("Library/Audio/Plug-Ins/VST3/" + kind + ".vst3");
  }
  // Installs the bundle afresh and runs the helper on it. The extra arguments go at the end, as
  // whole option and value pairs.
  RunResult captureVst3(const std::string& kind, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"glimpser", "--format", "vst3", "--output", output(),
                                     "--path", bundle(kind)};
    args.insert(args.end(), extra.begin(), extra.end());
    return glimpser(args);
  }
  // Reads what the module recorded and deletes the record, so the next run in the same test starts
  // a new one. A second call for the same run would return nothing, so callers keep the result if
  // they need it twice.
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::ifstream in(marker());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(marker());
    return lines;
  }
};

// Class ids are printed as 32 upper-case hex digits, and --class-id must match that form exactly:
// the lower-case spelling is refused further down.
const std::string kAudioClass = "01AB23456789CDEF1032547698BADCFE";
const std::string kSecondClass = "0200000000000000000000000000ABCD";

TEST_F(GlimpserVst3, PhotographsTheAudioClassAndTakesAllDownInOrder) {
  NEED_SANDBOX();
  RunResult result = captureVst3("detailed");
  EXPECT_EQ(result.out, "{\"classId\":\"" + kAudioClass + "\"}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  auto png = readPng(output());
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 640);
  EXPECT_EQ(png->height, 360);
  // The full list is compared, so an additional, missing or misplaced call fails the test.
  // Teardown mirrors the setup: the view is removed and freed while its controller still lives,
  // the two halves are disconnected before either is terminated, and the factory is released
  // before ModuleExit, after which the module's code may no longer be called.
  const std::vector<std::string> expected = {
      "ModuleEntry handle", "create Delay One", "component.initialize Orvo", "create Delay One UI",
      "controller.initialize Orvo", "component.connect", "controller.connect",
      "controller.setComponentState STAT", "view.setFrame frame", "view.attached X11EmbedWindowID",
      "view.onSize 1280x720 window 1280x720", "view.removed", "view.setFrame null", "view.free",
      "component.disconnect", "controller.disconnect", "controller.terminate",
      "component.terminate", "controller.free", "component.free", "factory.released",
      "ModuleExit"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(GlimpserVst3, RefusesWhatIsNoSingleEmbeddableEditor) {
  NEED_SANDBOX();
  std::string lower = kSecondClass;
  // The character is taken as unsigned because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const std::string select = "select an exact VST3 audio class; none or multiple matched";
  struct Case {
    std::string kind;
    std::vector<std::string> extra;
    std::string err;
  };
  // The cases fail at successive stages: choosing a class, starting the component and controller,
  // asking for the view, sizing it and judging its pixels. The later the stage, the more there is
  // to take down, which the check of the recorded calls relies on.
  const std::vector<Case> cases = {
      {"twoaudio", {}, select},
      {"twoaudio", {"--class-id", lower}, select},
      {"v1only", {}, select},
      {"detailed", {"--class-id", kSecondClass}, select},
      {"compinitfail", {}, "VST3 component/controller initialization failed"},
      {"ctrlinitfail", {}, "VST3 component/controller initialization failed"},
      {"nocontroller", {}, "VST3 has no edit controller"},
      {"single", {}, "VST3 has no embeddable Cocoa editor"},  // its controller makes no view
      {"othertype", {}, "VST3 has no embeddable Cocoa editor"},
      {"nosize", {}, "VST3 editor has no size"},
      {"uniform", {}, "editor pixels are blank, transparent or uniform; no thumbnail saved"},
      {"nofactory", {}, "module exports no GetPluginFactory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + testing::PrintToString(c.extra));
    std::ofstream(output()) << "old";
    RunResult result = captureVst3(c.kind, c.extra);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err + "\n");
    EXPECT_EQ(result.exitStatus, 70);
    EXPECT_EQ(slurp(output()), "old");
    // Whatever was made is taken down as the failure unwinds.
    auto recorded = calls();
    // A case that failed early never made the object and is skipped. Otherwise the first letter
    // picks the partner to look for: component.initialize needs component.free, and view.attached
    // needs view.free.
    for (const char* made : {"component.initialize Orvo", "view.attached X11EmbedWindowID"}) {
      if (std::find(recorded.begin(), recorded.end(), made) == recorded.end()) continue;
      const char* gone = made[0] == 'c' ? "component.free" : "view.free";
      EXPECT_NE(std::find(recorded.begin(), recorded.end(), gone), recorded.end()) << gone;
    }
  }
  {
    // Printing the right id is not proof enough, so the record is searched for the creation of the
    // second class as well.
    RunResult result = captureVst3("twoaudio", {"--class-id", kSecondClass});
    EXPECT_EQ(result.out, "{\"classId\":\"" + kSecondClass + "\"}\n");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    auto recorded = calls();
    EXPECT_NE(std::find(recorded.begin(), recorded.end(), "create Delay Two"), recorded.end());
  }
  {
    // An empty bundle shows how the module path is built: the bundle's name without its extension
    // gives Hollow.so inside the architecture folder. The rest of the message is the dynamic
    // loader's own text, passed on unchanged.
    const std::string hollow = user_->at("Library/Audio/Plug-Ins/VST3/Hollow.vst3");
    user_->makeDirectory("Library/Audio/Plug-Ins/VST3/Hollow.vst3");
    RunResult result = glimpser({"glimpser", "--format", "vst3", "--output", output(), "--path", hollow});
    EXPECT_EQ(result.err, hollow + "/Contents/x86_64-linux/Hollow.so: cannot open shared object "
                                   "file: No such file or directory\n");
    EXPECT_EQ(result.exitStatus, 70);
  }
}

TEST_F(GlimpserVst3, SizesFromTheViewBeforeOrAfterAttachment) {
  NEED_SANDBOX();
  auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  {
    // 0 x 0 until attached: sized after attachment.
    RunResult result = captureVst3("late");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(has(calls(), "view.onSize 800x600 window 800x600"));
  }
  {
    RunResult result = captureVst3("resize");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    auto recorded = calls();
    // The refused sizes each break one limit: 15 is too narrow or too low and 9000 is too wide.
    // They answer 2, the invalid-argument result, and leave the window at 640 x 480. The onSize
    // line comes before the line of the resize that caused it because the view is told while
    // resizeView is still running.
    const std::vector<std::string> expected = {
        "frame IPlugFrame 0 self FUnknown 0 self IPlugView -1 null",
        "resizeView none -> 2 window 640x480",
        "resizeView 15x300 -> 2 window 640x480",
        "resizeView 9000x600 -> 2 window 640x480",
        "resizeView 800x15 -> 2 window 640x480",
        // The window takes the size and the view's own onSize answer (kResultFalse) comes back.
        "view.onSize 800x600 window 800x600",
        "resizeView 800x600 -> 1 window 800x600",
        // Sized before attachment: the rectangle last read is passed on.
        "view.onSize 640x480 window 800x600",
    };
    // The calls before the first frame line belong to the ordinary start and are skipped; from
    // there on the lines must follow one another without gaps.
    auto first = std::find(recorded.begin(), recorded.end(), expected.front());
    ASSERT_NE(first, recorded.end()) << testing::PrintToString(recorded);
    // The slice is cut at the end of the record, so a run that stopped early shows up as a
    // readable difference and not as a read past the end.
    EXPECT_EQ(std::vector<std::string>(first, first + std::min<std::ptrdiff_t>(
                                                           expected.size(), recorded.end() - first)),
              expected);
    auto png = readPng(output());
    ASSERT_TRUE(png.has_value());
    // The window ended at 800 x 600, and 640 / 800 = 0.8 brings the height to 480.
    EXPECT_EQ(png->width, 640);
    EXPECT_EQ(png->height, 480);
  }
}

// A view for the host frame in-process: records the sizes it was told.
class RecordingView : public Steinberg::IPlugView {
 public:
  // The out pointer is cleared on refusal, as the interface's rules ask, so no caller goes on with
  // a stale one.
  Steinberg::tresult queryInterface(const Steinberg::TUID, void** obj) override {
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  // The object lives on the test's stack, so counting references would be pointless: the fixed
  // answers keep it from ever deleting itself.
  Steinberg::uint32 addRef() override { return 1; }
  Steinberg::uint32 release() override { return 1; }
  Steinberg::tresult isPlatformTypeSupported(Steinberg::FIDString) override { return 0; }
  Steinberg::tresult attached(void*, Steinberg::FIDString) override { return 0; }
  Steinberg::tresult removed() override { return 0; }
  Steinberg::tresult onWheel(float) override { return 0; }
  Steinberg::tresult onKeyDown(char16_t, std::int16_t, std::int16_t) override { return 0; }
  Steinberg::tresult onKeyUp(char16_t, std::int16_t, std::int16_t) override { return 0; }
  Steinberg::tresult getSize(Steinberg::ViewRect*) override { return 0; }
  // The unusual answer is deliberate. resizeView has to hand back what the view said, and a plain
  // success could not be told from an answer the frame made up itself.
  Steinberg::tresult onSize(Steinberg::ViewRect* rect) override {
    told.push_back(rect->getWidth());
    return Steinberg::kNotImplemented;
  }
  Steinberg::tresult onFocus(Steinberg::TBool) override { return 0; }
  Steinberg::tresult setFrame(Steinberg::IPlugFrame*) override { return 0; }
  Steinberg::tresult canResize() override { return 0; }
  Steinberg::tresult checkSizeConstraint(Steinberg::ViewRect*) override { return 0; }
  std::vector<int> told;
};

TEST(GlimpserCaptureFrame, ResizesWithinLimitsAndAnswersTwoInterfaces) {
  using namespace Steinberg;
  CaptureFrame frame;
  RecordingView view;
  struct Case {
    ViewRect rect;
    tresult result;
    unsigned width, height;  // the window afterwards
  };
  // The size is the difference of the edges, so the rectangle from (100, 50) to (900, 650) is 800
  // x 600 wherever it lies, and the one from 10 to 5 is -5 wide and refused. 16 and 8192 are the
  // smallest and largest sides accepted. A refused case keeps the 640 x 480 of a fresh
  // CaptureWindow.
  const std::vector<Case> cases = {
      {{0, 0, 15, 300}, kInvalidArgument, 640, 480},   {{0, 0, 300, 15}, kInvalidArgument, 640, 480},
      {{0, 0, 8193, 600}, kInvalidArgument, 640, 480}, {{10, 10, 5, 300}, kInvalidArgument, 640, 480},
      {{0, 0, 16, 16}, kNotImplemented, 16, 16},       {{100, 50, 900, 650}, kNotImplemented, 800, 600},
      {{0, 0, 8192, 8192}, kNotImplemented, 8192, 8192},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rect.getWidth()) + " x " + std::to_string(c.rect.getHeight()));
    captureWindow = CaptureWindow{};
    view.told.clear();
    // resizeView takes a pointer it may write through, so it gets a copy and the table stays as it
    // is.
    ViewRect rect = c.rect;
    EXPECT_EQ(frame.resizeView(&view, &rect), c.result);
    EXPECT_EQ(captureWindow.width, c.width);
    EXPECT_EQ(captureWindow.height, c.height);
    // The view hears of an accepted size exactly once and of a refused one not at all; a view told
    // of a refused size would lay itself out for a window that never changed.
    EXPECT_EQ(view.told.size(), c.result == kNotImplemented ? 1u : 0u);
  }
  ViewRect fine{0, 0, 800, 600};
  EXPECT_EQ(frame.resizeView(nullptr, &fine), kInvalidArgument);
  EXPECT_EQ(frame.resizeView(&view, nullptr), kInvalidArgument);
  void* obj = nullptr;
  EXPECT_EQ(frame.queryInterface(IPlugFrame::iid.bytes, &obj), kResultOk);
  // Both interfaces have to give the same address, because plug-ins compare FUnknown pointers to
  // tell whether two references mean one object. The cast matters since obj is a bare void
  // pointer.
  EXPECT_EQ(obj, static_cast<IPlugFrame*>(&frame));
  EXPECT_EQ(frame.queryInterface(FUnknown::iid.bytes, &obj), kResultOk);
  EXPECT_EQ(obj, static_cast<IPlugFrame*>(&frame));
  // The earlier queries left a valid pointer in obj, so the null found afterwards shows that a
  // refusal clears it.
  EXPECT_EQ(frame.queryInterface(IPlugView::iid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(frame.addRef(), 1u);
  EXPECT_EQ(frame.release(), 1u);
  captureWindow = CaptureWindow{};
}

// ---- Audio Units ----

TEST_F(GlimpserRun, AudioUnitCodesAreCheckedThenTheEmptyRegistryAnswers) {
  NEED_SANDBOX();
  const std::string codes = "AU identity fields must contain four characters\n";
  const std::string notFound = "AU registry component was not found\n";
  struct Case {
    std::vector<std::string> au;
    std::string err;
  };
  // The length is counted in bytes: the accented letter takes two, so that code passes and only
  // the registry lookup fails. Its literal is split in two because the following a would otherwise
  // be read as part of the hex escape.
  const std::vector<Case> cases = {
      {{"--au-type", "aum", "--au-subtype", "abcd", "--au-manufacturer", "Wxyz"}, codes},
      {{"--au-type", "aumu", "--au-subtype", "abcde", "--au-manufacturer", "Wxyz"}, codes},
      {{"--au-type", "aumu", "--au-subtype", "abcd", "--au-manufacturer", ""}, codes},
      // Four bytes, three characters.
      {{"--au-type", "aumu", "--au-subtype", "\xC3\xA9" "ab", "--au-manufacturer", "Wxyz"}, notFound},
      {{"--au-type", "aumu", "--au-subtype", "abcd"}, "map::at:  key not found\n"},
      // All three are read before any is converted.
      {{"--au-type", "x", "--au-subtype", "abcd"}, "map::at:  key not found\n"},
      {{"--au-type", "aumu", "--au-subtype", "abcd", "--au-manufacturer", "Wxyz"}, notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.au));
    // No path is given, since an Audio Unit is found through its three codes in the registry and
    // not through a file.
    std::vector<std::string> args = {"glimpser", "--format", "au", "--output", output()};
    args.insert(args.end(), c.au.begin(), c.au.end());
    RunResult result = glimpser(args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitStatus, 70);
  }
}

// A registry of one Audio Unit whose editor view draws into a child of the capture window.
class FakeView : public AudioUnitView {
 public:
  double width = 800, height = 600;
  bool placed = false, removed = false;
  Window child = 0;
  double frameWidth() const override { return width; }
  double frameHeight() const override { return height; }
  // Draws through the connection it is handed, into a child window of its own. The child is mapped
  // before anything is drawn because X drops what is drawn into an unmapped window.
  void addToParent(Display* display, Window parent) override {
    placed = true;
    child = XCreateSimpleWindow(display, parent, 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    XMapWindow(display, child);
    GC gc = XCreateGC(display, child, 0, nullptr);
    for (int y = 0; y < int(height); y += 20)
      for (int x = 0; x < int(width); x += 20) {
        // The squares alternate so the picture has the variance the content check asks for: (20,
        // 0) gives 1 and the light colour, (20, 20) gives 2 and the dark one.
        XSetForeground(display, gc, ((x + y) / 20 % 2) ? 0xF0F0F0 : 0x102030);
        XFillRectangle(display, child, gc, x, y, 20, 20);
      }
    XFreeGC(display, gc);
    // Waits until the server has carried out the drawing, so a picture taken right after this call
    // finds the finished editor.
    XSync(display, False);
  }
  void removeFromSuperview() override { removed = true; }
};

class FakeFactory : public AudioUnitViewFactory {
 public:
  FakeView* view = nullptr;
  double askedWidth = 0, askedHeight = 0;
  // Notes the size it was asked for and returns a view it does not own; the test sets the pointer
  // before the capture and keeps the view alive throughout.
  AudioUnitView* uiViewForAudioUnit(void*, double w, double h) override {
    askedWidth = w;
    askedHeight = h;
    return view;
  }
};

class FakeRegistry : public AudioUnitRegistry {
 public:
  AudioComponentDescription asked{};
  bool hasDescriptor = true;
  bool disposed = false;
  int unit = 0;
  FakeFactory factory;
  AudioUnitCocoaViewInfo descriptor{"file:///views/Fake.bundle", {"FakeViewFactory"}};
  std::string loadedUrl, askedClass;

  // Answers the first search with itself and every later one with null, so exactly one component
  // exists. The description is kept so the test can check how the codes were converted.
  const void* findNext(const void* after, const AudioComponentDescription& d) override {
    asked = d;
    return after == nullptr ? this : nullptr;
  }
  // The address of a member serves as the instance handle: it is unique to this registry, which
  // lets instanceDispose check that it gets back the very handle given out here.
  std::int32_t instanceNew(const void*, void** out) override {
    *out = &unit;
    return 0;
  }
  std::int32_t getPropertyInfo(void*, std::uint32_t property, std::uint32_t scope,
                               std::uint32_t element, std::uint32_t* size) override {
    // Only this one combination of property, scope and element is known. Any other, or a registry
    // set to have no descriptor, gets an error, which the capture has to report as a missing
    // editor.
    if (!hasDescriptor || property != 31 || scope != 0 || element != 0) return -10879;
    *size = sizeof descriptor;
    return 0;
  }
  std::int32_t getProperty(void*, std::uint32_t, std::uint32_t, std::uint32_t, void* data,
                           std::uint32_t* size) override {
    std::memcpy(data, &descriptor, *size);
    return 0;
  }
  void instanceDispose(void* u) override { disposed = u == &unit; }
  bool loadBundle(const char* url) override {
    loadedUrl = url;
    return true;
  }
  AudioUnitViewFactory* viewFactory(const char*, const char* className) override {
    askedClass = className;
    return &factory;
  }
};

TEST_F(GlimpserX, AudioUnitEditorFromARegistry) {
  setenv("DISPLAY", server_->display().c_str(), 1);
  char scratch[] = "/tmp/orvo-glimpser-au.XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string output = std::string(scratch) + "/o.png";
  const std::map<std::string, std::string> codes = {
      {"--au-type", "aumu"}, {"--au-subtype", "abcd"}, {"--au-manufacturer", "Wxyz"}};
  struct Case {
    std::string name;
    std::optional<std::string> classId;
    bool hasDescriptor;
    double width;
    std::string err;  // empty: saved
    bool placed;
  };
  // The placed column fixes the order of the checks. A missing descriptor and a width of 15, one
  // under the limit, stop the capture before the view is placed, whereas the identity is compared
  // only afterwards. An empty id is not the same as no id: it is compared like any other and
  // differs.
  const std::vector<Case> cases = {
      {"plain", std::nullopt, true, 800, "", true},
      {"same id", "aumu:abcd:Wxyz", true, 800, "", true},
      {"other id", "aumu:abcd:Wxyq", true, 800, "AU class identity differs from requested component", true},
      {"empty id", "", true, 800, "AU class identity differs from requested component", true},
      {"no descriptor", std::nullopt, false, 800, "AU has no Cocoa editor", false},
      {"15 points", std::nullopt, true, 15, "editor size is invalid or too large", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(output);
    // Window and class id are globals that a capture fills in, so each case starts with both
    // cleared and with a new window; otherwise the id of an earlier success could pass for that of
    // this case.
    captureWindow = CaptureWindow{};
    exactClass.clear();
    openCaptureWindow();
    FakeRegistry registry;
    FakeView view;
    view.width = c.width;
    registry.factory.view = &view;
    registry.hasDescriptor = c.hasDescriptor;
    auto options = codes;
    if (c.classId) options["--class-id"] = *c.classId;
    std::string err;
    try {
      captureAu(options, output, registry);
    } catch (const CaptureFailure& failure) {
      err = failure.what();
    }
    EXPECT_EQ(err, c.err);
    // The codes are packed with the first character in the highest byte: a, u, m and u are 61, 75,
    // 6D and 75.
    EXPECT_EQ(registry.asked.componentType, 0x61756D75u);  // 'aumu'
    EXPECT_EQ(registry.asked.componentSubType, 0x61626364u);
    EXPECT_EQ(registry.asked.componentManufacturer, 0x5778797Au);
    EXPECT_EQ(view.placed, c.placed);
    if (c.err.empty()) {
      EXPECT_EQ(exactClass, "aumu:abcd:Wxyz");
      EXPECT_EQ(registry.loadedUrl, "file:///views/Fake.bundle");
      EXPECT_EQ(registry.askedClass, "FakeViewFactory");
      // 640 x 480 is only the size suggested to the factory. The view keeps its own 800 x 600, and
      // the saved picture is that frame scaled by 0.8.
      EXPECT_EQ(registry.factory.askedWidth, 640);
      EXPECT_EQ(registry.factory.askedHeight, 480);
      auto png = readPng(output);
      ASSERT_TRUE(png.has_value());
      EXPECT_EQ(png->width, 640);
      EXPECT_EQ(png->height, 480);
      EXPECT_TRUE(view.removed);
      EXPECT_TRUE(registry.disposed);
    } else {
      EXPECT_FALSE(fs::exists(output));
      // A failure ends the capture where it is: nothing is taken down.
      EXPECT_FALSE(view.removed);
      EXPECT_FALSE(registry.disposed);
    }
    XCloseDisplay(captureWindow.display);
  }
  captureWindow = CaptureWindow{};
  fs::remove_all(scratch);
}

}  // namespace

namespace {

// A path-named socket at `path`, listening or left behind as a killed server leaves it.
int socketFileAt(const std::string& path, bool listening) {
  // Returns the descriptor of a listening socket, -1 on failure, or -2 when the file was made and
  // deliberately abandoned. Both negative values mean there is nothing to close, but only -1 is an
  // error.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed above, so the copied path stays terminated as long as it is shorter
  // than sun_path; the short paths used here are.
  std::memcpy(address.sun_path, path.data(), path.size());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), socklen_t(sizeof address)) != 0) return -1;
  if (listening) {
    listen(fd, 1);
    return fd;
  }
  // Closing a bound socket does not remove its file. What remains is a name in the directory on
  // which nothing answers.
  close(fd);
  return -2;
}

// A killed private server leaves its socket file behind; such files must not use the display numbers
// up, while a live server's socket, or another user's, is never taken.
TEST(PrivateDisplayNumbers, ASocketOfOursThatNothingListensOnIsTakenOverAndNoOtherIs) {
  struct Case {
    const char* name;
    bool listening;
    bool othersFile;
    bool taken;
  };
  // Only the file that is both our own and unanswered may be taken. The other two cases each
  // change one of these conditions, so either one alone must be enough to leave the file in place.
  const Case cases[] = {
      {"left behind by a killed server of ours", false, false, true},
      {"a live server's", true, false, false},
      {"another user's, nothing listening", false, true, false},
  };
  fs::create_directories("/tmp/.X11-unix");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A number with no file and no server, high in the range so no other run of these tests picks it.
    int number = 1023;
    while (number > 900 && fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) --number;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int server = socketFileAt(path, c.listening);
    ASSERT_NE(server, -1) << path;
    if (c.othersFile) {
      // Giving a file to another user takes privileges, so this case fails at the assertion unless
      // the test runs as root or with the matching capability.
      ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    }
    int holder = -1;
    // The range holds this single number, so the function cannot step over to the next one: it
    // either takes the number or answers -1.
    const int reserved = reserveDisplayNumber(holder, number, number + 1);
    EXPECT_EQ(reserved, c.taken ? number : -1);
    // Taking a number over includes removing the old socket file, so a new server can bind there.
    // A number that is not taken must keep its file, or a running server would lose the name its
    // clients connect to.
    EXPECT_EQ(fs::exists(path), !c.taken);
    if (holder >= 0) close(holder);
    if (server >= 0) close(server);
    // Clears away the file of a refused case, so the number is free again for the next case and
    // for later runs; after a takeover there is nothing left to remove and the call does no harm.
    unlink(path.c_str());
  }
}

}  // namespace
