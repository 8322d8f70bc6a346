#pragma once

// The one road of the four verified plug-in parameter operations, from a validated request to an
// acquired editor and back: how the parameter's control is matched (a slider by its description, or
// a Controls-view row), the track bound to its Mixer strip and, for a write, selected and proven by
// read-back, the strip's inserts read whole and the target insert proven to hold the plug-in, then
// the acquisition and the access core, and last the completion that closes what was opened and
// proves a read's target once more. Nothing before the acquisition presses anything in a plug-in
// window; a write's track selection is the one change the driver itself makes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"
#include "Corvane/Accessibility/Plugins/PluginWindowAcquisition.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"

namespace corvane::VerifiedPluginChecks {

// What an access carries beyond what acquisition, rechecks and closing look at.
struct VerifiedAccessValues {
    std::string readUnit; // a read: reported as "raw_unit"
    double requested = 0; // a write
    std::optional<SliderIncrementWalk::Target> walkTarget;
    std::string displayUnit; // a write: reported as "display_unit"
    int budget = 0;          // a write: the most slider steps
};

// How the driver matched the parameter's control, and what else the access core needs of the
// request.
struct AccessCoreInputs {
    VerifiedAccessValues values;
    std::optional<ControlsViewParameterReader::Kind> controlsViewKind;
    std::optional<std::string> controlsViewRowLabel;
    bool controlsViewCheckbox = false;
    std::string sliderDescription;
    std::string writeMethod;
    double tolerance = 1.0;
    std::string paramKey;
    std::string paramName; // the parameter as the request named it
    ChannelParams params;
};

// The access core as the driver hands it to the acquisition.
using VerifiedParameterAccessCore = std::function<std::pair<std::string, bool>(
    const AXElement& window, const PluginWindowAcquisition& request, VerifiedRequestCells& cells,
    const AccessCoreInputs& inputs)>;

// The acquisition's view services and the core. Absent view services: the Controls-view writer's
// own (production); tests may bring theirs.
struct VerifiedOperationServices {
    ViewSwitch viewSwitch;
    EntryViewRestorer restoreEntryView;
    ControlsRowsReader controlsTableRows;
    VerifiedParameterAccessCore core;
};

struct VerifiedOperationRequest {
    std::string operationName;
    ChannelParams params;
    int trackIndex = 0;
    int insertIndex = 0;
    std::string pluginID;
    std::string paramKey;
    std::string paramAlias;
    VerifiedParameterAccess access;
    VerifiedAccessValues values;
    std::string writeMethod;
    bool readsControlsViewCheckbox = false;
    std::optional<ControlsViewParameterReader::Kind> controlsViewKind;
    AXLogicProElements::Runtime runtime;
    StockPluginEntryLookup lookup;
    EditorOpener opener;
    std::function<PopupMenuState(const AXLogicProElements::Runtime&)> popupMenuProbe;
    VerifiedOperationServices services;
};

// The three-key "target_identity" of every payload the driver and the acquisition build.
nlohmann::json verifiedTargetIdentity(int trackIndex, int insertIndex, const std::string& pluginID);

// The indices of the occupied, readable slots whose name the stock alias table maps to `pluginID`.
std::vector<int> sameInsertIndices(const std::vector<AXLogicProElements::PluginInsertSlot>& slots,
                                   const std::string& pluginID);

// The driver; never throws. The flag is set for every refusal of the driver; after the hand-over it
// is the completion's.
std::pair<std::string, bool> runVerifiedPluginOperation(const VerifiedOperationRequest& request);

// The completion of one acquisition's answer: the close of a refusal, a read's ended context or
// stale target turned into its failure, and the editors still listed as opened closed.
struct VerifiedCompletion {
    std::string operationName;
    VerifiedParameterAccess access;
    std::optional<ControlsViewParameterReader::Kind> controlsViewKind;
    HeldTarget held; // binding, insert index, driver's slots, plug-in id, window title
    int trackIndex = 0;
    AXLogicProElements::Runtime runtime;
};
std::pair<std::string, bool> completeVerifiedOperation(const std::pair<std::string, bool>& acquired,
                                                       const VerifiedCompletion& completion,
                                                       VerifiedRequestCells& cells);

} // namespace corvane::VerifiedPluginChecks
