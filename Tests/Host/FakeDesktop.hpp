/*
 * Holds the state of a pretend desktop in plain fields and wraps it in the callback tables that
 * the host code takes. A test fills the fields, calls operations(), platform() or runtime(), and
 * passes the result to the code under test. The callbacks capture this and read the fields when
 * called, so later changes to the state show up at once, and the object has to stay in place for
 * as long as a table is in use. Activations and child process calls are recorded for the test to
 * check afterwards.
 */
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Core/Host/ProcessUtils.hpp"

namespace corvane::testing {

// A substitute desktop for the host probes: running applications, installed bundles, a window list,
// focus, trust, and scripted answers of child processes (which it records).
struct FakeDesktop {
    using App = LogicProTarget::RunningApplication;

    std::optional<std::string> environment;
    std::vector<App> apps;
    // A pid that is not in apps counts as no frontmost application.
    std::optional<std::int32_t> frontmostPID;
    std::map<std::string, std::string> installed;
    std::map<std::string, LogicProTarget::BundleInfo> bundles;
    std::set<std::string> files;
    // No value and an empty list are different answers: the first means that there is no window
    // list at all.
    std::optional<WindowList> windows;
    std::optional<std::int32_t> focusedPID;
    bool trusted = true;
    bool postEventAllowed = true;
    std::vector<std::int32_t> activations;
    // Both clocks stand still until a test moves them, so the passing of time is under its
    // control.
    std::chrono::system_clock::time_point now{};
    std::chrono::steady_clock::time_point monotonic{};
    std::shared_ptr<const LogicProVariantTable> policy =
        std::make_shared<LogicProVariantTable>(LogicProVariantPolicy::embeddedRecords());
    // Each new desktop gets its own caches, which keeps answers from leaking between tests. Copies
    // of a desktop share them.
    std::shared_ptr<LogicProTarget::TimedCache> targetCache = std::make_shared<LogicProTarget::TimedCache>();
    std::shared_ptr<ProcessUtils::PIDCache> pidCache = std::make_shared<ProcessUtils::PIDCache>();

    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
    };
    std::vector<Call> calls;
    // Answers by executable; anything unlisted fails to spawn.
    std::map<std::string, BoundedProcessRunner::Result> answers;
    // Asked before answers; returning no value passes the call on to that map.
    std::function<std::optional<BoundedProcessRunner::Result>(const Call&)> answerFor;

    static App app(std::int32_t pid, std::string bundleID, std::optional<std::string> url = std::nullopt) {
        return App{pid, std::move(bundleID), std::move(url), false};
    }
    static BoundedProcessRunner::Result completed(std::string out, int code = 0) {
        return BoundedProcessRunner::Output{code, std::move(out), "", false, false};
    }

    // Finds terminated applications too, unlike byBundle(), so a pid lookup can return an
    // application that has already quit.
    std::optional<App> byPID(std::int32_t pid) const {
        for (const auto& a : apps)
            if (a.pid == pid) return a;
        return std::nullopt;
    }
    std::vector<App> byBundle(const std::string& id) const {
        std::vector<App> found;
        for (const auto& a : apps)
            if (a.bundleID == id && !a.terminated) found.push_back(a);
        return found;
    }

    // The table is filled by position, so the order of the entries must match the fields of
    // Operations. The policy and the cache are copied as pointers at this moment; replacing those
    // fields later does not affect a table already built.
    LogicProTarget::Operations operations() {
        return {
            [this] { return environment; },
            [this]() -> std::optional<std::string> {
                auto a = frontmostPID ? byPID(*frontmostPID) : std::nullopt;
                return a ? a->bundleID : std::nullopt;
            },
            [this](const std::string& id) { return byBundle(id); },
            [this](const std::string& id) -> std::optional<std::string> {
                // Checked first because operator[] would add an empty entry for an unknown id,
                // which would then count as installed.
                if (!installed.contains(id)) return std::nullopt;
                return installed[id];
            },
            [this](const std::string& path) -> std::optional<LogicProTarget::BundleInfo> {
                if (!bundles.contains(path)) return std::nullopt;
                return bundles[path];
            },
            [this](const std::string& path) { return files.contains(path); },
            [this] { return now; },
            policy,
            targetCache,
        };
    }

    HostPlatform platform() {
        HostPlatform p;
        p.frontmostApplication = [this] { return frontmostPID ? byPID(*frontmostPID) : std::nullopt; };
        p.runningApplicationsWithBundleID = [this](const std::string& id) { return byBundle(id); };
        p.runningApplicationWithPID = [this](std::int32_t pid) { return byPID(pid); };
        // Taken from operations() so that both tables give the same answers. The temporary table
        // may go away, since the copied callbacks depend on this object alone.
        p.applicationLocation = operations().applicationURLForBundleID;
        p.bundleInfo = operations().bundleInfo;
        p.onScreenWindowList = [this] { return windows; };
        p.focusedApplicationPID = [this] { return focusedPID; };
        p.isProcessTrusted = [this] { return trusted; };
        p.preflightPostEventAccess = [this] { return postEventAllowed; };
        // Records the pid and reports success, even for a pid that is not in apps.
        p.activateApplication = [this](std::int32_t pid) {
            activations.push_back(pid);
            return true;
        };
        p.postClearedKeyUp = [](std::uint16_t) { return true; };
        return p;
    }

    // Builds a runtime whose child processes are scripted. The cap and the timeout are ignored, so
    // a scripted answer comes back whole and at once.
    ProcessUtils::Runtime runtime() {
        return ProcessUtils::Runtime{
            platform(), operations(),
            [this](const std::string& exe, const std::vector<std::string>& args, std::int64_t, double) {
                // Recorded before an answer is looked up, so calls that fail to spawn are listed
                // as well. answerFor gets a reference into calls, valid until the vector grows
                // again.
                calls.push_back({exe, args});
                if (answerFor)
                    if (auto answer = answerFor(calls.back())) return *answer;
                // The order is answerFor, then answers, then a spawn failure: a test that scripts
                // nothing sees a machine without tools.
                if (answers.contains(exe)) return answers[exe];
                return BoundedProcessRunner::Result{BoundedProcessRunner::SpawnFailed{"no such tool"}};
            },
            [this] { return monotonic; }, pidCache};
    }

    // ownerPID is a WindowInfoValue rather than an integer, so a test can supply other kinds of
    // value. Every window gets number 1.
    static WindowInfoDictionary window(WindowInfoValue ownerPID, std::string ownerName, std::int32_t layer,
                                       std::optional<std::pair<double, double>> size = std::pair{800.0, 600.0}) {
        WindowInfoDictionary entry{{"kCGWindowOwnerPID", ownerPID},
                                   {"kCGWindowOwnerName", WindowInfoValue(std::move(ownerName))},
                                   {"kCGWindowLayer", WindowInfoValue(layer)},
                                   {"kCGWindowNumber", WindowInfoValue(std::int32_t{1})}};
        // Passing std::nullopt leaves the bounds out entirely, which differs from a window of size
        // zero.
        if (size)
            entry["kCGWindowBounds"] = WindowInfoValue(WindowInfoDictionary{
                {"X", WindowInfoValue(std::int32_t{0})},
                {"Y", WindowInfoValue(std::int32_t{0})},
                {"Width", WindowInfoValue(WindowInfoValue::NumberObject{size->first})},
                {"Height", WindowInfoValue(WindowInfoValue::NumberObject{size->second})}});
        return entry;
    }
};

} // namespace corvane::testing
