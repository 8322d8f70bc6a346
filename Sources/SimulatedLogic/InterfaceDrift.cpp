/*
 * Reads the drift of a scene into the model, dumps it back, and applies it to a view that is
 * already built. The reader checks every entry before it changes the model, and the renderer later
 * edits nodes found by key in the ViewBuilder. Both look tracks up by name in the model, so the
 * scene's tracks must be in place before the drift is read, and the rows must be in the builder
 * before it is applied.
 */
#include "SimulatedLogic/InterfaceDriftScene.hpp"
#include "SimulatedLogic/SceneMembers.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <set>

namespace corvane::simlogic {

namespace {

using nlohmann::ordered_json;

const std::set<std::string>& headerControls() {
    static const std::set<std::string> controls{"mute", "solo", "arm", "monitor", "volume", "pan"};
    return controls;
}

} // namespace

// Returns nullopt on success, otherwise a text that leads to the bad member: a second entry with
// the control "gain" gives interfaceDrift.removeHeaderControl[1].control: unknown control "gain".
std::optional<std::string> readInterfaceDriftScene(const ordered_json& member, Model& model) {
    const std::string where = "interfaceDrift";
    if (auto e = scene::onlyMembers(member, where, {"removeHeaderControl", "describe"})) return e;
    InterfaceDrift drift;
    if (member.contains("removeHeaderControl")) {
        const auto& list = member["removeHeaderControl"];
        if (!list.is_array()) return where + ".removeHeaderControl: must be an array";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string w = where + ".removeHeaderControl[" + std::to_string(i) + "]";
            if (auto e = scene::onlyMembers(list[i], w, {"track", "control"})) return e;
            RemovedHeaderControl removed;
            if (auto e = scene::readAs(list[i], w, "track", removed.track)) return e;
            if (auto e = scene::readAs(list[i], w, "control", removed.control)) return e;
            if (!model.trackByName(removed.track)) return w + ".track: no track named \"" + removed.track + "\"";
            if (!headerControls().contains(removed.control))
                return w + ".control: unknown control \"" + removed.control + "\"";
            drift.removeHeaderControl.push_back(std::move(removed));
        }
    }
    if (member.contains("describe")) {
        const auto& list = member["describe"];
        if (!list.is_array()) return where + ".describe: must be an array";
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string w = where + ".describe[" + std::to_string(i) + "]";
            if (auto e = scene::onlyMembers(list[i], w, {"key", "description"})) return e;
            RedescribedElement described;
            if (auto e = scene::readAs(list[i], w, "key", described.key)) return e;
            if (auto e = scene::readAs(list[i], w, "description", described.description)) return e;
            // Only emptiness is refused. A key that no element has is accepted here and skipped
            // when the view is drawn.
            if (described.key.empty()) return w + ".key: must not be empty";
            drift.describe.push_back(std::move(described));
        }
    }
    // Assigned last, so a refused member leaves the model's earlier drift untouched. It replaces
    // that drift and does not merge with it.
    model.interfaceDrift = std::move(drift);
    return std::nullopt;
}

std::optional<ordered_json> dumpInterfaceDriftScene(const Model& model) {
    const auto& drift = model.interfaceDrift;
    // Empty lists equal the default, so a scene that gave "interfaceDrift": {} is dumped without
    // the member.
    if (drift == InterfaceDrift{}) return std::nullopt;
    ordered_json out = ordered_json::object();
    if (!drift.removeHeaderControl.empty()) {
        ordered_json list = ordered_json::array();
        for (const auto& r : drift.removeHeaderControl) list.push_back({{"track", r.track}, {"control", r.control}});
        out["removeHeaderControl"] = std::move(list);
    }
    if (!drift.describe.empty()) {
        ordered_json list = ordered_json::array();
        for (const auto& d : drift.describe) list.push_back({{"key", d.key}, {"description", d.description}});
        out["describe"] = std::move(list);
    }
    return out;
}

// Tracks match by name, so every track that shares the name loses the control. For the track with
// id 3 and "mute", the child removed is "track/3/mute".
void applyInterfaceDrift(ViewBuilder& b, const Model& m) {
    for (const auto& removed : m.interfaceDrift.removeHeaderControl) {
        for (const auto& t : m.tracks) {
            if (t.name != removed.track) continue;
            const std::string row = "track/" + std::to_string(t.id);
            const std::string control = row + "/" + removed.control;
            if (!b.index.contains(row)) continue;
            auto& children = b.node(row).children;
            // Only the row's link to the control goes. The node stays in the builder's index, so a
            // describe entry can still find it by key.
            children.erase(std::remove(children.begin(), children.end(), control), children.end());
        }
    }
    for (const auto& described : m.interfaceDrift.describe) {
        auto it = b.index.find(described.key);
        // Entries apply in list order, so the last description given for a key wins.
        if (it != b.index.end()) it->second->attributes["AXDescription"] = platform::AXValue(described.description);
    }
}

} // namespace corvane::simlogic
