#pragma once

// Checks a resolved stock plug-in catalogue before it is published: contradictory live evidence in the
// census, and every entry, insert path and parameter against the provenance its truth state requires.
// It only reports; a catalogue with issues is still served.

#include "Corvane/Core/Catalogs/StockPluginCatalogModel.hpp"

#include <set>
#include <string>
#include <vector>

namespace corvane::StockPluginCatalogValidator {

inline constexpr std::string_view idPattern = "^logic\\.stock\\.(effect|instrument|midi_fx)\\.[a-z0-9_]+$";

std::vector<StockPluginValidationIssue> validateCensus(const StockPluginCensus& census);
StockPluginValidationResult validate(const std::vector<StockPluginCatalogEntry>& entries);
void validateProvenance(const StockPluginProvenance& provenance, StockPluginTruthState state, const std::string& path,
                        std::vector<StockPluginValidationIssue>& issues);

struct VerifiedParameterEvidence {
    struct Transition {
        double from = 0;
        double to = 0;
        friend bool operator==(const Transition&, const Transition&) = default;
        friend bool operator<(const Transition& a, const Transition& b) {
            return a.from != b.from ? a.from < b.from : a.to < b.to;
        }
    };
    std::set<std::string> operations;
    std::set<std::string> writeMethods;
    std::set<Transition> transitions;

    static VerifiedParameterEvidence parse(const std::vector<std::string>& evidence);
};

/// "logic_" + the raw value of every plug-in operation that requires read-back and accepts "value" and
/// "unit", from the operation table, computed afresh.
std::set<std::string> verifiedParameterWriteOperations();
bool hasVerifiedWriteObservation(const StockPluginParameterMetadata& parameter);

} // namespace corvane::StockPluginCatalogValidator
