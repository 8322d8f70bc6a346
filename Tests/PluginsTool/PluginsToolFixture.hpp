#pragma once
// A plug-ins tool rig: the dispatcher over a router whose Accessibility channel records what it was
// asked (and whether the write boundary was armed), a real target registry that knows the open
// project, a stand-in state cache and a private verified gate.

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Corvane/Tools/Plugins/PluginsDispatcher.hpp"
#include "Mixer/MixerDispatcherFixture.hpp"

namespace corvane::testing {

struct PluginsRig {
    FakeCache cache;
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    std::shared_ptr<RecordingChannel> ax = std::make_shared<RecordingChannel>(ChannelID::accessibility);
    VerifiedOpGate gate;
    bool cancelled = false;
    std::optional<TargetRefResolver::LiveTrackNames> liveNames;
    /// The project the inventory reads as open; empty: it reads none.
    std::function<std::optional<ProjectInfo>()> openProject;

    PluginsRig() {
        router->registerChannel(ax);
        cache.setProjectPath(SimScene::projectPath);
        cache.tracks = {track(0, "Bass"), track(1, "Keys"), track(2, "Drums")};
        noteProject();
    }

    static TrackState track(std::int64_t id, std::string name) {
        TrackState t;
        t.id = id;
        t.name = std::move(name);
        return t;
    }

    /// The registry records the open project (needed before any plug-in read).
    void noteProject() {
        ProjectInfo info;
        info.name = "Demo";
        info.filePath = SimScene::projectPath;
        registry->noteProjectIdentity(info, registry->snapshot(), [] { return false; });
    }

    /// A plug-in insert reference as the inventory issues it ("" names an empty slot).
    std::string insRef(std::int64_t trackIndex, const std::string& name, std::int64_t insert, const std::string& plugin) {
        TargetDescriptor d{trackIndex, name, std::nullopt, std::nullopt, std::nullopt};
        auto fingerprint = d.fingerprint() + "|insert=" + std::to_string(insert) + "|plugin=" + plugin;
        return registry->issueReference(TargetKind::pluginInsert, d, fingerprint).rawValue;
    }
    std::string trackRef(std::int64_t trackIndex, const std::string& name) {
        TargetDescriptor d{trackIndex, name, std::nullopt, std::nullopt, std::nullopt};
        return registry->issueReference(TargetKind::track, d, d.fingerprint()).rawValue;
    }

    PluginsDispatcher::Runtime runtime() {
        PluginsDispatcher::Runtime r;
        r.registry = registry;
        r.targetCache = cache.access();
        r.liveTrackNames = liveNames;
        r.gate = &gate;
        r.isCancelled = [this] { return cancelled; };
        r.openProject = openProject;
        return r;
    }

    ToolResult call(const std::string& command, const json& params) {
        return PluginsDispatcher::runVerifiedCommand(command, params, *router, runtime());
    }
    std::vector<RecordingChannel::Seen> routed() const { return ax->seen(); }
};

/// A read's State A answer as the Accessibility channel gives it.
inline std::string stateA(const json& extra = json::object()) {
    json body = {{"success", true}, {"verified", true}, {"state", "A"}, {"hc_schema", 2}};
    body.update(extra);
    return body.dump();
}
inline std::string stateB() { return R"({"success":true,"verified":false,"state":"B","hc_schema":2})"; }

} // namespace corvane::testing
