/*
 * Holds the fixed table of operations, answers lookups into it, and checks it against a second,
 * separately written list of commands. Declared rows carry what differs per operation;
 * `buildSpecs` expands them once into full specs, adding derived parameter names, index binding,
 * dirty sections and trace availability from the small per-operation sets further down.
 * `findSpec`, `spec` and `commandsForTool` read that one cached table, so their results agree.
 * `tableProblems` flattens the same table to text and passes it to `validate`, which returns
 * readable differences. An operation has to be added both as a row and in its tool's expected
 * commands.
 */
#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "Corvane/Core/Registry/FeatureFlags.hpp"

namespace corvane::OperationRegistry {

namespace {

// One declared row: the policies that differ per operation and the base parameter names. The
// build rules add the rest (retry, capability, dirty sections, index binding, target names).
struct DeclaredRow {
    // Besides keying the row, the ID supplies the command text and the capability text of the
    // finished spec, so neither is written out in the row.
    OperationID id;
    // `buildSpecs` also reads this to decide whether dirty sections apply: only `logicProject`
    // rows can receive any.
    ToolID tool;
    // Together with `target` this decides the index binding. A read-only row gets no binding even
    // when it accepts a stable target, as `mixerGetOutputVerified` does.
    Mutability mutability;
    // Copied into the spec unchanged. Each row at `l2` or `l3` also lists "confirmed" among its
    // base names; of the `l1` rows only the session repair and cleanup apply rows do. Raising a
    // level therefore goes together with checking the base names.
    ConfirmationPolicy confirmation;
    // With `acceptsStableTarget`, `makeAllowedParams` adds "target_ref" and "project_ref", so such
    // rows leave both out of their base names. `projectInspectSession` has no target policy and
    // lists "project_ref" itself for that reason.
    TargetPolicy target;
    // Independent of mutability: several read-only rows, such as `pluginsGetParamVerified`,
    // require a readback, while many mutating ones ask for no verification.
    VerificationPolicy verification;
    // The values `short_` and `long_` carry an underscore because the bare words are C++ keywords.
    DeadlineClass deadline;
    // The declared value stands except for the operations in `traceOperations`, where `buildSpecs`
    // replaces it according to the trace flag.
    AvailabilityPolicy availability;
    // Only the starting set. The full set of accepted names comes from `makeAllowedParams`, so a
    // name missing here may still be allowed, such as "expected_name" on `tracksDelete`.
    std::set<std::string> baseParams;
};

// Tool by tool in ToolID order; within a tool in OperationID order, except that the Channel EQ
// read precedes plan_parameter_changes.
const std::vector<DeclaredRow>& declaredRows() {
    // Rows are filled by position, so the values must follow the field order of `DeclaredRow`. The
    // enums are distinct types, so most swaps fail to compile. The static is built on the first
    // call and `specs` keeps the row order, which makes this the order in which table scans meet
    // the operations.
    static const std::vector<DeclaredRow> rows = {
        {OperationID::transportPlay, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportStop, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportRecord, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportPause, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportRewind, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportFastForward, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportToggleCycle, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportToggleMetronome, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportSetTempo, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bpm", "tempo"}},
        {OperationID::transportGotoPosition, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bar", "position"}},
        {OperationID::transportSetCycleRange, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::unsupported, {"end", "start"}},
        {OperationID::transportToggleCountIn, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::transportToggleAutopunch, ToolID::logicTransport, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::mixerSetVolume, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "track", "value", "volume"}},
        {OperationID::mixerSetPan, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "pan", "track", "value"}},
        {OperationID::mixerSetMasterVolume, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"value", "volume"}},
        {OperationID::mixerSetPluginParam, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"insert", "param", "track", "value"}},
        {OperationID::mixerInsertPlugin, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel_configuration", "configuration", "confirmed", "index", "insert", "name", "plugin", "plugin_name", "slot", "track", "track_index"}},
        {OperationID::mixerBank, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"count", "direction"}},
        {OperationID::mixerSetOutputVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"destination", "expected_current", "index", "track"}},
        {OperationID::mixerGetOutputVerified, ToolID::logicMixer, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::mixerGetInputBusVerified, ToolID::logicMixer, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::mixerSetInputBusVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"destination", "expected_current", "replace_existing"}},
        {OperationID::mixerSetSendOutputVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"destination", "expected_current", "ordinal", "replace_existing"}},
        {OperationID::mixerGetSendDestinationVerified, ToolID::logicMixer, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"ordinal"}},
        {OperationID::mixerGetSendBypassVerified, ToolID::logicMixer, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"ordinal"}},
        {OperationID::mixerSetSendBypassVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bypassed", "expected_current", "ordinal"}},
        {OperationID::mixerSetSendLevelVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"expected_current", "level_db", "ordinal"}},
        {OperationID::mixerSetSendModeVerified, ToolID::logicMixer, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"expected_current", "mode", "ordinal"}},
        {OperationID::navigateGotoBar, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bar"}},
        {OperationID::navigateGotoMarker, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "name"}},
        {OperationID::navigateCaptureMarkers, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::navigateCreateMarker, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"name"}},
        {OperationID::navigateDeleteMarker, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index"}},
        {OperationID::navigateRenameMarker, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "name"}},
        {OperationID::navigateZoomToFit, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::navigateSetZoom, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"axis", "direction", "level"}},
        {OperationID::navigateToggleView, ToolID::logicNavigate, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"view", "visible"}},
        {OperationID::audioAnalyzeFile, ToolID::logicAudio, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"expected_channel_count", "expected_duration_seconds", "expected_sample_rate", "max_decoded_frames", "max_duration_drift_seconds", "max_input_duration_seconds", "max_input_file_size_bytes", "max_peak_dbfs", "max_silence_ratio", "maximum_decoded_frames", "maximum_duration_drift_seconds", "maximum_input_duration_seconds", "maximum_input_file_size_bytes", "maximum_peak_dbfs", "maximum_silence_ratio", "min_duration_seconds", "min_file_size_bytes", "minimum_duration_seconds", "minimum_file_size_bytes", "near_silence_dbfs", "near_silence_threshold_dbfs", "output_root", "path"}},
        {OperationID::audioAnalyzeSpectrum, ToolID::logicAudio, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"path", "target_curve"}},
        {OperationID::audioRecommendEQ, ToolID::logicAudio, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"minimum_level", "path"}},
        {OperationID::audioCompareSpectra, ToolID::logicAudio, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"after_path", "before_path", "comparison_mode", "output_root"}},
        {OperationID::systemHealth, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::systemPermissions, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::systemRefreshCache, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::systemListRecentTraces, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"limit"}},
        {OperationID::systemGetTrace, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"trace_id"}},
        // Clearing touches only this process's diagnostic store, never Logic Pro: it takes no mutation gate
        // (its own confirmation and receipt guard it), so it still answers while a saga or export runs.
        {OperationID::systemClearTraces, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"confirmed"}},
        {OperationID::systemExportSupportBundle, ToolID::logicSystem, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"dir"}},
        {OperationID::systemHelp, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"category"}},
        {OperationID::systemSagaPreflight, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"idempotency_key", "steps"}},
        {OperationID::systemSagaExecute, ToolID::logicSystem, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"confirmed_plan_hash", "idempotency_key", "steps"}},
        {OperationID::systemSagaStatus, ToolID::logicSystem, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"idempotency_key"}},
        {OperationID::systemSagaCancel, ToolID::logicSystem, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"idempotency_key"}},
        {OperationID::systemSetupArmKey, ToolID::logicSystem, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"consent"}},
        {OperationID::systemSetupControlSurface, ToolID::logicSystem, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"consent"}},
        {OperationID::pluginsGetInventory, ToolID::logicPlugins, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "reveal_mixer", "track", "track_index"}},
        {OperationID::pluginsGetParamVerified, ToolID::logicPlugins, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"insert", "param", "plugin", "plugin_id", "plugin_name", "track", "unit"}},
        {OperationID::pluginsGetChannelEQStateVerified, ToolID::logicPlugins, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"insert", "plugin", "plugin_id", "plugin_name", "project_expected_path", "track"}},
        {OperationID::pluginsPlanParameterChanges, ToolID::logicPlugins, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"changes", "insert", "plugin", "plugin_id", "plugin_name", "track"}},
        {OperationID::pluginsSetParamVerified, ToolID::logicPlugins, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"insert", "mode", "param", "plugin", "plugin_id", "plugin_name", "project_expected_path", "track", "unit", "value"}},
        {OperationID::pluginsSetEQBandVerified, ToolID::logicPlugins, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"band", "insert", "mode", "parameter", "project_expected_path", "track", "unit", "value"}},
        {OperationID::pluginsInsertVerified, ToolID::logicPlugins, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"insert", "mode", "plugin", "plugin_id", "plugin_name", "project_expected_path", "slot", "track"}},
        {OperationID::editUndo, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editRedo, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editCut, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editCopy, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editPaste, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editDelete, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editSelectAll, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editSplit, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editJoin, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editQuantize, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"grid", "value"}},
        {OperationID::editBounceInPlace, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::editNormalize, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::requiresKeyBinding, {}},
        {OperationID::editDuplicate, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::requiresKeyBinding, {}},
        {OperationID::editToggleStepInput, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::requiresKeyBinding, {}},
        {OperationID::editMoveToPlayhead, ToolID::logicEdit, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectNew, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l1, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectOpen, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"confirmed", "path"}},
        {OperationID::projectSave, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l1, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectSaveAs, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"confirmed", "path"}},
        {OperationID::projectClose, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l3, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"confirmed", "saving"}},
        {OperationID::projectBounce, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"confirmed"}},
        {OperationID::projectIsRunning, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectLaunch, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l1, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectQuit, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l3, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"confirmed"}},
        {OperationID::projectGetRegions, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectExportPlan, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"artifact", "artifacts", "collision_policy", "kind", "naming_policy", "outputRoot", "output_root", "path", "project", "projects"}},
        {OperationID::projectExportRun, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"artifact", "artifacts", "collision_policy", "confirmed", "kind", "naming_policy", "outputRoot", "output_root", "path", "project", "projects"}},
        {OperationID::projectExportResume, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"artifact", "artifacts", "collision_policy", "confirmed", "kind", "naming_policy", "outputRoot", "output_root", "path", "project", "projects"}},
        {OperationID::projectAudit, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectCleanupPlan, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::projectInspectSession, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"allow_ui_navigation", "domains", "project_ref", "scope", "snapshot_id"}},
        {OperationID::projectPlanSessionRepair, ToolID::logicProject, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"allow_create_aux", "allow_replace_send", "allow_stack_membership_change", "digest", "names", "on_ambiguity", "plan_id", "policy", "snapshot_id"}},
        {OperationID::projectApplySessionRepair, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l1, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"confirmed", "digest", "idempotency_key", "plan_id"}},
        {OperationID::projectCleanupApply, ToolID::logicProject, Mutability::mutating, ConfirmationPolicy::l1, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"confirmed", "name", "names", "new_name", "stepId", "step_id"}},
        {OperationID::midiSendNote, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "duration_ms", "note", "port", "velocity"}},
        {OperationID::midiSendChord, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "duration_ms", "notes", "port", "velocity"}},
        {OperationID::midiSendCC, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "controller", "port", "value"}},
        {OperationID::midiSendProgramChange, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "port", "program"}},
        {OperationID::midiSendPitchBend, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "port", "value"}},
        {OperationID::midiSendAftertouch, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"channel", "port", "value"}},
        {OperationID::midiSendSysEx, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bytes", "data"}},
        {OperationID::midiPlaySequence, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"notes", "port"}},
        {OperationID::midiImportFile, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"path"}},
        {OperationID::midiExportTrackMIDI, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"allow_temporary_track_rename", "path"}},
        {OperationID::midiReadTrackNotes, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"allow_temporary_track_rename"}},
        {OperationID::midiListPorts, ToolID::logicMidi, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::midiCreateVirtualPort, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"name"}},
        {OperationID::midiStepInput, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"duration", "note"}},
        {OperationID::midiMMCPlay, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::midiMMCStop, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::midiMMCRecord, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::midiMMCLocate, ToolID::logicMidi, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::bestEffort, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"bar", "time"}},
        {OperationID::tracksSelect, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "name", "track"}},
        {OperationID::tracksCreateAudio, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::tracksCreateInstrument, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::tracksCreateDrummer, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::tracksCreateExternalMIDI, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::tracksDelete, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "track"}},
        {OperationID::tracksDuplicate, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "track"}},
        {OperationID::tracksRename, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "name", "track"}},
        {OperationID::tracksMute, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"enabled", "index", "track"}},
        {OperationID::tracksSolo, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"enabled", "index", "track"}},
        {OperationID::tracksArm, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"enabled", "index", "track"}},
        {OperationID::tracksArmOnly, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "track"}},
        {OperationID::tracksRecordSequence, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"bar", "notes", "tempo"}},
        {OperationID::tracksSortVerified, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::l2, TargetPolicy::none, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"confirmed", "criterion", "expected_order"}},
        {OperationID::tracksSetAutomation, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"index", "mode", "track"}},
        {OperationID::tracksSetInstrument, ToolID::logicTracks, Mutability::mutating, ConfirmationPolicy::none, TargetPolicy::acceptsStableTarget, VerificationPolicy::readbackRequired, DeadlineClass::medium, AvailabilityPolicy::defaultInstall, {"category", "index", "path", "preset"}},
        {OperationID::tracksListLibrary, ToolID::logicTracks, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {}},
        {OperationID::tracksScanLibrary, ToolID::logicTracks, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"mode"}},
        {OperationID::tracksResolvePath, ToolID::logicTracks, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::short_, AvailabilityPolicy::defaultInstall, {"path"}},
        {OperationID::tracksScanPluginPresets, ToolID::logicTracks, Mutability::readOnly, ConfirmationPolicy::none, TargetPolicy::none, VerificationPolicy::none, DeadlineClass::long_, AvailabilityPolicy::defaultInstall, {"submenuOpenDelayMs"}},
    };
    return rows;
}

// Joins with ", " between items: {"a", "b"} gives "a, b" and an empty list gives an empty string.
// `validate` uses it for lists of owned strings; `joinedViews` does the same for views.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        // The test looks at the text so far, not at the item's position, so empty items at the
        // front add no separator: {"", "a"} gives "a".
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

} // namespace

// Chooses how strictly a mutating, target-accepting operation ties a track index to a target. For
// example `mixerSetSendLevelVerified` gives `refRequired`, `tracksDelete` gives `corroborated`,
// `tracksMute` falls through to `legacyIndexAllowed`, and the read-only `mixerGetOutputVerified`
// gives no value.
std::optional<IndexBindingPolicy> indexBindingPolicy(OperationID id, TargetPolicy target, Mutability mutability) {
    // This comes before the set lookups, so listing an operation in either set has no effect
    // unless its row is mutating and accepts a stable target.
    if (target != TargetPolicy::acceptsStableTarget || mutability != Mutability::mutating) return std::nullopt;
    // Tested first, so an operation placed in both sets would take the stricter `refRequired`. The
    // two sets share no operation at present.
    if (refRequiredOperations().contains(id)) return IndexBindingPolicy::refRequired;
    if (corroboratedOperations().contains(id)) return IndexBindingPolicy::corroborated;
    // The default for a newly added mutating operation with a stable target. One that needs more
    // than an index must be entered in one of the two sets explicitly.
    return IndexBindingPolicy::legacyIndexAllowed;
}

// Builds the union of the row's base names, any extra names for the operation, and the names its
// target policy implies. `tracksDelete` starts with "index" and "track", gains "target_ref" and
// "project_ref", then "expected_name", and ends with five names.
std::set<std::string> makeAllowedParams(OperationID id, TargetPolicy target, Mutability mutability,
                                        const std::set<std::string>& baseNames) {
    // Works on a copy, since the base names belong to the shared static rows and must stay as
    // declared.
    std::set<std::string> names = baseNames;
    // Both calls return a reference to the same static map, so the iterator and `end()` belong
    // together. Most operations have no entry and skip this step.
    if (auto it = additionalAllowedParams().find(id); it != additionalAllowedParams().end()) {
        names.insert(it->second.begin(), it->second.end());
    }
    // This depends on the target policy alone, so read-only operations get the two names as well:
    // `mixerGetInputBusVerified` declares no base names and still ends with "project_ref" and
    // "target_ref".
    if (target == TargetPolicy::acceptsStableTarget) {
        names.insert("target_ref");
        names.insert("project_ref");
    }
    // An empty optional compares unequal to any policy, so operations without a binding need no
    // separate test here.
    if (indexBindingPolicy(id, target, mutability) == IndexBindingPolicy::corroborated) names.insert("expected_name");
    return names;
}

// Tells which cache sections a project command makes stale. The match is on the whole command, so
// "save_as" dirties the sections while "save" does not. The caller must have checked the tool,
// because the text alone does not say whose command it is.
std::set<CacheSectionID> dirtySectionsForCommand(std::string_view projectCommand) {
    if (projectCommand == "new" || projectCommand == "open" || projectCommand == "save_as" ||
        projectCommand == "close") {
        // These four commands return the same six sections together. A command that should dirty
        // only some of them needs a branch of its own.
        return {CacheSectionID::transport, CacheSectionID::tracks,          CacheSectionID::mixer,
                CacheSectionID::project,   CacheSectionID::pluginInventory, CacheSectionID::libraryInventory};
    }
    // Other project commands, including mutating ones such as "bounce" and "cleanup_apply", report
    // no sections.
    return {};
}

// Expands the declared rows one for one and in order. The trace flag comes in as an argument and
// is not read here, so the result depends only on the rows, the static sets and this value.
std::vector<OperationSpec> buildSpecs(bool operationTraceEnabled) {
    std::vector<OperationSpec> table;
    // There is exactly one spec per row, so the reservation fits and the vector does not
    // reallocate while it fills.
    table.reserve(declaredRows().size());
    for (const auto& row : declaredRows()) {
        // Designated initialisers have to follow the member order of `OperationSpec`, so moving a
        // member there means moving it here. Retry is the same for all rows. The tool test around
        // `dirtySectionsForCommand` keeps a command named "open" or "close" in another tool from
        // marking project sections dirty.
        OperationSpec spec{
            .id = row.id,
            .tool = row.tool,
            .command = std::string(operationCommand(row.id)),
            .mutability = row.mutability,
            .confirmation = row.confirmation,
            .target = row.target,
            .verification = row.verification,
            .retry = RetryPolicy::neverAutomatic,
            .deadline = row.deadline,
            .availability = row.availability,
            .allowedParams = makeAllowedParams(row.id, row.target, row.mutability, row.baseParams),
            .capability = CapabilityID{std::string(rawValue(row.id))},
            .dirtySections = row.tool == ToolID::logicProject ? dirtySectionsForCommand(operationCommand(row.id))
                                                              : std::set<CacheSectionID>{},
            .indexBinding = indexBindingPolicy(row.id, row.target, row.mutability),
        };
        // Runs after the spec is filled so that it overrides the row's own availability. The three
        // trace rows declare `defaultInstall`, but with the flag off they come out as
        // `experimental`. They stay in the table either way, so the entry count and command lists
        // do not depend on the flag.
        if (traceOperations().contains(row.id)) {
            spec.availability =
                operationTraceEnabled ? AvailabilityPolicy::defaultInstall : AvailabilityPolicy::experimental;
        }
        // The spec owns strings and sets, so it is moved; it is not read again in this pass.
        table.push_back(std::move(spec));
    }
    return table;
}

// The single table behind the lookups. It is built on first use, with initialisation guarded by
// the language against concurrent first calls, and is not changed afterwards, so pointers and
// references into it stay valid until static objects are destroyed.
const std::vector<OperationSpec>& specs() {
    // The trace flag is read once, during this initialisation. Changing it later does not alter
    // availability in the running process.
    static const std::vector<OperationSpec> table = buildSpecs(isOperationTraceEnabled());
    return table;
}

// Finds a row by the tool and command text, scanning in table order. Matching is exact and
// case-sensitive, and an unknown pair gives nullptr, which the caller has to handle. The pointer
// refers to the shared table and must not be freed.
const OperationSpec* findSpec(std::string_view tool, std::string_view command) {
    for (const auto& row : specs()) {
        // Both parts are needed, because tools share command words: "delete" and "duplicate" exist
        // under the edit tool and under the tracks tool.
        if (rawValue(row.tool) == tool && row.command == command) return &row;
    }
    return nullptr;
}

// Direct lookup by ID through an index built once over `specs()`. Unlike `findSpec` it has no way
// to report absence: it returns a reference, so each ID it is asked for must have a row in the
// table.
const OperationSpec& spec(OperationID id) {
    // Holds pointers and not copies, which works because the table they point into is static and
    // does not grow after it is built.
    static const std::vector<const OperationSpec*> byID = [] {
        // One slot per enum value, null until a row fills it. This relies on the enum values
        // running from zero and staying below `operationCount`.
        std::vector<const OperationSpec*> index(operationCount, nullptr);
        // Rows are placed by the numeric value of their ID, so table order does not matter here.
        // If two rows had the same ID the later one would win; `validate` reports such repeats.
        for (const auto& row : specs()) index[static_cast<std::size_t>(row.id)] = &row;
        return index;
    }();
    // `at` throws `std::out_of_range` for a value beyond the enum's count, such as a number cast
    // to `OperationID`. It does not test the pointer, which is why each ID below the count needs
    // its row.
    return *byID.at(static_cast<std::size_t>(id));
}

// Collects the command names of one tool from the live table. The set returns them alphabetically,
// not in table order, and is empty for a tool without rows. It is built anew on each call.
std::set<std::string> commandsForTool(ToolID tool) {
    std::set<std::string> commands;
    for (const auto& row : specs()) {
        if (rawValue(row.tool) == rawValue(tool)) commands.insert(row.command);
    }
    return commands;
}

// Names that `makeAllowedParams` adds to an operation's base names. With this entry
// `tracksRecordSequence` accepts "bar", "notes" and "tempo" plus the two instrument names, five in
// all. An operation without an entry needs no empty set here.
const std::map<OperationID, std::set<std::string>>& additionalAllowedParams() {
    static const std::map<OperationID, std::set<std::string>> table = {
        {OperationID::tracksRecordSequence, {"instrument", "instrument_path"}},
    };
    return table;
}

// Operations bound to `refRequired` by `indexBindingPolicy`. None of them lists "index" or "track"
// among its base names, so the target names added by `makeAllowedParams` are the only ones that
// can name a track. An operation moved into this set should have its base names checked for the
// same property.
const std::set<OperationID>& refRequiredOperations() {
    static const std::set<OperationID> ops = {
        OperationID::mixerSetInputBusVerified,   OperationID::mixerSetSendOutputVerified,
        OperationID::mixerSetSendBypassVerified, OperationID::mixerSetSendLevelVerified,
        OperationID::mixerSetSendModeVerified,   OperationID::midiExportTrackMIDI,
        OperationID::midiReadTrackNotes,
    };
    return ops;
}

// Operations that are bound as `corroborated` and so gain "expected_name" in their allowed
// parameters. Adding one here changes both its binding and its accepted names. Its row must be
// mutating and accept a stable target, or neither change takes place.
const std::set<OperationID>& corroboratedOperations() {
    static const std::set<OperationID> ops = {
        OperationID::tracksDelete,
        OperationID::tracksDuplicate,
        OperationID::tracksSetInstrument,
        OperationID::pluginsInsertVerified,
    };
    return ops;
}

// Operations whose availability follows the trace flag. `buildSpecs` consults this set, and for
// the members the availability written in the row has no effect on the finished spec.
const std::set<OperationID>& traceOperations() {
    static const std::set<OperationID> ops = {
        OperationID::systemListRecentTraces,
        OperationID::systemGetTrace,
        OperationID::systemClearTraces,
    };
    return ops;
}

// These names are kept apart from the allowed ones: `makeAllowedParams` does not read this table,
// so "port" on `midiImportFile` does not appear in its `allowedParams`. A name listed here should
// not also be a base name of the same operation.
const std::map<OperationID, std::set<std::string>>& toleratedParams() {
    static const std::map<OperationID, std::set<std::string>> table = {
        {OperationID::midiPlaySequence, {"channel"}},
        {OperationID::midiSendSysEx, {"port"}},
        {OperationID::midiImportFile, {"port"}},
        {OperationID::midiListPorts, {"port"}},
        {OperationID::midiCreateVirtualPort, {"port"}},
        {OperationID::midiStepInput, {"port"}},
        {OperationID::midiMMCPlay, {"port"}},
        {OperationID::midiMMCStop, {"port"}},
        {OperationID::midiMMCRecord, {"port"}},
        {OperationID::midiMMCLocate, {"port"}},
        {OperationID::tracksRecordSequence, {"port"}},
    };
    return table;
}

// The four saga operations. Their rows still declare base names, and `buildSpecs` fills
// `allowedParams` for them as for the others, so being in this set does not empty their specs.
const std::set<OperationID>& paramCheckExemptOperations() {
    static const std::set<OperationID> ops = {
        OperationID::systemSagaPreflight,
        OperationID::systemSagaExecute,
        OperationID::systemSagaStatus,
        OperationID::systemSagaCancel,
    };
    return ops;
}

namespace {

// The commands each tool offers, declared apart from the table so the start-up check can judge it;
// an operation's ID is its tool's domain, a dot and the command.
constexpr std::string_view expectedTransportCommands[] = {"play", "stop", "record", "pause", "rewind", "fast_forward", "toggle_cycle", "toggle_metronome", "set_tempo", "goto_position", "set_cycle_range", "toggle_count_in", "toggle_autopunch"};
// Order inside these lists is free, as `validate` sorts before it compares. Spelling is not: each
// word must equal the text `operationCommand` gives for the matching ID.
constexpr std::string_view expectedMixerCommands[] = {"set_volume", "set_pan", "set_master_volume", "set_plugin_param", "insert_plugin", "bank", "set_output_verified", "get_output_verified", "get_input_bus_verified", "set_input_bus_verified", "set_send_output_verified", "get_send_destination_verified", "get_send_bypass_verified", "set_send_bypass_verified", "set_send_level_verified", "set_send_mode_verified"};
constexpr std::string_view expectedNavigateCommands[] = {"goto_bar", "goto_marker", "capture_markers", "create_marker", "delete_marker", "rename_marker", "zoom_to_fit", "set_zoom", "toggle_view"};
constexpr std::string_view expectedAudioCommands[] = {"analyze_file", "analyze_spectrum", "recommend_eq", "compare_spectra"};
// The trace commands are listed whatever the flag says, because the flag changes only their
// availability and not their presence in the table.
constexpr std::string_view expectedSystemCommands[] = {"health", "permissions", "refresh_cache", "list_recent_traces", "get_trace", "clear_traces", "export_support_bundle", "help", "saga_preflight", "saga_execute", "saga_status", "saga_cancel", "setup_arm_key", "setup_control_surface"};
constexpr std::string_view expectedPluginsCommands[] = {"get_inventory", "get_param_verified", "get_channel_eq_state_verified", "plan_parameter_changes", "set_param_verified", "set_eq_band_verified", "insert_verified"};
// "delete" and "duplicate" occur again in the tracks list. That is no conflict, since commands are
// compared per tool and IDs carry the domain, as in "edit.delete" and "tracks.delete".
constexpr std::string_view expectedEditCommands[] = {"undo", "redo", "cut", "copy", "paste", "delete", "select_all", "split", "join", "quantize", "bounce_in_place", "normalize", "duplicate", "toggle_step_input", "move_to_playhead"};
constexpr std::string_view expectedProjectCommands[] = {"new", "open", "save", "save_as", "close", "bounce", "is_running", "launch", "quit", "get_regions", "export_plan", "export_run", "export_resume", "audit", "cleanup_plan", "inspect_session", "plan_session_repair", "apply_session_repair", "cleanup_apply"};
constexpr std::string_view expectedMidiCommands[] = {"send_note", "send_chord", "send_cc", "send_program_change", "send_pitch_bend", "send_aftertouch", "send_sysex", "play_sequence", "import_file", "export_track_midi", "read_track_notes", "list_ports", "create_virtual_port", "step_input", "mmc_play", "mmc_stop", "mmc_record", "mmc_locate"};
// The ten lists together hold 135 commands, which is the entry count `validate` expects. The
// number is derived from the lists, so adding a command raises it without another edit.
constexpr std::string_view expectedTracksCommands[] = {"select", "create_audio", "create_instrument", "create_drummer", "create_external_midi", "delete", "duplicate", "rename", "mute", "solo", "arm", "arm_only", "record_sequence", "sort_verified", "set_automation", "set_instrument", "list_library", "scan_library", "resolve_path", "scan_plugin_presets"};
// Ties a tool's name to its ID prefix and its commands. The views and the span own nothing; they
// point at literals and at the constant arrays above, which live as long as the program.
struct ExpectedTool {
    std::string_view tool;
    // The part of an operation ID before the dot. It has to be unique per tool, because
    // `expectedOwnerOf` finds the tool from it alone.
    std::string_view domain;
    // A span lets the tools have lists of different lengths in one array of the same type.
    std::span<const std::string_view> commands;
};
// In tool-name order, the order the check reports in.
constexpr ExpectedTool expectedTools[] = {
    {"logic_audio", "audio", expectedAudioCommands},
    {"logic_edit", "edit", expectedEditCommands},
    {"logic_midi", "midi", expectedMidiCommands},
    {"logic_mixer", "mixer", expectedMixerCommands},
    {"logic_navigate", "navigate", expectedNavigateCommands},
    {"logic_plugins", "plugins", expectedPluginsCommands},
    {"logic_project", "project", expectedProjectCommands},
    {"logic_system", "system", expectedSystemCommands},
    {"logic_tracks", "tracks", expectedTracksCommands},
    {"logic_transport", "transport", expectedTransportCommands},
};

// Exact match on the tool name. The result is nullptr for an unknown name, and `validate` uses
// that both to detect a wrong tool and to avoid reading a domain that does not exist.
const ExpectedTool* expectedToolNamed(std::string_view tool) {
    for (const auto& expected : expectedTools)
        if (expected.tool == tool) return &expected;
    return nullptr;
}

// Checks that an ID is exactly domain, dot and command without building a joined string. For
// "edit.cut" with "edit" and "cut" the length is 4 + 1 + 3 = 8, the prefix matches, position 4
// holds the dot and the suffix matches.
bool isOperationIDOf(std::string_view id, std::string_view domain, std::string_view command) {
    // The length test must come first: it guarantees that `id[domain.size()]` exists and that
    // prefix and suffix cannot overlap. The remaining tests are skipped as soon as one fails.
    return id.size() == domain.size() + 1 + command.size() && id.starts_with(domain) && id[domain.size()] == '.' &&
           id.ends_with(command);
}

// The expected tool of an expected operation ID, or nothing for an ID no tool declares.
const ExpectedTool* expectedOwnerOf(std::string_view id) {
    // Splits at the first dot. "edit.delete" divides at position 4 into the domain "edit" and the
    // command "delete", which leads to the edit tool and not to the tracks tool that has the same
    // command.
    auto dot = id.find('.');
    // Without this return, `dot + 1` would wrap to zero and the whole text would serve as both
    // domain and command.
    if (dot == std::string_view::npos) return nullptr;
    for (const auto& expected : expectedTools) {
        if (expected.domain != id.substr(0, dot)) continue;
        // The domain alone is not enough: "edit.unknown" matches the edit tool's domain but not
        // its commands, so the search goes on and ends with nullptr.
        if (std::ranges::find(expected.commands, id.substr(dot + 1)) != expected.commands.end()) return &expected;
    }
    return nullptr;
}

// Sorts in place and drops repeats. Sorting has to come first because `std::unique` compares only
// neighbours. The original order is lost, so it suits lists meant for set comparison or for stable
// messages.
template <class T>
void sortDistinct(std::vector<T>& items) {
    std::ranges::sort(items);
    // `std::unique` only moves the kept items to the front and returns where they end; the erase
    // removes what is left behind. On an empty vector both do nothing.
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

// The values met more than once in a sorted list, each once.
template <class T>
std::vector<T> repeatsIn(const std::vector<T>& sorted) {
    // Filled in ascending order because the input is sorted, which is what allows the last element
    // alone to show whether a value was already recorded.
    std::vector<T> out;
    // Starts at the second item, so lists of zero or one items skip the loop. For a, a, a, b, c, c
    // the second a is recorded, the third is skipped because `out.back()` is already a, and c
    // follows, giving a, c.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i] == sorted[i - 1] && (out.empty() || out.back() != sorted[i])) out.push_back(sorted[i]);
    return out;
}

// Takes views so that messages can be put together without first copying each name. The returned
// string owns its text and does not depend on the lists behind the views.
std::string joinedViews(const std::vector<std::string_view>& items) {
    std::string out;
    for (auto item : items) {
        if (!out.empty()) out += ", ";
        out += item;
    }
    return out;
}

} // namespace

// Maps each tool name to its full IDs, for instance "logic_edit" to a set with "edit.undo" and
// "edit.redo". It comes from the expected lists and not from `specs()`, so it can disagree with
// the live table; that difference is what `validate` reports.
const std::map<std::string, std::set<std::string>>& expectedOperationIDsByTool() {
    static const std::map<std::string, std::set<std::string>> table = [] {
        std::map<std::string, std::set<std::string>> out;
        for (const auto& expected : expectedTools)
            for (auto command : expected.commands)
                out[std::string(expected.tool)].insert(std::string(expected.domain) + "." + std::string(command));
        return out;
    }();
    return table;
}

// The same grouping with bare commands. The tool key is essential here, since without the domain
// "delete" would not tell the edit tool from the tracks tool.
const std::map<std::string, std::set<std::string>>& expectedCommandsByTool() {
    static const std::map<std::string, std::set<std::string>> table = [] {
        std::map<std::string, std::set<std::string>> out;
        for (const auto& expected : expectedTools)
            for (auto command : expected.commands) out[std::string(expected.tool)].insert(std::string(command));
        return out;
    }();
    return table;
}

// Collected from the expected tools, not from the rows, so a tool appears even if the live table
// has no row for it. The set is sorted by name.
const std::set<std::string>& expectedToolNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& expected : expectedTools) out.insert(std::string(expected.tool));
        return out;
    }();
    return names;
}

// Flattens the per-tool sets into one. Domains differ between tools, so no two IDs merge and the
// set keeps all 135.
const std::set<std::string>& expectedOperationIDs() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        // Builds on `expectedOperationIDsByTool`, which initialises its own static during this
        // one. That function does not call back here, so the nested initialisation cannot wait on
        // itself.
        for (const auto& [tool, toolIDs] : expectedOperationIDsByTool()) out.insert(toolIDs.begin(), toolIDs.end());
        return out;
    }();
    return ids;
}

// Maps a tool name to its ID prefix, for example "logic_midi" to "midi". The prefix is stored and
// not cut from the tool name, so the two may be spelled independently.
const std::map<std::string, std::string>& domainByTool() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> out;
        // `emplace` constructs the strings directly from the views, a conversion that
        // `std::string` allows only explicitly. With a repeated tool name the first domain would
        // stay.
        for (const auto& expected : expectedTools) out.emplace(expected.tool, expected.domain);
        return out;
    }();
    return table;
}

// Reduces specs to the three texts that `validate` compares, one entry per row and in the same
// order. The entries own copies, so they do not depend on the rows afterwards. Taking a span lets
// it serve any run of specs, not just the cached table.
std::vector<ValidationEntry> validationEntries(std::span<const OperationSpec> rows) {
    std::vector<ValidationEntry> entries;
    entries.reserve(rows.size());
    for (const auto& row : rows) {
        // The ID text and the command are taken from separate sources, the enum's raw value and
        // the spec's own command, which gives the later ID/command comparison something to find.
        entries.push_back({std::string(rawValue(row.id)), std::string(rawValue(row.tool)), row.command});
    }
    return entries;
}

// Compares entries with the expected lists and returns one text per kind of difference, or an
// empty list when they agree. It does not stop at the first problem. With no entries it gives
// twelve messages: the count, all IDs missing, and missing commands for each of the ten tools.
// Nothing is thrown for bad content, so the caller has to look at the result.
std::vector<std::string> validate(std::span<const ValidationEntry> entries) {
    // Runs at every start before the first answer: sorted lists of views, not trees of strings.
    std::vector<std::string> problems;
    // Owns the joined ID strings. The views gathered in `missing` point into it, so it must not
    // change or go away before that message is built.
    std::vector<std::string> expectedIDs;
    for (const auto& expected : expectedTools)
        for (auto command : expected.commands)
            expectedIDs.push_back(std::string(expected.domain) + "." + std::string(command));
    // `set_difference` needs both inputs in the same order. Strings and views compare alike
    // character by character, so sorting one as strings and the other as views is consistent.
    std::ranges::sort(expectedIDs);

    // Counts raw entries, repeats included. An equal count proves little, since one row left out
    // and another repeated still gives 135; the later checks name the actual IDs.
    if (entries.size() != expectedIDs.size()) {
        problems.push_back("entry count: expected " + std::to_string(expectedIDs.size()) + ", got " +
                           std::to_string(entries.size()));
    }

    // These views point into the strings of `entries`, which the caller keeps alive for the whole
    // call.
    std::vector<std::string_view> entryIDs;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (const auto& entry : entries) {
        entryIDs.push_back(entry.operationID);
        pairs.emplace_back(entry.tool, entry.command);
    }
    // Sorted but still with repeats, because `repeatsIn` needs equal values to be neighbours and
    // would find nothing after removal.
    std::ranges::sort(entryIDs);
    // Orders by tool and then by command, so equal pairs become neighbours. The pair logic_edit
    // and "delete" differs from logic_tracks and "delete", so the shared word is not reported.
    std::ranges::sort(pairs);
    if (auto repeated = repeatsIn(entryIDs); !repeated.empty())
        problems.push_back("duplicate operation IDs: " + joinedViews(repeated));
    // Checked separately from the IDs, as two different IDs could claim the same tool and command,
    // and `findSpec` would then reach only the first. A row repeated in full, such as "edit.cut",
    // shows up in the count, in the ID message and here as "logic_edit:cut".
    if (auto repeated = repeatsIn(pairs); !repeated.empty()) {
        std::vector<std::string> texts;
        for (auto [tool, command] : repeated) texts.push_back(std::string(tool) + ":" + std::string(command));
        // Pair order and text order can differ, because the colon takes part in the text
        // comparison: tool "a" sorts before "a1", yet "a1:x" sorts before "a:x". Sorting again
        // puts the message in text order.
        std::ranges::sort(texts);
        problems.push_back("duplicate commands: " + joined(texts));
    }
    // Repeats have been reported by now and must go. `set_difference` counts copies, so an
    // expected ID present twice would otherwise leave one copy over and be listed as unexpected.
    sortDistinct(entryIDs);

    std::vector<std::string_view> missing;
    // Yields the expected IDs that no entry has. The comparison takes both sides as views, which
    // lets the owned strings and the entry views be compared without copies.
    std::ranges::set_difference(expectedIDs, entryIDs, std::back_inserter(missing),
                                [](std::string_view a, std::string_view b) { return a < b; });
    if (!missing.empty()) problems.push_back("missing operation IDs: " + joinedViews(missing));
    std::vector<std::string_view> unexpected;
    // The same operation with the inputs exchanged, which yields the IDs that only the entries
    // have. A misspelled ID therefore appears twice: its right form as missing and its wrong form
    // as unexpected.
    std::ranges::set_difference(entryIDs, expectedIDs, std::back_inserter(unexpected),
                                [](std::string_view a, std::string_view b) { return a < b; });
    if (!unexpected.empty()) problems.push_back("unexpected operation IDs: " + joinedViews(unexpected));

    // Compares commands tool by tool, because a row may have a right ID but sit under the wrong
    // tool, which the ID comparison cannot see. The messages follow the order of `expectedTools`.
    // Entries with an unknown tool match no pass and are left to the check of tools below.
    for (const auto& expected : expectedTools) {
        // A copy, since the expected arrays are constant and written in reading order, while
        // `set_difference` needs sorted input.
        std::vector<std::string_view> wanted(expected.commands.begin(), expected.commands.end());
        sortDistinct(wanted);
        // Scans all entries again for each of the ten tools. The table is small, and this avoids
        // building a map keyed by tool.
        std::vector<std::string_view> actual;
        for (const auto& entry : entries)
            if (entry.tool == expected.tool) actual.push_back(entry.command);
        // Repeated commands were reported above, so they are dropped here to keep them from
        // showing up as unexpected.
        sortDistinct(actual);
        std::vector<std::string_view> missingCommands;
        std::ranges::set_difference(wanted, actual, std::back_inserter(missingCommands));
        if (!missingCommands.empty()) problems.push_back("missing commands: " + joinedViews(missingCommands));
        std::vector<std::string_view> unexpectedCommands;
        // Commands found under this tool that it does not offer. If "edit.cut" were filed under
        // logic_midi, the edit pass would report "cut" as missing and the midi pass would report
        // it as unexpected.
        std::ranges::set_difference(actual, wanted, std::back_inserter(unexpectedCommands));
        if (!unexpectedCommands.empty()) problems.push_back("unexpected commands: " + joinedViews(unexpectedCommands));
    }

    // The last two checks look at each entry by itself. Their findings are collected first and
    // joined after the loop, so each kind gives at most one message.
    std::vector<std::string> incorrect;
    std::vector<std::string> mismatches;
    for (const auto& entry : entries) {
        // Finds the tool from the ID alone, independent of the tool the entry claims. It is
        // nullptr when the ID is not among the expected ones.
        const ExpectedTool* owner = expectedOwnerOf(entry.operationID);
        // A known ID must be under its owner. For an unknown ID there is no owner to compare with,
        // so only an unknown tool counts as wrong; the ID itself is already in the unexpected
        // list. "edit.cut" under logic_midi has the owner logic_edit and gives "cut=logic_midi".
        bool wrong = owner ? owner->tool != entry.tool : expectedToolNamed(entry.tool) == nullptr;
        if (wrong) incorrect.push_back(entry.command + "=" + entry.tool);
        // A second lookup, this time by the claimed tool. It can differ from `owner`, which came
        // from the ID, and this check concerns whether ID and command fit the claimed tool's
        // domain.
        const ExpectedTool* tool = expectedToolNamed(entry.tool);
        // The null test has to come first because the domain is read through the pointer. An
        // unknown tool therefore always counts as a mismatch. For "edit.cut" under logic_midi the
        // lengths agree at 8, but the prefix is not "midi", so "edit.cut=cut" is recorded.
        if (!tool || !isOperationIDOf(entry.operationID, tool->domain, entry.command))
            mismatches.push_back(entry.operationID + "=" + entry.command);
    }
    // Sorting makes the message independent of the order of the entries, and removing repeats
    // keeps two equal faulty rows from printing the same text twice.
    sortDistinct(incorrect);
    if (!incorrect.empty()) problems.push_back("incorrect tools: " + joined(incorrect));
    sortDistinct(mismatches);
    if (!mismatches.empty()) problems.push_back("ID/command mismatches: " + joined(mismatches));
    return problems;
}

// Runs the check on the live table, building it first if nothing has used it yet. The temporary
// entries last until `validate` returns, and the result owns its strings, so no view outlives
// them. An empty result means that table and expected lists agree.
std::vector<std::string> tableProblems() { return validate(validationEntries(specs())); }

} // namespace corvane::OperationRegistry
