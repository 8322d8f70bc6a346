#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

/// The result envelope every operation answers with: State A (verified), B (succeeded, effect not
/// confirmed, with a reason) or C (failed, with a stable failure code). Evidence travels as extra
/// members of the same object. Everything here is a pure function.
namespace corvane::HonestContract {

/// Failure codes of State C; the raw value is the case name in snake_case.
enum class FailureError {
    cancelled,
    axWriteFailed,
    elementNotFound,
    permissionDenied,
    systemEventsAutomationDenied,
    logicNotRunning,
    invalidParams,
    consentRequired,
    readbackUnavailable,
    readbackMismatch,
    trackStateUnreadable,
    bankWalkUnverified,
    notImplemented,
    portUnavailable,
    channelsExhausted,
    dialogNotFound,
    unsupportedMode,
    projectPathRequired,
    projectIdentityMismatch,
    unknownPluginIdentity,
    unsupportedParamReadback,
    incompleteInventory,
    targetPluginMismatch,
    pluginWindowPluginMismatch,
    duplicatePluginEditorAlreadyOpen,
    duplicatePluginEditorCountMismatch,
    slotOccupied,
    busHasNoReceiver,
    routingCycle,
    routingDependencyUnknown,
    unexpectedSideEffect,
    trackSelectionFailed,
    staleSnapshot,
    staleTargetReference,
    ambiguousTargetName,
    targetRefUnavailable,
    indexBindingCorroborationRequired,
    targetIdentityMismatch,
    stableTargetRequired,
    windowOpenFailed,
    windowIdentityUnresolved,
    pluginViewNotConfirmed,
    paramControlNotFound,
    readbackLostAfterWrite,
    incrementWalkNoProgress,
    incrementWalkBudgetExhausted,
    incrementWalkOvershot,
    postInsertPluginMismatch,
    postInsertReadbackUnavailable,
    insertNotAxAutomatable,
    insertSetupFailed,
    insertLandedAtDifferentSlot,
    rollbackFailed,
    verifiedOpInProgress,
    mutatingOperationInProgress,
    operationTimeout,
    libraryPanelUnavailable,
    unsupportedTrackType,
    pathNotInLibrary,
    folderNotPreset,
    internalInconsistency,
    unsupportedState,
    commandNotExposed,
    indexOutOfRange,
    unknownCategory,
    unhandledRegisteredCommand,
    traceDisabled,
    spectralAnalysisFailed,
    supportBundleExportFailed,
    traceClearReceiptFailed,
    sagaInProgress,
    idempotencyKeyConflict,
    sagaJournalCapacityExceeded,
    sagaOutcomeUnavailable,
    notSupported,
    sagaExecutionFailed,
    transportStateUnknown,
    selectionNotExclusive,
    logicNotFrontmost,
    unsafeFocusForSyntheticKey,
    armKeyConfigInvalid,
};

inline constexpr std::size_t failureErrorCount = 81;

std::string_view rawValue(FailureError error);
std::optional<FailureError> failureErrorFromRawValue(std::string_view text);

/// The reason of a State B result. `echoTimeout` carries milliseconds.
class UnverifiedReason {
public:
    enum class Case {
        readbackUnavailable,
        readbackMismatch,
        retryExhausted,
        importedAsGMDevice,
        noopUnobservable,
        sendOnlyNoReadback,
        sagaReconciliationRequired,
        sagaCancellationPending,
        modalLeftOpen,
        echoTimeout,
    };

    constexpr UnverifiedReason(Case value = Case::readbackUnavailable) : value_(value) {}
    static constexpr UnverifiedReason echoTimeout(std::int64_t milliseconds) {
        UnverifiedReason reason(Case::echoTimeout);
        reason.milliseconds_ = milliseconds;
        return reason;
    }

    Case kind() const { return value_; }
    std::int64_t milliseconds() const { return milliseconds_; }
    /// The text written into "reason".
    std::string code() const;

    friend bool operator==(const UnverifiedReason&, const UnverifiedReason&) = default;

private:
    Case value_;
    std::int64_t milliseconds_ = 0;
};

/// The text answered when an envelope cannot be written.
inline constexpr std::string_view encodeFailedFallback = "{\"success\":false,\"error\":\"honest_contract_encode_failed\"}";

// Encoders. `extra` must be a JSON object (anything else counts as no extra fields). Extra members
// are merged over the base members, except "success", "state" and "error": the outcome of an
// envelope is decided by the encoder that was called, never by evidence added to it.
std::string encodeVerified();
std::string encodeVerified(const nlohmann::json& extra);
std::string encodeUnverified(UnverifiedReason reason = {});
std::string encodeUnverified(UnverifiedReason reason, const nlohmann::json& extra);
std::string encodeFailure(FailureError error, std::optional<std::string> hint = std::nullopt);
std::string encodeFailure(FailureError error, std::optional<std::string> hint, const nlohmann::json& extra);
/// As above with the Accessibility status code of the failed call, written as "axCode".
std::string encodeFailure(FailureError error, std::optional<std::int64_t> axCode, std::optional<std::string> hint,
                          const nlohmann::json& extra);
std::string encodeVerifiedV2();
std::string encodeVerifiedV2(const nlohmann::json& extra);
std::string encodeUnverifiedV2(UnverifiedReason reason = {});
std::string encodeUnverifiedV2(UnverifiedReason reason, const nlohmann::json& extra);
std::string encodeFailureV2(FailureError error);
std::string encodeFailureV2(FailureError error, const nlohmann::json& extra);
/// Writes a member map the caller assembled itself; nothing is added.
std::string encodeFields(const nlohmann::json& fields);

/// Keeps JSON-shaped values; values with no JSON form (binary data) become text, a discarded value null.
nlohmann::json sanitizeJSONValue(const nlohmann::json& value);

// Readers of envelope texts; malformed text is never an error, it simply carries nothing.
std::optional<std::string> failureErrorCode(std::string_view text);
bool isFallbackUnsafeFailure(std::string_view text);
/// Merges members into a result that is not a failure; failures and unparsable texts come back unchanged.
std::string mergeFields(const nlohmann::json& extra, std::string_view text);

/// Failure codes that stop the channel router from trying the next channel.
const std::set<std::string>& terminalFailureCodes();
bool isTerminalFailureCode(std::string_view code);

} // namespace corvane::HonestContract

namespace corvane {
/// Whether the text is a well-formed envelope.
bool isHonestContractResult(std::string_view text);
} // namespace corvane
