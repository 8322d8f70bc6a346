#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

/// The ten MCP tools, in the order of the tool groups of the operation table.
enum class ToolID {
    logicTransport,
    logicMixer,
    logicNavigate,
    logicAudio,
    logicSystem,
    logicPlugins,
    logicEdit,
    logicProject,
    logicMidi,
    logicTracks,
};

inline constexpr std::size_t toolCount = 10;

/// "logic_" followed by the tool's area.
std::string_view rawValue(ToolID tool);
/// Exact match among the ten tool names; anything else is no tool.
std::optional<ToolID> toolIDFromRawValue(std::string_view text);
/// The area word of a tool ("transport" for logic_transport).
std::string_view toolArea(ToolID tool);

/// The operations behind the tools. Declaration order is the order of `allOperationIDs()`.
enum class OperationID {
    transportPlay,
    transportStop,
    transportRecord,
    transportPause,
    transportRewind,
    transportFastForward,
    transportToggleCycle,
    transportToggleMetronome,
    transportSetTempo,
    transportGotoPosition,
    transportSetCycleRange,
    transportToggleCountIn,
    transportToggleAutopunch,
    mixerSetVolume,
    mixerSetPan,
    mixerSetMasterVolume,
    mixerSetPluginParam,
    mixerInsertPlugin,
    mixerBank,
    mixerSetOutputVerified,
    mixerGetOutputVerified,
    mixerGetInputBusVerified,
    mixerSetInputBusVerified,
    mixerSetSendOutputVerified,
    mixerGetSendDestinationVerified,
    mixerGetSendBypassVerified,
    mixerSetSendBypassVerified,
    mixerSetSendLevelVerified,
    mixerSetSendModeVerified,
    navigateGotoBar,
    navigateGotoMarker,
    navigateCaptureMarkers,
    navigateCreateMarker,
    navigateDeleteMarker,
    navigateRenameMarker,
    navigateZoomToFit,
    navigateSetZoom,
    navigateToggleView,
    audioAnalyzeFile,
    audioAnalyzeSpectrum,
    audioRecommendEQ,
    audioCompareSpectra,
    systemHealth,
    systemPermissions,
    systemRefreshCache,
    systemListRecentTraces,
    systemGetTrace,
    systemClearTraces,
    systemExportSupportBundle,
    systemHelp,
    systemSagaPreflight,
    systemSagaExecute,
    systemSagaStatus,
    systemSagaCancel,
    systemSetupArmKey,
    systemSetupControlSurface,
    pluginsGetInventory,
    pluginsGetParamVerified,
    pluginsPlanParameterChanges,
    pluginsGetChannelEQStateVerified,
    pluginsSetParamVerified,
    pluginsSetEQBandVerified,
    pluginsInsertVerified,
    editUndo,
    editRedo,
    editCut,
    editCopy,
    editPaste,
    editDelete,
    editSelectAll,
    editSplit,
    editJoin,
    editQuantize,
    editBounceInPlace,
    editNormalize,
    editDuplicate,
    editToggleStepInput,
    editMoveToPlayhead,
    projectNew,
    projectOpen,
    projectSave,
    projectSaveAs,
    projectClose,
    projectBounce,
    projectIsRunning,
    projectLaunch,
    projectQuit,
    projectGetRegions,
    projectExportPlan,
    projectExportRun,
    projectExportResume,
    projectAudit,
    projectCleanupPlan,
    projectInspectSession,
    projectPlanSessionRepair,
    projectApplySessionRepair,
    projectCleanupApply,
    midiSendNote,
    midiSendChord,
    midiSendCC,
    midiSendProgramChange,
    midiSendPitchBend,
    midiSendAftertouch,
    midiSendSysEx,
    midiPlaySequence,
    midiImportFile,
    midiExportTrackMIDI,
    midiReadTrackNotes,
    midiListPorts,
    midiCreateVirtualPort,
    midiStepInput,
    midiMMCPlay,
    midiMMCStop,
    midiMMCRecord,
    midiMMCLocate,
    tracksSelect,
    tracksCreateAudio,
    tracksCreateInstrument,
    tracksCreateDrummer,
    tracksCreateExternalMIDI,
    tracksDelete,
    tracksDuplicate,
    tracksRename,
    tracksMute,
    tracksSolo,
    tracksArm,
    tracksArmOnly,
    tracksRecordSequence,
    tracksSortVerified,
    tracksSetAutomation,
    tracksSetInstrument,
    tracksListLibrary,
    tracksScanLibrary,
    tracksResolvePath,
    tracksScanPluginPresets
};

inline constexpr std::size_t operationCount = 135;

/// Area, a full stop and the command, e.g. "transport.play".
std::string_view rawValue(OperationID id);
/// Exact, case-sensitive match of the whole text; anything else is no operation.
std::optional<OperationID> operationIDFromRawValue(std::string_view text);
/// All operations in declaration order.
std::span<const OperationID> allOperationIDs();
/// The part of the raw value after the full stop.
std::string_view operationCommand(OperationID id);

/// Operation ids travel in JSON documents (saga steps) as their text. Reading anything but one of
/// the 135 texts throws nlohmann::json::type_error (not a string) or out_of_range (unknown text).
void to_json(nlohmann::json& j, OperationID id);
void from_json(const nlohmann::json& j, OperationID& id);

/// The capability an operation exercises; any text makes one.
struct CapabilityID {
    std::string rawValue;
    friend bool operator==(const CapabilityID&, const CapabilityID&) = default;
    friend auto operator<=>(const CapabilityID&, const CapabilityID&) = default;
};

} // namespace corvane
