/*
 * Checks the parameters of the track export and note read commands, calls the provider once and
 * turns its answer into JSON text. handleTrackMIDIExport refuses bad parameters before a trace
 * exists; past that point success, failure and a missing provider alike go through
 * CommandTraces::finish. successMap and failureMap build the answers, and makeSortedJSONToolResult
 * writes them out. No state is kept between calls. The destination path is judged here by its text
 * alone; a taken or invalid destination comes back as a provider failure.
 */
#include "Corvane/Tools/MIDI/MIDIDispatcherExport.hpp"

#include <cctype>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcher.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"

namespace corvane {

using nlohmann::json;

namespace {

using namespace MIDITrackFileExport;

// Accepts the 8-4-4-4-12 layout: dashes at offsets 8, 13, 18 and 23, and a hexadecimal digit of
// either case elsewhere. The version and variant digits are not checked.
bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// The length 40 is a four-character prefix plus 36 characters of UUID text, so a prefix passed
// here must have four characters, as prj_ and trk_ do; otherwise substr(4) would cut in the wrong
// place. A missing key or a value that is not a string gives false, not an exception.
bool isReference(const json& params, const char* key, std::string_view prefix) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return false;
    const auto& text = it->get_ref<const std::string&>();
    return text.size() == 40 && text.starts_with(prefix) && isUUIDText(std::string_view(text).substr(4));
}

bool isNewMIDIPath(const json& params) {
    auto it = params.find("path");
    if (it == params.end() || !it->is_string()) return false;
    const auto& text = it->get_ref<const std::string&>();
    // An embedded NUL is refused because C file calls stop at it and would act on a shorter path
    // than the one checked here.
    if (!text.starts_with("/") || text.find('\0') != std::string::npos) return false;
    // The extension starts at the last dot of the file name: /tmp/Take.MID passes once lowered,
    // /tmp/take.midi fails, and /tmp/.mid fails too, because a name that merely begins with a dot
    // has no extension.
    auto extension = std::filesystem::path(text).extension().string();
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".mid";
}

ToolResult refuseExport(const std::string& text) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, text), true);
}

json successMap(const std::string& command, const MIDITrackExportRequest& request, const Result& result) {
    const auto& doc = result.document;
    json notes = json::array(), tempos = json::array(), signatures = json::array();
    // Ticks are passed on as the document gives them, and the duration is derived: a note from
    // tick 480 to tick 720 gets duration_ticks 240.
    for (const auto& n : doc.notes)
        notes.push_back({{"pitch", n.pitch},
                         {"velocity", n.velocity},
                         {"channel", n.channel},
                         {"start_tick", n.startTick},
                         {"end_tick", n.endTick},
                         {"duration_ticks", n.endTick - n.startTick}});
    for (const auto& t : doc.tempoChanges)
        tempos.push_back({{"tick", t.tick}, {"microseconds_per_quarter", t.microsecondsPerQuarter}});
    for (const auto& s : doc.timeSignatures)
        signatures.push_back(
            {{"tick", s.tick}, {"numerator", s.signature.numerator}, {"denominator", s.signature.denominator}});
    // The fixed entries limit what a success claims: ticks count from the start of the exported
    // file, no mapping to the project timeline is proven and no import was compared. A track
    // without notes is still a success, marked by empty.
    json map = {{"success", true},
                {"state", "A"},
                {"operation", "midi." + command},
                {"verified", true},
                {"project_ref", request.projectRef},
                {"target_ref", request.targetRef},
                {"provider", "native_whole_project_smf_export"},
                {"verification_scope", "export_artifact_and_track_binding"},
                {"timing_origin", "smf_tick_zero"},
                {"project_timeline_mapping", "unproven"},
                {"import_comparison", "not_performed"},
                {"ppq", doc.ticksPerQuarter},
                {"smf_format", doc.format},
                {"smf_track_count", doc.trackCount},
                {"empty", doc.notes.empty()},
                {"notes", notes},
                {"tempo_changes", tempos},
                {"time_signatures", signatures},
                {"ui_effects",
                 {{"export_panel", "closed"},
                  {"selection_cycle", "not_changed_by_provider"},
                  {"last_export_folder", "not_restored"}}}};
    if (result.temporaryRename) {
        const auto& rename = *result.temporaryRename;
        map["temporary_track_rename"] = {{"original_name", rename.originalName},
                                         {"temporary_name", rename.temporaryName},
                                         {"restoration", rename.restoration}};
        // Must come after the map is built, since it adds to the ui_effects object created there.
        // The restoration status thus appears in two places.
        map["ui_effects"]["temporary_track_name"] = rename.restoration;
    }
    // The path is engaged only for export_track_midi, so a note read answers without one.
    if (request.path) map["path"] = *request.path;
    return map;
}

// Works in two steps: find the error to report, then translate it into a code, extra keys and UI
// effects. When the provider failed but did restore the track name, the error reported is the
// primary one wrapped inside, and the restored name is described by the extra keys.
json failureMap(const std::string& command, const ProviderError& thrown) {
    json extra = json::object();
    json uiEffects = {{"restoration", "unconfirmed"}};
    const Error* error = std::get_if<Error>(&thrown);
    if (const auto* restored = std::get_if<RestoredTemporaryRenameFailure>(&thrown)) {
        extra = {{"temporary_original_name", restored->originalName},
                 {"temporary_name", restored->temporaryName},
                 {"observed_residual_name", restored->residualName},
                 {"cleanup_status", "restored"}};
        uiEffects = {{"temporary_track_name", "restored"}};
        error = &restored->primary;
    }
    // The fallback for errors that match none of the tests below, such as an OtherFailure; their
    // text still reaches the caller through detail.
    std::string code = "midi_export_failed";
    if (const auto* f = std::get_if<Failure>(error)) {
        // Replaces extra as a whole, so keys of a particular case must be added after this call,
        // as primary_failure is.
        auto renameKeys = [&](const std::string& status) {
            extra = {{"temporary_original_name", f->nameBeforeRename},
                     {"temporary_name", f->temporaryName},
                     {"cleanup_status", status},
                     {"cleanup_detail", f->detail}};
            if (f->residualName) extra["observed_residual_name"] = *f->residualName;
        };
        switch (f->kind) {
        case Failure::Case::ambiguousTarget:
            code = "ambiguous_target";
            extra["colliding_track_indices"] = f->collidingTrackIndices;
            extra["temporary_rename_available"] = true;
            uiEffects = {{"temporary_track_name", "not_changed"}};
            break;
        case Failure::Case::temporaryRenameUnavailable:
            code = "temporary_rename_unavailable";
            extra["colliding_track_indices"] = f->collidingTrackIndices;
            uiEffects = {{"temporary_track_name", "not_changed"}};
            break;
        case Failure::Case::temporaryRenamePreparationUnconfirmed: {
            code = "temporary_rename_preparation_unconfirmed";
            // Anything but a confirmed restore is reported as unconfirmed, so the caller is not
            // told that the name is back without proof.
            const std::string status =
                f->cleanupStatus == TemporaryRenameCleanupStatus::restored ? "restored" : "unconfirmed";
            renameKeys(status);
            uiEffects = {{"temporary_track_name", status}};
            break;
        }
        case Failure::Case::temporaryRenameRestorationUnconfirmed:
            code = "temporary_rename_restoration_unconfirmed";
            renameKeys("unconfirmed");
            if (f->primaryFailure) extra["primary_failure"] = *f->primaryFailure;
            uiEffects = {{"temporary_track_name", "unconfirmed"}};
            break;
        case Failure::Case::invalidDestination: code = "invalid_destination"; break;
        case Failure::Case::destinationExists: code = "destination_exists"; break;
        case Failure::Case::unboundProject: code = "unbound_project"; break;
        case Failure::Case::incompleteTrackPopulation: code = "incomplete_track_population"; break;
        case Failure::Case::staleTarget: code = "stale_target"; break;
        case Failure::Case::exportCancelled: code = "cancelled"; break;
        case Failure::Case::unreadableArtifact: code = "unreadable_midi_artifact"; break;
        }
    } else if (std::holds_alternative<TaskCancelled>(*error)) {
        // A cancelled task and a Failure of kind exportCancelled share one code, so callers need
        // not tell them apart.
        code = "cancelled";
    } else if (std::holds_alternative<SMFReader::ReaderError>(*error)) {
        code = "unreadable_midi_artifact";
    } else if (const auto* e = std::get_if<SMFReader::TrackExtractionError>(error)) {
        code = e->kind == SMFReader::TrackExtractionError::Case::instrumentNotFound ? "track_midi_not_exported"
                                                                                     : "unsupported_midi_export_layout";
    } else if (const auto* panel = std::get_if<MIDITrackExportPanel::Failure>(error)) {
        code = "native_export_unverified";
        if (panel->mainWindowTitle) extra["main_window_title"] = *panel->mainWindowTitle;
    }
    json map = {{"error", code},
                {"success", false},
                {"verified", false},
                {"state", "C"},
                {"operation", "midi." + command},
                {"hint", "No completed export or note observation is reported. Inspect the explicit destination before "
                         "retrying after a file-write failure; native UI cleanup may be unconfirmed."},
                {"detail", describe(*error)},
                {"ui_effects", uiEffects}};
    // Merged last, so a key in extra would replace a base key of the same name; new extra keys
    // should not reuse names from the map above.
    for (const auto& [key, value] : extra.items()) map[key] = value;
    return map;
}

} // namespace

ToolResult MIDIDispatcher::makeSortedJSONToolResult(const json& map, bool isError) {
    auto text = writeJSON(map, true);
    // If the map can't be written as JSON, a fixed literal is answered and marked as an error,
    // even when isError is false.
    if (!text) return ToolResult{R"({"error":"midi_result_encoding_failed"})", nullptr, true};
    return ToolResult{std::move(*text), nullptr, isError};
}

ToolResult MIDIDispatcher::handleTrackMIDIExport(const std::string& command, const json& params,
                                                 const NativeMIDIExportProvider& provider) {
    const bool exporting = command == "export_track_midi";
    // The allowed names form a closed list. Since path is added only when exporting, a note read
    // that passes a path is refused instead of having it ignored.
    std::set<std::string> allowed = {"project_ref", "target_ref", "allow_temporary_track_rename"};
    if (exporting) allowed.insert("path");
    // is_object comes first so that the key lookups and the items() loop below run on an object
    // only.
    bool referencesOK = params.is_object() && !params.empty() && isReference(params, "project_ref", "prj_") &&
                        isReference(params, "target_ref", "trk_");
    if (referencesOK)
        for (const auto& [key, value] : params.items()) referencesOK = referencesOK && allowed.contains(key);
    if (!referencesOK)
        return refuseExport(command + " requires explicit project_ref and track target_ref UUID references; selection, "
                                "indices, port and unknown parameters are not supported");
    if (exporting && !isNewMIDIPath(params)) return refuseExport("export_track_midi requires an absolute new .mid path");
    bool allowRename = false;
    // Leaving the parameter out means no rename. A value such as "true" or 1 is refused, not
    // converted, because it would permit a change to the user's project.
    if (auto it = params.find("allow_temporary_track_rename"); it != params.end()) {
        if (!it->is_boolean()) return refuseExport("allow_temporary_track_rename must be a boolean");
        allowRename = it->get<bool>();
    }

    // Started only after the checks, so a refused call leaves no trace; from here on there is no
    // early return that could skip finish.
    auto trace = CommandTraces::start(ToolID::logicMidi, command);
    ToolResult answer;
    if (!provider) {
        answer = makeSortedJSONToolResult({{"error", "native_export_unavailable"},
                                           {"success", false},
                                           {"verified", false},
                                           {"state", "C"},
                                           {"operation", "midi." + command},
                                           {"hint", "This command requires the registered request-owned native export "
                                                    "provider."}},
                                          true);
    } else {
        // The at() and get calls can't throw here: both references, and the path when exporting,
        // were found to be strings above.
        MIDITrackExportRequest request{params.at("project_ref").get<std::string>(),
                                       params.at("target_ref").get<std::string>(),
                                       exporting ? std::optional(params.at("path").get<std::string>()) : std::nullopt,
                                       allowRename};
        auto result = provider(request);
        answer = result ? makeSortedJSONToolResult(successMap(command, request, *result), false)
                        : makeSortedJSONToolResult(failureMap(command, result.error()), true);
    }
    return CommandTraces::finish(std::move(answer), trace);
}

} // namespace corvane
