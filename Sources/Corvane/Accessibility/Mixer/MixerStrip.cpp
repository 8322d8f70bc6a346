// On one channel strip: the name text (read twice and proved to belong to the strip), the output
// and input slots found by their help texts, the strip-bounded walk they share, and the hint text
// the slider classification rests on.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// A failed read, no value, or a value that is not text: no text.
std::optional<std::string> rawText(const AXElement& element, std::string_view attribute,
                                   const H::Runtime& ax) {
    auto value = H::readAttributeResult(element, attribute, ax);
    // Both a failed read and a read that succeeds without a value end up as nullopt, so callers of
    // this helper cannot tell them apart. The slot readers need that difference and use slotRole
    // and readOptionalStringAttribute instead.
    if (!value || !*value)
        return std::nullopt;
    return (*value)->string();
}

bool isBlank(const std::string& text) {
    return AXLocalePolicy::trimmed(text).empty();
}

// The help keyword match: the lowercased help contains one of the set's forms.
bool carries(const std::optional<std::string>& help, const AXLocalePolicy::LabelSet& set) {
    const std::string lowered = AXLocalePolicy::lowercased(help.value_or(""));
    for (const auto& form : set.allLabels())
        if (lowered.find(AXLocalePolicy::lowercased(form)) != std::string::npos)
            return true;
    return false;
}

// The role of a slot-reader entry: absent skips it, a failure or a non-text value fails the reader.
H::Result<std::optional<std::string>> slotRole(const AXElement& element, const H::Runtime& ax) {
    // There are three outcomes for the slot readers: an error makes them give up on the strip, an
    // empty optional fails their comparison with AXButton so the entry is passed over, and a
    // string is compared as it stands.
    auto value = H::readAttributeResult(element, "AXRole", ax);
    if (!value) {
        if (value.error().isNothingThere())
            return std::optional<std::string>{};
        return std::unexpected(value.error());
    }
    if (!*value)
        return std::optional<std::string>{};
    if (!(*value)->isString())
        return std::unexpected(H::AXStatusError::malformedAttribute());
    return (*value)->string();
}

// An element at the walk's depth limit must have no children, or the walk did not see everything.
bool completeAtDepthLimit(const WalkEntry& entry, const H::Runtime& ax) {
    // Both slot readers call boundedDescendants with limit 4 and first depth 1, so entries at
    // depth 4 are the ones whose children were never read. This number and that limit must change
    // together.
    if (entry.depth != 4)
        return true;
    auto below = readChildren(entry.element, ax);
    // A failed read counts as incomplete. An element that reports nothing there passes, because
    // readChildren turns that answer into an empty list.
    return below && below->empty();
}

} // namespace

// Joins whatever can be read, in this fixed order, with single spaces. Unlike in the slot readers,
// a missing or failed attribute is simply left out: help "Volume" and title "Fader" with nothing
// between give "volume fader", and nothing readable gives an empty string.
std::string readElementHintText(const AXElement& element, const H::Runtime& ax) {
    std::string joined;
    for (const char* attribute : {"AXHelp", "AXIdentifier", "AXDescription", "AXTitle"}) {
        auto text = H::readStringAttribute(element, attribute, ax);
        if (!text || text->empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += *text;
    }
    return AXLocalePolicy::lowercased(joined);
}

// ---- Strip name ----

std::optional<AXElement> findStripNameText(const AXElement& strip, const H::Runtime& ax) {
    // Only direct children are examined, and exactly one of them may be a static text. Any doubt
    // about a child ends the search with nullopt instead of a best guess.
    auto children = H::readChildrenResult(strip, ax);
    if (!children)
        return std::nullopt;
    std::optional<AXElement> found;
    int kept = 0;
    for (const auto& child : *children) {
        auto role = rawText(child, "AXRole", ax);
        // A child with an unreadable role could be a second static text, so skipping it would make
        // the uniqueness count below meaningless.
        if (!role)
            return std::nullopt;
        if (*role != "AXStaticText")
            continue;
        auto description = rawText(child, "AXDescription", ax);
        // A static text without a usable description rejects the whole strip; it is not just
        // dropped from the count.
        if (!description || isBlank(*description))
            return std::nullopt;
        found = child;
        ++kept;
    }
    // Zero and several matches are treated alike. Without the count, found would hold the last of
    // several texts.
    if (kept != 1)
        return std::nullopt;
    return found;
}

// Finds the text, checks its parent and reads its value, then does all three again under fresh
// reads. A name is returned only if both rounds agree, so a strip that changes in between yields
// nullopt.
std::optional<StripNameRead> readStripName(const AXElement& strip, const H::Runtime& ax) {
    auto text = findStripNameText(strip, ax);
    if (!text)
        return std::nullopt;
    // The child list and the parent link are separate reads. Requiring the text to point back to
    // this strip keeps a name from being credited to the wrong one.
    auto parent = H::readElementAttribute(*text, "AXParent", ax);
    if (!parent || !(*parent == strip))
        return std::nullopt;
    auto first = rawText(*text, "AXValue", ax);
    if (!first || isBlank(*first))
        return std::nullopt;
    // The guard lives until the function returns, so it also covers the repeated search and the
    // second parent check below, not just the value read.
    H::FreshReads fresh; // the second reading must be a second read
    auto second = rawText(*text, "AXValue", ax);
    if (!second || *second != *first)
        return std::nullopt; // byte for byte, no normalisation
    // Equal text alone is not enough: the search must again find one single name text, and it must
    // be the same element as before.
    auto again = findStripNameText(strip, ax);
    if (!again || !(*again == *text))
        return std::nullopt;
    auto parentAgain = H::readElementAttribute(*text, "AXParent", ax);
    if (!parentAgain || !(*parentAgain == strip))
        return std::nullopt;
    // The text is returned exactly as read. Trimming served only the blank test, so surrounding
    // spaces are still there for the caller.
    return StripNameRead{*text, *first};
}

// ---- Slots ----

std::optional<std::vector<WalkEntry>> boundedDescendants(const AXElement& element, int limit,
                                                         const H::Runtime& ax, int firstDepth) {
    // Builds the list in pre-order, each child directly followed by its own descendants. With
    // limit 4 and firstDepth 1 the entries carry depths 1 to 4; the element itself is not listed,
    // and at limit 0 the recursion stops without a read.
    std::vector<WalkEntry> out;
    if (limit < 1)
        return out;
    auto children = readChildren(element, ax);
    if (!children)
        return std::nullopt;
    for (const auto& child : *children) {
        out.push_back({child, firstDepth});
        auto below = boundedDescendants(child, limit - 1, ax, firstDepth + 1);
        // One failed child read anywhere discards the whole list, so a caller never mistakes a
        // partial walk for a full one.
        if (!below)
            return std::nullopt;
        out.insert(out.end(), below->begin(), below->end());
    }
    return out;
}

H::Result<std::optional<std::string>>
readOptionalStringAttribute(const AXElement& element, std::string_view attribute, const H::Runtime& ax) {
    auto value = H::readAttributeResult(element, attribute, ax);
    if (!value) {
        // Only an accessibility status saying nothing is there counts as an absent attribute.
        // Every other error is passed on, which lets callers refuse a strip they could not read
        // fully.
        if (value.error().source == H::AXStatusError::Source::axStatus && value.error().isNothingThere())
            return std::optional<std::string>{};
        return std::unexpected(value.error());
    }
    if (!*value)
        return std::optional<std::string>{};
    if (!(*value)->isString())
        return std::unexpected(H::AXStatusError::malformedAttribute());
    return (*value)->string();
}

// The loop runs on after a match, because uniqueness is proved only once every entry has been
// checked. A failed read on a later entry therefore still discards a slot already found.
std::optional<OutputSlot> findOutputSlot(const AXElement& strip, const H::Runtime& ax) {
    auto entries = boundedDescendants(strip, 4, ax, 1);
    if (!entries || entries->empty())
        return std::nullopt;
    std::optional<OutputSlot> found;
    for (const auto& entry : *entries) {
        if (!completeAtDepthLimit(entry, ax))
            return std::nullopt;
        auto role = slotRole(entry.element, ax);
        if (!role)
            return std::nullopt;
        if (*role != std::optional<std::string>("AXButton"))
            continue;
        auto help = readOptionalStringAttribute(entry.element, "AXHelp", ax);
        if (!help)
            return std::nullopt;
        if (!carries(*help, AXLocalePolicy::outputSlotHelpKeyword()))
            continue;
        if (found)
            return std::nullopt; // two output slots
        auto description = readOptionalStringAttribute(entry.element, "AXDescription", ax);
        if (!description || !*description || (*description)->empty())
            return std::nullopt;
        found = OutputSlot{**description, entry.element};
    }
    return found;
}

// This and outputSlotControl each walk the strip anew. Use findOutputSlot directly when the
// description and the control must come from the same pass.
std::optional<std::string> outputSlotDescription(const AXElement& strip, const H::Runtime& ax) {
    auto slot = findOutputSlot(strip, ax);
    if (!slot)
        return std::nullopt;
    return slot->description;
}

std::optional<AXElement> outputSlotControl(const AXElement& strip, const H::Runtime& ax) {
    auto slot = findOutputSlot(strip, ax);
    if (!slot)
        return std::nullopt;
    return slot->control;
}

// Separates a strip shown to have no input slot from one that could not be judged. noSlot is
// returned only after a full walk without doubtful buttons; an element accompanies the reading
// only when a source text was found.
std::pair<InputSlotReading, std::optional<AXElement>> readInputSlot(const AXElement& strip,
                                                                    const H::Runtime& ax) {
    const std::pair<InputSlotReading, std::optional<AXElement>> unreadable{InputSlotReading::unreadable(),
                                                                           std::nullopt};
    auto entries = boundedDescendants(strip, 4, ax, 1);
    if (!entries)
        return unreadable;
    // An empty strip is a definite answer here, whereas findOutputSlot returns nullopt for it.
    if (entries->empty())
        return {InputSlotReading::noSlot(), std::nullopt};
    std::optional<std::pair<std::string, AXElement>> input;
    bool busWithoutSlotHelp = false;
    const auto& popup = AXLocalePolicy::inputPopupLabel();
    for (const auto& entry : *entries) {
        if (!completeAtDepthLimit(entry, ax))
            return unreadable;
        auto role = slotRole(entry.element, ax);
        if (!role)
            return unreadable;
        if (*role != std::optional<std::string>("AXButton"))
            continue;
        auto help = readOptionalStringAttribute(entry.element, "AXHelp", ax);
        if (!help)
            return unreadable;
        if (carries(*help, AXLocalePolicy::inputSlotHelpKeyword())) {
            if (input)
                return unreadable; // two input slots
            auto description = readOptionalStringAttribute(entry.element, "AXDescription", ax);
            if (!description || !*description || (*description)->empty())
                return unreadable;
            input = std::make_pair(**description, entry.element);
            continue;
        }
        // Buttons whose help marks them as output or send slots are accounted for. They must leave
        // before the bus test below, since an output routed to a bus would otherwise make the
        // strip unreadable.
        if (carries(*help, AXLocalePolicy::outputSlotHelpKeyword()) ||
            carries(*help, AXLocalePolicy::sendSlotHelpKeyword()))
            continue;
        // A button without slot help: an input pop-up in disguise, or one that reads like a bus.
        auto description = readOptionalStringAttribute(entry.element, "AXDescription", ax);
        if (!description)
            return unreadable;
        if (*description && popup.matches(*description, AXLocalePolicy::MatchMode::exact))
            return unreadable;
        auto title = readOptionalStringAttribute(entry.element, "AXTitle", ax);
        if (!title)
            return unreadable;
        if (*title && popup.matches(*title, AXLocalePolicy::MatchMode::exact))
            return unreadable;
        // The title is checked before this exit, so a button with no description can still be
        // recognised as an input pop-up by its title.
        if (!*description)
            continue;
        if (RoutingGraph::classifyOutputSlotDescription(**description).kind == RoutingOutputClassification::bus)
            busWithoutSlotHelp = true;
    }
    // This test comes before the found input is returned: a bus-like button without slot help
    // makes the strip unreadable even when one proper input slot was read.
    if (busWithoutSlotHelp)
        return unreadable;
    if (input)
        return {InputSlotReading::sourceText(input->first), input->second};
    return {InputSlotReading::noSlot(), std::nullopt};
}

} // namespace corvane::AXLogicProElements
