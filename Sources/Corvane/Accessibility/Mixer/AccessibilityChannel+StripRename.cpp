// "mixer.rename_exact": rename the held Mixer strip to exact name bytes through its own name
// editor (double click, settable focused editor, value, Return) and report it done only when the
// same strip, read back under the same custody, shows exactly those bytes. Before every input
// event it proves again the process, window, document, strip, name field, focus and a stopped
// transport. Once the first mouse-down may have been posted, every refusal is State B.
//
// Also the held strip's name-field click that the selection association restores focus with.

#include <cmath>
#include <memory>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginInstanceIdentity.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendBypassVerified.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using json = nlohmann::json;

constexpr std::uint16_t kReturnKeyCode = 36;
constexpr std::uint32_t kBetweenClicksMicros = 40000;
constexpr std::uint32_t kPollMicros = 50000;
// Used both for acquiring the editor and for checking the commit. Ten rounds of 50 ms give each
// about half a second, plus the time of the reads.
constexpr int kPolls = 10;

// Indexed by the row number handed to renameStripRefusal. Inserting or reordering an entry changes
// the text of the rows after it, so the numbers in renameStripExact must change with it.
const char* const kRefusals[] = {
    "",
    "An observed physical Mixer source and valid exact name bytes are required.",
    "The same physical source does not have the exact expected name.",
    "Stopped transport, safe focus and the exact name field geometry must be observable.",
    "The held name field or operation authority changed before editor acquisition.",
    "The name-field click was not acknowledged.",
    "The paired name-field mouse release was not acknowledged.",
    "Source custody changed while acquiring its editor.",
    "No owned editable name field was observed; no value was written.",
    "The held editor was not current before the name setter.",
    "The attempted editor value was not independently readable under the same custody.",
    "The committed name's physical source became unavailable.",
    "The committed name was not verified; do not retry or synthesize an inverse.",
};

// The two values every outcome reports as they stand when it is built.
struct RenameBoxes {
    // Goes from false to true just before the first mouse-down and is never reset; it decides
    // which kind of result a refusal becomes.
    bool writeAttempted = false;
    std::optional<std::string> before;
};

// Built anew for each outcome, so it shows the boxes as they stand then: "before" is null until
// the name has been read, and "focus_restoration" follows the write flag.
json renameStripEvidence(const RenameBoxes& boxes) {
    return {{"operation", "mixer.rename_exact"},
            {"before", boxes.before ? json(*boxes.before) : json(nullptr)},
            {"write_attempted", boxes.writeAttempted},
            {"coupling_qualified", false},
            {"focus_restoration", boxes.writeAttempted ? "not_restored" : "not_attempted"}};
}

// The same row gives two kinds of result. Before any mouse-down it is an error with the text as
// its hint; afterwards it is a success result marked unverified, with the text moved into the
// evidence, because the strip may have been touched.
ChannelResult renameStripRefusal(int row, const RenameBoxes& boxes) {
    auto evidence = renameStripEvidence(boxes);
    if (boxes.writeAttempted) {
        evidence["hint"] = kRefusals[row];
        return ChannelResult::success(HonestContract::encodeUnverified(
            HonestContract::UnverifiedReason::Case::readbackUnavailable, evidence));
    }
    return ChannelResult::error(HonestContract::encodeFailure(
        HonestContract::FailureError::staleTargetReference, std::string(kRefusals[row]), evidence));
}

// An element that could not be read matches nothing, so a failed read counts as a changed element.
bool sameElement(const std::optional<AXElement>& a, const AXElement& b) {
    return a && *a == b;
}

std::optional<AXElement> focusedElement(const AXElement& application, const E::Runtime& runtime) {
    return H::readElementAttribute(application, "AXFocusedUIElement", runtime.ax);
}

// The strip's name as its Name field shows it: a read that succeeds with a name.
std::optional<std::string> shownName(const AXElement& strip, const E::Runtime& runtime) {
    // The outer optional says whether the read worked and the inner one whether there was a name;
    // both must hold.
    auto read = AXPluginInstanceIdentity::readStripNameField(strip, runtime.ax);
    if (!read || !*read)
        return std::nullopt;
    return **read;
}

bool noBlockingWindow(const E::Runtime& runtime) {
    return !E::censusReasonBlocks(E::blockingWindowCensus(runtime));
}

// The frame the clicks are aimed by, taken at its centre: x 100 and width 80 give 140. It is read
// once and later compared with the live frame.
struct Geometry {
    double x = 0, y = 0, width = 0, height = 0;
    double centreX() const { return x + width * 0.5; }
    double centreY() const { return y + height * 0.5; }
};

std::optional<Geometry> readGeometry(const AXElement& field, const E::Runtime& runtime) {
    auto position = H::readPosition(field, runtime.ax);
    auto size = H::readSize(field, runtime.ax);
    if (!position || !size)
        return std::nullopt;
    Geometry g{position->x, position->y, size->width, size->height};
    // A non-finite or empty frame has no usable centre, and NaN would also fail each later
    // equality test.
    if (!std::isfinite(g.x) || !std::isfinite(g.y) || !std::isfinite(g.width) || !std::isfinite(g.height))
        return std::nullopt;
    if (!(g.width > 0) || !(g.height > 0))
        return std::nullopt;
    return g;
}

// Compares exactly, without a tolerance, because the click point comes from the kept frame: a
// field that scrolled or was resized even slightly counts as changed.
bool geometryUnchanged(const AXElement& field, const Geometry& kept, const E::Runtime& runtime) {
    auto position = H::readPosition(field, runtime.ax);
    auto size = H::readSize(field, runtime.ax);
    return position && size && position->x == kept.x && position->y == kept.y && size->width == kept.width &&
           size->height == kept.height;
}

// Asks what lies under the click point. Something drawn over the field, such as a menu or another
// window, answers with a different element and fails the test.
bool hitTestIs(const AXElement& application, const Geometry& g, const AXElement& field,
               const E::Runtime& runtime) {
    if (!runtime.ax.elementAtPosition)
        return false;
    auto hit = runtime.ax.elementAtPosition(application, g.centreX(), g.centreY());
    return hit && *hit && **hit == field;
}

// An unreadable answer is false for either expectation, so asking for "not settable" is not the
// same as negating "settable".
bool settable(const AXElement& element, const E::Runtime& runtime, bool expected) {
    if (!runtime.ax.attributeIsSettable)
        return false;
    auto answer = runtime.ax.attributeIsSettable(element, "AXValue");
    return answer && *answer == expected;
}

bool sameBytes(const std::optional<std::string>& a, const std::string& b) {
    return a && *a == b;
}

} // namespace

// Looks at the direct children only and demands exactly one text field whose trimmed description
// equals a known label form, ignoring case. No match, or two, gives nullopt instead of a guess.
std::optional<AXElement> AccessibilityChannel::findOwnedStripNameField(const AXElement& strip,
                                                                       const E::Runtime& runtime) {
    auto children = H::readChildrenResult(strip, runtime.ax);
    if (!children)
        return std::nullopt;
    const auto forms = AXLocalePolicy::stripNameFieldLabel().allLabels();
    std::optional<AXElement> found;
    int kept = 0;
    for (const auto& child : *children) {
        // A child whose role cannot be read ends the search, since it could be a second name field
        // and the match would no longer be known to be unique.
        auto role = H::readStringAttributeResult(child, "AXRole", runtime.ax);
        if (!role || !*role)
            return std::nullopt;
        if (**role != "AXTextField")
            continue;
        // The same holds for a text field with an unreadable description. One that is readable but
        // blank is simply not a candidate.
        auto description = H::readStringAttributeResult(child, "AXDescription", runtime.ax);
        if (!description || !*description)
            return std::nullopt;
        const auto trimmed = AXLocalePolicy::trimmed(**description);
        if (trimmed.empty())
            continue;
        for (const auto& form : forms) {
            if (AXLocalePolicy::equalIgnoringCase(trimmed, form)) {
                found = child;
                // The break after this keeps a child that matches several label forms from being
                // counted more than once.
                ++kept;
                break;
            }
        }
    }
    if (kept != 1)
        return std::nullopt;
    return found;
}

// Stopped means that both the play and the record checkbox were read as off. A missing window, a
// missing control bar or an unreadable state does not count as stopped.
bool AccessibilityChannel::isTransportObservablyStopped(const E::Runtime& runtime) {
    // Each call finds the window and the control bar again, so the record state does not rest on
    // elements gathered for the play state.
    auto read = [&](const AXLocalePolicy::LabelSet& label) -> E::TriState {
        auto window = E::findMainWindow(runtime);
        if (!window)
            return std::nullopt;
        auto bar = E::getControlBar(*window, runtime.ax);
        if (!bar)
            return std::nullopt;
        std::vector<AXElement> boxes;
        H::collectDescendantsByRole(*bar, std::string("AXCheckBox"), 4, runtime.ax, false, std::nullopt, {},
                                    {}, boxes);
        return E::readLabeledCheckboxState(boxes, label, runtime);
    };
    return read(AXLocalePolicy::transportPlayLabel()) == E::TriState(false) &&
           read(AXLocalePolicy::transportRecordLabel()) == E::TriState(false);
}

// Proves in one pass that the process, its focus, the strip, the main window, the document and the
// focused window are still those of the binding. The permission to continue is asked first and
// again last, because the reads between take time.
bool AccessibilityChannel::proveRenameSourceCustody(const E::Runtime& runtime, std::int32_t pid,
                                                    const AXMixerStripBinding::Binding& source,
                                                    const AXElement& application) {
    if (!operationMayContinueWriting())
        return false;
    // An unknown process id is an empty optional and never equals the expected one, so it fails
    // here too.
    if (!runtime.logicProPID || runtime.logicProPID() != std::optional(pid))
        return false;
    if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid))
        return false;
    if (!source.revalidate(runtime))
        return false;
    auto main = E::findMainWindowWithStatus(runtime);
    const auto* window = std::get_if<AXElement>(&main);
    if (!window || !(*window == source.window))
        return false;
    auto document = E::documentText(E::readWindowDocument(source.window, runtime));
    if (!document || *document != source.document)
        return false;
    // The held window must have the focus as well as being the main window, or input could go to
    // another window of the same application.
    if (!sameElement(H::readElementAttribute(application, "AXFocusedWindow", runtime.ax), source.window))
        return false;
    return operationMayContinueWriting();
}

// Returns the focused element instead of a plain yes, so that the caller can later require the
// very same element to have the focus right before the click.
std::optional<AXElement> AccessibilityChannel::proveSafeNameFieldFocus(const AXElement& application,
                                                                       const E::Runtime& runtime,
                                                                       const AXElement& strip,
                                                                       const AXElement& nameField) {
    auto focused = focusedElement(application, runtime);
    if (!focused)
        return std::nullopt;
    auto focus = classifyKeyboardFocus(*focused, runtime);
    if (focus.kind != LogicKeyboardFocus::Kind::notTextEditing) {
        // Text editing (or unknown) is safe only on the strip itself, its name field not yet editable.
        if (!(*focused == strip))
            return std::nullopt;
        // The focused element must also be a layout item and must still own exactly the name field
        // the caller found.
        if (H::readStringAttribute(strip, "AXRole", runtime.ax) != std::optional<std::string>("AXLayoutItem"))
            return std::nullopt;
        if (!sameElement(findOwnedStripNameField(strip, runtime), nameField))
            return std::nullopt;
        // A settable field is an editor that is already open, and clicking into it could disturb
        // text being typed.
        if (!settable(nameField, runtime, false))
            return std::nullopt;
    }
    // Focus is read again because it may have moved during the checks above.
    if (!sameElement(focusedElement(application, runtime), *focused))
        return std::nullopt;
    if (!operationMayContinueWriting())
        return std::nullopt;
    return focused;
}

// Runs in a fixed order: identify the strip and its name, prove that input is harmless,
// double-click, take hold of the editor, set the value, press Return, then watch for the new name.
// Each stage leaves with its own refusal row, and custody is proved again around the reads it
// depends on.
ChannelResult AccessibilityChannel::renameStripExact(const ChannelParams& params, const E::Runtime& runtime,
                                                     const AXMouseHelper::Runtime& mouse,
                                                     const std::function<bool()>& canPostEvents) {
    RenameBoxes boxes;
    auto refuse = [&](int row) { return renameStripRefusal(row, boxes); };

    // Request and source.
    if (params.size() != 2 || !params.contains("name") || !params.contains("expected_name"))
        return refuse(1);
    const std::string& name = params.at("name");
    const std::string& expected = params.at("expected_name");
    // validateRenameName returns a value when it turns the name down, so a result here means
    // refusal.
    if (TrackDispatcher::validateRenameName(name))
        return refuse(1);
    const auto held = AXMixerStripBinding::heldBinding();
    if (!held)
        return refuse(1);
    auto pidRead = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pidRead || !runtime.ax.axApp)
        return refuse(1);
    const std::int32_t pid = *pidRead;
    const AXElement app = runtime.ax.axApp(pid);
    // Called after a read as well as before it: a name or field read counts only if the strip was
    // still the held one when the read had finished.
    auto custody = [&] { return proveRenameSourceCustody(runtime, pid, *held, app); };

    // The same physical source with the exact expected name.
    if (!custody())
        return refuse(2);
    auto observed = shownName(held->strip, runtime);
    if (!observed || !custody())
        return refuse(2);
    // Stored before the comparison, so that a refusal for a wrong expected name reports the name
    // actually found.
    boxes.before = *observed;
    if (expected != *observed)
        return refuse(2);
    auto field = findOwnedStripNameField(held->strip, runtime);
    if (!field)
        return refuse(2);
    // Nothing needs typing, so this returns verified before the focus, window and transport
    // checks, with "write_attempted" still false.
    if (name == *observed)
        return ChannelResult::success(HonestContract::encodeVerified([&] {
            auto e = renameStripEvidence(boxes);
            e["observed"] = *observed;
            e["via"] = "no-op";
            e["reread_required"] = false;
            return e;
        }()));

    // Observability before any input.
    if (!proveSafeNameFieldFocus(app, runtime, held->strip, *field) || !noBlockingWindow(runtime) ||
        !isTransportObservablyStopped(runtime) || !runtime.ax.elementAtPosition)
        return refuse(3);
    // Read once and used for both clicks; the loop then demands that the live frame equals it each
    // time.
    auto geometry = readGeometry(*field, runtime);
    if (!geometry)
        return refuse(3);

    // The double click: click count 1, then 2, each proved just before it is posted.
    for (int clicks = 1; clicks <= 2; ++clicks) {
        // The event is prepared before the proofs, so that the work of building it does not come
        // between the last proof and the posting.
        auto prepared = mouse.prepareMouseClick
                            ? mouse.prepareMouseClick(geometry->centreX(), geometry->centreY(), clicks)
                            : std::nullopt;
        if (!prepared)
            return refuse(4);
        if (!isTransportObservablyStopped(runtime) || !noBlockingWindow(runtime))
            return refuse(4);
        auto accepted = proveSafeNameFieldFocus(app, runtime, held->strip, *field);
        if (!accepted || !custody())
            return refuse(4);
        // The field is searched for again rather than reused, since the strip may have rebuilt its
        // children.
        if (!sameElement(findOwnedStripNameField(held->strip, runtime), *field) || !custody())
            return refuse(4);
        // The old name must still be shown before the second click too; any other text means that
        // something else has changed the strip.
        auto shown = shownName(held->strip, runtime);
        if (!shown || !custody() || *shown != expected)
            return refuse(4);
        if (!geometryUnchanged(*field, *geometry, runtime) || !hitTestIs(app, *geometry, *field, runtime) ||
            !custody())
            return refuse(4);
        // Compares with the element accepted a few steps earlier, catching a focus change during
        // the name, frame and hit checks.
        if (!sameElement(focusedElement(app, runtime), *accepted))
            return refuse(4);
        if (!canPostEvents || !canPostEvents() || !operationMayContinueWriting())
            return refuse(4);
        // Set before the call because a postDown that reports failure does not show that nothing
        // arrived. From here on even a row 4 refusal in the second round is reported as
        // unverified.
        boxes.writeAttempted = true;
        if (!prepared->postDown || !prepared->postDown())
            return refuse(5);
        if (!prepared->postUp || !prepared->postUp())
            return refuse(6);
        // The pause stands between the two clicks only; after the second one the polling below
        // does the waiting.
        if (clicks == 1 && mouse.sleepMicros)
            mouse.sleepMicros(kBetweenClicksMicros);
    }

    // Acquiring the editor: the owned name field, settable and focused.
    std::optional<AXElement> editor;
    for (int poll = 0;; ++poll) {
        // Looked up in each round because the open editor may be another element than the field
        // that was clicked. It is accepted only when it is both settable and focused.
        auto candidate = findOwnedStripNameField(held->strip, runtime);
        if (candidate && settable(*candidate, runtime, true) &&
            sameElement(focusedElement(app, runtime), *candidate)) {
            editor = candidate;
            break;
        }
        // Checked only after a failed round. In a successful one, editorCurrent proves custody
        // before the value is set.
        if (!custody())
            return refuse(7);
        if (mouse.sleepMicros)
            mouse.sleepMicros(kPollMicros);
        if (poll + 1 >= kPolls)
            return refuse(8);
    }

    // The setter.
    auto editorCurrent = [&](const std::string& value) {
        // The same proof serves before the setter, with the old name, and after it, with the new
        // one. Custody is proved twice so that it encloses the reads of the field, its value and
        // its window, and focus is compared last.
        return isTransportObservablyStopped(runtime) && noBlockingWindow(runtime) && custody() &&
               sameElement(findOwnedStripNameField(held->strip, runtime), *editor) &&
               settable(*editor, runtime, true) &&
               [&] {
                   auto v = H::readStringAttributeResult(*editor, "AXValue", runtime.ax);
                   return v && sameBytes(*v, value);
               }() &&
               sameElement(H::readElementAttribute(*editor, "AXWindow", runtime.ax), held->window) &&
               custody() && sameElement(focusedElement(app, runtime), *editor);
    };
    // The editor must still hold the old name, so text that someone else has typed meanwhile is
    // not overwritten.
    if (!editorCurrent(expected) || !operationMayContinueWriting() || !operationMayContinueWriting())
        return refuse(9);
    // The setter's result is not looked at; the check below reads the value back. Without a setter
    // the old name stays in the editor, and as it differs from the new one, row 10 follows.
    if (runtime.ax.setAttributeValue)
        runtime.ax.setAttributeValue(*editor, "AXValue", AXValue(name));
    // Return is sent only once the editor is seen holding the new bytes, so that no other text is
    // committed.
    if (!editorCurrent(name) || !operationMayContinueWriting() || !canPostEvents || !canPostEvents() ||
        !operationMayContinueWriting())
        return refuse(10);
    if (mouse.postKeyEvent)
        mouse.postKeyEvent(kReturnKeyCode);

    // Verifying the commit: a name field that is no longer the editor shows the new bytes, twice.
    for (int poll = 0;; ++poll) {
        // The field must be a different element from the editor. An open editor shows the set text
        // as well, so reading it would not prove that the name was committed.
        auto committed = findOwnedStripNameField(held->strip, runtime);
        bool verified = committed && !(*committed == *editor) && custody();
        if (verified) {
            // Custody is proved on both sides of the comparison, so the name is known to come from
            // the held strip.
            auto first = shownName(held->strip, runtime);
            verified = first && custody() && *first == name && custody();
        }
        // A second full read guards against a name that shows for a moment and then reverts.
        if (verified) {
            auto second = shownName(held->strip, runtime);
            verified = second && custody() && *second == name && custody() && operationMayContinueWriting();
        }
        if (verified) {
            auto e = renameStripEvidence(boxes);
            e["observed"] = name;
            e["verify_source"] = "ax_same_physical_mixer_name";
            e["reread_required"] = true;
            return ChannelResult::success(HonestContract::encodeVerified(e));
        }
        // Row 11 says that the strip was lost and row 12 that it stayed but never showed the new
        // name twice; both are unverified, since input has already been sent.
        if (!custody())
            return refuse(11);
        if (mouse.sleepMicros)
            mouse.sleepMicros(kPollMicros);
        if (poll + 1 >= kPolls)
            return refuse(12);
    }
}

// Posts a single click on the name field after repeated proofs, without opening an editor or
// changing the name. A false result does not mean that nothing was posted, because a failing
// mouse-down or mouse-up returns false too.
bool AccessibilityChannel::clickHeldStripNameField(const AXMixerStripBinding::Binding& binding,
                                                   const std::string& expectedName,
                                                   const AXElement& expectedFocus, const E::Runtime& runtime,
                                                   const ExactTrackNameAdapter::NameFocusTransport& transport,
                                                   const std::function<bool()>& stop,
                                                   HeldSelectionAssociation& association,
                                                   const std::function<bool()>& hold) {
    auto gate = [&] {
        // An absent stop callback means that no stop is asked for, while an absent hold callback
        // further down fails the gate.
        if (stop && stop())
            return false;
        if (!association.isStillHeld())
            return false;
        if (!hold || !hold())
            return false;
        // A value from the checkpoint is a reason to stop, hence the negation.
        return !SessionPopulationObservation::checkAcquisitionCheckpoint();
    };
    if (!gate())
        return false;
    auto pidRead = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pidRead || !runtime.ax.axApp)
        return false;
    const std::int32_t pid = *pidRead;
    const AXElement app = runtime.ax.axApp(pid);
    // This element and its frame are the reference against which the proofs below compare fresh
    // lookups.
    auto field = findOwnedStripNameField(binding.strip, runtime);
    if (!field)
        return false;
    auto geometry = readGeometry(*field, runtime);
    if (!geometry || !runtime.ax.elementAtPosition)
        return false;
    auto prepared = transport.mouse.prepareMouseClick
                        ? transport.mouse.prepareMouseClick(geometry->centreX(), geometry->centreY(), 1)
                        : std::nullopt;
    if (!prepared)
        return false;

    // Gathers the facts that must hold at the moment of the click: same strip, same field, not
    // being edited, expected name, same frame, document and process, and play and record both off.
    auto proof = [&] {
        if (!binding.revalidate(runtime))
            return false;
        if (!sameElement(findOwnedStripNameField(binding.strip, runtime), *field))
            return false;
        // Checks ownership from the other side as well: the field itself must name the strip as
        // its parent.
        if (!sameElement(H::readElementAttribute(*field, "AXParent", runtime.ax), binding.strip))
            return false;
        if (!settable(*field, runtime, false))
            return false; // an open editor is never clicked
        auto value = H::readStringAttributeResult(*field, "AXValue", runtime.ax);
        if (!value || !sameBytes(*value, expectedName))
            return false;
        if (!geometryUnchanged(*field, *geometry, runtime))
            return false;
        auto document = E::documentText(E::readWindowDocument(binding.window, runtime));
        if (!document || *document != binding.document)
            return false;
        // Called without testing the callback, because the process id above could only have come
        // from it.
        if (runtime.logicProPID() != std::optional(pid))
            return false;
        if (!runtime.focusedApplicationPID || runtime.focusedApplicationPID() != std::optional(pid))
            return false;
        return E::readMainWindowCheckboxState(AXLocalePolicy::transportPlayLabel(), runtime) ==
                   E::TriState(false) &&
               E::readMainWindowCheckboxState(AXLocalePolicy::transportRecordLabel(), runtime) ==
                   E::TriState(false);
    };
    auto hit = [&] { return hitTestIs(app, *geometry, *field, runtime); };
    // Proof and hit test alternate, proof, hit, proof, hit, proof, with the gate before each. A
    // change during a hit test is therefore caught by the proof after it.
    if (!gate() || !proof())
        return false;
    if (!gate() || !hit())
        return false;
    if (!gate() || !proof())
        return false;
    if (!gate() || !hit())
        return false;
    if (!gate() || !proof())
        return false;
    if (!gate())
        return false;
    // Checked after the last proof, since the caller's expectation about focus must hold right up
    // to the click.
    if (!sameElement(focusedElement(app, runtime), expectedFocus))
        return false;
    if (!transport.canPostEvents || !transport.canPostEvents() || !operationMayContinueWriting())
        return false;
    // No release is sent for a press that was not accepted.
    if (!prepared->postDown || !prepared->postDown())
        return false;
    return prepared->postUp && prepared->postUp();
}

// Maps each operation name to a function that unpacks the context for its implementation. Where a
// handler dereferences the Logic runtime it tests it first; a new entry that dereferences it needs
// the same test.
AccessibilityChannel::HandlerTable AccessibilityChannel::builtInHandlers() {
    HandlerTable table;
    table["mixer.rename_exact"] = [](const HandlerContext& c) -> ChannelResult {
        // Uses the rename's own refusal instead of a plain error text, so a caller gets the same
        // evidence fields as for the other rename refusals.
        if (!c.logicRuntime)
            return renameStripRefusal(1, RenameBoxes{});
        // renameStripExact takes the mouse runtime by reference, so an absent one is replaced by a
        // default one; the callbacks in it are tested before use.
        return renameStripExact(c.params, *c.logicRuntime, c.mouseRuntime.value_or(AXMouseHelper::Runtime{}),
                                c.canPostEvents);
    };
    table["transport.goto_position"] = GoToPositionDialog::handler();
    // The send level write: the strip is the one the tool bound; the mouse runtime may be absent.
    table["mixer.set_send_level_verified"] = [](const HandlerContext& c) -> ChannelResult {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
        return SendLevelWrite::setSendLevelVerified(c.params, *c.logicRuntime, c.mouseRuntime, c.canPostEvents);
    };
    // The send bypass read and write: the strip is the one the tool bound for the request.
    for (const char* bypass : {"mixer.get_send_bypass_verified", "mixer.set_send_bypass_verified"})
        table[bypass] = [](const HandlerContext& c) -> ChannelResult {
            // Both names share this function, which does not capture the name: c.write is what
            // gets passed on to tell a read from a write.
            if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
            return SendBypass::sendBypassVerified(c.params, c.write, c.logicRuntime);
        };
    table["mixer.set_output_verified"] = [](const HandlerContext& c) -> ChannelResult {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
        // A dismissal supplied in the context takes precedence; otherwise samplePopupMenuState
        // fills the role.
        return setOutputVerified(c.params, *c.logicRuntime, c.timings,
                                 c.popupDismissal ? PopupDismiss(c.popupDismissal)
                                                  : PopupDismiss(VerifiedPluginChecks::samplePopupMenuState));
    };
    table["mixer.set_input_bus_verified"] = [](const HandlerContext& c) -> ChannelResult {
        if (!c.logicRuntime) return ChannelResult::error("Logic Pro's interface is not available");
        return setInputBusVerified(c.params, *c.logicRuntime, c.timings);
    };
    // The send writes: the strip and its pair are the ones the tool bound for the request.
    table["mixer.set_send_output_verified"] = [](const HandlerContext& c) -> ChannelResult {
        // The runtime is handed on as it is, possibly empty, unlike in the handlers that
        // dereference it.
        return setSendOutputVerified(c.params, c.logicRuntime, c.timings);
    };
    table["mixer.set_send_mode_verified"] = [](const HandlerContext& c) -> ChannelResult {
        return setSendModeVerified(c.params, c.logicRuntime, c.timings);
    };
    // The three verified routing reads: the strip is the one the tool bound for the request.
    for (const char* read : {"mixer.get_output_verified", "mixer.get_input_bus_verified",
                             "mixer.get_send_destination_verified"})
        table[read] = [](const HandlerContext& c) -> ChannelResult {
            // The request is needed as well as the runtime, because its kind selects the inputs
            // and it is dereferenced for the read itself.
            if (!c.logicRuntime || !c.routingRequest) return ChannelResult::error("Logic Pro's interface is not available");
            // The send row's ordinal is the request itself, not a write input.
            const ChannelParams inputs =
                c.routingRequest->kind == RoutingReadRequest::Kind::sendDestination ? ChannelParams{} : c.params;
            auto reading = runCheckedRoutingPopup(routingToolRead(*c.routingRequest, c.logicRuntime, c.timings, inputs));
            // Parsing with exceptions off turns malformed text into a discarded value, which is
            // not an object and so ends as an error. The original text is passed on unchanged
            // either way.
            auto body = nlohmann::json::parse(reading.result, nullptr, false);
            const bool success = body.is_object() && body.value("success", false);
            return success ? ChannelResult::success(reading.result) : ChannelResult::error(reading.result);
        };
    // One loop makes both entries; the flag is captured by value because the stored function
    // outlives the loop variable.
    for (const bool redo : {false, true})
        table[redo ? "edit.redo" : "edit.undo"] = [redo](const HandlerContext& c) -> ChannelResult {
            if (!c.logicRuntime)
                return ChannelResult::error("Logic Pro's interface is not available");
            return undoRedoThroughEditMenu(redo, *c.logicRuntime, bringLogicProToFront);
        };
    return table;
}

} // namespace corvane
