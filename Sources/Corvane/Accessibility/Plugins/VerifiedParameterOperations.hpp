#pragma once

// The four verified plug-in parameter operations as the Accessibility channel starts them: each
// validates its request, proves the project (a read through the arrange window's document, a write
// through the write mode, the front document and the target track), and hands one access to the
// driver; a read proves its project once more when the driver returns.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Corvane/Accessibility/Plugins/VerifiedOperationDriver.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterAccessCore.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterPreflight.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedTargetChecks.hpp"

namespace corvane::VerifiedPluginRequests {

// What the dispatcher binds into every call; tests bring substitutes.
struct VerifiedOperationBindings {
    AXLogicProElements::Runtime runtime;
    StockPluginEntryLookup lookup;                        // production: stockPluginCatalogEntry
    VerifiedPluginChecks::ParameterAliasResolver aliases; // writes; production: stockParameterAlias
    VerifiedPluginChecks::FrontDocumentPathReader frontDocument; // writes
    VerifiedPluginChecks::EditorOpener opener; // a write's opener; a read's override (absent in production)
    std::function<VerifiedPluginChecks::PopupMenuState(const AXLogicProElements::Runtime&)> popupMenuProbe;
    VerifiedPluginChecks::VerifiedOperationServices services;
    int walkBudget = 1100;
};

std::pair<std::string, bool> getPluginParamVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings);
std::pair<std::string, bool> getChannelEQStateVerified(const ChannelParams& params,
                                                       const VerifiedOperationBindings& bindings);
std::pair<std::string, bool> setPluginParamVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings);
std::pair<std::string, bool> setEQBandVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings);

// The reads' pop-up probe over the census: none observed, a count that could not be taken, or the
// menus still open (a read never posts Escape).
VerifiedPluginChecks::PopupMenuState popupMenuCensusProbe(const AXLogicProElements::Runtime& runtime);

// The services over the given parameter routes: the Controls-view writer's own view switch, its
// restoration and row lookup, and the access core.
VerifiedPluginChecks::VerifiedOperationServices
verifiedOperationServicesOver(VerifiedPluginChecks::VerifiedParameterRoutes routes);

// The production services: the above over the live parameter routes.
VerifiedPluginChecks::VerifiedOperationServices liveVerifiedOperationServices();

} // namespace corvane::VerifiedPluginRequests
