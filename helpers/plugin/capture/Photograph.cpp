#include "plugin/capture/Photograph.hpp"

#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cctype>

namespace orvo_glimpser {

namespace {

constexpr std::string_view kPromptPhrases[] = {
    "activate", "activation", "register",     "registration",  "license",      "licence",
    "authorize", "authorise", "serial number", "trial version", "demo version", "sign in",
    "log in",    "unlock",
};
constexpr int kPromptDepthLimit = 13;

Atom atom(const char* name) { return XInternAtom(captureWindow.display, name, False); }

std::vector<Window> childrenOf(Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(captureWindow.display, window, &root, &parent, &children, &count) != 0 &&
      children != nullptr) {
    out.assign(children, children + count);
    XFree(children);
  }
  return out;
}

bool viewable(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(captureWindow.display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

bool propertyHoldsAtom(Window window, Atom property, Atom wanted) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(captureWindow.display, window, property, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr)
    return false;
  bool found = false;
  if (format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    found = std::find(atoms, atoms + count, wanted) != atoms + count;
  }
  XFree(data);
  return found;
}

bool isModal(Window window) {
  Window transientFor = 0;
  return XGetTransientForHint(captureWindow.display, window, &transientFor) != 0 ||
         propertyHoldsAtom(window, atom("_NET_WM_WINDOW_TYPE"),
                           atom("_NET_WM_WINDOW_TYPE_DIALOG")) ||
         propertyHoldsAtom(window, atom("_NET_WM_STATE"), atom("_NET_WM_STATE_MODAL"));
}

std::string windowName(Window window) {
  std::string name;
  char* plain = nullptr;
  if (XFetchName(captureWindow.display, window, &plain) != 0 && plain != nullptr) {
    name = plain;
    XFree(plain);
  }
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(captureWindow.display, window, atom("_NET_WM_NAME"), 0, 1024, False,
                         atom("UTF8_STRING"), &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (format == 8) name += " " + std::string(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

}  // namespace

bool isPromptText(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return std::any_of(std::begin(kPromptPhrases), std::end(kPromptPhrases),
                     [&](std::string_view phrase) { return lower.find(phrase) != lower.npos; });
}

bool editorShowsPromptWindow(Window window, int depth) {
  if (depth >= kPromptDepthLimit) return false;
  if (isPromptText(windowName(window))) return true;
  for (Window child : childrenOf(window))
    if (editorShowsPromptWindow(child, depth + 1)) return true;
  return false;
}

void pumpTurn() {
  Display* display = captureWindow.display;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  if (XPending(display) == 0) poll(&connection, 1, 20);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  fireDueTimers(Clock::now());
  serviceCallback();
  XFlush(display);
}

Bitmap renderCaptureWindow() {
  Display* display = captureWindow.display;
  XImage* image = XGetImage(display, captureWindow.window, 0, 0, captureWindow.width,
                            captureWindow.height, AllPlanes, ZPixmap);
  require(image != nullptr, "editor does not support native view capture");
  Bitmap bitmap{image->width, image->height,
                std::vector<std::uint8_t>(std::size_t(image->width) * image->height * 4)};
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  // A 24-bit visual has no alpha: every pixel is opaque.
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      std::uint8_t* px = bitmap.rgba.data() + (std::size_t(y) * image->width + x) * 4;
      px[0] = channel(pixel, image->red_mask);
      px[1] = channel(pixel, image->green_mask);
      px[2] = channel(pixel, image->blue_mask);
      px[3] = 255;
    }
  }
  XDestroyImage(image);
  return bitmap;
}

void photograph(const std::string& output, const PngEncoder& encoder) {
  auto deadline = Clock::now() + std::chrono::seconds(2);
  while (deadline - Clock::now() > Clock::duration::zero()) pumpTurn();
  XSync(captureWindow.display, False);

  // Windows the plug-in opened: mapped top-level windows that were not there before it ran.
  std::vector<Window> opened;
  for (Window window : childrenOf(DefaultRootWindow(captureWindow.display))) {
    if (window == captureWindow.window) continue;
    if (std::find(captureWindow.before.begin(), captureWindow.before.end(), window) !=
        captureWindow.before.end())
      continue;
    if (viewable(window)) opened.push_back(window);
  }
  require(std::none_of(opened.begin(), opened.end(), isModal),
          "plugin opened a modal dialog; no thumbnail saved");
  require(opened.empty(), "plugin opened another window; close its dialog and retry");
  require(!editorShowsPromptWindow(captureWindow.window, 0),
          "plugin editor shows a prompt window; no thumbnail saved");

  Bitmap rendered = renderCaptureWindow();
  ThumbnailSize size = thumbnailSize(captureWindow.width, captureWindow.height);
  Bitmap thumbnail = scaledTo(rendered, size.width, size.height);
  // The window server's own image is the same X image here: nothing else to fall back to.
  require(hasContent(thumbnail, size.width, size.height),
          "editor pixels are blank, transparent or uniform; no thumbnail saved");
  writeAtomically(output, pngOf(thumbnail, encoder));
}

}  // namespace orvo_glimpser
