/*
 * Builds a simulated host from a scene model and gives tests short ways to act on it and read it
 * back. Elements are addressed by string keys, which el() turns into elements for the tree calls.
 * Time stands still unless a test advances the clock it shares with the host.
 */
#pragma once
// A simulated host on a virtual clock, with small helpers to read its element tree.

#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace simtest {

using namespace corvane::platform;
using namespace corvane::simlogic;

// Copies share one number through the pointer, so advancing any of them moves the time the host
// sees. The function it hands out keeps that number alive by itself.
struct VirtualClock {
    std::shared_ptr<double> now = std::make_shared<double>(1000.0);
    std::function<double()> function() const {
        auto n = now;
        return [n] { return *n; };
    }
    void advance(double seconds) const { *now += seconds; }
};

class SimHostTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<SimulatedHost> host;

    // May be called again within a test to swap in another scene. Elements taken from the earlier
    // host belong to that host, and the clock is not set back.
    void start(Model model, LabelTranslator translator = {}) {
        SimulatedLogicOptions options;
        options.clock = clock.function();
        options.translator = std::move(translator);
        host = std::make_shared<SimulatedHost>(std::move(model), options);
        host->setTestRecording(true); // the tests read what the application received
    }
    void SetUp() override { start(demoScene()); }

    AXElementTree& tree() { return *host->tree(); }
    SimulatedLogicPro& logic() { return *host->logic(); }

    AXElement el(const std::string& key) {
        auto e = logic().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    // Hides the error behind an empty value; a test that cares about the status calls
    // copyAttributeValue() itself.
    AXValue attr(const std::string& key, std::string_view attribute) {
        auto v = tree().copyAttributeValue(el(key), attribute);
        return v ? *v : AXValue();
    }
    std::string text(const std::string& key, std::string_view attribute) {
        return attr(key, attribute).string().value_or("<none>");
    }
    AXError press(const std::string& key, std::string_view action = "AXPress") {
        return tree().performAction(el(key), action);
    }
    // The key is built from the id, so it stays usable after a rename.
    std::string trackKey(const std::string& name) {
        for (const auto& t : logic().snapshot().tracks)
            if (t.name == name) return "track/" + std::to_string(t.id);
        ADD_FAILURE() << "no track " << name;
        return "";
    }
    std::vector<AXElement> children(const AXElement& e) {
        auto v = tree().copyAttributeValue(e, "AXChildren");
        return v ? v->elementArray().value_or(std::vector<AXElement>{}) : std::vector<AXElement>{};
    }
    std::vector<std::string> childKeys(const std::string& key) {
        std::vector<std::string> out;
        for (const auto& c : children(el(key))) out.push_back(logic().keyOf(c).value_or("?"));
        return out;
    }
};

} // namespace simtest
