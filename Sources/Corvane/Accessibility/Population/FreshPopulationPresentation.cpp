// The presentation capture: which window, title, document, Mixer area and transport a population
// belongs to, proven twice, with the process, application element and focus of the moment. It
// changes nothing; what it cannot prove is absent. And the choice of the binding the finished
// population keeps.

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"

namespace corvane::FreshPopulation {

namespace {

using Error = SessionPopulationObservation::AcquisitionError;
namespace H = AXHelpers;

// One reading of the main window. A value exists only when the element, its title and its document
// text could be read together, so two readings can be compared without an absent field counting as
// agreement.
struct PresentationWindow {
    AXElement window;
    std::string title;
    std::string document;
};

std::optional<PresentationWindow> presentationWindow(const AXLogicProElements::Runtime& logic) {
    auto found = AXLogicProElements::findMainWindowWithStatus(logic);
    const auto* window = std::get_if<AXElement>(&found);
    if (!window) return std::nullopt;
    auto title = H::readStringAttribute(*window, "AXTitle", logic.ax);
    if (!title) return std::nullopt;
    auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*window, logic));
    if (!document) return std::nullopt;
    return PresentationWindow{*window, *title, *document};
}

// The interface locale is left out on purpose of this comparison, because
// agreedPresentationObservation settles it separately. An absent value equals only another absent
// one: mixer visibility absent in one and false in the other is a difference.
bool sameObservation(const SessionPopulationObservation::PresentationObservation& a,
                     const SessionPopulationObservation::PresentationObservation& b) {
    return a.mixerVisible == b.mixerVisible && a.isPlaying == b.isPlaying && a.isRecording == b.isRecording;
}

} // namespace

// The evidence is read between two readings of the window, so strips and transport are kept only
// if the same window, title and document stood before and after. An interruption or a reader's
// error leaves as an error, while a window that is missing or moved gives an empty result. Callers
// must keep the two apart, since CensusRead goes on after an empty result but stops at an error.
AccessibilityChannel::Checked<std::optional<Population>>
readPopulationPresentation(const AccessibilityChannel& channel, const Probe& interrupted,
                           const std::function<double()>& now) {
    const std::optional<Population> none;
    if (auto e = throwingYieldCheck(interrupted); !e) return std::unexpected(e.error());
    const auto logicPtr = channel.runtime().logicRuntime;
    if (!logicPtr) return none;
    const AXLogicProElements::Runtime logic = *logicPtr;
    const auto& readers = channel.runtime().population;

    auto first = presentationWindow(logic);
    if (!first) return none;
    auto environment = AccessibilityChannel::readWindowBoundLocaleAndHost(first->window, channel, interrupted);
    if (!environment) return std::unexpected(environment.error());

    if (auto e = throwingYieldCheck(interrupted); !e) return std::unexpected(e.error());
    // Without a strip reader the walk counts as cut short, so finding no Mixer area proves nothing
    // and the visibility stays absent instead of becoming false.
    AccessibilityChannel::PopulationReaders::StripLayout layout{{}, true};
    if (readers.stripLayout) {
        auto walked = readers.stripLayout(first->window, logic, nullptr, interrupted);
        if (!walked) return std::unexpected(walked.error());
        layout = std::move(*walked);
    }
    // A bare pointer is kept here and read again when the binding is filled, so the layout must
    // stay alive and unchanged until then.
    const MixerAreaCandidate* chosen = AXLogicProElements::chosenMixerAreaCandidate(layout.candidates);
    // Three answers are possible: a chosen area gives true, a complete walk without one gives
    // false, and a walk that was cut short without one leaves the value absent.
    std::optional<bool> mixerVisible;
    if (chosen) mixerVisible = true;
    else if (!layout.cutShort) mixerVisible = false;

    std::optional<ObservedTransportActivity> transport;
    if (readers.transportActivity) {
        auto t = readers.transportActivity(first->window, logic, nullptr, interrupted);
        if (!t) return std::unexpected(t.error());
        transport = *t;
    }

    if (auto e = throwingYieldCheck(interrupted); !e) return std::unexpected(e.error());
    auto second = presentationWindow(logic);
    // If the window, title or document changed in between, the strips and transport may belong to
    // something else, so the whole capture is given up and not just the part that differs.
    if (!second || !(second->window == first->window) || second->title != first->title ||
        second->document != first->document)
        return none;
    // Locale and host are proven twice as well, but a disagreement here drops only the value
    // concerned and the capture goes on. Two readings with different builds, for example, leave
    // the host absent and may still keep the locale.
    auto again = AccessibilityChannel::readWindowBoundLocaleAndHost(first->window, channel, interrupted);
    if (!again) return std::unexpected(again.error());
    std::optional<std::string> uiLocale;
    if (environment->first && again->first && *environment->first == *again->first) uiLocale = environment->first;
    std::optional<ProcessUtils::LogicHostObservation> host;
    if (environment->second && again->second && environment->second->logicVersion == again->second->logicVersion &&
        environment->second->logicBuild == again->second->logicBuild)
        host = environment->second;

    if (auto e = throwingYieldCheck(interrupted); !e) return std::unexpected(e.error());
    // The moment is taken after both proofs and serves as beginning and end alike. Without a clock
    // it is zero.
    const double date = now ? now() : 0.0;

    Population p;
    p.beganAt = date;
    p.endedAt = date;
    p.stable = true;
    p.uiEffects = neutralEffects();
    SessionPopulationObservation::PresentationObservation observation;
    observation.mixerVisible = mixerVisible;
    if (transport) {
        observation.isPlaying = transport->isPlaying;
        observation.isRecording = transport->isRecording;
    }
    observation.uiLocale = uiLocale;
    p.presentationObservation = observation;
    p.hostObservation = host;

    SessionPopulationObservation::PresentationBinding binding;
    binding.window = first->window;
    binding.title = first->title;
    binding.document = first->document;
    if (chosen) {
        binding.mixer = chosen->element;
        binding.mixerOwners = chosen->owners;
    }
    if (transport)
        binding.transport = SessionPopulationObservation::PresentationBinding::Transport{
            transport->controlBar, transport->play, transport->record, transport->isPlaying, transport->isRecording};
    binding.uiLocale = uiLocale;
    // The window must already be in the binding, because the navigation baseline is acquired on
    // it.
    bindPresentationSurface(binding, logic);
    p.presentationBinding = binding;
    return std::optional<Population>(std::move(p));
}

// Each value here depends on the one before: no process means no application element, and no focus
// means no role to judge. The baseline is acquired with no expected project and a currency check
// that is always true, so it describes the window as found. If it cannot be acquired, the field is
// left as it was.
void bindPresentationSurface(SessionPopulationObservation::PresentationBinding& binding,
                             const AXLogicProElements::Runtime& logic) {
    if (logic.logicProPID) {
        binding.pid = logic.logicProPID();
        if (auto pid = logic.logicProPID(); pid && logic.ax.axApp) {
            binding.app = logic.ax.axApp(*pid);
            binding.focus = H::readElementAttribute(*binding.app, "AXFocusedUIElement", logic.ax);
            if (binding.focus) {
                auto role = H::readStringAttribute(*binding.focus, "AXRole", logic.ax);
                // An unreadable role compares unequal to both names, so the focus is then not
                // qualified.
                binding.finalVisibilityFocusQualified = role == "AXGroup" || role == "AXList";
            }
        }
    }
    // The window as it stands now, for later navigation to be proven against; never asked to act.
    if (auto baseline = MixerNavigation::acquire(binding.window, logic, std::nullopt, false, [] { return true; }))
        binding.navigationBaseline =
            std::make_shared<const SessionPopulationObservation::MixerNavigationBaseline>(
                SessionPopulationObservation::MixerNavigationBaseline{std::move(baseline)});
}

// The held focus must be the strip the renewal started from, and the new focus the strip it ended
// on. With the focus move explained that way, matches is called with true, where
// choosePresentationBinding first calls it with false.
bool continuesAcrossRenewal(const SessionPopulationObservation::PresentationBinding& held,
                            const SessionPopulationObservation::PresentationBinding& candidate,
                            const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal,
                            const Association& association) {
    if (!held.focus || !candidate.focus) return false;
    if (!(*held.focus == renewal.original.strip) || !(*candidate.focus == renewal.pair.strip.strip)) return false;
    return renewal.matchesPair(association, renewal.original, association.logic) && candidate.matches(held, true);
}

std::optional<SessionPopulationObservation::PresentationBinding>
choosePresentationBinding(const std::optional<Population>& reference, const std::optional<Population>& closing,
                          bool referenceSaved, const std::shared_ptr<Association>& association,
                          const std::shared_ptr<const AccessibilityChannel::OriginalHeaderSourceRenewal>& renewal) {
    if (!reference || !reference->presentationBinding) return std::nullopt;
    if (!closing || !closing->presentationBinding) return std::nullopt;
    // On plain agreement the reference's binding is returned, not the closing one, so the
    // population keeps what was captured first. After a renewal it is the closing binding that is
    // returned, because its focus is the current one.
    if (closing->presentationBinding->matches(*reference->presentationBinding, false))
        return reference->presentationBinding;
    // A moved focus binds only when the renewal of the held source moved it.
    if (referenceSaved && association && renewal &&
        continuesAcrossRenewal(*reference->presentationBinding, *closing->presentationBinding, *renewal, *association))
        return closing->presentationBinding;
    return std::nullopt;
}

// Keeps the reference's visibility and transport when the closing capture agrees with it.
std::optional<SessionPopulationObservation::PresentationObservation>
agreedPresentationObservation(const std::optional<Population>& reference, const std::optional<Population>& closing) {
    if (!reference || !closing || !reference->presentationObservation || !closing->presentationObservation)
        return std::nullopt;
    const auto& a = *reference->presentationObservation;
    const auto& b = *closing->presentationObservation;
    // A change of visibility, playing or recording rejects the whole observation, since neither
    // capture can then speak for the entire read.
    if (!sameObservation(a, b)) return std::nullopt;
    SessionPopulationObservation::PresentationObservation kept = a;
    // A locale that differs or is missing on either side is dropped alone. Readings of "en" and
    // "de" with equal transport and visibility still give an observation, without a locale.
    kept.uiLocale = (a.uiLocale && b.uiLocale && *a.uiLocale == *b.uiLocale) ? a.uiLocale : std::nullopt;
    return kept;
}

} // namespace corvane::FreshPopulation
