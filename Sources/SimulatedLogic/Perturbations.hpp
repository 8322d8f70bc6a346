#pragma once

// Changes the simulated Logic Pro makes on its own at a chosen moment of a reader's walk: armed on
// one attribute of one element (by view key), the change lands right after the Nth read of it, so
// that read still sees the old state and every later one the new. This is how a test puts a
// project rename, a new track or Logic Pro quitting between two captures of a longer read.

#include <optional>
#include <string>
#include <string_view>

#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::simlogic {

struct Perturbation {
    enum class Kind {
        titleChange,    // the project is renamed to `text` (the window title follows)
        documentChange, // the project's path becomes `text` (the window's document follows)
        stripReplaced,  // the element of view key `text` gets a new identity in the same place
        trackAdded,     // a track named `text` is added at the end
        textEditing,    // the shown track named `text` starts having its name edited
        quitting,       // Logic Pro quits
        trackRenamed,   // the first track named as `text` before "=" is renamed to what follows it
    };
    std::string key;       // the view key of the element whose reads are counted
    std::string attribute; // the attribute whose reads are counted
    int nth = 1;           // the change lands after this read
    Kind kind = Kind::titleChange;
    std::string text;
};

// The kind named "titleChange", "documentChange", "stripReplaced", "trackAdded", "textEditing",
// "quitting" or "trackRenamed"; nothing for any other text.
std::optional<Perturbation::Kind> perturbationKindFromName(std::string_view name);

// Arms one perturbation; false when the element is not shown. Reads go on answering the stored
// value afterwards; the perturbation fires once.
bool armPerturbation(SimulatedHost& host, const Perturbation& perturbation);

} // namespace corvane::simlogic
