/*
 * Converts the project panels' settings between the model and their scene member. Reading starts
 * from the defaults, overlays the members given, checks the values and only then assigns, so a
 * refused scene leaves the model untouched. Dumping compares the same members with a default state
 * and writes either all of them or nothing.
 */
#include "SimulatedLogic/ProjectPanelsScene.hpp"

#include "SimulatedLogic/SceneMembers.hpp"

namespace corvane::simlogic {

using nlohmann::ordered_json;
using scene::onlyMembers;
using scene::readAs;

std::optional<std::string> readProjectPanelsScene(const ordered_json& o, Model& m) {
    const std::string w = "projectPanels";
    if (auto e = onlyMembers(o, w, {"newProject", "newTrackSheetDelay", "savePanel", "goToFolderKeys", "chooserOpen",
                                    "bounceOpen", "faults"}))
        return e;
    // Members left out of the scene keep the defaults of this fresh state, not the values the
    // model had before.
    ProjectPanelsState p;
    if (auto e = readAs(o, w, "newProject", p.newProject)) return e;
    if (auto e = readAs(o, w, "newTrackSheetDelay", p.newTrackSheetDelay)) return e;
    if (auto e = readAs(o, w, "savePanel", p.savePanel)) return e;
    if (auto e = readAs(o, w, "goToFolderKeys", p.goToFolderKeys)) return e;
    if (auto e = readAs(o, w, "chooserOpen", p.chooserOpen)) return e;
    if (auto e = readAs(o, w, "bounceOpen", p.bounceOpen)) return e;
    // The checks run after all reads, on the final values, so the defaults pass through them too.
    if (p.newProject != "chooser" && p.newProject != "direct") return w + ".newProject: must be \"chooser\" or \"direct\"";
    // Written as a negated comparison so that NaN is refused too; 0 is allowed and makes the sheet
    // due at once.
    if (!(p.newTrackSheetDelay >= 0)) return w + ".newTrackSheetDelay: must not be negative";
    if (p.savePanel != "sheet" && p.savePanel != "dialog") return w + ".savePanel: must be \"sheet\" or \"dialog\"";
    if (p.goToFolderKeys != "both" && p.goToFolderKeys != "command_shift_g" && p.goToFolderKeys != "slash" &&
        p.goToFolderKeys != "none")
        return w + ".goToFolderKeys: must be \"both\", \"command_shift_g\", \"slash\" or \"none\"";
    if (o.contains("faults")) {
        const auto& f = o["faults"];
        const std::string at = w + ".faults";
        if (auto e = onlyMembers(f, at, {"saveWritesNothing", "replaceSheet", "escapeIgnored", "createIgnored",
                                         "bounceNeverOpens"}))
            return e;
        if (auto e = readAs(f, at, "saveWritesNothing", p.faults.saveWritesNothing)) return e;
        if (auto e = readAs(f, at, "replaceSheet", p.faults.replaceSheet)) return e;
        if (auto e = readAs(f, at, "escapeIgnored", p.faults.escapeIgnored)) return e;
        if (auto e = readAs(f, at, "createIgnored", p.faults.createIgnored)) return e;
        if (auto e = readAs(f, at, "bounceNeverOpens", p.faults.bounceNeverOpens)) return e;
    }
    // This replaces the transient state as well: an open Save panel, a pending New Track sheet and
    // the untitled count all go back to their defaults.
    m.projectPanels = std::move(p);
    return std::nullopt;
}

std::optional<ordered_json> dumpProjectPanelsScene(const Model& m) {
    const auto& p = m.projectPanels;
    const ProjectPanelsState d;
    // Only members a scene can carry are compared, so a model that differs just in an open Save
    // panel dumps nothing. A new scene member has to be added here, in the output below and in the
    // reader, or a change to it alone would be lost.
    if (p.newProject == d.newProject && p.newTrackSheetDelay == d.newTrackSheetDelay && p.savePanel == d.savePanel &&
        p.goToFolderKeys == d.goToFolderKeys && p.chooserOpen == d.chooserOpen && p.bounceOpen == d.bounceOpen &&
        p.faults == d.faults)
        return std::nullopt;
    return ordered_json{{"newProject", p.newProject},
                        {"newTrackSheetDelay", p.newTrackSheetDelay},
                        {"savePanel", p.savePanel},
                        {"goToFolderKeys", p.goToFolderKeys},
                        {"chooserOpen", p.chooserOpen},
                        {"bounceOpen", p.bounceOpen},
                        {"faults",
                         {{"saveWritesNothing", p.faults.saveWritesNothing},
                          {"replaceSheet", p.faults.replaceSheet},
                          {"escapeIgnored", p.faults.escapeIgnored},
                          {"createIgnored", p.faults.createIgnored},
                          {"bounceNeverOpens", p.faults.bounceNeverOpens}}}};
}

} // namespace corvane::simlogic
