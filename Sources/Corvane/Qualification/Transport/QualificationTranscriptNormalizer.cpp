/*
 * Rewrites text in one pass from left to right, copying plain stretches as they are and swapping
 * each match of identifierAt for what placeholder returns. The numbering lives in a State that the
 * caller passes in, so texts that share a State share their placeholders.
 */
#include "Corvane/Qualification/Transport/QualificationTranscriptNormalizer.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

namespace corvane::QualificationTranscriptNormalizer {

namespace {

constexpr std::string_view kPrefixes[] = {"trk", "mix", "ins", "prj", "crvqx"};
constexpr std::size_t kUUIDLength = 36;

bool isWordByte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The prefix of an identifier starting at `at`, when one does; the byte before it must not be an
// ASCII letter, digit or underscore (a hand-made look-behind: std::regex has none).
std::optional<std::string_view> identifierAt(std::string_view text, std::size_t at) {
    if (at > 0 && isWordByte(text[at - 1])) return std::nullopt;
    for (auto prefix : kPrefixes) {
        const std::size_t uuidStart = at + prefix.size() + 1;
        // The length test comes before the index, so a prefix cut off by the end of the text is
        // not read past.
        if (text.substr(at, prefix.size()) != prefix || uuidStart > text.size() || text[at + prefix.size()] != '_') continue;
        if (text.size() - uuidStart >= kUUIDLength && isUUIDText(text.substr(uuidStart, kUUIDLength))) return prefix;
    }
    return std::nullopt;
}

} // namespace

std::string placeholder(const std::string& identifier, const std::string& prefix, State& state) {
    if (auto known = state.placeholders.find(identifier); known != state.placeholders.end()) return known->second;
    // A new prefix starts at 0, so the first trk identifier becomes trk_<NORM:0> and the next
    // different one trk_<NORM:1>.
    int& count = state.counts[prefix];
    std::string made = prefix + "_<NORM:" + std::to_string(count) + ">";
    ++count;
    state.placeholders.emplace(identifier, made);
    return made;
}

std::string normalizeText(std::string_view text, State& state) {
    std::string out;
    out.reserve(text.size());
    // Bytes before this position are already in out; those from here up to at still wait to be
    // appended.
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        auto prefix = identifierAt(text, at);
        if (!prefix) {
            ++at;
            continue;
        }
        const std::size_t length = prefix->size() + 1 + kUUIDLength;
        out.append(text.substr(copied, at - copied));
        out.append(placeholder(std::string(text.substr(at, length)), std::string(*prefix), state));
        at += length;
        copied = at;
    }
    out.append(text.substr(copied));
    return out;
}

std::vector<QualificationWireFrame> normalizeFrames(const std::vector<QualificationWireFrame>& frames) {
    // One State serves the whole transcript, and operationID goes ahead of payload in each frame;
    // changing that order would change the numbers.
    State state;
    std::vector<QualificationWireFrame> out;
    out.reserve(frames.size());
    for (const auto& frame : frames) {
        auto operationID = normalizeText(frame.operationID, state);
        auto payload = normalizeText(frame.payload, state);
        out.push_back({frame.sequence, frame.direction, std::move(operationID), std::move(payload)});
    }
    return out;
}

} // namespace corvane::QualificationTranscriptNormalizer
