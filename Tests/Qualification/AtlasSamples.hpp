#pragma once
// Hand-built interface snapshots of the two atlas regions, as the simulated Logic Pro shows them:
// the track-header rail (one layout item per track with its toggles and sliders) and the control bar.

#include "Corvane/Accessibility/Lookup/AXSnapshot.hpp"
#include "Corvane/Qualification/Atlas/AtlasComparisonEvidence.hpp"

#include <set>
#include <string>
#include <vector>

namespace corvane::test {

inline AXSnapshot::Node atlasNode(std::string role, std::optional<std::string> description = std::nullopt,
                                  std::vector<AXSnapshot::Node> children = {}) {
    AXSnapshot::Node node;
    node.role = std::move(role);
    node.description = std::move(description);
    node.children = std::move(children);
    return node;
}

// A track header row; `without` names the controls left out ("mute", "solo", "arm", "volume", "pan").
inline AXSnapshot::Node headerRow(const std::set<std::string>& without = {}) {
    std::vector<AXSnapshot::Node> controls{atlasNode("AXTextField")};
    if (!without.contains("mute")) controls.push_back(atlasNode("AXCheckBox", "Mute"));
    if (!without.contains("solo")) controls.push_back(atlasNode("AXCheckBox", "Solo"));
    if (!without.contains("arm")) controls.push_back(atlasNode("AXCheckBox", "Record Enable"));
    if (!without.contains("volume")) {
        auto volume = atlasNode("AXSlider", "Volume");
        volume.valueRange = "-96...6";
        controls.push_back(volume);
    }
    if (!without.contains("pan")) {
        auto pan = atlasNode("AXSlider", "Pan");
        pan.valueRange = "-64...64";
        controls.push_back(pan);
    }
    return atlasNode("AXLayoutItem", "len:18 latin+punct+space", std::move(controls));
}

// The rail of `rows` headers; the first `withoutCount` rows lack the controls in `without`.
inline AXSnapshot::Node railRoot(std::size_t rows, std::size_t withoutCount = 0, const std::set<std::string>& without = {}) {
    std::vector<AXSnapshot::Node> children;
    for (std::size_t i = 0; i < rows; ++i) children.push_back(headerRow(i < withoutCount ? without : std::set<std::string>{}));
    return atlasNode("AXGroup", "Track Headers", std::move(children));
}

inline AXSnapshot::Node controlBarRoot(const std::string& playDescription = "Play") {
    return atlasNode("AXGroup", "Control Bar",
                     {atlasNode("AXButton", "len:6 latin"), atlasNode("AXCheckBox", playDescription),
                      atlasNode("AXCheckBox", "Record"), atlasNode("AXCheckBox", "Cycle")});
}

inline AXSnapshot::Document atlasDocument(std::string scope, AXSnapshot::Node root, std::string locale = "en-US",
                                          std::string capturedFrom = "ax", std::string version = "12.0.1") {
    return AXSnapshot::Document{std::move(version), std::move(locale), std::move(scope), std::move(capturedFrom),
                                std::move(root)};
}

inline AtlasQualification::Pair atlasPair(const AXSnapshot::Document& baseline, const AXSnapshot::Document& current) {
    return AtlasQualification::Pair{baseline.scope, baseline, current};
}

inline AtlasQualification::Pair railPair(AXSnapshot::Node current = railRoot(4)) {
    return atlasPair(atlasDocument("Track Headers", railRoot(4)), atlasDocument("Track Headers", std::move(current)));
}

inline AtlasQualification::Pair barPair(AXSnapshot::Node current = controlBarRoot()) {
    return atlasPair(atlasDocument("Control Bar", controlBarRoot()), atlasDocument("Control Bar", std::move(current)));
}

} // namespace corvane::test
