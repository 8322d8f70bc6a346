// The commands built on the session audit: the audit and its cleanup plan as documents, bounce behind
// the pre-bounce gate, and cleanup apply, which runs one rename step of a freshly derived plan through
// the tracks tool's verified rename.

#include "Corvane/Tools/Project/ProjectDispatcher.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;
using ProjectSessionAudit::AuditReport;
using ProjectSessionAudit::CleanupPlanStep;

namespace {

// The audit commands answer with this before taking a snapshot, since the snapshot dereferences
// the cache. Bounce uses it for a missing router as well.
ToolResult auditCommandsUnavailable(const std::string& command) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::notImplemented,
                                                        "logic_project " + command + " needs the state cache, which "
                                                        "this build does not carry; nothing was read.",
                                                        json{{"operation", "project." + command},
                                                             {"write_attempted", false}}),
                          true);
}

// A supplied clock decides the time handed to the snapshot; with an empty one the system clock
// does.
Date auditCommandsNow(const Services& services) {
    return services.clock ? services.clock() : std::chrono::system_clock::now();
}

// Assembled by hand, as it reports that an encoder has just failed. Only the description is
// escaped: the command goes in as it is and must stay a plain word, as both callers pass it.
ToolResult auditEncodeFailure(const std::string& command, const std::string& description) {
    return makeToolResult("{\"error\":\"" + command + " encode failed: " + escapeJSONString(description) + "\"}", true);
}

// Spaces and tabs only: line breaks stay part of the piece.
std::string auditTrimBlanks(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    // Text of blanks alone ends here; substr would throw std::out_of_range if it were given npos
    // as its start.
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}

// Keeps empty pieces, so n separators give n + 1 pieces: "a,,b" becomes "a", "" and "b", and an
// empty text becomes one empty piece. The callers depend on this: the index parser skips empty
// pieces, while the name parser keeps them so that names stay in their positions.
std::vector<std::string> auditSplit(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return pieces;
}

std::string auditIndexList(const std::vector<std::int64_t>& indices) {
    std::string out = "[";
    for (std::size_t i = 0; i < indices.size(); ++i) out += (i ? ", " : "") + std::to_string(indices[i]);
    return out + "]";
}

// Builds the refusal without an audit log entry; cleanupRejected is the variant that logs. A
// member of `extra` with the name of one of the two standard members replaces it.
ToolResult cleanupApplyRefusal(HonestContract::FailureError error, const std::string& stepID, const std::string& message,
                               const json& extra = json::object()) {
    json members{{"operation", "project.cleanup_apply"}, {"step_id", stepID}};
    for (const auto& [key, value] : extra.items()) members[key] = value;
    return makeToolResult(HonestContract::encodeFailure(error, message, members), true);
}

// The short reason goes to the audit log, the long message to the caller.
ToolResult cleanupRejected(const std::string& reason, HonestContract::FailureError error, const std::string& stepID,
                           const std::string& message) {
    auditLog("cleanup_apply", AuditOutcome::rejected, reason);
    return cleanupApplyRefusal(error, stepID, message);
}

std::string auditFirstText(const ToolResult& result) { return result.text; }

// The name the step was derived from, as the live header must still show it: a duplicate group's
// trimmed, lower-cased name, or the empty text of an unnamed track.
std::optional<std::string> renameStepDerivedName(const AuditReport& report, const CleanupPlanStep& step) {
    if (step.id == "rename_unnamed_or_placeholder_tracks") return std::string();
    // A step does not carry its group, so each group's step id is rebuilt and compared: indices 3
    // and 7 give an id ending in "_3_7". The spelling must stay the same as the plan's own ids, or
    // no group matches. The indices keep two groups apart even where their names give the same
    // slug.
    for (const auto& group : report.evidence.tracks.duplicateNames) {
        std::string ids;
        for (std::size_t i = 0; i < group.indices.size(); ++i) ids += (i ? "_" : "") + std::to_string(group.indices[i]);
        if (step.id == "rename_duplicate_" + ProjectSessionAudit::slug(group.name) + "_" + ids)
            return CatalogText::lowercased(trimWhitespaceAndNewlines(group.name));
    }
    // Without a derived name no live header can corroborate, so applyRenameStep stops before its
    // first track.
    return std::nullopt;
}

// Works in two phases. All parameters are judged first, so a refusal there leaves each track as it
// was. Then the tracks are renamed one at a time, each after a look at its live header, and the
// first failure ends the run. Earlier renames are not undone; `applied` tells the caller how far
// it got.
ToolResult applyRenameStep(const std::string& stepID, const CleanupPlanStep& step, const AuditReport& report,
                           const json& params, const Services& services, const std::optional<TraceID>& trace) {
    using F = HonestContract::FailureError;
    // The parser returns the indices ascending and without duplicates, and names are paired with
    // them by position. For "tracks:5,2" and the names "Bass,Keys", track 2 becomes Bass and track
    // 5 becomes Keys.
    const auto indices = parseTargetTrackIndices(step.targetIdentifier);
    if (indices.empty())
        return cleanupApplyRefusal(F::invalidParams, stepID,
                                   "cleanup_apply: rename step '" + stepID + "' has no parseable target track indices "
                                   "in '" + step.targetIdentifier + "'.");
    // Nothing here means malformed names. An empty list means that none were given, and the count
    // check below refuses it, as there is at least one index by now.
    const auto names = parseRenameNames(params);
    if (!names)
        return cleanupApplyRefusal(F::invalidParams, stepID,
                                   "cleanup_apply: 'names' must be a string array or legacy CSV string; every array "
                                   "entry must be a string.",
                                   json{{"write_attempted", false}});
    // The counts must be equal before the loops below, which use one position for both lists. The
    // message shows the indices in the order in which the names will be applied.
    if (names->size() != indices.size())
        return cleanupApplyRefusal(F::invalidParams, stepID,
                                   "cleanup_apply: rename step '" + stepID + "' targets " +
                                       std::to_string(indices.size()) + " track(s) " + auditIndexList(indices) +
                                       "; supply exactly that many names via 'names' (CSV) \u2014 or 'new_name' for a "
                                       "single target. Got " + std::to_string(names->size()) + ".");
    // An empty CSV piece arrives here as a blank name: "A,,C" for three tracks passes the count
    // check and is refused as name #2. The number in the message counts from one, unlike k.
    for (std::size_t k = 0; k < names->size(); ++k)
        if (trimWhitespaceAndNewlines((*names)[k]).empty())
            return cleanupApplyRefusal(F::invalidParams, stepID,
                                       "cleanup_apply: rename name #" + std::to_string(k + 1) + " for step '" + stepID +
                                           "' is blank; every target needs a non-empty name.");
    // The names are validated before the first rename, so an invalid third name cannot leave the
    // first two tracks already changed. The tracks tool's own refusal is passed on as
    // `underlying`.
    for (std::size_t k = 0; k < names->size(); ++k)
        if (auto refusal = TrackDispatcher::validateRenameName((*names)[k]))
            return cleanupApplyRefusal(F::invalidParams, stepID,
                                       "cleanup_apply: rename name #" + std::to_string(k + 1) +
                                           " is invalid; no rename was attempted.",
                                       json{{"write_attempted", false}, {"underlying", refusal->text}});
    // One name serves the whole step, because the tracks of a duplicate group share it once
    // trimmed and lower-cased.
    const auto derivedName = renameStepDerivedName(report, step);

    // Placed after the parameter checks and before the first rename: the refusals above return
    // without marking the trace, and no rename is sent ahead of the mark.
    OperationTraceWriteBoundaryArm::markCrossed(trace);
    json applied = json::array();
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto index = indices[i];
        // The poller may have refreshed the cache since the audit: the header at this index must still
        // show the name the step was derived from, or the new name would land on another track.
        std::optional<HandlerDependencies::TrackNames> live;
        // Read again in each round, so that a change during an earlier rename is seen. An empty
        // function or a failed read leaves `live` without a value, which counts as not
        // corroborated.
        if (services.liveTrackNames) live = services.liveTrackNames();
        bool corroborated = false;
        // The flag starts false and turns true only if there is a derived name, a live read, an
        // entry for this index and equal text. The header is trimmed and lower-cased as the
        // derived name was, so " Bass " matches "bass" but "Bass 2" does not.
        if (derivedName && live)
            if (auto at = live->find(index); at != live->end())
                corroborated = CatalogText::lowercased(trimWhitespaceAndNewlines(at->second)) == *derivedName;
        // `applied` holds only confirmed renames at this point: if the third track fails, it lists
        // the first two, which keep their new names.
        if (!corroborated)
            return cleanupApplyRefusal(F::staleSnapshot, stepID,
                                       "cleanup_apply: rename step '" + stepID + "' stopped before track " +
                                           std::to_string(index) +
                                           ": the live track header does not show the name the step was derived "
                                           "from, or could not be read; nothing was sent for that track. Re-run "
                                           "logic_project cleanup_plan and retry.",
                                       json{{"tool", "logic_tracks"},
                                            {"command", "rename"},
                                            {"failed_track_index", index},
                                            {"applied", applied}});
        // A missing rename function becomes an error answer, so it takes the same stop path as a
        // rename that failed.
        ToolResult answer = services.renameTrack
                                ? services.renameTrack(json{{"index", index}, {"name", (*names)[i]}})
                                : makeToolResult("no rename path in this build", true);
        // Recorded before the error check, so after a failed rename the last entry of `applied` is
        // the failed attempt with its answer.
        applied.push_back({{"track_index", index}, {"new_name", (*names)[i]}, {"result", auditFirstText(answer)}});
        if (answer.isError)
            return cleanupApplyRefusal(F::readbackMismatch, stepID,
                                       "cleanup_apply: rename step '" + stepID + "' stopped at track " +
                                           std::to_string(index) +
                                           " \u2014 the track.rename path did not confirm a verified rename (State "
                                           "B/C). Re-read logic://tracks and retry.",
                                       json{{"tool", "logic_tracks"},
                                            {"command", "rename"},
                                            {"failed_track_index", index},
                                            {"applied", applied},
                                            {"underlying", answer.text}});
    }
    // Reached only when each rename came back without an error. The State A claim rests on the
    // rename command's own readback; nothing is read again here.
    return makeToolResult(HonestContract::encodeVerified(json{{"operation", "project.cleanup_apply"},
                                                              {"step_id", stepID},
                                                              {"tool", "logic_tracks"},
                                                              {"command", "rename"},
                                                              {"target_track_indices", indices},
                                                              {"applied", applied},
                                                              {"verify_source", "track.rename ax_readback"}}),
                          false);
}

} // namespace

// ---- Parsers ----

std::vector<std::int64_t> parseTargetTrackIndices(const std::string& targetIdentifier) {
    // Accepts "tracks:" followed by a comma-separated list, so "tracks:3, 1,3" gives 1 and 3. One
    // bad piece discards the whole list, since a partial list would pair names with the wrong
    // tracks. An empty result therefore stands for malformed as well as for no indices, and the
    // caller refuses both.
    const auto colon = targetIdentifier.find(':');
    if (colon == std::string::npos || targetIdentifier.substr(0, colon) != "tracks") return {};
    // The set gives the ascending order and the removal of duplicates on which the pairing with
    // names relies.
    std::set<std::int64_t> indices;
    for (const auto& piece : auditSplit(targetIdentifier.substr(colon + 1), ',')) {
        // A piece with no characters is skipped, but one of blanks alone is malformed:
        // "tracks:1,,2" gives 1 and 2, "tracks:1, ,2" gives nothing.
        if (piece.empty()) continue;
        std::string text = auditTrimBlanks(piece);
        if (text.empty()) return {};
        // The sign is stepped over by hand because std::from_chars does not take a leading plus.
        // Requiring a digit next also stops "+-5", whose minus from_chars would accept.
        std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
        if (start == text.size() || text[start] < '0' || text[start] > '9') return {};
        std::int64_t value = 0;
        const char* first = text.data() + start;
        const char* last = text.data() + text.size();
        auto [end, error] = std::from_chars(first, last, value);
        // The error covers a number too large for 64 bits; the end check covers trailing
        // characters, as in "3a".
        if (error != std::errc() || end != last) return {};
        // The value was read without its sign, so "-4" arrives as 4 and has to be refused here;
        // "-0" passes as 0.
        if (text[0] == '-' && value != 0) return {};
        indices.insert(value);
    }
    return {indices.begin(), indices.end()};
}

// Three outcomes: nothing for a malformed `names`, an empty list when no name was given, otherwise
// the names in order. `names` takes precedence over `new_name` and `name`, except that an empty
// text falls through to them.
std::optional<std::vector<std::string>> parseRenameNames(const json& params) {
    const bool hasNames = params.is_object() && params.contains("names");
    if (hasNames) {
        const auto& names = params["names"];
        // Array entries are kept exactly as sent, including commas and outer blanks. An empty
        // array returns an empty list and does not fall through to the single name.
        if (names.is_array()) {
            std::vector<std::string> out;
            for (const auto& element : names) {
                if (!element.is_string()) return std::nullopt;
                out.push_back(element.get<std::string>());
            }
            return out;
        }
        if (names.is_string() && !names.get_ref<const std::string&>().empty()) {
            std::vector<std::string> out;
            // "Kick, Snare" gives "Kick" and "Snare". Empty pieces stay in the list, so a
            // forgotten name is refused later instead of shifting the ones after it.
            for (const auto& piece : auditSplit(names.get<std::string>(), ',')) out.push_back(auditTrimBlanks(piece));
            return out;
        }
        // An empty text is the one value of `names` that goes on to the single name; a number,
        // null or object is malformed.
        if (!names.is_string()) return std::nullopt;
    }
    // A single name is not split, so it may contain a comma.
    const std::string single = readAliasedStringParam(params, {"new_name", "name"}, "");
    if (single.empty()) return std::vector<std::string>{};
    return std::vector<std::string>{single};
}

// Looks at the command as well as the described operation, ignoring case, so a deletion is
// recognised even when the step names no command. The description is searched for "delete " with
// its space: "Delete track 4" matches, "deleted" does not.
bool isDeletionStep(const CleanupPlanStep& step) {
    const auto command = CatalogText::lowercased(step.command.value_or(""));
    if (command.find("delete") != std::string::npos || command.find("remove") != std::string::npos) return true;
    return CatalogText::lowercased(step.proposedOperation).find("delete ") != std::string::npos;
}

// Returns the first reason not to trust the plan's track indices, or nothing if they may be used.
// The order decides which advice the caller gets: open a document, dismiss a dialog, bring the
// arrange window forward, or re-read the tracks.
std::optional<std::string> cleanupInventoryRefusalReason(const AuditReport& report) {
    const auto& evidence = report.evidence;
    if (!evidence.hasDocument) return "cleanup_apply: no open Logic document is confirmed; refusing to mutate.";
    if (evidence.axOccluded)
        return "cleanup_apply: Accessibility readback is occluded (modal/floating window); the plan's targets cannot be "
               "trusted. Dismiss the dialog, re-run the audit, and retry.";
    const auto& freshness = evidence.tracks.freshness;
    const bool gap = std::any_of(report.findings.begin(), report.findings.end(),
                                 [](const auto& f) { return f.id == "track_readback_gap"; });
    // The gap is the reason only for a fresh inventory. When it is unread or stale, the check
    // below answers, even if the gap finding is present, because re-reading has to come first.
    if (freshness.available && !freshness.stale && gap)
        return "cleanup_apply: the project file reports more tracks than Accessibility surfaced (track_readback_gap); "
               "plan target indices may not match the live arrange. Bring the arrange window forward, re-run the "
               "audit, and retry.";
    if (!freshness.available || freshness.stale)
        return std::string("cleanup_apply: track inventory is unread or stale (available=") +
               (freshness.available ? "true" : "false") + ", stale=" + (freshness.stale ? "true" : "false") +
               "); re-read logic://tracks before applying a step.";
    return std::nullopt;
}

// ---- Commands ----

ToolResult audit(const Services& services) {
    // Unlike the commands that change the project, the audit does not refuse because of a blocking
    // dialog; it hands the dialog's button titles to the snapshot.
    if (!services.cache) return auditCommandsUnavailable("audit");
    std::optional<std::vector<std::string>> buttons;
    if (services.blockingDialog)
        if (auto dialog = services.blockingDialog()) buttons = dialog->buttonTitles;
    auto report = ProjectSessionAudit::captureSnapshot(auditCommandsNow(services), *services.cache,
                                                       services.projectFileReader, buttons);
    auto text = ProjectSessionAudit::encodeAuditReport(report);
    // `text` holds either the encoded report or the encoder's error, so it may be dereferenced
    // only after this check.
    if (!text) return auditEncodeFailure("audit", text.error());
    return makeToolResult(std::move(*text), false);
}

ToolResult cleanupPlan(const Services& services) {
    // The plan is not stored for later. Cleanup apply derives its own and takes from this answer
    // only the step id that the caller sends back.
    if (!services.cache) return auditCommandsUnavailable("cleanup_plan");
    auto report = ProjectSessionAudit::captureSnapshot(auditCommandsNow(services), *services.cache,
                                                       services.projectFileReader, std::nullopt);
    auto text = ProjectSessionAudit::encodeCleanupPlanReport(ProjectSessionAudit::makeCleanupPlanReport(report));
    if (!text) return auditEncodeFailure("cleanup_plan", text.error());
    return makeToolResult(std::move(*text), false);
}

// Only the readiness blockers decide; nothing returned means that the bounce may go on. The
// findings of blocker severity merely explain the refusal, and an empty list of them does not lift
// it.
std::optional<ToolResult> preBounceAuditRefusal(const AuditReport& report) {
    const auto& readiness = report.evidence.exportReadiness;
    if (readiness.blockers.empty()) return std::nullopt;
    json findings = json::array();
    for (const auto& finding : report.findings)
        if (finding.severity == ProjectSessionAudit::Severity::blocker)
            findings.push_back({{"id", finding.id},
                                {"category", finding.category},
                                {"summary", finding.summary},
                                {"resource", finding.evidence.resource},
                                {"target", finding.evidence.target.value_or("")}});
    // A refusal like every other: State C, nothing written (the Bounce dialog was never asked for).
    json document{{"success", false},
                  {"verified", false},
                  {"state", "C"},
                  {"write_attempted", false},
                  {"error", "export_readiness_blocked"},
                  {"failure_stage", "pre_bounce_audit"},
                  {"status", readiness.status},
                  {"blockers", readiness.blockers},
                  {"blocker_findings", findings},
                  {"hint", "logic_project.bounce refused before opening the Bounce dialog because project audit export "
                           "readiness is blocked. Resolve blockers, then re-run logic_project.audit and bounce."}};
    // If the document cannot be written, a constant text takes its place, so the bounce is still
    // refused, only without the status, blockers, findings and hint.
    auto text = writeJSON(document, true);
    return makeToolResult(text ? *text
                               : std::string(R"({"success":false,"verified":false,"state":"C",)"
                                             R"("error":"export_readiness_blocked",)"
                                             R"("failure_stage":"pre_bounce_audit","write_attempted":false})"),
                          true);
}

// Confirmation comes first, then the dialog check, the needed services and a fresh audit; only
// then is the bounce routed. Each stage returns its own answer, so the Bounce dialog is not
// requested while an earlier stage objects.
ToolResult bounce(const json& params, const Services& services, const std::optional<TraceID>& trace) {
    auto read = readConfirmed("bounce", params);
    if (read.refusal) return *read.refusal;
    if (auto ask = confirmationStep("bounce", read)) return *ask;
    if (auto refusal = blockingDialogStep("bounce", services)) return *refusal;
    // Both pointers are dereferenced below, the cache for the snapshot and the router for the
    // bounce itself.
    if (!services.cache || !services.router) return auditCommandsUnavailable("bounce");
    // Taken anew for each bounce, so an earlier audit without blockers does not count as
    // permission.
    auto report = ProjectSessionAudit::captureSnapshot(auditCommandsNow(services), *services.cache,
                                                       services.projectFileReader, std::nullopt);
    if (auto refusal = preBounceAuditRefusal(report)) {
        auditLog("bounce", AuditOutcome::rejected, "export readiness blocked");
        return *refusal;
    }
    // Logged before the router is called: the entry says that the bounce was let through, not that
    // it succeeded.
    auditLog("bounce", AuditOutcome::executed, std::nullopt);
    // Only the routed call runs inside the armed boundary; the refusals above return without
    // arming the trace.
    auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return services.router->route("project.bounce", {}); });
    return makeToolResult(std::move(answer.text), !answer.isSuccess());
}

// Passes a step through a chain of refusals, and only a confirmed, current, supported rename
// reaches applyRenameStep. The dialog check stands first here, ahead of even the parameters,
// whereas bounce asks for confirmation before it.
ToolResult cleanupApply(const json& params, const Services& services, const std::optional<TraceID>& trace) {
    using F = HonestContract::FailureError;
    if (auto refusal = blockingDialogStep("cleanup_apply", services)) return *refusal;
    // Read before the confirmation because the later refusals and log entries carry the id.
    const std::string stepID = readAliasedStringParam(params, {"step_id", "stepId"}, "");
    if (stepID.empty()) {
        auditLog("cleanup_apply", AuditOutcome::rejected, "missing step_id");
        return makeToolResult(HonestContract::encodeFailure(F::invalidParams, "cleanup_apply requires 'step_id' (an id "
                                                                              "from logic_project cleanup_plan)"),
                              true);
    }
    // Four readings are kept apart: an invalid value is logged as rejected, a missing one and
    // false as confirmation required, and only true goes on.
    auto confirmed = readLiteralBoolParam(params, "confirmed");
    if (confirmed.kind == LiteralBoolRead::Kind::invalid) {
        auditLog("cleanup_apply", AuditOutcome::rejected, "invalid confirmed");
        return makeToolResult(HonestContract::encodeFailure(F::invalidParams, "cleanup_apply " + confirmed.message), true);
    }
    if (confirmed.kind == LiteralBoolRead::Kind::absent) {
        auditLog("cleanup_apply", AuditOutcome::confirmationRequired, stepID);
        return cleanupApplyRefusal(F::invalidParams, stepID,
                                   "cleanup_apply requires 'confirmed:true' to execute a mutating cleanup step; re-run "
                                   "logic_project cleanup_plan, confirm the step, then retry with confirmed:true.");
    }
    if (!confirmed.value) {
        auditLog("cleanup_apply", AuditOutcome::confirmationRequired, stepID);
        return cleanupApplyRefusal(F::invalidParams, stepID,
                                   "cleanup_apply 'confirmed' was false; the step was not executed. Retry with "
                                   "confirmed:true once the caller has approved it.");
    }
    if (!services.cache) return auditCommandsUnavailable("cleanup_apply");
    // The plan is derived again from the current session, and the caller's id has to occur in it.
    // Ids of duplicate groups contain track indices, so if such a pair moves from 3 and 7 to 4 and
    // 8, the old id is no longer found.
    auto report = ProjectSessionAudit::captureSnapshot(auditCommandsNow(services), *services.cache,
                                                       services.projectFileReader, std::nullopt);
    auto found = std::find_if(report.cleanupPlan.begin(), report.cleanupPlan.end(),
                              [&](const CleanupPlanStep& step) { return step.id == stepID; });
    if (found == report.cleanupPlan.end())
        return cleanupRejected("unknown step", F::elementNotFound, stepID,
                               "cleanup_apply: no cleanup-plan step with id '" + stepID +
                                   "' in the current audit. The plan is re-derived on every call; re-run "
                                   "logic_project cleanup_plan and use a current step id.");
    const CleanupPlanStep step = *found;
    // Judged after the lookup, so an unknown id is reported as such even when the inventory is
    // stale, but before the step's own properties, which rest on that inventory.
    if (auto reason = cleanupInventoryRefusalReason(report))
        return cleanupRejected("stale inventory", F::staleSnapshot, stepID, *reason);
    if (!step.mutatesProject)
        return cleanupRejected("non-mutating step", F::invalidParams, stepID,
                               "cleanup_apply: step '" + stepID + "' does not mutate the project (" +
                                   step.proposedOperation + "); there is nothing to execute.");
    // The stop condition is quoted so that the caller learns what has to be resolved before the
    // step can be planned again.
    if (!step.supportedByCurrentTools)
        return cleanupRejected("unsupported step", F::notImplemented, stepID,
                               "cleanup_apply: step '" + stepID +
                                   "' is not supported by the current tool surface (supported_by_current_tools=false). "
                                   "Resolve its stop condition (" + step.stopCondition + ") and re-derive the plan.");
    // "nil" is used only in the messages. The comparison below works on the optionals themselves,
    // so a step without a tool or command cannot match it.
    const std::string tool = step.tool.value_or("nil");
    const std::string command = step.command.value_or("nil");
    // Must stay ahead of the rename branch: a step described as a deletion is refused even if its
    // command is "rename".
    if (isDeletionStep(step))
        return cleanupRejected("deletion refused", F::notImplemented, stepID,
                               "cleanup_apply refuses deletion: step '" + stepID + "' (tool=" + tool + " command=" +
                                   command + ") is a destructive delete and is never executed by cleanup_apply.");
    if (step.tool == "logic_tracks" && step.command == "rename")
        return applyRenameStep(stepID, step, report, params, services, trace);
    // Catches the steps that are left: they change the project, are marked as supported and are no
    // deletion, but are not a rename by the tracks tool.
    return cleanupRejected("no executable path", F::notImplemented, stepID,
                           "cleanup_apply: step '" + stepID + "' (tool=" + tool + " command=" + command +
                               ") has no executable cleanup path yet. Currently only rename_* steps are executable; "
                               "perform other steps through their named tool directly.");
}

} // namespace corvane::ProjectDispatcher
