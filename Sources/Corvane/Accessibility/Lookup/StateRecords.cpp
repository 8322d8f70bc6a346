#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {
template <class T>
void putOptional(nlohmann::json& j, const char* key, const std::optional<T>& v) {
    if (v) j[key] = *v;
}
} // namespace

nlohmann::json toJSON(const TrackState& t) {
    // Read-back evidence and the live binding are not part of the record's encoded form.
    nlohmann::json j{{"id", t.id},
                     {"name", t.name},
                     {"type", std::string(AXLogicProElements::trackTypeText(t.type))},
                     {"isSelected", t.isSelected},
                     {"volume", t.volume},
                     {"pan", t.pan},
                     {"automationMode", std::string(AXLogicProElements::automationModeText(t.automationMode))}};
    putOptional(j, "isMuted", t.isMuted);
    putOptional(j, "isSoloed", t.isSoloed);
    putOptional(j, "isArmed", t.isArmed);
    putOptional(j, "isInputMonitoring", t.isInputMonitoring);
    putOptional(j, "color", t.color);
    putOptional(j, "placeholder", t.placeholder);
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
    if (s.inputObservation) {
        const auto state = s.inputObservation->state;
        nlohmann::json o{{"state", state == InputSlotObservation::State::observedSource ? "observed_source"
                                   : state == InputSlotObservation::State::noSlot       ? "no_slot"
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
