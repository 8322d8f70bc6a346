// The written form of the session population report. Every absent field has one fixed form (omitted,
// null, or a substitute text); "name_status" and "input_status" exist only here. The canonical writer
// sorts keys and escapes "/".

#include "Corvane/State/SessionPopulationReport.hpp"

#include <nlohmann/json.hpp>

namespace corvane::SessionPopulationObservation {

using nlohmann::json;

namespace {

// Writes the key only when the optional holds a value, so an absent field leaves no key at all.
// The test is on the optional, not on its content: a held false, 0 or empty string is still
// written. With hiddenTracksShown holding false the witnesses carry "hidden_tracks_shown": false,
// and with it empty they carry no such key.
template <class T> void reportPut(json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

// Keeps the key in place and writes null for an absent value, for fields whose key must be present
// in every object. Both branches are turned into json because a conditional expression needs one
// common type.
template <class T> json reportOrNull(const std::optional<T>& value) { return value ? json(*value) : json(nullptr); }

// Starts from an explicit empty array because a default json value is null: with no reasons the
// field is written as [] rather than null. The order of the reasons carries over, since sorting
// keys does not reorder array elements.
json reportReasons(const std::vector<Reason>& reasons) {
    json out = json::array();
    for (auto reason : reasons)
        out.push_back(wireString(reason));
    return out;
}

// Keeps order and repeats as given, so a domain requested twice appears twice in
// "requested_domains".
json reportDomains(const std::vector<Domain>& domains) {
    json out = json::array();
    for (auto domain : domains)
        out.push_back(wireString(domain));
    return out;
}

json reportStrings(const std::vector<std::string>& texts) { return json(texts); }

json toJSON(const SnapshotRetention& retention) {
    json out{{"retained", retention.retained},
             {"ttl_seconds", retention.ttlSeconds},
             {"capacity", retention.capacity},
             {"max_bytes", retention.maxBytes}};
    reportPut(out, "reason", retention.reason);
    return out;
}

json toJSON(const ProjectSection& project) {
    // An absent topology generation is written as null, while an absent project reference or file
    // path drops its key. Changing one form for the other changes the wire format.
    json out{{"status", wireString(project.status)},
             {"name", project.name},
             {"project_epoch", project.projectEpoch},
             {"topology_generation", reportOrNull(project.topologyGeneration)}};
    reportPut(out, "project_ref", project.projectRef);
    reportPut(out, "file_path", project.filePath);
    return out;
}

json toJSON(const TrackWitnesses& w) {
    // An empty rail still yields all three of these keys: null for the first and last row beside a
    // count of 0.
    json out{{"first_row", reportOrNull(w.firstRow)}, {"last_row", reportOrNull(w.lastRow)}, {"count", w.count}};
    reportPut(out, "expected_count", w.expectedCount);
    reportPut(out, "expected_count_source", w.expectedCountSource);
    reportPut(out, "expected_count_matches_rail", w.expectedCountMatchesRail);
    reportPut(out, "hidden_tracks_shown", w.hiddenTracksShown);
    reportPut(out, "population_end_source", w.populationEndSource);
    reportPut(out, "selection_membership_source", w.selectionMembershipSource);
    return out;
}

json toJSON(const TracksSection& section) {
    json rows = json::array();
    // The qualified name selects the row overload declared in the header, outside this unnamed
    // namespace, whose own toJSON overloads hide it from plain lookup.
    for (const auto& row : section.rows)
        rows.push_back(SessionPopulationObservation::toJSON(row));
    return json{{"coverage", wireString(section.coverage)},
                {"reasons", reportReasons(section.reasons)},
                {"witnesses", toJSON(section.witnesses)},
                {"rows", std::move(rows)},
                {"ambiguous_track_indices", section.ambiguousTrackIndices},
                {"collapsed_stack_rows", section.collapsedStackRows}};
}

json toJSON(const ObservedBusNamespace& busNamespace) {
    return json{{"bus_numbers", busNamespace.busNumbers},
                {"source", busNamespace.source},
                {"namespace_availability", busNamespace.namespaceAvailability}};
}

json toJSON(const StripsSection& section) {
    json rows = json::array();
    // Rows go out in the order the section holds them; nothing here sorts them by strip index.
    for (const auto& row : section.rows)
        rows.push_back(SessionPopulationObservation::toJSON(row));
    json witnesses{{"count", section.witnesses.count}};
    reportPut(witnesses, "expected_count", section.witnesses.expectedCount);
    reportPut(witnesses, "population_end_source", section.witnesses.populationEndSource);
    if (section.witnesses.presentation)
        witnesses["presentation"] = SessionPopulationObservation::toJSON(*section.witnesses.presentation);
    return json{{"coverage", wireString(section.coverage)},
                {"reasons", reportReasons(section.reasons)},
                {"witnesses", std::move(witnesses)},
                {"rows", std::move(rows)}};
}

// Shared by the associations, hierarchy and color sections. The two optional row lists are
// independent, so a section may carry either, both or neither next to its coverage and reasons.
json toJSON(const DomainSection& section) {
    json out{{"coverage", wireString(section.coverage)}, {"reasons", reportReasons(section.reasons)}};
    // An absent list and an empty one differ on the wire: without a list there is no "rows" key,
    // while a held list with no entries is written as [].
    if (section.rows) {
        json rows = json::array();
        for (const auto& row : *section.rows)
            rows.push_back(json{{"track_index", row.trackIndex},
                                {"track_ref", row.trackRef},
                                {"mixer_strip_ref", row.mixerStripRef},
                                {"source", row.source}});
        out["rows"] = std::move(rows);
    }
    if (section.disclosureExposures) {
        json rows = json::array();
        for (const auto& row : *section.disclosureExposures) {
            json object{{"stack_ref", row.stackRef},
                        {"exposed_track_refs", reportStrings(row.exposedTrackRefs)},
                        {"source", row.source}};
            // Same distinction for direct children: a held empty list is written as [], an absent
            // one drops the key, and "direct_children_source" is decided separately.
            if (row.directChildTrackRefs)
                object["direct_child_track_refs"] = reportStrings(*row.directChildTrackRefs);
            reportPut(object, "direct_children_source", row.directChildrenSource);
            rows.push_back(std::move(object));
        }
        out["disclosure_exposures"] = std::move(rows);
    }
    return out;
}

} // namespace

json toJSON(const CheckedInputObservation& observation) {
    json out{{"kind", observation.kind}, {"source", observation.source}};
    reportPut(out, "number", observation.number);
    reportPut(out, "ports", observation.ports);
    return out;
}

json toJSON(const TrackRow& row) {
    // An empty optional does not equal one holding 0, so a row whose depth was not observed is not
    // taken for a top-level row.
    const bool topLevel = row.observedDepth == std::optional<std::int64_t>(0);
    // The observed depth overrides the stored texts. Depth 0 gives "parent": null and "depth": 0,
    // whatever row.parent holds; depth 2 gives the text in row.parent and the number 2; with no
    // observed depth both stored texts are written, "unknown" by default. An absent "hidden" also
    // becomes the text "unknown", unlike the neighbouring flags, which become null.
    json out{{"row", row.row},
             {"track_index", row.trackIndex},
             {"name", row.name},
             {"type", row.type},
             {"type_source", row.typeSource},
             {"is_stack_header", reportOrNull(row.isStackHeader)},
             {"stack_collapsed", reportOrNull(row.stackCollapsed)},
             {"hidden", row.hidden ? json(*row.hidden) : json("unknown")},
             {"parent", topLevel ? json(nullptr) : json(row.parent)},
             {"depth", row.observedDepth ? json(*row.observedDepth) : json(row.depth)},
             {"is_selected", reportOrNull(row.isSelected)},
             {"placeholder", reportOrNull(row.placeholder)}};
    reportPut(out, "parent_source", row.parentSource);
    reportPut(out, "depth_source", row.depthSource);
    reportPut(out, "track_ref", row.trackRef);
    return out;
}

json toJSON(const StripRow& row) {
    // A name wins over a read error: with both set the status is "observed" and the error is still
    // written below. An error alone gives "unknown", and neither gives "not_read". A held empty
    // name counts as observed, because only presence is tested.
    const char* nameStatus = row.name ? "observed" : row.nameReadError ? "unknown" : "not_read";
    // The input status follows the observation, not the input text, so a row with an input but no
    // observation carries "input" together with "input_status": "not_read".
    json out{{"strip_index", row.stripIndex},
             {"name", reportOrNull(row.name)},
             {"name_status", nameStatus},
             {"input_status",
              row.inputObservation ? std::string(rawValue(row.inputObservation->state)) : std::string("not_read")}};
    reportPut(out, "name_read_error", row.nameReadError);
    reportPut(out, "output", row.output);
    reportPut(out, "input", row.input);
    if (row.inputObservation)
        out["input_observation"] = corvane::toJSON(*row.inputObservation);
    reportPut(out, "plugin_count", row.pluginCount);
    reportPut(out, "plugins_source", row.pluginsSource);
    reportPut(out, "mixer_strip_ref", row.mixerStripRef);
    // A held list with no slots is written as [], while an absent list leaves the key out.
    if (row.sendSlots) {
        json slots = json::array();
        for (const auto& slot : *row.sendSlots)
            slots.push_back(corvane::toJSON(slot));
        out["send_slots"] = std::move(slots);
    }
    if (row.observedTypeLabel)
        out["observed_type_label"] = corvane::toJSON(*row.observedTypeLabel);
    if (row.checkedInput)
        out["checked_input"] = toJSON(*row.checkedInput);
    if (row.observedBusNamespace)
        out["observed_bus_namespace"] = toJSON(*row.observedBusNamespace);
    return out;
}

json toJSON(const RoutingSection& section) {
    json nodes = json::array();
    for (const auto& node : section.nodes)
        nodes.push_back(RoutingGraph::toJSON(node));
    json edges = json::array();
    for (const auto& edge : section.edges)
        edges.push_back(RoutingGraph::toJSON(edge));
    return json{{"coverage", wireString(section.coverage)},
                {"reasons", reportReasons(section.reasons)},
                {"graph", RoutingGraph::toJSON(section.graph)},
                {"nodes", std::move(nodes)},
                {"edges", std::move(edges)},
                {"snapshot_id", section.snapshotId}};
}

// Tracks, strips, associations and hierarchy are written whether or not they were requested;
// "requested_domains" tells a reader which were asked for. The overall verdict is copied from the
// report, not worked out again here, so it must be filled in before writing.
json toJSON(const Report& report) {
    json out{{"schema", report.schema},
             {"read_only", report.readOnly},
             {"snapshot_id", report.snapshotId},
             {"scope", wireString(report.scope)},
             {"requested_domains", reportDomains(report.requestedDomains)},
             {"project", toJSON(report.project)},
             {"capture", json{{"began_at", report.capture.beganAt}, {"ended_at", report.capture.endedAt}}},
             {"sources",
              json{{"tracks", report.sources.tracks},
                   {"strips", report.sources.strips},
                   {"expected_count", report.sources.expectedCount}}},
             {"tracks", toJSON(report.tracks)},
             {"strips", toJSON(report.strips)},
             {"associations", toJSON(report.associations)},
             {"hierarchy", toJSON(report.hierarchy)},
             {"overall",
              json{{"complete", report.overall.complete},
                   {"incomplete_domains", reportDomains(report.overall.incompleteDomains)}}},
             {"ui_effects", SessionPopulationObservation::toJSON(report.uiEffects)},
             {"host_observation", report.hostObservation.toJSON()}};
    if (report.snapshotRetention)
        out["snapshot_retention"] = toJSON(*report.snapshotRetention);
    // A routing or color section that is absent leaves no key, so its absence shows only through
    // the missing key and the "incomplete_domains" list.
    if (report.routing)
        out["routing"] = toJSON(*report.routing);
    if (report.color)
        out["color"] = toJSON(*report.color);
    if (report.presentationObservation)
        out["presentation_observation"] = SessionPopulationObservation::toJSON(*report.presentationObservation);
    return out;
}

// Builds the whole json tree first and then writes it as text. On failure only the error's
// description is passed on, so callers get a plain string and no partial text.
std::expected<std::string, std::string> encodePopulationReportJSONString(const Report& report) {
    auto text = writeJSON(toJSON(report), true);
    if (!text)
        return std::unexpected(text.error().description());
    return std::move(*text);
}

} // namespace corvane::SessionPopulationObservation
