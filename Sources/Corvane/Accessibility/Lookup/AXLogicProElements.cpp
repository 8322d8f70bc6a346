#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/Events/Events.hpp"
#include "Platform/PlatformHost.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <thread>

namespace corvane::AXLogicProElements {

using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

// ---------------------------------------------------------------------------------------------
// Runtime

namespace {

ChannelResult runLiveAppleScript(const std::string& script, double limit) {
    return AppleScriptChannel::runOsascript(HostProcessRunner::live(), script, limit);
}

std::optional<WindowList> liveWindowList() { return HostPlatform::live().onScreenWindowList(); }

// One Escape press and release handed to `post`, each only when it could be made.
void postLiveEscape(const std::function<void(platform::EventSystem&, const platform::KeyboardEvent&)>& post) {
    auto host = platform::PlatformHost::live();
    if (!host) return;
    auto events = host->events();
    if (!events) return;
    auto source = events->createSource(platform::EventSourceState::hidSystem);
    const platform::EventSource* src = source ? &*source : nullptr;
    constexpr std::uint16_t kEscape = 53;
    if (auto down = events->createKeyboardEvent(src, kEscape, true)) post(*events, *down);
    if (auto up = events->createKeyboardEvent(src, kEscape, false)) post(*events, *up);
}

// Escape at the HID tap.
void livePopupMenuEscape() {
    postLiveEscape([](platform::EventSystem& events, const platform::KeyboardEvent& event) {
        events.post(platform::EventTapLocation::hid, event);
    });
}

// Escape posted to `pid` only.
void liveEscapeToProcess(std::int32_t pid) {
    postLiveEscape([pid](platform::EventSystem& events, const platform::KeyboardEvent& event) { events.postToPid(pid, event); });
}

std::optional<std::int32_t> liveLogicProPID() {
    if (auto app = LogicProTarget::findRunningLogicPro(LogicProTarget::Operations::live())) return app->pid;
    auto processes = ProcessUtils::Runtime::live();
    if (auto list = liveWindowList())
        if (auto pid = ProcessUtils::logicProPIDFromWindowList(*list, processes)) return pid;
    if (auto pid = ProcessUtils::logicProPID(processes)) return pid;
    return ProcessUtils::logicProPIDViaSystemEvents(processes);
}

}  // namespace

Runtime Runtime::make(std::function<std::optional<std::int32_t>()> logicProPID, AXHelpers::Runtime ax,
                      AppleScriptRunner runner) {
    Runtime r;
    r.logicProPID = std::move(logicProPID);
    r.ax = std::move(ax);
    AppleScriptRunner run = runner ? std::move(runner) : AppleScriptRunner(runLiveAppleScript);
    r.executeAppleScript = [run](const std::string& script) { return run(script, kDefaultAppleScriptLimit); };
    // The caller's time limit is passed on: a fixed limit would cut short, or outlast, what the
    // caller asked for.
    r.executeAppleScriptWithTimeout = run;
    r.onScreenWindowList = liveWindowList;
    r.postPopupMenuEscape = livePopupMenuEscape;
    r.postEscapeToProcess = liveEscapeToProcess;
    r.focusedApplicationPID = [] { return std::optional<std::int32_t>{}; };
    r.observeHost = [](std::int32_t) { return std::optional<ProcessUtils::LogicHostObservation>{}; };
    r.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    return r;
}

const Runtime& Runtime::live() {
    static const Runtime runtime = [] {
        Runtime r = make(liveLogicProPID, AXHelpers::Runtime::live([] {
                             auto host = platform::PlatformHost::live();
                             return host ? host->accessibility() : nullptr;
                         }));
        r.focusedApplicationPID = [] { return ProcessUtils::focusedApplicationPID(ProcessUtils::Runtime::live()); };
        r.observeFrontmost = [] {
            auto processes = ProcessUtils::Runtime::live();
            auto list = liveWindowList();
            if (!list) return ProcessUtils::KeyboardOwnershipObservation{};
            return ProcessUtils::readKeyboardOwnership(*list, ProcessUtils::focusedApplicationPID(processes), processes);
        };
        r.observeHost = [](std::int32_t pid) { return ProcessUtils::readLogicProVersion(pid, ProcessUtils::Runtime::live()); };
        return r;
    }();
    return runtime;
}

// ---------------------------------------------------------------------------------------------
// Main window

namespace {

bool isDialogSubrole(const std::optional<std::string>& subrole) {
    return subrole && (*subrole == "AXDialog" || *subrole == "AXSystemDialog");
}

std::vector<AXElement> nonDialogCandidates(const std::vector<AXElement>& windows, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    for (const auto& w : windows)
        if (!isDialogSubrole(AXHelpers::readStringAttribute(w, "AXSubrole", ax))) out.push_back(w);
    return out;
}

AXElement chooseAmong(const std::vector<AXElement>& candidates, const AXHelpers::Runtime& ax) {
    for (const auto& c : candidates)
        if (windowShowsTrackContent(c, ax)) return c;
    return candidates.front();
}

// The shared walk of the status-returning forms; `stage` texts feed the verified read.
ArrangeWindowVerifiedRead verifiedMainWindow(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return ArrangeWindowVerifiedRead::unreadable("app_root", "unavailable");
    const auto& ax = runtime.ax;
    AXElement app = ax.axApp(*pid);
    auto windows = AXHelpers::readElementsAttributeResult(app, "AXWindows", ax);
    bool fallBack = false;
    if (!windows) {
        if (!isMissing(windows.error())) return ArrangeWindowVerifiedRead::unreadable("AXWindows", windows.error().code());
        fallBack = true;
    } else if (!*windows || (*windows)->empty()) {
        fallBack = true;
    }
    if (!fallBack) {
        auto candidates = nonDialogCandidates(**windows, ax);
        if (candidates.empty()) return ArrangeWindowVerifiedRead::absent();
        if (candidates.size() == 1) return ArrangeWindowVerifiedRead::found(candidates.front());
        return ArrangeWindowVerifiedRead::found(chooseAmong(candidates, ax));
    }
    auto main = AXHelpers::readElementAttributeResult(app, "AXMainWindow", ax);
    if (!main) {
        if (isMissing(main.error())) return ArrangeWindowVerifiedRead::absent();
        return ArrangeWindowVerifiedRead::unreadable("AXMainWindow", main.error().code());
    }
    if (!*main) return ArrangeWindowVerifiedRead::absent();
    return ArrangeWindowVerifiedRead::found(**main);
}

}  // namespace

std::optional<AXElement> findMainWindow(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    const auto& ax = runtime.ax;
    AXElement app = ax.axApp(*pid);
    auto windows = AXHelpers::readElementsAttribute(app, "AXWindows", ax);
    if (windows) {
        auto candidates = nonDialogCandidates(*windows, ax);
        if (!candidates.empty()) return chooseAmong(candidates, ax);
    }
    return AXHelpers::readElementAttribute(app, "AXMainWindow", ax);
}

MainWindowStatus findMainWindowWithStatus(const Runtime& runtime) {
    auto read = verifiedMainWindow(runtime);
    switch (read.kind) {
    case ArrangeWindowVerifiedRead::Kind::found: return *read.window;
    case ArrangeWindowVerifiedRead::Kind::absent: return MainWindowNone{};
    case ArrangeWindowVerifiedRead::Kind::unreadable: break;
    }
    return MainWindowUnreadable{};
}

ArrangeWindowVerifiedRead readArrangeWindowVerified(const Runtime& runtime) { return verifiedMainWindow(runtime); }

WindowDocumentRead readWindowDocument(const AXElement& window, const Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (!ax.attributeValueResult) return std::unexpected(Status::malformedAttribute());
    auto value = AXHelpers::readAttributeResult(window, "AXDocument", ax);
    if (!value) {
        if (isMissing(value.error())) return DocumentAbsent{};
        return std::unexpected(value.error());
    }
    if (!*value || (*value)->isNull()) return DocumentAbsent{};
    if (auto text = (*value)->string()) return *text;
    return std::unexpected(Status::malformedAttribute());
}

std::optional<std::string> documentText(const WindowDocumentRead& read) {
    if (!read) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&*read)) return *text;
    return std::nullopt;
}

bool hasSelectedLayoutItem(const AXElement& element, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> items;
    for (const auto& child : ax.children(element))
        if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXLayoutItem") items.push_back(child);
    if (items.empty()) return false;
    auto selected = AXHelpers::readElementsAttribute(element, "AXSelectedChildren", ax);
    if (!selected) return false;
    for (const auto& s : *selected)
        for (const auto& item : items)
            if (s == item) return true;
    return false;
}

bool isTrackHeadersGroup(const AXElement& group, const AXHelpers::Runtime& ax) {
    if (hasSelectedLayoutItem(group, ax)) return true;
    auto description = AXHelpers::readStringAttribute(group, "AXDescription", ax);
    return AXLocalePolicy::trackHeaderRailLabel().matchesCollapsingWhitespace(description);
}

// The groups are tested in the order the depth-8 walk lists them; the walk ends at the first that
// passes, since one passing group decides.
bool windowShowsTrackContent(const AXElement& window, const AXHelpers::Runtime& ax) {
    return AXHelpers::firstDescendantByRoleWhere(window, "AXGroup", 8, ax, [&](const AXElement& group) {
               return isTrackHeadersGroup(group, ax);
           }).has_value();
}

// ---------------------------------------------------------------------------------------------
// Blocking dialogs

namespace {

std::mutex gSleepLock;
CensusSleep gCensusSleep;

// The census's pause before its one repeated read: the runtime's sleep (a test's replacement first).
void censusSleep(const Runtime& runtime) {
    CensusSleep sleep;
    {
        std::lock_guard<std::mutex> guard(gSleepLock);
        sleep = gCensusSleep;
    }
    if (!sleep) sleep = runtime.sleep;
    if (sleep) sleep(0.2);
}

bool modalIsFalse(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto modal = AXHelpers::readAttributeResult(window, "AXModal", ax);
    return modal && *modal && (*modal)->isBoolean() && (*modal)->boolean() == false;
}

bool controlScanMatches(const AXElement& window, const AXLocalePolicy::LabelSet& set, const AXHelpers::Runtime& ax) {
    auto forms = set.allLabels();
    for (const auto& child : ax.children(window)) {
        auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
        if (role != "AXCheckBox" && role != "AXButton") continue;
        for (const char* attribute : {"AXIdentifier", "AXDescription", "AXTitle", "AXHelp"}) {
            auto text = AXHelpers::readStringAttribute(child, attribute, ax);
            if (!text) continue;
            std::string trimmed = TextRules::trim(*text);
            if (trimmed.empty()) continue;
            for (const auto& form : forms)
                if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
        }
    }
    return false;
}

bool isHarmlessLookAlike(const AXElement& window, const std::optional<std::string>& subrole,
                         const AXHelpers::Runtime& ax) {
    return isInputSourceWindow(window, ax) || isPluginEditorWindow(window, subrole, ax) ||
           hasSmartControlsToggle(window, subrole, ax);
}

void logCensusFailure(std::string_view stage, const Status& status) {
    Log::info("Blocking-modal census failed: stage=" + std::string(stage) + ", ax_status=" + std::to_string(status.raw),
              Log::Subsystem::ax);
}

BlockingWindowCensusReason reasonFromFindings(const std::vector<BlockingModalFinding>& findings) {
    bool failed = false;
    for (const auto& f : findings) {
        if (f.kind == BlockingModalFinding::Kind::sawModal) return BlockingWindowCensusReason::blockingWindowFound;
        if (f.kind == BlockingModalFinding::Kind::readFailed) failed = true;
    }
    return failed ? BlockingWindowCensusReason::windowChildrenUnreadable : BlockingWindowCensusReason::noBlockingWindow;
}

std::vector<BlockingModalFinding> findingsOf(const std::vector<AXValue>& items, const AXHelpers::Runtime& ax) {
    std::vector<BlockingModalFinding> findings;
    for (const auto& item : items)
        if (auto w = item.element()) findings.push_back(censusWindowFinding(*w, ax));
    return findings;
}

}  // namespace

void setCensusSleepForTesting(CensusSleep sleep) {
    std::lock_guard<std::mutex> guard(gSleepLock);
    gCensusSleep = std::move(sleep);
}

std::string_view censusReasonText(BlockingWindowCensusReason reason) {
    switch (reason) {
    case BlockingWindowCensusReason::appRootUnresolvable: return "app_root_unresolvable";
    case BlockingWindowCensusReason::windowsAttributeAbsent: return "windows_attribute_absent";
    case BlockingWindowCensusReason::windowsAttributeMalformed: return "windows_attribute_malformed";
    case BlockingWindowCensusReason::windowsReadFailed: return "windows_read_failed";
    case BlockingWindowCensusReason::logicNotYetAddressable: return "logic_not_yet_addressable";
    case BlockingWindowCensusReason::windowChildrenUnreadable: return "window_children_unreadable";
    case BlockingWindowCensusReason::blockingWindowFound: return "blocking_window_found";
    case BlockingWindowCensusReason::noBlockingWindow: return "no_blocking_window";
    }
    return "";
}

bool censusReasonBlocks(BlockingWindowCensusReason reason) {
    return reason != BlockingWindowCensusReason::noBlockingWindow;
}

bool censusReasonFoundBlocker(BlockingWindowCensusReason reason) {
    return reason == BlockingWindowCensusReason::blockingWindowFound;
}

bool isInputSourceWindow(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax).value_or("");
    if (!TextRules::trim(title).empty()) return false;
    auto kids = ax.children(window);
    if (kids.size() != 1) return false;
    if (AXHelpers::readStringAttribute(kids[0], "AXRole", ax) != "AXButton") return false;
    auto description = AXHelpers::readStringAttribute(kids[0], "AXDescription", ax).value_or("");
    return description.rfind("com.apple.keylayout.", 0) == 0;
}

bool isPluginEditorWindow(const AXElement& window, const std::optional<std::string>& subrole,
                          const AXHelpers::Runtime& ax) {
    if (subrole != "AXDialog") return false;
    if (!AXHelpers::readElementAttribute(window, "AXCloseButton", ax)) return false;
    return controlScanMatches(window, AXLocalePolicy::pluginEditorBypassLabel(), ax);
}

bool hasSmartControlsToggle(const AXElement& window, const std::optional<std::string>& subrole,
                            const AXHelpers::Runtime& ax) {
    if (subrole != "AXDialog") return false;
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax).value_or("");
    if (!TextRules::trim(title).empty()) return false;
    return controlScanMatches(window, AXLocalePolicy::smartControlsToggleLabel(), ax);
}

bool isBlockingDialogWindow(const AXElement& window, const AXHelpers::Runtime& ax) {
    auto subrole = AXHelpers::readStringAttribute(window, "AXSubrole", ax);
    if (!isDialogSubrole(subrole)) return false;
    if (modalIsFalse(window, ax)) return false;
    return !isHarmlessLookAlike(window, subrole, ax);
}

BlockingModalFinding censusWindowFinding(const AXElement& window, const AXHelpers::Runtime& ax) {
    if (isBlockingDialogWindow(window, ax)) return {BlockingModalFinding::Kind::sawModal, std::nullopt};
    auto kids = AXHelpers::readChildrenResult(window, ax);
    if (!kids) {
        if (isMissing(kids.error())) return {BlockingModalFinding::Kind::none, std::nullopt};
        logCensusFailure("window_children", kids.error());
        return {BlockingModalFinding::Kind::readFailed, kids.error()};
    }
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            if (isMissing(role.error())) continue;
            logCensusFailure("child_role", role.error());
            return {BlockingModalFinding::Kind::readFailed, role.error()};
        }
        if (*role == "AXSheet") return {BlockingModalFinding::Kind::sawModal, std::nullopt};
    }
    return {BlockingModalFinding::Kind::none, std::nullopt};
}

BlockingWindowCensusReason blockingWindowCensus(const Runtime& runtime, std::optional<std::int32_t>* status) {
    auto setStatus = [status](std::optional<std::int32_t> s) {
        if (status) *status = s;
    };
    setStatus(std::nullopt);
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return BlockingWindowCensusReason::appRootUnresolvable;
    const auto& ax = runtime.ax;
    AXElement app = ax.axApp(*pid);
    auto first = AXHelpers::readElementArrayAttributeResult(app, "AXWindows", ax);
    if (!first) {
        if (first.error().raw != AXHelpers::kCannotComplete || first.error().source != Status::Source::axStatus) {
            setStatus(first.error().raw);
            return BlockingWindowCensusReason::windowsReadFailed;
        }
        censusSleep(runtime);
        auto second = AXHelpers::readElementArrayAttributeResult(app, "AXWindows", ax);
        if (!second) {
            setStatus(second.error().raw);
            return BlockingWindowCensusReason::logicNotYetAddressable;
        }
        if (second->kind == AXHelpers::ElementArrayRead::Kind::noValue) {
            setStatus(AXHelpers::kCannotComplete);
            return BlockingWindowCensusReason::windowsAttributeAbsent;
        }
        if (second->kind == AXHelpers::ElementArrayRead::Kind::notAnArray) {
            setStatus(AXHelpers::kCannotComplete);
            return BlockingWindowCensusReason::windowsAttributeMalformed;
        }
        return reasonFromFindings(findingsOf(second->items, ax));
    }
    if (first->kind == AXHelpers::ElementArrayRead::Kind::noValue) return BlockingWindowCensusReason::windowsAttributeAbsent;
    if (first->kind == AXHelpers::ElementArrayRead::Kind::notAnArray)
        return BlockingWindowCensusReason::windowsAttributeMalformed;
    auto findings = findingsOf(first->items, ax);
    bool anyWait = false;
    bool onlyNoneOrWait = true;
    for (const auto& f : findings) {
        bool wait = f.kind == BlockingModalFinding::Kind::readFailed && f.status &&
                    f.status->source == Status::Source::axStatus && f.status->raw == AXHelpers::kCannotComplete;
        anyWait = anyWait || wait;
        if (!wait && f.kind != BlockingModalFinding::Kind::none) onlyNoneOrWait = false;
    }
    if (!(anyWait && onlyNoneOrWait)) return reasonFromFindings(findings);
    censusSleep(runtime);
    auto again = AXHelpers::readElementArrayAttributeResult(app, "AXWindows", ax);
    if (!again) {
        setStatus(again.error().raw);
        return BlockingWindowCensusReason::windowsReadFailed;
    }
    if (again->kind == AXHelpers::ElementArrayRead::Kind::noValue) return BlockingWindowCensusReason::windowsAttributeAbsent;
    if (again->kind == AXHelpers::ElementArrayRead::Kind::notAnArray)
        return BlockingWindowCensusReason::windowsAttributeMalformed;
    return reasonFromFindings(findingsOf(again->items, ax));
}

std::optional<std::vector<DialogButton>> collectDialogButtons(const AXElement& element, const AXHelpers::Runtime& ax,
                                                              bool descendIntoGroups) {
    auto kids = AXHelpers::readChildrenResult(element, ax);
    if (!kids) {
        if (isMissing(kids.error())) return std::vector<DialogButton>{};
        return std::nullopt;
    }
    std::vector<DialogButton> out;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) {
            if (isMissing(role.error())) continue;
            return std::nullopt;
        }
        if (!*role) continue;
        if (**role == "AXButton") {
            auto title = AXHelpers::readStringAttributeResult(child, "AXTitle", ax);
            if (!title) {
                if (isMissing(title.error())) continue;
                return std::nullopt;
            }
            if (!*title) continue;
            std::string trimmed = TextRules::trim(**title);
            if (!trimmed.empty()) out.push_back({child, trimmed});
        } else if (**role == "AXGroup" && descendIntoGroups) {
            auto inner = collectDialogButtons(child, ax, false);
            if (!inner) return std::nullopt;
            out.insert(out.end(), inner->begin(), inner->end());
        }
    }
    return out;
}

std::optional<BlockingDialogTarget> makeBlockingDialogTarget(const AXElement& window,
                                                             const std::optional<std::string>& subrole,
                                                             const Runtime& runtime) {
    const auto& ax = runtime.ax;
    if (isDialogSubrole(subrole) && isHarmlessLookAlike(window, subrole, ax)) return std::nullopt;
    BlockingDialogInfo info;
    info.title = TextRules::trim(AXHelpers::readStringAttribute(window, "AXTitle", ax).value_or(""));
    info.role = subrole.value_or("AXDialog");
    if (auto main = findMainWindow(runtime))
        info.owningWindow = TextRules::trim(AXHelpers::readStringAttribute(*main, "AXTitle", ax).value_or(""));
    auto buttons = collectDialogButtons(window, ax, true);
    if (!buttons) return std::nullopt;
    for (const auto& b : *buttons) info.buttonTitles.push_back(b.title);
    std::optional<std::string> recovery;
    for (const auto& b : *buttons) {
        for (const auto& form : AXLocalePolicy::dialogCancelButton().allLabels()) {
            if (TextRules::containsIgnoringCase(b.title, form)) {
                recovery = "Press \"" + b.title + "\" to dismiss this dialog, then retry.";
                break;
            }
        }
        if (recovery) break;
    }
    if (!recovery) {
        if (!info.title.empty())
            recovery = "Dismiss the \"" + info.title + "\" dialog (press Escape or its Cancel/close control), then retry.";
        else
            recovery = "Dismiss the blocking dialog (press Escape), then retry. Check logic_system.health for the current "
                       "dialog state.";
    }
    info.recoveryAction = *recovery;
    return BlockingDialogTarget{window, *buttons, std::move(info)};
}

std::optional<BlockingDialogTarget> findBlockingDialogTarget(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    const auto& ax = runtime.ax;
    auto windows = AXHelpers::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax).value_or(std::vector<AXElement>{});
    for (const auto& w : windows) {
        auto subrole = AXHelpers::readStringAttribute(w, "AXSubrole", ax);
        if (!isDialogSubrole(subrole) || modalIsFalse(w, ax) || isHarmlessLookAlike(w, subrole, ax)) continue;
        if (!isBlockingDialogWindow(w, ax)) return std::nullopt;
        return makeBlockingDialogTarget(w, AXHelpers::readStringAttribute(w, "AXSubrole", ax), runtime);
    }
    return std::nullopt;
}

nlohmann::json classifyBlockingWindows(const Runtime& runtime) {
    nlohmann::json out = nlohmann::json::object();
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) {
        out["reason"] = "no_app_root";
        out["windows"] = nlohmann::json::array();
        return out;
    }
    const auto& ax = runtime.ax;
    auto read = AXHelpers::readElementArrayAttributeResult(ax.axApp(*pid), "AXWindows", ax);
    if (!read) {
        out["reason"] = "windows_read_failed";
        out["ax_error"] = read.error().raw;
        out["windows"] = nlohmann::json::array();
        return out;
    }
    if (read->kind != AXHelpers::ElementArrayRead::Kind::elements) {
        out["reason"] = read->kind == AXHelpers::ElementArrayRead::Kind::noValue ? "windows_attribute_absent"
                                                                                  : "windows_attribute_malformed";
        out["windows"] = nlohmann::json::array();
        return out;
    }
    out["reason"] = "windows_read";
    nlohmann::json windows = nlohmann::json::array();
    for (const auto& item : read->items) {
        auto w = item.element();
        if (!w) continue;
        nlohmann::json entry;
        entry["title"] = AXHelpers::readStringAttribute(*w, "AXTitle", ax).value_or("");
        entry["subrole"] = AXHelpers::readStringAttribute(*w, "AXSubrole", ax).value_or("<unread>");
        entry["is_blocking_dialog"] = isBlockingDialogWindow(*w, ax);
        auto kids = AXHelpers::readChildrenResult(*w, ax);
        if (!kids) {
            entry["children"] = "<unread: " + std::to_string(kids.error().raw) + ">";
        } else {
            int sheets = 0;
            int unreadable = 0;
            for (const auto& k : *kids)
                if (AXHelpers::readStringAttribute(k, "AXRole", ax) == "AXSheet") ++sheets;
            for (const auto& k : *kids)
                if (!AXHelpers::readStringAttribute(k, "AXRole", ax)) ++unreadable;
            entry["children"] = kids->size();
            entry["sheet_children"] = sheets;
            entry["children_with_unreadable_role"] = unreadable;
        }
        windows.push_back(std::move(entry));
    }
    out["windows"] = std::move(windows);
    out["dialog_present_recheck"] = censusReasonBlocks(blockingWindowCensus(runtime));
    out["recheck_reason"] = std::string(censusReasonText(blockingWindowCensus(runtime)));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Transport container evidence

namespace {

std::string controlText(const AXElement& control, const AXHelpers::Runtime& ax) {
    auto description = AXHelpers::readStringAttribute(control, "AXDescription", ax);
    if (description) return TextRules::lowercased(*description);
    return TextRules::lowercased(AXHelpers::readStringAttribute(control, "AXTitle", ax).value_or(""));
}

}  // namespace

void classifyTransportControl(std::set<std::string>& kinds, const AXElement& control, const AXHelpers::Runtime& ax) {
    using LookupSupport::containsAnyForm;
    std::string text = controlText(control, ax);
    if (containsAnyForm(text, AXLocalePolicy::transportNegativeGuard())) return;
    if (containsAnyForm(text, AXLocalePolicy::playheadPositionGroupLabel())) return;
    if (containsAnyForm(text, AXLocalePolicy::transportRecordLabel()) &&
        containsAnyForm(text, AXLocalePolicy::trackArmTokens()))
        return;
    const std::pair<const char*, const AXLocalePolicy::LabelSet*> table[] = {
        {"play", &AXLocalePolicy::transportPlayLabel()},
        {"record", &AXLocalePolicy::transportRecordLabel()},
        {"cycle", &AXLocalePolicy::transportCycleLabel()},
        {"metronome", &AXLocalePolicy::transportMetronomeLabel()},
        {"stop", &AXLocalePolicy::transportStopFamily()},
        {"rewind", &AXLocalePolicy::transportRewindFamily()},
        {"forward", &AXLocalePolicy::transportForwardFamily()},
    };
    for (const auto& [kind, set] : table)
        if (containsAnyForm(text, *set)) kinds.insert(kind);
}

std::set<std::string> transportControlKinds(const AXElement& container, const AXHelpers::Runtime& ax) {
    std::set<std::string> kinds;
    for (const auto& b : LookupSupport::descendantsByRole(container, std::string("AXButton"), 4, ax))
        classifyTransportControl(kinds, b, ax);
    for (const auto& c : LookupSupport::descendantsByRole(container, std::string("AXCheckBox"), 4, ax))
        classifyTransportControl(kinds, c, ax);
    return kinds;
}

bool isTransportDisplayText(const AXElement& element, const AXHelpers::Runtime& ax) {
    using LookupSupport::containsAnyForm;
    std::string d = TextRules::lowercased(AXHelpers::readStringAttribute(element, "AXDescription", ax).value_or(""));
    std::optional<std::string> raw;
    if (ax.attributeValue)
        if (auto v = ax.attributeValue(element, "AXValue")) raw = v->string();
    if (!raw) raw = AXHelpers::readStringAttribute(element, "AXTitle", ax);
    std::string v = TextRules::lowercased(raw.value_or(""));
    if (containsAnyForm(d, AXLocalePolicy::tempoFieldLabel())) return true;
    if (containsAnyForm(d, AXLocalePolicy::playheadPositionFieldLabel())) return true;
    if (TextRules::contains(v, " bpm")) return true;
    if (std::count(v.begin(), v.end(), '.') >= 2) return true;
    return TextRules::contains(v, ":");
}

bool looksLikeTransportContainer(const AXElement& candidate, const AXHelpers::Runtime& ax) {
    using LookupSupport::containsAnyForm;
    std::string joined;
    for (const char* attribute : {"AXIdentifier", "AXTitle", "AXDescription"}) {
        if (auto text = AXHelpers::readStringAttribute(candidate, attribute, ax)) {
            if (!joined.empty()) joined += ' ';
            joined += TextRules::lowercased(*text);
        }
    }
    for (const auto& form : AXLocalePolicy::transportContainerLabel().allLabels())
        if (!form.empty() && TextRules::contains(joined, TextRules::lowercased(form))) return true;
    auto kinds = transportControlKinds(candidate, ax);
    if (kinds.size() >= 2) return true;
    bool sliderEvidence = false;
    for (const auto& slider : LookupSupport::descendantsByRole(candidate, std::string("AXSlider"), 4, ax)) {
        std::string d = TextRules::lowercased(AXHelpers::readStringAttribute(slider, "AXDescription", ax).value_or(""));
        if (containsAnyForm(d, AXLocalePolicy::tempoSliderLabel()) ||
            containsAnyForm(d, AXLocalePolicy::playheadPositionFieldLabel()) ||
            containsAnyForm(d, AXLocalePolicy::playheadBarSliderLabel()) ||
            containsAnyForm(d, AXLocalePolicy::playheadBeatSliderLabel())) {
            sliderEvidence = true;
            break;
        }
    }
    if (sliderEvidence) return true;
    if (kinds.empty()) return false;
    auto texts = LookupSupport::descendantsByRole(candidate, std::string("AXStaticText"), 4, ax);
    auto fields = LookupSupport::descendantsByRole(candidate, std::string("AXTextField"), 4, ax);
    texts.insert(texts.end(), fields.begin(), fields.end());
    for (const auto& t : texts)
        if (isTransportDisplayText(t, ax)) return true;
    return false;
}

}  // namespace corvane::AXLogicProElements
