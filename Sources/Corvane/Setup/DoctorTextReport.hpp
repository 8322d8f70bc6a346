#pragma once
// The doctor report as people read it: a header, the readiness and capability lines, the fix plan,
// then one line per check with its remediation (and, verbose, its evidence). A pure function of the report.

#include "Corvane/Setup/DoctorReport.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

enum class DoctorDetailLevel { normal, verbose, quiet };

std::string renderText(const Report& report, DoctorDetailLevel detail, bool colour);
std::string renderSummaryLine(const Summary& summary);
std::optional<std::string> renderReadinessLine(const std::map<std::string, CapabilityReadiness>& capabilities);
void appendCapabilityLines(const Report& report, std::vector<std::string>& lines);
void appendFixPlanLines(const Report& report, std::vector<std::string>& lines, bool colour);
std::string renderCheckLine(const Check& check, bool colour);

} // namespace corvane::SetupDoctor
