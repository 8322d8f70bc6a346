/*
 * Declares a two-stage setup of a control surface and the window searches it is built on. First
 * drive works through the Runtime callbacks and returns a DriveOutcome. Then outcome takes that
 * value together with an EffectVerdict from the caller and gives the final Outcome. Failed and
 * ConsentRequired belong to both variants, and Evidence travels inside every alternative except
 * ConsentRequired. The searches work on live elements, so what they return depends on which
 * windows and menus are open at that moment.
 */
#pragma once

// The one-time, consented installation of the emulated "Mackie Control" surface in Logic Pro's
// Control Surface Setup window, driven through Accessibility the way a user would (no mouse). Every
// step leaves evidence; every run ends in a stage name with a hint for the user.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::ControlSurfaceSetup {

// The surface's own port pair as Logic Pro lists it, and the device the setup installs.
inline constexpr std::string_view kPortName = "Corvane-MCU-Internal";
// Compared for exact equality with the picker's second column and with the model shown in the
// Setup window, so a changed character makes both checks fail.
inline constexpr std::string_view kDeviceModel = "Mackie Control";
inline constexpr std::string_view kDeviceManufacturer = "Loud Technologies / Mackie";

// The text from rawValue can be turned back by writeSourceFromRaw, so both functions must learn
// any enumerator added here.
enum class WriteSource { none, existingBindingVerify, portsBound, deviceInstalled };
std::string_view rawValue(WriteSource source);
std::optional<WriteSource> writeSourceFromRaw(std::string_view raw);

// Unset optionals mean that a step was not reached or gave no reading, which differs from a
// recorded 0 or an empty string. Drive passes this by reference while it works and copies it into
// the outcome.
struct Evidence {
    WriteSource writeSource = WriteSource::none;
    bool configurationWriteAttempted = false;
    bool setupWindowOpened = false;
    std::optional<std::int64_t> setupMenuCandidates;
    std::optional<std::string> wrongWindowOpened;
    bool installWindowOpened = false;
    std::optional<std::int64_t> deviceRowMatches;
    bool selectionReadback = false;
    bool addPressed = false;
    std::optional<std::string> modelAfterInstall;
    std::optional<std::string> outputPortBefore;
    std::optional<std::string> outputPortAfter;
    std::optional<std::string> inputPortBefore;
    std::optional<std::string> inputPortAfter;
    bool setupWindowClosed = false;
    // Drive leaves this unset, as reading the window cannot show whether the surface works; it
    // belongs to the effect check that follows.
    std::optional<bool> mcuEffectObserved;
    bool operator==(const Evidence&) const = default;
};

// The stage is a fixed machine-readable word such as "bind_port", while the hint is a sentence for
// the user. Being in both variants, the same type serves either stage.
struct Failed {
    std::string stage;
    std::string hint;
    Evidence evidence;
    bool operator==(const Failed&) const = default;
};
struct ConsentRequired {
    bool operator==(const ConsentRequired&) const = default;
};

// Drive returns this when the model and both ports already read as wanted, so no port was changed
// and nothing installed.
struct AlreadyConfigured {
    Evidence evidence;
    bool operator==(const AlreadyConfigured&) const = default;
};
// Means that both ports read back correctly, which is all drive can confirm; the verdict on the
// effect is still to come.
struct Configured {
    Evidence evidence;
    bool operator==(const Configured&) const = default;
};
using DriveOutcome = std::variant<AlreadyConfigured, Configured, Failed, ConsentRequired>;

struct AlreadyBound {
    Evidence evidence;
    bool operator==(const AlreadyBound&) const = default;
};
struct ConfiguredAndVerified {
    Evidence evidence;
    bool operator==(const ConfiguredAndVerified&) const = default;
};
struct ConfiguredUnverified {
    std::string note;
    Evidence evidence;
    bool operator==(const ConfiguredUnverified&) const = default;
};
using Outcome = std::variant<AlreadyBound, ConfiguredAndVerified, ConfiguredUnverified, Failed, ConsentRequired>;

// Empty tag types that matter only as alternatives of EffectVerdict. They define no equality, so
// inspect a verdict with std::visit or std::holds_alternative and not with ==.
struct Observed {};
struct NotObserved {};
struct Unverified {
    std::string note;
};
using EffectVerdict = std::variant<Observed, NotObserved, Unverified>;

// The four callbacks may be left empty: drive then skips activation and waiting, and treats the
// run as neither cancelled nor without the gate.
struct Runtime {
    std::function<void()> activateLogic;
    std::function<void(double seconds)> sleep;
    std::function<bool()> isCancelled;
    std::function<bool()> ownsGate;
    AXHelpers::Runtime ax;
    AXLogicProElements::Runtime elements;
};

DriveOutcome drive(bool consent, const Runtime& runtime);
// Receives no Runtime, so it has just the two values to work from, and the effect must be observed
// before it is called.
Outcome outcome(const DriveOutcome& drive, const EffectVerdict& verdict);
nlohmann::json evidenceJSON(const Evidence& evidence);

// ---- Window walks (each reads through the runtime) ----

std::vector<AXElement> logicWindows(const Runtime& runtime);
// Depth counts levels below the root, which is itself left out: 1 means direct children only.
std::vector<AXElement> descendants(const AXElement& root, int depth, const Runtime& runtime);
std::optional<AXElement> findWindow(const AXLocalePolicy::LabelSet& labels, const Runtime& runtime);
std::vector<AXElement> setupMenuCandidates(const Runtime& runtime);
// True once no listed window has the same title, false if there is no close button or the wait
// runs out.
bool closeWindow(const AXElement& window, const Runtime& runtime);
std::vector<AXElement> labelledControls(const AXElement& window, const AXLocalePolicy::LabelSet& labels,
                                        const Runtime& runtime);
std::optional<std::string> readLabelledValue(const AXElement& window, const AXLocalePolicy::LabelSet& labels,
                                             const Runtime& runtime);
std::optional<AXElement> labelledPopUp(const AXElement& window, const AXLocalePolicy::LabelSet& labels,
                                       const Runtime& runtime);
std::optional<AXElement> findOpenMenuItem(const AXLocalePolicy::LabelSet& labels, const Runtime& runtime);
// Give siblingTitle when several menus could hold the same item; unset, it accepts the first menu
// containing itemTitle.
std::optional<AXElement> findMenuItem(std::string_view itemTitle, const std::optional<std::string>& siblingTitle,
                                      const Runtime& runtime);

// Chooses its text from the evidence alone, so call it after the install attempt has filled that
// in.
std::string installFailureHint(const Evidence& evidence);
std::string wrongWindowNote(const Evidence& evidence);

} // namespace corvane::ControlSurfaceSetup
