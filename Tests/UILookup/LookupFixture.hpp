/*
 * Lets a test stage the application's element tree and process state, then hands out lookup
 * runtimes that read from that same shared tree. Elements made through `node` become visible to a
 * lookup once `windows` or another attribute links them to the application element. Statuses
 * forced on the tree afterwards also reach runtimes already made, because the tree is shared by
 * pointer. A separate log capture swaps the process-wide log hooks in its constructor and puts
 * them back in its destructor, so its lifetime has to enclose the calls whose lines are wanted.
 */
#pragma once
// A small Accessibility tree to run the lookups against: elements built by hand on the platform's
// in-memory backend, with its forced statuses and call counters.
#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Log.hpp"
#include "Platform/AX/AX.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

using Attrs = std::map<std::string, AXValue>;

struct LookupFixture {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    std::int32_t pid = 4242;
    bool running = true;
    AXElement app;

    LookupFixture() {
        tree->setProcessRunning(pid, true);
        tree->setCallRecording(true); // the tests read the calls made
        app = tree->createApplication(pid);
    }

    // The role is stored as an ordinary attribute as well as passed at creation, so role reads can
    // be forced or counted like other reads. An `AXRole` entry in `attrs` would overwrite it,
    // since `attrs` is applied afterwards.
    AXElement node(const std::string& role, const Attrs& attrs = {}, const std::vector<AXElement>& children = {}) {
        AXElement e = tree->createElement(pid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (const auto& [k, v] : attrs) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }
    void set(const AXElement& e, const std::string& attribute, AXValue value) { tree->setAttribute(e, attribute, value); }
    // Keeps children, `AXWindows` and `AXMainWindow` in step, with the first entry as main window.
    // An empty list leaves any earlier `AXMainWindow` in place.
    void windows(const std::vector<AXElement>& list) {
        tree->setChildren(app, list);
        tree->setAttribute(app, "AXWindows", AXValue::elements(list));
        if (!list.empty()) tree->setAttribute(app, "AXMainWindow", AXValue(list.front()));
    }
    void force(platform::AXCall call, const AXElement& element, const std::string& name, platform::AXError status,
               std::optional<int> times = std::nullopt) {
        tree->forceStatus({call, element, name, status, times});
    }
    void forceRead(const AXElement& element, const std::string& name, platform::AXError status,
                   std::optional<int> times = std::nullopt) {
        force(platform::AXCall::copyAttributeValue, element, name, status, times);
    }

    AXHelpers::Runtime ax(bool batched = false) const {
        auto r = AXHelpers::Runtime::live(tree);
        // Without the batch function, lookups have to read one attribute at a time, which is what
        // single-read statuses and counters act on.
        if (!batched) r.attributeValuesResult = nullptr;
        return r;
    }
    AXLogicProElements::Runtime runtime(bool batched = false) const {
        // The flag is captured by address, so changing `running` later affects existing runtimes,
        // and the fixture must outlive them. The pid is copied.
        const bool* alive = &running;
        std::int32_t p = pid;
        return AXLogicProElements::Runtime::make(
            [alive, p]() -> std::optional<std::int32_t> {
                if (!*alive) return std::nullopt;
                return p;
            },
            ax(batched));
    }
};

// Collects the log lines written while it lives.
struct LogCapture {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::atomic<Log::WallClock::time_point>> now =
        std::make_shared<std::atomic<Log::WallClock::time_point>>(Log::WallClock::time_point(std::chrono::hours(24)));
    LogCapture() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        // The sink holds its own shared pointers instead of `this`, so the buffer and its mutex
        // live as long as the sink does.
        auto l = lines;
        auto m = lock;
        Log::setSinkForTesting([l, m](std::string_view line) {
            std::lock_guard<std::mutex> g(*m);
            l->emplace_back(line);
        });
    }
    ~LogCapture() {
        Log::setSinkForTesting(nullptr);
        Log::setClockForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    // The log's clock stands still from here until `advance` moves it, so a rate window is the test's own.
    void freezeClock() {
        auto t = now;
        Log::setClockForTesting([t] { return t->load(); });
    }
    void advance(std::chrono::milliseconds by) { now->store(now->load() + by); }
    bool contains(const std::string& text) const {
        std::lock_guard<std::mutex> g(*lock);
        for (const auto& line : *lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    size_t size() const {
        std::lock_guard<std::mutex> g(*lock);
        return lines->size();
    }
};

}  // namespace corvane::testing
