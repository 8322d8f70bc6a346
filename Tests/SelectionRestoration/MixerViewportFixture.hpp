#pragma once

// A held association on the simulated Logic Pro with the Mixer's own viewport shown (scrolled a
// quarter across and half down), on virtual time: waits advance the simulated clock, and what a
// test scheduled for a moment runs on the pause that passes it. Every press and write the
// association makes is recorded, and a test may stand in for the application's answer to one
// attribute of one element, or act just before a hit test.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::viewporttest {

using Association = AccessibilityChannel::HeldSelectionAssociation;
using Geometry = Association::MixerViewportGeometry;
using Model = simlogic::Model;

inline std::chrono::steady_clock::time_point virtualInstant(std::uint64_t micros) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(micros));
}

inline Model viewportScene(const std::function<void(Model&)>& change = {}) {
    return assoctest::heldScene([&](Model& m) {
        m.mixer.viewport.enabled = true;
        m.mixer.viewport.horizontal = 0.25;
        m.mixer.viewport.vertical = 0.5;
        if (change) change(m);
    });
}

// What the association pressed and wrote, in order: "AXPress view", "AXPress leaf", "AXCancel menu",
// "AXValue=0.5" and so on, named by what the element stands for in the simulated application.
struct Recorded {
    std::vector<std::string> events;
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
};

struct ViewportSim : assoctest::HeldSim {
    struct Stand {
        std::function<bool(const AXElement&)> matches;
        std::string attribute;
        std::function<std::optional<AXValue>()> answer;
    };
    std::shared_ptr<std::vector<Stand>> stands = std::make_shared<std::vector<Stand>>();
    std::shared_ptr<std::function<void()>> beforeHitTest = std::make_shared<std::function<void()>>();
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    testing::LogCapture log;

    explicit ViewportSim(Model m = viewportScene()) : HeldSim(std::move(m)) {
        auto t = sim.time;
        observed.monotonicNow = [t] { return virtualInstant(t->micros); };
        auto& ax = observed.ax;
        auto s = stands;
        auto standIn = [s](const AXElement& e, std::string_view attribute) -> const Stand* {
            for (const auto& stand : *s)
                if (stand.attribute == attribute && stand.matches(e)) return &stand;
            return nullptr;
        };
        ax.attributeValue = [standIn, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
            if (auto* stand = standIn(e, a)) return stand->answer();
            return inner(e, a);
        };
        if (ax.attributeValueResult)
            ax.attributeValueResult = [standIn, inner = ax.attributeValueResult](const AXElement& e,
                                                                                 std::string_view a) {
                if (auto* stand = standIn(e, a)) return AXHelpers::ValueResult(stand->answer());
                return inner(e, a);
            };
        ax.children = [standIn, inner = ax.children](const AXElement& e) {
            if (auto* stand = standIn(e, "AXChildren")) {
                auto value = stand->answer();
                return value ? value->elementArray().value_or(std::vector<AXElement>{}) : std::vector<AXElement>{};
            }
            return inner(e);
        };
        ax.elementAtPosition = [hook = beforeHitTest, inner = ax.elementAtPosition](const AXElement& app, double x,
                                                                                    double y) {
            if (*hook) (*hook)();
            return inner(app, x, y);
        };
        auto host = sim.host;
        auto r = recorded;
        auto name = [host](const AXElement& e) -> std::string {
            auto& app = *host->logic();
            for (const char* key : {"mixer/view", "mixer/viewmenu", "mixer/hscroll", "mixer/vscroll"})
                if (app.element(key) == std::optional(e)) return key;
            auto role = host->accessibility()->copyAttributeValue(e, "AXRole");
            auto title = host->accessibility()->copyAttributeValue(e, "AXTitle");
            return (role ? role->string().value_or("?") : "?") + ":" +
                   (title ? title->string().value_or("") : std::string());
        };
        ax.performAction = [r, name, inner = ax.performAction](const AXElement& e, std::string_view action) {
            r->events.push_back(std::string(action) + " " + name(e));
            return inner(e, action);
        };
        ax.setAttributeValue = [r, name, inner = ax.setAttributeValue](const AXElement& e, std::string_view a,
                                                                       const AXValue& v) {
            r->events.push_back(name(e) + " " + std::string(a) + "=" + v.describe());
            return inner(e, a, v);
        };
    }

    // An answer of the test's own for one attribute of one element, in place of the application's.
    void standIn(const AXElement& element, std::string attribute, std::function<std::optional<AXValue>()> answer) {
        stands->push_back({[element](const AXElement& e) { return e == element; }, std::move(attribute),
                           std::move(answer)});
    }
    // The same for every menu item titled `title`, including ones that appear later.
    void standInForMenuItem(const std::string& title, std::string attribute,
                            std::function<std::optional<AXValue>()> answer) {
        auto tree = sim.host->tree();
        stands->push_back({[tree, title](const AXElement& e) {
                               auto role = tree->copyAttributeValue(e, "AXRole");
                               auto named = tree->copyAttributeValue(e, "AXTitle");
                               return role && role->string() == std::optional<std::string>("AXMenuItem") && named &&
                                      named->string() == std::optional(title);
                           },
                           std::move(attribute), std::move(answer)});
    }
    void forceRead(const AXElement& element, const std::string& attribute, platform::AXError status,
                   std::optional<int> times = std::nullopt) {
        sim.host->tree()->forceStatus({platform::AXCall::copyAttributeValue, element, attribute, status, times});
    }
    const simlogic::MixerViewportState& viewport() { return snapshot.emplace(model()).mixer.viewport; }
    void scroll(double horizontal, double vertical) {
        mutate([&](Model& m) {
            m.mixer.viewport.horizontal = horizontal;
            m.mixer.viewport.vertical = vertical;
        });
    }
    // The stages named by the restoration's refusal lines, in order (a refused run writes one).
    std::vector<std::string> refusals() const { return messagesAfter("Owned Mixer Scroll To recovery refused at "); }
    // The text after `prefix` of every logged message that holds it.
    std::vector<std::string> messagesAfter(const std::string& prefix) const {
        std::vector<std::string> found;
        std::lock_guard guard(*log.lock);
        for (const auto& line : *log.lines) {
            auto at = line.find(prefix);
            if (at == std::string::npos) continue;
            auto rest = line.substr(at + prefix.size());
            // A text record ends with " (file:line)".
            found.push_back(rest.substr(0, rest.rfind(" (")));
        }
        return found;
    }
    double seconds() const { return static_cast<double>(sim.time->micros) / 1e6; }

  private:
    std::optional<Model> snapshot;
};

} // namespace corvane::viewporttest
