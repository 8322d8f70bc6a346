#pragma once

// Small fixed vocabularies of the Mixer's routing operations: the stock plug-ins the Mixer tool may
// insert with their menu paths, the three send modes, and the send levels a caller may ask for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

struct AccessibilityChannel::PluginMenuRecipe {
    std::string canonicalName;
    /// The names a read-back of the slot must show.
    std::vector<std::string> acceptedNames;
    /// Paths through the plug-in pop-up menu, each ending with a channel-format leaf.
    std::vector<std::vector<std::string>> menuPaths;
    bool operator==(const PluginMenuRecipe&) const = default;
};

enum class AccessibilityChannel::SendMode { postPan, postFader, preFader };

// A send's mode as its pop-up's check marks show it: the one checked mode, whether Independent Pan
// is checked, and any other checked non-destination titles in menu order.
struct AccessibilityChannel::SendModeState {
    SendMode mode = SendMode::postPan;
    bool independentPan = false;
    std::vector<std::string> otherChecks;
    bool operator==(const SendModeState&) const = default;
};

/// The mode's entry titles: English first, then Korean.
const std::vector<std::string>& sendModeMenuTitles(AccessibilityChannel::SendMode mode);

/// "post_pan", "post_fader", "pre_fader".
std::string_view rawValue(AccessibilityChannel::SendMode mode);

} // namespace corvane
