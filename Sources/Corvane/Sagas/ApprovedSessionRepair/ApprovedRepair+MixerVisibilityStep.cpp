// The Mixer goal's step inside the saga: the request handler of "view.set_mixer_visibility" hands the
// request to the repair while the repair is bound, and the repair writes the visibility under its own
// view custody. The custody allows the approved change, or the inverse that restores the captured
// visibility once the repair has proved that it produced the current one; after a verified write the
// repair records the visibility and the Mixer element it proved, and only that record lets a later
// inverse run.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

using json = nlohmann::json;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;

namespace {

std::pair<std::string, bool> mixerCustodyRefusal() {
    return {HonestContract::encodeFailure(HonestContract::FailureError::staleTargetReference,
                                          std::string("The retained view custody or conditional inverse is unavailable."),
                                          json{{"write_attempted", false}}),
            true};
}

// The write's answer proves the requested visibility: State A, a press, a visibility before that was
// another one (when it says) and the requested one after.
bool writeProvesVisibility(const std::string& text, bool visible) {
    if (!isValidUTF8(text)) return false;
    const auto object = parseJSONWithDepthLimit(text, 64);
    if (!object || !object->is_object()) return false;
    const auto state = object->find("state");
    if (state == object->end() || !state->is_string() || state->get<std::string>() != "A") return false;
    const auto attempted = object->find("write_attempted");
    if (attempted == object->end() || !attempted->is_boolean() || !attempted->get<bool>()) return false;
    const auto before = object->find("before_visible");
    if (before != object->end() && before->is_boolean() && before->get<bool>() == visible) return false;
    const auto after = object->find("after_visible");
    return after != object->end() && after->is_boolean() && after->get<bool>() == visible;
}

} // namespace

std::optional<ApprovedRepair::MixerViewCustody> ApprovedRepair::mixerViewCustody(bool visible) const {
    if (!mixerTask) return std::nullopt;
    const auto& task = *mixerTask;
    const bool allowed = visible == task.desired || visible == task.before;
    if (!ran) {
        if (!allowed) return std::nullopt;
        return MixerViewCustody{false, task.before, task.binding.mixer};
    }
    const std::optional<AXElement> element = ownedMixer ? ownedMixer : task.binding.mixer;
    // A write that ran without proving what it left owns nothing it could change or undo.
    if (!ownedVisibility && task.before != task.desired) return std::nullopt;
    if (!allowed) return std::nullopt;
    const bool inverse = ownedVisibility.has_value() && visible == task.before;
    return MixerViewCustody{inverse, ownedVisibility.value_or(task.before), element};
}

std::pair<std::string, bool> ApprovedRepair::runMixerVisibilityStep(bool visible,
                                                                    const AXLogicProElements::Runtime& runtime) {
    if (!mixerTask)
        return {HonestContract::encodeFailure(HonestContract::FailureError::unsupportedState, std::nullopt,
                                              json{{"write_attempted", false}}),
                true};
    const auto custody = mixerViewCustody(visible);
    if (!custody) return mixerCustodyRefusal();
    const auto navigation = acquireVerificationMixerNavigation(runtime, true);
    if (!navigation) return mixerCustodyRefusal();

    const auto binding = mixerTask->binding;
    Navigation& held = *navigation;
    const auto recheck = [this, &held, &binding, &runtime, custody] {
        return recheckGoalsForMixerVisibility(custody->inverse, held, binding, runtime, custody->expectedCurrent,
                                              custody->element);
    };
    const auto focusBlocks = [this, &runtime] { return keyboardFocusBlocksAction(runtime); };
    auto [text, isError] =
        held.setMixerVisibility(visible, custody->expectedCurrent, custody->element, recheck, focusBlocks);
    ran = true;
    if (isError) return {std::move(text), true};

    // The ownership record: the write's own proof, then an independent read under the same navigation.
    // A record that does not hold is silent; the answer is the write's either way.
    if (!writeProvesVisibility(text, visible)) return {std::move(text), false};
    std::optional<AXLogicProElements::ObservedTransportActivity> transport;
    if (binding.transport)
        transport = AXLogicProElements::ObservedTransportActivity{binding.transport->controlBar, binding.transport->play,
                                                                  binding.transport->record, binding.transport->isPlaying,
                                                                  binding.transport->isRecording};
    using Kind = Navigation::ApprovedVisibility::Kind;
    const auto read = held.readApprovedMixerVisibility(transport, focusBlocks);
    if (read.kind == Kind::unknown || (read.kind == Kind::shown) != visible) return {std::move(text), false};
    if (visible && (!read.mixer || !held.revealedMixer || !(*read.mixer == *held.revealedMixer)))
        return {std::move(text), false};
    ownedVisibility = visible;
    ownedMixer = read.mixer;
    return {std::move(text), false};
}

} // namespace corvane::ApprovedSessionRepair
