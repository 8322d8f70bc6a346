/*
 * Converts the deletion settings of a scene to and from two fields of model.ui. One name table
 * serves both directions, so a word accepted on reading is also the word written on dumping.
 * Reading returns the text of the first problem it meets, or nothing on success, and members left
 * out keep the value the model already has.
 */
#include "SimulatedLogic/TrackDeletionScene.hpp"

#include <array>
#include <utility>

namespace corvane::simlogic {

using nlohmann::ordered_json;
using DeleteButton = InterfaceState::DeleteButton;

namespace {

constexpr std::array<std::pair<const char*, DeleteButton>, 3> kButtons{{
    {"works", DeleteButton::works},
    {"refuses", DeleteButton::refuses},
    {"ignores", DeleteButton::ignores},
}};

} // namespace

std::optional<std::string> readTrackDeletionScene(const ordered_json& member, Model& model) {
    const std::string w = "trackDeletion";
    if (!member.is_object()) return w + std::string(": must be an object");
    for (const auto& [key, value] : member.items())
        if (key != "confirm" && key != "deleteButton")
            return w + "." + key + ": unknown member \"" + key + "\" (allowed: confirm, deleteButton)";
    if (member.contains("confirm")) {
        if (!member["confirm"].is_boolean()) return w + ".confirm: must be true or false";
        model.ui.confirmTrackDeletion = member["confirm"].get<bool>();
    }
    if (member.contains("deleteButton")) {
        const auto& v = member["deleteButton"];
        bool found = false;
        for (const auto& [name, button] : kButtons) {
            // The type test comes first because get<std::string>() throws on other JSON types; a
            // number or null matches no row and ends in the same error as an unknown word.
            if (!v.is_string() || v.get<std::string>() != name) continue;
            model.ui.deleteButton = button;
            found = true;
        }
        if (!found) return w + ".deleteButton: must be \"works\", \"refuses\" or \"ignores\"";
    }
    return std::nullopt;
}

std::optional<ordered_json> dumpTrackDeletionScene(const Model& model) {
    const InterfaceState defaults;
    if (model.ui.confirmTrackDeletion == defaults.confirmTrackDeletion && model.ui.deleteButton == defaults.deleteButton)
        return std::nullopt;
    // Once either field differs from its default, both are written.
    ordered_json out = ordered_json::object();
    out["confirm"] = model.ui.confirmTrackDeletion;
    for (const auto& [name, button] : kButtons)
        if (button == model.ui.deleteButton) out["deleteButton"] = name;
    return out;
}

} // namespace corvane::simlogic
