/*
 * Turns track, channel strip and project records into JSON objects. Fields a record always carries
 * are written every time, while optional ones pass through one shared helper that omits the key
 * when there is no value. A reader must therefore treat a missing key as unknown, since null is
 * not written for it.
 */
#include "Corvane/State/StateRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {
template <class T>
void putOptional(nlohmann::json& j, const char* key, const std::optional<T>& v) {
    // Tests whether a value is present, not what it is: a pan of 0 or a stackCollapsed of false
    // still gets its key.
    if (v) j[key] = *v;
}
} // namespace

nlohmann::json toJSON(const TrackState& t) {
    nlohmann::json j{{"index", t.index},       {"name", t.name},         {"isMuted", t.isMuted},
                     {"isSoloed", t.isSoloed}, {"isArmed", t.isArmed},   {"isSelected", t.isSelected}};
    putOptional(j, "type", t.type);
    putOptional(j, "isStackHeader", t.isStackHeader);
    putOptional(j, "stackCollapsed", t.stackCollapsed);
    return j;
}

nlohmann::json toJSON(const ChannelStripState& s) {
    nlohmann::json j{{"index", s.index}, {"name", s.name}, {"plugins", s.plugins}};
    putOptional(j, "volume", s.volume);
    putOptional(j, "pan", s.pan);
    putOptional(j, "input", s.input);
    putOptional(j, "output", s.output);
    // The nested object always has a state, and any state other than readable is written as
    // unreadable. Its source is added only when known.
    if (s.inputObservation) {
        nlohmann::json o{{"state", s.inputObservation->state == InputSlotObservation::State::readable ? "readable"
                                                                                                        : "unreadable"}};
        putOptional(o, "source", s.inputObservation->source);
        j["inputObservation"] = o;
    }
    return j;
}

nlohmann::json toJSON(const ProjectInfo& p) {
    nlohmann::json j{{"name", p.name}, {"lastUpdated", p.lastUpdated}, {"source", p.source}};
    putOptional(j, "sampleRate", p.sampleRate);
    putOptional(j, "bitDepth", p.bitDepth);
    putOptional(j, "tempo", p.tempo);
    putOptional(j, "timeSignature", p.timeSignature);
    putOptional(j, "trackCount", p.trackCount);
    putOptional(j, "filePath", p.filePath);
    putOptional(j, "lastSavedAgeSec", p.lastSavedAgeSec);
    return j;
}

} // namespace corvane
