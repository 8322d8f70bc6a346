#pragma once

// The values of a held selection association that lower records carry without the association
// itself (Association/HeldSelectionAssociation.hpp): the Pair, one track header with the Mixer strip that
// belongs to it (a census carries the pairs it proved; later operations ask the state cache for one
// instead of moving the interface again), and the project identity an acquiring caller expects.

#include <optional>
#include <string>

#include "Corvane/Accessibility/Mixer/AXMixerBindings.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

namespace corvane::HeldSelectionAssociation {

struct Pair {
    AXTrackBinding::Binding track;
    AXMixerStripBinding::Binding strip;
    std::string source;
};

// The project identity a caller expects the held window to show (a target's project name and path).
struct ExpectedProject {
    std::optional<std::string> projectName;
    std::optional<std::string> projectFilePath;
};

} // namespace corvane::HeldSelectionAssociation
