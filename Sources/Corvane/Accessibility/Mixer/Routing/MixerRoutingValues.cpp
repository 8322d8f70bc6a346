/*
 * Maps between the Mixer's routing values and their fixed texts: send modes both ways, a few send
 * levels, and plug-in names to menu recipes. Text outside these vocabularies gives nothing, not
 * the nearest entry.
 */
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

std::string_view rawValue(AccessibilityChannel::SendMode mode) {
    switch (mode) {
    case AccessibilityChannel::SendMode::postPan: return "post_pan";
    case AccessibilityChannel::SendMode::postFader: return "post_fader";
    case AccessibilityChannel::SendMode::preFader: return "pre_fader";
    }
    return "post_pan";
}

// Searches through rawValue, so both directions share one table. The match is exact: "Post_Pan"
// gives nothing.
std::optional<AccessibilityChannel::SendMode> AccessibilityChannel::sendModeFromRawValue(std::string_view raw) {
    for (auto mode : {SendMode::postPan, SendMode::postFader, SendMode::preFader})
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

// Compares text, not numbers, so "-6.0" becomes "-6" but "-6.00" gives nothing.
std::optional<std::string> AccessibilityChannel::normalizeSemanticSendLevel(std::string_view text) {
    if (text == "-95" || text == "-95.0") return "-95";
    if (text == "-6" || text == "-6.0") return "-6";
    if (text == "-\u221e") return "-\u221e";
    return std::nullopt;
}

std::vector<std::vector<std::string>>
AccessibilityChannel::expandWithFormatLeaf(const std::vector<std::vector<std::string>>& prefixes) {
    // Only the format leaf is localised; the category and plug-in names stay English.
    const auto leaves = AXLocalePolicy::pluginFormatStereoMenuItem().allLabels();
    // Paths are grouped by prefix, in the order given: two prefixes and three leaves make six
    // paths, the first three from the first prefix.
    std::vector<std::vector<std::string>> paths;
    for (const auto& prefix : prefixes) {
        for (const auto& leaf : leaves) {
            auto path = prefix;
            path.push_back(leaf);
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

std::optional<AccessibilityChannel::PluginMenuRecipe> AccessibilityChannel::pluginCategoryPath(std::string_view requestedName) {
    const std::string name = AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(requestedName));
    auto recipe = [](std::string canonical, const std::vector<std::vector<std::string>>& prefixes) {
        return PluginMenuRecipe{canonical, {canonical}, expandWithFormatLeaf(prefixes)};
    };
    if (name == "gain") return recipe("Gain", {{"Utility", "Gain"}});
    if (name == "compressor") return recipe("Compressor", {{"Dynamics", "Compressor"}});
    // Two prefixes are given, so the paths cover the plug-in both at the menu's top level and
    // under "EQ".
    if (name == "channel eq" || name == "channeleq") return recipe("Channel EQ", {{"Channel EQ"}, {"EQ", "Channel EQ"}});
    return std::nullopt;
}

} // namespace corvane
