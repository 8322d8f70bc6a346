#pragma once

// The read-only interface probes of the command line. Each looks at Logic Pro's interface once
// through the live Accessibility lookups, prints one JSON text on standard output and answers 0 or 1.
// None of them presses, selects, focuses or writes anything.
//
// The lookups are reached through `InterfaceProbeRuntime`, a record of closures over the
// Accessibility layer's readers, so the probes run against substitutes in tests.

#include "Corvane/Server/CommandLine/CommandLineEnvironment.hpp"

#include "Platform/AX/AXValue.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {
namespace AXLogicProElements {
struct Runtime;
}

using ProbeElement = platform::AXElement;

struct EventListCell {
    std::optional<double> sliderValue;
    std::optional<std::string> valueDescription;
};
using EventListProbeRow = std::map<std::string, EventListCell>; // column identifier → cell

struct EventListTableReading {
    std::vector<std::string> liveColumns;
    std::vector<EventListProbeRow> rows;
    std::map<std::string, int> firstRowCellChildren;
};

struct EventListWindowReading {
    int totalRows = 0;
    std::vector<int> readableIndices;
    std::map<int, EventListProbeRow> cells;
    std::map<int, std::string> unreadable;
    std::vector<std::string> liveColumns;
};

struct AtlasProbeOutcome {
    enum class Kind { noBaselines, notArmed, diffed };
    int pairs = 0;
    std::vector<std::string> dropped;
    std::vector<std::string> scopes;
    Kind kind = Kind::noBaselines;
    std::string reason;                                      // noBaselines
    std::string verdict;                                     // diffed: reuseFull, readOnlyOnly, failClosedMutation
    std::vector<std::pair<std::string, std::string>> drifts; // diffed: selector id, drift status (case names)
    std::vector<std::string> unmeasured;                     // diffed
};

struct LabelLookup {
    std::optional<ProbeElement> element; // the one match, or none when none or several matched
    int count = 0;
    std::vector<ProbeElement> candidates;
};

/// The outcome of looking for the Mixer area: found, none, or the read failed.
struct MixerLookup {
    enum class Kind { found, none, readError };
    Kind kind = Kind::none;
    std::optional<ProbeElement> mixer;
};

enum class HeaderButton { mute, solo, arm };

class InterfaceProbeRuntime {
public:
    // Event List readers (their error texts are printed as given).
    std::function<std::expected<EventListWindowReading, std::string>()> probeEventListWindow;
    std::function<std::expected<EventListTableReading, std::string>()> probeEventList;

    // Window and element lookups.
    std::function<std::optional<ProbeElement>()> findMainWindow;
    std::function<std::optional<ProbeElement>(const ProbeElement& window)> getControlBar;
    std::function<std::optional<std::string>(const ProbeElement&)> description;
    /// Descendants of `root` of `role` within `depth` whose title or description matches the label
    /// given verbatim (exact-strict matching, no variants).
    std::function<LabelLookup(const ProbeElement& root, const std::string& role, const std::string& label, int depth)>
        findDescendantByLabel;
    std::function<std::vector<ProbeElement>(const ProbeElement& root, const std::string& role, int depth)> collectDescendants;
    std::function<std::vector<std::string>(const std::vector<ProbeElement>&)> describeElements;

    // Selector atlas drift against the environment's baselines.
    std::function<std::expected<AtlasProbeOutcome, UnavailableService>()> atlasDiff;

    /// The snapshot node tree of `root` down to `depthLimit`, as its JSON document form; when
    /// `normaliseWithLabel` is given the captured root is normalised for comparison with it.
    std::function<std::expected<nlohmann::json, UnavailableService>(const ProbeElement& root, int depthLimit,
                                                                    const std::optional<std::string>& normaliseWithLabel)>
        captureSnapshot;
    /// The snapshot's label-normalised scopes ("control-bar").
    std::function<bool(const std::string& scope)> isLabelNormalisedScope;

    // The lookups the selection census measures.
    std::function<bool(const ProbeElement&)> isTrackHeadersGroup;
    std::function<bool(const ProbeElement&)> looksLikeTransportContainer;
    std::function<std::vector<ProbeElement>(const std::vector<ProbeElement>&)> narrowTransportBar;
    std::function<std::vector<std::string>()> playheadPositionLabels;
    std::function<std::vector<ProbeElement>()> trackHeaders;
    std::function<std::vector<ProbeElement>(const std::vector<ProbeElement>& checkboxes, HeaderButton)> resolveHeaderButton;
    std::function<std::vector<ProbeElement>(const std::vector<ProbeElement>& sliders)> resolvePanControl;
    std::function<MixerLookup(const ProbeElement& window)> findMixerGroup;
    std::function<std::optional<std::vector<ProbeElement>>(const ProbeElement&)> readChildren;
    std::function<std::vector<ProbeElement>(const std::vector<ProbeElement>&)> filterLayoutItems;
    std::function<bool(const ProbeElement& slider)> volumeFaderSelectorChooses;
    std::function<bool(const ProbeElement& slider)> classifiesAsPan;

    /// The runtime of a build without the Accessibility lookups: no main window is ever found, and the
    /// Event List reader, the snapshot and the selector atlas are not available.
    static std::shared_ptr<InterfaceProbeRuntime> withoutInterface();
    /// The runtime over Logic Pro's interface lookups. Readers this build does not carry stay absent
    /// and the probes report them as not available.
    static std::shared_ptr<InterfaceProbeRuntime> overLookups(AXLogicProElements::Runtime lookups);
};

/// The probe options, in the order the router tests them.
enum class InterfaceProbe { eventListWindow, eventList, locatorCensus, atlasDiff, axSnapshot, selectionCensus };

int runInterfaceProbe(InterfaceProbe probe, const CommandLineEnvironment& environment);

} // namespace corvane
