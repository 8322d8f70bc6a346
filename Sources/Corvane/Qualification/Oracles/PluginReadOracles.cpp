// The rules of the verified stock plug-in reads: the stock catalogue decides how each value must be
// represented, and fields are required or forbidden by other fields.

#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Qualification/Oracles/OracleRules.hpp"
#include "Corvane/Qualification/Oracles/OracleText.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace corvane::OracleRules {

using nlohmann::json;
using namespace OracleText;

namespace {

// A missing member, a non-number or an infinity is refused; 3 and 3.0 pass while 3.5 and -1 fail.
// The finite test is needed because infinity equals its own rounding.
bool integralNotNegative(const json* value) {
    auto n = number(value);
    return n && std::isfinite(*n) && *n >= 0 && *n == std::round(*n);
}
// Stricter than nonEmptyText: a text of only spaces or line breaks counts as empty here.
bool nonEmptyAfterTrimming(const json* value) {
    return value && value->is_string() && !trimmed(value->get_ref<const std::string&>()).empty();
}

// The enumerator values index the operations and scopes arrays in envelopeHolds, so a new or moved
// kind must change both arrays in step.
enum class PluginRead { param, plan, channelEQ };

// The top-level keys every verified plug-in read carries, as each of the three reads requires them.
bool envelopeHolds(const json& body, PluginRead read) {
    static constexpr std::array<std::string_view, 3> operations{"logic_plugins.get_param_verified",
                                                                "logic_plugins.plan_parameter_changes",
                                                                "logic_plugins.get_channel_eq_state_verified"};
    static constexpr std::array<std::string_view, 3> scopes{"current_insert_parameter", "requested_supported_subset",
                                                            "current_insert_eight_band_raw_and_host_display"};
    auto index = static_cast<std::size_t>(read);
    // Compared as a double, so 2 and 2.0 both pass, while the text "2" gives no number and fails.
    auto hcSchema = number(member(body, "hc_schema"));
    if (!isText(member(body, "state"), "A") || !hcSchema || *hcSchema != 2 ||
        !isText(member(body, "operation"), operations[index]) || !isText(member(body, "observation_scope"), scopes[index]) ||
        !isFlag(member(body, "success"), true) || !isFlag(member(body, "verified"), true) ||
        !isFlag(member(body, "write_attempted"), false))
        return false;
    // From here the requirements differ by read: a plan need not name a verify_source, and a
    // single parameter reports parameter_read_status where the other two report complete.
    if (read != PluginRead::plan && !isText(member(body, "verify_source"), "ax_plugin_window")) return false;
    if (read == PluginRead::param && !isText(member(body, "parameter_read_status"), "read")) return false;
    if (read != PluginRead::param && !isFlag(member(body, "complete"), true)) return false;
    // Both flags must be present and false. A missing flag fails, because isFlag refuses an absent
    // member.
    if (read == PluginRead::plan &&
        (!isFlag(member(body, "atomic_snapshot"), false) || !isFlag(member(body, "application_authorized"), false)))
        return false;
    if (read == PluginRead::channelEQ) {
        // The list of reasons must be there and be empty; leaving the member out fails just as a
        // listed reason does.
        const json* reasons = member(body, "partial_reasons");
        if (!isFlag(member(body, "snapshot_atomic"), false) || !isStringArray(reasons) || !reasons->empty()) return false;
        const std::string* ref = text(member(body, "target_ref"));
        // "ins_" has four characters, so the size test demands at least one more after the prefix:
        // "ins_7" passes and "ins_" alone fails.
        if (!ref || !ref->starts_with("ins_") || ref->size() < 5) return false;
    } else if (!nonEmptyText(member(body, "target_ref"))) {
        return false;
    }
    if (!nonEmptyText(member(body, "target_fingerprint"))) return false;
    const json* identity = member(body, "target_identity");
    if (!identity || !identity->is_object()) return false;
    if (read != PluginRead::plan && (!integralNotNegative(member(*identity, "track_index")) ||
                               !integralNotNegative(member(*identity, "insert"))))
        return false;
    const json* pluginID = member(*identity, "plugin_id");
    // The two parameter rules index target_identity and plugin_id without further checks and take
    // the text by reference, so this must stay true only when plugin_id is text. Which plug-in it
    // names is left to their catalogue lookup; the channel EQ read accepts one fixed id.
    return read == PluginRead::channelEQ ? isText(pluginID, "logic.stock.effect.channel_eq") : text(pluginID) != nullptr;
}

std::string lowerTrimmed(std::string_view name) {
    // The cast to unsigned char below matters: std::tolower is undefined for the negative values a
    // plain char may hold for non-ASCII bytes.
    std::string result(trimmed(name));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The alias lookup is given the trimmed, lower-cased name. A name without an alias comes back in
// that form, so an unknown name is not refused here but by the catalogueParameter search that
// follows.
std::string canonicalParameterName(const std::string& pluginID, std::string_view name) {
    std::string lowered = lowerTrimmed(name);
    if (auto alias = stockParameterAlias(pluginID, lowered)) return *alias;
    return lowered;
}

// The match on id is exact. The pointer returned points into the entry's own parameter list, so
// callers keep the entry alive for as long as they use it.
const StockPluginParameterMetadata* catalogueParameter(const StockPluginCatalogEntry& entry, std::string_view id) {
    for (const auto& parameter : entry.parameters)
        if (parameter.id == id) return &parameter;
    return nullptr;
}

// D1: a read display is text (even empty); an unread one is null.
bool displayRuleD1(const json& body) {
    // The caller must already have shown that display_read_status is present and is text; this
    // const lookup and get_ref check neither for themselves.
    const std::string& status = body["display_read_status"].get_ref<const std::string&>();
    const json* display = member(body, "observed_display");
    if (status == "read") return text(display) != nullptr;
    // The member must be present as a JSON null, since isNull refuses a missing one. A status
    // outside these four fails whatever the display holds.
    if (status == "absent" || status == "unreadable" || status == "malformed") return isNull(display);
    return false;
}
// D2: the Controls view always shows the value, so its display must have been read.
bool displayRuleD2(const json& body) {
    return isText(member(body, "display_read_status"), "read") && nonEmptyText(member(body, "observed_display"));
}

} // namespace

// Finds the catalogue's entry for the reported parameter, then lets its unit and readback method
// choose which JSON type the raw value must have and which display rule applies. The readback body
// is not used.
bool pluginsGetParamVerified(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body || !envelopeHolds(*body, PluginRead::param)) return false;
    const std::string* param = text(member(*body, "param"));
    if (!param) return false;
    // envelopeHolds has proved both keys present and the id to be text; without that, this
    // non-const lookup would insert a null and get_ref would throw. The reference stays tied to
    // body.
    const std::string& pluginID = (*body)["target_identity"]["plugin_id"].get_ref<const std::string&>();
    auto entry = stockPluginCatalogEntry(pluginID);
    if (!entry) return false;
    // The reported name may be an alias or differ in case or outer spaces, because it is
    // canonicalised before the search. The plan rule is stricter about its entries.
    const StockPluginParameterMetadata* p = catalogueParameter(*entry, canonicalParameterName(pluginID, *param));
    if (!p) return false;

    // The unit of the readback wins over the parameter's general unit when the catalogue gives
    // both.
    const std::optional<std::string>& expectedUnit = p->readbackUnit ? p->readbackUnit : p->unit;
    const std::string* rawUnit = text(member(*body, "raw_unit"));
    // Either both sides have a unit and the texts match, or neither has one. A raw_unit that is
    // missing, null or not text counts as none, so it passes only where the catalogue has no unit.
    // The first test also guards the dereference of expectedUnit.
    if (static_cast<bool>(rawUnit) != expectedUnit.has_value() || (rawUnit && *rawUnit != *expectedUnit)) return false;

    const json* raw = member(*body, "observed_raw");
    const json* display = member(*body, "observed_display");
    // Presence is settled here for every branch below, and displayRuleD1 depends on the status
    // being text.
    if (!raw || !display || !text(member(*body, "display_read_status"))) return false;

    // A checkbox value must be a JSON Boolean, so 1 or 0 fails, and its display may legitimately
    // be unread.
    if (p->readbackMethod == "ax_controls_view_checkbox_value")
        return p->controlsViewControlRole == "AXCheckBox" && raw->is_boolean() && displayRuleD1(*body);
    auto kind = ControlsViewParameterReader::kindForMeasuredMethod(*p);
    // With no Controls view kind, the one method left is the slider value, accepted only when the
    // catalogue also gives an axDescription. Any other method fails.
    if (!kind)
        return p->readbackMethod == "ax_slider_axvalue" && p->axDescription && finite(raw) && displayRuleD1(*body);
    // The raw Boolean picks the title the display must show: true needs onTitle and false needs
    // offTitle.
    if (auto* pair = std::get_if<ControlsViewParameterReader::RadioPair>(&*kind)) {
        if (!raw->is_boolean()) return false;
        if (!isText(display, raw->get<bool>() ? pair->onTitle : pair->offTitle)) return false;
    } else if (auto* popup = std::get_if<ControlsViewParameterReader::PopupSelection>(&*kind)) {
        // The raw value is the chosen title itself: it must be one of the catalogue's choices, and
        // the display must repeat it exactly.
        const std::string* value = text(raw);
        if (!value || std::find(popup->choices.begin(), popup->choices.end(), *value) == popup->choices.end() ||
            !isText(display, *value))
            return false;
    } else if (!finite(raw)) {
        return false;
    }
    return displayRuleD2(*body);
}

// Recomputes each planned entry from its own request and the observed value before it, so value,
// unit, delta and status must all agree with one another. A single bad entry fails the whole plan.
bool pluginsPlanParameterChanges(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body || !envelopeHolds(*body, PluginRead::plan)) return false;
    const json* entries = member(*body, "entries");
    if (!entries || !entries->is_array() || entries->empty()) return false;
    for (const auto& entry : *entries)
        if (!entry.is_object()) return false;
    const std::string& pluginID = (*body)["target_identity"]["plugin_id"].get_ref<const std::string&>();
    // A plug-in missing from the catalogue is refused inside the loop, which runs at least once
    // because an empty entries list has already failed.
    auto catalogue = stockPluginCatalogEntry(pluginID);
    std::set<std::string> seen;
    for (const auto& entry : *entries) {
        const std::string* param = text(member(entry, "param"));
        // The insert reports whether the id is new, so two entries for the same parameter fail.
        if (!param || !seen.insert(*param).second || !catalogue) return false;
        // No canonicalisation here: an entry must already carry the catalogue id, and an alias is
        // accepted only in the nested request.
        const StockPluginParameterMetadata* p = catalogueParameter(*catalogue, *param);
        if (!p) return false;
        const std::string* rawUnit = text(member(entry, "raw_unit"));
        // Same both-or-neither rule as the single read, but against the general unit; readbackUnit
        // is not consulted for a plan.
        if (static_cast<bool>(rawUnit) != p->unit.has_value() || (rawUnit && *rawUnit != *p->unit)) return false;
        const json* requestedValueField = member(entry, "requested_value");
        const json* deltaField = member(entry, "delta");
        if (!finite(requestedValueField) || !finite(deltaField)) return false;
        double rv = *number(requestedValueField), d = *number(deltaField);
        const json* before = member(entry, "observed_before");
        if (!before) return false;
        // A size of three together with the three named keys means that no further member is
        // allowed.
        const json* requested = member(entry, "requested");
        if (!requested || !requested->is_object() || requested->size() != 3 || !requested->contains("param") ||
            !requested->contains("value") || !requested->contains("unit"))
            return false;
        // Exactly two readings, each an object; their contents are not compared here.
        const json* readings = member(entry, "read_observations");
        if (!readings || !readings->is_array() || readings->size() != 2 || !(*readings)[0].is_object() ||
            !(*readings)[1].is_object())
            return false;
        const std::string* requestedParam = text(member(*requested, "param"));
        // The request may keep the caller's wording, but it must resolve to the same id as the
        // entry that holds it.
        if (!requestedParam || canonicalParameterName(pluginID, *requestedParam) != *param) return false;
        const std::string* requestedUnit = text(member(*requested, "unit"));
        const json& value = (*requested)["value"];
        if (!requestedUnit) return false;
        // A parameter with no unit compares unequal to "boolean" and so is treated as numeric.
        bool booleanParameter = p->unit == "boolean";
        double v = 0;
        // For a Boolean parameter, true counts as 1 and false as 0, and a plain number is taken
        // too. For other parameters true fails, because numberValue refuses Booleans.
        if (booleanParameter && value.is_boolean()) {
            v = value.get<bool>() ? 1 : 0;
        } else if (auto n = OperationOracle::numberValue(value)) {
            v = *n;
        } else {
            return false;
        }
        if (v != rv) return false;
        // The compressor threshold alone may be requested in any of its accepted units. Every
        // other parameter must be requested in its own catalogue unit, so one without a unit
        // cannot pass.
        bool byException = pluginID == "logic.stock.effect.compressor" && *param == "threshold" && p->acceptedUnits &&
                           std::find(p->acceptedUnits->begin(), p->acceptedUnits->end(), *requestedUnit) !=
                               p->acceptedUnits->end();
        if (!(byException || (p->unit && *requestedUnit == *p->unit))) return false;
        double b = 0;
        if (booleanParameter) {
            // The observed value must be a real JSON Boolean even when the request used 0 or 1,
            // and the requested number can be nothing but 0 or 1.
            if (!before->is_boolean() || (rv != 0 && rv != 1)) return false;
            b = before->get<bool>() ? 1 : 0;
        } else {
            if (!finite(before)) return false;
            b = *number(before);
        }
        // Exact double comparison with no tolerance, so delta must equal the same subtraction.
        // Before -20 and requested -18 need delta 2 and status "change"; before 0.1 and requested
        // 0.3 refuse a delta written as 0.2.
        if (d != rv - b) return false;
        if (!isText(member(entry, "status"), b == rv ? "unchanged" : "change")) return false;
    }
    return true;
}

namespace {

// The shapes a band field or plug-in flag can take; each fixes the unit, the type of the raw value
// and the status of the display together.
enum class FieldKind { notApplicable, boolean, rawAXValue, hostChoiceText };

bool observationField(const json* field, FieldKind kind) {
    if (!field || !field->is_object()) return false;
    const json* readStatus = member(*field, "read_status");
    const json* rawUnit = member(*field, "raw_unit");
    const json* raw = member(*field, "observed_raw");
    const json* display = member(*field, "observed_display");
    const json* displayStatus = member(*field, "display_read_status");
    // All five members must be present before the kind is considered; a JSON null counts as
    // present, and the cases below say where null is required.
    if (!readStatus || !rawUnit || !raw || !display || !displayStatus) return false;
    switch (kind) {
    case FieldKind::notApplicable:
        return isText(readStatus, "not_applicable") && isNull(rawUnit) && isNull(raw) && isNull(display) &&
               isText(displayStatus, "not_applicable");
    case FieldKind::boolean:
        // A Boolean was read but has no display text, hence a null display with status "absent"
        // beside a read status of "read".
        return isText(readStatus, "read") && isText(rawUnit, "boolean") && raw->is_boolean() && isNull(display) &&
               isText(displayStatus, "absent");
    case FieldKind::rawAXValue:
        return isText(readStatus, "read") && isText(rawUnit, "raw_ax_value") && finite(raw) && nonEmptyAfterTrimming(display) &&
               isText(displayStatus, "read");
    case FieldKind::hostChoiceText:
        // Trimming only decides whether the display is blank; raw and display are then compared
        // untrimmed and must be identical.
        return isText(readStatus, "read") && isText(rawUnit, "host_choice_text") && text(raw) && nonEmptyAfterTrimming(display) &&
               *text(raw) == *text(display) && isText(displayStatus, "read");
    }
    return false;
}

} // namespace

// Checks the eight bands by position, then the plug-in's enabled and bypass pair, which must be
// either both read and opposite or both unread for the same reason.
bool pluginsGetChannelEQStateVerified(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body || !envelopeHolds(*body, PluginRead::channelEQ)) return false;
    // The order is part of the rule: row i must match the band at index i, whose ordinal is i + 1.
    // Index 2, for example, must be band 3, "Peak 1", with role parametric1.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> bandTable{{
        {"Low Cut", "highPass"},
        {"Low Shelf", "lowShelf"},
        {"Peak 1", "parametric1"},
        {"Peak 2", "parametric2"},
        {"Peak 3", "parametric3"},
        {"Peak 4", "parametric4"},
        {"High Shelf", "highShelf"},
        {"High Cut", "lowPass"},
    }};
    const json* bands = member(*body, "bands");
    if (!bands || !bands->is_array() || bands->size() != bandTable.size()) return false;
    for (std::size_t i = 0; i < bandTable.size(); ++i) {
        const json& band = (*bands)[i];
        if (!band.is_object()) return false;
        auto ordinal = number(member(band, "band"));
        // The first and last bands are cuts: they carry a slope chosen by text and no gain, while
        // the six between carry a gain and no slope.
        bool cut = i == 0 || i == bandTable.size() - 1;
        if (!ordinal || *ordinal != static_cast<double>(i + 1) || !isText(member(band, "name"), bandTable[i].first) ||
            !isText(member(band, "filter_role"), bandTable[i].second) ||
            !observationField(member(band, "frequency"), FieldKind::rawAXValue) ||
            !observationField(member(band, "q"), FieldKind::rawAXValue) ||
            !observationField(member(band, "enabled"), FieldKind::boolean) ||
            !observationField(member(band, "gain"), cut ? FieldKind::notApplicable : FieldKind::rawAXValue) ||
            !observationField(member(band, "slope"), cut ? FieldKind::hostChoiceText : FieldKind::notApplicable))
            return false;
    }
    const json* enabled = member(*body, "plugin_enabled");
    const json* bypass = member(*body, "plugin_bypass");
    if (!enabled || !enabled->is_object() || !bypass || !bypass->is_object()) return false;
    if (isText(member(*enabled, "read_status"), "read")) {
        // Both observationField calls come first because they prove observed_raw is Boolean before
        // get reads it. Enabled true therefore needs bypass false, and the other way round.
        return observationField(enabled, FieldKind::boolean) && observationField(bypass, FieldKind::boolean) &&
               (*bypass)["observed_raw"].get<bool>() != (*enabled)["observed_raw"].get<bool>() &&
               isText(member(*bypass, "derived_from"), "host_plugin_enabled");
    }
    const std::string* status = text(member(*enabled, "read_status"));
    static constexpr std::array<std::string_view, 7> unread{"absent",   "ambiguous",     "unreadable", "malformed",
                                                            "unstable", "context_ended", "unknown"};
    // Any status outside the list fails, including a missing or non-text one, so an unread flag
    // must give a known reason.
    if (!status || std::find(unread.begin(), unread.end(), *status) == unread.end()) return false;
    if (!isText(member(*bypass, "read_status"), *status)) return false;
    // An unread pair may carry no leftover value: raw, unit and display must be explicit nulls in
    // both fields, and the display status must repeat the shared read status.
    for (const json* field : {enabled, bypass})
        if (!isNull(member(*field, "observed_raw")) || !isNull(member(*field, "raw_unit")) ||
            !isNull(member(*field, "observed_display")) || !isText(member(*field, "display_read_status"), *status))
            return false;
    return true;
}

} // namespace corvane::OracleRules
