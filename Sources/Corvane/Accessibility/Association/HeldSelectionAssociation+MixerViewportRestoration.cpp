// Bringing the held Mixer back to a viewport captured earlier in the same request, through the
// Mixer's own controls only: its View menu button, View > Scroll To > Outputs and then Audio (so the
// Mixer stands at a known place whatever the selection did to it), and then the captured value
// written back into each scroll bar that still differs, each write proven to have moved the strips
// back along that axis and nowhere else. Every press and write is preceded by the proof that the
// association, the View button and its path are still the request's. A refused run writes exactly
// one line naming the stage it reached, and a menu it opened and cannot use is cancelled first.

#include <chrono>
#include <cmath>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Association/SelectionAssociationMixerViewport.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

using HSA = AccessibilityChannel::HeldSelectionAssociation;
namespace MV = SelectionAssociationMixerViewport;
using Clock = std::chrono::steady_clock;

constexpr auto kOpenWait = std::chrono::milliseconds(1500);
constexpr auto kCloseWait = std::chrono::milliseconds(1000);
constexpr double kPollPause = 0.08;
// A runtime whose clock stands still must still end its waits.
constexpr int kMaxPolls = 64;

struct ScrollToEntry {
    const char* key;
    const AXLocalePolicy::LabelSet& (*leaf)();
};
// Outputs first, then Audio: the Mixer ends at a place that does not depend on where it was.
constexpr ScrollToEntry kScrollToSequence[] = {
    {"output", &AXLocalePolicy::mixerScrollToOutputsMenuItem},
    {"audio", &AXLocalePolicy::mixerTypeFilterAudio},
};

// The refusal line is deferred to the end of the run so that it names the stage the run reached.
struct RefusalLine {
    std::string stage = "original_geometry";
    bool finished = false;
    ~RefusalLine() { HSA::logScrollToRecoveryRefusal(finished, stage); }
};

bool soundRect(const AXRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height) && r.size.width > 0 && r.size.height > 0;
}

// A captured geometry is only ever written back when every frame is a real rectangle and every
// scroll value lies in [0, 1]; anything else was not read from the Mixer.
bool soundGeometry(const HSA::MixerViewportGeometry& g) {
    for (const auto& frame : g.frames)
        if (!soundRect(frame)) return false;
    for (const auto* position : {&g.horizontal, &g.vertical}) {
        if (!*position) continue;
        const auto& p = **position;
        if (!std::isfinite(p.value) || p.value < 0 || p.value > 1) return false;
        for (const auto* frame : {&p.windowFrame, &p.mixerFrame, &p.ownerFrame, &p.controlFrame})
            if (!soundRect(*frame)) return false;
    }
    return true;
}

bool offersAction(const AXElement& element, std::string_view action, const AXHelpers::Runtime& ax) {
    if (!ax.actionNames) return false;
    for (const auto& name : ax.actionNames(element))
        if (name == action) return true;
    return false;
}

bool labelMatches(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& label) {
    return label.matches(text, AXLocalePolicy::MatchMode::exact);
}

bool sameEntries(const std::vector<AccessibilityChannel::ViewportEntry>& read,
                 const std::vector<AccessibilityChannel::ViewportEntry>& recorded) {
    if (read.size() != recorded.size()) return false;
    for (std::size_t i = 0; i < read.size(); ++i)
        if (!AccessibilityChannel::viewportEntriesEqual(read[i], recorded[i], true)) return false;
    return true;
}

bool samePath(const std::optional<std::vector<AXElement>>& read, const std::vector<AXElement>& recorded) {
    return read && read->size() == recorded.size() && AccessibilityChannel::elementsPairwiseEqual(*read, recorded);
}

// The one AXMenuButton under the Mixer's parent titled (or described) as the View menu. A title read
// that fails for another reason than "nothing there" must be outweighed by a matching description.
std::optional<AXElement> findOwnedViewButton(const AXElement& mixerParent, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> candidates;
    auto walk = AXHelpers::collectDescendantsWithStatus(
        mixerParent, AXHelpers::WalkFilter{"AXMenuButton"}, 32, ax, false,
        [] { return AccessibilityChannel::checkpointPasses(); }, {}, {}, candidates);
    if (!walk) return std::nullopt;
    const auto& view = AXLocalePolicy::viewMenuTitle();
    std::optional<AXElement> found;
    int marked = 0;
    for (const auto& candidate : candidates) {
        auto title = AXHelpers::readStringAttributeResult(candidate, "AXTitle", ax);
        if (title && labelMatches(*title, view)) {
            found = candidate;
            ++marked;
            continue;
        }
        const bool titleHarmless = title || title.error().isNothingThere();
        auto description = AXHelpers::readStringAttributeResult(candidate, "AXDescription", ax);
        if (description && labelMatches(*description, view)) {
            found = candidate;
            ++marked;
            continue;
        }
        if (!description && !description.error().isNothingThere()) return std::nullopt;
        if (!titleHarmless) return std::nullopt;
    }
    if (marked != 1) return std::nullopt;
    return found;
}

} // namespace

bool HSA::proveOwnedViewPath(const std::function<bool()>& isCancelled, const AXElement& mixerParent,
                             const std::vector<AXElement>& mixerParentPath, const AXElement& viewButton,
                             const std::vector<AXElement>& viewPath) {
    const auto& ax = logic.ax;
    if (isCancelled() || !isStillHeld()) return false;
    auto parent = AXHelpers::readElementAttribute(mixer, "AXParent", ax);
    if (!parent || !(*parent == mixerParent)) return false;
    if (!samePath(AccessibilityChannel::readAncestorPathToRoot(mixerParent, window, ax), mixerParentPath)) return false;
    if (!samePath(AccessibilityChannel::readAncestorPathToRoot(viewButton, window, ax), viewPath)) return false;
    return isStillHeld();
}

void HSA::cancelOwnedMixerMenu(const AXElement& menu, const std::function<bool()>& isCancelled,
                               const AXElement& mixerParent, const std::vector<AXElement>& mixerParentPath,
                               const AXElement& viewButton, const std::vector<AXElement>& viewPath,
                               const std::function<bool()>& proveStillApplies, const MixerViewportGeometry& original) {
    const auto& ax = logic.ax;
    auto scopeHolds = [&] { return proveOwnedViewPath(isCancelled, mixerParent, mixerParentPath, viewButton, viewPath); };
    if (!scopeHolds()) return;
    auto open = readOwnedMixerMenus(viewButton, viewButton, viewPath, mixerParent);
    if (!open || open->size() != 1 || !(open->front() == menu) || !offersAction(menu, "AXCancel", ax)) return;
    if (!scopeHolds()) return;
    if (!proveStillApplies() || isCancelled() || !AccessibilityChannel::checkpointPasses()) return;
    if (ax.performAction) ax.performAction(menu, "AXCancel");
    auto after = readOwnedMixerMenus(viewButton, viewButton, viewPath, mixerParent);
    if (!after || !after->empty() || !scopeHolds()) return;
    // Nothing visible stayed changed: the strips stand where they were captured and the arrange
    // viewport is the recorded one.
    auto geometry = readMixerViewportGeometry();
    if (!geometry || !MV::sameFrames(geometry->frames, original.frames)) return;
    auto arrange = proveViewportUnchanged();
    if (!arrange || !sameEntries(*arrange, viewport)) return;
    if (proveStillApplies()) effects.restoration = "restored";
}

bool HSA::restoreMixerViewport(const MixerViewportGeometry& original, const std::function<bool()>& proveStillApplies,
                               const std::function<bool()>& isCancelled) {
    const auto& ax = logic.ax;
    RefusalLine run;

    // The geometry must be this association's, and sound, before anything is pressed.
    if (!(original.window == window) || !(original.mixer == mixer) || original.document != document) return false;
    if (original.headers.size() != headers.size() || !AccessibilityChannel::elementsPairwiseEqual(original.headers, headers))
        return false;
    if (original.frames.size() != strips.size() || !soundGeometry(original)) return false;
    if (isCancelled()) return false;
    if (!proveStillApplies() || !isStillHeld()) return false;

    run.stage = "owned_view_discovery";
    auto mixerParent = AXHelpers::readElementAttribute(mixer, "AXParent", ax);
    if (!mixerParent) return false;
    auto mixerParentPath = AccessibilityChannel::readAncestorPathToRoot(*mixerParent, window, ax);
    if (!mixerParentPath) return false;
    auto viewButton = findOwnedViewButton(*mixerParent, ax);
    if (!viewButton) return false;
    auto viewPath = AccessibilityChannel::readAncestorPathToRoot(*viewButton, window, ax);
    if (!viewPath || std::find(viewPath->begin(), viewPath->end(), *mixerParent) == viewPath->end()) return false;
    if (!isStillHeld()) return false;

    auto provePath = [&] { return proveOwnedViewPath(isCancelled, *mixerParent, *mixerParentPath, *viewButton, *viewPath); };
    auto menusUnder = [&](const AXElement& container) {
        return readOwnedMixerMenus(container, *viewButton, *viewPath, *mixerParent);
    };
    auto cancel = [&](const AXElement& menu) {
        cancelOwnedMixerMenu(menu, isCancelled, *mixerParent, *mixerParentPath, *viewButton, *viewPath,
                             proveStillApplies, original);
        return false;
    };
    auto now = [&] { return logic.monotonicNow ? logic.monotonicNow() : Clock::now(); };
    // False when the pause was interrupted by the request's cancellation.
    auto pause = [&] {
        if (logic.sleep) logic.sleep(kPollPause);
        return !SessionPopulationObservation::isCurrentTaskCancelled();
    };

    for (const auto& entry : kScrollToSequence) {
        const std::string key = entry.key;
        run.stage = key + "_view_action";
        auto before = menusUnder(*viewButton);
        if (!before || !before->empty()) return false;
        if (AXHelpers::readBoolAttribute(*viewButton, "AXEnabled", ax) != std::optional(true)) return false;
        if (!offersAction(*viewButton, "AXPress", ax) || !provePath()) return false;
        if (!proveStillApplies() || isCancelled() || !AccessibilityChannel::checkpointPasses()) return false;

        effects.navigationPerformed = true;
        effects.restoration = "not_restored";
        effects.attempted.push_back("mixer_scroll_to_" + key);
        const bool pressed = ax.performAction && ax.performAction(*viewButton, "AXPress");

        run.stage = key + "_owned_root";
        std::optional<AXElement> menu;
        const auto openBy = now() + kOpenWait;
        for (int poll = 0; !menu; ++poll) {
            if (!provePath()) {
                run.stage = key + "_root_scope";
                return false;
            }
            auto open = menusUnder(*viewButton);
            if (!open || open->size() > 1) {
                run.stage = key + "_root_ownership";
                return false;
            }
            if (open->size() == 1) {
                menu = open->front();
                break;
            }
            if (now() >= openBy || poll >= kMaxPolls) {
                run.stage = key + "_root_timeout";
                return false;
            }
            if (!pause()) return false;
        }
        // A menu that opened although the press was refused is not ours to use.
        if (!pressed) return cancel(*menu);

        run.stage = key + "_scoped_leaf";
        auto scrollTo = findMenuItem(*menu, AXLocalePolicy::mixerScrollToMenuItem());
        if (!scrollTo) return cancel(*menu);
        auto submenus = menusUnder(*scrollTo);
        if (!submenus || submenus->size() != 1) return cancel(*menu);
        auto leaf = findMenuItem(submenus->front(), entry.leaf());
        if (!leaf || AXHelpers::readBoolAttribute(*leaf, "AXEnabled", ax) != std::optional(true) ||
            !offersAction(*leaf, "AXPress", ax))
            return cancel(*menu);
        auto still = menusUnder(*viewButton);
        if (!still || still->size() != 1 || !(still->front() == *menu) || !provePath()) return cancel(*menu);
        if (!proveStillApplies() || isCancelled() || !AccessibilityChannel::checkpointPasses()) return cancel(*menu);
        if (!ax.performAction || !ax.performAction(*leaf, "AXPress")) return cancel(*menu);

        run.stage = key + "_closed_root";
        const auto closedBy = now() + kCloseWait;
        if (!provePath()) return false;
        for (int poll = 0;; ++poll) {
            auto open = menusUnder(*viewButton);
            if (open && open->empty()) {
                // Closed: it must read closed twice, under the same View button.
                auto again = menusUnder(*viewButton);
                if (!again || !again->empty() || !provePath()) return false;
                break;
            }
            if (now() >= closedBy || poll >= kMaxPolls) return cancel(*menu);
            if (!pause() || !provePath()) return false;
        }
        effects.changed.push_back("mixer_scroll_to_" + key);
    }

    run.stage = "final_geometry_read";
    auto current = readMixerViewportGeometry();
    if (!current) return false;

    for (const bool horizontal : {false, true}) {
        const auto& o = horizontal ? original.horizontal : original.vertical;
        const auto& c = horizontal ? current->horizontal : current->vertical;
        if (!o || !c || o->value == c->value) continue;
        run.stage = horizontal ? "horizontal_viewport_inverse" : "vertical_viewport_inverse";
        // The Scroll To passes may only have shifted the strips as a whole.
        if (!o->hasSameGeometry(*c) || original.frames.empty() || current->frames.empty()) return false;
        const double dx = current->frames.front().origin.x - original.frames.front().origin.x;
        const double dy = current->frames.front().origin.y - original.frames.front().origin.y;
        if (!horizontal && dx != 0) {
            // A sideways shift must be the horizontal scroll's doing.
            const auto& oh = original.horizontal;
            const auto& ch = current->horizontal;
            if (!oh || !ch || !oh->hasSameGeometry(*ch) || oh->value == ch->value) return false;
        }
        if (!std::isfinite(dx) || !std::isfinite(dy) || (horizontal && dy != 0)) return false;
        const std::size_t common = std::min(original.frames.size(), current->frames.size());
        for (std::size_t i = 0; i < common; ++i)
            if (!AccessibilityChannel::isRigidShift(original.frames[i], current->frames[i], dx, dy)) return false;
        if (!proveStillApplies()) return false;
        auto unchanged = readMixerViewportGeometry();
        if (!unchanged || !unchanged->hasSameViewport(*current)) return false;
        auto open = menusUnder(*viewButton);
        if (!open || !open->empty() || !provePath() || isCancelled() || !AccessibilityChannel::checkpointPasses())
            return false;

        run.stage = horizontal ? "mixer_horizontal_viewport" : "mixer_vertical_viewport";
        effects.attempted.push_back(run.stage);
        const bool written = ax.setAttributeValue && ax.setAttributeValue(o->control, "AXValue", AXValue(o->value));
        auto after = readMixerViewportGeometry();
        if (!after) return false;
        const auto& a = horizontal ? after->horizontal : after->vertical;
        if (!a || !written) return false;
        if (!a->hasSameGeometry(*o) || a->value != o->value) return false;
        const auto& otherAfter = horizontal ? after->vertical : after->horizontal;
        const auto& otherNow = horizontal ? current->vertical : current->horizontal;
        if (!MV::samePosition(otherAfter, otherNow)) return false;
        const std::size_t all = std::min({original.frames.size(), current->frames.size(), after->frames.size()});
        for (std::size_t i = 0; i < all; ++i)
            if (!AccessibilityChannel::isAxisAligned(horizontal, original.frames[i], current->frames[i], after->frames[i]))
                return false;
        if (!provePath()) return false;
        effects.changed.push_back(run.stage);
        current = std::move(after);
    }

    run.stage = "final_strip_frames";
    if (!original.hasSameViewport(*current)) {
        Log::info("Owned Mixer recovery layout differs: " + MV::describeFrameDifferences(original.frames, current->frames),
                  "ax");
        return false;
    }
    run.stage = "final_viewport_read";
    auto arrange = proveViewportUnchanged();
    if (!arrange) return false;
    run.stage = "final_expected_viewport";
    if (!sameEntries(*arrange, expectedViewport)) return false;
    run.stage = "final_original_viewport";
    if (!sameEntries(*arrange, viewport)) return false;
    run.stage = "final_reference";
    if (!proveStillApplies()) return false;
    run.stage = "final_native_custody";
    if (!isStillHeld()) return false;
    effects.restoration = "restored";
    run.finished = true;
    return true;
}

} // namespace corvane
