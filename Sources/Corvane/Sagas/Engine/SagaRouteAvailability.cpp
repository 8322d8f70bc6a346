/*
 * Builds the callable a preflight uses for its route check, reading the router's health anew on
 * each call.
 */
#include "Corvane/Sagas/Engine/SagaRouteAvailability.hpp"

#include "Corvane/Channels/ChannelRouter.hpp"

namespace corvane {

MutationSaga::RouteAvailability sagaRouteAvailability(std::shared_ptr<ChannelRouter> router) {
    // The callable shares ownership of the router.
    return [router = std::move(router)](OperationID) {
        if (!router) return false;
        auto health = router->healthAll();
        auto accessibility = health.find(ChannelID::accessibility);
        return accessibility != health.end() && accessibility->second.available;
    };
}

} // namespace corvane
