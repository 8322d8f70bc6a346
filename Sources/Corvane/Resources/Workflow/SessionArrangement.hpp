#pragma once

// The musical heuristics of a session plan: sections for a bar count, a diatonic chord loop, the track
// roles a prompt asks for and one stock instrument or Session Player suggestion per role.

#include "Corvane/Resources/Workflow/SessionPlan.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

std::vector<SessionSectionPlan> planSessionSections(std::int64_t totalBars, std::string_view genre);
std::string transposeNote(std::string_view root, int semitones);
/// Four (chord symbol, roman numeral) pairs.
std::vector<std::pair<std::string, std::string>> diatonicLoop(std::string_view key, std::string_view scale);
std::vector<SessionChordPlan> planSessionChords(const SessionParsedIntent& intent);
std::vector<std::string> detectTrackRoles(std::string_view prompt, std::string_view genre);
/// `catalogStatus` is the status text of the plan's instrument catalogue status.
SessionTrackPlan planSessionTrack(const std::string& role, std::size_t position, std::string_view catalogStatus);
std::vector<SessionTrackPlan> planSessionTracks(std::string_view prompt, const SessionParsedIntent& intent,
                                                std::string_view catalogStatus);

} // namespace corvane
