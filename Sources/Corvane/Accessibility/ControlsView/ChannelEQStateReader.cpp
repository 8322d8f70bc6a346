/*
 * Samples the equaliser's table twice and reports only what both passes agree on. read takes two
 * samples, proves the editor once more and lets bandRecord merge them field by field. Each
 * takeSample first maps row labels to cells through labelMap, then looks up four rows for each
 * entry of bands() and finally reads the enabled checkbox beside the table. The header proof runs
 * between these steps, and a problem becomes a status word in the affected fields instead of
 * ending the read.
 */
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/ControlsView/ChannelEQControlsStateReader.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Plugins/ControlsViewHeaderChecks.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

// The two samples of the Channel EQ's Controls view, their comparison and the result record.

namespace corvane::ChannelEQControlsStateReader {

namespace H = AXHelpers;
using nlohmann::json;

namespace {

// The label is the row's wording after the band name, the key its name in the result record.
struct Parameter {
    std::string label, key;
};

// Four rows per band, so eight bands make 32 rows; only the second row differs between cut bands
// and the others.
std::vector<Parameter> measured(const Band& band) {
    return {{"Frequency", "frequency"}, {band.secondLabel, band.secondKey}, {"Q-Factor", "q"}, {"On/Off", "enabled"}};
}

// Must equal the table's label text exactly once labelText has cleaned it, for example "Low Cut
// Slope" or "Peak 1 Gain".
std::string rowKey(const Band& band, const Parameter& p) { return band.name + " " + p.label; }

// Without a current trace context there is nothing to cancel, so the answer is false.
bool cancelled() {
    auto context = OperationTraceContext::current();
    return context && context->cancellationRequested();
}

// An empty proof function counts as a failed proof. Cancellation is tested last, so a request that
// arrives while the proof runs is still noticed.
bool holds(const HeaderProof& proof) { return proof && proof() && !cancelled(); }

// Trimmed of white space, line breaks and colons at both ends.
std::string labelText(const std::string& text) {
    // Repeats until nothing changes, because removing a colon can expose a space: " Peak 1 Gain :
    // " becomes "Peak 1 Gain " in the first pass and "Peak 1 Gain" in the second, and the third
    // pass confirms it.
    std::string t = text;
    for (;;) {
        std::string next = TextRules::trim(t);
        while (!next.empty() && next.front() == ':') next.erase(next.begin());
        while (!next.empty() && next.back() == ':') next.pop_back();
        if (next == t) return t;
        t = std::move(next);
    }
}

using LabelMap = std::map<std::string, std::vector<AXElement>>;

// Maps each cleaned label to the cells that carry it. The table must have one shape throughout,
// with one cell per row and one static text per cell; a single deviating row fails the whole map,
// since the other labels could then no longer be relied on.
Observed<LabelMap> labelMap(const AXElement& searchRoot, const H::Runtime& ax) {
    auto fail = [](const char* s) { return std::unexpected(ObservationFailure{s}); };
    std::vector<AXElement> tables;
    if (!H::collectDescendantsWithStatus(searchRoot, H::WalkFilter{.role = std::string("AXTable")}, 8, ax, false, {}, {},
                                         {}, tables))
        return fail("unreadable");
    if (tables.empty()) return fail("absent");
    // With two tables it would be unclear which one holds the bands, so neither is used.
    if (tables.size() > 1) return fail("ambiguous");
    std::vector<AXElement> rows;
    auto read = H::readElementArrayAttributeResult(tables.front(), "AXRows", ax);
    // A table without a rows attribute is read through its children instead. The role check below
    // still applies, so a child that is not a row makes the table malformed.
    if ((!read && read.error().isNothingThere()) || (read && read->kind == H::ElementArrayRead::Kind::noValue)) {
        auto children = childElements(tables.front(), ax);
        if (!children) return std::unexpected(children.error());
        rows = *children;
    } else if (!read) {
        return fail("unreadable");
    } else if (read->kind == H::ElementArrayRead::Kind::notAnArray) {
        return fail("malformed");
    } else {
        for (const auto& item : read->items) {
            auto e = item.element();
            if (!e) return fail("malformed");
            rows.push_back(*e);
        }
    }
    LabelMap out;
    for (const auto& row : rows) {
        auto role = readRole(row, ax);
        if (!role) return std::unexpected(role.error());
        if (*role != "AXRow") return fail("malformed");
        auto cells = childElements(row, ax);
        if (!cells) return std::unexpected(cells.error());
        if (cells->size() != 1) return fail("malformed");
        const AXElement cell = cells->front();
        auto cellRole = readRole(cell, ax);
        if (!cellRole) return std::unexpected(cellRole.error());
        if (*cellRole != "AXCell") return fail("malformed");
        auto children = childElements(cell, ax);
        if (!children) return std::unexpected(children.error());
        std::vector<AXElement> texts;
        for (const auto& child : *children) {
            auto r = readRole(child, ax);
            if (!r) return std::unexpected(r.error());
            if (*r == "AXStaticText") texts.push_back(child);
        }
        // Two texts would leave the row's label open, and none would leave it unnamed.
        if (texts.size() != 1) return fail("malformed");
        auto value = H::readAttributeResult(texts.front(), "AXValue", ax);
        if (!value) return fail(value.error().isNothingThere() ? "malformed" : "unreadable");
        auto text = *value ? (*value)->string() : std::nullopt;
        if (!text) return fail("malformed");
        // Cells with the same label are collected rather than overwritten, so that takeSample can
        // report the duplicate as "ambiguous".
        out[labelText(*text)].push_back(cell);
    }
    return out;
}

// Looks only at direct children of the search root. The checkbox is recognised by the bypass
// label, but its state is recorded unchanged as the enabled state; read derives the bypass from
// it.
Observed<Sample> enabledToggle(const AXElement& searchRoot, const H::Runtime& ax) {
    auto children = childElements(searchRoot, ax);
    if (!children) return std::unexpected(children.error());
    std::vector<AXElement> candidates;
    for (const auto& child : *children) {
        auto role = readRole(child, ax);
        if (!role) return std::unexpected(role.error());
        if (*role != "AXCheckBox") continue;
        auto d = H::readAttributeResult(child, "AXDescription", ax);
        // A checkbox without a description is merely not a candidate, while a failed read stops
        // the search because that checkbox might have been the one wanted.
        if (!d && !d.error().isNothingThere()) return std::unexpected(ObservationFailure{"unreadable"});
        std::optional<std::string> text = d && *d ? (*d)->string() : std::nullopt;
        if (text && AXLocalePolicy::pluginEditorBypassLabel().matches(text, AXLocalePolicy::MatchMode::exact))
            candidates.push_back(child);
    }
    if (candidates.empty()) return std::unexpected(ObservationFailure{"absent"});
    if (candidates.size() > 1) return std::unexpected(ObservationFailure{"ambiguous"});
    auto state = AXLogicProElements::readCheckboxState(candidates.front(), ax);
    if (!state || !*state) return std::unexpected(ObservationFailure{"unreadable"});
    Field f = {{"read_status", "read"}, {"observed_raw", **state}, {"raw_unit", "boolean"},
               {"observed_display", nullptr}, {"display_read_status", "absent"}};
    return Sample{f, {candidates.front()}};
}

// Both samples' field records when they agree on record and controls; otherwise "unstable".
Field agreed(const SampleMap& first, const SampleMap& second, const std::string& key) {
    // Failure records are compared like any others: "absent" in both samples stays "absent", but
    // "absent" in one and a value in the other gives "unstable". Equal values from different
    // controls are unstable too, as the row may have been rebuilt in between.
    auto a = first.find(key);
    auto b = second.find(key);
    if (a == first.end() || b == second.end()) return failedField("unknown");
    if (a->second.field == b->second.field && sameControls(a->second.controls, b->second.controls))
        return b->second.field;
    return failedField("unstable");
}

} // namespace

std::string rawValue(FilterRole role) {
    switch (role) {
    case FilterRole::highPass: return "highPass";
    case FilterRole::lowShelf: return "lowShelf";
    case FilterRole::parametric1: return "parametric1";
    case FilterRole::parametric2: return "parametric2";
    case FilterRole::parametric3: return "parametric3";
    case FilterRole::parametric4: return "parametric4";
    case FilterRole::highShelf: return "highShelf";
    case FilterRole::lowPass: return "lowPass";
    }
    // Reached only by a value outside the enumeration; every named role returns above.
    return {};
}

// Built once on first use, so the returned reference stays valid. The names form the first half of
// the row labels, so changing one makes its rows read "absent".
const std::vector<Band>& bands() {
    static const std::vector<Band> table = [] {
        // The last entry names the key the band does not have: cut bands have a slope and no gain,
        // the others a gain and no slope.
        auto cut = [](int n, const char* name, FilterRole role) { return Band{n, name, role, "Slope", "slope", "gain"}; };
        auto gain = [](int n, const char* name, FilterRole role) { return Band{n, name, role, "Gain", "gain", "slope"}; };
        return std::vector<Band>{cut(1, "Low Cut", FilterRole::highPass),      gain(2, "Low Shelf", FilterRole::lowShelf),
                                 gain(3, "Peak 1", FilterRole::parametric1),   gain(4, "Peak 2", FilterRole::parametric2),
                                 gain(5, "Peak 3", FilterRole::parametric3),   gain(6, "Peak 4", FilterRole::parametric4),
                                 gain(7, "High Shelf", FilterRole::highShelf), cut(8, "High Cut", FilterRole::lowPass)};
    }();
    return table;
}

HeaderProof heldEditorProof(std::function<bool()> isAcquisitionLive, VerifiedPluginChecks::HeldTarget held,
                            AXElement editorWindow, AXLogicProElements::Runtime elements) {
    // The closure owns everything it checks, so it may outlive the caller's arguments, and it
    // repeats the check on every call instead of remembering an earlier answer.
    return [live = std::move(isAcquisitionLive), held = std::move(held), window = std::move(editorWindow),
            elements = std::move(elements)] {
        return VerifiedPluginChecks::controlsViewHeaderStillBound(live, held, window, elements);
    };
}

// Always returns all 33 entries, 32 rows and the enabled state, whatever fails. With a proof
// function present, the proof is checked ten times: before the table, before each of the eight
// bands and before the checkbox.
SampleMap takeSample(const AXElement& searchRoot, const H::Runtime& ax, const HeaderProof& proof) {
    std::optional<LabelMap> labels;
    std::string tableStatus;
    if (!holds(proof)) {
        tableStatus = "context_ended";
    } else if (auto m = labelMap(searchRoot, ax)) {
        labels = std::move(*m);
    } else {
        tableStatus = m.error().status;
    }
    SampleMap out;
    for (const auto& band : bands()) {
        // Proved once per band, so if the editor goes away midway the earlier bands keep their
        // values and only later ones read "context_ended".
        const bool held = holds(proof);
        for (const auto& p : measured(band)) {
            const std::string key = rowKey(band, p);
            if (!held) {
                out[key] = {failedField("context_ended"), {}};
            } else if (!labels) {
                // The table's own failure is repeated in every row, so a missing table shows as
                // "absent" in each field.
                out[key] = {failedField(tableStatus), {}};
            } else if (auto it = labels->find(key); it != labels->end() && it->second.size() == 1) {
                auto field = readField(it->second.front(), p.label, ax);
                out[key] = field ? Sample{field->first, field->second} : Sample{failedField(field.error().status), {}};
            } else {
                out[key] = {failedField(it == labels->end() ? "absent" : "ambiguous"), {}};
            }
        }
    }
    // The checkbox lies outside the table, so it is still read when the table could not be.
    if (!holds(proof)) {
        out["plugin_enabled"] = {failedField("context_ended"), {}};
    } else if (auto toggle = enabledToggle(searchRoot, ax)) {
        out["plugin_enabled"] = std::move(*toggle);
    } else {
        out["plugin_enabled"] = {failedField(toggle.error().status), {}};
    }
    return out;
}

json bandRecord(const Band& band, bool contextHeld, const SampleMap& first, const SampleMap& second,
                std::vector<std::string>& partialReasons) {
    json record = {{"band", band.number}, {"name", band.name}, {"filter_role", rawValue(band.role)}};
    // The key that does not apply is filled in as well, giving every band the same keys. It adds
    // no partial reason.
    record[band.notApplicableKey] = failedField("not_applicable");
    for (const auto& p : measured(band)) {
        // Once the final proof has failed, even values on which both samples agree are withheld.
        Field f = contextHeld ? agreed(first, second, rowKey(band, p)) : failedField("context_ended");
        const auto status = f.find("read_status");
        const std::string word = status != f.end() && status->is_string() ? status->get<std::string>() : "unknown";
        // Anything but "read" counts, including a slider whose display is missing: an example is
        // "Low Cut.slope:unstable".
        if (word != "read") partialReasons.push_back(band.name + "." + p.key + ":" + word);
        record[p.key] = std::move(f);
    }
    return record;
}

json read(const AXElement& searchRoot, const H::Runtime& ax, const HeaderProof& proof) {
    const SampleMap first = takeSample(searchRoot, ax, proof);
    const SampleMap second = takeSample(searchRoot, ax, proof);
    // Proved after both samples, since a proof taken earlier would not cover the end of the second
    // one. If it fails, the reasons are one general "context_ended" plus one for each of the 32
    // rows.
    const bool held = holds(proof);
    std::vector<std::string> reasons;
    if (!held) reasons.push_back("context_ended");
    json bandList = json::array();
    for (const auto& band : bands()) bandList.push_back(bandRecord(band, held, first, second, reasons));
    Field enabled = held ? agreed(first, second, "plugin_enabled") : failedField("context_ended");
    // Starts as a copy, so a failed read carries the same status into both records. Only a boolean
    // that was actually read is inverted: enabled true gives bypass false, marked as derived.
    Field bypass = enabled;
    if (enabled["read_status"] == "read" && enabled["observed_raw"].is_boolean()) {
        bypass["observed_raw"] = !enabled["observed_raw"].get<bool>();
        bypass["derived_from"] = "host_plugin_enabled";
    }
    return {{"bands", std::move(bandList)},
            {"complete", reasons.empty()},
            {"partial_reasons", reasons},
            {"plugin_enabled", enabled},
            {"plugin_bypass", bypass},
            {"observation_scope", "current_insert_eight_band_raw_and_host_display"},
            {"snapshot_atomic", false}};
}

} // namespace corvane::ChannelEQControlsStateReader
