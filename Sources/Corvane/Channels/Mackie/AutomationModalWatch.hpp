#pragma once

// What the automation-mode write saw of Logic Pro's modal dialogs while it polled the mode: the
// modal reconciler's answers folded into one record, acted on at most once per kind of modal. The
// reconciler lives above this layer, so the server passes it in as a function whose answer carries
// the texts this record reports.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// One answer of the modal reconciler, in the texts the watch writes.
struct ModalWatchOutcome {
    std::string kind = "none";   // "none", "mandatory_new_track", "delete_confirm", "informational_alert", ...
    std::string action = "none"; // the decision: "none", "click_create", "acknowledge_alert", "escape_menu", ...
    bool actionAttempted = false;
    std::optional<std::string> witnessSummaryJSON;          // the witness summary's dictionary, as JSON text
    std::optional<std::string> refusal;                     // "alert_target_gone", ...
    std::optional<std::string> actionFailure;               // "status_unavailable" or "ax_" and the status
    std::optional<std::string> unreadableReason;            // the reason text when the read was incomplete
    std::string unreadableFieldsJSON = "{}";                // the reason keys the reconciler writes, as JSON text
    std::optional<std::string> sheetScanFailureDetailJSON;  // where a sheet scan stopped, as JSON text
    bool operator==(const ModalWatchOutcome&) const = default;
};

// observe reads and acts on nothing; reconcile may act on what it finds except the withheld kinds.
struct ModalWatchCall {
    bool reconcile = false;
    std::set<std::string> withholding;
    bool operator==(const ModalWatchCall&) const = default;
};

using ModalReconcileFunction = std::function<ModalWatchOutcome(const ModalWatchCall&)>;

struct AutomationModalWatch {
    int cleanStreak = 0;
    bool polled = false;
    bool lastReadComplete = true;
    std::string lastKind = "none";
    std::set<std::string> actedKinds;                 // kinds an action was attempted on
    std::map<std::string, ModalWatchOutcome> actions; // the attempt recorded per kind
    std::string kind = "none";                        // the last kind other than none; never reset
    std::optional<std::string> refusal;               // the last refusal; never reset
    std::optional<std::string> unreadableReason;
    std::string unreadableFieldsJSON = "{}";
    std::optional<std::string> sheetScanFailureDetailJSON;

    void absorb(const ModalWatchOutcome& outcome);
    // One poll: observe, and reconcile once per kind not yet acted on.
    void poll(const ModalReconcileFunction& reconcile);
    // "open", "clear" or "unreadable".
    std::string modalAfterPress() const;
    // Writes the watch's evidence into a result; nothing before the first absorbed outcome.
    void recordEvidence(nlohmann::json& fields) const;
};

} // namespace corvane
