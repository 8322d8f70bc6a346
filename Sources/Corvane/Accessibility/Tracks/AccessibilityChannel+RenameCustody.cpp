// The proofs a track rename passes before and after every read, press, write and key: the held
// target (window, project document, header, its index, its name field), the custody read of its
// name, the window and keyboard custody of a rename bound to a physical track, and the nine stages
// of the open rename editor's custody. They only read: each answers yes or no, and the rename turns
// a no into its own refusal.

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Tracks/ExactTrackNameAdapter.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Accessibility/Tracks/TrackRename.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using json = nlohmann::json;

// A failed read is never the same element, so an unreadable attribute fails the proof that asked
// for it.
bool same(const std::optional<AXElement>& a, const AXElement& b) { return a && *a == b; }

std::optional<std::int32_t> readLogicPID(const E::Runtime& runtime) {
    return runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
}

std::optional<std::int32_t> readFocusedPID(const E::Runtime& runtime) {
    return runtime.focusedApplicationPID ? runtime.focusedApplicationPID() : std::nullopt;
}

bool pidIs(const std::optional<std::int32_t>& read, std::int32_t held) { return read && *read == held; }

// Percent-escapes decoded; nothing for a malformed escape.
std::optional<std::string> percentDecoded(const std::string& text) {
    // Both digits must be present and hexadecimal. "Song%20One" becomes "Song One", while "Song%2"
    // and "Song%zz" give nothing. The check comes before std::stoi, which would throw on text
    // without digits.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        // Skips the two digits; the loop's own increment then steps past the percent sign.
        i += 2;
    }
    return out;
}

// The chooser-shaped title of a window is accepted only with a document behind it.
bool passesChooserTitle(const AXElement& window, const E::Runtime& runtime) {
    // An unreadable title is treated as empty. It then matches no chooser form and passes here,
    // leaving the decision to the other window proofs.
    const std::string title = TextRules::lowercased(H::readStringAttribute(window, "AXTitle", runtime.ax).value_or(""));
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels()) {
        // An empty form has to be skipped, because every title contains the empty string and each
        // window would look like a chooser. The first form that matches decides the answer.
        if (form.empty() || !TextRules::containsIgnoringCase(title, form)) continue;
        auto document = E::documentText(E::readWindowDocument(window, runtime));
        return document && !document->empty();
    }
    return true;
}

void logInfo(const std::string& message) { Log::info(message, Log::Subsystem::ax); }

} // namespace

// Answers yes whenever it cannot tell: no process, no application reader or no readable focus. The
// caller refuses on yes, so doubt about the commit never turns into success.
bool renameFieldStillEditing(const AXElement& field, const E::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return true;
    auto focused = H::readElementAttribute(runtime.ax.axApp(*pid), "AXFocusedUIElement", runtime.ax);
    return !focused || *focused == field;
}

// Works on the text alone and does not touch the disk, so symbolic links are not resolved.
// "/Users/a/../b//./Song.logicx" becomes "/Users/b/Song.logicx", a trailing slash is dropped, ".."
// at the root is ignored, and an empty path becomes "/".
std::string standardisedFilePath(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The bound includes the end position, so text ending in a slash yields one last empty
    // segment, which is dropped like any other.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments) out += "/" + s;
    return out.empty() ? "/" : out;
}

std::optional<std::string> heldDocumentPath(const std::string& documentText) {
    // A URL names its scheme first: letters, digits, "+", "-" or ".", starting with a letter.
    auto colon = documentText.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(documentText[0]))) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(documentText[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (!TextRules::equalsIgnoringCase(documentText.substr(0, colon), "file")) return std::nullopt;
    std::string rest = documentText.substr(colon + 1);
    std::string path = rest;
    if (rest.rfind("//", 0) == 0) {
        auto slash = rest.find('/', 2);
        std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        // The host is compared exactly: "LOCALHOST" is another host.
        if (!host.empty() && host != "localhost") return std::nullopt;
        path = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    // The query and fragment are cut before decoding, so an escaped "%23" in a file name survives
    // as "#" and does not end the path.
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path = path.substr(0, cut);
    if (path.empty() || path.front() != '/') return std::nullopt;
    auto decoded = percentDecoded(path);
    if (!decoded) return std::nullopt;
    return standardisedFilePath(*decoded);
}

// Gives the code units of UTF-16 in order, or nothing at all if any byte sequence is malformed; no
// partial result is returned.
std::optional<std::vector<std::uint16_t>> utf16CodeUnits(const std::string& text) {
    std::vector<std::uint16_t> units;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // This ICU macro moves the index past the character it read and sets a negative value for
        // an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        // Characters above U+FFFF become a surrogate pair. For U+1F3B5 the offset is 0xF3B5: its
        // upper bits, 0x3C, give 0xD83C, and its lower ten bits, 0x3B5, give 0xDFB5.
        if (c > 0xFFFF) {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return units;
}

// ---- Held target ----

std::optional<AXElement> AccessibilityChannel::trackNameFieldOfHeader(const AXElement& header,
                                                                      const E::Runtime& runtime,
                                                                      bool requireEditable) {
    auto field = E::findTextFieldOrStaticText(header, runtime);
    if (!field) return std::nullopt;
    // The lookup may also return static text, which shows a name but is no field, so the role is
    // checked here.
    if (H::readStringAttribute(*field, "AXRole", runtime.ax) != std::optional<std::string>("AXTextField"))
        return std::nullopt;
    if (!requireEditable) return field;
    auto settable = runtime.ax.attributeIsSettable ? runtime.ax.attributeIsSettable(*field, "AXValue") : std::nullopt;
    // Only a definite "not settable" leads to the further test below. An unreadable answer keeps
    // the field, and so does a read-only field whose value is not the number 0.
    if (settable != std::optional<bool>(false)) return field;
    // A field Logic Pro will not let anyone write whose value is the number 0 is no name field.
    auto number = H::readNumberAttributeResult(*field, "AXValue", runtime.ax);
    if (number && *number && **number == 0) return std::nullopt;
    return field;
}

// The central proof that the held header is still the same track in the same project. It returns
// the proven index and the header rows it was based on, so callers check the selection against
// that same reading and not a newer one. Any read that fails gives nothing.
std::optional<HeldTargetProof> AccessibilityChannel::proveHeldTarget(const HeldRenameTarget& target,
                                                                     const E::Runtime& runtime) {
    int index = target.index;
    // For a bound target the binding decides the current row, and the index held in the target is
    // not used as a fallback.
    if (target.binding) {
        auto stable = target.binding->stableHeaderIndex();
        if (!stable) return std::nullopt;
        index = *stable;
    }
    if (!operationMayContinueWriting()) return std::nullopt;
    // When a binding is current for this operation, its index must agree with the one being
    // proven. Without a current index this test has no say.
    if (auto bound = AXTrackBinding::currentIndex(); bound && *bound != index) return std::nullopt;
    if (!same(E::findMainWindow(runtime), target.window)) return std::nullopt;

    auto document = E::documentText(E::readWindowDocument(target.window, runtime));
    if (!document) return std::nullopt;
    auto shown = heldDocumentPath(*document);
    // Both sides are brought to the same form, so a trailing slash makes no difference. Only the
    // document side is percent-decoded; the expected path must be given as a plain path.
    if (!shown || *shown != standardisedFilePath(target.expectedProjectPath)) return std::nullopt;
    if (!passesChooserTitle(target.window, runtime)) return std::nullopt;

    auto candidates = E::readTrackHeaderCandidates(target.window, E::kTrackHeaderWalkDepth, runtime.ax);
    // A walk that was cut short could miss rows and shift those after them, so an incomplete list
    // is never used to match an index.
    if (!candidates.complete()) return std::nullopt;
    const auto& c = *candidates.candidates;
    auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (!rows.hasRows()) return std::nullopt;
    if (index < 0 || static_cast<std::size_t>(index) >= rows.rows.size()) return std::nullopt;
    // The row at the index must be the held element itself. An index alone would accept another
    // track that had moved into its place.
    if (!(rows.rows[static_cast<std::size_t>(index)] == target.header)) return std::nullopt;
    // A header listed twice would leave it unclear which row is meant, so it must occur exactly
    // once.
    if (std::count(rows.rows.begin(), rows.rows.end(), target.header) != 1) return std::nullopt;

    // Once a name field is held, the header must still lead to that same field. The test is
    // skipped while none is held, as when the rename editor is open elsewhere.
    if (*target.heldNameField) {
        auto field = trackNameFieldOfHeader(target.header, runtime, target.bound());
        if (!same(field, **target.heldNameField)) return std::nullopt;
    }
    // Every step above read the interface; the request may have lost its right to write meanwhile.
    if (!operationMayContinueWriting()) return std::nullopt;
    return HeldTargetProof{index, std::move(rows.rows)};
}

// The name is read between two full proofs, so it cannot come from a header that stopped being the
// target during the read. A failed read and a header without a name both give nothing.
std::optional<std::string> AccessibilityChannel::readHeldTargetName(const HeldRenameTarget& target,
                                                                    const E::Runtime& runtime) {
    if (!proveHeldTarget(target, runtime) || !operationMayContinueWriting()) return std::nullopt;
    auto name = E::readTrackHeaderName(target.header, runtime.ax);
    if (!name || !*name) return std::nullopt;
    if (!proveHeldTarget(target, runtime) || !operationMayContinueWriting()) return std::nullopt;
    return **name;
}

// Proves the target and, on request, that renaming it would touch no other track. The version
// without selection serves the steps that run before the track has been selected.
bool AccessibilityChannel::checkHeldRenameTarget(bool withSelection, const HeldRenameTarget& target,
                                                 const std::string& desiredName, const E::Runtime& runtime) {
    auto proof = proveHeldTarget(target, runtime);
    if (!proof || !operationMayContinueWriting()) return false;
    if (withSelection) {
        // Logic Pro renames every selected track: the target must be the only one.
        if (!isOnlySelectedHeader(proof->rows, runtime, proof->index)) return false;
        if (!target.bound()) {
            // Without a binding only its new name tells the target apart afterwards.
            for (std::size_t i = 0; i < proof->rows.size(); ++i) {
                if (static_cast<int>(i) == proof->index) continue;
                auto other = E::readTrackHeaderName(proof->rows[i], runtime.ax);
                // For an unbound target the new name must be unique. If the target is row 1 and
                // the wanted name is "Bass", a "Bass" in row 2 refuses, as does a row whose name
                // cannot be read, since it might be a duplicate.
                if (!other || !*other || **other == desiredName) return false;
            }
        }
    }
    return operationMayContinueWriting();
}

// The proof used while the selection is being changed, so it does not ask for the target to be
// selected yet. The binding is resolved before and after the shape and exposure checks, and both
// results must agree with each other and with the index the request named.
bool AccessibilityChannel::heldSelectionContinueCheck(const HeldRenameTarget& target, const std::string& expectedName,
                                                      const E::Runtime& runtime) {
    if (!target.binding) return false;
    const auto& binding = *target.binding;
    auto first = binding.resolveHeaderIndex(nullptr, true, std::nullopt);
    if (!first || !operationMayContinueWriting()) return false;
    auto disclosure = E::readDisclosureExpanded(binding.header, binding.runtime.ax);
    if (!disclosure.hasDisclosure || !binding.shape || !binding.shape->stackHeader) return false;
    // A header that gains or loses its disclosure control no longer matches the kind of track
    // recorded when the binding was made.
    if (*disclosure.hasDisclosure != *binding.shape->stackHeader) {
        // Sticky: once the header changed shape, this binding proves nothing any more.
        binding.shape->retire();
        return false;
    }
    if (binding.shape->retired()) return false;
    // Exposure is optional. Where it is tracked, a loss already observed refuses, and so does
    // exposure that is no longer intact.
    if (binding.exposure && (binding.exposure->observedLoss() || !binding.exposure->isIntact())) return false;
    auto second = binding.resolveHeaderIndex(nullptr, true, std::nullopt);
    if (!second || *second != *first || *second != target.index) return false;
    auto name = readHeldTargetName(target, runtime);
    return name && *name == expectedName;
}

// Applies to bound targets only; an unbound rename passes without any read. For a bound one Logic
// Pro must be the held process, be in front, own the keyboard and have the held window focused.
bool AccessibilityChannel::checkPhysicalRenameCustody(bool bound, const std::optional<AXElement>& application,
                                                      std::optional<std::int32_t> pid, const E::Runtime& runtime,
                                                      const std::function<bool()>& logicOwnsKeyboard,
                                                      const AXElement& window) {
    if (!bound) return true;
    auto refused = [] {
        logInfo("Physical exact rename refused window or keyboard custody before editor acquisition");
        return false;
    };
    if (!application || !pid) return refused();
    if (!pidIs(readLogicPID(runtime), *pid) || !pidIs(readFocusedPID(runtime), *pid)) return refused();
    if (!logicOwnsKeyboard || !logicOwnsKeyboard()) return refused();
    auto again = readLogicPID(runtime);
    // Equal process ids are not taken as enough: the element made from the fresh id must also
    // equal the one held since the start.
    if (!again || !runtime.ax.axApp || !(runtime.ax.axApp(*again) == *application)) return refused();
    auto focusedWindow = H::readElementAttribute(*application, "AXFocusedWindow", runtime.ax);
    if (!focusedWindow) return refused();
    if (!(*focusedWindow == window)) return refused();
    return true;
}

// ---- The open editor ----

namespace {

// One custody pass; the first stage that fails is logged by name.
bool editorCustodyPass(bool allowDesiredName, const RenameEditorCustody& c, const E::Runtime& runtime) {
    auto stage = [](const char* name) {
        logInfo(std::string("Ordinary rename editor custody unavailable: ") + name);
        return false;
    };
    if (!pidIs(readLogicPID(runtime), c.pid)) return stage("logic_process");
    if (!pidIs(readFocusedPID(runtime), c.pid)) return stage("focused_process");
    if (!c.logicOwnsKeyboard || !c.logicOwnsKeyboard()) return stage("keyboard_owner");
    auto again = readLogicPID(runtime);
    if (!again || !runtime.ax.axApp || !(runtime.ax.axApp(*again) == c.application)) return stage("application");
    if (!same(H::readElementAttribute(c.application, "AXFocusedUIElement", runtime.ax), c.editor))
        return stage("focused_editor");
    // Ties the editor to the held window. A focused text field in some other window of Logic Pro
    // fails here even if it shows the right text.
    if (!same(H::readElementAttribute(c.editor, "AXWindow", runtime.ax), c.target.window))
        return stage("editor_window");
    if (!AccessibilityChannel::checkHeldRenameTarget(true, c.target, c.desiredName, runtime))
        return stage("original_target");
    auto name = AccessibilityChannel::readHeldTargetName(c.target, runtime);
    // The old name always passes. The new one passes only when the caller allows it, which it does
    // after the value has been set, when the header may already have been updated.
    if (!name || !(*name == c.expectedName || (allowDesiredName && *name == c.desiredName)))
        return stage("original_name");
    if (!same(H::readElementAttribute(c.application, "AXFocusedUIElement", runtime.ax), c.editor))
        return stage("final_editor_focus");
    return true;
}

} // namespace

// Runs the whole pass twice with the text focus check between them. The focus is thus known to be
// a text editor at a moment enclosed by two proofs of target and editor.
bool AccessibilityChannel::checkRenameEditorCustody(bool allowDesiredName, const RenameEditorCustody& custody,
                                                    const E::Runtime& runtime) {
    if (!editorCustodyPass(allowDesiredName, custody, runtime) || !operationMayContinueWriting()) return false;
    // The focus must still be a text editor, proven between two full passes.
    auto focused = H::readElementAttribute(custody.application, "AXFocusedUIElement", runtime.ax);
    if (!focused || classifyKeyboardFocus(*focused, runtime).kind != LogicKeyboardFocus::Kind::textEditing)
        return false;
    return editorCustodyPass(allowDesiredName, custody, runtime) && operationMayContinueWriting();
}

// Returns the focus reading only if custody held on both sides of it; otherwise it answers
// "unreadable", so a caller cannot mistake lost custody for an ordinary focus state. The header
// must still bear the old name here.
AccessibilityChannel::LogicKeyboardFocus AccessibilityChannel::readRenameEditorFocus(const RenameEditorCustody& custody,
                                                                                     const E::Runtime& runtime) {
    const auto lost = LogicKeyboardFocus::unreadable(LogicKeyboardFocus::UnreadableStage::focusedElement);
    if (!editorCustodyPass(false, custody, runtime) || !operationMayContinueWriting()) return lost;
    auto reading = readLogicKeyboardFocus(runtime);
    if (!editorCustodyPass(false, custody, runtime) || !operationMayContinueWriting()) return lost;
    return reading;
}

// Turns a refusal into one of two results, depending on the write flag. With the flag down it is
// an error for a stale target, and a caller may conclude that nothing was changed. With the flag
// up it is a channel success whose content is marked unverified, with the message as its hint,
// because the name may or may not have changed.
ChannelResult AccessibilityChannel::exactRenameRefusal(const std::string& message, const RenameCells& cells) {
    logInfo("Exact rename refused: " + message);
    // Both shapes carry the last name read and the write flag. The name is null when the refusal
    // came before any name could be read.
    json fields{{"before", cells.before ? json(*cells.before) : json(nullptr)}, {"write_attempted", cells.writeAttempted}};
    if (cells.writeAttempted) {
        fields["hint"] = message;
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable, fields));
    }
    return ChannelResult::error(
        HonestContract::encodeFailure(HonestContract::FailureError::staleTargetReference, message, fields));
}

} // namespace corvane
