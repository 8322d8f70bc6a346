/*
 * Builds the handlers that connect the verified parameter operations to the Accessibility channel.
 * At call time a handler first needs an interface runtime and otherwise answers with a failure.
 * With one, it has a fresh set of bindings built for that call, hands them to the operation
 * together with the request's parameters, and turns the returned text and failure flag into the
 * channel result. Reads and writes share one binding builder and differ by a flag, which decides
 * whether the front-document reader, the editor opener and the walk budget are set.
 */
#include "Corvane/Accessibility/Plugins/VerifiedParameterRows.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterOperations.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedRequestValidation.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginRequests {

namespace V = VerifiedPluginChecks;
using nlohmann::json;

namespace {

using VerifiedRowOperation = std::pair<std::string, bool> (*)(const ChannelParams&,
                                                              const VerifiedOperationBindings&);

} // namespace

VerifiedOperationBindings liveVerifiedOperationBindings(const AXLogicProElements::Runtime& runtime,
                                                        bool write,
                                                        const std::vector<std::int64_t>& constants) {
    VerifiedOperationBindings b;
    b.runtime = runtime;
    b.lookup = [](std::string_view id) { return stockPluginCatalogEntry(id); };
    b.aliases = [](std::string_view id, std::string_view alias) { return stockParameterAlias(id, alias); };
    b.services = liveVerifiedOperationServices();
    // Everything bound below this branch belongs to writes, so a read keeps whatever defaults the
    // bindings give those members.
    if (!write) {
        // A read opens through the acquisition's own slot opener and only counts pop-up menus.
        b.popupMenuProbe = popupMenuCensusProbe;
        return b;
    }
    b.frontDocument = [] { return AppleScriptChannel::liveCurrentDocumentPath(); };
    b.popupMenuProbe = V::samplePopupMenuState;
    // The writes raise an open editor or open it from its slot, and stop once the request may no
    // longer write.
    b.opener = [](const AXUIElementSendable& slot, const std::string& pluginID, const std::string& title,
                  const std::string& slider,
                  const AXLogicProElements::Runtime& rt) -> std::optional<AXUIElementSendable> {
        // The question is asked anew at every call of the gate, so permission that ends while the
        // editor is being opened shows up at the next check.
        auto gate = [] { return operationMayContinueWriting(); };
        // An empty slider name is passed on as nullopt, meaning that no slider was named, rather
        // than as a name with no text.
        auto window = V::openOrRaisePluginWindow(
            slot.element, pluginID, title, slider.empty() ? std::nullopt : std::optional<std::string>(slider),
            false, rt, gate, gate);
        if (!window)
            return std::nullopt;
        return AXUIElementSendable{*window};
    };
    // With constants {400, 7} the walk budget becomes 400; an empty list leaves the bindings' own
    // default in place.
    if (!constants.empty())
        b.walkBudget = static_cast<int>(constants.front());
    return b;
}

namespace {

// The handler stores the operation name as a bare pointer, so the text must outlive the handler.
AccessibilityChannel::Handler verifiedParameterRow(const char* operation, VerifiedRowOperation run,
                                                   bool write) {
    return [operation, run, write](const AccessibilityChannel::HandlerContext& c) {
        if (!c.logicRuntime)
            return ChannelResult::error(HonestContract::encodeFailureV2(
                HonestContract::FailureError::readbackUnavailable,
                json{{"operation", operation},
                     {"what_was_observed",
                      "Logic Pro's interface runtime is unavailable; nothing was read or pressed."},
                     {"write_attempted", false}}));
        auto [text, isError] =
            run(c.params, liveVerifiedOperationBindings(*c.logicRuntime, write, c.constants));
        return isError ? ChannelResult::error(std::move(text)) : ChannelResult::success(std::move(text));
    };
}

} // namespace

// The flag must agree with the operation: a write registered with false would get no opener or
// front-document reader from the builder.
std::vector<std::pair<std::string, AccessibilityChannel::Handler>> verifiedParameterRows() {
    return {
        {"plugin.get_param_verified",
         verifiedParameterRow(kGetParamOperation, &getPluginParamVerified, false)},
        {"plugin.get_channel_eq_state_verified",
         verifiedParameterRow(kGetEQStateOperation, &getChannelEQStateVerified, false)},
        {"plugin.set_param_verified",
         verifiedParameterRow(kSetParamOperation, &setPluginParamVerified, true)},
        {"plugin.set_eq_band_verified", verifiedParameterRow(kSetEQBandOperation, &setEQBandVerified, true)}};
}

} // namespace corvane::VerifiedPluginRequests
