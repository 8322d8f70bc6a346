#pragma once

// The stock Channel EQ's eight bands and its enabled state, read from its editor window while the
// window shows the Controls view: every row's raw control value paired with the text the host
// displays for it. The whole view is sampled twice, back to back, and a value is reported only when
// both samples agree; the held editor is proved again before every step, and whatever was not
// observed under that proof reads "context_ended". Nothing is written, pressed or waited for, and
// nothing fails: every problem is a status word in the result.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

namespace corvane::ChannelEQControlsStateReader {

// The status word that ended a read step: absent, ambiguous, malformed, unreadable, unsupported, unstable.
struct ObservationFailure {
    std::string status;
    bool operator==(const ObservationFailure&) const = default;
};

template <class T>
using Observed = std::expected<T, ObservationFailure>;

enum class FilterRole { highPass, lowShelf, parametric1, parametric2, parametric3, parametric4, highShelf, lowPass };
std::string rawValue(FilterRole role);

struct Band {
    int number = 0; // 1...8
    std::string name;
    FilterRole role = FilterRole::highPass;
    std::string secondLabel, secondKey; // "Slope"/"slope" on the cut bands, "Gain"/"gain" elsewhere
    std::string notApplicableKey;
};
const std::vector<Band>& bands();

// A field record: "read_status", "observed_raw", "raw_unit", "observed_display", "display_read_status".
using Field = nlohmann::json;

struct Sample {
    Field field;
    std::vector<AXElement> controls;
};
using SampleMap = std::map<std::string, Sample>;

Field failedField(const std::string& status);
Observed<std::pair<Field, std::vector<AXElement>>> readField(const AXElement& cell, const std::string& rowLabel,
                                                             const AXHelpers::Runtime& ax);
Observed<std::vector<AXElement>> childElements(const AXElement& element, const AXHelpers::Runtime& ax);
Observed<std::string> readRole(const AXElement& element, const AXHelpers::Runtime& ax);
Observed<double> readSliderValue(const AXElement& element, const AXHelpers::Runtime& ax);
bool sameControls(const std::vector<AXElement>& a, const std::vector<AXElement>& b);

// Whether the held editor still belongs to the requested track, slot and plug-in (the task's
// cancellation is tested beside it).
using HeaderProof = std::function<bool()>;

// The production proof: the Controls-view header check over the held target and editor window.
HeaderProof heldEditorProof(std::function<bool()> isAcquisitionLive, VerifiedPluginChecks::HeldTarget held,
                            AXElement editorWindow, AXLogicProElements::Runtime elements);

SampleMap takeSample(const AXElement& searchRoot, const AXHelpers::Runtime& ax, const HeaderProof& proof);
nlohmann::json bandRecord(const Band& band, bool contextHeld, const SampleMap& first, const SampleMap& second,
                          std::vector<std::string>& partialReasons);
// The seven-entry result ("bands", "complete", "partial_reasons", "plugin_enabled", "plugin_bypass",
// "observation_scope", "snapshot_atomic").
nlohmann::json read(const AXElement& searchRoot, const AXHelpers::Runtime& ax, const HeaderProof& proof);

} // namespace corvane::ChannelEQControlsStateReader
