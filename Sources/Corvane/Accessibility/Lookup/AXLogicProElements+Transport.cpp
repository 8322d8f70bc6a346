/*
 * Finds the control bar or transport container in an accessibility tree and reads play, record,
 * cycle, tempo, key signature and position from it. Two styles live side by side: the state reader
 * fills in defaults for whatever it cannot read, while the activity observation and the checkbox
 * readers give an empty result when a value is not certain. Container lookups narrow several
 * matches down and mostly refuse when more than one is left. The observation also asks a
 * checkpoint and a text-editing guard between its reads, so it can stop with an error partway
 * through.
 */
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/KeyboardFocus.hpp"

#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Log.hpp"

#include <algorithm>

namespace corvane::AXLogicProElements {

using LookupSupport::containsAnyForm;
using LookupSupport::equalsAnyForm;
using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

// ---------------------------------------------------------------------------------------------
// Control bar

namespace {

// An absent or empty description is turned down before the comparison, so an unlabelled group
// cannot match whatever the label forms contain.
bool isControlBarDescription(const std::optional<std::string>& d) {
    return d && !d->empty() && equalsAnyForm(*d, AXLocalePolicy::controlBarGroupLabel());
}

// Answers whether the match directly holds a check box; nothing when that cannot be told.
std::optional<bool> holdsCheckBoxStrict(const AXElement& match, const AXHelpers::Runtime& ax) {
    auto kids = AXHelpers::readChildrenResult(match, ax);
    if (!kids) {
        // An element without a children attribute simply has no check box. Other read errors leave
        // the question open and give no answer.
        if (isMissing(kids.error())) return false;
        return std::nullopt;
    }
    // One readable check box settles the answer even if an earlier child could not be read, but a
    // false needs every role. Roles of (unreadable, AXCheckBox) give true, while (unreadable,
    // AXButton) gives nothing.
    bool inconclusive = false;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role || !*role) {
            inconclusive = true;
            continue;
        }
        if (**role == "AXCheckBox") return true;
    }
    if (inconclusive) return std::nullopt;
    return false;
}

// Unlike the strict variant, this one has no third answer: a child whose role does not come back
// as AXCheckBox counts as something else.
bool holdsCheckBoxPlain(const AXElement& match, const AXHelpers::Runtime& ax) {
    for (const auto& child : ax.children(match))
        if (LookupSupport::rawRole(child, ax) == "AXCheckBox") return true;
    return false;
}

}  // namespace

// Collects groups labelled as the control bar, then prefers those that directly hold a check box.
// When the runtime offers batched reads, any doubt ends the search with no result; otherwise a
// shallower walk is used that skips what it cannot read. Exactly one group must remain at the end.
std::optional<AXElement> getControlBar(const AXElement& root, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> matches;
    const bool batched = static_cast<bool>(ax.attributeValuesResult);
    if (batched) {
        auto kids = AXHelpers::readChildrenResult(root, ax);
        std::vector<AXElement> level;
        if (!kids) {
            // A root without children goes on with an empty level and ends as no match. Any other
            // error stops here, because the bar might be in the part that was not read.
            if (!isMissing(kids.error())) return std::nullopt;
        } else {
            level = *kids;
        }
        std::vector<AXElement> groups;
        auto walk = AXHelpers::readChildLevelBatched(level, 32, true, ax, {}, {}, std::string("AXGroup"), groups, {});
        if (!walk) return std::nullopt;
        for (const auto& g : groups) {
            AXHelpers::ValueResult d = std::optional<AXValue>{};
            // Prefers the accessor that reports errors and falls back to the plain one. With
            // neither set, the empty value makes the group be skipped.
            if (ax.attributeValueResult) {
                d = ax.attributeValueResult(g, "AXDescription");
            } else if (ax.attributeValue) {
                d = ax.attributeValue(g, "AXDescription");
            }
            if (!d) {
                // A group without a description cannot be the bar, so it is passed over. A
                // description that failed to read could belong to a second match, which would make
                // the final uniqueness test meaningless, so it ends the lookup.
                if (isMissing(d.error())) continue;
                return std::nullopt;
            }
            if (!*d || (*d)->isNull()) continue;
            auto text = (*d)->string();
            if (!text) return std::nullopt;
            if (isControlBarDescription(text)) matches.push_back(g);
        }
    } else {
        for (const auto& g : LookupSupport::descendantsByRole(root, std::string("AXGroup"), 8, ax))
            if (isControlBarDescription(AXHelpers::readStringAttribute(g, "AXDescription", ax))) matches.push_back(g);
    }
    std::vector<AXElement> holders;
    for (const auto& m : matches) {
        if (batched) {
            auto holds = holdsCheckBoxStrict(m, ax);
            if (!holds) return std::nullopt;
            if (*holds) holders.push_back(m);
        } else if (holdsCheckBoxPlain(m, ax)) {
            holders.push_back(m);
        }
    }
    // Check boxes only break ties. Two labelled groups of which one holds a check box give that
    // one, a single labelled group without check boxes is still accepted, and two holders give
    // nothing.
    const auto& chosen = holders.empty() ? matches : holders;
    if (chosen.size() != 1) return std::nullopt;
    return chosen.front();
}

const SemanticSelector& controlBarSelector() { return SemanticSelector::controlBar(); }
const SemanticSelector& transportPlayButtonSelector() { return SemanticSelector::transportPlayButton(); }

std::vector<AXElement> matchControlBarSelector(const std::vector<AXElement>& candidates,
                                               const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    for (const auto& c : candidates) {
        // Each candidate is resolved alone, so position 0 is the only one a successful resolution
        // can name. This lets several candidates match independently, and the result keeps their
        // input order.
        auto resolution = controlBarSelector().resolve({ResolvableCandidate::read(c, {}, ax)}, "any");
        if (resolution.kind == SelectorResolution::Kind::resolved && resolution.positions == std::vector<std::size_t>{0})
            out.push_back(c);
    }
    return out;
}

std::vector<AXElement> transportContainerCandidates(const std::vector<AXElement>& groups, const Runtime& runtime) {
    std::vector<AXElement> out;
    for (const auto& g : groups)
        if (looksLikeTransportContainer(g, runtime.ax)) out.push_back(g);
    return out;
}

// Reduces the candidates by the transport controls they contain, then by the control bar selector.
// The result can still hold several entries, so the caller has to check its size. With three
// candidates, two of them with controls and neither matching the selector, both holders come back.
std::vector<AXElement> narrowTransportCandidates(const std::vector<AXElement>& candidates,
                                                 const AXHelpers::Runtime& ax) {
    if (candidates.size() < 2) return candidates;
    std::vector<AXElement> holders;
    for (const auto& c : candidates)
        if (!transportControlKinds(c, ax).empty()) holders.push_back(c);
    if (holders.size() == 1) return holders;
    // With no controls to go by, the selector is the only evidence left, so it has to name exactly
    // one candidate. Zero or several matches give an empty list.
    if (holders.empty()) {
        auto matched = matchControlBarSelector(candidates, ax);
        return matched.size() == 1 ? matched : std::vector<AXElement>{};
    }
    auto matched = matchControlBarSelector(holders, ax);
    return matched.empty() ? holders : matched;
}

// Tries the sources from the most specific to the least and returns at the first that qualifies: a
// toolbar directly under the window, a deeper toolbar, a group named Transport, the control bar,
// and last a keyword scan over groups. The order decides the result when a window has several of
// these, so moving a step changes which element callers get.
std::optional<AXElement> getTransportBar(const Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto window = findMainWindow(runtime);
    if (!window) return std::nullopt;
    for (const auto& child : ax.children(*window))
        if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXToolbar") return child;
    // A toolbar directly under the window is taken by role alone, but one found deeper must also
    // look like a transport container, since toolbars further down can serve other panes.
    if (auto toolbar = AXHelpers::findFirstDescendant(*window, {"AXToolbar", std::nullopt, std::nullopt}, 6, ax)) {
        if (looksLikeTransportContainer(*toolbar, ax)) return toolbar;
    }
    if (auto group = AXHelpers::findFirstDescendant(*window, {"AXGroup", std::nullopt, "Transport"}, 10, ax))
        return group;
    // If this second window lookup fails or its control bar has no transport controls, the search
    // goes on with the window found at the start.
    if (auto again = findMainWindow(runtime)) {
        auto bar = getControlBar(*again, ax);
        if (bar && !transportControlKinds(*bar, ax).empty()) return bar;
    }
    auto groups = LookupSupport::descendantsByRole(*window, std::string("AXGroup"), 6, ax);
    auto candidates = transportContainerCandidates(groups, runtime);
    // The window itself is considered only when no group qualifies. Once there are candidates,
    // failing to narrow them to one gives nothing instead of falling back to the window.
    if (candidates.empty()) {
        if (looksLikeTransportContainer(*window, ax)) return window;
        return std::nullopt;
    }
    auto narrowed = narrowTransportCandidates(candidates, ax);
    if (narrowed.size() == 1) return narrowed.front();
    Log::info("getTransportBar: getControlBar did not identify one, " + std::to_string(candidates.size()) +
                  " groups matched the keyword scan and " + std::to_string(narrowed.size()) +
                  " survived narrowing; refusing rather than picking one",
              Log::Subsystem::ax);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Transport state

namespace {

// Play and Cycle are recognised by a whole label (description or title equal to a form), never
// by a word inside a longer label, and never when a look-alike ("catch playhead", "session
// player", "loop browser"...) names the control.
bool namesWholeLabel(const std::optional<std::string>& description, const std::optional<std::string>& title,
                     const std::string& joinedLower, const AXLocalePolicy::LabelSet& set) {
    // The guard sees description and title joined together, so a look-alike word in one of them
    // rejects the control even if the other is an exact label.
    if (containsAnyForm(joinedLower, AXLocalePolicy::transportNegativeGuard())) return false;
    return set.matches(description, AXLocalePolicy::MatchMode::exact) ||
           set.matches(title, AXLocalePolicy::MatchMode::exact);
}

// A string AXValue wins, even an empty one. A numeric or absent value falls through to the title.
std::optional<std::string> valueText(const AXElement& element, const AXHelpers::Runtime& ax) {
    if (ax.attributeValue)
        if (auto v = ax.attributeValue(element, "AXValue"))
            if (auto s = v->string()) return s;
    return AXHelpers::readStringAttribute(element, "AXTitle", ax);
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty: find would then match at every position
// and the loop would not end.
std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        pos += with.size();
    }
    return text;
}

}  // namespace

std::optional<std::vector<TransportPositionComponent>> parsePositionText(std::string_view text, bool shortFormsAllowed) {
    // The count picks a prefix of the fixed order, so 3 gives bar, beat and subdivision. It must
    // not exceed 4, the length of the array copied from below.
    auto count = positionComponentCount(text, shortFormsAllowed);
    if (!count) return std::nullopt;
    static const TransportPositionComponent order[] = {TransportPositionComponent::bar, TransportPositionComponent::beat,
                                                       TransportPositionComponent::subdivision,
                                                       TransportPositionComponent::tick};
    return std::vector<TransportPositionComponent>(order, order + *count);
}

// Stops at the first missing part so that the result is an unbroken prefix. Bar 5 with no beat but
// division 2 yields only the bar; keeping the division would make it read as a beat once the
// values are joined with dots.
std::vector<std::pair<TransportPositionComponent, int64_t>> playheadComponents(std::optional<int64_t> bar,
                                                                               std::optional<int64_t> beat,
                                                                               std::optional<int64_t> division,
                                                                               std::optional<int64_t> tick) {
    std::vector<std::pair<TransportPositionComponent, int64_t>> out;
    if (!bar) return out;
    out.emplace_back(TransportPositionComponent::bar, *bar);
    if (!beat) return out;
    out.emplace_back(TransportPositionComponent::beat, *beat);
    if (!division) return out;
    out.emplace_back(TransportPositionComponent::subdivision, *division);
    if (!tick) return out;
    out.emplace_back(TransportPositionComponent::tick, *tick);
    return out;
}

// Separates no text from a failed read: a missing, absent or null attribute succeeds with an empty
// optional, other read errors are passed on, and a value that is not a string is reported as
// malformed.
AXHelpers::Result<std::optional<std::string>> readOptionalTextAttribute(const AXElement& element,
                                                                        std::string_view attribute,
                                                                        const AXHelpers::Runtime& ax) {
    auto v = AXHelpers::readAttributeResult(element, attribute, ax);
    if (!v) {
        if (isMissing(v.error())) return std::optional<std::string>{};
        return std::unexpected(v.error());
    }
    if (!*v || (*v)->isNull()) return std::optional<std::string>{};
    if (auto s = (*v)->string()) return s;
    return std::unexpected(Status::malformedAttribute());
}

// Walks depth first and returns true only if the whole subtree was examined with at most one
// matching popup. Any unreadable child, repeated element or exceeded limit makes it false, and
// found must then be ignored because it may already hold an entry.
bool collectKeySignaturePopups(const AXElement& element, int remainingDepth, std::vector<AXElement>& visited,
                               const AXHelpers::Runtime& ax, std::vector<AXElement>& found) {
    // Caps the walk at 256 elements, which also bounds the linear search through visited. Meeting
    // an element twice means a cycle or a shared node, so the walk gives up instead of counting a
    // popup twice.
    if (visited.size() >= 256) return false;
    if (std::find(visited.begin(), visited.end(), element) != visited.end()) return false;
    visited.push_back(element);
    auto kids = AXHelpers::readChildrenResult(element, ax);
    std::vector<AXElement> children;
    if (!kids) {
        if (!isMissing(kids.error())) return false;
    } else {
        children = *kids;
    }
    // At the depth limit an element passes only if it has no children; otherwise part of the tree
    // would go unsearched and a second popup could be missed.
    if (remainingDepth < 1) return children.empty();
    for (const auto& child : children) {
        auto role = AXHelpers::readAttributeResult(child, "AXRole", ax);
        if (!role || !*role) return false;
        auto roleText = (*role)->string();
        if (!roleText || roleText->empty()) return false;
        if (*roleText == "AXPopUpButton") {
            auto d = AXHelpers::readAttributeResult(child, "AXDescription", ax);
            std::optional<std::string> description;
            if (!d) {
                if (!isMissing(d.error())) return false;
            } else if (*d && !(*d)->isNull()) {
                description = (*d)->string();
                if (!description) return false;
            }
            if (description && !description->empty() &&
                equalsAnyForm(*description, AXLocalePolicy::keySignaturePopupLabel())) {
                found.push_back(child);
                // A second match fails at once, since nothing here could choose between two
                // popups. The first match is still descended into, so a nested duplicate is caught
                // as well.
                if (found.size() != 1) return false;
            }
        }
        if (!collectKeySignaturePopups(child, remainingDepth - 1, visited, ax, found)) return false;
    }
    return true;
}

std::optional<std::string> readKeySignature(const AXElement& root, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> visited;
    std::vector<AXElement> found;
    if (!collectKeySignaturePopups(root, 8, visited, ax, found) || found.size() != 1) return std::nullopt;
    auto text = readOptionalTextAttribute(found.front(), "AXValue", ax);
    // Blank text counts as no key signature, but trimming is used only for this test. The caller
    // receives the text as it was read, with any surrounding spaces.
    if (!text || !*text || TextRules::trim(**text).empty()) return std::nullopt;
    return **text;
}

// Builds the state in three passes over the subtree: controls, texts, then sliders. The state has
// a usable value in every field, while the observed fields returned beside it stay empty for what
// was not actually seen, so callers that must tell stopped from unknown need those.
TransportStateRead readTransportStateObserved(const AXElement& root, const AXHelpers::Runtime& ax, const Clock& now) {
    TransportStateRead read;
    TransportState& s = read.state;
    s.isPlaying = false;
    s.isRecording = false;
    s.isCycleEnabled = false;
    s.tempo = 120.0;
    s.keySignature = readKeySignature(root, ax);
    s.position = "1.1.1.1";
    s.timePosition = "00:00:00.000";
    s.sampleRate = 44100;

    // Control pass: buttons, then check boxes; a later control overrides an earlier one.
    auto controls = LookupSupport::descendantsByRole(root, std::string("AXButton"), 4, ax);
    auto boxes = LookupSupport::descendantsByRole(root, std::string("AXCheckBox"), 4, ax);
    controls.insert(controls.end(), boxes.begin(), boxes.end());
    for (const auto& control : controls) {
        auto description = AXHelpers::readStringAttribute(control, "AXDescription", ax);
        auto title = AXHelpers::readStringAttribute(control, "AXTitle", ax);
        std::string joined = description.value_or("");
        if (title) joined = description ? joined + " " + *title : *title;
        std::string text = TextRules::lowercased(joined);
        auto state = readCheckboxState(control, ax);
        // Only a confirmed true counts as on. An unreadable box therefore gives false in the state
        // but leaves the observed value empty.
        bool on = state && *state == std::optional<bool>(true);
        if (namesWholeLabel(description, title, text, AXLocalePolicy::transportPlayLabel())) {
            s.isPlaying = on;
            read.observedPlaying = state ? *state : std::nullopt;
        } else if (containsAnyForm(text, AXLocalePolicy::transportRecordLabel()) &&
                   !containsAnyForm(text, AXLocalePolicy::trackArmTokens())) {
            s.isRecording = on;
            read.observedRecording = state ? *state : std::nullopt;
        } else if (namesWholeLabel(description, title, text, AXLocalePolicy::transportCycleLabel())) {
            s.isCycleEnabled = on;
            read.observedCycle = state ? *state : std::nullopt;
        } else if (containsAnyForm(text, AXLocalePolicy::transportMetronomeLabel())) {
            s.isMetronomeEnabled = on;
        }
    }
    s.observedCycleEnabled = read.observedCycle;

    // Text pass.
    auto texts = LookupSupport::descendantsByRole(root, std::string("AXStaticText"), 4, ax);
    auto fields = LookupSupport::descendantsByRole(root, std::string("AXTextField"), 4, ax);
    texts.insert(texts.end(), fields.begin(), fields.end());
    // Keeps the most detailed position seen. A two-part reading is replaced by a four-part one,
    // but a reading of equal length does not replace an earlier one.
    auto adopt = [&s](const std::string& value, const std::vector<TransportPositionComponent>& components) {
        if (components.empty()) return;
        if (!s.positionReadback || components.size() > s.positionReadback->observedComponents.size()) {
            s.position = value;
            s.positionReadback = TransportPositionReadback{value, components};
        }
    };
    for (const auto& element : texts) {
        auto v = valueText(element, ax);
        if (!v) continue;
        std::string d = TextRules::lowercased(AXHelpers::readStringAttribute(element, "AXDescription", ax).value_or(""));
        // A field described as tempo ends here even if its number does not parse. Without the
        // continue, a tempo such as 120.5 would go on to the position tests because it contains a
        // dot.
        if (containsAnyForm(d, AXLocalePolicy::tempoFieldLabel())) {
            // The unit is removed before the strict parse, so "128 BPM" is parsed as "128". If
            // that fails, the previous tempo stays.
            if (auto tempo = TextRules::strictDouble(replaceAll(*v, " BPM", ""))) s.tempo = *tempo;
            continue;
        }
        if (containsAnyForm(d, AXLocalePolicy::playheadPositionFieldLabel())) {
            // Short forms are allowed only because the description names the field as the playhead
            // position. The undescribed case below relies on the shape of the text alone and
            // passes false.
            if (auto components = parsePositionText(*v, true)) adopt(*v, *components);
            continue;
        }
        // The colon test keeps clock times out: "01:02:03.500" contains a dot but belongs to the
        // time position below.
        if (TextRules::contains(*v, ".") && !containsColon(*v)) {
            if (auto components = parsePositionText(*v, false)) adopt(*v, *components);
            continue;
        }
        if (containsColon(*v)) s.timePosition = *v;
    }

    // Slider pass.
    auto sliders = LookupSupport::descendantsByRole(root, std::string("AXSlider"), 8, ax);
    auto groups = LookupSupport::descendantsByRole(root, std::string("AXGroup"), 8, ax);
    std::vector<AXElement> playheadSliders;
    for (const auto& g : groups) {
        auto d = AXHelpers::readStringAttribute(g, "AXDescription", ax);
        if (d && !d->empty() && equalsAnyForm(*d, AXLocalePolicy::playheadPositionGroupLabel())) {
            playheadSliders = LookupSupport::descendantsByRole(g, std::string("AXSlider"), 8, ax);
            // Only the first playhead group supplies the position sliders, so values from two
            // groups cannot be mixed into one position.
            break;
        }
    }
    for (const auto& slider : sliders) {
        std::string d = TextRules::lowercased(AXHelpers::readStringAttribute(slider, "AXDescription", ax).value_or(""));
        if (!containsAnyForm(d, AXLocalePolicy::tempoSliderContainsLabel())) continue;
        // Running after the text pass, a readable slider overrides a tempo taken from a text
        // field; an unreadable one leaves it alone.
        if (auto v = readDoubleValue(slider, ax)) s.tempo = *v;
    }
    std::optional<int64_t> bar, beat, division, tick;
    for (const auto& slider : playheadSliders) {
        auto rawDescription = AXHelpers::readStringAttribute(slider, "AXDescription", ax);
        std::string d = TextRules::lowercased(rawDescription.value_or(""));
        auto value = [&]() { return readDoubleValue(slider, ax); };
        // The loop moves on only once a value was read. A slider whose label matches but whose
        // value is unreadable is still tried against the remaining labels.
        if (containsAnyForm(d, AXLocalePolicy::playheadBarSliderLabel())) {
            if (auto v = value()) {
                bar = TextRules::truncatedInt64(*v);
                continue;
            }
        }
        if (containsAnyForm(d, AXLocalePolicy::playheadBeatSliderLabel())) {
            if (auto v = value()) {
                beat = TextRules::truncatedInt64(*v);
                continue;
            }
        }
        if (containsAnyForm(d, AXLocalePolicy::playheadDivisionSliderLabel())) {
            if (auto v = value()) {
                division = TextRules::truncatedInt64(*v);
                continue;
            }
        }
        // The tick label must match the whole raw description, unlike the three tests above, which
        // accept a label inside longer lowercased text.
        if (AXLocalePolicy::playheadTickSliderLabel().matches(rawDescription.value_or(""), AXLocalePolicy::MatchMode::exact)) {
            if (auto v = value()) tick = TextRules::truncatedInt64(*v);
        }
    }
    auto components = playheadComponents(bar, beat, division, tick);
    if (!components.empty() && (!s.positionReadback || s.positionReadback->observedComponents.size() < components.size())) {
        std::string text;
        std::vector<TransportPositionComponent> kinds;
        for (const auto& [kind, value] : components) {
            if (!text.empty()) text += '.';
            text += std::to_string(value);
            kinds.push_back(kind);
        }
        s.position = text;
        s.positionReadback = TransportPositionReadback{text, kinds};
    }
    // An empty clock falls back to the system time; passing one in gives callers a fixed
    // timestamp.
    s.lastUpdated = now ? now() : std::chrono::system_clock::now();
    return read;
}

// Drops the observed fields, so play and record controls that could not be read look the same as
// ones that are off.
TransportState readTransportState(const AXElement& root, const AXHelpers::Runtime& ax, const Clock& now) {
    return readTransportStateObserved(root, ax, now).state;
}

// ---------------------------------------------------------------------------------------------
// Transport activity observation

namespace {

// The acquisition checkpoint is asked first, so its error takes precedence over text editing. An
// empty guard means that editing is not checked at all.
std::optional<AcquisitionError> checkpoint(const TextEditingGuard& guard) {
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) return error;
    if (guard && guard()) return AcquisitionError::textEditing;
    return std::nullopt;
}

using Observation = std::expected<std::optional<ObservedTransportActivity>, AcquisitionError>;

// Asks the checkpoint again before reporting that nothing was observed. A walk stopped by mayGoOn
// fails just like an unreadable tree, and this is where an interruption becomes an error instead
// of an empty result.
Observation notObserved(const TextEditingGuard& guard) {
    if (auto error = checkpoint(guard)) return std::unexpected(*error);
    return std::optional<ObservedTransportActivity>{};
}

}  // namespace

// Has three outcomes: an error when the checkpoint stops it, a known state for exactly 0 or 1, and
// unknown for a failed read or another number such as 0.5.
std::expected<TriState, AcquisitionError> readToggleValue(const AXElement& element, const Runtime& runtime,
                                                          const TextEditingGuard& guard) {
    if (auto error = checkpoint(guard)) return std::unexpected(*error);
    auto v = AXHelpers::readNumberAttributeResult(element, "AXValue", runtime.ax);
    // An unknown state is built in place: moving an empty optional<bool> into the expected makes
    // g++ 12 warn about its unset payload.
    if (!v || !*v) return std::nullopt;
    if (**v == 0.0) return TriState{false};
    if (**v == 1.0) return TriState{true};
    return std::nullopt;
}

// Finds the single control bar, then exactly one Play and one Record check box in it, and reads
// both. An error means the work was interrupted; an empty optional means the activity could not be
// established. Elements are returned with the states so the caller knows which controls were read.
// Exposure observers are attached to the first walk only.
std::expected<std::optional<ObservedTransportActivity>, AcquisitionError> observeTransportActivity(
    const AXElement& window, const Runtime& runtime, const std::shared_ptr<AXTrackBinding::Exposure>& exposure,
    const TextEditingGuard& guard) {
    const auto& ax = runtime.ax;
    // Handed to both tree walks so that they can stop partway when the checkpoint raises an error
    // or text editing begins.
    auto mayGoOn = [&guard]() { return !checkpoint(guard).has_value(); };
    std::vector<AXElement> groups;
    auto walk = AXHelpers::collectDescendantsWithStatus(window, {"AXGroup", std::nullopt, std::nullopt}, 32, ax, true,
                                                        mayGoOn, AXTrackBinding::roleObserver(exposure),
                                                        AXTrackBinding::childrenObserver(exposure), groups);
    if (!walk) return notObserved(guard);
    std::vector<AXElement> matches;
    std::vector<AXElement> holders;
    for (const auto& group : groups) {
        if (auto error = checkpoint(guard)) return std::unexpected(*error);
        auto d = AXHelpers::readStringAttributeResult(group, "AXDescription", ax);
        if (!d) {
            // No description rules the group out. Any other failure ends the observation, because
            // the unread group might be another control bar.
            if (isMissing(d.error())) continue;
            return notObserved(guard);
        }
        if (!*d || (*d)->empty() || !equalsAnyForm(**d, AXLocalePolicy::controlBarGroupLabel())) continue;
        matches.push_back(group);
        if (auto error = checkpoint(guard)) return std::unexpected(*error);
        auto kids = AXHelpers::readChildrenResult(group, ax);
        if (!kids) return std::optional<ObservedTransportActivity>{};
        bool holder = false;
        // Does not stop at the first check box. Each child's role must be readable here, which is
        // stricter than holdsCheckBoxStrict, where one check box is enough.
        for (const auto& child : *kids) {
            if (auto error = checkpoint(guard)) return std::unexpected(*error);
            auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
            if (!role) {
                if (isMissing(role.error())) return std::optional<ObservedTransportActivity>{};
                return notObserved(guard);
            }
            if (!*role) return std::optional<ObservedTransportActivity>{};
            if (**role == "AXCheckBox") holder = true;
        }
        if (holder) holders.push_back(group);
    }
    // Follows the same preference as getControlBar: groups holding a check box win, labelled
    // groups without one are used only if there are no holders, and the choice must be unique.
    const auto& candidates = holders.empty() ? matches : holders;
    if (candidates.size() != 1) return std::optional<ObservedTransportActivity>{};
    AXElement bar = candidates.front();
    std::vector<AXElement> boxes;
    auto boxWalk = AXHelpers::collectDescendantsWithStatus(bar, {"AXCheckBox", std::nullopt, std::nullopt}, 4, ax, true,
                                                           mayGoOn, {}, {}, boxes);
    if (!boxWalk) return notObserved(guard);
    std::vector<AXElement> plays;
    std::vector<AXElement> records;
    for (const auto& box : boxes) {
        if (auto error = checkpoint(guard)) return std::unexpected(*error);
        auto title = AXHelpers::readStringAttributeResult(box, "AXTitle", ax);
        // A box may lack either label as long as the other names it. Errors other than a missing
        // attribute end the observation, since the unread label could make this box a second Play
        // or Record.
        if (!title && !isMissing(title.error())) return notObserved(guard);
        if (auto error = checkpoint(guard)) return std::unexpected(*error);
        auto description = AXHelpers::readStringAttributeResult(box, "AXDescription", ax);
        if (!description && !isMissing(description.error())) return notObserved(guard);
        std::optional<std::string> t = title ? *title : std::nullopt;
        std::optional<std::string> d = description ? *description : std::nullopt;
        auto names = [&](const AXLocalePolicy::LabelSet& set) {
            if (t && !t->empty() && equalsAnyForm(*t, set)) return true;
            return d && !d->empty() && equalsAnyForm(*d, set);
        };
        // The two tests are independent, so a box whose title and description name different
        // controls lands in both lists. The comparison of the two elements below then rejects it,
        // as one box cannot report both states.
        if (names(AXLocalePolicy::transportPlayLabel())) plays.push_back(box);
        if (names(AXLocalePolicy::transportRecordLabel())) records.push_back(box);
    }
    if (plays.size() != 1 || records.size() != 1 || plays.front() == records.front())
        return std::optional<ObservedTransportActivity>{};
    auto playing = readToggleValue(plays.front(), runtime, guard);
    if (!playing) return std::unexpected(playing.error());
    if (!*playing) return std::optional<ObservedTransportActivity>{};
    auto recording = readToggleValue(records.front(), runtime, guard);
    if (!recording) return std::unexpected(recording.error());
    if (!*recording) return std::optional<ObservedTransportActivity>{};
    // One last check after both values are in, so a pair read while editing began or the
    // acquisition was stopped is not handed out as a result.
    if (auto error = checkpoint(guard)) return std::unexpected(*error);
    return ObservedTransportActivity{bar, plays.front(), records.front(), **playing, **recording};
}

// Builds a guard that answers true whenever editing cannot be ruled out: the checkpoint reports an
// error, no application was given, or the focused element cannot be read. Both arguments are
// captured by value, so the guard may outlive the caller's variables.
TextEditingGuard focusTextEditingGuard(std::optional<AXElement> logicApplication, const AXHelpers::Runtime& ax) {
    return [logicApplication, ax]() {
        if (SessionPopulationObservation::checkAcquisitionCheckpoint()) return true;
        if (!logicApplication) return true;
        auto focused = AXHelpers::readElementAttribute(*logicApplication, "AXFocusedUIElement", ax);
        if (!focused) return true;
        return AccessibilityChannel::classifyKeyboardFocus(*focused, ax).isTextEditing();
    };
}

// ---------------------------------------------------------------------------------------------
// Transport control finders

std::optional<AXElement> findTransportButtonByDescription(const std::string& text, const Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto bar = getTransportBar(runtime);
    if (!bar) return std::nullopt;
    // A title match is tried first and searched deeper than the description match below, which
    // compares the whole text exactly, including case.
    if (auto titled = AXHelpers::findFirstDescendant(*bar, {"AXButton", text, std::nullopt}, 10, ax)) return titled;
    for (const auto& b : LookupSupport::descendantsByRole(*bar, std::string("AXButton"), 4, ax))
        if (AXHelpers::readStringAttribute(b, "AXDescription", ax) == text) return b;
    return std::nullopt;
}

// Looks for a slider whose whole description is a tempo label, going from the control bar to the
// transport container and then the whole window. The first hit wins, so a slider in the control
// bar is preferred to one elsewhere in the window.
std::optional<AXElement> findControlBarSlider(const Runtime& runtime) {
    const auto& ax = runtime.ax;
    std::vector<AXElement> roots;
    if (auto window = findMainWindow(runtime))
        if (auto bar = getControlBar(*window, ax)) roots.push_back(*bar);
    if (auto transport = getTransportBar(runtime)) roots.push_back(*transport);
    if (auto window = findMainWindow(runtime)) roots.push_back(*window);
    for (const auto& root : roots) {
        for (const auto& slider : LookupSupport::descendantsByRole(root, std::string("AXSlider"), 8, ax)) {
            std::string d;
            if (ax.attributeValue)
                if (auto v = ax.attributeValue(slider, "AXDescription")) d = v->string().value_or("");
            d = TextRules::lowercased(d);
            if (d.empty()) continue;
            if (equalsAnyForm(d, AXLocalePolicy::tempoSliderLabel())) return slider;
        }
    }
    return std::nullopt;
}

std::optional<AXElement> findLabeledControl(const std::vector<AXElement>& candidates,
                                            const AXLocalePolicy::LabelSet& labelSet, const Runtime& runtime) {
    // The attribute is the outer loop, so any title match beats any description match. If the
    // first candidate matches by description and the second by title, the second is returned.
    for (const char* attribute : {"AXTitle", "AXDescription"}) {
        for (const auto& c : candidates) {
            auto text = AXHelpers::readStringAttribute(c, attribute, runtime.ax);
            if (text && !text->empty() && equalsAnyForm(*text, labelSet)) return c;
        }
    }
    return std::nullopt;
}

TriState readLabeledCheckboxState(const std::vector<AXElement>& candidates, const AXLocalePolicy::LabelSet& labelSet,
                                  const Runtime& runtime) {
    auto control = findLabeledControl(candidates, labelSet, runtime);
    if (!control) return std::nullopt;
    auto v = AXHelpers::readAttribute(*control, "AXValue", runtime.ax);
    // A numeric value is decided here alone: 0 is off, 1 is on, and something like 2 is unknown.
    // Only values that are not numbers go on to the boolean read.
    if (v && v->isNumber()) {
        auto n = v->number();
        if (n == 0.0) return false;
        if (n == 1.0) return true;
        return std::nullopt;
    }
    return AXHelpers::readBoolAttribute(*control, "AXValue", runtime.ax);
}

// No window, no unique control bar, no matching box and an unreadable value all come back as the
// same unknown state, so a caller cannot tell them apart.
TriState readMainWindowCheckboxState(const AXLocalePolicy::LabelSet& labelSet, const Runtime& runtime) {
    auto window = findMainWindow(runtime);
    if (!window) return std::nullopt;
    auto bar = getControlBar(*window, runtime.ax);
    if (!bar) return std::nullopt;
    return readLabeledCheckboxState(LookupSupport::descendantsByRole(*bar, std::string("AXCheckBox"), 4, runtime.ax),
                                    labelSet, runtime);
}

// Runs both lookups through one memoizing runtime, so the second can reuse reads made for the
// first. The cache lives only for this call, and the next call reads afresh.
PlayAndRecordStates readMainWindowPlayAndRecord(const Runtime& runtime,
                                                const std::function<bool(const TriState&)>& readRecord) {
    AXHelpers::MemoizedReads look(runtime.ax);
    Runtime seen = runtime;
    seen.ax = look.runtime();
    PlayAndRecordStates out;
    out.play = readMainWindowCheckboxState(AXLocalePolicy::transportPlayLabel(), seen);
    // The callback receives the play state and can save the record lookup, for instance when Play
    // is already unknown. Without a callback, record is looked up regardless; when skipped, it
    // keeps its default value.
    if (!readRecord || readRecord(out.play))
        out.record = readMainWindowCheckboxState(AXLocalePolicy::transportRecordLabel(), seen);
    return out;
}

}  // namespace corvane::AXLogicProElements
