#pragma once
// Small fixtures for the target tests: a simulated Logic Pro whose track headers give real header
// proofs, hand-made Mixer strip elements, a state cache stand-in that counts its reads, and readers
// of a refusal's JSON.

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/ProjectIssuance.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <memory>

namespace corvane::testing {

using nlohmann::json;

inline json body(const ToolResult& result) { return json::parse(result.text); }

// The demo project in the simulated Logic Pro; its arrange window shows Bass, Keys, Drums, the
// Strings stack and its members.
struct SimScene {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    std::unique_ptr<simlogic::SimulatedLogicPro> logic;
    // The demo's package, in the test's home.
    static inline const std::string projectPath = simlogic::demoProjectPath();

    SimScene() { logic = std::make_unique<simlogic::SimulatedLogicPro>(tree, simlogic::demoScene()); }

    AXLogicProElements::Runtime runtime() const {
        auto* l = logic.get();
        return AXLogicProElements::Runtime::make(
            [l]() -> std::optional<std::int32_t> {
                if (!l->running()) return std::nullopt;
                return l->pid();
            },
            AXHelpers::Runtime::live(tree));
    }
    AXElement main() const { return *logic->element("main"); }
    std::vector<AXElement> rows() const { return AXLogicProElements::readVerifiedTrackHeaders(main(), runtime()).rows; }
    std::string document() const {
        return *AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(main(), runtime()));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& row : rows()) out.push_back(AXLogicProElements::readTrackNameTolerant(row, runtime().ax).name);
        return out;
    }
    // A fresh proof of the header at `row`, made against the rows shown now.
    AXTrackBinding::Binding bind(std::size_t row) const {
        auto shown = rows();
        return AXTrackBinding::Binding::make(main(), shown.at(row), document(), runtime(), shown);
    }
    // The cached track records of the rows shown now, each with a proof of its header.
    std::vector<TrackState> trackStates() const {
        std::vector<TrackState> out;
        auto shown = names();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            TrackState state;
            state.id = static_cast<int>(i);
            state.name = shown[i];
            state.physicalBinding = bind(i);
            out.push_back(state);
        }
        return out;
    }
    void rename(const std::string& from, const std::string& to) {
        logic->mutate([&](simlogic::Model& m) {
            for (auto& t : m.tracks)
                if (t.name == from) t.name = to;
        });
    }
    void swapFirstTwo() {
        logic->mutate([](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[1]); });
    }
};

// Window, Mixer area and strip elements of one hand-made Mixer strip.
inline AXMixerStripBinding::Binding mixerStrip(platform::AXElementTree& tree, std::string document) {
    return {tree.createElement(7, "AXWindow"), tree.createElement(7, "AXGroup"), tree.createElement(7, "AXGroup"),
            std::move(document)};
}

// A cached Mixer strip recorded with its proof, or without one.
inline ChannelStripState cachedStrip(std::optional<AXMixerStripBinding::Binding> proof) {
    ChannelStripState strip;
    strip.physicalBinding = std::move(proof);
    return strip;
}

// The state cache stand-in: fixed sections, except that successive project reads may answer
// successive records (the last one repeats).
struct FakeCache {
    std::deque<ProjectInfo> projects{ProjectInfo{}};
    std::vector<ChannelStripState> strips;
    std::vector<TrackState> tracks;
    int projectReads = 0, stripReads = 0, trackReads = 0;

    void setProjectPath(std::optional<std::string> path) {
        ProjectInfo info;
        info.name = "Demo";
        info.filePath = std::move(path);
        projects = {info};
    }
    TargetRefResolver::CacheAccess access() {
        TargetRefResolver::CacheAccess access;
        access.project = [this] {
            ++projectReads;
            auto info = projects.front();
            if (projects.size() > 1) projects.pop_front();
            return info;
        };
        access.channelStrips = [this] {
            ++stripReads;
            return strips;
        };
        access.tracks = [this] {
            ++trackReads;
            return tracks;
        };
        return access;
    }
    int reads() const { return projectReads + stripReads + trackReads; }
};

} // namespace corvane::testing
