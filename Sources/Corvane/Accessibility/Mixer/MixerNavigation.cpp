/*
 * Takes a snapshot of the application, its window, the track headers, their selection and the
 * keyboard focus, then proves later that fresh reads still match it. acquire() fills the snapshot
 * or returns nothing, and the proofs compare against it without renewing it. proveHeld is the
 * common core; the other proofs add the reference check, the focus or a stop condition around it.
 * Reads that fail count as a mismatch in nearly all cases, and checkpoints stand between the steps
 * so that a cancelled or expired operation ends early.
 */
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

// The navigation's acquisition and the proofs every later step runs, with the small reads and list
// comparisons the Mixer steps share.

namespace corvane {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackReads::countOf;
using TrackStackReads::sameElement;

// The checkpoint returns an error or nothing, so an absent value is the good case.
bool acquisitionCheckpointPasses() { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); }

// The checkpoint is asked first, so its error wins over textEditing and no focus read is spent on
// an operation that is already over. Without a predicate, text editing is not checked.
std::optional<SessionPopulationObservation::AcquisitionError>
checkpointRefusingTextEditing(const std::function<bool()>& isTextEditing) {
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) return error;
    if (isTextEditing && isTextEditing()) return SessionPopulationObservation::AcquisitionError::textEditing;
    return std::nullopt;
}

std::optional<AXElement> liveOpenOrRaisePluginWindow(const OpenOrRaisePluginWindow& routine, const AXElement& opener,
                                                     const std::string& pluginID, const std::string& title,
                                                     const std::optional<std::string>& slider,
                                                     const E::Runtime& runtime) {
    if (!routine) return std::nullopt;
    // Handed over as a function rather than a result, so the routine can ask again at the moment
    // it acts. Going on needs both the checkpoint and the permission to continue writing.
    auto mayGoOn = [] { return acquisitionCheckpointPasses() && operationMayContinueWriting(); };
    return routine(opener, pluginID, title, slider, false, runtime, mayGoOn, mayGoOn);
}

// ---- List comparisons ----

bool AccessibilityChannel::elementsEqualInOrder(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    // Length, order and duplicates all count, so the same two elements swapped are unequal.
    return a == b;
}

// An element listed twice in either list fails, just like one that is missing.
bool AccessibilityChannel::occursOnceInBoth(const AXElement& element, const std::vector<AXElement>& a,
                                            const std::vector<AXElement>& b) {
    return countOf(a, element) == 1 && countOf(b, element) == 1;
}

// Equal sizes plus one occurrence on each side make the lists the same set. A list holding a
// duplicate is not equal even to itself; two empty lists are equal.
bool AccessibilityChannel::elementsEqualAsSet(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(), [&](const AXElement& e) { return occursOnceInBoth(e, a, b); });
}

// ---- Small reads ----

std::optional<std::vector<AXElement>> AccessibilityChannel::readAXParentPath(const AXElement& element,
                                                                             const AXElement& ancestor,
                                                                             const AXHelpers::Runtime& ax) {
    // Climbs from the element to the ancestor and proves each link from both sides: the child
    // names its parent and the parent lists the child.
    std::vector<AXElement> chain{element};
    while (true) {
        // Asked at every level, since each one costs further live reads.
        if (!acquisitionCheckpointPasses()) return std::nullopt;
        // Tested before any parent is read, so an element that is its own ancestor argument gives
        // a path of one entry.
        if (chain.back() == ancestor) break;
        if (chain.size() >= TrackStackReads::kMaxAncestorChain) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(chain.back(), "AXParent", ax);
        // A parent already in the chain would make the climb go round in circles.
        if (!parent || countOf(chain, *parent) != 0) return std::nullopt;
        // A parent that does not list the element exactly once is not a proven link: the element was
        // moved, or the parent's list is stale.
        auto siblings = AXHelpers::readChildrenResult(*parent, ax);
        if (!siblings || countOf(*siblings, chain.back()) != 1) return std::nullopt;
        chain.push_back(*parent);
    }
    // The result runs from the ancestor down: entry 0 is the ancestor and the last is the element.
    // isFocusWhereNavigationLeftIt picks entries by these positions.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool AccessibilityChannel::isGroupOrListRole(const std::optional<std::string>& role) {
    return role == std::optional<std::string>("AXGroup") || role == std::optional<std::string>("AXList");
}

bool AccessibilityChannel::isTextEditingFocused(const E::Runtime& runtime) {
    // A failed checkpoint counts as text editing, so callers that hold back during editing hold
    // back here too.
    if (!acquisitionCheckpointPasses()) return true;
    return readLogicKeyboardFocus(runtime).isTextEditing();
}

// Returns a child only when it is the single one with this role and label. No value covers none,
// several, and any read failure that leaves the count in doubt.
std::optional<AXElement> AccessibilityChannel::findUniqueLabeledChild(const std::vector<AXElement>& elements,
                                                                      const std::string& role,
                                                                      const AXLocalePolicy::LabelSet& labels,
                                                                      const AXHelpers::Runtime& ax) {
    const auto forms = labels.allLabels();
    // Compares the whole trimmed text, ignoring case, so a longer title that merely contains a
    // label does not match.
    auto matches = [&](const std::optional<std::string>& text) {
        if (!text) return false;
        const std::string trimmed = TextRules::trim(*text);
        if (trimmed.empty()) return false;
        return std::any_of(forms.begin(), forms.end(),
                           [&](const std::string& f) { return TextRules::equalsIgnoringCase(trimmed, f); });
    };
    std::optional<AXElement> match;
    for (const auto& element : elements) {
        auto r = AXHelpers::readStringAttributeResult(element, "AXRole", ax);
        // An element of unknown role might be a second match, so the search cannot go on without
        // it.
        if (!r || !*r) return std::nullopt;
        if (**r != role) continue;
        // Remembers a title that could not be read. A matching description still settles the
        // element; without one, the title might have matched and the search has to give up.
        bool unresolved = false;
        bool matched = false;
        auto titleRead = AXHelpers::readStringAttributeResult(element, "AXTitle", ax);
        if (titleRead) matched = matches(*titleRead);
        else if (!titleRead.error().isNothingThere()) unresolved = true;
        if (!matched) {
            // Read only when the title did not match, which saves a read for most labelled
            // elements.
            auto description = AXHelpers::readStringAttributeResult(element, "AXDescription", ax);
            if (!description && !description.error().isNothingThere()) return std::nullopt;
            if (description) matched = matches(*description);
        }
        if (!matched) {
            if (unresolved) return std::nullopt;
            continue;
        }
        // A second match makes the choice ambiguous, so even the first is withdrawn.
        if (match) return std::nullopt;
        match = element;
    }
    return match;
}

// ---- Acquisition ----

std::shared_ptr<Navigation>
Navigation::acquire(const AXElement& window, const E::Runtime& runtime,
                    const std::optional<SessionPopulationObservation::ResolvedProjectDescriptor>& descriptor,
                    bool verifyProjectIdentity, Predicate referenceIsCurrent) {
    // Every required read that fails returns nullptr, so a caller never holds a half-filled
    // snapshot. Only the focus path may stay absent.
    const auto& ax = runtime.ax;
    if (!runtime.logicProPID || !ax.axApp) return nullptr;
    auto pid = runtime.logicProPID();
    if (!pid) return nullptr;
    // The process is asked for twice, and the application element comes from the second answer. If
    // it changed in between, the stored pair does not fit together and pidAndAppUnchanged refuses
    // it later.
    auto again = runtime.logicProPID();
    if (!again) return nullptr;
    auto nav = std::make_shared<Navigation>();
    nav->runtime = runtime;
    nav->window = window;
    nav->acquiredPID = *pid;
    nav->acquiredApp = ax.axApp(*again);
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    if (!title) return nullptr;
    nav->title = *title;
    auto document = E::documentText(E::readWindowDocument(window, runtime));
    // A window whose document is not a local file has no stable identity to compare later, so it
    // is refused.
    if (!document || !TrackStackReads::isLocalFileURL(*document)) return nullptr;
    nav->document = *document;
    auto focus = AXHelpers::readElementAttribute(nav->acquiredApp, "AXFocusedUIElement", ax);
    if (!focus) return nullptr;
    nav->focus = *focus;
    if (!E::passesChooserTitleGuard(window, runtime)) return nullptr;
    auto rows = nav->readHeaderRows();
    if (!rows) return nullptr;
    // The window must show the project the descriptor names, by title and by file path. One alone
    // is not enough, since projects in different folders can share a name.
    if (verifyProjectIdentity) {
        if (!descriptor || !descriptor->projectName || !descriptor->projectFilePath) return nullptr;
        auto split = AccessibilityChannel::splitMainWindowTitle(nav->title);
        // A title that cannot be split is compared whole.
        if (*descriptor->projectName != (split ? split->first : nav->title)) return nullptr;
        if (TrackStackReads::localFileURLPath(nav->document) != descriptor->projectFilePath) return nullptr;
    }
    // Read from the very rows stored below, because selection and headers are matched by position.
    auto selection = nav->readSelection(*rows);
    if (!selection) return nullptr;
    nav->headers = std::move(*rows);
    nav->selected = std::move(*selection);
    // May be absent without failing the acquisition; focusPathUnchanged then refuses, and with it
    // the proofs that need the path.
    nav->focusPath = AccessibilityChannel::readAXParentPath(nav->focus, window, ax);
    nav->referenceIsCurrent = std::move(referenceIsCurrent);
    return nav;
}

std::optional<std::vector<AXElement>> Navigation::readHeaderRows() const {
    // An empty project lists no rows; that is a reading, not a failure.
    auto read = E::readTrackHeaderCandidates(window, E::kTrackHeaderWalkDepth, runtime.ax);
    if (!read.candidates) return std::nullopt;
    const auto& c = *read.candidates;
    auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    // Keeps unreadable rows apart from an empty list, which would otherwise pass as a project
    // without tracks.
    if (rows.kind == E::TrackHeaderRowsRead::Kind::rowsUnreadable) return std::nullopt;
    return rows.rows;
}

// Gives one value per row in row order. A single unreadable row voids the whole reading, since
// leaving it out would shift all later values.
std::optional<std::vector<bool>> Navigation::readSelection(const std::vector<AXElement>& rows) const {
    std::vector<bool> values;
    for (const auto& row : rows) {
        auto value = AXHelpers::readBoolAttribute(row, "AXSelected", runtime.ax);
        if (!value) return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

// ---- Proofs ----

bool Navigation::pidAndAppUnchanged() const {
    if (!runtime.logicProPID || !runtime.ax.axApp) return false;
    auto pid = runtime.logicProPID();
    // The process number is compared first, so an absent one ends the expression before it is
    // dereferenced.
    return pid == std::optional(acquiredPID) && runtime.ax.axApp(*pid) == acquiredApp;
}

// Goes through the process running now, not the stored application element, so the answer follows
// a restarted application.
std::optional<AXElement> Navigation::focusedElement() const {
    if (!runtime.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    return AXHelpers::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
}

// Compares everything in the snapshot except the focus, and does not ask referenceIsCurrent;
// callers add these where they need them. isLost and the checkpoint are asked at both ends because
// the reads between take time.
bool Navigation::proveHeld(const Predicate& isLost) const {
    const auto& ax = runtime.ax;
    if (isLost && isLost()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    if (!pidAndAppUnchanged()) return false;
    if (AXHelpers::readBoolAttribute(acquiredApp, "AXFrontmost", ax) != std::optional(true)) return false;
    // The window has to be both main and focused; a panel that takes the keyboard while this
    // window stays main already fails the proof.
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXMainWindow", ax), window)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(acquiredApp, "AXFocusedWindow", ax), window)) return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    if (E::documentText(E::readWindowDocument(window, runtime)) != std::optional(document)) return false;
    if (E::blockingWindowCensus(runtime) != E::BlockingWindowCensusReason::noBlockingWindow) return false;
    if (!E::passesChooserTitleGuard(window, runtime)) return false;
    auto rows = readHeaderRows();
    // Rows must be the same elements in the same order, so a track that was added, removed or
    // moved ends the hold.
    if (!rows || *rows != headers) return false;
    auto selection = readSelection(*rows);
    if (!selection || *selection != selected) return false;
    if (isLost && isLost()) return false;
    return acquisitionCheckpointPasses();
}

// A missing isLost or extra is skipped, but a missing referenceIsCurrent refuses, as nothing then
// vouches for the reference.
bool Navigation::isStillHeld(const Predicate& isLost, const Predicate& extra) const {
    if (isLost && isLost()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    if (!referenceIsCurrent || !referenceIsCurrent()) return false;
    if (extra && !extra()) return false;
    return proveHeld(isLost);
}

bool Navigation::isFocusUnchanged() const { return sameElement(focusedElement(), focus); }

// Beyond the unchanged focus, accepts a focus inside the bar while its menu is open, found by
// climbing its parents.
bool Navigation::isFocusOwned() const {
    if (isFocusUnchanged()) return true;
    if (!menuOpen || !bar) return false;
    auto current = focusedElement();
    if (!current) return false;
    std::vector<AXElement> visited;
    // The focus itself is the first of eight elements examined, so the bar may be at most seven
    // parents up. A repeated element ends the climb sooner.
    for (int examined = 0; examined < 8; ++examined) {
        if (*current == *bar) return true;
        if (countOf(visited, *current) != 0) return false;
        visited.push_back(*current);
        current = AXHelpers::readElementAttribute(*current, "AXParent", runtime.ax);
        if (!current) return false;
    }
    return false;
}

bool Navigation::focusPathUnchanged() const {
    // Without this test, an absent stored path would have nothing to be compared with; it counts
    // as changed.
    if (!focusPath) return false;
    auto now = AccessibilityChannel::readAXParentPath(focus, window, runtime.ax);
    return now && *now == *focusPath;
}

// Proves that the focus sits where it can be given back. With a header focus, the proof is left to
// that object; otherwise the focus must be a plain container or a strip that is shown not to be a
// text field.
bool Navigation::proveFocusPlacement(const std::optional<AXElement>& mixerArea,
                                     const std::shared_ptr<PassiveHeaderReadFocus>& headerFocus,
                                     const PassiveMixerReadFocus* mixerFocus) const {
    const auto& ax = runtime.ax;
    // Only an explicit yes counts; a runtime that cannot tell is treated as not settable.
    auto focusSettable = [&] {
        return ax.attributeIsSettable && ax.attributeIsSettable(focus, "AXFocused") == std::optional(true);
    };
    if (headerFocus) {
        // The header focus must describe this same focus, window and document, or its own proof
        // would say nothing about the snapshot.
        if (!(headerFocus->focus == focus) || !(headerFocus->window == window) || headerFocus->document != document)
            return false;
        const bool held = mixerFocus ? mixerFocus->proveHeldWithHeader(*headerFocus)
                                     : headerFocus->proveHeld(headerFocus->focus);
        if (!held || !focusPathUnchanged() || !focusSettable()) return false;
        return acquisitionCheckpointPasses();
    }
    auto role = AXHelpers::readStringAttribute(focus, "AXRole", ax);
    const bool container = role == std::optional<std::string>("AXGroup") ||
                           role == std::optional<std::string>("AXList") ||
                           role == std::optional<std::string>("AXLayoutArea");
    // A layout item is considered only with a mixer area, since its place as a strip is proven
    // against that area's children.
    const bool strip = role == std::optional<std::string>("AXLayoutItem") && mixerArea;
    if (!container && !strip) return false;
    if (!focusPathUnchanged() || !focusSettable()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    // A container needs no further proof; everything below concerns strips.
    if (container) return true;
    auto children = E::readChildren(*mixerArea, ax);
    if (!children) return false;
    auto strips = E::filterLayoutItems(*children, ax);
    // One child of unknown role could be anything, so the list of strips is not taken as complete.
    if (strips.unreadableRoles != 0 || countOf(strips.items, focus) != 1) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus, "AXParent", ax), *mixerArea)) return false;
    // Needs an explicit no, so a strip whose settability cannot be read is refused.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(focus, "AXValue") != std::optional(false)) return false;
    // A strip has no value and no text: proof that it is not a text field being edited.
    AXHelpers::FirstErrorSlot firstError;
    // The order matters to the loop below, which splits the list by index: the first two must have
    // no value, the last two must read as 0.
    const std::vector<std::string> names{"AXValue", "AXSelectedText", "AXNumberOfCharacters",
                                         "AXInsertionPointLineNumber"};
    auto values = AXHelpers::readAttributeValuesWithCheckpoint(focus, names, ax, firstError);
    for (std::size_t i = 0; i < values.size() && i < names.size(); ++i) {
        const auto& v = values[i];
        if (i < 2) {
            // Only the "no value" error is accepted. A value, or any other error, fails the proof.
            if (v || v.error().raw != AXHelpers::kNoValue) return false;
        } else {
            if (!v || !*v) return false;
            auto number = (*v)->number();
            if (!number || *number != 0) return false;
        }
    }
    return true;
}

// ---- Focus and visibility checks ----

bool Navigation::isFocusGroupOrList() const {
    // Reads the role afresh and is narrower than proveFocusPlacement, which also takes
    // AXLayoutArea.
    return AccessibilityChannel::isGroupOrListRole(AXHelpers::readStringAttribute(focus, "AXRole", runtime.ax));
}

// Two cases: with the mixer hidden, the element must lie on the focus path; with it visible, it
// must be the mixer or the window's child that leads to it.
bool Navigation::isFocusWhereNavigationLeftIt(const AXElement& element, bool mixerExpectedHidden) const {
    auto census = E::mixerAreaCandidates(window, runtime.ax, true);
    const bool absent = census && census->kind == E::MixerAreaLookup::Kind::absent;
    std::optional<AXElement> found;
    if (census && census->kind == E::MixerAreaLookup::Kind::found) found = census->mixer();
    if (mixerExpectedHidden) {
        // Hidden has to be proven by a census that found no mixer; a census that failed is neither
        // absent nor found and is refused.
        if (!revealedMixer || !absent || !proveFocusPlacement()) return false;
        if (!focusPath || focusPath->size() < 2) return false;
        // Cuts off the window at the front and the focus at the end. The size test above keeps
        // this range valid, and a path of exactly two leaves nothing between, so it fails.
        const std::vector<AXElement> between(focusPath->begin() + 1, focusPath->end() - 1);
        return countOf(between, element) == 1;
    }
    if (!found) return false;
    // A mixer other than the one revealed earlier belongs to someone else's change.
    if (revealedMixer && !(*revealedMixer == *found)) return false;
    auto path = AccessibilityChannel::readAXParentPath(*found, window, runtime.ax);
    if (!path) return false;
    if (element == *found) return true;
    // Entry 0 is the window, so entry 1 is its direct child on the way to the mixer.
    return path->size() > 1 && element == (*path)[1];
}

// Position and size come from one batch read, so they are less likely to describe two different
// moments of a moving element.
std::optional<AXRect> Navigation::readFocusFrame() const {
    AXHelpers::FirstErrorSlot firstError;
    auto values = AXHelpers::readAttributeValuesWithCheckpoint(focus, {"AXPosition", "AXSize"}, runtime.ax, firstError);
    if (values.size() != 2 || !values[0] || !*values[0] || !values[1] || !*values[1]) return std::nullopt;
    auto position = (*values[0])->point();
    auto size = (*values[1])->size();
    if (!position || !size) return std::nullopt;
    const AXRect frame{*position, *size};
    if (!std::isfinite(position->x) || !std::isfinite(position->y) || !std::isfinite(size->width) ||
        !std::isfinite(size->height) || size->width <= 0 || size->height <= 0)
        return std::nullopt;
    // The centre is checked as well, because adding half the size to a finite position can still
    // overflow.
    if (!std::isfinite(position->x + size->width / 2) || !std::isfinite(position->y + size->height / 2))
        return std::nullopt;
    return frame;
}

// Reports shown or hidden only when the snapshot holds before and after the census and the
// transport is idle. Everything else is unknown, which must not be read as hidden.
Navigation::ApprovedVisibility
Navigation::readApprovedMixerVisibility(const std::optional<E::ObservedTransportActivity>& approvedTransport,
                                        const Predicate& stop) {
    const ApprovedVisibility unknown{};
    // Accepts an owned focus, not just an unchanged one, so the reading also works while the menu
    // is open.
    auto held = [&] {
        return !(stop && stop()) && acquisitionCheckpointPasses() && referenceIsCurrent && referenceIsCurrent() &&
               proveHeld(stop) && isFocusOwned();
    };
    if (!held()) return unknown;
    // An empty stop is replaced by one that never stops, so the census is always given a callable
    // predicate.
    auto census = E::mixerAreaCandidatesYielding(window, runtime.ax, true, stop ? stop : Predicate([] { return false; }));
    if (!census) return unknown;
    auto transport = E::observeTransportActivity(window, runtime, nullptr);
    if (!transport || !*transport || (*transport)->isPlaying || (*transport)->isRecording) return unknown;
    // The census can yield, so the state proven before it may be gone by now.
    if (!held() || (stop && stop()) || !acquisitionCheckpointPasses()) return unknown;
    // The control bar and both buttons must be the elements approved earlier; a rebuilt bar makes
    // the old approval void.
    if (approvedTransport && (!((*transport)->controlBar == approvedTransport->controlBar) ||
                              !((*transport)->play == approvedTransport->play) ||
                              !((*transport)->record == approvedTransport->record)))
        return unknown;
    if (census->kind == E::MixerAreaLookup::Kind::found && census->mixer())
        return {ApprovedVisibility::Kind::shown, census->mixer()};
    if (census->kind == E::MixerAreaLookup::Kind::absent) return {ApprovedVisibility::Kind::hidden, std::nullopt};
    return unknown;
}

// Allows the focus to have moved, unlike reprove, as long as it can be read and is not text
// editing.
bool Navigation::proveHeldWithKeyboardFocus(const Predicate& stop) const {
    if (!acquisitionCheckpointPasses()) return false;
    auto focused = AXHelpers::readElementAttribute(acquiredApp, "AXFocusedUIElement", runtime.ax);
    if (!focused) return false;
    // A focus whose role cannot be read counts as not editing; only text editing refuses.
    if (AccessibilityChannel::classifyKeyboardFocus(*focused, runtime.ax).isTextEditing()) return false;
    if (!acquisitionCheckpointPasses() || !proveHeld()) return false;
    // The proof above runs without stop, so it is asked here once the reads are done.
    if (stop && stop()) return false;
    return acquisitionCheckpointPasses();
}

// ---- Clock ----

Navigation::Instant Navigation::now() const {
    // Uses the injected clock when there is one. Deadlines and comparisons must all come from this
    // method, or two clocks would be mixed.
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

// Returns false when the task is cancelled, even if the sleep ran its full time, so a waiting loop
// can end on it. Without a sleep function it returns at once.
bool Navigation::pause(double seconds) const {
    if (runtime.sleep) runtime.sleep(seconds);
    return !SessionPopulationObservation::isCurrentTaskCancelled();
}

// Never later than the deadline of the current operation: asking for 2 seconds with 0.5 left gives
// the point 0.5 seconds ahead. A deadline already past is returned as it is, so callers must
// expect a time before now.
Navigation::Instant Navigation::settleDeadline(double seconds) const {
    auto end = now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(seconds));
    if (auto context = OperationTraceContext::current())
        if (auto deadline = context->deadline(); deadline && *deadline < end) end = *deadline;
    return end;
}

// ---- Re-proofs ----

bool Navigation::reproveWithoutFocus(const Predicate& isLost) const {
    // The same checks as isStillHeld without the extra condition, for steps during which the focus
    // may move.
    if (isLost && isLost()) return false;
    if (!acquisitionCheckpointPasses()) return false;
    if (!referenceIsCurrent || !referenceIsCurrent()) return false;
    return proveHeld(isLost);
}

// The focus is read last, after the longer proof, so its answer is the freshest. focusOwned also
// accepts a focus inside the open menu's bar.
bool Navigation::reprove(const Predicate& isLost, bool focusOwned) const {
    if (!reproveWithoutFocus(isLost)) return false;
    return focusOwned ? isFocusOwned() : isFocusUnchanged();
}

// True only for a bar that clearly reads as not selected. A missing bar or a failed read gives
// false, so false does not prove that the menu is open.
bool Navigation::barReadsClosed() const {
    return bar && AXHelpers::readBoolAttribute(*bar, "AXSelected", runtime.ax) == std::optional(false);
}

} // namespace corvane
