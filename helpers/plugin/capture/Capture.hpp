#pragma once

#include <X11/Xlib.h>

#include <stdexcept>
#include <string>
#include <vector>

// glimpser's shared state: the one capture window every editor is shown in, and the class that the
// successful capture opened.
namespace orvo_glimpser {

// Every failure of a run travels as one of these; the entry prints its message.
struct CaptureFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void fail(const std::string& message);
void require(bool condition, const std::string& message);

// The capture window stands for the content view an editor is embedded in: borderless
// (override-redirect: no frame, no focus, no taskbar entry), one uniform background, at the bottom
// of the stacking order.
struct CaptureWindow {
  Display* display = nullptr;
  Window window = 0;
  unsigned width = 640;
  unsigned height = 480;
  // The root's children before any plug-in code ran: windows outside this list are the plug-in's.
  std::vector<Window> before;
};
extern CaptureWindow captureWindow;
extern std::string exactClass;

// Opens the display the environment names and creates, maps and lowers the capture window;
// "cannot open the X display" when there is none.
void openCaptureWindow();
void closeCaptureWindow();

// Fits the capture window to an editor's size: 16 to 8192 each way, else "editor size is invalid or
// too large".
void resizeHost(double width, double height);

}  // namespace orvo_glimpser
