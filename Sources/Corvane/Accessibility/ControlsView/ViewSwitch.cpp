/*
 * Moves a plug-in window to a requested view by pressing its measured switcher, picking a menu
 * item and judging the result from the window itself. switchToControlsView classifies the entry
 * view first and returns a session at once when it already equals the target; otherwise selectView
 * does the press, the menu wait, the pick and the confirmation. The results of AXPress and AXPick
 * are discarded, so progress rests on the menu that appears and on the classification read
 * afterwards. A refusal after a pick leads to restoreAfterFailedPick, which runs the same steps
 * towards the entry view.
 */
#include "Corvane/Accessibility/ControlsView/ViewSwitch.hpp"

#include <cmath>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Plugins/ControlsViewHeaderChecks.hpp"

namespace corvane::ControlsViewBooleanParameterWriter {

namespace H = AXHelpers;
using Kind = ViewSwitchFailure::Kind;
using Source = ViewEvidenceReadFailure::Source;
using Clock = std::chrono::steady_clock;

namespace {

// In seconds. Paces the menu wait, the structure wait and the pause between classification
// rereads.
constexpr double kPoll = 0.05;

// Negative once `to` lies before `from`, which the wait loops read as a deadline already passed.
double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A negative timeout counts as zero, so the deadline equals the start and the wait loops still
// make one read before giving up.
Clock::time_point after(Clock::time_point start, double seconds) {
    return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

const AXLocalePolicy::LabelSet& itemLabels(PluginWindowView view) {
    return view == PluginWindowView::controls ? AXLocalePolicy::pluginControlsViewMenuItem()
                                              : AXLocalePolicy::pluginEditorViewMenuItem();
}

// The whole trimmed text must equal one of the label forms, ignoring case; a text that merely
// contains a label does not match, and neither does a blank one.
bool namesItem(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text) return false;
    const std::string trimmed = TextRules::trim(*text);
    if (trimmed.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

// enabledItem sets exactly one of the two, so callers may dereference `failure` whenever `item` is
// empty.
struct ItemChoice {
    std::optional<AXElement> item;
    std::optional<ViewSwitchFailure> failure;
};

// The one enabled item of `menu` named for `view` (steps: census, title then description, AXEnabled).
ItemChoice enabledItem(const AXElement& menu, PluginWindowView view, const H::Runtime& ax) {
    std::vector<AXElement> items;
    auto walk = H::collectDescendantsWithStatus(menu, H::WalkFilter{.role = std::string("AXMenuItem")}, 3, ax, false,
                                                {}, {}, {}, items);
    if (!walk)
        return {std::nullopt, ViewSwitchFailure::evidence(ViewEvidenceReadFailure::of(Source::menuItemCensus, walk.error()))};
    const auto& labels = itemLabels(view);
    // The first read failure of an item that matched by neither text. It matters only when nothing
    // matched: the wanted item may be the unreadable one, so the answer is then a failed read
    // rather than "not found".
    std::optional<H::AXStatusError> remembered;
    std::vector<AXElement> matches;
    for (const auto& item : items) {
        std::optional<H::AXStatusError> failed;
        bool match = false;
        // The description is read only when the title did not match, so a title match never
        // depends on a readable description.
        for (const char* attribute : {"AXTitle", "AXDescription"}) {
            auto text = H::readStringAttributeResult(item, attribute, ax);
            if (!text) {
                // An absent attribute is an ordinary answer; only a real read error is kept, and
                // only the first for this item.
                if (!text.error().isNothingThere() && !failed) failed = text.error();
                continue;
            }
            if (namesItem(*text, labels)) {
                match = true;
                break;
            }
        }
        // A match through the description outweighs a failed title read, whose error is then
        // dropped.
        if (match) matches.push_back(item);
        else if (failed && !remembered) remembered = failed;
    }
    if (matches.empty()) {
        if (remembered)
            return {std::nullopt, ViewSwitchFailure::evidence(ViewEvidenceReadFailure::of(Source::menuItemCensus, *remembered))};
        return {std::nullopt, ViewSwitchFailure::forView(Kind::viewMenuItemNotFound, view)};
    }
    if (matches.size() > 1) return {std::nullopt, ViewSwitchFailure::forView(Kind::viewMenuItemAmbiguous, view)};
    auto enabled = H::readBoolAttributeResult(matches.front(), "AXEnabled", ax);
    if (!enabled && !enabled.error().isNothingThere())
        return {std::nullopt,
                ViewSwitchFailure::evidence(ViewEvidenceReadFailure::of(Source::menuItemEnabled, enabled.error()))};
    // Only an explicit true passes. An absent or valueless AXEnabled is refused as disabled, since
    // nothing shows that the item can be picked.
    if (!enabled || *enabled != std::optional<bool>(true))
        return {std::nullopt, ViewSwitchFailure::forView(Kind::viewMenuItemDisabled, view)};
    return {matches.front(), std::nullopt};
}

// Tries to pick the entry view again, then reports what the window shows. It sends no action when
// the target can no longer be proved, because the window may no longer belong to this access.
ViewRestoration restoreAfterFailedPick(PluginWindowView entry, const ViewSwitchRequest& request,
                                       const AcquiredTargetContext& context) {
    if (!context.recheck()) return {false, false, std::nullopt, entry};
    const auto pickBack = [&]() -> bool {
        auto switcher = findMeasuredViewSwitcherRereading(request.boundWindow, request.refresher, request.ax,
                                                          request.timing);
        // Any missing step just answers false here; the classification after pickBack decides what
        // is reported.
        if (!switcher.found || !context.recheck()) return false;
        (void)H::performActionResult(*switcher.found, "AXPress", request.ax);
        auto menus = waitForScopedViewMenu(*switcher.found, request.menuAppearanceTimeout, request.ax, request.timing);
        if (!menus || menus->size() != 1) return false;
        auto item = enabledItem(menus->front(), entry, request.ax);
        if (!item.item || !context.recheck()) return false;
        (void)H::performActionResult(*item.item, "AXPick", request.ax);
        return waitForViewStructure(entry, request, request.confirmationTimeout).confirmed;
    };
    if (pickBack()) return {true, true, rawName(entry), entry};
    // A failed pick back does not mean the wrong view is showing: the first pick may never have
    // taken effect. The window is read once more, and showing the entry view counts as restored.
    auto seen = classifyWithRereads(request);
    if (!seen.view) return {true, false, std::nullopt, entry};
    return {true, *seen.view == entry, rawName(*seen.view), entry};
}

} // namespace

bool AcquiredTargetContext::recheck() const {
    if (!targetProof)
        return VerifiedPluginChecks::viewSwitchHeaderStillBound(access, *contextEnded, held, heldWindow, elements);
    if (!access.isRead()) return true;
    if (*contextEnded) return false;
    // The proof is skipped when the context no longer holds. Either failure sets the shared flag,
    // so later calls, also on copies of this context, refuse without asking again.
    if (!access.contextHolds() || !targetProof()) {
        *contextEnded = true;
        return false;
    }
    return true;
}

AXElement ViewSwitchRequest::currentWindow() const {
    // Resolved anew on each call, so two calls within one operation may return different elements.
    if (refresher)
        if (auto w = refresher()) return *w;
    return boundWindow;
}

Classification classifyWithRereads(const ViewSwitchRequest& request) {
    for (int attempt = 1;; ++attempt) {
        auto c = classifyWindowView(request.currentWindow(), request.witness, request.ax, request.timing);
        // Only an invalid element is worth another try. A view, an unconfirmed result or any other
        // read failure goes back at once.
        if (!c.failure || !c.failure->isInvalidElement()) return c;
        // Tries 1 and 2 are each followed by a 0.05 s pause; a third invalid element ends the loop
        // as exhausted, keeping the source of the last failure.
        if (attempt == 3) return {std::nullopt, ViewEvidenceReadFailure::rereadExhausted(c.failure->source, 3)};
        request.timing.pause(kPoll);
    }
}

// Depth-first search in which the budget counts levels below the element: with 4, children down to
// the fourth level are examined and the call with 0 returns empty-handed. A found menu is searched
// too, so a nested AXMenu within the budget is listed as well. On failure `out` may hold a partial
// list.
H::Result<void> collectScopedMenus(const AXElement& element, int budget, const H::Runtime& ax,
                                   std::vector<AXElement>& out) {
    if (budget <= 0) return {};
    std::vector<AXElement> children;
    auto read = H::readChildrenResult(element, ax);
    // An element without children is a leaf; any other error ends the whole search, since a menu
    // could sit in the unread part.
    if (read) children = std::move(*read);
    else if (!read.error().isNothingThere()) return std::unexpected(read.error());
    for (const auto& child : children) {
        auto role = H::readStringAttributeResult(child, "AXRole", ax);
        if (!role && !role.error().isNothingThere()) return std::unexpected(role.error());
        if (role && *role == std::optional<std::string>("AXMenu")) out.push_back(child);
        auto below = collectScopedMenus(child, budget - 1, ax, out);
        if (!below) return below;
    }
    return {};
}

H::Result<std::vector<AXElement>> waitForScopedViewMenu(const AXElement& switcher, double timeout,
                                                        const H::Runtime& ax, const ViewTiming& timing) {
    const auto deadline = after(timing.current(), timeout);
    for (;;) {
        // Starts empty each round, so menus from an earlier pass are not counted twice.
        std::vector<AXElement> menus;
        auto r = collectScopedMenus(switcher, 4, ax, menus);
        if (!r) return std::unexpected(r.error());
        if (!menus.empty()) return menus;
        const double remaining = secondsBetween(timing.current(), deadline);
        if (remaining <= 0) return std::vector<AXElement>{};
        // The last pause is cut to the time left: with 0.02 s remaining it waits 0.02 s, not 0.05
        // s, and then returns the empty list without another search.
        timing.pause(std::min(remaining, kPoll));
        if (timing.current() >= deadline) return std::vector<AXElement>{};
    }
}

StructureWait waitForViewStructure(PluginWindowView target, const ViewSwitchRequest& request, double timeout) {
    const auto start = request.timing.current();
    const auto deadline = after(start, timeout);
    for (;;) {
        auto c = classifyWithRereads(request);
        // The rereads are already spent inside classifyWithRereads, so a failure ends the wait
        // instead of being polled again.
        if (c.failure) return {false, std::nullopt, c.failure};
        // An unconfirmed classification holds no view and so never equals the target; it keeps the
        // loop polling until the deadline.
        if (c.view == target) return {true, std::nullopt, std::nullopt};
        const double remaining = secondsBetween(request.timing.current(), deadline);
        if (remaining > 0) {
            request.timing.pause(std::min(remaining, kPoll));
            if (request.timing.current() < deadline) continue;
        }
        // Measured from the real start, so it can exceed the timeout: 3.02 s elapsed is reported
        // as 3020.
        const int waited = static_cast<int>(std::lround(secondsBetween(start, request.timing.current()) * 1000.0));
        return {false, observeViewStructure(request.currentWindow(), waited, request.ax), std::nullopt};
    }
}

SelectOutcome selectView(PluginWindowView target, const ViewSwitchRequest& request,
                         const AcquiredTargetContext& context) {
    // `picked` tells switchToControlsView whether a view change may need undoing; it stays false
    // for refusals before AXPick.
    auto refuse = [](ViewSwitchFailure f, bool picked = false) { return SelectOutcome{false, f, picked}; };
    // A window without a measurable switcher is refused even if it already shows the target view.
    auto first = findMeasuredViewSwitcherRereading(request.boundWindow, request.refresher, request.ax, request.timing);
    if (!first.found) return refuse(*first.refused);
    auto now = classifyWithRereads(request);
    if (now.failure) return refuse(ViewSwitchFailure::evidence(*now.failure));
    if (now.view == target) return {false, std::nullopt, false};
    // Looked up again because the classification in between may have taken several rereads, and
    // the press needs a current element.
    auto switcher = findMeasuredViewSwitcherRereading(request.boundWindow, request.refresher, request.ax, request.timing);
    if (!switcher.found) return refuse(*switcher.refused);
    if (!context.recheck()) return refuse(ViewSwitchFailure::of(Kind::contextOwnershipEnded));
    // The press's answer proves nothing; the scoped menu is the evidence.
    (void)H::performActionResult(*switcher.found, "AXPress", request.ax);
    auto menus = waitForScopedViewMenu(*switcher.found, request.menuAppearanceTimeout, request.ax, request.timing);
    if (!menus) return refuse(ViewSwitchFailure::menuRead(menus.error()));
    if (menus->empty()) return refuse(ViewSwitchFailure::of(Kind::viewMenuDidNotAppearBeforeDeadline));
    if (menus->size() > 1) return refuse(ViewSwitchFailure::of(Kind::viewMenuAmbiguous));
    auto item = enabledItem(menus->front(), target, request.ax);
    if (!item.item) return refuse(*item.failure);
    // Proved again, as the menu wait may have lasted seconds since the check before the press.
    if (!context.recheck()) return refuse(ViewSwitchFailure::of(Kind::contextOwnershipEnded));
    (void)H::performActionResult(*item.item, "AXPick", request.ax);
    auto confirmed = waitForViewStructure(target, request, request.confirmationTimeout);
    if (confirmed.confirmed) return {true, std::nullopt, true};
    if (confirmed.failure) return refuse(ViewSwitchFailure::evidence(*confirmed.failure), true);
    return refuse(ViewSwitchFailure::structure(target, confirmed.observation.value_or(ViewStructureObservation{})), true);
}

ViewPreparationResult switchToControlsView(PluginWindowView target, const ViewSwitchRequest& given,
                                           const AcquiredTargetContext& context) {
    ViewSwitchRequest request = given;
    // currentWindow copes without a refresher, but the switcher lookups and the session are handed
    // this one directly.
    if (!request.refresher) request.refresher = [w = given.boundWindow]() -> std::optional<AXElement> { return w; };
    auto entry = classifyWithRereads(request);
    if (entry.failure) return {nullptr, ViewSwitchFailure::evidence(*entry.failure), std::nullopt};
    if (!entry.view) return {nullptr, ViewSwitchFailure::of(Kind::entryViewNotConfirmed), std::nullopt};
    // Dereferences the entry view, so it may be called only after the check above.
    auto session = [&](bool didSwitch) {
        auto s = std::make_shared<ViewSession>();
        s->window = request.boundWindow;
        s->windowRefresher = request.refresher;
        s->entryView = *entry.view;
        s->didSwitch = didSwitch;
        s->menuAppearanceTimeout = request.menuAppearanceTimeout;
        s->headerBoundUndescribedView = request.witness;
        s->runtime = request.ax;
        s->timing = request.timing;
        return s;
    };
    if (*entry.view == target) return {session(false), std::nullopt, std::nullopt};
    auto outcome = selectView(target, request, context);
    // didSwitch is false here when the window reached the target by itself before selectView
    // classified it.
    if (outcome.succeeded()) return {session(outcome.didSwitch), std::nullopt, std::nullopt};
    // Without a pick there is no view change to undo.
    if (!outcome.pickPerformed) return {nullptr, outcome.failure, std::nullopt};
    return {nullptr, outcome.failure, restoreAfterFailedPick(*entry.view, request, context)};
}

} // namespace corvane::ControlsViewBooleanParameterWriter
