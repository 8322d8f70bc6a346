/*
 * Records where the keyboard focus rests in a Logic Pro window, on a Mixer strip or in a read-only
 * track header field, and later proves by fresh accessibility reads that it still rests there. A
 * capture fills a record and returns it only if the proof used later already succeeds.
 * ReadFocusScope keeps these records beside navigation, association and pop-up proofs in owners_,
 * guarded by lock_; its install methods read first and lock only to store. proveAnyHeldFocus
 * copies the owners under the lock and runs the proofs on the copy. setNavigation empties all
 * other slots, so it must come before the setters whose values should last.
 */
#include "Corvane/Accessibility/ReadFocusScope.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"

namespace corvane {

namespace E = AXLogicProElements;
using namespace TrackStackReads;

namespace {
// Counted per thread, so a lock held on one thread does not show on another. A count rather than a
// flag lets witnesses nest: 0, 1, 2, 1, 0, with anyHeld true until the outermost one ends.
thread_local int heldWitnessLocks = 0;
} // namespace

// Created right after a lock guard in the scope's methods. Being declared later it is destroyed
// first, so the count drops before the lock is released.
AXCallLockWitness::AXCallLockWitness() { ++heldWitnessLocks; }
AXCallLockWitness::~AXCallLockWitness() { --heldWitnessLocks; }
bool AXCallLockWitness::anyHeld() { return heldWitnessLocks > 0; }

// ---- List predicates ----

bool elementsMatchPairwise(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    // Only the common front part is compared: lists of 3 and 5 elements match when the first three
    // do, and an empty list matches anything. A caller that cares about length must compare it
    // itself.
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool viewportsMatchPairwise(const std::vector<Viewport>& a, const std::vector<Viewport>& b) {
    // The same common-length rule as elementsMatchPairwise, with control and value both having to
    // agree.
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i].control == b[i].control) || !(a[i].value == b[i].value)) return false; // NaN never equals
    return true;
}

// Tracks and headers are paired by index, so both lists must be in the same order. Entries beyond
// the shorter list are not looked at, and an empty list gives true.
bool tracksBoundWithoutExposure(const std::vector<TrackState>& tracks, const std::vector<AXElement>& headers) {
    const auto n = std::min(tracks.size(), headers.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& binding = tracks[i].physicalBinding;
        // A track fails when it has no binding, is bound to another header, or carries an
        // exposure.
        if (!binding || !(binding->header == headers[i]) || binding->exposure) return false;
    }
    return true;
}

// ---- Passive Mixer read focus ----

bool PassiveMixerReadFocus::checkpointPermits() {
    // The checkpoint returns a value when it refuses, hence the negation.
    return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value();
}

namespace {

// The children of `area` that are layout items, or nothing when a child's role cannot be read.
std::optional<std::vector<AXElement>> layoutItemChildren(const AXElement& area, const AXHelpers::Runtime& ax) {
    auto children = E::readChildren(area, ax);
    if (!children) return std::nullopt;
    std::vector<AXElement> items;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        // One unreadable role voids the whole list, because leaving that child out could make a
        // wrong count look right.
        if (!role || !*role) return std::nullopt;
        if (**role == "AXLayoutItem") items.push_back(child);
    }
    return items;
}

bool numberReadsZero(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readNumberAttributeResult(element, attribute, ax);
    // A failed read and a missing value both give false; only a number actually read as 0 passes.
    return value && *value && **value == 0;
}

} // namespace

// Accepts either the window itself as focused window or, when the application reports none, a held
// pop-up that can be tied to this same window, Mixer and document.
bool PassiveMixerReadFocus::proveFocusedWindow(const std::optional<HeldInputPopup>& popup) const {
    const auto& ax = logic.ax;
    auto focused = AXHelpers::readAttributeResult(app, "AXFocusedWindow", ax);
    // A successful read settles the matter: another window, or a value that is no element, fails
    // without looking at the pop-up.
    if (focused) return *focused && (*focused)->element() && *(*focused)->element() == window;
    // Only the "no value" error opens the pop-up route. Any other error says nothing about a menu
    // and fails.
    if (focused.error().raw != AXHelpers::kNoValue) return false;
    // Logic Pro reports no focused window while a native pop-up menu is open.
    if (!checkpointPermits()) return false;
    // This route also asks the acquisition checkpoint, even for a focus that was captured with a
    // different gate.
    if (!popup || !popup->popupStillOpen) return false;
    // The pop-up has to belong to the very window, Mixer and document of this record; one opened
    // elsewhere proves nothing here.
    const auto& owner = popup->slot.owner;
    if (!(owner.window == window) || !(owner.mixer == binding.mixer) || owner.document != document) return false;
    // The owning strip must still appear exactly once in the Mixer, and the control exactly once
    // in that strip.
    auto strips = layoutItemChildren(binding.mixer, ax);
    if (!strips || countOf(*strips, owner.strip) != 1) return false;
    auto stripChildren = AXHelpers::readChildrenResult(owner.strip, ax);
    if (!stripChildren || countOf(*stripChildren, popup->slot.control) != 1) return false;
    // The link is checked upward as well, so a stale child list alone is not enough.
    auto parent = AXHelpers::readElementAttribute(popup->slot.control, "AXParent", ax);
    if (!parent || !(*parent == owner.strip)) return false;
    if (AXHelpers::readStringAttribute(popup->slot.control, "AXRole", ax) != std::optional<std::string>("AXButton"))
        return false;
    // The control must still show the source text recorded with the slot; a changed text means the
    // slot is no longer in the state it was held for.
    auto description = AXHelpers::readStringAttribute(popup->slot.control, "AXDescription", ax);
    if (!description || *description != popup->slot.source) return false;
    auto mixerMenu = AccessibilityChannel::readChildMenu(binding.mixer, ax);
    // The Mixer's own child menu must be readable and come back empty; a failed read is not taken
    // as no menu.
    if (!mixerMenu || !mixerMenu->empty()) return false;
    // Asked last, so the pop-up is known to be open after the reads above and not only before
    // them.
    return popup->popupStillOpen();
}

// Each step rereads live state and compares it with the record, and a read that fails refuses just
// as a difference does. The permission is asked first, so a request that may no longer go on
// causes no further reads.
bool PassiveMixerReadFocus::proveHeld(const std::optional<HeldInputPopup>& popup) const {
    if (!acquisitionPermitted || !acquisitionPermitted()) return false;
    const auto& ax = logic.ax;
    if (!logic.logicProPID || logic.logicProPID() != std::optional(pid)) return false;
    if (!logic.focusedApplicationPID || logic.focusedApplicationPID() != std::optional(pid)) return false;
    // The application element is built again from a fresh process read and compared, so the stored
    // element must still stand for the running process.
    auto again = logic.logicProPID();
    if (!again || !ax.axApp || !(ax.axApp(*again) == app)) return false;
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window)) return false;
    if (!proveFocusedWindow(popup)) return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    // The title alone could be shared by two projects; the document has to agree as well.
    if (E::documentText(E::readWindowDocument(window, logic)) != std::optional(document)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), focus)) return false;
    if (AXHelpers::readStringAttribute(focus, "AXRole", ax) != std::optional<std::string>("AXLayoutItem"))
        return false;
    // The value must be known to be read-only. An unanswered question fails, because the element
    // might then accept typing.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(focus, "AXValue") != std::optional(false)) return false;
    // A strip has no value and no text; anything readable there is an editor, not a strip.
    for (const char* attribute : {"AXValue", "AXSelectedText"}) {
        auto value = AXHelpers::readAttributeResult(focus, attribute, ax);
        // Only the "no value" error passes; a successful read, even an empty one, and other errors
        // refuse.
        if (value || value.error().raw != AXHelpers::kNoValue) return false;
    }
    // Zero characters and insertion line zero must both really be read; an absent number does not
    // count as zero.
    if (!numberReadsZero(focus, "AXNumberOfCharacters", ax)) return false;
    if (!numberReadsZero(focus, "AXInsertionPointLineNumber", ax)) return false;
    const auto& mixer = binding.mixer;
    if (AXHelpers::readStringAttribute(mixer, "AXRole", ax) != std::optional<std::string>("AXLayoutArea")) return false;
    if (!AXLocalePolicy::mixerContainerLabel().matchesCollapsingWhitespace(
            AXHelpers::readStringAttribute(mixer, "AXDescription", ax)))
        return false;
    const auto& path = binding.path;
    // The path runs from window to Mixer. The ends are tied to the record first, then the loop
    // checks each neighbouring pair: window, A, B, Mixer gives three links.
    if (path.empty() || !(path.front() == window) || !(path.back() == mixer)) return false;
    for (std::size_t i = 0; i + 1 < path.size(); ++i)
        if (!linkHolds(path[i], path[i + 1], ax)) return false;
    auto strips = layoutItemChildren(mixer, ax);
    // Exactly one occurrence: none means the strip has gone, and two would leave its identity
    // unclear.
    if (!strips || countOf(*strips, focus) != 1) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus, "AXParent", ax), mixer)) return false;
    // Focus and document are read again at the end, so a change during the many reads above is
    // noticed.
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), focus)) return false;
    return E::documentText(E::readWindowDocument(window, logic)) == std::optional(document);
}

bool PassiveMixerReadFocus::proveHeldWithHeader(PassiveHeaderReadFocus& header) const {
    // Both records must describe the same process, application, window and document before their
    // proofs can be combined.
    if (pid != header.pid || !(app == header.app) || !(window == header.window)) return false;
    if (document != header.document) return false;
    // The header is handed the Mixer's focus as the expected one, since the application has a
    // single focused element. It is only asked once the Mixer proof holds, so a Mixer failure does
    // not mark the header as lost.
    return proveHeld() && header.proveHeld(focus);
}

namespace {

// Role and label must both agree. The same label is looked for on the layout area and on the group
// around it, so the role is what tells the two apart.
bool labelledMixer(const AXElement& element, const char* role, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(element, "AXRole", ax) == std::optional<std::string>(role) &&
           AXLocalePolicy::mixerContainerLabel().matchesCollapsingWhitespace(
               AXHelpers::readStringAttribute(element, "AXDescription", ax));
}

// The one reader behind the three entry points; `gate` is asked on entry and kept as the focus's
// acquisition permission, so a later proof refuses once the request may no longer go on.
std::optional<PassiveMixerReadFocus> focusedMixerContainerGated(const AXElement& window, const E::Runtime& runtime,
                                                                std::function<bool()> gate) {
    const auto& ax = runtime.ax;
    if (!gate()) return std::nullopt;
    if (!runtime.logicProPID || !ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    // The process is read twice and the application element built from the second answer. Should
    // the two differ, proveHeld refuses, as it compares the current process with the first and the
    // element with a new one.
    auto again = runtime.logicProPID();
    if (!again) return std::nullopt;
    PassiveMixerReadFocus focus;
    // Moved only after the call on entry; proveHeld refuses a record without this function.
    focus.acquisitionPermitted = std::move(gate);
    focus.logic = runtime;
    focus.pid = *pid;
    focus.app = ax.axApp(*again);
    focus.window = window;
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    auto document = E::documentText(E::readWindowDocument(window, runtime));
    // Only a project with a readable title and a local file as its document can be held, because
    // both are compared again in each proof.
    if (!title || !document || !isLocalFileURL(*document)) return std::nullopt;
    focus.title = *title;
    focus.document = *document;
    auto focused = AXHelpers::readElementAttribute(focus.app, "AXFocusedUIElement", ax);
    if (!focused) return std::nullopt;
    focus.focus = *focused;
    // Works upward from the focused element: its parent must be the Mixer area and that area's
    // parent the Mixer group. Focus anywhere else ends the capture here.
    auto mixer = AXHelpers::readElementAttribute(*focused, "AXParent", ax);
    if (!mixer || !labelledMixer(*mixer, "AXLayoutArea", ax)) return std::nullopt;
    auto group = AXHelpers::readElementAttribute(*mixer, "AXParent", ax);
    if (!group || !labelledMixer(*group, "AXGroup", ax)) return std::nullopt;
    // The window is at most the eleventh ancestor of the Mixer area.
    auto up = parentPath(*mixer, window, ax, kMaxMixerContainerChain);
    if (!up) return std::nullopt;
    std::reverse(up->begin(), up->end()); // window first, Mixer area last
    focus.binding.mixer = *mixer;
    // The owners are the same path without its last element: window, A, group, Mixer leaves
    // window, A, group.
    focus.binding.owners.assign(up->begin(), up->end() - 1);
    focus.binding.path = *up;
    // The full proof runs once before the record is handed out, so a caller never receives one
    // that did not hold at capture.
    if (!focus.proveHeld()) return std::nullopt;
    return focus;
}

} // namespace

std::optional<PassiveMixerReadFocus> AccessibilityChannel::focusedMixerContainer(const AXElement& window,
                                                                                 const E::Runtime& runtime) {
    // The three entry points differ only in the gate, which stays with the record and is asked
    // again by each later proof. This one follows the acquisition checkpoint.
    return focusedMixerContainerGated(window, runtime, &PassiveMixerReadFocus::checkpointPermits);
}

std::optional<PassiveMixerReadFocus>
AccessibilityChannel::focusedMixerContainerIfNotCancelled(const AXElement& window, const E::Runtime& runtime) {
    // Refuses only on cancellation of the current task, not on the other grounds the acquisition
    // checkpoint may have.
    return focusedMixerContainerGated(window, runtime,
                                      [] { return !SessionPopulationObservation::isCurrentTaskCancelled(); });
}

std::optional<PassiveMixerReadFocus>
AccessibilityChannel::focusedMixerContainerWhileWriting(const AXElement& window, const E::Runtime& runtime) {
    // Tied to the permission to continue writing, for use in the middle of a write operation.
    return focusedMixerContainerGated(window, runtime, [] { return operationMayContinueWriting(); });
}

// ---- Passive header read focus ----

bool PassiveHeaderReadFocus::lost() const {
    std::lock_guard guard(lock_);
    return lost_;
}

// A single failure is final: lost_ is set and nothing here clears it, so a focus that left and
// came back is not accepted again. A new record has to be acquired instead.
bool PassiveHeaderReadFocus::proveHeld(const AXElement& expectedFocus) {
    if (lost()) return false;
    // The proof runs without lock_, which guards only the flag, so the slow accessibility reads do
    // not block a thread asking lost().
    const bool held = proveSteps(expectedFocus);
    if (!held) {
        std::lock_guard guard(lock_);
        lost_ = true;
    }
    return held;
}

// The expected focus is what the application must report, while the stored field is examined on
// its own. The two are the same in acquire but differ when proveHeldWithHeader passes a Mixer
// strip.
bool PassiveHeaderReadFocus::proveSteps(const AXElement& expectedFocus) const {
    const auto& ax = logic.ax;
    if (!PassiveMixerReadFocus::checkpointPermits()) return false;
    if (!logic.logicProPID || logic.logicProPID() != std::optional(pid)) return false;
    if (!logic.focusedApplicationPID || logic.focusedApplicationPID() != std::optional(pid)) return false;
    if (AXHelpers::readBoolAttribute(app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXMainWindow", ax), window)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedWindow", ax), window)) return false;
    if (AXHelpers::readStringAttribute(window, "AXTitle", ax) != std::optional(title)) return false;
    if (E::documentText(E::readWindowDocument(window, logic)) != std::optional(document)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), expectedFocus)) return false;
    if (AXHelpers::readStringAttribute(focus, "AXRole", ax) != std::optional<std::string>("AXTextField")) return false;
    // Read-only, with a value of 0 and no caret or selection: together these show a display field
    // and not an open text editor.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(focus, "AXValue") != std::optional(false)) return false;
    if (!numberReadsZero(focus, "AXValue", ax)) return false;
    for (const char* attribute : {"AXInsertionPointLineNumber", "AXSelectedTextRange", "AXSelectedText"})
        if (!readsAbsent(focus, attribute, ax)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus, "AXWindow", ax), window)) return false;
    if (!E::passesChooserTitleGuard(rail, logic)) return false;
    // The rows are read afresh, and the header must be among them exactly once, so a deleted or
    // rebuilt track header fails.
    auto rows = readHeaderRows(rail, logic, nullptr);
    if (!rows || countOf(*rows, header) != 1) return false;
    auto children = AXHelpers::readChildrenResult(header, ax);
    if (!children || countOf(*children, focus) != 1) return false;
    // The focused field must be the header's only text field. A second one could be an editor that
    // has opened, and an unreadable role fails because it might hide one.
    int textFields = 0;
    for (const auto& child : *children) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return false;
        if (**role == "AXTextField") ++textFields;
    }
    if (textFields != 1) return false;
    // Joins field, header, rail and the rest up to the window into one chain running upward. The
    // parent is therefore element i + 1, the reverse of the Mixer path.
    std::vector<AXElement> chain{focus, header};
    chain.insert(chain.end(), path.begin(), path.end());
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        if (!linkHolds(chain[i + 1], chain[i], ax)) return false;
    // Focus, document and checkpoint are asked again after the reads, so a change made meanwhile
    // does not pass.
    if (!sameElement(AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax), expectedFocus)) return false;
    if (E::documentText(E::readWindowDocument(window, logic)) != std::optional(document)) return false;
    return PassiveMixerReadFocus::checkpointPermits();
}

std::shared_ptr<PassiveHeaderReadFocus> PassiveHeaderReadFocus::acquire(const AXElement& window,
                                                                       const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (!PassiveMixerReadFocus::checkpointPermits()) return nullptr;
    if (!runtime.logicProPID || !ax.axApp) return nullptr;
    auto pid = runtime.logicProPID();
    // The second read only makes sure that a process is still there; its identity is compared in
    // the proof below.
    if (!pid || !runtime.logicProPID()) return nullptr;
    auto focus = std::make_shared<PassiveHeaderReadFocus>();
    focus->logic = runtime;
    focus->pid = *pid;
    focus->app = ax.axApp(*pid);
    focus->window = window;
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    auto document = E::documentText(E::readWindowDocument(window, runtime));
    if (!title || !document || !isLocalFileURL(*document)) return nullptr;
    focus->title = *title;
    focus->document = *document;
    auto focused = AXHelpers::readElementAttribute(focus->app, "AXFocusedUIElement", ax);
    if (!focused) return nullptr;
    // The parent of the focused element is only presumed to be a header until the row count
    // further down confirms it.
    auto header = AXHelpers::readElementAttribute(*focused, "AXParent", ax);
    if (!header) return nullptr;
    focus->focus = *focused;
    focus->header = *header;
    auto rail = E::findTrackHeaderContainer(window, runtime);
    if (!rail) return nullptr;
    focus->rail = *rail;
    if (!E::passesChooserTitleGuard(window, runtime)) return nullptr;
    auto rows = readHeaderRows(window, runtime, nullptr);
    // A parent that is not exactly one of the header rows means the focus is not in a track
    // header.
    if (!rows || countOf(*rows, *header) != 1) return nullptr;
    // The ancestry from the rail to the window: at most twelve elements, no cycle.
    auto path = parentPath(*rail, window, ax, 12);
    if (!path) return nullptr;
    focus->path = std::move(*path); // rail first, window last: the proof walks it upward from the header

    // At this point the expected focus is the field itself. A failed proof returns null, so
    // callers need no separate check of lost().
    if (!focus->proveHeld(focus->focus)) return nullptr;
    return focus;
}

// ---- Routing header focus ----

namespace {

// The attribute is unsupported or has no value: a read-only numeric field offers no text editing.
bool routingFocusLacksValue(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    auto read = AXHelpers::readAttributeResult(element, attribute, ax);
    if (!read) return read.error().raw == AXHelpers::kAttributeUnsupported || read.error().raw == AXHelpers::kNoValue;
    // A read that succeeds with nothing or with a null value counts as absent too.
    return !*read || (*read)->isNull();
}

} // namespace

bool AccessibilityChannel::verifyFocusedNumericEditor(const PassiveRoutingReadFocus& focus,
                                                      const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    // Here only cancellation stops the proof, where the other two focus proofs ask a gate or the
    // acquisition checkpoint.
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(focus.pid)) return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(focus.pid)) return false;
    if (!ax.axApp || !(ax.axApp(focus.pid) == focus.app)) return false;
    if (AXHelpers::readBoolAttribute(focus.app, "AXFrontmost", ax) != std::optional(true)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus.app, "AXFocusedUIElement", ax), focus.focus)) return false;
    // The rail is looked up again from the window and must be the same element; a rebuilt rail
    // invalidates the record even if it looks alike.
    auto rail = E::findTrackHeaderContainer(focus.window, runtime);
    if (!rail || !(*rail == focus.rail)) return false;
    // The header has to be a direct child of the rail and also a recognised row, exactly once in
    // each list.
    auto railChildren = AXHelpers::readChildrenResult(focus.rail, ax);
    if (!railChildren || countOf(*railChildren, focus.header) != 1) return false;
    auto rows = readHeaderRows(focus.window, runtime, nullptr);
    if (!rows || countOf(*rows, focus.header) != 1) return false;
    if (AXHelpers::readStringAttribute(focus.header, "AXRole", ax) != std::optional<std::string>("AXLayoutItem"))
        return false;
    auto headerChildren = AXHelpers::readChildrenResult(focus.header, ax);
    if (!headerChildren || countOf(*headerChildren, focus.focus) != 1) return false;
    if (AXHelpers::readStringAttribute(focus.focus, "AXRole", ax) != std::optional<std::string>("AXTextField"))
        return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus.focus, "AXParent", ax), focus.header)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus.focus, "AXWindow", ax), focus.window)) return false;
    // A read-only number field reading 0 (the track number), no caret and no selection: nothing
    // typed can land in it.
    if (!ax.attributeIsSettable || ax.attributeIsSettable(focus.focus, "AXValue") != std::optional(false))
        return false;
    if (!numberReadsZero(focus.focus, "AXValue", ax)) return false;
    for (const char* attribute :
         {"AXInsertionPointLineNumber", "AXSelectedTextRange", "AXSelectedText", "AXNumberOfCharacters"})
        if (!routingFocusLacksValue(focus.focus, attribute, ax)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus.app, "AXMainWindow", ax), focus.window)) return false;
    if (!sameElement(AXHelpers::readElementAttribute(focus.app, "AXFocusedWindow", ax), focus.window)) return false;
    if (E::documentText(E::readWindowDocument(focus.window, runtime)) != std::optional(focus.document)) return false;
    // The process and the focus once more: neither may have moved during the reads.
    if (runtime.logicProPID() != std::optional(focus.pid)) return false;
    return sameElement(AXHelpers::readElementAttribute(focus.app, "AXFocusedUIElement", ax), focus.focus);
}

std::optional<AccessibilityChannel::PassiveRoutingReadFocus>
AccessibilityChannel::captureFocusedHeader(const AXElement& window, const std::string& document,
                                           const E::Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (!runtime.logicProPID || !ax.axApp) return std::nullopt;
    auto pid = runtime.logicProPID();
    if (!pid) return std::nullopt;
    PassiveRoutingReadFocus focus;
    focus.pid = *pid;
    focus.app = ax.axApp(*pid);
    focus.window = window;
    // Taken from the caller and not read here; the verification compares it with the window's
    // current document, so a wrong one makes the capture fail.
    focus.document = document;
    auto focused = AXHelpers::readElementAttribute(focus.app, "AXFocusedUIElement", ax);
    if (!focused) return std::nullopt;
    auto header = AXHelpers::readElementAttribute(*focused, "AXParent", ax);
    auto rail = E::findTrackHeaderContainer(window, runtime);
    if (!header || !rail) return std::nullopt;
    focus.focus = *focused;
    focus.header = *header;
    focus.rail = *rail;
    // The same check serves capture and later proof, so both follow one set of rules.
    if (!verifyFocusedNumericEditor(focus, runtime)) return std::nullopt;
    return focus;
}

// ---- The scope ----

void ReadFocusScope::setNavigation(std::shared_ptr<Navigation> navigation) {
    // Declared outside the inner block so that it outlives the guard.
    Owners replaced;
    {
        std::lock_guard guard(lock_);
        AXCallLockWitness witness;
        // Everything goes, not just the old navigation: a new navigation starts with no other
        // focus owner left from before.
        replaced = std::exchange(owners_, Owners{});
        owners_.navigation = std::move(navigation);
    }
    // The replaced owners are released here, outside the lock.
}

void ReadFocusScope::setAssociation(std::shared_ptr<Association> association) {
    // Unlike setNavigation, this and the setters below replace their own slot and leave the other
    // owners as they are.
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    owners_.association = std::move(association);
}

void ReadFocusScope::setPassiveMixer(PassiveMixerReadFocus focus) {
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    owners_.passiveMixer = std::move(focus);
}

void ReadFocusScope::setMixerInverseFocus(std::optional<PassiveMixerReadFocus> focus) {
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    owners_.mixerInverseFocus = std::move(focus);
}

void ReadFocusScope::setRoutingPopupFocus(PopupProof proof) {
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    owners_.routingPopupFocus = std::move(proof);
}

void ReadFocusScope::installPassiveMixerFocus(const AXElement& window, const E::Runtime& runtime,
                                              bool withHeaderFocus) {
    // The reads happen before the lock is taken, so no accessibility call is made while lock_ is
    // held.
    auto mixer = AccessibilityChannel::focusedMixerContainer(window, runtime);
    std::shared_ptr<PassiveHeaderReadFocus> header;
    if (withHeaderFocus) header = PassiveHeaderReadFocus::acquire(window, runtime);
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    // A failed capture stores an empty value, which also removes the earlier focus instead of
    // leaving an outdated one.
    owners_.passiveMixer = std::move(mixer);
    owners_.passiveHeader = std::move(header);
    // The header record and the routing header exclude each other among the install methods: each
    // one that sets either of them clears the other.
    owners_.passiveRoutingHeader.reset();
}

void ReadFocusScope::installPassiveHeaderFocus(const AXElement& window, const E::Runtime& runtime) {
    auto header = PassiveHeaderReadFocus::acquire(window, runtime);
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    // The Mixer focus is dropped as well, so that only the header is left among the three passive
    // slots.
    owners_.passiveMixer.reset();
    owners_.passiveHeader = std::move(header);
    owners_.passiveRoutingHeader.reset();
}

void ReadFocusScope::installPassiveRoutingFocus(const AXElement& window, const E::Runtime& runtime,
                                                bool withRoutingHeader) {
    auto mixer = AccessibilityChannel::focusedMixerContainer(window, runtime);
    std::optional<RoutingHeader> routing;
    if (withRoutingHeader) {
        // Without a readable document there is no routing header, while the Mixer focus is stored
        // all the same.
        if (auto document = E::documentText(E::readWindowDocument(window, runtime)))
            if (auto focus = AccessibilityChannel::captureFocusedHeader(window, *document, runtime))
                routing = RoutingHeader{*focus, runtime};
    }
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    owners_.passiveMixer = std::move(mixer);
    owners_.passiveHeader.reset();
    owners_.passiveRoutingHeader = std::move(routing);
}

// The cell is tested only for holding something; its content is not compared with the focus in the
// scope. An empty cell or a null scope leaves everything as it is.
void ReadFocusScope::clearMixerInverseFocusIfHolding(const std::optional<PassiveMixerReadFocus>& cell,
                                                     const std::shared_ptr<ReadFocusScope>& scope) {
    if (cell && scope) scope->setMixerInverseFocus(std::nullopt);
}

void ReadFocusScope::clearMixerInverseFocus(const std::shared_ptr<ReadFocusScope>& scope) {
    if (scope) scope->setMixerInverseFocus(std::nullopt);
}

// Returns a copy whose shared pointers keep the owners alive, so the proofs can run after the lock
// is released even if another thread replaces an owner meanwhile.
ReadFocusScope::Owners ReadFocusScope::snapshotOwners() const {
    std::lock_guard guard(lock_);
    AXCallLockWitness witness;
    return owners_;
}

bool ReadFocusScope::proveAnyHeldFocus() const {
    // One proof is enough, and they are tried in this order until one holds. A later proof is not
    // run once an earlier one succeeds, so the header is not marked lost in that case.
    const Owners owners = snapshotOwners();
    if (owners.routingPopupFocus && owners.routingPopupFocus()) return true;
    if (owners.mixerInverseFocus && owners.mixerInverseFocus->proveHeld()) return true;
    if (owners.navigation && owners.navigation->proveHeld()) return true;
    if (owners.passiveMixer && owners.passiveMixer->proveHeld()) return true;
    if (owners.association && owners.association->proveReadFocus()) return true;
    // The snapshot shares this object with the scope, so a loss found here stays known to later
    // calls.
    if (owners.passiveHeader && owners.passiveHeader->proveHeld(owners.passiveHeader->focus)) return true;
    if (owners.passiveRoutingHeader)
        return AccessibilityChannel::verifyFocusedNumericEditor(owners.passiveRoutingHeader->first,
                                                                owners.passiveRoutingHeader->second);
    return false;
}

// An extra owner of any other kind makes this false, even one whose proof would fail now: it asks
// what is stored, not what holds. A new slot in Owners has to be added to this list and to the one
// below.
bool ReadFocusScope::holdsOnlyAssociation() const {
    const auto& o = owners_;
    return o.association && !o.navigation && !o.passiveMixer && !o.passiveHeader && !o.passiveRoutingHeader &&
           !o.routingPopupFocus && !o.mixerInverseFocus;
}

// Takes no lock itself, so the caller must already hold lock_.
bool ReadFocusScope::holdsOnlyRoutingPopupFocusLocked() const {
    const auto& o = owners_;
    return o.routingPopupFocus && !o.navigation && !o.passiveMixer && !o.passiveHeader && !o.passiveRoutingHeader &&
           !o.association && !o.mixerInverseFocus;
}

} // namespace corvane
