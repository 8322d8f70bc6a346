#include "plugin/capture/Capture.hpp"

#include <X11/extensions/Xcomposite.h>

#include <cmath>

namespace orvo_glimpser {

CaptureWindow captureWindow;
std::string exactClass;

void fail(const std::string& message) { throw CaptureFailure(message); }

void require(bool condition, const std::string& message) {
  if (!condition) fail(message);
}

namespace {

// X errors on our connection (a plug-in's window vanishing while we look at it) are recorded and
// never end the run.
int lastXError = 0;
int recordXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

}  // namespace

void openCaptureWindow() {
  XSetErrorHandler(recordXError);
  Display* display = XOpenDisplay(nullptr);
  require(display != nullptr, "cannot open the X display");
  captureWindow.display = display;
  Window root = DefaultRootWindow(display);
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) != 0 && children) {
    captureWindow.before.assign(children, children + count);
    XFree(children);
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  captureWindow.window =
      XCreateWindow(display, root, 0, 0, captureWindow.width, captureWindow.height, 0,
                    CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  // Redirected before it is mapped, the window and the editor inside it draw into a pixmap of the
  // window's own size that the photograph reads: no window laid over it and no screen edge cuts
  // into the picture. Automatic redirection leaves the screen as it was and lives beside a
  // compositing manager's own. Without the extension the photograph refuses.
  int event = 0;
  int error = 0;
  if (XCompositeQueryExtension(display, &event, &error) != 0)
    XCompositeRedirectWindow(display, captureWindow.window, CompositeRedirectAutomatic);
  XMapWindow(display, captureWindow.window);
  XLowerWindow(display, captureWindow.window);
  XSync(display, False);
}

void closeCaptureWindow() {
  if (captureWindow.display == nullptr) return;
  XUnmapWindow(captureWindow.display, captureWindow.window);
  XSync(captureWindow.display, False);
}

void resizeHost(double width, double height) {
  auto inRange = [](double v) { return v >= 16 && v <= 8192; };  // NaN compares false
  require(inRange(width) && inRange(height), "editor size is invalid or too large");
  captureWindow.width = unsigned(width);
  captureWindow.height = unsigned(height);
  if (captureWindow.display != nullptr) {
    XResizeWindow(captureWindow.display, captureWindow.window, captureWindow.width,
                  captureWindow.height);
    XSync(captureWindow.display, False);
  }
}

}  // namespace orvo_glimpser
