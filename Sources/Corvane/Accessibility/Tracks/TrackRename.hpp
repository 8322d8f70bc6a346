#pragma once

// The track rename's held facts and outcomes. A rename first records the exact interface objects it
// will work on (window, project document, header, its index, its name field, and once Logic Pro's own
// rename editor is open, the process, application and editor), then proves them again before and
// after every read, press, write and key. Names and paths compare by their UTF-8 bytes; elements by
// identity.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json_fwd.hpp>

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

// The held target of one rename, unchanged for its life; only the name-field cell is written, by
// the rename itself when it captures the field.
struct HeldRenameTarget {
    std::optional<AXTrackBinding::Binding> binding;
    int index = 0;
    AXElement window;
    std::string expectedProjectPath;
    AXElement header;
    std::shared_ptr<std::optional<AXElement>> heldNameField = std::make_shared<std::optional<AXElement>>();
    // A rename bound to a physical track; also demands an editable name field.
    bool bound() const { return binding.has_value(); }
};

// What a held-target proof answers: the proven header index and the rows it read.
struct HeldTargetProof {
    int index = 0;
    std::vector<AXElement> rows;
};

// The open rename editor's held facts.
struct RenameEditorCustody {
    std::int32_t pid = 0;
    AXElement application;
    std::function<bool()> logicOwnsKeyboard;
    AXElement editor;
    HeldRenameTarget target;
    std::string desiredName;
    std::string expectedName;
};

// How typing a name into a rename field ended.
struct RenameTypingOutcome {
    enum class Kind { focusNotReached, focusLost, keyPostFailed, completed };
    Kind kind = Kind::completed;
    int sent = 0; // UTF-16 code units posted (focusLost, keyPostFailed)
    std::optional<AccessibilityChannel::LogicKeyboardFocus> focus; // focusNotReached, focusLost

    static RenameTypingOutcome focusNotReached(AccessibilityChannel::LogicKeyboardFocus f) {
        return {Kind::focusNotReached, 0, std::move(f)};
    }
    static RenameTypingOutcome focusLost(int sent, AccessibilityChannel::LogicKeyboardFocus f) {
        return {Kind::focusLost, sent, std::move(f)};
    }
    static RenameTypingOutcome keyPostFailed(int sent) { return {Kind::keyPostFailed, sent, std::nullopt}; }
    static RenameTypingOutcome completed() { return {}; }
    bool operator==(const RenameTypingOutcome&) const = default;
};

// The two cells every refusal of a held rename reports: the name read before writing, and whether
// anything already reached Logic Pro (set once, never cleared).
struct RenameCells {
    std::optional<std::string> before;
    bool writeAttempted = false;
};

// The key posters and pause a rename types with (virtual in tests).
struct RenameKeys {
    std::function<bool(std::uint16_t keyCode)> postKey;
    std::function<bool(std::uint16_t codeUnit)> postCodeUnit;
    std::function<void(std::uint32_t micros)> sleep;
};

// The process services a rename uses: bringing Logic Pro to the front, and whether it owns the
// keyboard; the blocking pauses of the index road go through `sleep`.
struct RenameProcessHooks {
    std::function<void()> activateLogicPro;
    std::function<bool()> logicOwnsKeyboard;
    std::function<void(std::uint32_t micros)> sleep;
};

// A refusal once something already reached Logic Pro: State B "readback_unavailable" with
// "write_attempted" true, the refusal's code under "refused" and its message under "hint".
ChannelResult renameRefusalAfterWrite(HonestContract::FailureError error, const std::string& hint,
                                      nlohmann::json fields);

// The UTF-16 code units of UTF-8 text, in order (a scalar above U+FFFF gives its two surrogates);
// nothing for text that is not valid UTF-8.
std::optional<std::vector<std::uint16_t>> utf16CodeUnits(const std::string& text);

// The path of a document text that is a file URL on this host ("localhost", an empty or absent host,
// compared exactly), standardised, with no trailing "/"; nothing otherwise.
std::optional<std::string> heldDocumentPath(const std::string& documentText);
// A file path made a standardised file URL path the same way.
std::string standardisedFilePath(const std::string& path);

// Whether a header's name field still holds the keyboard after its commit was asked for: a field still
// being edited shows the text it was given whether Logic Pro committed it or not, and a focus that
// cannot be read proves no commit either.
bool renameFieldStillEditing(const AXElement& field, const AXLogicProElements::Runtime& runtime);

} // namespace corvane
