/*
 * Lets an embedded editor settle, checks that what is on the display is really the editor, and
 * turns its pixels into a PNG thumbnail. photograph drives it all: it repeats pumpTurn, compares
 * the root's children with the list taken before the plug-in ran, searches window names for
 * prompts, then renders, scales and encodes. The window must already be open and sized, since its
 * display, handle and dimensions come from captureWindow. A check that fails throws before
 * thumbnailPng is assigned.
 */
#include "plugin/capture/Photograph.hpp"

#include "plugin/capture/Capture.hpp"
#include "plugin/capture/ClapHost.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <poll.h>

#include <algorithm>
#include <cctype>

namespace orvo_glimpser {

std::vector<std::uint8_t> thumbnailPng;

namespace {

// Entries must be lower case, because isPromptText lowers only the name it searches.
constexpr std::string_view kPromptPhrases[] = {
    "activate", "activation", "register",     "registration",  "license",      "licence",
    "authorize", "authorise", "serial number", "trial version", "demo version", "sign in",
    "log in",    "unlock",
};
constexpr int kPromptDepthLimit = 13;

Atom atom(const char* name) { return XInternAtom(captureWindow.display, name, False); }

// Empty when the query fails, as it does for a window that has vanished; the walk then simply
// finds nothing below it.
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

// A window that is gone fails the attribute request and counts as not viewable.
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
  // The length is in 32-bit units, so up to 64 atoms are looked at.
  if (XGetWindowProperty(captureWindow.display, window, property, 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success ||
      data == nullptr)
    return false;
  bool found = false;
  if (format == 32) {
    // Xlib hands out format 32 items as longs, even where a long has 64 bits. Atom has that same
    // width, so stepping by Atom is right. A property of another type yields a count of zero and
    // finds nothing.
    auto* atoms = reinterpret_cast<Atom*>(data);
    found = std::find(atoms, atoms + count, wanted) != atoms + count;
  }
  XFree(data);
  return found;
}

// Any one sign is enough: a transient-for hint, the dialog window type or the modal state.
bool isModal(Window window) {
  Window transientFor = 0;
  return XGetTransientForHint(captureWindow.display, window, &transientFor) != 0 ||
         propertyHoldsAtom(window, atom("_NET_WM_WINDOW_TYPE"),
                           atom("_NET_WM_WINDOW_TYPE_DIALOG")) ||
         propertyHoldsAtom(window, atom("_NET_WM_STATE"), atom("_NET_WM_STATE_MODAL"));
}

// Joins the older name property and the UTF-8 one, since a toolkit may set either; a window with
// neither gives an empty string, which matches no phrase.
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

// Naming a redirected window's pixmap came with version 0.2 of the extension.
bool canReadOffScreen(Display* display) {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 2;
  return XCompositeQueryExtension(display, &event, &error) != 0 &&
         XCompositeQueryVersion(display, &major, &minor) != 0 && (major > 0 || minor >= 2);
}

}  // namespace

bool isPromptText(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  // Phrases match anywhere, even inside a word: "Unregistered" contains "register" and counts as a
  // prompt.
  return std::any_of(std::begin(kPromptPhrases), std::end(kPromptPhrases),
                     [&](std::string_view phrase) { return lower.find(phrase) != lower.npos; });
}

// Searches depth first and stops at the first match. The limit bounds both the recursion and the
// number of round trips to the server.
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
  // Waits only when nothing is queued, so an idle turn lasts up to 20 ms and a busy one goes
  // straight on. A timer with a shorter period therefore ticks at most once a turn.
  if (XPending(display) == 0) poll(&connection, 1, 20);
  while (XPending(display) > 0) {
    XEvent event;
    // Events are taken off the queue and dropped; left there, they would keep XPending above zero
    // and the wait would never happen.
    XNextEvent(display, &event);
  }
  fireDueTimers(Clock::now());
  serviceCallback();
  XFlush(display);
}

Bitmap renderCaptureWindow() {
  Display* display = captureWindow.display;
  require(canReadOffScreen(display), "editor does not support native view capture");
  // What the editor drew since the settle's last turn reaches the pixmap before it is named; the
  // name is taken now because every resize gives the window a new pixmap.
  XSync(display, False);
  // An image of a pixmap carries no visual: the colour masks are those of the window's.
  XWindowAttributes attributes{};
  require(XGetWindowAttributes(display, captureWindow.window, &attributes) != 0 &&
              attributes.visual != nullptr,
          "editor does not support native view capture");
  const Visual& visual = *attributes.visual;
  Pixmap pixmap = XCompositeNameWindowPixmap(display, captureWindow.window);
  const int width = int(captureWindow.width);
  const int height = int(captureWindow.height);
  Bitmap bitmap{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  // Moves a channel down to bit 0 and stretches it to 0 to 255. With mask 0xff00, pixel 0x123456
  // gives 0x34; with the five-bit mask 0xf800, a value of 16 gives 16 * 255 / 31 = 131. An empty
  // mask returns early, as counting its trailing zeros is undefined and its maximum would be zero.
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
    if (mask == 0) return 0;
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
  };
  // Read in bands of about 4 MiB, so an 8192-point editor never needs one huge reply and image.
  const int band = std::max(1, (1 << 20) / width);
  bool complete = true;
  for (int top = 0; complete && top < height; top += band) {
    const int rows = std::min(band, height - top);
    XImage* image =
        XGetImage(display, pixmap, 0, top, unsigned(width), unsigned(rows), AllPlanes, ZPixmap);
    if (image == nullptr) {  // no pixmap (the window was not redirected) or a size that differs
      complete = false;
      break;
    }
    // A 24-bit visual has no alpha: every pixel is opaque.
    for (int y = 0; y < rows; ++y) {
      std::uint8_t* px = bitmap.rgba.data() + std::size_t(top + y) * width * 4;
      for (int x = 0; x < width; ++x, px += 4) {
        unsigned long pixel = XGetPixel(image, x, y);
        px[0] = channel(pixel, visual.red_mask);
        px[1] = channel(pixel, visual.green_mask);
        px[2] = channel(pixel, visual.blue_mask);
        px[3] = 255;
      }
    }
    XDestroyImage(image);
  }
  // Failure is only noted in the loop and thrown after this point, so the pixmap is released
  // either way.
  XFreePixmap(display, pixmap);
  XSync(display, False);
  require(complete, "editor does not support native view capture");
  return bitmap;
}

void photograph(const std::string& output, const PngEncoder& encoder) {
  // An idle connection gives about 100 turns of 20 ms in this time. The editor's timers and
  // main-thread callbacks are served only here, so an editor that draws from them needs the loop
  // to run.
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
  // Tested before the general case, so that a dialog gets its own message and not the one for just
  // another window.
  require(std::none_of(opened.begin(), opened.end(), isModal),
          "plugin opened a modal dialog; no thumbnail saved");
  require(opened.empty(), "plugin opened another window; close its dialog and retry");
  require(!editorShowsPromptWindow(captureWindow.window, 0),
          "plugin editor shows a prompt window; no thumbnail saved");

  Bitmap rendered = renderCaptureWindow();
  ThumbnailSize size = thumbnailSize(captureWindow.width, captureWindow.height);
  // Content is judged on the scaled picture, the one that will be saved, not on the full-size
  // rendering.
  Bitmap thumbnail = scaledTo(rendered, size.width, size.height);
  // The window server's own image of the capture window is this same pixmap: nothing else to fall
  // back to.
  require(hasContent(thumbnail, size.width, size.height),
          "editor pixels are blank, transparent or uniform; no thumbnail saved");
  // Stored before the write, so the PNG stays available in memory even if saving fails.
  thumbnailPng = pngOf(thumbnail, encoder);
  if (!output.empty()) writeAtomically(output, thumbnailPng);
}

}  // namespace orvo_glimpser
