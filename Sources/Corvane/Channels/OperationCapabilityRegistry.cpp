/*
 * Turns a map of check results into readiness grades. A capability name selects its operations,
 * the routing chain of an operation becomes a list of candidate channels, and a candidate is
 * either open or blocked by its first prerequisite that did not pass. Within one operation the
 * best open channel sets the grade; across several plans the worst grade wins. Apart from constant
 * tables no state is kept, so the same inputs and routing table give the same plans.
 */
#include "Corvane/Channels/OperationCapabilityRegistry.hpp"

#include <algorithm>
#include <array>

#include "Corvane/Channels/RoutingTable.hpp"

namespace corvane::OperationCapabilityRegistry {

namespace {

// Paired with OperationReadiness by position: rawValue indexes with the enumerator's number and
// the reverse lookup casts the index back. The two orders must stay equal, or texts silently shift
// to the wrong grade.
constexpr std::array<std::string_view, 5> readinessTexts = {
    "ready_verified", "ready_degraded", "unknown_live_verify_required", "manual_setup_required", "not_ready"};
// Same positional pairing, here with CandidateBlock: number 1 is prerequisiteUnknown and gives
// "prerequisite_unknown".
constexpr std::array<std::string_view, 3> blockTexts = {"missing_prerequisite", "prerequisite_unknown",
                                                        "awaiting_manual_setup"};

// Channels whose writes can be read back.
bool isVerifiedChannel(ChannelID channel) {
    return channel == ChannelID::accessibility || channel == ChannelID::appleScript;
}

// Position in the severity order, worst first.
int severity(OperationReadiness readiness) {
    // With no default label the compiler can warn about a new enumerator that has no rank. A value
    // outside the enum drops to the final return and counts as worst.
    switch (readiness) {
    case OperationReadiness::notReady: return 0;
    case OperationReadiness::manualSetupRequired: return 1;
    case OperationReadiness::unknownLiveVerifyRequired: return 2;
    case OperationReadiness::readyDegraded: return 3;
    case OperationReadiness::readyVerified: return 4;
    }
    return 0;
}

} // namespace

// The bounds-checked at() throws std::out_of_range for a number beyond the table instead of
// reading past it.
std::string_view rawValue(OperationReadiness readiness) { return readinessTexts.at(static_cast<std::size_t>(readiness)); }

std::optional<OperationReadiness> operationReadinessFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < readinessTexts.size(); ++i) {
        if (readinessTexts[i] == text) return static_cast<OperationReadiness>(i);
    }
    return std::nullopt;
}

std::string_view rawValue(CandidateBlock block) { return blockTexts.at(static_cast<std::size_t>(block)); }

std::optional<CandidateBlock> candidateBlockFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < blockTexts.size(); ++i) {
        if (blockTexts[i] == text) return static_cast<CandidateBlock>(i);
    }
    return std::nullopt;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& capabilityOperations() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
        {"core_transport",
         {"transport.play", "transport.stop", "transport.record", "transport.goto_position", "transport.get_state",
          "transport.toggle_cycle", "transport.toggle_metronome", "transport.set_tempo"}},
        {"track_management",
         {"track.get_tracks", "track.select", "track.create_audio", "track.create_instrument", "track.rename",
          "track.delete"}},
        {"midi_import", {"midi.import_file"}},
        {"project_lifecycle", {"project.save", "project.open"}},
    };
    return table;
}

const std::vector<std::string>& prerequisiteChecks(ChannelID channel) {
    static const std::vector<std::string> accessibility = {"permissions.accessibility", "logic.application_state"};
    static const std::vector<std::string> cgEvent = {"permissions.post_event_access", "logic.application_state"};
    static const std::vector<std::string> appleScript = {"permissions.automation_logic_pro", "logic.application_state"};
    static const std::vector<std::string> keyCommands = {"channels.keycmd_reference"};
    static const std::vector<std::string> none;
    switch (channel) {
    case ChannelID::accessibility: return accessibility;
    case ChannelID::cgEvent: return cgEvent;
    case ChannelID::appleScript: return appleScript;
    case ChannelID::midiKeyCommands: return keyCommands;
    default: return none;
    }
}

// An operation missing from the table and one with an empty chain look the same to the caller.
// Either way plan gets no candidates and grades the operation notReady.
std::vector<ChannelID> routedChannels(std::string_view operation) {
    const auto& table = routingTable();
    auto it = table.find(std::string(operation));
    return it == table.end() ? std::vector<ChannelID>{} : it->second;
}

OperationPlan plan(std::string_view operation, const CheckResults& results,
                   const std::set<std::string>& pendingManualChecks) {
    // notReady is a placeholder until the candidates have been graded below.
    OperationPlan out{std::string(operation), OperationReadiness::notReady, {}};
    for (auto channel : routedChannels(operation)) {
        CandidatePlan candidate{channel, std::nullopt, std::nullopt};
        for (const auto& check : prerequisiteChecks(channel)) {
            std::optional<CandidateBlock> block;
            // The pending set is asked first, so a check listed there blocks as awaiting manual
            // setup even when the results say it passed. An absent result is kept apart from a
            // failed one.
            if (pendingManualChecks.contains(check)) {
                block = CandidateBlock::awaitingManualSetup;
            } else if (auto result = results.find(check); result == results.end()) {
                block = CandidateBlock::prerequisiteUnknown;
            } else if (!result->second) {
                block = CandidateBlock::missingPrerequisite;
            }
            if (block) {
                candidate.block = block;
                candidate.blockingCheck = check;
                // The first blocking check ends the walk, so the order in prerequisiteChecks
                // decides which one is named. If both accessibility checks failed, blockingCheck
                // would be "permissions.accessibility".
                break;
            }
        }
        out.candidates.push_back(std::move(candidate));
    }
    out.readiness = operationReadiness(out.candidates);
    return out;
}

std::vector<OperationPlan> plans(std::string_view capability, const CheckResults& results,
                                 const std::set<std::string>& pendingManualChecks) {
    std::vector<OperationPlan> out;
    for (const auto& [name, operations] : capabilityOperations()) {
        if (name != capability) continue;
        for (const auto& operation : operations) out.push_back(plan(operation, results, pendingManualChecks));
    }
    return out;
}

// Grades by the best open channel, so one open channel outweighs blocked ones. With appleScript
// blocked and cgEvent open the result is readyDegraded; opening appleScript as well lifts it to
// readyVerified.
OperationReadiness operationReadiness(const std::vector<CandidatePlan>& candidates) {
    bool anyAvailable = false;
    bool anyVerified = false;
    bool anyChecked = false;
    bool anyManual = false;
    for (const auto& candidate : candidates) {
        if (candidate.block) {
            anyManual = anyManual || candidate.block == CandidateBlock::awaitingManualSetup;
            continue;
        }
        anyAvailable = true;
        anyVerified = anyVerified || isVerifiedChannel(candidate.channel);
        // In plans built here, a channel without prerequisites is open by default, which proves
        // nothing. If such channels are the sole open ones, the grade is
        // unknownLiveVerifyRequired.
        anyChecked = anyChecked || !prerequisiteChecks(candidate.channel).empty();
    }
    if (anyAvailable) {
        if (anyVerified) return OperationReadiness::readyVerified;
        if (anyChecked) return OperationReadiness::readyDegraded;
        return OperationReadiness::unknownLiveVerifyRequired;
    }
    // With nothing open, one candidate awaiting manual setup is enough for manualSetupRequired,
    // since an operator's action may unblock it.
    return anyManual ? OperationReadiness::manualSetupRequired : OperationReadiness::notReady;
}

std::optional<OperationReadiness> readiness(const std::vector<OperationPlan>& plans) {
    std::optional<OperationReadiness> worst;
    for (const auto& plan : plans) {
        // A lower number is worse, and the strict comparison keeps the earlier of equal grades.
        // From readyVerified (4), manualSetupRequired (1) and readyDegraded (3) the result is
        // manualSetupRequired.
        if (!worst || severity(plan.readiness) < severity(*worst)) worst = plan.readiness;
    }
    return worst;
}

std::vector<ChannelID> availableChannels(const std::vector<CandidatePlan>& candidates) {
    std::vector<ChannelID> out;
    for (const auto& candidate : candidates) {
        if (!candidate.block) out.push_back(candidate.channel);
    }
    return out;
}

} // namespace corvane::OperationCapabilityRegistry
