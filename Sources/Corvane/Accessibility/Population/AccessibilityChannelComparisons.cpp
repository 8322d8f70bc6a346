// The exact comparisons the population read trusts: element identity, encoded records,
// input-slot bookkeeping, interface-effect merging and the strip-resolution check.

#include <algorithm>
#include <regex>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/TextLibraries.hpp"

namespace corvane {

namespace {

// Lists compared through this text are equal when toJSON writes the same for both; a field that
// toJSON leaves out takes no part in the comparison.
template <class T>
std::string encodeArray(const std::vector<T>& items) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& i : items) arr.push_back(toJSON(i));
    return arr.dump();
}

// An absent observation gives false: only a slot that was looked at and found unreadable, with no
// source kept, qualifies.
bool observationUnreadableNoSource(const std::optional<InputSlotObservation>& o) {
    return o && o->state == InputSlotObservation::State::unreadable && !o->source;
}

// Whether an output-slot text classifies as an assignment (bus, output pair, stereo output, none).
bool parsesAsOutputLabel(const std::string& text) {
    // The patterns are built once and must match the whole text in any letter case: "Bus 12" and
    // "Output 3 - 4" match, while "Bus" without a number does not.
    static const std::regex bus = TextLibraries::standardRegex(R"(^\s*bus\s+\d+\s*$)", std::regex::icase);
    static const std::regex output =
        TextLibraries::standardRegex(R"(^\s*output\s+\d+(\s*-\s*\d+)?\s*$)", std::regex::icase);
    if (std::regex_match(text, bus) || std::regex_match(text, output)) return true;
    return AXLocalePolicy::stereoOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact) ||
           AXLocalePolicy::noOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact);
}

} // namespace

// Compares only the common length, so [A, B] and [A] pass, and an empty list passes against any
// other. A caller that needs equal lists has to compare the sizes first.
bool AccessibilityChannel::elementListsEqualPairwise(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// An absent list equals only another absent one. It differs from an empty list, because unread is
// not the same as read and found empty.
bool AccessibilityChannel::sameElementLists(const std::optional<std::vector<AXElement>>& a,
                                            const std::optional<std::vector<AXElement>>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return a->size() == b->size() && elementListsEqualPairwise(*a, *b);
}

// The same headers under a different rail element count as a different read.
bool AccessibilityChannel::sameSelectedTrackRead(const std::optional<SelectedTrackRead>& a,
                                                 const std::optional<SelectedTrackRead>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return a->rail == b->rail && a->headers.size() == b->headers.size() &&
           elementListsEqualPairwise(a->headers, b->headers);
}

bool AccessibilityChannel::sameEncodedArrays(const std::optional<std::vector<TrackState>>& a,
                                             const std::optional<std::vector<TrackState>>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return encodeArray(*a) == encodeArray(*b);
}

bool AccessibilityChannel::sameEncodedArrays(const std::optional<std::vector<ChannelStripState>>& a,
                                             const std::optional<std::vector<ChannelStripState>>& b) {
    if (!a && !b) return true;
    if (!a || !b) return false;
    return encodeArray(*a) == encodeArray(*b);
}

// Two absent records compare equal because both encode to the text null.
bool AccessibilityChannel::sameEncodedProjectInfo(const std::optional<ProjectInfo>& a,
                                                  const std::optional<ProjectInfo>& b) {
    auto encode = [](const std::optional<ProjectInfo>& p) { return p ? toJSON(*p).dump() : std::string("null"); };
    return encode(a) == encode(b);
}

// Without a first proof there is nothing to confirm, so the answer is no. Viewport and frames are
// compared exactly, so any shift or resize between the two proofs breaks the match.
bool AccessibilityChannel::sameSinglePageEnd(const std::optional<SinglePageEnd>& first, const SinglePageEnd& second) {
    if (!first) return false;
    return first->rail == second.rail && first->headerScroll == second.headerScroll &&
           first->workspace == second.workspace && first->content == second.content &&
           first->scrollbar == second.scrollbar && first->viewport == second.viewport &&
           first->frames == second.frames;
}

// Finds strips whose input reading cannot be relied on, in two passes. The first compares each
// slot binding with those in the registry for the same owner; the second compares each previous
// strip with its counterpart in the fresh read. Registry and conflicts belong to the caller and
// are only added to, so a binding seen in an earlier call still counts in later ones.
void AccessibilityChannel::collectInputSlotConflicts(const std::optional<std::vector<ChannelStripState>>& previous,
                                                     const std::optional<std::vector<ChannelStripState>>& fresh,
                                                     std::vector<AXMixerInputSlotBinding>& registry,
                                                     std::vector<AXMixerStripBinding::Binding>& conflicts) {
    auto addConflict = [&](const AXMixerStripBinding::Binding& b) {
        // Both passes can report the same strip, so each binding is entered only once.
        if (std::find(conflicts.begin(), conflicts.end(), b) == conflicts.end()) conflicts.push_back(b);
    };
    auto visit = [&](const std::optional<std::vector<ChannelStripState>>& strips) {
        if (!strips) return;
        for (const auto& s : *strips) {
            if (!s.inputSlotBinding) continue;
            const auto& b = *s.inputSlotBinding;
            bool any = false, differs = false;
            for (const auto& r : registry)
                if (r.owner == b.owner) {
                    any = true;
                    if (!(r == b)) differs = true;
                }
            // The first binding seen for an owner stays registered. If strip A was registered with
            // one source and now shows another, A becomes a conflict and the old entry is kept, so
            // going back to the first source later does not clear it.
            if (!any) registry.push_back(b);
            else if (differs) addConflict(b.owner);
        }
    };
    // The previous strips go first so that the fresh ones are measured against them.
    visit(previous);
    visit(fresh);
    if (!previous) return;
    for (const auto& p : *previous) {
        if (!p.physicalBinding) continue;
        const ChannelStripState* match = nullptr;
        int count = 0;
        if (fresh)
            for (const auto& f : *fresh)
                if (f.physicalBinding == p.physicalBinding) {
                    ++count;
                    match = &f;
                }
        // Only a strip found exactly once in the fresh read can be compared. With none or several
        // there is no telling which one is its counterpart, and match is not used.
        if (count != 1) continue;
        // This also catches a slot binding present in only one of the two reads, which the first
        // pass cannot see because it skips strips without one.
        if (p.inputSlotBinding == match->inputSlotBinding) continue;
        addConflict(*p.physicalBinding);
    }
}

std::vector<ChannelStripState>
AccessibilityChannel::withdrawConflictingInputReadings(const std::vector<ChannelStripState>& strips,
                                                       const std::vector<AXMixerStripBinding::Binding>& conflicts) {
    std::vector<ChannelStripState> out = strips;
    for (auto& s : out) {
        // Strips without a physical binding cannot be tied to a conflict and keep their input as
        // it was read.
        if (!s.physicalBinding ||
            std::find(conflicts.begin(), conflicts.end(), *s.physicalBinding) == conflicts.end())
            continue;
        // A slot two strips claimed proves nothing: its reading is withdrawn, not reported unreadable.
        s.inputSlotBinding.reset();
        s.input.reset();
        s.inputObservation.reset();
    }
    return out;
}

// Only the common length is compared, and two absent bindings agree. A difference in the number of
// strips has to be caught by another comparison.
bool AccessibilityChannel::stripBindingsAgree(const std::vector<ChannelStripState>& a,
                                              const std::vector<ChannelStripState>& b) {
    const auto n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].physicalBinding != b[i].physicalBinding) return false;
    return true;
}

SessionPopulationObservation::UIEffects
AccessibilityChannel::mergeUIEffects(const SessionPopulationObservation::UIEffects& first,
                                     const SessionPopulationObservation::UIEffects& second) {
    // A read that did not navigate adds nothing, so the other one is returned whole.
    if (!first.navigationPerformed) return second;
    if (!second.navigationPerformed) return first;
    auto mergeLists = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        std::vector<std::string> out = a;
        for (const auto& x : b)
            if (std::find(a.begin(), a.end(), x) == a.end()) out.push_back(x);
        return out;
    };
    SessionPopulationObservation::UIEffects merged;
    merged.navigationPerformed = true;
    merged.attempted = mergeLists(first.attempted, second.attempted);
    merged.changed = mergeLists(first.changed, second.changed);
    // The result is "restored" only when both are. If the first ended in another state and the
    // second in "restored", the first state is kept; otherwise the second state stands.
    merged.restoration = second.restoration == "restored" ? first.restoration : second.restoration;
    merged.reason = first.reason ? first.reason : second.reason;
    return merged;
}

// Tells whether the later read differs from the earlier one only in inputs or outputs that were
// still unresolved and have since been read. For each differing strip the resolved fields are set
// back to their earlier values in a copy; if the copy then encodes like the earlier strip, nothing
// else has changed.
bool AccessibilityChannel::stripReadingsOnlyResolved(const std::vector<ChannelStripState>& earlier,
                                                     const std::vector<ChannelStripState>& later,
                                                     const std::vector<AXMixerStripBinding::Binding>& excluded) {
    if (earlier.size() != later.size() || earlier.empty()) return false;
    bool anyResolved = false;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        const auto& e = earlier[i];
        const auto& l = later[i];
        const auto encodedE = toJSON(e).dump();
        if (encodedE == toJSON(l).dump()) continue;
        if (!e.physicalBinding || !l.physicalBinding) return false;
        auto isExcluded = [&](const AXMixerStripBinding::Binding& b) {
            return std::find(excluded.begin(), excluded.end(), b) != excluded.end();
        };
        if (isExcluded(*e.physicalBinding) || isExcluded(*l.physicalBinding)) return false;
        ChannelStripState candidate = l;
        // The input counts as resolved only if the later observation, the input text and the slot
        // binding all name the same source and the binding belongs to this very strip.
        if (!e.input && observationUnreadableNoSource(e.inputObservation) && l.inputObservation &&
            l.inputObservation->state == InputSlotObservation::State::observedSource && l.inputObservation->source &&
            !l.inputObservation->source->empty() && l.input == l.inputObservation->source && l.inputSlotBinding &&
            l.inputSlotBinding->owner == *l.physicalBinding && l.inputSlotBinding->source == *l.inputObservation->source) {
            candidate.input = e.input;
            candidate.inputObservation = e.inputObservation;
        }
        if (e.output) {
            auto trimmed = AXLocalePolicy::trimmed(*e.output);
            bool isSubmenuWord = false;
            for (const auto& form : AXLocalePolicy::outputPopupOutputSubmenu().allLabels())
                if (AXLocalePolicy::equalIgnoringCase(trimmed, form)) isSubmenuWord = true;
            // The earlier output must be just the name of the output submenu, a menu word and no
            // assignment, and the later one a real assignment such as "Bus 3". A change from one
            // real assignment to another is not undone and fails below.
            if (!trimmed.empty() && isSubmenuWord && !parsesAsOutputLabel(*e.output) && l.output &&
                parsesAsOutputLabel(*l.output))
                candidate.output = e.output;
        }
        // Any difference left after the fields were set back is a real change, and one such strip
        // rejects the whole list.
        if (toJSON(candidate).dump() != encodedE) return false;
        anyResolved = true;
    }
    // Two identical reads give false, since nothing was resolved between them.
    return anyResolved;
}

bool AccessibilityChannel::normalizedLabelListContains(const std::string& text, const std::vector<std::string>& labels) {
    auto norm = [](const std::string& s) { return AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(s)); };
    const auto t = norm(text);
    return std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return norm(l) == t; });
}

} // namespace corvane
