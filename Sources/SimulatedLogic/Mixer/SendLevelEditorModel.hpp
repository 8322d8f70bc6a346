#pragma once
// A send level knob's numeric editor: a double click on the knob opens a small focused window with
// one settable text field showing the level; Return commits the text as the send's level, Escape
// abandons it. Plain data; the scene member is "mixer.sendLevelEditor".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

enum class SendLevelEditorFault {
    keepsOldValue, // the field takes AXValue writes but goes on showing its old text
    noEditor,      // a double click on the knob opens nothing
    twoFields,     // the editor window holds a second text field
    knobMoves,     // the knob moves one point right after the first click
    playOnOpen,    // the transport starts playing as the editor opens
    commitsOther,  // Return commits another qualified level than the field's (-95 -> -inf -> -6 -> -95)
};

struct SendLevelEditorState {
    bool focusStrip = false; // the first click on a knob moves keyboard focus onto its strip
    std::vector<SendLevelEditorFault> faults;

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> track; // the strip whose editor is open
    int send = 0;                       // the send slot it edits
    std::string text;                   // the field's text
    bool knobShifted = false;           // the knob-moves fault has struck
    bool hasFault(SendLevelEditorFault f) const {
        for (auto g : faults)
            if (g == f) return true;
        return false;
    }
};

} // namespace corvane::simlogic
