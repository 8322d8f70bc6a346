#pragma once

// How the oracle tables are written: one file per group of tools, each row built from the raw
// operation id (an id that names no operation stops the process while the table is built).

#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

namespace corvane::OracleTables {

std::vector<OperationOracle> transportMixerNavigate();
std::vector<OperationOracle> systemPluginsAudioEditProject();
std::vector<OperationOracle> midiTracks();

OperationID operationNamed(std::string_view rawID);
OperationOracle declarative(std::string_view rawID, OracleConstraintList constraints,
                            std::optional<QualificationDeferral> deferral = std::nullopt);
/// The shared state-A prefix, then `constraints`.
OperationOracle afterStateAVerified(std::string_view rawID, OracleConstraintList constraints,
                                    std::optional<QualificationDeferral> deferral = std::nullopt);
OperationOracle customOracle(std::string_view rawID, std::string reason, OracleRule rule,
                             std::optional<QualificationDeferral> deferral = std::nullopt);
QualificationDeferral semanticValidatorUnavailable(std::string detail);

} // namespace corvane::OracleTables
