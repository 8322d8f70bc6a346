/*
 * Answers two one-time setup commands for Logic: binding the Mackie Control surface to the
 * server's ports, and assigning a key chord to the record-arm command. Each command checks
 * consent, starts a trace, calls the setup through a front of replaceable functions and turns the
 * outcome variant into a tool result; past consent, a return has to pass through
 * CommandTraces::finish. The live fronts supply the production functions, which hand
 * accessibility, keyboard and timing callbacks to the setup code. Cancellation and gate ownership
 * are read from the current OperationTraceContext.
 */
#include "Corvane/Tools/Setup/SystemSetupCommands.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Setup/SystemSetupConsent.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane::SystemDispatcher {

namespace {

using json = nlohmann::json;
using HonestContract::FailureError;

// Consent is the exact string "true": a JSON boolean, "True" or a missing key counts as a refusal.
// The type is tested before get, which throws on a value that is not a string.
bool consented(const json& params) {
    if (!params.is_object()) return false;
    auto it = params.find("consent");
    return it != params.end() && it->is_string() && it->get<std::string>() == "true";
}

// The evidence keys of an answer given before any configuration write was tried, so that a caller
// can tell a refusal from a setup that failed halfway.
json noWriteKeys(const std::string& stage) {
    return json{{"stage", stage},
                {"write_source", "none"},
                {"write_attempted", false},
                {"configuration_write_attempted", false}};
}

// Both names serve the consent wording alone; the drive is not given them, so a change here does
// not change what gets bound.
constexpr std::string_view surfaceName = "Mackie Control";
constexpr std::string_view portName = "Corvane-MCU-Internal";

ToolResult controlSurfaceConsentRequired() {
    return makeFailureToolResult(
        FailureError::consentRequired,
        "One-time setup installs the \"" + std::string(surfaceName) + "\" control surface into Logic and binds its "
        "Output and Input ports to \"" + std::string(portName) + "\", which is what makes every MCU operation take "
        "effect. The server drives Logic's Control Surface Setup window on your behalf (no mouse). Re-run with "
        "consent:\"true\" to proceed.",
        noWriteKeys("consent"));
}

ToolResult result(std::string text, bool isError) { return makeToolResult(std::move(text), isError); }

bool requestCancelled() {
    auto context = OperationTraceContext::current();
    return context && context->cancellationRequested();
}

// Code outside a request has no gate to lose, so the answer is true. Inside one it holds only for
// the moment of the call and has to be asked again before further input.
bool requestOwnsGate() {
    auto context = OperationTraceContext::current();
    return !context || context->ownsGate();
}

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void activateLogic() {
    auto processes = ProcessUtils::Runtime::live();
    ProcessUtils::activateLogicPro(processes);
    ProcessUtils::activateLogicProViaSystemEvents(processes);
}

std::shared_ptr<platform::EventSystem> liveEvents() {
    auto host = platform::PlatformHost::live();
    return host ? host->events() : nullptr;
}

// The mouse runtime is built on the first call and kept for the life of the process, event system
// included. False when it has no function for flagged keys, otherwise that function's own answer.
bool postChord(std::uint16_t keyCode, std::uint64_t flags) {
    static const AXMouseHelper::Runtime mouse = AXMouseHelper::Runtime::live(
        liveEvents(), std::nullopt, 0, [](std::uint32_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); });
    return mouse.postFlaggedKeyEvent && mouse.postFlaggedKeyEvent(keyCode, flags);
}

// Types each UTF-16 unit as a key pair carrying that unit, checking before each pair that the request
// may still go on; false when it had to stop.
bool typeText(const std::string& text) {
    auto events = liveEvents();
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        // The lead byte gives the number of continuation bytes, and the mask strips its length
        // bits: 0xE2 has extra 2 and mask 0x0F, which leaves 0x02. The bound on i + k below keeps
        // a text cut off inside a sequence from being read past its end.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
        i += 1 + extra;
        // Above 0xFFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper
        // bits give 0xD83D and lower ten bits 0xDE00. The halves are typed as two key pairs.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
    for (char16_t unit : units) {
        // Asked for each unit, as the text takes at least 12 ms per unit and the request can be
        // cancelled or lose the gate in between. Units already typed stay typed.
        if (requestCancelled() || !requestOwnsGate()) return false;
        if (!events) continue;
        auto source = events->createSource(platform::EventSourceState::combinedSession);
        if (!source) continue;
        auto down = events->createKeyboardEvent(&*source, 0, true);
        auto up = events->createKeyboardEvent(&*source, 0, false);
        if (!down || !up) continue;
        // A combined-session source can carry modifiers that are held down at the moment; clearing
        // the flags keeps a held Command from turning text into shortcuts. The key code is 0 for
        // each unit, and the character comes from unicodeText.
        down->flags = 0;
        up->flags = 0;
        down->unicodeText = std::u16string(1, unit);
        up->unicodeText = std::u16string(1, unit);
        events->post(platform::EventTapLocation::hid, *down);
        events->post(platform::EventTapLocation::hid, *up);
        sleepSeconds(0.012);
    }
    return true;
}

// Without an observer the answer is false, so unknown ownership is treated like ownership by
// another application.
bool logicOwnsKeyboard() {
    const auto& elements = AXLogicProElements::Runtime::live();
    if (!elements.observeFrontmost) return false;
    return elements.observeFrontmost().reason == ProcessUtils::KeyboardOwnershipObservation::Reason::logicOwnsKeyboard;
}

} // namespace

// ---- setup_control_surface ----

ControlSurfaceSetup::EffectVerdict awaitMCUEffect(const std::optional<Date>& baseline,
                                                  const std::function<MCUConnectionState()>& connection,
                                                  const std::function<void(double seconds)>& sleep) {
    // Feedback has to be strictly later than the baseline, so a message received before it proves
    // nothing. With no baseline, any feedback on a connected surface is enough.
    auto seen = [&] {
        const auto state = connection();
        return state.isConnected && state.lastFeedbackAt && (!baseline || *state.lastFeedbackAt > *baseline);
    };
    if (seen()) return ControlSurfaceSetup::Observed{};
    // The connection is read at 0 s and after each of the first 19 pauses, up to 4.75 s; the
    // twentieth pause brings the wait to 5 s and ends in NotObserved without another read.
    for (int pause = 0; pause < 20; ++pause) {
        if (sleep) sleep(0.25);
        if (pause < 19 && seen()) return ControlSurfaceSetup::Observed{};
    }
    return ControlSurfaceSetup::NotObserved{};
}

ToolResult controlSurfaceOutcomeResult(const ControlSurfaceSetup::Outcome& outcome) {
    using namespace ControlSurfaceSetup;
    // The branch is picked at compile time from the alternative's type. The last else takes the
    // alternatives not named above it, so a new one added to Outcome would be reported as verified
    // until it gets its own branch.
    return std::visit(
        [](const auto& o) -> ToolResult {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, ConsentRequired>) {
                return controlSurfaceConsentRequired();
            } else if constexpr (std::is_same_v<T, Failed>) {
                json extra = evidenceJSON(o.evidence);
                extra["stage"] = o.stage;
                // Taken from the evidence, since a failed drive can have stopped before or after
                // its first write.
                extra["write_attempted"] = o.evidence.configurationWriteAttempted;
                return makeFailureToolResult(FailureError::axWriteFailed, o.hint, extra);
            } else if constexpr (std::is_same_v<T, ConfiguredUnverified>) {
                json extra = evidenceJSON(o.evidence);
                extra["detail"] = "Setup steps ran, but the binding is UNPROVEN — " + o.note + ".";
                // Steps that ran without proof are not an error: isError is false, and the doubt
                // is carried by the unverified encoding and the detail.
                return result(HonestContract::encodeUnverified({}, extra), false);
            } else {
                json extra = evidenceJSON(o.evidence);
                extra["verified"] = true;
                extra["detail"] = std::is_same_v<T, AlreadyBound>
                                      ? "The control surface was already installed with both ports bound, and a real "
                                        "MCU operation was observed to take effect. No configuration was written."
                                      : "Control surface configured through Logic's Setup window and confirmed by a "
                                        "real MCU operation taking effect.";
                return result(HonestContract::encodeVerified(extra), false);
            }
        },
        outcome);
}

// The front's connection and runDrive must be set, as they are called unchecked; a missing
// ensureMCUStarted becomes a portUnavailable answer instead.
ToolResult setupControlSurface(const json& params, const ControlSurfaceSetupFront& front) {
    if (!consented(params)) return controlSurfaceConsentRequired();
    // Past consent every answer, the start refusal included, ends the command's trace.
    const auto trace = CommandTraces::start(ToolID::logicSystem, "setup_control_surface");
    if (auto failure = front.ensureMCUStarted ? front.ensureMCUStarted() : std::optional<std::string>("MCU channel is not registered")) {
        return CommandTraces::finish(makeFailureToolResult(FailureError::portUnavailable, *failure,
                                                           json{{"stage", "mcu_start"}, {"write_attempted", false}}),
                                     trace);
    }
    // Read before the drive, so that feedback the drive itself provokes is later than the baseline
    // and can count as proof.
    const auto baseline = front.connection().lastFeedbackAt;
    const auto drive = front.runDrive();
    ControlSurfaceSetup::EffectVerdict verdict = ControlSurfaceSetup::NotObserved{};
    // Only a drive that ended in a configured state is worth the polling of up to 5 s; after other
    // results the verdict stays NotObserved.
    if (std::holds_alternative<ControlSurfaceSetup::AlreadyConfigured>(drive) ||
        std::holds_alternative<ControlSurfaceSetup::Configured>(drive))
        verdict = awaitMCUEffect(baseline, front.connection, front.sleep);
    return CommandTraces::finish(controlSurfaceOutcomeResult(ControlSurfaceSetup::outcome(drive, verdict)), trace);
}

ControlSurfaceSetup::DriveOutcome runMCUSetup(bool consent) {
    ControlSurfaceSetup::Runtime runtime;
    runtime.activateLogic = activateLogic;
    runtime.sleep = sleepSeconds;
    runtime.isCancelled = requestCancelled;
    runtime.ownsGate = requestOwnsGate;
    runtime.elements = AXLogicProElements::Runtime::live();
    runtime.ax = runtime.elements.ax;
    return ControlSurfaceSetup::drive(consent, runtime);
}

// The callbacks hold their own copies of the router and cache handles and do not refer to
// dependencies later. Without a router ensureMCUStarted stays empty, which setupControlSurface
// reports as an unregistered channel.
ControlSurfaceSetupFront liveControlSurfaceSetupFront(const HandlerDependencies& dependencies) {
    ControlSurfaceSetupFront front;
    if (auto router = dependencies.router) front.ensureMCUStarted = [router] { return router->ensureMCUStarted(); };
    auto cache = dependencies.cache;
    // The state is copied out inside isolated, so the caller compares a snapshot that later
    // updates do not change. Without a cache it is a default state.
    front.connection = [cache] {
        if (!cache) return MCUConnectionState{};
        return cache->isolated([](StateCache::Isolated& state) { return state.mcuConnection; });
    };
    // Consent is passed as true because setupControlSurface calls runDrive only past its own
    // consent check.
    front.runDrive = [] { return runMCUSetup(true); };
    front.sleep = sleepSeconds;
    return front;
}

// ---- setup_arm_key ----

ToolResult armKeyOutcomeResult(const ArmKeyCommandSetup::Outcome& outcome, std::uint16_t keyCode,
                               std::uint64_t flags) {
    using namespace ArmKeyCommandSetup;
    const std::string chord = chordDescription(keyCode, flags);
    const std::string command = "Toggle Track Record Enable";
    return std::visit(
        [&](const auto& o) -> ToolResult {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, ConsentRequired>) {
                json extra = noWriteKeys("consent");
                extra["chord"] = chord;
                return makeFailureToolResult(FailureError::consentRequired,
                                             "One-time setup assigns Logic's \"Toggle Track Record Enable\" command to " +
                                                 chord + " so tracks arm coordinate-free. Re-run with "
                                                         "consent:\"true\" to proceed.",
                                             extra);
            } else if constexpr (std::is_same_v<T, ConfigInvalid>) {
                json extra = noWriteKeys("arm_key_config_invalid");
                extra["chord"] = chord;
                return makeFailureToolResult(FailureError::armKeyConfigInvalid, o.hint, extra);
            } else if constexpr (std::is_same_v<T, Failed>) {
                // Evidence goes in first and the fixed keys after it, so stage, chord and
                // write_attempted replace evidence keys of the same name.
                json extra = evidenceJSON(o.evidence);
                extra["stage"] = o.stage;
                extra["chord"] = chord;
                extra["write_attempted"] = o.evidence.configurationWriteAttempted;
                return makeFailureToolResult(FailureError::axWriteFailed, o.hint, extra);
            } else if constexpr (std::is_same_v<T, ConfiguredUnverified>) {
                json extra = evidenceJSON(o.evidence);
                extra["chord"] = chord;
                extra["command"] = command;
                extra["detail"] = "Setup steps ran, but the assignment is UNPROVEN — " + o.why + ".";
                return result(HonestContract::encodeUnverified({}, extra), false);
            } else {
                json extra = evidenceJSON(o.evidence);
                extra["chord"] = chord;
                extra["command"] = command;
                extra["verified"] = true;
                extra["detail"] = std::is_same_v<T, AlreadyConfigured>
                                      ? "Key-command mapping already configured and functionally verified; no "
                                        "key-command configuration write performed. Verification mutation was "
                                        "observed and restored."
                                      : "Key command assigned via the Key Commands GUI and confirmed by a live "
                                        "record-arm flip.";
                return result(HonestContract::encodeVerified(extra), false);
            }
        },
        outcome);
}

// Resolves the chord before the setup runs, so a bad environment value is refused with nothing
// written. The front's runArmKeySetup must be set, as it is called unchecked.
ToolResult setupArmKey(const json& params, const ArmKeySetupFront& front) {
    if (auto refusal = setupConsentRequiredResult(params)) return *refusal;
    // Past consent every answer, the chord refusals included, ends the command's trace.
    const auto trace = CommandTraces::start(ToolID::logicSystem, "setup_arm_key");
    // An unset variable is left out of the map instead of being stored as an empty text, which
    // keeps the two cases apart for the chord parser. A front with no environment function acts as
    // if both were unset.
    std::map<std::string, std::string> environment;
    for (const char* name : {"CORVANE_ARM_KEYCODE", "CORVANE_ARM_KEY_MODIFIERS"})
        if (auto value = front.environment ? front.environment(name) : std::nullopt) environment[name] = *value;
    auto chord = AccessibilityChannel::armChordFromEnvironment(environment);
    if (!chord) {
        const auto& error = chord.error();
        const std::string message =
            error.kind == AccessibilityChannel::ArmKeyConfigError::Kind::invalidKeyCode
                ? "CORVANE_ARM_KEYCODE '" + environmentValueExcerpt(error.value) + "' is not a valid decimal keycode."
                : "CORVANE_ARM_KEY_MODIFIERS has an unknown modifier token '" + environmentValueExcerpt(error.value) +
                      "'.";
        return CommandTraces::finish(
            makeFailureToolResult(FailureError::armKeyConfigInvalid, message, noWriteKeys("resolve_chord")), trace);
    }
    auto outcome = front.runArmKeySetup(true, chord->keyCode, chord->flags);
    return CommandTraces::finish(armKeyOutcomeResult(outcome, chord->keyCode, chord->flags), trace);
}

std::optional<std::string> menuBarLocale(const AXLogicProElements::Runtime& elements) {
    if (!elements.logicProPID || !elements.ax.axApp) return std::nullopt;
    auto pid = elements.logicProPID();
    if (!pid) return std::nullopt;
    auto bar = AXHelpers::readElementAttribute(elements.ax.axApp(*pid), "AXMenuBar", elements.ax);
    if (!bar) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& item : elements.ax.children ? elements.ax.children(*bar) : std::vector<AXElement>{})
        if (auto t = AXHelpers::readStringAttribute(item, "AXTitle", elements.ax)) titles.push_back(*t);
    // A bar without readable titles counts as a failed read and gives nothing; "und" is kept for
    // titles that were read but matched no language.
    if (titles.empty()) return std::nullopt;
    // The language whose forms of the common menu titles the bar shows most.
    const char* const menus[] = {"File", "Edit", "Track", "Navigate", "View", "Window"};
    // First the key for the translation lookup, then the code to answer; the two differ only for
    // Chinese, as in zh_CN and zh-CN.
    const std::pair<const char*, const char*> languages[] = {{"en", "en"}, {"ko", "ko"},       {"ja", "ja"},
                                                             {"de", "de"}, {"es", "es"},       {"fr", "fr"},
                                                             {"it", "it"}, {"pt", "pt"},       {"zh_CN", "zh-CN"},
                                                             {"zh_TW", "zh-TW"}};
    std::optional<std::string> best;
    int bestScore = 0;
    for (const auto& [language, code] : languages) {
        int score = 0;
        for (const char* menu : menus) {
            // A label without a translation falls back to its English form, so a language can also
            // score on a title shown in English.
            const std::string shown = AXLocalePolicy::translateLabel(menu, language).value_or(menu);
            if (std::find(titles.begin(), titles.end(), shown) != titles.end()) ++score;
        }
        // The strict test lets the earlier language win a tie: if en and de both score 3, en
        // stays, since 3 > 3 fails. A score of 0 is never taken, which leaves best empty.
        if (score > bestScore) {
            bestScore = score;
            best = code;
        }
    }
    return best ? best : std::optional<std::string>("und");
}

ArmKeyCommandSetup::Outcome runArmKeySetup(bool consent, std::uint16_t keyCode, std::uint64_t flags) {
    ArmKeyCommandSetup::Runtime runtime;
    runtime.activateLogic = activateLogic;
    runtime.logicIsFrontmost = logicOwnsKeyboard;
    runtime.postChord = postChord;
    runtime.typeText = typeText;
    runtime.sleep = sleepSeconds;
    runtime.isCancelled = requestCancelled;
    runtime.ownsGate = requestOwnsGate;
    // Has to be filled before uiLocale and verifyArmFlip are set, because both lambdas copy
    // elements at that moment.
    runtime.elements = AXLogicProElements::Runtime::live();
    runtime.ax = runtime.elements.ax;
    runtime.uiLocale = [elements = runtime.elements] { return menuBarLocale(elements); };
    // The flip test gets the same chord, activation, keyboard and gate functions as the setup. Its
    // pauses are counted in microseconds, while runtime.sleep counts in seconds.
    runtime.verifyArmFlip = [elements = runtime.elements](std::uint16_t key, std::uint64_t modifiers) {
        return AccessibilityChannel::runArmChordFlipTest(
            key, modifiers, elements, [](std::uint32_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); },
            postChord, activateLogic, logicOwnsKeyboard, requestOwnsGate);
    };
    return ArmKeyCommandSetup::run(consent, keyCode, flags, runtime);
}

ArmKeySetupFront liveArmKeySetupFront() {
    ArmKeySetupFront front;
    front.environment = [](const char* name) -> std::optional<std::string> {
        // The text is copied out at once, as the pointer from getenv can go stale when the
        // environment changes. Null means unset; an empty value is passed on as an empty string.
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    front.runArmKeySetup = runArmKeySetup;
    return front;
}

} // namespace corvane::SystemDispatcher
