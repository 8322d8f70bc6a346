#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Channels/Channel.hpp"

/// Grades, from the setup doctor's check results, how ready the operations of a capability are,
/// walking each operation's channel chain as the router would. Touches nothing.
namespace corvane::OperationCapabilityRegistry {

enum class OperationReadiness { readyVerified, readyDegraded, unknownLiveVerifyRequired, manualSetupRequired, notReady };
enum class CandidateBlock { missingPrerequisite, prerequisiteUnknown, awaitingManualSetup };

std::string_view rawValue(OperationReadiness readiness);
std::optional<OperationReadiness> operationReadinessFromRawValue(std::string_view text);
std::string_view rawValue(CandidateBlock block);
std::optional<CandidateBlock> candidateBlockFromRawValue(std::string_view text);

struct CandidatePlan {
    ChannelID channel;
    std::optional<CandidateBlock> block;
    std::optional<std::string> blockingCheck;
    friend bool operator==(const CandidatePlan&, const CandidatePlan&) = default;
};

struct OperationPlan {
    std::string operation;
    OperationReadiness readiness;
    std::vector<CandidatePlan> candidates;
    friend bool operator==(const OperationPlan&, const OperationPlan&) = default;
};

/// Check id -> passed; a check in neither the results nor the pending set is unreported.
using CheckResults = std::map<std::string, bool>;

/// One plan per operation of the capability, in table order; empty for an unknown capability.
std::vector<OperationPlan> plans(std::string_view capability, const CheckResults& results,
                                 const std::set<std::string>& pendingManualChecks);
/// The plan of one router operation (used by `plans`).
OperationPlan plan(std::string_view operation, const CheckResults& results,
                   const std::set<std::string>& pendingManualChecks);
OperationReadiness operationReadiness(const std::vector<CandidatePlan>& candidates);
/// The worst readiness among the plans; none for an empty list.
std::optional<OperationReadiness> readiness(const std::vector<OperationPlan>& plans);
std::vector<ChannelID> availableChannels(const std::vector<CandidatePlan>& candidates);
/// The router's static chain for the operation, or empty.
std::vector<ChannelID> routedChannels(std::string_view operation);

/// The capabilities and their router operations.
const std::vector<std::pair<std::string, std::vector<std::string>>>& capabilityOperations();
/// The doctor's checks of a channel, in test order.
const std::vector<std::string>& prerequisiteChecks(ChannelID channel);

} // namespace corvane::OperationCapabilityRegistry
