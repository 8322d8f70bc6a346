/*
 * Turns environment variables into yes/no switches by exact comparison of the whole text, so
 * "true" or " 1" leaves an opt-in switch off.
 */
#include "Corvane/Core/Registry/FeatureFlags.hpp"

#include <cstdlib>
#include <string_view>

namespace corvane {

namespace {

// Whole-text comparison: no trimming, no case folding, no numeric parsing.
bool equals(const char* name, std::string_view expected, bool whenAbsent) {
    const char* value = std::getenv(name);
    if (value == nullptr) return whenAbsent;
    return std::string_view(value) == expected;
}

} // namespace

bool isOperationTraceEnabled() {
    const char* value = std::getenv("CORVANE_ADR005_OPERATION_TRACE");
    // An unset variable counts as on, and so does "false" or "00"; this default is the reverse of
    // the switches below.
    return value == nullptr || std::string_view(value) != "0";
}

bool isMutationSagaEnabled() { return equals("CORVANE_ADR004_MUTATION_SAGA", "1", false); }
bool isVersionedCacheEnabled() { return equals("CORVANE_ADR006_VERSIONED_CACHE", "1", false); }
bool isSelectorAtlasEnabled() { return equals("CORVANE_ADR007_SELECTOR_ATLAS", "1", false); }

} // namespace corvane
