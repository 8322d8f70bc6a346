/*
 * Declares the types and operations for assigning a key chord to a Logic Pro command. A caller
 * passes consent, a chord and a Runtime of callbacks to run, and gets back one Outcome. Four of
 * its six alternatives carry an Evidence record, while ConfigInvalid and ConsentRequired have
 * none. The window operations below take the same Runtime, so application access can be replaced
 * by supplying other callbacks. Those that change Logic Pro's windows report either through a
 * return value or by writing into the Evidence passed to them.
 */
#pragma once

// The one-time, consented assignment of the record-arm chord to Logic Pro's "Toggle Track Record
// Enable" key command: test the chord first, and only when it arms nothing drive the Key Commands
// window (search, select, Learn by Key Label, post the chord, decline a conflict), put the window
// back as it was found, and prove the mapping by a live arm flip.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::ArmKeyCommandSetup {

// The value is stored in Evidence and turned into text by rawValue, so a new enumerator needs a
// spelling there too.
enum class WriteSource { none, existingMappingVerify, guiAssignment };
std::string_view rawValue(WriteSource source);

// A default-constructed result reads as unmapped, not as success. Build values through partial or
// of, which keep detail empty for every kind but partialRestore. Equality compares detail as well,
// so two partial restores with different details are unequal.
struct VerifyResult {
    enum class Kind { partialRestore, verified, unmapped, couldNotPost, environmentUnavailable };
    Kind kind = Kind::unmapped;
    std::string detail; // partialRestore only
    static VerifyResult partial(std::string detail) { return {Kind::partialRestore, std::move(detail)}; }
    static VerifyResult of(Kind kind) { return {kind, {}}; }
    bool operator==(const VerifyResult&) const = default;
};

// Plain bools start as false, while the optional fields start unset. That keeps "not recorded"
// apart from a recorded false or zero: matchCount 0 is a count of none, an unset matchCount is no
// count at all.
struct Evidence {
    WriteSource writeSource = WriteSource::none;
    bool configurationWriteAttempted = false;
    bool verificationMutationAttempted = false;
    bool restored = false;
    bool learnRestored = false;
    std::optional<bool> verifyRestored;
    bool windowOpened = false;
    bool searchTyped = false;
    std::optional<std::string> searchQuery;
    std::optional<std::string> matchIdentity;
    std::optional<std::int64_t> matchCount;
    bool selectionReadback = false;
    // Held as an optional because checkboxState can return nothing, and an unreadable checkbox
    // must not pass for one that is off.
    std::optional<bool> learnBefore;
    std::optional<bool> learnAfter;
    bool chordPosted = false;
    std::optional<bool> conflictObserved;
    bool closeConfirmed = false;
    std::optional<bool> armFlipObserved;
    bool operator==(const Evidence&) const = default;
};

// Carries a hint but no Evidence, unlike Failed, so code handling an Outcome cannot expect a
// record in every alternative.
struct ConfigInvalid {
    std::string hint;
    bool operator==(const ConfigInvalid&) const = default;
};
struct AlreadyConfigured {
    Evidence evidence;
    bool operator==(const AlreadyConfigured&) const = default;
};
struct ConfiguredAndVerified {
    Evidence evidence;
    bool operator==(const ConfiguredAndVerified&) const = default;
};
// Kept apart from ConfiguredAndVerified by type, with why holding the reason, so a caller has to
// handle the unproven case explicitly.
struct ConfiguredUnverified {
    std::string why;
    Evidence evidence;
    bool operator==(const ConfiguredUnverified&) const = default;
};
struct Failed {
    std::string stage;
    std::string hint;
    Evidence evidence;
    bool operator==(const Failed&) const = default;
};
struct ConsentRequired {
    bool operator==(const ConsentRequired&) const = default;
};
using Outcome =
    std::variant<ConfigInvalid, AlreadyConfigured, ConfiguredAndVerified, ConfiguredUnverified, Failed, ConsentRequired>;

// Each std::function here can be empty, and calling an empty one throws std::bad_function_call.
// Test a callback before use unless the caller is required to supply it.
struct Runtime {
    std::function<void()> activateLogic;
    std::function<bool()> logicIsFrontmost;
    std::function<bool(std::uint16_t keyCode, std::uint64_t flags)> postChord;
    std::function<bool(const std::string& text)> typeText;
    std::function<void(double seconds)> sleep;
    std::function<bool()> isCancelled;
    std::function<bool()> ownsGate;
    std::function<std::optional<std::string>()> uiLocale;
    AXHelpers::Runtime ax;
    AXLogicProElements::Runtime elements;
    std::function<VerifyResult(std::uint16_t keyCode, std::uint64_t flags)> verifyArmFlip;
};

// Event flag masks and the keys the setup knows.
inline constexpr std::uint64_t kControl = 0x40000;
// Each mask is a single separate bit, so modifiers combine with a bitwise or: kControl | kShift is
// 0x40000 | 0x20000 = 0x60000.
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint16_t kKeyE = 14;
inline constexpr std::uint16_t kKeyR = 15;
inline constexpr std::uint16_t kKeyK = 40;
inline constexpr std::uint16_t kEscape = 53;

// The chord arrives as a key code plus modifier mask, the same pair and types that postChord and
// verifyArmFlip take, so it can be handed on without conversion.
Outcome run(bool consent, std::uint16_t keyCode, std::uint64_t modifierFlags, const Runtime& runtime);
// Only the forward declaration of nlohmann::json is included above, so a source file that calls
// this must include the full JSON header itself.
nlohmann::json evidenceJSON(const Evidence& evidence);

// The transparent comparator std::less<> lets a string_view be looked up without first building a
// std::string.
const std::map<std::string, std::string, std::less<>>& localizedCommandNames();
std::optional<std::string> localizedCommandName(const std::optional<std::string>& localeCode);

// ---- Key Commands window operations ----

// Decided: the window is (true) or is not (false) the Key Commands window; nothing: undecided.
std::optional<bool> isKeyCommandsWindow(const AXElement& window, const Runtime& runtime);
std::optional<AXElement> findKeyCommandsWindow(const Runtime& runtime);
// Two limits bound the walk, depth and element count, so a deep or very wide window cannot make it
// run without end.
std::vector<AXElement> breadthFirstElements(const AXElement& root, int maxDepth, std::size_t maxCount,
                                             const Runtime& runtime);
std::optional<std::string> rowText(const AXElement& element, const Runtime& runtime);
std::vector<AXElement> matchingCommandRows(const std::vector<AXElement>& elements,
                                           const std::optional<AXElement>& searchField, const Runtime& runtime);
AXElement selectRow(const AXElement& element, const Runtime& runtime);
// Three-valued: test has_value before the state, since using the optional itself as a condition
// asks whether the box could be read, not whether it is ticked.
std::optional<bool> checkboxState(const AXElement& element, const Runtime& runtime);
bool isLearnByKeyLabelCheckbox(const AXElement& element, const Runtime& runtime);
bool isFocusedWindow(const AXElement& window, const Runtime& runtime);
std::vector<AXElement> dialogWindows(const Runtime& runtime);
// Takes the dialogs seen earlier as an argument, so the caller must capture dialogWindows
// beforehand; the list cannot be rebuilt once a new dialog is up.
std::optional<AXElement> findConflictDialog(const AXElement& keyCommandsWindow,
                                            const std::vector<AXElement>& dialogsBefore, const Runtime& runtime);
std::string dialogText(const AXElement& dialog, const Runtime& runtime);
bool dismissConflictDialog(const AXElement& dialog, const AXElement& keyCommandsWindow,
                           const std::vector<AXElement>& dialogsBefore, const Runtime& runtime);
bool closeKeyCommandsWindow(const AXElement& keyCommandsWindow, const Runtime& runtime);
// Returns nothing, so its result reaches the caller through evidence alone; use
// closeKeyCommandsWindow where a direct answer is needed.
void closeWindowAndRecord(const AXElement& keyCommandsWindow, Evidence& evidence, const Runtime& runtime);
// learnBefore is a plain bool, so an unset checkboxState has to be dealt with before this call.
void restoreLearnAndClose(const AXElement& checkbox, bool learnBefore, const AXElement& keyCommandsWindow,
                          Evidence& evidence, const Runtime& runtime);
std::string chordDescription(std::uint16_t keyCode, std::uint64_t modifierFlags);

// The lower-case button titles that decline a chord conflict.
const std::set<std::string, std::less<>>& dismissButtonLabels();

} // namespace corvane::ArmKeyCommandSetup
