#pragma once
// Scene files: one JSON object describing the simulated Logic Pro's state. Every member is
// optional; the demo scene fills what is missing (objects member by member, lists as a whole).
// Unknown members are refused with an error that names them, so a typo never silently becomes a
// default. The dump of a model has the same shape, so a test can load a scene, drive the server
// and compare.

#include "SimulatedLogic/Model.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::simlogic {

struct SceneError {
    std::string message;
};

// The built-in demo project.
Model demoScene();

std::expected<Model, SceneError> loadScene(std::string_view jsonText);
std::expected<Model, SceneError> loadSceneFile(const std::filesystem::path& path);

// The model as scene JSON (pretty-printed, members in the documented order).
std::string dumpScene(const Model& model);
std::expected<void, SceneError> writeSceneFile(const Model& model, const std::filesystem::path& path);

// Position texts "bar.beat.division.tick", each part a positive integer.
bool isValidPosition(std::string_view text);

} // namespace corvane::simlogic
