// Plug-in editor windows: the dialogs with a close button and a bypass toggle that Logic Pro
// titles with the hosting track's name, the texts in them that name the plug-in, the one window
// of a track and stock plug-in, a parameter slider found by its description, and track names by
// header position. A read failure is handed up, never read as "no such window".

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// Restricted to errors that come from an accessibility status, so a malformed attribute is still
// reported as a failure.
bool nothingThere(const H::AXStatusError& e) {
    return e.source == H::AXStatusError::Source::axStatus && e.isNothingThere();
}

// A text read where no value and an unsupported attribute count as absent.
H::Result<std::optional<std::string>> readText(const AXElement& element, std::string_view attribute,
                                               const H::Runtime& ax) {
    // Separates three cases for callers: a text, a proven absence as an empty optional, and an
    // error that leaves the answer unknown.
    auto text = H::readStringAttributeResult(element, attribute, ax);
    if (!text && nothingThere(text.error()))
        return std::optional<std::string>{};
    return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return AXLocalePolicy::lowercased(a) == AXLocalePolicy::lowercased(b);
}

} // namespace

// Tries four attributes, and a match in any of them wins even if an earlier one could not be read.
// A failure is returned only when nothing matched, because the unread attribute might have held
// the label.
H::Result<bool> elementCarriesLabel(const AXElement& element, const AXLocalePolicy::LabelSet& set,
                                    const H::Runtime& ax) {
    std::optional<H::AXStatusError> failure;
    const auto forms = set.allLabels();
    for (const char* attribute : {"AXIdentifier", "AXDescription", "AXTitle", "AXHelp"}) {
        auto text = readText(element, attribute, ax);
        if (!text) {
            // The first failure is the one kept; later ones do not replace it.
            if (!failure)
                failure = text.error();
            continue;
        }
        if (!*text || (*text)->empty())
            continue;
        // Compared as read: a value with spaces around the label does not carry it.
        for (const auto& form : forms)
            if (equalIgnoringCase(**text, form))
                return true;
    }
    if (failure)
        return std::unexpected(*failure);
    return false;
}

// Filters from cheap to costly: dialog subrole, close button, children, bypass toggle, then role
// and title. A window that lacks a feature is skipped, while a read that fails ends the whole
// census with that error. Without a running process the list is empty, not an error.
H::Result<std::vector<PluginEditorWindowCandidate>> pluginWindowCensus(const Runtime& runtime) {
    std::vector<PluginEditorWindowCandidate> out;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp)
        return out;
    const H::Runtime& ax = runtime.ax;
    auto windows = H::readElementArrayAttributeResult(ax.axApp(*pid), "AXWindows", ax);
    if (!windows)
        return std::unexpected(windows.error());
    // An application without a windows value has no editors open, which is an empty answer. A
    // value of the wrong type is malformed and says nothing about the windows.
    if (windows->kind == H::ElementArrayRead::Kind::noValue)
        return out;
    if (windows->kind == H::ElementArrayRead::Kind::notAnArray)
        return std::unexpected(H::AXStatusError::malformedAttribute());
    for (const auto& item : windows->items) {
        auto window = item.element();
        if (!window)
            return std::unexpected(H::AXStatusError::malformedAttribute());
        auto subrole = readText(*window, "AXSubrole", ax);
        if (!subrole)
            return std::unexpected(subrole.error());
        if (*subrole != std::optional<std::string>("AXDialog"))
            continue;
        auto close = H::readElementAttributeResult(*window, "AXCloseButton", ax);
        // A window that has no close button attribute is merely not an editor; any other error
        // leaves that undecided and is handed up.
        if (!close && !nothingThere(close.error()))
            return std::unexpected(close.error());
        if (!close || !*close)
            continue;
        auto children = H::readChildrenResult(*window, ax);
        // A proven lack of children falls through to the empty check below, which skips the
        // window.
        if (!children && !nothingThere(children.error()))
            return std::unexpected(children.error());
        PluginEditorWindowCandidate candidate{*window, "", {}};
        for (const auto& child : children ? *children : std::vector<AXElement>{}) {
            auto role = readText(child, "AXRole", ax);
            if (!role)
                return std::unexpected(role.error());
            // The role is stored beside the child so that the bypass test here and the later text
            // collection need not read it again.
            candidate.directChildren.emplace_back(child, *role);
        }
        if (candidate.directChildren.empty())
            continue;
        bool bypass = false;
        std::optional<H::AXStatusError> failure;
        for (const auto& [child, role] : candidate.directChildren) {
            if (role != std::optional<std::string>("AXCheckBox") && role != std::optional<std::string>("AXButton"))
                continue;
            auto carries = elementCarriesLabel(child, AXLocalePolicy::pluginEditorBypassLabel(), ax);
            // One carrier of the bypass label is enough, so failures noted on earlier children
            // lose their meaning once it is found.
            if (carries && *carries) {
                bypass = true;
                break;
            }
            if (!carries && !failure)
                failure = carries.error();
        }
        if (!bypass) {
            // With no bypass seen and one child unreadable, this could still be an editor;
            // skipping it would turn a failed read into "no such window".
            if (failure)
                return std::unexpected(*failure);
            continue;
        }
        auto role = readText(*window, "AXRole", ax);
        if (!role)
            return std::unexpected(role.error());
        if (*role != std::optional<std::string>("AXWindow"))
            continue;
        auto title = readText(*window, "AXTitle", ax);
        if (!title)
            return std::unexpected(title.error());
        // Trimmed here because the lookups compare it with a trimmed track name by exact equality.
        // A missing title becomes empty text.
        candidate.title = AXLocalePolicy::trimmed(title->value_or(""));
        out.push_back(std::move(candidate));
    }
    return out;
}

// Collects what can be read and reports the first failure beside it, leaving the caller to decide
// whether the failure matters. It matters only if the texts that were read do not already name the
// plug-in.
PluginWindowTexts
pluginWindowTexts(const std::vector<std::pair<AXElement, std::optional<std::string>>>& directChildren,
                  const H::Runtime& ax) {
    PluginWindowTexts out;
    for (const auto& [child, role] : directChildren) {
        if (role != std::optional<std::string>("AXStaticText"))
            continue;
        auto value = readText(child, "AXValue", ax);
        if (!value) {
            if (!out.firstFailure)
                out.firstFailure = value.error();
            continue;
        }
        if (!*value)
            continue;
        auto text = AXLocalePolicy::trimmed(**value);
        if (!text.empty())
            out.texts.push_back(std::move(text));
    }
    return out;
}

// Decides by alias: each text is trimmed, lowercased and looked up, and it matches if the table
// leads to the wanted id. Texts that map to another plug-in are passed over, so one fitting text
// is enough.
bool matchPluginWindow(const std::vector<std::string>& texts, const std::string& stockPluginId,
                       const std::string& windowTitle, const std::string& trackName) {
    const auto& table = stockPluginAliasTable();
    for (const auto& text : texts) {
        // Compared exactly, before lowercasing. On a track called "Compressor", that text is
        // ignored here and cannot pass for the plug-in of the same name.
        if (text == windowTitle || text == trackName)
            continue; // the track's own name never names a plug-in
        const std::string key = AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(text));
        if (key.empty())
            continue;
        auto it = table.find(key);
        if (it != table.end() && it->second == stockPluginId)
            return true;
    }
    return false;
}

// Returns every matching window of the track, so more than one is possible;
// uniquePluginEditorWindow is the variant that insists on one.
H::Result<std::vector<AXElement>> findPluginWindowByName(const std::string& trackName,
                                                         const std::string& stockPluginId, const Runtime& runtime) {
    const std::string track = AXLocalePolicy::trimmed(trackName);
    auto census = pluginWindowCensus(runtime);
    if (!census)
        return std::unexpected(census.error());
    std::vector<AXElement> out;
    for (const auto& c : *census) {
        if (c.title != track)
            continue;
        auto texts = pluginWindowTexts(c.directChildren, runtime.ax);
        // The match is tested before the failure: an unreadable text does not hurt a window that
        // another text has already identified.
        if (matchPluginWindow(texts.texts, stockPluginId, c.title, track))
            out.push_back(c.element);
        else if (texts.firstFailure)
            return std::unexpected(*texts.firstFailure);
    }
    return out;
}

// Separates the outcomes a caller must treat differently: one window found, several candidates, a
// track window showing another plug-in, a failed read, and nothing at all, which is the
// default-constructed lookup.
PluginEditorWindowLookup uniquePluginEditorWindow(const std::string& trackName, const std::string& stockPluginId,
                                                  const std::optional<std::string>& parameterName,
                                                  bool sliderRequired, const Runtime& runtime) {
    using Kind = PluginEditorWindowLookup::Kind;
    const std::string track = AXLocalePolicy::trimmed(trackName);
    auto census = pluginWindowCensus(runtime);
    if (!census)
        return {Kind::readFailed, std::nullopt, census.error(), {}};
    if (census->empty())
        return {};
    std::optional<AXElement> found;
    std::vector<std::string> seen;
    bool seenCandidate = false;
    for (const auto& c : *census) {
        if (c.title != track)
            continue;
        auto texts = pluginWindowTexts(c.directChildren, runtime.ax);
        const bool matches = matchPluginWindow(texts.texts, stockPluginId, c.title, track);
        if (!matches && texts.firstFailure)
            return {Kind::readFailed, std::nullopt, *texts.firstFailure, {}};
        // When a slider is required, a window without it is left out before the plug-in match
        // counts, so it neither matches nor adds to the texts seen. With no parameter name, every
        // window of the track is left out this way.
        if (sliderRequired) {
            if (!parameterName)
                continue;
            auto slider = findSliderByDescription(c.element, *parameterName, runtime.ax);
            if (!slider)
                return {Kind::readFailed, std::nullopt, slider.error(), {}};
            if (slider->kind == PluginSliderLookup::Kind::none)
                continue;
            // Two sliders with the wanted description end the search at once, since no single one
            // could be addressed.
            if (slider->kind == PluginSliderLookup::Kind::ambiguous)
                return {Kind::ambiguous, std::nullopt, std::nullopt, {}};
        }
        if (matches) {
            // A second matching window stops the scan; neither of the two is preferred.
            if (found)
                return {Kind::ambiguous, std::nullopt, std::nullopt, {}};
            found = c.element;
        } else {
            seen.insert(seen.end(), texts.texts.begin(), texts.texts.end());
            seenCandidate = true;
        }
    }
    if (found)
        return {Kind::found, found, std::nullopt, {}};
    if (seenCandidate) {
        // The set removes repeated texts and sorts them, so the list does not depend on window
        // order.
        std::set<std::string> distinct(seen.begin(), seen.end());
        return {Kind::noMatchingPlugin, std::nullopt, std::nullopt, {distinct.begin(), distinct.end()}};
    }
    return {};
}

// Compares trimmed descriptions without regard to case among the sliders found below the root. A
// failed description read is returned only if no slider matched.
H::Result<PluginSliderLookup> findSliderByDescription(const AXElement& root, const std::string& parameterName,
                                                      const H::Runtime& ax) {
    const std::string name = AXLocalePolicy::trimmed(parameterName);
    // Needed because a slider without a description is compared as empty text and would otherwise
    // match an empty name.
    if (name.empty())
        return PluginSliderLookup{};
    std::vector<AXElement> sliders;
    auto walked = H::collectDescendantsWithStatus(root, H::WalkFilter{"AXSlider"}, 4, ax, false, {}, {}, {}, sliders);
    if (!walked)
        return std::unexpected(walked.error());
    std::optional<H::AXStatusError> failure;
    std::vector<AXElement> matches;
    for (const auto& slider : sliders) {
        auto description = readText(slider, "AXDescription", ax);
        if (!description) {
            if (!failure)
                failure = description.error();
            continue;
        }
        if (equalIgnoringCase(AXLocalePolicy::trimmed(description->value_or("")), name))
            matches.push_back(slider);
    }
    if (matches.size() == 1)
        return PluginSliderLookup{PluginSliderLookup::Kind::found, matches.front()};
    if (matches.size() > 1)
        return PluginSliderLookup{PluginSliderLookup::Kind::ambiguous, std::nullopt};
    if (failure)
        return std::unexpected(*failure);
    return PluginSliderLookup{};
}

// Drops the titles and children of the census and keeps its window order and its error.
H::Result<std::vector<AXElement>> pluginWindows(const Runtime& runtime) {
    auto census = pluginWindowCensus(runtime);
    if (!census)
        return std::unexpected(census.error());
    std::vector<AXElement> out;
    for (const auto& c : *census)
        out.push_back(c.element);
    return out;
}

// Gives a name only if the header state is backed by a live identity and the name is not blank.
// The name is returned as read, untrimmed, although the blank test trims it.
std::optional<std::string> trackNameAtIndex(int index, const Runtime& runtime) {
    auto rows = layoutItemsOfContainer(runtime);
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return std::nullopt;
    auto state = readTrackHeaderState(rows[static_cast<std::size_t>(index)], index, runtime.ax);
    if (!state.liveIdentityBacked || AXLocalePolicy::trimmed(state.name).empty())
        return std::nullopt;
    return state.name;
}

// All or nothing: one header without a readable name voids the map, so a caller never sees a gap
// that looks like a missing track. No rows at all also gives nullopt.
std::optional<std::map<int, std::string>> trackNamesByIndex(const Runtime& runtime) {
    auto rows = layoutItemsOfContainer(runtime);
    if (rows.empty())
        return std::nullopt;
    std::map<int, std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto name = readTrackHeaderName(rows[i], runtime.ax);
        if (!name || !*name)
            return std::nullopt;
        out[static_cast<int>(i)] = **name;
    }
    return out;
}

} // namespace corvane::AXLogicProElements
