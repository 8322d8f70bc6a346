// Reading a send's mode from its open pop-up: exactly one of the three mode entries checked, one
// Independent Pan switch, and the other checked non-destination titles. Titles compare exactly, in
// English or Korean; any unproven shape answers nothing.

#include <algorithm>
#include <map>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingMenuModel.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;

// The size of this table is also the number of mode entries a menu must show in
// `readSendModeFromMenu`. A mode added here needs its own titles in `sendModeMenuTitles`, and
// every menu lacking it would then be refused.
constexpr AC::SendMode kSendModes[] = {AC::SendMode::postPan, AC::SendMode::postFader, AC::SendMode::preFader};

// The first mode listing the title wins, so no title may appear under two modes.
std::optional<AC::SendMode> sendModeOfTitle(const std::string& title) {
    for (auto mode : kSendModes) {
        const auto& titles = sendModeMenuTitles(mode);
        if (std::find(titles.begin(), titles.end(), title) != titles.end()) return mode;
    }
    return std::nullopt;
}

} // namespace

// The lists are function statics, so the returned reference stays valid for callers to keep. The
// return after the switch is reached only by a value outside the three modes.
const std::vector<std::string>& sendModeMenuTitles(AccessibilityChannel::SendMode mode) {
    static const std::vector<std::string> postPan{"Post Pan", "\uD3EC\uC2A4\uD2B8 \uD328\uB2DD"};
    static const std::vector<std::string> postFader{"Post Fader", "\uD3EC\uC2A4\uD2B8 \uD398\uC774\uB354"};
    static const std::vector<std::string> preFader{"Pre Fader", "\uD504\uB9AC \uD398\uC774\uB354"};
    switch (mode) {
    case AccessibilityChannel::SendMode::postPan: return postPan;
    case AccessibilityChannel::SendMode::postFader: return postFader;
    case AccessibilityChannel::SendMode::preFader: return preFader;
    }
    return postPan;
}

const std::vector<std::string>& AccessibilityChannel::independentPanMenuTitles() {
    static const std::vector<std::string> titles{"Independent Pan", "\uB3C5\uB9BD \uD328\uB2DD"};
    return titles;
}

// Gathers the mode entries first, then the pan switch, and builds a state only when the whole menu
// fits. With "Post Fader" checked, "Independent Pan" unchecked and no other checked title, the
// result is `postFader`, false and an empty list.
std::optional<AccessibilityChannel::SendModeState> AccessibilityChannel::readSendModeFromMenu(
    const AXElement& menu, const AXHelpers::Runtime& ax) {
    auto items = readTitledMenuItems(menu, ax);
    if (!items) return std::nullopt;
    auto checkedTitles = readCheckedNonRoutingTitles(menu, ax);
    if (!checkedTitles) return std::nullopt;

    // The pointers refer into `items`, which must stay alive and unchanged until the titles are
    // collected below.
    std::map<SendMode, const TitledMenuItem*> seen;
    std::vector<SendMode> checked;
    for (const auto& item : *items) {
        auto mode = sendModeOfTitle(item.title);
        if (!mode) continue;
        // A second entry for a mode refuses even when the two titles are in different languages,
        // because both map to the same key.
        if (item.submenu || seen.contains(*mode)) return std::nullopt;
        const auto mark = readMenuItemMarkState(item.element, ax);
        if (mark == MenuMarkState::unreadable) return std::nullopt;
        seen[*mode] = &item;
        if (mark == MenuMarkState::checked) checked.push_back(*mode);
    }
    const auto& panTitles = independentPanMenuTitles();
    std::vector<const TitledMenuItem*> pans;
    for (const auto& item : *items)
        if (std::find(panTitles.begin(), panTitles.end(), item.title) != panTitles.end()) pans.push_back(&item);
    // All three modes must be present, not just the checked one. None checked or two checked
    // leaves the mode undecided, so either refuses.
    if (seen.size() != std::size(kSendModes) || checked.size() != 1 || pans.size() != 1 || pans.front()->submenu)
        return std::nullopt;
    const auto pan = readMenuItemMarkState(pans.front()->element, ax);
    if (pan == MenuMarkState::unreadable) return std::nullopt;

    // The checked titles can include the mode and pan entries already reported in their own
    // fields. Removing them leaves `otherChecks` with the rest: "Post Fader", "Independent Pan"
    // and "X" checked gives just "X".
    std::vector<std::string> recognised{pans.front()->title};
    for (const auto& [mode, item] : seen) recognised.push_back(item->title);
    SendModeState state{checked.front(), pan == MenuMarkState::checked, {}};
    for (const auto& title : *checkedTitles)
        if (std::find(recognised.begin(), recognised.end(), title) == recognised.end())
            state.otherChecks.push_back(title);
    return state;
}

// Two failed readings do not count as agreement: both must be present and equal before the first
// is returned.
std::optional<AccessibilityChannel::SendModeState>
AccessibilityChannel::sendModeStateFromReadings(const std::optional<SendModeState>& first,
                                                const std::optional<SendModeState>& second) {
    if (!first || !second || !(*first == *second)) return std::nullopt;
    return first;
}

} // namespace corvane
