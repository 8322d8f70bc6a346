#pragma once

// Makes recorded transcripts comparable between runs: every identifier the server generates afresh
// (track, strip, insert and project references, trace ids: a lower-case prefix, "_" and a UUID) is
// replaced by a placeholder numbered per prefix in order of first appearance, the same one wherever
// the identifier recurs in the transcript.

#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::QualificationTranscriptNormalizer {

struct State {
    std::map<std::string, std::string> placeholders; // identifier exactly as matched -> placeholder
    std::map<std::string, int> counts;               // prefix -> placeholders handed out
};

std::vector<QualificationWireFrame> normalizeFrames(const std::vector<QualificationWireFrame>& frames);
std::string normalizeText(std::string_view text, State& state);
std::string placeholder(const std::string& identifier, const std::string& prefix, State& state);

} // namespace corvane::QualificationTranscriptNormalizer
