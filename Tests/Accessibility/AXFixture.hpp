/*
 * Gives a test its own element tree, a way to build elements in it and a way to script failures.
 * The runtime reads the same tree that the test fills, so what a test stores, forces or counts
 * there is what the helpers meet.
 */
#pragma once

// A small element tree over the platform's in-memory Accessibility backend, with the
// production helper runtime built over it.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Platform/AX/AX.hpp"

namespace corvane::testing {

struct AXFixture {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    // Built from tree, so tree has to stay declared above it.
    AXHelpers::Runtime runtime = AXHelpers::Runtime::live(tree);
    static constexpr std::int32_t pid = 4242;

    AXFixture() {
        tree->setProcessRunning(pid, true);
        tree->setCallRecording(true); // the tests count calls per element
    }

    AXElement app() { return tree->createApplication(pid); }

    AXElement node(std::string role, std::map<std::string, AXValue> attributes = {},
                   std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(pid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }

    // Takes the raw status number, as the helpers' constants do, and casts it here; times set to 1
    // lets a later call succeed.
    void force(platform::AXCall call, const AXElement& e, std::string name, std::int32_t status,
               std::optional<int> times = std::nullopt) {
        tree->forceStatus(platform::AXForcedStatus{call, e, std::move(name), static_cast<platform::AXError>(status),
                                                   times});
    }
};

} // namespace corvane::testing
