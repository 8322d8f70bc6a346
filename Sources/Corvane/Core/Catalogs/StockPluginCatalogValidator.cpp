/*
 * Checks catalogue entries and census sets for broken rules, and returns the findings as a list of
 * issues instead of stopping at the first. validate() walks the entries in order and applies
 * validateProvenance to the entry, its insert paths and its parameters. A parameter that claims to
 * be verified goes further: its evidence strings are parsed and compared with the write operations
 * that the operation registry lists. validateCensus is a separate check that validate() does not
 * call, so a caller that wants both must run both.
 */
#include "Corvane/Core/Catalogs/StockPluginCatalogValidator.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/TextLibraries.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

namespace corvane::StockPluginCatalogValidator {

namespace {

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

void push(std::vector<StockPluginValidationIssue>& issues, std::string code, std::string path, std::string message) {
    issues.push_back({std::move(code), std::move(path), std::move(message)});
}

// The whole text as one finite decimal number; nothing around it.
std::optional<double> finiteNumber(std::string_view text) {
    // from_chars skips no leading space and takes no plus sign, and the end check rejects trailing
    // text: "0.5" passes, "0.5 dB" and " 0.5" do not. Infinities and NaN can parse, so isfinite
    // turns them away.
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::vector<StockPluginValidationIssue> validateCensus(const StockPluginCensus& census) {
    std::vector<StockPluginValidationIssue> issues;
    // Holds references into the census, so a Pair must not outlive it.
    struct Pair {
        const std::set<std::string>& first;
        const char* firstName;
        const std::set<std::string>& second;
        const char* secondName;
    };
    // Only these four pairs conflict. An id in the verified, mismatch and unavailable sets gives
    // three issues, one for each pair it breaks. Issues come in pair order, then by id.
    for (const auto& pair : {Pair{census.verifiedPluginIDs, "verified", census.readbackMismatchPluginIDs, "readback_mismatch"},
                             Pair{census.verifiedPluginIDs, "verified", census.unavailablePluginIDs, "unavailable"},
                             Pair{census.observedPluginIDs, "observed", census.unavailablePluginIDs, "unavailable"},
                             Pair{census.readbackMismatchPluginIDs, "readback_mismatch", census.unavailablePluginIDs,
                                  "unavailable"}})
        for (const auto& id : pair.first) // a set iterates in ascending order
            if (pair.second.contains(id))
                push(issues, "census_conflict", "census." + id,
                     std::string("census claims both ") + pair.firstName + " and " + pair.secondName + " for " + id);
    return issues;
}

// Appends to `issues` and never clears it, so one list can collect the findings of many records.
// `path` is used as given to say where the provenance sits.
void validateProvenance(const StockPluginProvenance& p, StockPluginTruthState state, const std::string& path,
                        std::vector<StockPluginValidationIssue>& issues) {
    // The base that five of the states share; inferred is the exception and needs only a reason.
    bool sourced = !p.source.empty() && !p.method.empty() && filled(p.observedAt);
    switch (state) {
    case StockPluginTruthState::verified:
        if (!sourced || p.evidence.empty())
            push(issues, "verified_missing_provenance", path,
                 "verified state requires source, method, observed_at, and evidence");
        break;
    case StockPluginTruthState::readbackMismatch:
        if (!sourced || p.evidence.empty())
            push(issues, "mismatch_missing_provenance", path,
                 "readback_mismatch state requires source, method, observed_at, and evidence");
        break;
    case StockPluginTruthState::inferred:
        if (!filled(p.inferenceReason))
            push(issues, "inferred_missing_reason", path, "inferred state requires inference_reason");
        break;
    // These three share one check and one code, and the message names the actual state. The later
    // checks are independent of it: a manifested record with empty provenance gets both
    // observed_missing_provenance and manifested_missing_source_path.
    case StockPluginTruthState::observed:
    case StockPluginTruthState::manifested:
    case StockPluginTruthState::unavailable:
        if (!sourced)
            push(issues, "observed_missing_provenance", path,
                 std::string(rawValue(state)) + " state requires source, method, and observed_at");
        if (state == StockPluginTruthState::manifested && !filled(p.sourcePath))
            push(issues, "manifested_missing_source_path", path, "manifested state requires the probed source_path");
        if (state == StockPluginTruthState::unavailable && p.evidence.empty())
            push(issues, "unavailable_missing_evidence", path, "unavailable state requires absence evidence");
        break;
    }
}

// Reads "key=value" records and skips whatever does not fit, since evidence may also hold plain
// markers. A malformed record therefore raises no error here; it just does not count as proof.
VerifiedParameterEvidence VerifiedParameterEvidence::parse(const std::vector<std::string>& evidence) {
    VerifiedParameterEvidence out;
    for (const auto& item : evidence) {
        // Splits at the first '=', so the value may itself contain one.
        auto equals = item.find('=');
        if (equals == std::string::npos)
            continue;
        auto key = item.substr(0, equals);
        auto value = item.substr(equals + 1);
        if (value.empty())
            continue;
        if (key == "operation") {
            out.operations.insert(value);
        } else if (key == "write_method") {
            out.writeMethods.insert(value);
        } else if (key == "observed_transition") {
            // Negative numbers do not confuse the split, because a minus sign counts only when '>'
            // follows it: "-6->0" splits at index 2 into -6 and 0, and "3->-2" at index 1 into 3
            // and -2.
            auto arrow = value.find("->");
            if (arrow == std::string::npos)
                continue;
            auto from = finiteNumber(std::string_view(value).substr(0, arrow));
            auto to = finiteNumber(std::string_view(value).substr(arrow + 2));
            // Negative and positive zero are the same transition.
            if (from && to)
                out.transitions.insert({*from == 0 ? 0.0 : *from, *to == 0 ? 0.0 : *to});
        }
    }
    return out;
}

// Collects the operations that can prove a parameter write: in the "plugins." group, with
// mandatory readback, and taking both "value" and "unit". Names get the "logic_" prefix, so
// evidence must use that form in its "operation=" records.
std::set<std::string> verifiedParameterWriteOperations() {
    std::set<std::string> out;
    for (const auto& spec : OperationRegistry::specs()) {
        auto raw = std::string(rawValue(spec.id));
        if (raw.starts_with("plugins.") && spec.verification == VerificationPolicy::readbackRequired &&
            spec.allowedParams.contains("value") && spec.allowedParams.contains("unit"))
            out.insert("logic_" + raw);
    }
    return out;
}

// Needs three proofs together: an eligible operation, the declared write method, and a value
// change seen in both directions. With a range of 0 to 1, "0->1" and "1->0" pass, while "0->1"
// alone does not.
bool hasVerifiedWriteObservation(const StockPluginParameterMetadata& parameter) {
    if (!filled(parameter.writeMethod))
        return false;
    auto evidence = VerifiedParameterEvidence::parse(parameter.provenance.evidence);
    auto eligible = verifiedParameterWriteOperations();
    bool operation = false;
    // One eligible operation is enough; other names in the evidence do no harm.
    for (const auto& name : evidence.operations)
        operation = operation || eligible.contains(name);
    if (!operation || !evidence.writeMethods.contains(*parameter.writeMethod))
        return false;
    for (const auto& t : evidence.transitions) {
        // A transition to the same value is its own reverse and would otherwise pass the
        // reciprocal test below without any change having been seen.
        if (t.from == t.to)
            continue;
        if (parameter.valueRange) {
            auto inRange = [&](double v) { return v >= parameter.valueRange->min && v <= parameter.valueRange->max; };
            if (!inRange(t.from) || !inRange(t.to))
                continue;
        }
        // Compares the parsed numbers exactly, so "0.1->0.2" is answered by "0.20->0.10" but not
        // by "0.2->0.11". The reverse needs no range check, as it has the same two values.
        if (evidence.transitions.contains({t.to, t.from}))
            return true;
    }
    return false;
}

StockPluginValidationResult validate(const std::vector<StockPluginCatalogEntry>& entries) {
    // Compiled once and reused by later calls. regex_search accepts a match anywhere in the id, so
    // whether the whole id must conform depends on the anchors in idPattern.
    static const std::regex pattern = TextLibraries::standardRegex(std::string(idPattern));
    std::vector<StockPluginValidationIssue> issues;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        std::string p = "entries[" + std::to_string(i) + "]";
        if (CatalogText::trimmed(e.id).empty())
            push(issues, "missing_id", p, "plugin entry id is required");
        else if (!std::regex_search(e.id, pattern))
            push(issues, "invalid_id_format", p + ".id", "plugin id " + e.id + " must match " + std::string(idPattern));
        // Runs for blank and malformed ids too, so a second entry with an empty id gets both
        // missing_id and duplicate_id.
        if (!seen.insert(e.id).second)
            push(issues, "duplicate_id", p + ".id", "duplicate plugin id " + e.id);
        validateProvenance(e.provenance, e.availabilityState, p + ".provenance", issues);
        if (CatalogText::trimmed(e.displayName).empty())
            push(issues, "missing_display_name", p + ".display_name", "display name is required");
        if (e.insertPaths.empty() && e.availabilityState != StockPluginTruthState::unavailable)
            push(issues, "missing_insert_path", p + ".insert_paths", "available entries need insert path hints");
        const auto& evidence = e.provenance.evidence;
        // The marker must be an exact item in the entry's own evidence; one in an insert path's or
        // parameter's provenance does not count.
        if (!e.knownPresets.empty() &&
            std::find(evidence.begin(), evidence.end(), "factory_preset_filenames") == evidence.end() &&
            std::find(evidence.begin(), evidence.end(), "preset_names_observed") == evidence.end())
            push(issues, "presets_missing_provenance", p + ".known_presets",
                 "known presets require preset-name evidence in provenance");
        for (std::size_t k = 0; k < e.insertPaths.size(); ++k) {
            const auto& insert = e.insertPaths[k];
            std::string q = p + ".insert_paths[" + std::to_string(k) + "]";
            // A path with no segments counts as blank, and a path with several blank segments
            // still gives a single issue.
            bool blank = insert.path.empty();
            for (const auto& segment : insert.path)
                blank = blank || CatalogText::trimmed(segment).empty();
            if (blank)
                push(issues, "invalid_insert_path", q + ".path", "insert path segments must be non-empty");
            validateProvenance(insert.provenance, insert.availabilityState, q + ".provenance", issues);
        }
        // Created anew for each entry, so two plug-ins may use the same parameter id.
        std::set<std::string> parameterIDs;
        for (std::size_t j = 0; j < e.parameters.size(); ++j) {
            const auto& parameter = e.parameters[j];
            // The closing bracket is left off on purpose of the uses below, each of which appends
            // it with its suffix, as in "].id".
            std::string r = p + ".parameters[" + std::to_string(j);
            if (!parameterIDs.insert(parameter.id).second)
                push(issues, "duplicate_parameter_id", r + "].id", "duplicate parameter id " + parameter.id);
            if (const auto& range = parameter.valueRange) {
                // The default is compared only when the bounds are in order; with min 5 and max 1
                // just the bounds are reported.
                if (range->min > range->max)
                    push(issues, "invalid_value_range", r + "].value_range", "min must be <= max");
                else if (range->defaultValue && (*range->defaultValue < range->min || *range->defaultValue > range->max))
                    push(issues, "invalid_value_range", r + "].value_range", "default_value must sit within [min, max]");
            }
            validateProvenance(parameter.provenance, parameter.availabilityState, r + "].provenance", issues);
            if (parameter.availabilityState == StockPluginTruthState::verified) {
                // Evidence is examined only when a readback method is declared. This adds to the
                // provenance check above, so a verified parameter with a readback method but no
                // evidence gets an issue from each.
                if (filled(parameter.readbackMethod)) {
                    if (!hasVerifiedWriteObservation(parameter))
                        push(issues, "verified_parameter_missing_write_observation", r + "]",
                             "verified parameter evidence must parse operation=<one of the registry's verified "
                             "parameter writes>, write_method=<declared method>, and reciprocal "
                             "observed_transition=<from>-><to> records");
                } else {
                    push(issues, "verified_parameter_missing_readback", r + "]",
                         "verified parameters require a readback method");
                }
            }
        }
    }
    // Braced initialisers are evaluated left to right, so the emptiness test reads the list before
    // it is moved away. Swapping the two would break the flag.
    return {issues.empty(), std::move(issues)};
}

} // namespace corvane::StockPluginCatalogValidator
