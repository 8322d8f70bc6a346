#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

#include <algorithm>

// Forms of Logic Pro's interface that the model does not describe but readers must survive: header
// controls with other ranges or values (a pan control over 0…100, a NaN value, a solo box reading a
// text), a header with two volume sliders, and a window list that names the main window twice or not
// at all. Test hooks only; the scene model stays as it is.

namespace corvane::simlogic {

namespace {

std::optional<std::string> rowKeyOf(const Model& m, std::string_view trackName) {
    for (const auto& t : m.tracks)
        if (t.name == trackName)
            return "track/" + std::to_string(t.id);
    return std::nullopt;
}

} // namespace

bool SimulatedLogicPro::overrideHeaderControl(std::string_view trackName, std::string_view part,
                                              std::string_view attribute,
                                              std::optional<platform::AXValue> value) {
    std::lock_guard lock(impl_->mutex);
    auto row = rowKeyOf(impl_->model, trackName);
    if (!row)
        return false;
    auto& forms = impl_->headerForms.overrides[*row + "/" + std::string(part)];
    if (value)
        forms[std::string(attribute)] = std::move(*value);
    else
        forms.erase(std::string(attribute));
    impl_->render();
    return true;
}

bool SimulatedLogicPro::addSecondVolumeSlider(std::string_view trackName) {
    std::lock_guard lock(impl_->mutex);
    auto row = rowKeyOf(impl_->model, trackName);
    if (!row)
        return false;
    impl_->headerForms.secondVolumeSliders.insert(*row);
    impl_->render();
    return true;
}

void SimulatedLogicPro::setMainWindowListing(MainWindowListing listing) {
    std::lock_guard lock(impl_->mutex);
    impl_->headerForms.mainWindowListing = listing;
    impl_->render();
}

void SimulatedLogicPro::Impl::applyHeaderForms(std::vector<NodeSpec>& nodes) const {
    for (auto& node : nodes) {
        auto forms = headerForms.overrides.find(node.key);
        if (forms == headerForms.overrides.end())
            continue;
        for (const auto& [attribute, value] : forms->second)
            node.attributes[attribute] = value;
    }
    for (const auto& row : headerForms.secondVolumeSliders) {
        const std::string volume = row + "/volume";
        auto found =
            std::find_if(nodes.begin(), nodes.end(), [&](const NodeSpec& n) { return n.key == volume; });
        auto parent =
            std::find_if(nodes.begin(), nodes.end(), [&](const NodeSpec& n) { return n.key == row; });
        if (found == nodes.end() || parent == nodes.end())
            continue;
        NodeSpec twin = *found;
        twin.key = row + "/volume2";
        if (twin.frame)
            twin.frame->origin.y += 10;
        auto& children = parent->children;
        auto at = std::find(children.begin(), children.end(), volume);
        children.insert(at == children.end() ? at : at + 1, twin.key);
        nodes.insert(found + 1, std::move(twin));
    }
    if (headerForms.mainWindowListing == SimulatedLogicPro::MainWindowListing::once)
        return;
    for (auto& node : nodes) {
        if (node.key != "app")
            continue;
        auto windows = node.elementListRefs.find("AXWindows");
        if (windows == node.elementListRefs.end())
            return;
        auto& list = windows->second;
        if (headerForms.mainWindowListing == SimulatedLogicPro::MainWindowListing::absent)
            std::erase(list, std::string("main"));
        else if (std::find(list.begin(), list.end(), "main") != list.end())
            list.push_back("main");
        return;
    }
}

} // namespace corvane::simlogic
