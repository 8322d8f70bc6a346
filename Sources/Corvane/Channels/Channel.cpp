/*
 * Turns channel ids and verification statuses into their raw texts and back. The reading functions
 * compare their input with what the writing functions return, so one switch per enum holds the
 * spelling, and a new enumerator must also join the list its reader walks.
 */
#include "Corvane/Channels/Channel.hpp"

namespace corvane {

std::string_view rawValue(ChannelID id) {
    switch (id) {
    case ChannelID::coreMIDI: return "CoreMIDI";
    case ChannelID::accessibility: return "Accessibility";
    case ChannelID::cgEvent: return "CGEvent";
    case ChannelID::appleScript: return "AppleScript";
    case ChannelID::mcu: return "MCU";
    case ChannelID::midiKeyCommands: return "MIDIKeyCommands";
    case ChannelID::scripter: return "Scripter";
    }
    // Reached by a value outside the enumerators, such as an integer cast; without a default
    // label, compilers can warn about a missing case.
    return "";
}

std::optional<ChannelID> channelIDFromRaw(std::string_view raw) {
    for (ChannelID id : allChannelIDs)
        if (rawValue(id) == raw) return id;
    return std::nullopt;
}

bool channelIDRawLessThan(ChannelID a, ChannelID b) { return rawValue(a) < rawValue(b); }

std::string_view rawValue(ChannelVerificationStatus status) {
    switch (status) {
    case ChannelVerificationStatus::runtimeReady: return "runtime_ready";
    case ChannelVerificationStatus::manualValidationRequired: return "manual_validation_required";
    case ChannelVerificationStatus::unavailable: return "unavailable";
    }
    return "";
}

std::optional<ChannelVerificationStatus> channelVerificationStatusFromRaw(std::string_view raw) {
    for (auto s : {ChannelVerificationStatus::runtimeReady, ChannelVerificationStatus::manualValidationRequired,
                   ChannelVerificationStatus::unavailable})
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

} // namespace corvane
