/*
 * Sets the Mixer's visibility to a requested value and answers with JSON evidence of what was
 * observed. The channel entry checks the parameter, hands over to an approved step bound on this
 * thread if there is one, and otherwise acquires a navigation on the main window. That navigation
 * brackets its Mixer censuses with custody proofs, presses the View menu item when the state has
 * to change, polls until the reading agrees, closes the menu and takes a last census. The mixer
 * element bound by the first sighting is shared state: a later sighting of a different element
 * counts as unreadable.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <variant>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

// "view.set_mixer_visibility": shows or hides the Mixer through the View menu under a navigation of
// its own and proves the outcome by reading the Mixer area back. The visibility it sets is the
// wanted effect, so unlike a read it does not restore it; it only closes the menu it opened.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using json = nlohmann::json;

namespace {

// Points into the innermost live ApprovedMixerVisibilityStepScope of this thread, or is null when
// none is open. Being thread-local, a step bound on one thread is not seen by work on another.
thread_local const ApprovedMixerVisibilityStep* boundApprovedStep = nullptr;

constexpr const char* kOperation = "view.set_mixer_visibility";

} // namespace

const ApprovedMixerVisibilityStep* currentApprovedMixerVisibilityStep() { return boundApprovedStep; }

// Scopes nest: each remembers the pointer it replaced. The thread-local points at this object's
// own member, so the binding is valid just as long as the scope stays alive.
ApprovedMixerVisibilityStepScope::ApprovedMixerVisibilityStepScope(ApprovedMixerVisibilityStep step)
    : step_(std::move(step)), previous_(boundApprovedStep) {
    boundApprovedStep = &step_;
}
// Puts back the outer step, which requires nested scopes to end in the reverse order of their
// creation.
ApprovedMixerVisibilityStepScope::~ApprovedMixerVisibilityStepScope() { boundApprovedStep = previous_; }

// Loss and checkpoint are tested at both ends because the reads in between take time and either
// can change meanwhile. A missing referenceIsCurrent or axApp callback fails the proof, whereas a
// missing isLost is simply skipped.
bool Navigation::proveViewCustody(const Predicate& isLost, std::int32_t pid, const AXElement& app) const {
    if (isLost && isLost()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    if (!referenceIsCurrent || !referenceIsCurrent()) return false;
    if (!proveHeld(isLost) || !isFocusOwned()) return false;
    auto current = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (current != std::optional(pid)) return false;
    // The comparison above passed, so the callback is known to be set here. This second read must
    // still lead to the same application element, not just the same number.
    auto again = runtime.logicProPID();
    if (!again || !runtime.ax.axApp || !(runtime.ax.axApp(*again) == app)) return false;
    if (isLost && isLost()) return false;
    return acquisitionCheckpointPasses();
}

// The approval callback and the role read sit between two full custody proofs, so a loss that
// happens while they run still closes the gate.
bool Navigation::proveViewGate(const Predicate& isLost, std::int32_t pid, const AXElement& app,
                               const Predicate& approvalCheck) const {
    if (!proveViewCustody(isLost, pid, app)) return false;
    if (approvalCheck && !approvalCheck()) return false;
    if (!isFocusGroupOrList()) return false;
    return proveViewCustody(isLost, pid, app);
}

// Three outcomes: nullopt for unreadable, false for a Mixer proven absent, true for one that is
// found and bound. Callers must not treat nullopt as hidden.
std::optional<bool> Navigation::bindObservedMixer(const Census& census) {
    if (!census || census->kind == E::MixerAreaLookup::Kind::unknown) return std::nullopt;
    if (census->kind == E::MixerAreaLookup::Kind::absent) return false;
    auto mixer = census->mixer();
    if (!mixer) return std::nullopt;
    // Once a mixer is bound, a different element does not prove visibility. An absent reading
    // leaves the earlier binding in place.
    if (revealedMixer && !(*revealedMixer == *mixer)) return std::nullopt;
    revealedMixer = *mixer;
    return true;
}

// Runs in a fixed order: process, bracketed census, approval, focus checks, toggle, polling, menu
// closing, final census. The second value of the pair is true for failures sent before any
// navigation and false for verified and unverified answers.
std::pair<std::string, bool> Navigation::setMixerVisibility(bool visible, std::optional<bool> approvedVisibleBefore,
                                                            const std::optional<AXElement>& approvedMixer,
                                                            const Predicate& approvalCheck, const Predicate& isLost) {
    std::optional<bool> beforeVisible;
    std::optional<bool> observedVisible;
    // A verified answer has no reason; every other answer carries one, except the unreadable process.
    auto answer = [&](std::optional<std::string> reason, bool menuRestored, bool final,
                      bool verified = false) -> std::pair<std::string, bool> {
        // Read at answer time, so the same reason becomes a plain failure before the first
        // navigation effect and an unverified result after it.
        const bool written = effects.navigationPerformed;
        json extra = {{"operation", kOperation},
                      {"requested_visible", visible},
                      {"write_attempted", written},
                      {"menu_restored", menuRestored},
                      {"visibility_source", "ax_bound_mixer"},
                      {"focus_restore_attempted", focusRestoreAttempted}};
        if (beforeVisible) extra["before_visible"] = *beforeVisible;
        if (final && observedVisible) extra["after_visible"] = *observedVisible;
        if (verified) return {HonestContract::encodeVerified(extra), false};
        if (reason) extra["navigation_reason"] = *reason;
        if (written) {
            extra["hint"] = "The attempted view operation was not verified; do not blindly repeat it.";
            return {HonestContract::encodeUnverified(HonestContract::UnverifiedReason{}, extra), false};
        }
        return {HonestContract::encodeFailure(
                    HonestContract::FailureError::readbackUnavailable,
                    std::string("Mixer visibility or its retained UI custody could not be observed; no action was sent."),
                    extra),
                true};
    };
    auto census = [&] { return E::mixerAreaCandidates(window, runtime.ax, true); };

    // E1: the process.
    auto first = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The number comes from the first read and the application element from the second. If the
    // process changed in between, the custody proofs that compare both will fail.
    auto second = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!first || !second || !runtime.ax.axApp) return answer(std::nullopt, true, false);
    const std::int32_t pid = *first;
    const AXElement app = runtime.ax.axApp(*second);

    if (!proveViewCustody(isLost, pid, app)) return answer("navigation_ownership_lost", true, false);
    auto before = census();
    // A census counts only when custody held before and after it, otherwise it could describe a
    // window that is no longer the held one.
    if (!proveViewCustody(isLost, pid, app)) return answer("navigation_ownership_lost", true, false);
    if (!before || before->kind == E::MixerAreaLookup::Kind::unknown) return answer("mixer_children_unread", true, false);
    beforeVisible = before->kind == E::MixerAreaLookup::Kind::found;
    // Binding here makes every later sighting prove it is this same Mixer.
    if (*beforeVisible) revealedMixer = before->mixer();

    // Matching visibility is not enough for a Mixer that was showing: the approved element must
    // also be the bound one. The callback runs last, after the cheaper comparisons pass.
    if (approvedVisibleBefore) {
        bool approved = *approvedVisibleBefore == *beforeVisible;
        if (approved && *beforeVisible) approved = approvedMixer && revealedMixer && *approvedMixer == *revealedMixer;
        if (approved && approvalCheck) approved = approvalCheck();
        if (!approved) return answer("approved_view_before_changed", true, false);
    }
    // Hiding the Mixer would remove the element that holds the focus when that is the mixer or one
    // of its owners, leaving nothing to give the focus back to.
    if (*beforeVisible && !visible && before->binding) {
        const auto& binding = *before->binding;
        if (focus == binding.mixer || std::find(binding.owners.begin(), binding.owners.end(), focus) != binding.owners.end())
            return answer("mixer_focus_would_be_retired", true, false);
    }
    // Stays true when no change is needed; the polling loop then ends on its first matching
    // census.
    bool togglePressed = true;
    if (visible != *beforeVisible) {
        if (!AccessibilityChannel::isGroupOrListRole(AXHelpers::readStringAttribute(focus, "AXRole", runtime.ax)))
            return answer("workspace_focus_restoration_unavailable", true, false);
        // The gate is passed as a callback so the toggle can prove custody and approval at its own
        // moment, not just once beforehand.
        togglePressed = toggleMixerThroughViewMenu(
            visible, [&] { return proveViewGate(isLost, pid, app, approvalCheck); }, isLost);
    }

    const auto end = settleDeadline(2.5);
    // Covers a focus moved by the toggle itself. It applies to a real change only, requires the
    // same process and application first, and still has to pass the full custody proof after
    // restoring the focus.
    auto recover = [&] {
        if (visible == *beforeVisible) return false;
        auto current = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
        if (current != std::optional(pid) || !(runtime.ax.axApp(*current) == app)) return false;
        if (!restoreCapturedFocus(!visible, std::nullopt, nullptr, nullptr, nullptr, {}, isLost)) return false;
        return proveViewCustody(isLost, pid, app);
    };
    auto lostInLoop = [&] { return answer("navigation_ownership_lost", !effects.navigationPerformed, false); };
    for (;;) {
        if (!proveViewCustody(isLost, pid, app) && !recover()) return lostInLoop();
        auto reading = census();
        if (!proveViewCustody(isLost, pid, app) && !recover()) return lostInLoop();
        observedVisible = bindObservedMixer(reading);
        // Waiting makes sense only if the toggle was pressed and recorded as attempted; otherwise
        // one reading settles it. The deadline is tested after the census, so at least one reading
        // is taken.
        if ((observedVisible && *observedVisible == visible) || !togglePressed ||
            std::find(effects.attempted.begin(), effects.attempted.end(), "mixer_visibility") == effects.attempted.end())
            break;
        if (!pause(0.1)) break;
        if (now() >= end) break;
    }

    if (!closeMenu([&] { return proveViewCustody(isLost, pid, app); }, isLost))
        return answer("menu_restoration_failed", false, false);
    auto settled = [&] {
        return proveViewCustody(isLost, pid, app) && isFocusUnchanged() && !(isLost && isLost()) &&
               acquisitionCheckpointPasses();
    };
    if (!settled()) return answer("menu_restoration_failed", true, false);
    // Closing the menu can itself disturb the window, so the verdict rests on this fresh census
    // and not on the one that ended the loop.
    auto last = census();
    if (!settled()) return answer("navigation_ownership_lost", true, false);
    observedVisible = bindObservedMixer(last);
    const bool attempted =
        std::find(effects.attempted.begin(), effects.attempted.end(), "mixer_visibility") != effects.attempted.end();
    // The right end state alone is not success. With the Mixer hidden before and shown now, but no
    // recorded toggle attempt, something else made the change and the answer stays unverified.
    if (!observedVisible || *observedVisible != visible || (visible != *beforeVisible && !attempted))
        return answer("mixer_visibility_unverified", true, true);
    return answer(std::nullopt, true, true, true);
}

std::pair<std::string, bool> AccessibilityChannel::setMixerVisibility(const ChannelParams& params,
                                                                      const E::Runtime& runtime) {
    auto it = params.find("visible");
    // Parameters arrive as text, and just the exact spellings true and false are accepted; "True"
    // or "1" is refused.
    if (it == params.end() || (it->second != "true" && it->second != "false"))
        return {HonestContract::encodeFailure(HonestContract::FailureError::invalidParams,
                                              std::string("visible must be a boolean"), json{{"write_attempted", false}}),
                true};
    const bool visible = it->second == "true";
    // A bound step takes over completely, before the text-editing and window checks below, and its
    // answer is returned as it is.
    if (auto step = currentApprovedMixerVisibilityStep(); step && *step) return (*step)(visible, runtime);
    auto refuse = [] {
        return std::pair<std::string, bool>{
            HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable,
                                          std::string("The current project/window custody is unreadable; no action "
                                                      "was sent."),
                                          json{{"operation", kOperation}, {"write_attempted", false}}),
            true};
    };
    if (isTextEditingFocused(runtime)) return refuse();
    auto window = E::findMainWindowWithStatus(runtime);
    auto* found = std::get_if<AXElement>(&window);
    if (!found) return refuse();
    auto navigation = Navigation::acquire(*found, runtime, std::nullopt, false, [] { return true; });
    if (!navigation) return refuse();
    // No earlier approval exists on this path, so the approval comparison is skipped. Text editing
    // that starts midway counts as loss of the navigation; the lambda holds its own copy of the
    // runtime.
    return navigation->setMixerVisibility(visible, std::nullopt, std::nullopt, {},
                                          [runtime] { return isTextEditingFocused(runtime); });
}

} // namespace corvane
