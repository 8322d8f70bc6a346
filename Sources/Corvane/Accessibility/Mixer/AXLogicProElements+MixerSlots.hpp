#pragma once

// The strip's slots and what hangs off them: the send-slot census (by census ordinal, refusing on
// doubt), the insert slots in screen order told apart from the instrument slot, the plug-in slot
// states of the inventory, the plug-in editor windows and their parameter sliders, the Mixer's own
// presentation controls and the Inspector strip's track-type check. Nothing here presses anything.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"

namespace corvane::AXLogicProElements {

// ---- Send slots ----

struct AssignedSendMenuControl {
    std::int64_t ordinal = 0;
    AXElement group;
    AXElement list;   // the destination button, the group's second child
    AXElement bypass; // the bypass check box, the group's first child
    std::vector<AXElement> sourcePath; // the group first, the strip last
    AXElement parentProxy;             // the group's AXParent when the control was built
    std::optional<AXElement> level;    // the knob of a send recognised singly

    static bool equals(const AssignedSendMenuControl& a, const AssignedSendMenuControl& b);
};

struct EmptySendMenuControl {
    AXElement control;
    std::vector<AXElement> sourcePath;
};

using AssignedSendObserver = std::function<void(const AssignedSendMenuControl&)>;
using EmptySendObserver = std::function<void(const AXElement&, const std::vector<AXElement>&)>;

// Every send slot under the strip, in walk order; nothing when the census refuses.
std::optional<std::vector<SendSlotObservation>> sendSlotCensus(const AXElement& strip, const AXHelpers::Runtime& ax,
                                                               const AssignedSendObserver& assigned = {},
                                                               const EmptySendObserver& empty = {});
std::optional<AssignedSendMenuControl> assignedSendControl(const AXElement& strip, std::int64_t ordinal,
                                                           const AXHelpers::Runtime& ax);
std::optional<bool> readSendBypassState(const AXElement& group, const AXElement& checkbox,
                                        const AXHelpers::Runtime& ax);
// The element, its walk parents up to depth 1, then the strip; nothing on a cycle.
std::optional<std::vector<AXElement>> sourcePath(const std::vector<WalkEntry>& walk, std::size_t position,
                                                 const AXElement& strip);
bool verifySourcePath(const std::vector<AXElement>& path, const AXElement& element, const AXElement& expectedParent,
                      const AXHelpers::Runtime& ax);

// ---- Insert slots ----

enum class SlotReadStatus { empty, occupiedReadable, occupiedUnreadable, unclassified };
std::string slotReadStatusText(SlotReadStatus status); // "empty", "ok", "unreadable", "unclassified"
std::optional<SlotReadStatus> slotReadStatusFromText(std::string_view text);

struct PluginInsertSlot {
    std::int64_t index = 0;
    AXElement element;
    std::optional<std::string> name;
    std::optional<bool> isBypassed;
    SlotReadStatus readStatus = SlotReadStatus::empty;
};

struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    double top() const { return y; }
    double bottom() const { return y + height; }
};

struct MidiEffectSlotSearch {
    enum class Kind { found, none, unreadable };
    Kind kind = Kind::none;
    Frame frame;
};

struct IdentityTexts {
    std::optional<std::string> identifier, description, title;
};

std::vector<PluginInsertSlot> readPluginInsertSlots(const std::vector<AXElement>& children,
                                                    const AXHelpers::Runtime& ax);
bool classifyInsertSlotButton(const AXElement& element, const std::vector<AXElement>& children, std::size_t position,
                              const AXHelpers::Runtime& ax);
bool isInInsertSlotColumn(const AXElement& element, const std::vector<AXElement>& children, std::size_t position,
                          const AXHelpers::Runtime& ax);
bool looksLikeEmptySlotButton(const AXElement& element, const AXHelpers::Runtime& ax);
bool isOccupiedInsertSlotRow(const AXElement& element, const AXHelpers::Runtime& ax);
bool isNonInsertSlotText(const std::string& text);
bool elementsMentionLabel(const std::vector<AXElement>& elements, const AXLocalePolicy::LabelSet& set,
                          const AXHelpers::Runtime& ax);
std::optional<bool> readInsertBypassState(const AXElement& slot, const AXHelpers::Runtime& ax);
std::vector<PluginInsertSlot> classifyInsertSlotStructurally(const std::vector<PluginInsertSlot>& slots,
                                                             const std::vector<AXElement>& children,
                                                             const AXHelpers::Runtime& ax);
MidiEffectSlotSearch findMidiEffectSlotFrame(const std::vector<AXElement>& children, const AXHelpers::Runtime& ax);
std::optional<Frame> readFiniteFrame(const AXElement& element, const AXHelpers::Runtime& ax);
IdentityTexts readIdentityTexts(const AXElement& element, const AXHelpers::Runtime& ax);
// The lowercased identity text: identifier, description and title, present values joined by a space.
std::string readIdentityText(const AXElement& element, const AXHelpers::Runtime& ax);
// A slot button's readable texts for label matching: AXHelp, then the identity texts, lowercased and
// joined by a space.
std::string readInsertSlotHelp(const AXElement& button, const AXHelpers::Runtime& ax);

// The strip's plug-ins (occupied, readable slots) or nothing when the list was not observed; sets
// `pluginsFullyObserved` on the record whenever the strip's children read.
std::optional<std::vector<PluginSlotState>> pluginSlotStates(const AXElement& strip, const AXHelpers::Runtime& ax,
                                                             ChannelStripState& state);

// ---- Plug-in editor windows ----

struct PluginEditorWindowCandidate {
    AXElement element;
    std::string title;
    std::vector<std::pair<AXElement, std::optional<std::string>>> directChildren;
};

struct PluginSliderLookup {
    enum class Kind { found, none, ambiguous };
    Kind kind = Kind::none;
    std::optional<AXElement> slider;
};

struct PluginEditorWindowLookup {
    enum class Kind { found, readFailed, noMatchingPlugin, notFound, ambiguous };
    Kind kind = Kind::notFound;
    std::optional<AXElement> window;               // found
    std::optional<AXHelpers::AXStatusError> error; // readFailed
    std::vector<std::string> seenTexts;            // noMatchingPlugin
};

struct PluginWindowTexts {
    std::vector<std::string> texts;
    std::optional<AXHelpers::AXStatusError> firstFailure;
};

AXHelpers::Result<std::vector<PluginEditorWindowCandidate>> pluginWindowCensus(const Runtime& runtime);
AXHelpers::Result<bool> elementCarriesLabel(const AXElement& element, const AXLocalePolicy::LabelSet& set,
                                            const AXHelpers::Runtime& ax);
PluginWindowTexts
pluginWindowTexts(const std::vector<std::pair<AXElement, std::optional<std::string>>>& directChildren,
                  const AXHelpers::Runtime& ax);
bool matchPluginWindow(const std::vector<std::string>& texts, const std::string& stockPluginId,
                       const std::string& windowTitle, const std::string& trackName);
AXHelpers::Result<std::vector<AXElement>> findPluginWindowByName(const std::string& trackName,
                                                                 const std::string& stockPluginId,
                                                                 const Runtime& runtime);
PluginEditorWindowLookup uniquePluginEditorWindow(const std::string& trackName, const std::string& stockPluginId,
                                                  const std::optional<std::string>& parameterName,
                                                  bool sliderRequired, const Runtime& runtime);
AXHelpers::Result<PluginSliderLookup> findSliderByDescription(const AXElement& root, const std::string& parameterName,
                                                              const AXHelpers::Runtime& ax);
AXHelpers::Result<std::vector<AXElement>> pluginWindows(const Runtime& runtime);
std::optional<std::string> trackNameAtIndex(int index, const Runtime& runtime);
std::optional<std::map<int, std::string>> trackNamesByIndex(const Runtime& runtime);

// ---- Mixer presentation ----

// The default presentation: no mode, the eight type-filter keys all unknown.
SessionPopulationObservation::MixerPresentation defaultMixerPresentation();
// Only a step check (cancellation, gate, deadline, text editing) ends the read with an error.
std::expected<MixerPresentationRead, AcquisitionError>
readMixerPresentation(const MixerAreaBinding& binding, const AXHelpers::Runtime& ax,
                      const std::function<bool()>& textEditingProbe = {});

// ---- Inspector strip ----

struct InspectorTrackTypeVerdict {
    enum class Kind { noVerdict, instrumentFamily, exact };
    Kind kind = Kind::noVerdict;
    TrackType type = TrackType::unknown; // exact: audio or externalMIDI
    bool operator==(const InspectorTrackTypeVerdict&) const = default;
};

// Pauses go through `sleepMicros` (the runtime's sleep when absent).
InspectorTrackTypeVerdict inspectorStripTrackType(const std::string& name, int reads,
                                                  std::uint32_t intervalMicroseconds, const Runtime& runtime,
                                                  const std::function<void(std::uint32_t)>& sleepMicros = {});
std::optional<AXElement> soleInspectorStrip(const std::string& name, const AXElement& window,
                                            const AXHelpers::Runtime& ax);
std::optional<std::vector<std::string>> readStripHelpTitles(const AXElement& strip, const AXHelpers::Runtime& ax);
InspectorTrackTypeVerdict classifyStripHelpTitles(const std::vector<std::string>& titles);

} // namespace corvane::AXLogicProElements

// The stock plug-in alias table (`stockPluginAliasTable`) is the catalogue's.
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
