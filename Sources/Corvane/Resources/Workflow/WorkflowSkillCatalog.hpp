#pragma once

// The ten built-in workflow skills, the public tool surface they are checked against and the
// confirmation levels a skill may name.

#include "Corvane/Resources/Workflow/WorkflowSkill.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane {

/// The ten skills in catalogue order, built afresh on every call.
std::vector<WorkflowSkill> builtInWorkflowSkills();

/// Every tool name with the set of its public commands: the operation registry's own table, so the
/// skills and plans are checked against exactly what tools/call accepts.
const std::map<std::string, std::set<std::string>>& knownToolCommands();

/// "L1" and "L2".
const std::set<std::string>& knownConfirmationLevels();

} // namespace corvane
