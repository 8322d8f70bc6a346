#pragma once
// The Mixer's part of the simulated model: which form its area takes and where it is shown, how
// its faders take value writes, the strips' input and output texts, and the faults a scene arms.
// Plain data; strips stand for tracks and carry their volume and pan (Track::volume, Track::pan).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedLogic/Mixer/MixerSlotsModel.hpp"
#include "SimulatedLogic/Mixer/MixerInputPopupModel.hpp"
#include "SimulatedLogic/Mixer/RoutingPopupsModel.hpp"
#include "SimulatedLogic/Mixer/SendLevelEditorModel.hpp"
#include "SimulatedLogic/Mixer/InsertPopupMenuModel.hpp"
#include "SimulatedLogic/Mixer/MixerViewportModel.hpp"
#include "SimulatedLogic/Mixer/SelectionFollowModel.hpp"
#include "SimulatedLogic/Mixer/PluginEditorBehaviourModel.hpp"
#include "SimulatedLogic/Mixer/ControlsViewModel.hpp"

namespace corvane::simlogic {

// How the Mixer area presents itself: an AXGroup or AXScrollArea identified "Mixer", or no
// identifier at all, only labelled containers (an AXGroup and inside it an AXLayoutArea, both
// described "Mixer") that the census walk alone can find.
enum class MixerAreaForm { identifiedGroup, identifiedScrollArea, labelled };

// What an AXValue write does to a strip fader or pan knob: move one raw unit toward the written
// value (as Logic Pro does), set it exactly, change nothing, or move one unit away from it.
enum class FaderWriteMode { unit, exact, none, away };

enum class MixerFaultKind {
    roleUnreadable,      // the strip's AXRole read fails (-25204)
    childrenUnreadable,  // the strip's AXChildren read fails (-25204)
    childrenMalformed,   // the strip's AXChildren is not a list of elements
    noMinValue,          // the strip's fader and pan knob have no AXMinValue
    duplicateNameField,  // a second text field described "Name" on the strip
    nameFieldZeroWidth,  // the strip's name field has no width
    nameFieldNudged,     // the strip's name field sits a quarter point right of its place
    editorNeverOpens,    // a double click on a name field opens no editor
    editorIgnoresWrites, // the name editor accepts AXValue writes and keeps its text
    editorIgnoresReturn, // Return leaves the name editor open and commits nothing
    slotOffColumn,       // the strip's second insert slot sits half a point below the first
    helpRefused,         // the AXHelp of the strip's slot controls fails (-25204)
    presentationOverflow, // the Mixer's control group lists more than 64 children
    stripEditsText,      // the focused strip shows a text insertion point and a selection, as while typed into
    strayChildRoleUnreadable, // the Mixer area lists one more child, no strip, whose AXRole read fails (-25204)
};

struct MixerFault {
    MixerFaultKind kind = MixerFaultKind::roleUnreadable;
    std::optional<std::uint64_t> track; // the strip's track; absent: every strip
};

// A strip's routing texts; absent means the default of its track type, "" means no slot.
struct StripRouting {
    std::optional<std::string> input;
    std::optional<std::string> output;
};

struct MixerState {
    MixerAreaForm area = MixerAreaForm::identifiedGroup;
    bool ownWindow = false; // shown in a window of its own instead of the main window
    bool presentNames = false; // every strip element carries its shown name in AXTitle, AXDescription and AXValue
    bool presentTitles = false; // every strip element carries its shown name in AXTitle and AXDescription
    // A rename leaves those titles on the old name (AXValue and the name field follow) until the
    // track's header is selected again, as a strip renewed through its header would show it; by track
    // id, the name still presented.
    bool titlesLagRenames = false;
    bool laggingTitlesStick = false; // selecting the header again does not renew them
    std::map<std::uint64_t, std::string> laggingTitles;
    // A header selected again renews its strip's presented titles.
    void noteHeaderSelected(std::uint64_t id) {
        if (!laggingTitlesStick) laggingTitles.erase(id);
    }
    // Every rename Logic Pro commits passes here before the track takes its new name.
    void noteRename(std::uint64_t id, bool stripKeepsOwnName, const std::string& from, const std::string& to) {
        if (titlesLagRenames && !stripKeepsOwnName && from != to) laggingTitles.try_emplace(id, from);
    }
    FaderWriteMode faderWrites = FaderWriteMode::unit;
    std::map<std::uint64_t, StripRouting> routing; // by track id
    std::vector<MixerFault> faults;
    std::map<std::uint64_t, StripSlots> slots; // by track id
    MixerPresentationState presentation;
    bool inspector = false; // the main window shows the Inspector's left strip (the selected track's)
    std::vector<SimEditorWindow> editors; // open plug-in editor windows, oldest first
    std::uint64_t nextEditorId = 1;
    MixerViewportState viewport; // Mixer/MixerViewport.cpp
    InputPopupState inputPopup;  // Mixer/MixerInputPopup.cpp
    RoutingPopupState routingPopups; // Mixer/RoutingPopups.cpp
    SendLevelEditorState sendLevelEditor; // Mixer/SendLevelEditor.cpp
    InsertPopupState insertPopup; // Mixer/InsertPopupMenu.cpp
    SelectionFollowState selectionFollow; // Mixer/SelectionFollow.cpp
    PluginEditorBehaviourState editorBehaviour; // Mixer/PluginEditorBehaviour.cpp
    ControlsViewState controlsView; // Mixer/ControlsView.cpp

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> focusedStrip; // keyboard focus rests on this strip
    std::optional<std::uint64_t> editingStrip; // its name editor is open
    std::string editBuffer;

    bool hasFault(MixerFaultKind kind, std::uint64_t track) const {
        for (const auto& f : faults)
            if (f.kind == kind && (!f.track || *f.track == track))
                return true;
        return false;
    }
};

// Raw fader positions 0...233 against the track's volume in dB (-96...6), linear.
constexpr int kFaderRawMax = 233;
double faderDecibels(int raw);
int faderRaw(double decibels);

} // namespace corvane::simlogic
