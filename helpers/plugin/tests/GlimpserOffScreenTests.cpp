// GoogleTest first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "plugin/tests/GlimpserFixture.hpp"

#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// glimpser photographs the editor, not the screen: what lies over the capture window and what
// reaches past the screen's edge (the test screen is 1920 x 1080) must not change the picture.
namespace {

using namespace orvo_glimpser_testing;

// A plain white window over the screen's top-left corner, where the capture window lies, held by
// the test's own connection for as long as the object lives.
class CoveringWindow {
 public:
  CoveringWindow(const std::string& display, unsigned width, unsigned height)
      : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~CoveringWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  CoveringWindow(const CoveringWindow&) = delete;
  CoveringWindow& operator=(const CoveringWindow&) = delete;
  bool shown() const { return display_ != nullptr && window_ != 0; }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

std::size_t differingPixels(const Png& a, const Png& b) {
  if (a.rgba.size() != b.rgba.size()) return a.rgba.size() / 4 + b.rgba.size() / 4;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4)
    if (a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2] ||
        a.rgba[i + 3] != b.rgba[i + 3])
      ++differing;
  return differing;
}

TEST_F(GlimpserRun, AWindowOverTheEditorLeavesItsPictureAsItIs) {
  NEED_SANDBOX();
  RunResult uncoveredRun = capture("detailed");
  ASSERT_EQ(uncoveredRun.exitStatus, 0) << uncoveredRun.err;
  auto uncovered = readPng(output());
  ASSERT_TRUE(uncovered.has_value());
  fs::remove(output());

  // Over most of the 1280 x 720 editor: white appears nowhere in its drawing.
  CoveringWindow cover(server_->display(), 1000, 600);
  ASSERT_TRUE(cover.shown());
  RunResult coveredRun = capture("detailed");
  EXPECT_EQ(coveredRun.out, "{\"classId\":\"t.one\"}\n");
  EXPECT_EQ(coveredRun.err, "");
  ASSERT_EQ(coveredRun.exitStatus, 0);
  auto covered = readPng(output());
  ASSERT_TRUE(covered.has_value());
  EXPECT_EQ(covered->width, 640);
  EXPECT_EQ(covered->height, 360);
  EXPECT_EQ(differingPixels(*covered, *uncovered), 0u);
}

// The test editor's colour at a point of its drawing: 40-point squares.
std::array<std::uint8_t, 4> editorColour(unsigned x, unsigned y) {
  x -= x % 40;
  y -= y % 40;
  return {std::uint8_t((x * 7) % 256), std::uint8_t((y * 5) % 256),
          std::uint8_t(((x + y) / 40 % 2) * 200), 255};
}

TEST_F(GlimpserRun, EditorsPastTheScreenAreSavedWholeAtThumbnailSize) {
  NEED_SANDBOX();
  struct Case {
    std::string kind;
    unsigned width, height;  // the editor's, in points
    int thumbWidth, thumbHeight;
  };
  const std::vector<Case> cases = {{"wide", 2400, 1200, 640, 320}, {"tall", 1000, 6400, 640, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove(output());
    RunResult result = capture(c.kind);
    EXPECT_EQ(result.out, "{\"classId\":\"t.one\"}\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    auto png = readPng(output());
    if (!png.has_value()) {
      ADD_FAILURE() << "no thumbnail saved";
      continue;
    }
    EXPECT_EQ(png->width, c.thumbWidth);
    EXPECT_EQ(png->height, c.thumbHeight);
    if (png->width != c.thumbWidth || png->height != c.thumbHeight) continue;
    // The middle of each corner square, the far ones past the screen, lands inside one square of
    // the thumbnail: its pixel is that square's colour exactly.
    const double scale = double(c.thumbWidth) / c.width;
    for (unsigned x : {20u, c.width - 20}) {
      for (unsigned y : {20u, c.height - 20}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const std::size_t tx = std::size_t(x * scale);
        const std::size_t ty = std::size_t(y * scale);
        const std::uint8_t* px = png->rgba.data() + (ty * std::size_t(png->width) + tx) * 4;
        const auto want = editorColour(x, y);
        EXPECT_EQ((std::array<std::uint8_t, 4>{px[0], px[1], px[2], px[3]}), want);
      }
    }
  }
}

}  // namespace
