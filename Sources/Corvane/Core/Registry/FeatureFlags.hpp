#pragma once

namespace corvane {

/// Environment switches, read afresh at every call.
/// Tracing is on unless CORVANE_ADR005_OPERATION_TRACE is exactly "0".
bool isOperationTraceEnabled();
/// On only when CORVANE_ADR004_MUTATION_SAGA is exactly "1".
bool isMutationSagaEnabled();
/// On only when CORVANE_ADR006_VERSIONED_CACHE is exactly "1".
bool isVersionedCacheEnabled();
/// On only when CORVANE_ADR007_SELECTOR_ATLAS is exactly "1".
bool isSelectorAtlasEnabled();

} // namespace corvane
