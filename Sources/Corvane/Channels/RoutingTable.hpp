#pragma once

#include "Corvane/Channels/Channel.hpp"

#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

// Channel operation id -> ordered fallback chain (first channel first). An empty chain means the operation
// needs no channel. Keys are channel operation ids, not OperationID texts. Built once, never changed.
using RoutingTable = std::unordered_map<std::string, std::vector<ChannelID>>;

const RoutingTable& routingTable();

// The chain's raw texts joined by "," without blanks, as the trace records it.
std::string joinedChain(const std::vector<ChannelID>& chain);

} // namespace corvane
