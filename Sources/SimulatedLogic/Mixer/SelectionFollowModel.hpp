#pragma once
// How the interface follows a header selection written through the track rail: Logic Pro takes the
// new selection, moves keyboard focus to the selected track's strip (when it rested on a strip),
// lets the Mixer select that strip, and may scroll the arrange view and the Mixer to bring the
// track into view. The change may land only after a few looks at Logic Pro's focused element.
// Plain data; the scene member is "mixer.selectionFollow".

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvane::simlogic {

// What the rail does with an AXSelectedChildren write.
enum class RailSelectionFault {
    none,
    ignored, // answers success and selects nothing
    refused, // answers an error and selects nothing
};

// A user click on another track's header, landing while an operation walks the selection.
struct UserHeaderClick {
    std::uint64_t track = 0;
    int afterSelectionWrites = 1; // lands once this many rail selection writes have landed...
    int afterFocusReads = 0;      // ...and the focused element was read this many times more
};

// Another hand deleting a track just as an operation's selection lands.
struct UserTrackDeletion {
    std::uint64_t track = 0;
    int afterSelectionWrites = 1; // lands once this many rail selection writes have landed
};

// Another hand changing the project just as an operation's selection lands: the track's strip gets
// a new element in the same place, the track is renamed, or its strip's volume moves.
struct SelectionLandingChange {
    enum class Kind { stripReplaced, trackRenamed, volumeMoved };
    Kind kind = Kind::volumeMoved;
    std::uint64_t track = 0;
    int afterSelectionWrites = 1; // lands once this many rail selection writes have landed
    std::string name;             // trackRenamed: the new name
};

struct SelectionFollowState {
    bool enabled = false;
    // Reads of the application's focused element that still see the old selection after a rail
    // selection write (0: the write lands at once).
    int lag = 0;
    bool focusFollows = true;     // focus resting on a strip moves to the selected track's strip
    bool arrangeScrolls = false;  // the tracks area scrolls its selected row toward the top
    RailSelectionFault railFault = RailSelectionFault::none;
    bool focusWritesIgnored = false;    // AXFocused writes on strips answer success, change nothing
    bool viewportWritesIgnored = false; // the tracks area scroll bar and the zoom sliders do likewise
    std::optional<UserHeaderClick> userClick;
    std::optional<UserTrackDeletion> userDeletion;
    std::optional<SelectionLandingChange> landingChange;
    // A track whose selection leaves focus on another track's strip (by track id): two headers
    // then show one strip.
    std::map<std::uint64_t, std::uint64_t> focusLandsOn;

    // Transient interface state (never in a scene).
    std::optional<std::set<std::uint64_t>> pending; // a written selection still to land
    int readsLeft = 0;                              // focused-element reads before it lands
    int writesReceived = 0;                         // rail selection writes, faulted ones included
    int writesLanded = 0;
    std::optional<int> clickReadsLeft;   // armed once the click's write count has landed
    std::optional<int> userClickedAfter; // writes received when the user's click landed
    bool userDeleted = false;            // the armed deletion has landed
    bool landingChanged = false;         // the armed landing change has landed
};

} // namespace corvane::simlogic
