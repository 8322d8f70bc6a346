// The read-only plan of parameter changes. Every request is judged first and a batch with one bad
// request is refused whole, unread, with every verdict visible. Otherwise each requested parameter is
// read twice (all entries, then all entries again); a value counts only when both bookends agree
// exactly, and the plan says whether the requested value would change it. Between every step the
// target is proved again; a lost target or a cancelled request ends the plan as context lost.

#include <algorithm>
#include <cctype>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

using nlohmann::json;
using HonestContract::FailureError;

namespace {

// One requested change as it moves from verdict to reading to report. `index` keeps the caller's
// position, because the entries are later sorted by name. `before` holds the first bookend's value
// until the second confirms it, and is cleared when this entry's reading fails or the context is
// lost. `receipts` gathers the response of every read made for the entry, believed or not.
struct Entry {
    std::int64_t index = 0;
    json request;
    // The catalog's id when the text is a known alias, otherwise the trimmed lower-case text
    // itself; nothing when the request gave no text.
    std::optional<std::string> param;
    std::optional<StockPluginParameterMetadata> metadata;
    std::optional<double> requested;
    // "pending" means accepted but not yet settled by two reads. It is an internal word: the
    // report shows it as "not_observed".
    std::string status;
    std::optional<double> before;
    std::vector<json> receipts;
};

std::string lowerTrimmed(const std::string& text) {
    auto trimmed = trimWhitespaceAndNewlines(text);
    // The byte goes through unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII text.
    std::transform(trimmed.begin(), trimmed.end(), trimmed.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return trimmed;
}

// Whether the plan can read a parameter. A parameter without a write method fails too, since
// planning a change to it would be pointless. Each readback method also needs the catalog data
// that locates its control, and a readback method not listed here counts as unreadable.
bool readable(const StockPluginParameterMetadata& m) {
    if (!m.writeMethod || !m.readbackMethod) return false;
    if (*m.readbackMethod == "ax_slider_axvalue") return m.axDescription.has_value();
    if (*m.readbackMethod == "ax_controls_view_checkbox_value")
        return m.controlsViewControlRole == std::optional<std::string>("AXCheckBox") && m.controlsViewRowLabel;
    return false;
}

// Judges one request from the catalog alone, reading nothing live. A bad request still yields an
// entry, with its verdict in `status`, so the refusal can show every request beside its reason.
Entry makeEntry(std::int64_t index, const json& request, const std::string& pluginID,
                const std::optional<StockPluginCatalogEntry>& catalog) {
    Entry e;
    e.index = index;
    e.request = request;
    const bool object = request.is_object();
    auto member = [&](const char* key) -> const json* {
        if (!object) return nullptr;
        auto it = request.find(key);
        return it == request.end() ? nullptr : &*it;
    };
    if (const auto* p = member("param"); p && p->is_string()) {
        auto key = lowerTrimmed(p->get<std::string>());
        // Aliases are resolved before duplicates are counted, so two spellings of one parameter
        // end under the same name and are caught as a pair.
        auto canonical = stockParameterAlias(pluginID, key);
        e.param = canonical ? *canonical : key;
    }
    if (e.param && catalog)
        for (const auto& parameter : catalog->parameters)
            if (parameter.id == *e.param) {
                e.metadata = parameter;
                break;
            }
    const bool isBoolean = e.metadata && e.metadata->unit == std::optional<std::string>("boolean");
    // The value must be a JSON number; text such as "-20" is not parsed. A JSON Boolean counts
    // just for a parameter whose unit is "boolean", where true becomes 1.0 and false 0.0. Anything
    // else leaves `requested` empty, which the verdict turns into "invalid_request".
    if (const auto* v = member("value")) {
        if (v->is_number_integer()) e.requested = v->get<double>();
        else if (v->is_number_float() && std::isfinite(v->get<double>())) e.requested = v->get<double>();
        else if (v->is_boolean() && isBoolean) e.requested = v->get<bool>() ? 1.0 : 0.0;
    }
    std::optional<std::string> unit;
    if (const auto* u = member("unit"); u && u->is_string()) unit = u->get<std::string>();

    // The first failing check names the verdict, so the order matters: an unknown or unsupported
    // parameter is reported as such even when its value or unit is wrong as well.
    auto verdict = [&]() -> std::string {
        if (!object || !e.param || e.param->empty()) return "invalid_request";
        if (!e.metadata) return "unknown_parameter";
        const auto& m = *e.metadata;
        if (!m.readbackMethod || !readable(m)) return "unsupported";
        // The Compressor threshold may be stated in any unit its catalog entry lists as accepted;
        // other parameters must state exactly the catalog's own unit. The number is not converted
        // here, and the range check below applies to it as given.
        bool thresholdException = pluginID == "logic.stock.effect.compressor" && *e.param == "threshold" && unit &&
                                  m.acceptedUnits &&
                                  std::find(m.acceptedUnits->begin(), m.acceptedUnits->end(), *unit) !=
                                      m.acceptedUnits->end();
        for (const auto& item : request.items())
            if (item.key() != "param" && item.key() != "value" && item.key() != "unit") return "invalid_request";
        if (!e.requested || !unit) return "invalid_request";
        if (!thresholdException && (!m.unit || *m.unit != *unit)) return "invalid_request";
        // Both ends of the range are allowed: with a range of -50 to 0, the values -50 and 0 pass
        // and 0.5 is "out_of_range".
        if (m.valueRange && (*e.requested < m.valueRange->min || *e.requested > m.valueRange->max))
            return "out_of_range";
        // A two-state parameter may also be given as a number, but just 0 or 1; 0.5 is refused
        // even if the catalog states no range.
        if (isBoolean && *e.requested != 0 && *e.requested != 1) return "out_of_range";
        return "pending";
    };
    e.status = verdict();
    return e;
}

// Turns an entry into its public form. The delta is requested minus observed: requested -18 with
// -24 observed gives 6. For a two-state parameter the observation is written as a Boolean while
// the delta stays a number, so off to on gives false and 1.
json entryReport(const Entry& e) {
    json report{{"request_index", e.index},
                {"requested", e.request.is_object() || e.request.is_array() ? e.request : json::object()},
                {"param", e.param ? json(*e.param) : json(nullptr)},
                {"status", e.status == "pending" ? std::string("not_observed") : e.status},
                {"read_observations", e.receipts}};
    if (e.metadata && e.metadata->unit) report["raw_unit"] = *e.metadata->unit;
    if (e.requested) report["requested_value"] = *e.requested;
    if (e.requested && e.before) {
        if (e.metadata && e.metadata->unit == std::optional<std::string>("boolean"))
            report["observed_before"] = *e.before == 1;
        else
            report["observed_before"] = *e.before;
        report["delta"] = *e.requested - *e.before;
    }
    return report;
}

// The argument as a whole number for the report, or null. The digits are checked first because
// std::stoll would accept leading blanks and trailing text: "3" gives 3, while "3.0" and " 3" give
// null.
json decimalOrNull(const PluginsDispatcher::Arguments& base, const char* key) {
    auto it = base.find(key);
    if (it == base.end()) return nullptr;
    const auto& text = it->second;
    std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // The first test covers both the empty text and a sign with no digits after it.
    if (start == text.size() || text.find_first_not_of("0123456789", start) != std::string::npos) return nullptr;
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        // Reached when the digits are well formed but the number does not fit 64 bits.
        return nullptr;
    }
}

// Builds the answer for every way a plan can end; the second member of the pair tells whether it
// is an error. A failure comes first, then a verified result if each entry was settled. What
// remains, such as a plan without entries, is answered as unverified but not as an error.
std::pair<std::string, bool> planResult(std::optional<FailureError> failure, const std::vector<Entry>& entries,
                                        const PluginsDispatcher::Arguments& base, const std::string& pluginID) {
    json reports = json::array();
    // Starts false for an empty list, since the loop would otherwise find nothing to object to and
    // call an empty plan complete.
    bool complete = !entries.empty();
    for (const auto& e : entries) {
        reports.push_back(entryReport(e));
        if (e.status != "change" && e.status != "unchanged") complete = false;
    }
    json document{{"operation", "logic_plugins.plan_parameter_changes"},
                  {"complete", complete},
                  {"observation_scope", "requested_supported_subset"},
                  {"atomic_snapshot", false},
                  {"application_authorized", false},
                  {"write_attempted", false},
                  {"target_identity",
                   {{"track_index", decimalOrNull(base, "track")},
                    {"insert", decimalOrNull(base, "insert")},
                    {"plugin_id", pluginID}}},
                  {"entries", std::move(reports)}};
    if (failure) return {HonestContract::encodeFailureV2(*failure, document), true};
    if (complete) return {HonestContract::encodeVerifiedV2(document), false};
    return {HonestContract::encodeUnverifiedV2(HonestContract::UnverifiedReason::Case::readbackUnavailable, document), false};
}

// The number a read observed: a JSON Boolean only for a two-state parameter, else a non-Boolean number.
std::optional<double> observedRawNumber(const json& response, bool isBoolean) {
    auto it = response.find("observed_raw");
    if (it == response.end()) return std::nullopt;
    // A number is refused for a two-state parameter, even 0 or 1: the read must have answered with
    // a real Boolean.
    if (isBoolean) {
        if (!it->is_boolean()) return std::nullopt;
        return it->get<bool>() ? 1.0 : 0.0;
    }
    if (!it->is_number()) return std::nullopt;
    double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A base argument that reads as a plain decimal number (no blanks around it).
std::optional<double> baseNumber(const PluginsDispatcher::Arguments& base, const char* key) {
    auto it = base.find(key);
    if (it == base.end()) return std::nullopt;
    return parseCLocaleDouble(it->second);
}

// Compares one index of the response with the argument the read was given. When the response has
// no number there, it agrees only if the argument is absent or unreadable too: "3" sent and
// nothing returned is a mismatch. Thus a reply cannot pass by leaving the index out.
bool identityAgrees(const json& identity, const char* key, const PluginsDispatcher::Arguments& base,
                    const char* baseKey) {
    auto it = identity.find(key);
    auto stated = baseNumber(base, baseKey);
    if (it != identity.end() && it->is_number()) return stated && *stated == it->get<double>();
    return !stated;
}

// A missing key or a value of another type is simply a mismatch; the type is tested before the
// value is taken, because taking it with the wrong type would throw.
bool textIs(const json& response, const char* key, const std::string& expected) {
    auto it = response.find(key);
    return it != response.end() && it->is_string() && it->get<std::string>() == expected;
}

bool booleanIs(const json& response, const char* key, bool expected) {
    auto it = response.find(key);
    return it != response.end() && it->is_boolean() && it->get<bool>() == expected;
}

// Whether one read is believed; its value when it is.
std::optional<double> acceptedValue(const json& response, bool isError, const Entry& entry,
                                    const PluginsDispatcher::Arguments& base, const std::string& pluginID) {
    if (isError) return std::nullopt;
    if (!textIs(response, "state", "A") || !booleanIs(response, "success", true) ||
        !booleanIs(response, "verified", true))
        return std::nullopt;
    auto schema = response.find("hc_schema");
    if (schema == response.end() || !schema->is_number() || schema->get<double>() != 2) return std::nullopt;
    if (!textIs(response, "operation", "logic_plugins.get_param_verified") ||
        !textIs(response, "parameter_read_status", "read") ||
        !textIs(response, "observation_scope", "current_insert_parameter") ||
        !textIs(response, "verify_source", "ax_plugin_window") || !booleanIs(response, "write_attempted", false))
        return std::nullopt;
    // The reply must name the same plug-in, track and insert that the plan was asked about; a good
    // reading of another insert is worthless here.
    auto identity = response.find("target_identity");
    if (identity == response.end() || !identity->is_object() || !textIs(*identity, "plugin_id", pluginID))
        return std::nullopt;
    if (!identityAgrees(*identity, "track_index", base, "track") || !identityAgrees(*identity, "insert", base, "insert"))
        return std::nullopt;
    if (!entry.param || !textIs(response, "param", *entry.param)) return std::nullopt;
    // Metadata is present at this point: reads start only when every entry is pending, and that
    // verdict requires a catalog entry.
    const auto& unit = entry.metadata->unit;
    auto raw = response.find("raw_unit");
    // The units must match exactly, or be missing on both sides. A number in an unknown unit could
    // not be compared with the requested one.
    if (raw != response.end() && raw->is_string()) {
        if (!unit || *unit != raw->get<std::string>()) return std::nullopt;
    } else if (unit) {
        return std::nullopt;
    }
    return observedRawNumber(response, unit == std::optional<std::string>("boolean"));
}

} // namespace

std::pair<std::string, bool> PluginsDispatcher::planParameterChanges(const json& changes, const std::string& pluginID,
                                                                     const Arguments& base,
                                                                     const PlanServices& services) {
    // Without a catalog entry no parameter gets metadata, so each named one is judged
    // "unknown_parameter" and the batch is refused before any read.
    auto catalog = services.catalogEntry ? services.catalogEntry(pluginID) : std::nullopt;
    std::vector<Entry> entries;
    if (changes.is_array())
        for (std::size_t i = 0; i < changes.size(); ++i)
            entries.push_back(makeEntry(static_cast<std::int64_t>(i), changes[i], pluginID, catalog));
    std::map<std::string, int> counts;
    for (const auto& e : entries)
        if (e.param) ++counts[*e.param];
    // Every entry of a repeated parameter is marked, not just the later ones, and the mark
    // replaces the earlier verdict: two values for one parameter leave no way to tell which is
    // meant.
    for (auto& e : entries)
        if (e.param && counts[*e.param] > 1) e.status = "duplicate_parameter";
    // Reads and report follow the parameter name, then the caller's position, so the same batch is
    // read in the same order however it was listed. Entries without a name sort first, as empty
    // text.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        auto pa = a.param.value_or(""), pb = b.param.value_or("");
        return pa != pb ? pa < pb : a.index < b.index;
    });
    for (const auto& e : entries)
        if (e.status != "pending") return planResult(FailureError::invalidParams, entries, base, pluginID);

    auto cancelled = [&] { return services.isCancelled && services.isCancelled(); };
    // Ends the plan for all entries, including those already settled, because values read from a
    // lost target say nothing about the current one. The receipts stay. Cancellation is asked
    // again here to choose between the two errors.
    auto contextLost = [&] {
        for (auto& e : entries) {
            e.status = "context_lost";
            e.before.reset();
        }
        return planResult(cancelled() ? FailureError::cancelled : FailureError::staleTargetReference, entries, base,
                          pluginID);
    };
    // A missing service counts as a lost target, so nothing is read without proof; a missing
    // cancellation service counts as not cancelled.
    auto current = [&] { return services.targetStillCurrent && services.targetStillCurrent(); };

    // With parameters A and B the reads run A, B, A, B. The full round between two reads of one
    // parameter lets a change made meanwhile show up.
    for (const char* bookend : {"initial", "final"}) {
        const bool initial = std::string(bookend) == "initial";
        for (auto& e : entries) {
            if (cancelled() || !current()) return contextLost();
            auto arguments = base;
            // The read uses the canonical name and the catalog's unit, not the unit the caller
            // stated. Where the catalog has none, a unit left over from the base arguments must
            // go.
            arguments["param"] = *e.param;
            if (e.metadata->unit) arguments["unit"] = *e.metadata->unit;
            else arguments.erase("unit");
            auto [text, isError] = services.readParameter(arguments);
            auto response = parseJSONObject(text).value_or(json::object());
            // Recorded before it is judged, so a response that is refused still appears in the
            // report.
            e.receipts.push_back(json{{"bookend", bookend}, {"response", response}});
            // Proved again after the read: the target may have changed while it ran, and then its
            // value must not count.
            if (cancelled() || !current()) return contextLost();
            auto value = acceptedValue(response, isError, e, base, pluginID);
            if (!value) {
                auto status = response.find("parameter_read_status");
                e.status = status != response.end() && status->is_string() ? status->get<std::string>() : "unknown";
                // The response may claim "read" and still be refused, for instance for naming
                // another insert. Keeping that word would present a refused value as a good one.
                if (e.status == "read") e.status = "unknown";
                e.before.reset();
                return planResult(FailureError::readbackUnavailable, entries, base, pluginID);
            }
            if (initial) {
                e.before = value;
                continue;
            }
            // Exact comparison, with no tolerance: -20.0 followed by -20.1 is "unstable" and ends
            // the whole plan.
            if (!e.before || *e.before != *value) {
                e.status = "unstable";
                e.before.reset();
                return planResult(FailureError::readbackUnavailable, entries, base, pluginID);
            }
            // Settled only on the second bookend. With -20 read twice, a request of -20 is
            // "unchanged" and one of -18 is "change".
            e.status = e.requested && *e.requested == *value ? "unchanged" : "change";
        }
    }
    // One last proof before the values are handed out; for a plan without entries it is the only
    // one.
    if (!current()) return contextLost();
    return planResult(std::nullopt, entries, base, pluginID);
}

// Rewrites a finished plan as lost, for when the target proves stale after the text was built.
// Observed values and deltas are removed while the requests and receipts stay. Text that is not a
// JSON object yields a failure with an empty entry list.
std::string PluginsDispatcher::markPlanContextLost(const std::string& resultText) {
    auto document = parseJSONObject(resultText).value_or(json::object());
    // The keys that carried the old outcome are dropped first, so no trace of an earlier success
    // is passed on with the failure.
    for (const char* key : {"success", "verified", "state", "hc_schema", "error", "reason"}) document.erase(key);
    json entries = json::array();
    auto it = document.find("entries");
    // A single entry that is not an object empties the whole list, as an entry of unknown shape
    // cannot be marked.
    if (it != document.end() && it->is_array() && std::all_of(it->begin(), it->end(), [](const json& e) {
            return e.is_object();
        })) {
        for (auto entry : *it) {
            entry["status"] = "context_lost";
            entry.erase("observed_before");
            entry.erase("delta");
            entries.push_back(std::move(entry));
        }
    }
    document["entries"] = std::move(entries);
    document["complete"] = false;
    return HonestContract::encodeFailureV2(FailureError::staleTargetReference, document);
}

} // namespace corvane
