/*
 * Builds the navigation from a snapshot of the application and later proves that the snapshot
 * still holds. acquire reads process, project, headers, focus, selection, viewport and transport,
 * gives up when one is unusable, and queues the controls to open without pressing them. For focus,
 * headerControlValues lists a header's controls that are not being edited, passiveFocusTarget
 * picks the record naming the focused one, proveHeld checks it against the live tree and
 * acceptObservedFocus adopts it. The target checks compare header and triangle pairs across
 * pending and acquired.
 */
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace E = AXLogicProElements;
using namespace TrackStackReads;
using Navigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;

namespace {

std::shared_ptr<Navigation> refuse(const char* what) {
    Log::info(std::string("Population navigation acquisition unavailable: ") + what, Log::Subsystem::ax);
    return nullptr;
}

std::size_t controlsWithElement(const Navigation::PassiveFocusRecord& record, const AXElement& element) {
    return static_cast<std::size_t>(std::count_if(record.controls.begin(), record.controls.end(),
                                                  [&](const auto& c) { return c.element == element; }));
}

} // namespace

// ---- Acquisition ----

std::shared_ptr<Navigation> Navigation::acquire(const AcquisitionInputs& in) {
    // nav is filled step by step and handed out only at the end, so a null result leaves nothing
    // to undo. The order matters: rows is proven non-empty before the selection, the stacks and
    // the first target are taken from it.
    const auto& logic = in.logic;
    const auto& ax = logic.ax;
    auto nav = std::make_shared<Navigation>();
    nav->logic = logic;
    nav->mouse = in.mouse;
    nav->window = in.window;

    // Process identity.
    auto pid = logic.logicProPID ? logic.logicProPID() : std::nullopt;
    if (!pid) return refuse("process identity");
    nav->pid = *pid;

    // Project identity.
    auto again = logic.logicProPID();
    if (!again || !ax.axApp) return refuse("project identity");
    nav->app = ax.axApp(*again);
    auto title = AXHelpers::readStringAttribute(in.window, "AXTitle", ax);
    if (!title) return refuse("project identity");
    nav->title = *title;
    auto document = E::documentText(E::readWindowDocument(in.window, logic));
    if (!document || !isLocalFileURL(*document)) return refuse("project identity");
    nav->document = *document;

    // Header rail.
    auto rail = E::findTrackHeaderContainer(in.window, logic);
    if (!rail) return refuse("header rail");
    nav->rail = *rail;
    if (!E::passesChooserTitleGuard(in.window, logic)) return refuse("header rail");
    auto rows = readHeaderRows(in.window, logic, nullptr);
    if (!rows || rows->empty()) return refuse("header rail");

    // Focus and selection.
    auto focus = AXHelpers::readElementAttribute(nav->app, "AXFocusedUIElement", ax);
    if (!focus) return refuse("focus or selection");
    auto selected = AccessibilityChannel::selectedHeaders(*rows, ax);
    if (!selected) return refuse("focus or selection");

    // Viewport.
    auto bars = AccessibilityChannel::scrollBarValues(in.window, ax, nullptr);
    if (!bars) return refuse("viewport");

    // Stopped transport.
    auto transport = E::observeTransportActivity(in.window, logic, nullptr);
    // An unreadable or absent transport is refused like a running one; only a reading that shows
    // neither playing nor recording passes.
    if (!transport || !*transport || (*transport)->isPlaying || (*transport)->isRecording)
        return refuse("stopped transport");

    // Project binding, silent: a read bound to another project simply does not navigate.
    if (in.requestNamesProject) {
        if (!in.project || !in.project->projectName || !in.project->projectFilePath) return nullptr;
        auto split = AccessibilityChannel::splitMainWindowTitle(nav->title);
        // Without a split the entire title serves as the name. Name and file path must both agree,
        // so projects of the same name in different folders are told apart.
        const std::string name = split ? split->first : nav->title;
        if (*in.project->projectName != name) return nullptr;
        if (localFileURLPath(nav->document) != in.project->projectFilePath) return nullptr;
    }

    // Closed stacks, silent when unreadable.
    auto stacks = AccessibilityChannel::closedStackDisclosures(*rows, ax);
    if (!stacks) return nullptr;

    // Hidden-track control: held only while the hidden tracks are not shown.
    if (auto hidden = E::verifyTrackHeaderAncestry(*rows, in.window, logic); hidden && !hidden->shown) {
        nav->hiddenControl = hidden->control;
        nav->hiddenMenuPath = AccessibilityChannel::toggleHideViewMenuPath(nav->app, logic);
    }

    // Foreground process, unless the menu path lets the press happen without it.
    if (!nav->hiddenMenuPath) {
        auto front = logic.focusedApplicationPID ? logic.focusedApplicationPID() : std::nullopt;
        if (front != std::optional(nav->pid)) return refuse("foreground process identity");
    }

    // Exposure queue: the hidden-track view first, then the closed stacks in row order.
    if (nav->hiddenControl) nav->pending.push_back({rows->front(), *nav->hiddenControl});
    for (const auto& [stackHeader, triangle] : stacks->first) nav->pending.push_back({stackHeader, triangle});
    if (nav->pending.empty()) return refuse("no held exposure control");
    nav->header = nav->pending.front().header;
    nav->disclosure = nav->pending.front().disclosure;

    // Record.
    nav->originalHeaders = *rows;
    nav->originalFocus = *focus;
    nav->observedFocus = *focus;
    nav->selected = *selected;
    if (nav->hiddenMenuPath) nav->originalSelectionPresentation = AccessibilityChannel::selectionPresentation(*selected, *rows, ax);
    nav->originalWorkspacePath =
        AccessibilityChannel::ancestorChain(*focus, in.window, ax, nav->hiddenControl.has_value());

    // Focus restoration must be possible before the hidden view may be changed.
    if (nav->hiddenControl) {
        if (!nav->originalWorkspacePath || !ax.attributeIsSettable ||
            ax.attributeIsSettable(*focus, "AXFocused") != std::optional(true))
            return refuse("original focus restoration");
    }

    nav->transport = **transport;
    nav->transport.isPlaying = false;
    nav->transport.isRecording = false;
    for (const auto& [control, value] : *bars) nav->viewport.push_back({control, value});
    nav->referenceIsCurrent = in.referenceIsCurrent;

    // Passive original focus: a non-slider control of the one selected header, which is the first target.
    if (!nav->hiddenControl && nav->selected.size() == 1 && nav->selected.front() == nav->header) {
        auto controls = headerControlValues(nav->header, *nav);
        const auto matching = std::count_if(controls.begin(), controls.end(), [&](const auto& c) {
            return !c.sliderValue && c.element == *focus;
        });
        // Without this record passiveFocusTarget has nothing to offer before the first click, so
        // proveHeld fails until then. A focused slider is left out here, though it can be matched
        // after a click.
        if (matching == 1) nav->originalPassiveFocus = PassiveFocusRecord{{nav->header, nav->disclosure}, controls};
    }
    return nav;
}

// ---- Held read-focus proof ----

bool Navigation::inPassiveState() const { return !effects.navigationPerformed && originalPassiveFocus.has_value(); }

// Three records are tried in order: the original focus while nothing was touched, the latest
// completed click, then the click focus accepted earlier. The last keeps an adopted focus provable
// after a newer press has replaced completedClickFocus. A record counts only if it names the
// focused element exactly once.
std::optional<Navigation::PassiveFocusRecord> Navigation::passiveFocusTarget(const AXElement& focused) const {
    if (!effects.navigationPerformed && !restorationStarted && acquired.empty() && originalPassiveFocus &&
        focused == originalFocus && controlsWithElement(*originalPassiveFocus, focused) == 1)
        return originalPassiveFocus;
    if (completedClickFocus && controlsWithElement(*completedClickFocus, focused) == 1) return completedClickFocus;
    if (acceptedPassiveClickFocus && focused == observedFocus &&
        controlsWithElement(*acceptedPassiveClickFocus, focused) == 1)
        return acceptedPassiveClickFocus;
    return std::nullopt;
}

// Proves from live reads that focus sits on a recorded control and that process, window, document,
// original headers and selection are unchanged. In the passive state a failure also drops
// originalPassiveFocus, so the next call no longer treats the focus as passive; after a press a
// failure leaves the records alone.
bool Navigation::proveHeld() {
    const bool passive = inPassiveState();
    auto fail = [&] {
        if (passive) originalPassiveFocus.reset();
        return false;
    };
    const auto& ax = logic.ax;
    if (releaseUnverified) return fail();
    auto focused = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (!focused) return fail();
    auto target = passiveFocusTarget(*focused);
    if (!target) return fail();
    const auto control = std::find_if(target->controls.begin(), target->controls.end(),
                                      [&](const auto& c) { return c.element == *focused; });
    const std::string role = control->role;
    const std::optional<double> slider = control->sliderValue;
    if (!checkpointPasses()) return fail();
    if (!logic.logicProPID || logic.logicProPID() != std::optional(pid)) return fail();
    if (!logic.focusedApplicationPID || logic.focusedApplicationPID() != std::optional(pid)) return fail();
    auto again = logic.logicProPID();
    if (!again || !ax.axApp || !(ax.axApp(*again) == app)) return fail();
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional(true)) return fail();
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window)) return fail();
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window)) return fail();
    if (E::documentText(E::readWindowDocument(window, logic)) != std::optional(document)) return fail();
    auto children = AXHelpers::readChildrenResult(rail, ax);
    if (!children) return fail();
    // Before a press the rail must equal the original list exactly. After one, revealed headers
    // may be mixed in, so the original ones are picked out and compared: [A, X, B] against [A, B]
    // passes.
    if (passive && *children != originalHeaders) return fail();
    if (countOf(*children, target->target.header) != 1) return fail();
    std::vector<AXElement> kept;
    for (const auto& child : *children)
        if (countOf(originalHeaders, child) != 0) kept.push_back(child);
    if (kept != originalHeaders) return fail();
    auto nowSelected = AccessibilityChannel::selectedHeaders(*children, ax);
    if (!nowSelected || *nowSelected != selected) return fail();
    if (AXHelpers::readStringAttribute(*focused, "AXRole", ax) != std::optional(role)) return fail();
    if (!provePassiveFocusControl(*focused, role, slider)) return fail();
    auto headerChildren = AXHelpers::readChildrenResult(target->target.header, ax);
    if (!headerChildren || countOf(*headerChildren, *focused) != 1) return fail();
    // The list is built afresh, so a header that has since gained a second text field gives an
    // empty list and fails here, even though the focused control itself passed.
    const auto now = headerControlValues(target->target.header, *this);
    const bool listed = std::any_of(now.begin(), now.end(), [&](const auto& c) {
        if (!(c.element == *focused) || c.role != role) return false;
        return slider ? (c.sliderValue && *c.sliderValue == *slider) : !c.sliderValue;
    });
    if (!listed) return fail();
    auto value = E::readDisclosureTriangleValue(target->target.header, target->target.disclosure, logic);
    if (!value) return fail();
    // After a press either readable value is accepted; before one the triangle must still read 0.
    if (passive && *value != 0) return fail();
    // Focus is read again at the end because it may have moved during the reads above; only the
    // same element at both ends counts.
    auto last = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax);
    if (last && *last == *focused) return true;
    return fail();
}

// Decides whether a control can hold focus without being edited. Text fields and radio buttons
// must have a value that cannot be set and no insertion point or text range. A slider's value must
// be settable, so it has to match the recorded number instead. Without the attributeIsSettable
// callback both kinds fail.
bool Navigation::provePassiveFocusControl(const AXElement& element, const std::string& role,
                                          std::optional<double> sliderValue) const {
    const auto& ax = logic.ax;
    auto settable = [&] { return ax.attributeIsSettable ? ax.attributeIsSettable(element, "AXValue") : std::nullopt; };
    auto number = [&] { return AXHelpers::readNumberAttribute(element, "AXValue", ax); };
    if (role != "AXSlider") {
        if (role != "AXTextField" && role != "AXRadioButton") return false;
        if (AXHelpers::readStringAttribute(element, "AXRole", ax) != std::optional(role)) return false;
        if (settable() != std::optional(false)) return false;
        // A radio button counts while it is the chosen one; a text field while it is not being edited.
        if (number() != std::optional<double>(role == "AXRadioButton" ? 1.0 : 0.0)) return false;
        if (!readsAbsent(element, "AXInsertionPointLineNumber", ax)) return false;
        if (!readsAbsent(element, "AXSelectedTextRange", ax)) return false;
        return sameElement(AXHelpers::readElementAttribute(element, "AXWindow", ax), window);
    }
    if (!sliderValue || !std::isfinite(*sliderValue)) return false;
    if (AXHelpers::readStringAttribute(element, "AXRole", ax) != std::optional(role)) return false;
    if (settable() != std::optional(true)) return false;
    if (number() != sliderValue) return false;
    if (!sameElement(AXHelpers::readElementAttribute(element, "AXWindow", ax), window)) return false;
    // A slider has no text: only a failure with "no value" or "unsupported" counts as absent.
    for (const char* attribute :
         {"AXInsertionPointLineNumber", "AXSelectedTextRange", "AXSelectedText", "AXNumberOfCharacters"}) {
        auto read = AXHelpers::readAttributeResult(element, attribute, ax);
        if (read || !read.error().isNothingThere()) return false;
    }
    // The value is compared at the start and at the end: with 0.75 recorded, a move to 0.5 during
    // the attribute reads gives false.
    return number() == sliderValue;
}

// An unchanged focus is accepted without proof. A new one needs a recorded press, a full proveHeld
// and one more read showing the same element. Only then are acceptedPassiveClickFocus and
// observedFocus set together, as passiveFocusTarget needs both to agree.
bool Navigation::acceptObservedFocus(const AXElement& focused) {
    if (focused == observedFocus) return true;
    if (!completedClickFocus) return false;
    auto target = passiveFocusTarget(focused);
    if (!target || !proveHeld()) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", logic.ax), focused)) return false;
    acceptedPassiveClickFocus = target;
    observedFocus = focused;
    if (std::find(effects.changed.begin(), effects.changed.end(), "keyboard_focus") == effects.changed.end())
        effects.changed.push_back("keyboard_focus");
    return true;
}

// All four pairings are compared, so an element that is a header in one target cannot be the
// triangle of another. makeTrackExposure calls this after moving the opened control to acquired,
// so a clash with that control is found too.
bool Navigation::isUnclaimedTarget(const Target& target) const {
    auto clashes = [&](const Target& other) {
        return target.header == other.header || target.header == other.disclosure ||
               target.disclosure == other.header || target.disclosure == other.disclosure;
    };
    if (std::any_of(pending.begin(), pending.end(), clashes)) return false;
    return std::none_of(acquired.begin(), acquired.end(), [&](const auto& a) { return clashes(a.target); });
}

// A pair whose disclosure is expected needs only its header listed exactly once. Other pairs are
// read again and must occur once in acquired, so an unreadable triangle or a count of 0 or 2 gives
// false.
bool Navigation::isAcquiredPairStillUnique(const Target& pair, const std::vector<AXElement>& headers,
                                           const AXElement& expected) const {
    if (countOf(headers, pair.header) != 1) return false;
    if (pair.disclosure == expected) return true;
    return recountAcquiredPair(pair.header, pair.disclosure) == std::optional<std::size_t>(1);
}

// nullopt means that the triangle could not be read under its header, which differs from 0, a pair
// that is not in acquired.
std::optional<std::size_t> Navigation::recountAcquiredPair(const AXElement& header, const AXElement& disclosure) const {
    // The hidden-track view's checkbox is not a child of its header; a stack's triangle must still be.
    const bool hiddenView = hiddenControl && disclosure == *hiddenControl;
    if (!hiddenView && !E::readDisclosureTriangleValue(header, disclosure, logic)) return std::nullopt;
    return static_cast<std::size_t>(std::count_if(acquired.begin(), acquired.end(), [&](const auto& a) {
        return a.target.header == header && a.target.disclosure == disclosure;
    }));
}

// ---- Header helpers defined in terms of the navigation ----

std::vector<Navigation::PassiveFocusControl> headerControlValues(const AXElement& header, const Navigation& navigation) {
    // An empty result can mean unreadable or ambiguous as well as no controls. A second text field
    // or radio button empties the entire list: text field, slider, text field gives nothing.
    // Sliders may repeat, since each is recorded with its own value.
    const auto& ax = navigation.logic.ax;
    auto children = AXHelpers::readChildrenResult(header, ax);
    if (!children) return {};
    std::vector<Navigation::PassiveFocusControl> controls;
    bool textField = false, radioButton = false;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) return {};
        // A child without a role is skipped, whereas a failed role read empties the list, because
        // that child could be a second text field.
        if (!*role) continue;
        const std::string& r = **role;
        if (r == "AXSlider") {
            auto value = AXHelpers::readNumberAttribute(child, "AXValue", ax);
            if (!value) continue;
            // The number just read serves as the reference, so a slider that moves during the
            // check is left out.
            if (navigation.provePassiveFocusControl(child, r, value)) controls.push_back({child, r, value});
        } else if (r == "AXTextField" || r == "AXRadioButton") {
            bool& seen = r == "AXTextField" ? textField : radioButton;
            if (seen) return {};
            seen = true;
            if (navigation.provePassiveFocusControl(child, r, std::nullopt)) controls.push_back({child, r, std::nullopt});
        }
    }
    return controls;
}

bool allTargetsUnclaimed(const std::vector<Navigation::Target>& targets, const Navigation& navigation) {
    return std::all_of(targets.begin(), targets.end(), [&](const auto& t) { return navigation.isUnclaimedTarget(t); });
}

} // namespace corvane
