#pragma once

// The route check a saga's preflight asks for every step: whatever the operation, the Accessibility
// channel must report itself available in the router's health of every channel.

#include <memory>

#include "Corvane/Sagas/Engine/MutationSaga.hpp"

namespace corvane {

class ChannelRouter;

/// False without a router or when the router reports no Accessibility channel.
MutationSaga::RouteAvailability sagaRouteAvailability(std::shared_ptr<ChannelRouter> router);

} // namespace corvane
