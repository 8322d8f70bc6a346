/*
 * Turns a verified plug-in request into one driver call. The two reads share proveReadProject,
 * whose window and document text then feed both the context test carried by the access and the
 * final check in afterRead, so all three look at the same project. The two writes share runWrite,
 * which stops at the first refusal and reaches the driver only after the catalogue preflight has
 * resolved the parameter. The driver comes back to the access core through the services built at
 * the end, which hold the parameter routes.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterOperations.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterRouteBinding.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedRequestValidation.hpp"
#include "Corvane/Accessibility/Regions/ProjectTempoMap.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginRequests {

namespace E = AXLogicProElements;
namespace V = VerifiedPluginChecks;
using nlohmann::json;
using HonestContract::FailureError;
using OperationAnswer = std::pair<std::string, bool>;

namespace {

// The runtime, the arrange window and its document as the read proved them.
struct ProvenReadContext {
    AXElement window;
    // The document text as the window reported it, not the file path derived from it, because the
    // later context checks are given this text to compare.
    std::string document;
};

// Both keys are written last, so nothing in the caller's payload can replace them.
OperationAnswer readFrontRefusal(const char* operation, FailureError error, json payload) {
    payload["operation"] = operation;
    payload["write_attempted"] = false;
    return {HonestContract::encodeFailureV2(error, payload), true};
}

// Steps shared by both reads: nothing may block Logic Pro, and the arrange window must show the
// named project. The context is what later proofs compare with.
std::variant<ProvenReadContext, OperationAnswer> proveReadProject(const char* operation, const std::string& expectedPath,
                                                                  const E::Runtime& runtime) {
    // Taken before the arrange window is read, so that a blocking dialog is reported as one and
    // not as a project mismatch.
    const auto reason = E::blockingWindowCensus(runtime);
    // A census can block for other reasons than a dialog it has found; only blockingWindowFound
    // sets refusal_names_an_actual_dialog to true.
    if (E::censusReasonBlocks(reason))
        return readFrontRefusal(operation, FailureError::readbackUnavailable,
                                {{"dialog_presence_reason", std::string(E::censusReasonText(reason))},
                                 {"refusal_names_an_actual_dialog",
                                  reason == E::BlockingWindowCensusReason::blockingWindowFound}});
    // One answer serves a missing window, an unreadable document, a document that is not a local
    // file and a different project. What cannot be read therefore counts as a mismatch, never as a
    // match.
    auto mismatch = [operation] {
        return readFrontRefusal(operation, FailureError::projectIdentityMismatch, json::object());
    };
    auto arrange = E::readArrangeWindowVerified(runtime);
    if (arrange.kind != E::ArrangeWindowVerifiedRead::Kind::found || !arrange.window) return mismatch();
    auto document = E::documentText(E::readWindowDocument(*arrange.window, runtime));
    if (!document) return mismatch();
    auto path = ProjectTempoMap::localFilePath(*document);
    // The two paths go through pathsReferToSameFile because a plain text comparison would reject
    // one file spelt in two ways.
    if (!path || !AppleScriptChannel::pathsReferToSameFile(expectedPath, *path)) return mismatch();
    return ProvenReadContext{*arrange.window, *document};
}

// Captures the runtime and the context by value, so the test stays usable wherever the access
// carries it, whatever happens to the caller's variables.
std::function<bool()> readContextTest(const E::Runtime& runtime, const ProvenReadContext& context) {
    return [runtime, context] { return V::isAcquiredProjectContextCurrent(runtime, context.window, context.document); };
}

// A value read correctly is still worthless if the project changed meanwhile, since it may belong
// to the other one. In that case even a successful answer is replaced by a projectIdentityMismatch
// failure built from it.
OperationAnswer afterRead(const OperationAnswer& answer, const char* operation, const E::Runtime& runtime,
                          const ProvenReadContext& context) {
    if (V::isAcquiredProjectContextCurrent(runtime, context.window, context.document)) return answer;
    return AccessibilityChannel::verifiedPluginFailurePayload(answer.first, answer.second,
                                                             FailureError::projectIdentityMismatch, operation);
}

// Fills only what the reads and writes have in common. The plug-in id, parameter key, access and
// values must be set by the caller before the request goes to the driver.
V::VerifiedOperationRequest driverRequest(const VerifiedOperationBindings& bindings, const std::string& operation,
                                          const ChannelParams& params, int track, int insert) {
    V::VerifiedOperationRequest request;
    request.operationName = operation;
    request.params = params;
    request.trackIndex = track;
    request.insertIndex = insert;
    request.runtime = bindings.runtime;
    request.lookup = bindings.lookup;
    request.popupMenuProbe = bindings.popupMenuProbe;
    request.services = bindings.services;
    return request;
}

// The order decides which refusal a caller sees when several things are wrong: request form first,
// then write mode and front document, then the track, then the parameter. Nothing before the last
// line starts the driver.
OperationAnswer runWrite(const ChannelParams& params, const VerifiedOperationBindings& bindings, bool channelEQBand) {
    const std::string operation = channelEQBand ? kSetEQBandOperation : kSetParamOperation;
    auto validated = validateWriteRequest(params, channelEQBand);
    if (auto* refusal = std::get_if<std::string>(&validated)) return {*refusal, true};
    const auto& write = std::get<ValidatedWrite>(validated);

    const V::RequestedVerifiedParameter requested{write.identity, write.parameter, channelEQBand};
    // Built from the names as requested, because the refusals before the preflight have no
    // catalogue id to report yet.
    json identity = V::requestedPluginIdentity(requested);
    identity["track_index"] = write.track;
    if (auto refusal = V::verifyWriteModeAndFrontDocument(operation, write.mode, write.projectExpectedPath, identity,
                                                          bindings.frontDocument))
        return {*refusal, true};
    std::optional<std::string> expectedName;
    // An absent key is passed on as no expectation at all, not as an empty track name.
    if (auto found = params.find("expected_track_name"); found != params.end()) expectedName = found->second;
    if (auto refusal = V::verifyPluginTargetTrack(operation, write.track, expectedName, identity, bindings.runtime))
        return {*refusal, true};

    // Filled by position, so a change in the struct's field order could swap track and insert
    // without a compile error.
    V::PreflightRequest preflight{requested, write.unit, operation, write.track, write.value, write.insert};
    // The band form takes no alias resolver, as its names are looked up in the band catalogue.
    auto resolution = channelEQBand ? V::preflightVerifiedEQBandParameter(preflight, bindings.lookup, identity)
                                    : V::preflightVerifiedParameter(preflight, bindings.lookup, bindings.aliases, identity);
    if (auto* refusal = std::get_if<std::string>(&resolution)) return {*refusal, true};
    const auto& resolved = std::get<V::ResolvedVerifiedParameter>(resolution);

    auto request = driverRequest(bindings, operation, params, write.track, write.insert);
    request.pluginID = resolved.pluginID;
    request.paramKey = resolved.paramKey;
    request.paramAlias = resolved.paramAlias;
    request.access = V::VerifiedParameterAccess::write();
    request.values.requested = write.value;
    // Empty for a parameter that is not written by a slider walk; the plain value above is passed
    // in both cases.
    request.values.walkTarget = resolved.walkTarget;
    request.values.displayUnit = resolved.responseDisplayUnit;
    request.values.budget = bindings.walkBudget;
    // The preflight refuses a blank write method, so the fallback is not reached after a
    // successful resolution.
    request.writeMethod = resolved.metadata.writeMethod.value_or("");
    request.opener = bindings.opener;
    return V::runVerifiedPluginOperation(request);
}

} // namespace

V::PopupMenuState popupMenuCensusProbe(const E::Runtime& runtime) {
    const auto census = AccessibilityChannel::popupMenuWindowCensus(runtime);
    switch (census.kind) {
    case AccessibilityChannel::PopupMenuCensus::Kind::none:
        return V::PopupMenuState::noPopupObserved();
    // Kept apart from `none`: a count that failed must not be read as no menu being open.
    case AccessibilityChannel::PopupMenuCensus::Kind::unknown:
        return V::PopupMenuState::windowCountUnavailable();
    case AccessibilityChannel::PopupMenuCensus::Kind::count:
        break;
    }
    // The probe dismisses nothing, so the same count is passed twice; two open menus give (2, 2).
    return V::PopupMenuState::couldNotBeDismissed(census.count, census.count);
}

// Needs no separate preflight as the writes do, because validateParamRead already takes the
// catalogue lookup and returns the resolved id, key and alias.
OperationAnswer getPluginParamVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings) {
    auto validated = validateParamRead(params, bindings.lookup);
    if (auto* refusal = std::get_if<std::string>(&validated)) return {*refusal, true};
    const auto& read = std::get<ValidatedParamRead>(validated);
    auto proven = proveReadProject(kGetParamOperation, read.projectExpectedPath, bindings.runtime);
    if (auto* refusal = std::get_if<OperationAnswer>(&proven)) return *refusal;
    const auto& context = std::get<ProvenReadContext>(proven);

    auto request = driverRequest(bindings, kGetParamOperation, params, read.track, read.insert);
    request.pluginID = read.pluginID;
    request.paramKey = read.paramKey;
    request.paramAlias = read.paramAlias;
    // The access holds the context test for use while the driver runs; afterRead repeats the same
    // check on its result.
    request.access = V::VerifiedParameterAccess::read(readContextTest(bindings.runtime, context), bindings.opener);
    request.values.readUnit = read.readUnit;
    request.readsControlsViewCheckbox = read.checkboxReadable;
    request.controlsViewKind = read.controlsViewKind;
    request.opener = bindings.opener;
    return afterRead(V::runVerifiedPluginOperation(request), kGetParamOperation, bindings.runtime, context);
}

OperationAnswer getChannelEQStateVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings) {
    auto validated = validateEQStateRead(params);
    if (auto* refusal = std::get_if<std::string>(&validated)) return {*refusal, true};
    const auto& read = std::get<ValidatedEQStateRead>(validated);
    auto proven = proveReadProject(kGetEQStateOperation, read.projectExpectedPath, bindings.runtime);
    if (auto* refusal = std::get_if<OperationAnswer>(&proven)) return *refusal;
    const auto& context = std::get<ProvenReadContext>(proven);

    auto request = driverRequest(bindings, kGetEQStateOperation, params, read.track, read.insert);
    request.pluginID = kChannelEQPluginID;
    // The request has room for one key while this read covers the whole band state. The route
    // follows from the access kind readEQState, not from this key.
    request.paramKey = "low_shelf_frequency";
    request.paramAlias = "eight_band_state";
    // The catalogue is always the stock one here.
    request.lookup = [](std::string_view id) { return stockPluginCatalogEntry(id); };
    request.access = V::VerifiedParameterAccess::readEQState(readContextTest(bindings.runtime, context), bindings.opener);
    request.writeMethod = "ax_slider_axvalue";
    request.opener = bindings.opener;
    return afterRead(V::runVerifiedPluginOperation(request), kGetEQStateOperation, bindings.runtime, context);
}

OperationAnswer setPluginParamVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings) {
    return runWrite(params, bindings, false);
}

// The flag makes the validated identity a band name, and the preflight then insists on a unit
// instead of falling back to the catalogue's.
OperationAnswer setEQBandVerified(const ChannelParams& params, const VerifiedOperationBindings& bindings) {
    return runWrite(params, bindings, true);
}

// The routes are moved into the closure, which owns them from then on, so the services can outlive
// the caller's copy.
V::VerifiedOperationServices verifiedOperationServicesOver(V::VerifiedParameterRoutes routes) {
    V::VerifiedOperationServices services;
    // The view services stay unset: the acquisition runs the Controls-view writer's own switch,
    // restoration and row lookup.
    services.core = [routes = std::move(routes)](const AXElement& window, const V::PluginWindowAcquisition& request,
                                                 V::VerifiedRequestCells& cells, const V::AccessCoreInputs& inputs) {
        return V::runVerifiedParameterAccess(window, request, cells, inputs, routes);
    };
    return services;
}

V::VerifiedOperationServices liveVerifiedOperationServices() {
    return verifiedOperationServicesOver(V::liveVerifiedParameterRoutes());
}

} // namespace corvane::VerifiedPluginRequests
