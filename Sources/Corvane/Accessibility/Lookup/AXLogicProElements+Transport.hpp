#pragma once
// The control bar and the transport bar, the transport state read from them, the owned
// transport activity observation, and the transport control finders.
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/SemanticSelector.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane::AXTrackBinding {
class Exposure;
}

namespace corvane::AXLogicProElements {

// ---- Control bar and transport bar ----

std::optional<AXElement> getControlBar(const AXElement& root, const AXHelpers::Runtime& ax);
std::optional<AXElement> getTransportBar(const Runtime& runtime);
std::vector<AXElement> transportContainerCandidates(const std::vector<AXElement>& groups, const Runtime& runtime);
std::vector<AXElement> narrowTransportCandidates(const std::vector<AXElement>& candidates,
                                                 const AXHelpers::Runtime& ax);
// The control bar and the Play check box as semantic selectors (the Play one is published for
// the qualification atlas; no lookup resolves it).
const SemanticSelector& controlBarSelector();
const SemanticSelector& transportPlayButtonSelector();
// The candidates that the control-bar selector accepts, each resolved alone.
std::vector<AXElement> matchControlBarSelector(const std::vector<AXElement>& candidates,
                                               const AXHelpers::Runtime& ax);

// ---- Transport state ----

// The state read, with what was actually seen of Play, Record and Cycle: an absent entry means
// the control was not observed, which callers must not take for "off".
struct TransportStateRead {
    TransportState state;
    TriState observedPlaying;
    TriState observedRecording;
    TriState observedCycle;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;
TransportStateRead readTransportStateObserved(const AXElement& root, const AXHelpers::Runtime& ax,
                                              const Clock& now = {});
TransportState readTransportState(const AXElement& root, const AXHelpers::Runtime& ax, const Clock& now = {});
bool collectKeySignaturePopups(const AXElement& element, int remainingDepth, std::vector<AXElement>& visited,
                               const AXHelpers::Runtime& ax, std::vector<AXElement>& found);
AXHelpers::Result<std::optional<std::string>> readOptionalTextAttribute(const AXElement& element,
                                                                        std::string_view attribute,
                                                                        const AXHelpers::Runtime& ax);
std::vector<std::pair<TransportPositionComponent, int64_t>> playheadComponents(std::optional<int64_t> bar,
                                                                               std::optional<int64_t> beat,
                                                                               std::optional<int64_t> division,
                                                                               std::optional<int64_t> tick);
std::optional<std::string> readKeySignature(const AXElement& root, const AXHelpers::Runtime& ax);
std::optional<std::vector<TransportPositionComponent>> parsePositionText(std::string_view text, bool shortFormsAllowed);

// ---- Transport activity observation ----

struct ObservedTransportActivity {
    AXElement controlBar;
    AXElement play;
    AXElement record;
    bool isPlaying = false;
    bool isRecording = false;
};

using AcquisitionError = SessionPopulationObservation::AcquisitionError;
// Answers true when the user is editing text.
using TextEditingGuard = std::function<bool()>;

// Failures of the checkpoint or the guard come back as the error; none means not observed.
std::expected<std::optional<ObservedTransportActivity>, AcquisitionError> observeTransportActivity(
    const AXElement& window, const Runtime& runtime, const std::shared_ptr<AXTrackBinding::Exposure>& exposure,
    const TextEditingGuard& guard = {});
std::expected<TriState, AcquisitionError> readToggleValue(const AXElement& element, const Runtime& runtime,
                                                          const TextEditingGuard& guard = {});
// The guard of the focus-guarded instance: Logic Pro's focused element is a text-editing one.
TextEditingGuard focusTextEditingGuard(std::optional<AXElement> logicApplication, const AXHelpers::Runtime& ax);

// ---- Transport control finders ----

std::optional<AXElement> findTransportButtonByDescription(const std::string& text, const Runtime& runtime);
std::optional<AXElement> findControlBarSlider(const Runtime& runtime);
std::optional<AXElement> findLabeledControl(const std::vector<AXElement>& candidates,
                                            const AXLocalePolicy::LabelSet& labelSet, const Runtime& runtime);
TriState readLabeledCheckboxState(const std::vector<AXElement>& candidates, const AXLocalePolicy::LabelSet& labelSet,
                                  const Runtime& runtime);
TriState readMainWindowCheckboxState(const AXLocalePolicy::LabelSet& labelSet, const Runtime& runtime);

// The transport's Play and Record check boxes read as one look at the main window: Record's read is
// answered the window, control bar and check boxes Play's read just found. Play is read first; Record
// is read only when `readRecord` accepts Play's state.
struct PlayAndRecordStates {
    TriState play;
    TriState record;
};
PlayAndRecordStates readMainWindowPlayAndRecord(const Runtime& runtime,
                                                const std::function<bool(const TriState&)>& readRecord = {});

}  // namespace corvane::AXLogicProElements
