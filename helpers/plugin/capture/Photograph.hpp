#pragma once

#include "plugin/capture/Thumbnail.hpp"

#include <X11/Xlib.h>

#include <string>
#include <string_view>

namespace orvo_glimpser {

// One turn of the settle loop: at most 20 ms waiting on the X connection and dispatching what
// came, the due CLAP timers, a pending main-thread callback, a flush.
void pumpTurn();

// Whether a window at this depth below the capture window (0 is the capture window itself), or one
// of its descendants down to depth 12, is named with a prompt phrase.
bool editorShowsPromptWindow(Window window, int depth);
bool isPromptText(std::string_view name);

// The capture window's pixels, children included, as RGBA, read off screen from the pixmap the
// Composite extension keeps for it (whatever covers it, however far past the screen it reaches);
// "editor does not support native view capture" when the server gives none.
Bitmap renderCaptureWindow();

// Settles the editor for 2 s, refuses dialogs, other windows and prompts, renders, checks and encodes
// the PNG into `thumbnailPng`; saves it at `output` too unless that is empty (glimpser's capture
// process leaves the saving to glimpser, once nothing of the editor runs any more).
void photograph(const std::string& output, const PngEncoder& encoder = encodePng);
extern std::vector<std::uint8_t> thumbnailPng;

}  // namespace orvo_glimpser
