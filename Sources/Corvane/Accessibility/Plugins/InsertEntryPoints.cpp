/*
 * Builds the handler that answers a verified insert request, and the set of services it runs on in
 * production. On each call the handler packs the reveal hooks, click, write gate and rollback into
 * a driver, then hands that driver to insertPluginVerified along with the parameters, the element
 * runtime and the front document reader. The text and error flag that come back become the channel
 * result. The handler shares ownership of services and hooks, so both live as long as it does.
 */
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

// What the channel hands the verified insert: the driver over the record's reveal hooks (activation,
// the key post to Logic Pro's process, the track window raise) and its own services, which
// production fills from the platform.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;

AccessibilityChannel::Handler insertVerifiedRow(std::shared_ptr<const RowServices> services,
                                                std::shared_ptr<const AccessibilityChannel::MixerRevealHooks> hooks) {
    return [services, hooks](const AccessibilityChannel::HandlerContext& c) {
        // Answered before any driver exists, which is why the error can state that no write was
        // attempted.
        if (!c.logicRuntime || !services)
            return ChannelResult::error(HonestContract::encodeFailureV2(
                HonestContract::FailureError::insertSetupFailed,
                nlohmann::json{{"operation", "logic_plugins.insert_verified"},
                               {"what_was_observed", "Logic Pro's interface runtime is unavailable in this build"},
                               {"safe_to_retry", false},
                               {"write_attempted", false}}));
        // Null hooks become an empty set here, so the driver always receives a hooks value and has
        // to check the single callbacks instead.
        DriverServices driverServices{hooks ? *hooks : AccessibilityChannel::MixerRevealHooks{}, services->click,
                                      services->mayContinueWriting, services->rollback};
        InsertDriver driver = [driverServices](const InsertTarget& target, const E::Runtime& runtime,
                                               nlohmann::json& evidence) {
            return insertViaExactSlotPopup(target, runtime, driverServices, evidence);
        };
        // The handler works on its own copy of the element runtime.
        const E::Runtime runtime = *c.logicRuntime;
        auto [text, isError] =
            insertPluginVerified(c.params, runtime, services->frontDocumentPath, driver, services->rollback);
        return isError ? ChannelResult::error(std::move(text)) : ChannelResult::success(std::move(text));
    };
}

std::shared_ptr<const RowServices> liveRowServices(const AccessibilityChannel::Runtime& record) {
    auto services = std::make_shared<RowServices>();
    services->frontDocumentPath = [] { return AppleScriptChannel::liveCurrentDocumentPath(); };
    services->click = [mouse = record.inputMouseRuntime](double x, double y) {
        if (!mouse || !mouse->prepareMouseClick) return false;
        auto click = mouse->prepareMouseClick(x, y, 1);
        if (!click) return false;
        // Down, then up, with no pause between them.
        const bool down = click->postDown && click->postDown();
        // The release is posted even when the press reported failure, so a press that did get
        // through is not left holding the button. The click counts as done if both report success.
        const bool up = click->postUp && click->postUp();
        return down && up;
    };
    services->mayContinueWriting = [] { return operationMayContinueWriting(); };
    // The rollback is built once, from the reveal hooks the record holds at this moment.
    services->rollback =
        strayRollbackThroughUndo(record.mixerReveal ? *record.mixerReveal : AccessibilityChannel::MixerRevealHooks{});
    return services;
}

} // namespace corvane::VerifiedPluginInsert
