// The insert slots of one strip in screen order, told apart from the instrument slot: empty slots,
// occupied slots with a readable or unreadable plug-in name, and, when the order or the instrument
// slot is in doubt, every slot unclassified. Identity texts are read before any AXHelp (the slow,
// guarded read), and frames only when the order has to be proven.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include <algorithm>
#include <cmath>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Mixer/MixerSlotText.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;
using slottext::containsForm;

namespace {

// A slot button is at least 44 wide and 12 to 24 high, ends included: 44 by 12 passes, 43 by 12 or
// 44 by 25 does not.
constexpr double kMinWidth = 44;
constexpr double kMinHeight = 12;
constexpr double kMaxHeight = 24;
// Left edges and widths may differ by 3 and heights by 6 for two frames to share a column.
// kAdjacency is the gap allowed on top of the taller frame's height.
constexpr double kAlign = 3;
constexpr double kHeightTolerance = 6;
constexpr double kAdjacency = 6;

std::optional<std::string> role(const AXElement& element, const H::Runtime& ax) {
    return H::readStringAttribute(element, "AXRole", ax);
}

// An absent part is skipped without leaving a space, so "Slot", absent, "Mute" gives "slot mute".
// A part that is present but empty still counts, so the next one starts with a space.
std::string joinLowered(const std::vector<std::optional<std::string>>& parts) {
    std::string joined;
    bool first = true;
    for (const auto& part : parts) {
        if (!part)
            continue;
        if (!first)
            joined += ' ';
        joined += *part;
        first = false;
    }
    return AXLocalePolicy::lowercased(joined);
}

// The help text comes first in the result although it is read last. A help read that fails just
// drops out, so callers cannot tell it from an element without help.
std::string hintText(const AXElement& element, const H::Runtime& ax) {
    auto identity = readIdentityTexts(element, ax);
    return joinLowered(
        {H::readStringAttribute(element, "AXHelp", ax), identity.identifier, identity.description, identity.title});
}

// A readable frame whose size fits a slot button.
std::optional<Frame> slotSizedFrame(const AXElement& element, const H::Runtime& ax) {
    auto position = H::readPosition(element, ax);
    auto size = H::readSize(element, ax);
    if (!position || !size)
        return std::nullopt;
    if (size->width < kMinWidth || size->height < kMinHeight || size->height > kMaxHeight)
        return std::nullopt;
    return Frame{position->x, position->y, size->width, size->height};
}

// Says nothing about vertical distance; adjacent() covers that, and both must hold for two frames
// to be neighbours in a column.
bool alignedWith(const Frame& member, const Frame& anchor) {
    return std::abs(member.x - anchor.x) <= kAlign && std::abs(member.width - anchor.width) <= kAlign &&
           std::abs(member.height - anchor.height) <= kHeightTolerance;
}

// Compares tops, in either direction. With heights of 20, tops at 100 and 126 are adjacent (26 <=
// 20 + 6) and tops at 100 and 127 are not.
bool adjacent(const Frame& a, const Frame& b) {
    return std::abs(a.top() - b.top()) <= std::max(a.height, b.height) + kAdjacency;
}

// Overwrites whatever index the slots had with their position in this list, so it has to run after
// any sorting or removal.
std::vector<PluginInsertSlot> renumbered(std::vector<PluginInsertSlot> slots) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        slots[i].index = static_cast<std::int64_t>(i);
    return slots;
}

} // namespace

std::string slotReadStatusText(SlotReadStatus status) {
    switch (status) {
    case SlotReadStatus::empty:
        return "empty";
    case SlotReadStatus::occupiedReadable:
        return "ok";
    case SlotReadStatus::occupiedUnreadable:
        return "unreadable";
    case SlotReadStatus::unclassified:
        return "unclassified";
    }
    // Reached only by a value outside the enumerators, which is then reported as unclassified.
    return "unclassified";
}

// Searches by calling slotReadStatusText, so the two directions cannot disagree. The match is
// exact, and a new status must be added to this list as well or its text will not be found.
std::optional<SlotReadStatus> slotReadStatusFromText(std::string_view text) {
    for (auto s : {SlotReadStatus::empty, SlotReadStatus::occupiedReadable, SlotReadStatus::occupiedUnreadable,
                   SlotReadStatus::unclassified})
        if (slotReadStatusText(s) == text)
            return s;
    return std::nullopt;
}

// Reads all three texts in one batch call when the runtime offers one, otherwise one at a time. A
// batch that fails outright is not retried attribute by attribute; only a null entry inside a good
// batch is.
IdentityTexts readIdentityTexts(const AXElement& element, const H::Runtime& ax) {
    static const std::vector<std::string> names{"AXIdentifier", "AXDescription", "AXTitle"};
    IdentityTexts out;
    // Runs parallel to names: entry i here receives the value of names[i], so the two lists must
    // keep the same order.
    std::optional<std::string>* slots[] = {&out.identifier, &out.description, &out.title};
    if (!ax.attributeValuesResult) {
        for (std::size_t i = 0; i < 3; ++i)
            *slots[i] = H::readStringAttribute(element, names[i], ax);
        return out;
    }
    auto values = ax.attributeValuesResult(element, names);
    if (!values || values->size() != 3)
        return out; // three failed entries: all absent
    for (std::size_t i = 0; i < 3; ++i) {
        const AXValue& v = (*values)[i];
        // A value that is neither null nor a string leaves its text absent.
        if (v.isNull())
            *slots[i] = H::readStringAttribute(element, names[i], ax); // read again on its own
        else if (v.isString())
            *slots[i] = v.string();
    }
    return out;
}

// Leaves AXHelp out, which makes this the text to try first; hintText adds the help when this is
// not enough.
std::string readIdentityText(const AXElement& element, const H::Runtime& ax) {
    auto identity = readIdentityTexts(element, ax);
    return joinLowered({identity.identifier, identity.description, identity.title});
}

// Hands out the same lowercased text the slot classification matches against, help included.
std::string readInsertSlotHelp(const AXElement& button, const H::Runtime& ax) { return hintText(button, ax); }

// Has no slot size limits, unlike slotSizedFrame, so it also serves thin separators and the
// MIDI-effect slot.
std::optional<Frame> readFiniteFrame(const AXElement& element, const H::Runtime& ax) {
    auto position = H::readPosition(element, ax);
    auto size = H::readSize(element, ax);
    if (!position || !size)
        return std::nullopt;
    const Frame f{position->x, position->y, size->width, size->height};
    // The far edges are tested too, because two finite numbers can add up to infinity and later
    // comparisons of edges rely on finite values.
    for (double v : {f.x, f.y, f.width, f.height, f.x + f.width, f.y + f.height})
        if (!std::isfinite(v))
            return std::nullopt;
    if (f.width <= 0 || f.height <= 0)
        return std::nullopt;
    return f;
}

// One hit in any of the six label sets is enough to rule the text out as an insert slot.
bool isNonInsertSlotText(const std::string& text) {
    for (const auto* set :
         {&AXLocalePolicy::nonInsertSlotFragments(), &AXLocalePolicy::trackMuteButtonLabel(),
          &AXLocalePolicy::trackSoloButtonLabel(), &AXLocalePolicy::inputSlotHelpKeyword(),
          &AXLocalePolicy::outputSlotHelpKeyword(), &AXLocalePolicy::sendSlotHelpKeyword()})
        if (containsForm(text, *set))
            return true;
    return false;
}

// Only a look-alike test: it needs the right role, size and shape and no wording of another
// control, but no wording that confirms a slot. isInInsertSlotColumn therefore also asks for
// matching neighbours.
bool looksLikeEmptySlotButton(const AXElement& element, const H::Runtime& ax) {
    if (role(element, ax) != std::optional<std::string>("AXButton"))
        return false;
    auto position = H::readPosition(element, ax);
    auto size = H::readSize(element, ax);
    if (!position || !size)
        return false;
    if (size->width < kMinWidth || size->height < kMinHeight || size->height > kMaxHeight)
        return false;
    if (H::readStringAttribute(element, "AXSubrole", ax) == std::optional<std::string>("AXSwitch"))
        return false;
    // A button with children is not taken for an empty slot. Without a children reader this test
    // is skipped.
    if (ax.children && !ax.children(element).empty())
        return false;
    // Comes last because it reads the help text; elements that fail a test above never cost that
    // read.
    return !isNonInsertSlotText(hintText(element, ax));
}

// Recognises an occupied row by its build alone, without any label, so it works where the children
// carry no usable text.
bool isOccupiedInsertSlotRow(const AXElement& element, const H::Runtime& ax) {
    if (!slotSizedFrame(element, ax))
        return false;
    int checkboxes = 0, buttons = 0;
    for (const auto& child : ax.children ? ax.children(element) : std::vector<AXElement>{}) {
        auto r = role(child, ax);
        checkboxes += r == std::optional<std::string>("AXCheckBox") ? 1 : 0;
        buttons += r == std::optional<std::string>("AXButton") ? 1 : 0;
    }
    // One checkbox and two buttons are the minimum; extra children of any role do no harm.
    return checkboxes >= 1 && buttons >= 2;
}

// Accepts an unlabelled button by its neighbours: either a run of three look-alikes in one column
// or an occupied row directly beside it in the child list. The element must be children[position],
// as the walks start from that index.
bool isInInsertSlotColumn(const AXElement& element, const std::vector<AXElement>& children, std::size_t position,
                          const H::Runtime& ax) {
    if (!looksLikeEmptySlotButton(element, ax))
        return false;
    auto anchor = slotSizedFrame(element, ax);
    if (!anchor)
        return false;
    // The anchor itself is the first of the run.
    int run = 1;
    // Alignment is measured against the anchor, so small shifts cannot add up along the run, while
    // adjacency is measured against the last accepted frame. With height 20 and tops 100, 120 and
    // 140, the third is too far from the first (40 > 26) but touches the second, so the run is 3.
    // The first sibling that fails ends the walk.
    auto walk = [&](auto next, auto done) {
        Frame previous = *anchor;
        for (std::size_t i = next(position); !done(i); i = next(i)) {
            auto frame = slotSizedFrame(children[i], ax);
            if (!frame || !looksLikeEmptySlotButton(children[i], ax) || !alignedWith(*frame, *anchor) ||
                !adjacent(*frame, previous))
                return;
            ++run;
            previous = *frame;
        }
    };
    // Before the anchor (down to 0), then after it.
    walk([](std::size_t i) { return i - 1; }, [&](std::size_t i) { return i == static_cast<std::size_t>(-1); });
    // Both walks add to the same run, so an anchor in the middle of three counts as well as one at
    // an end.
    walk([](std::size_t i) { return i + 1; }, [&](std::size_t i) { return i >= children.size(); });
    // Two matching buttons are not enough on their own; they still need an occupied row next to
    // them.
    if (run >= 3)
        return true;
    for (std::size_t i : {position - 1, position + 1}) {
        if (i >= children.size()) // also wraps for the sibling before position 0
            continue;
        auto frame = slotSizedFrame(children[i], ax);
        // This lets a single empty slot next to an occupied row qualify, where no run of three
        // exists.
        if (frame && isOccupiedInsertSlotRow(children[i], ax) && alignedWith(*frame, *anchor) &&
            adjacent(*frame, *anchor))
            return true;
    }
    return false;
}

// Decides in order of cost: role and height, then identity text, then the help text, then the
// geometry of the neighbours. A slot label accepts the button without a usable frame; the column
// test is for buttons without one.
bool classifyInsertSlotButton(const AXElement& element, const std::vector<AXElement>& children, std::size_t position,
                              const H::Runtime& ax) {
    if (role(element, ax) != std::optional<std::string>("AXButton"))
        return false;
    // Drops only buttons with a readable height above 0 and below 12, such as a thin separator. An
    // unreadable or zero height goes on, since the label may still settle it.
    if (auto size = H::readSize(element, ax); size && size->height > 0 && size->height < kMinHeight)
        return false;
    const std::string identity = readIdentityText(element, ax);
    // Both conditions must hold to reject here. An exclusion word alone only blocks the label
    // match further down and leaves the column test open.
    if (containsForm(identity, AXLocalePolicy::nonInsertSlotExclusions()) && isNonInsertSlotText(identity))
        return false;
    const std::string hint = hintText(element, ax);
    if (containsForm(hint, AXLocalePolicy::emptyAudioPluginSlotLabel()) &&
        !containsForm(hint, AXLocalePolicy::nonInsertSlotExclusions()))
        return true;
    return isInInsertSlotColumn(element, children, position, ax);
}

// Goes through the identity texts of all elements before the first help read, so a label found in
// any identity text spares every slow read.
bool elementsMentionLabel(const std::vector<AXElement>& elements, const AXLocalePolicy::LabelSet& set,
                          const H::Runtime& ax) {
    for (const auto& e : elements)
        if (containsForm(readIdentityText(e, ax), set))
            return true;
    for (const auto& e : elements)
        if (containsForm(hintText(e, ax), set))
            return true;
    return false;
}

// No value means the state is unknown: no children, no toggle among them, or a toggle whose state
// cannot be read. It must not be taken for "not bypassed".
std::optional<bool> readInsertBypassState(const AXElement& slot, const H::Runtime& ax) {
    const auto children = ax.children ? ax.children(slot) : std::vector<AXElement>{};
    if (children.empty())
        return std::nullopt;
    std::optional<AXElement> toggle;
    // The first child that mentions bypass wins, whatever its role. Its help text is read only
    // when the identity text does not match.
    for (const auto& child : children)
        if (containsForm(readIdentityText(child, ax), AXLocalePolicy::insertSlotBypassLabel()) ||
            containsForm(hintText(child, ax), AXLocalePolicy::insertSlotBypassLabel())) {
            toggle = child;
            break;
        }
    // Without a labelled child, the first checkbox in child order stands in for the toggle.
    if (!toggle)
        for (const auto& child : children)
            if (role(child, ax) == std::optional<std::string>("AXCheckBox")) {
                toggle = child;
                break;
            }
    if (!toggle)
        return std::nullopt;
    auto state = readCheckboxState(*toggle, ax);
    if (!state)
        return std::nullopt;
    return *state;
}

// Separates "no such slot" from "cannot tell". Any doubt gives unreadable, because a missed
// MIDI-effect slot would let the instrument slot pass as an insert.
MidiEffectSlotSearch findMidiEffectSlotFrame(const std::vector<AXElement>& children, const H::Runtime& ax) {
    const MidiEffectSlotSearch unreadable{MidiEffectSlotSearch::Kind::unreadable, {}};
    std::vector<AXElement> collected;
    for (const auto& child : children) {
        auto help = H::readAttributeResult(child, "AXHelp", ax);
        if (!help) {
            // An error saying that nothing is there is a clear answer for this child. Any other
            // error could hide the slot and ends the search.
            if (help.error().source == H::AXStatusError::Source::axStatus && help.error().isNothingThere())
                continue;
            return unreadable; // a refused help read is -25204 and lands here too
        }
        if (!*help)
            continue;
        if (!(*help)->isString())
            return unreadable;
        if (containsForm(*(*help)->string(), AXLocalePolicy::midiEffectSlotHelpKeyword()))
            collected.push_back(child);
    }
    if (collected.empty())
        return {};
    // Two matches leave open which frame is the reference, so neither is used.
    if (collected.size() > 1)
        return unreadable;
    auto frame = readFiniteFrame(collected.front(), ax);
    if (!frame)
        return unreadable;
    return {MidiEffectSlotSearch::Kind::found, *frame};
}

// Puts the slots in screen order and removes the instrument slot. Whenever a step cannot be
// proven, the result is the fallback list rather than a partly sorted one.
std::vector<PluginInsertSlot> classifyInsertSlotStructurally(const std::vector<PluginInsertSlot>& slots,
                                                             const std::vector<AXElement>& children,
                                                             const H::Runtime& ax) {
    if (slots.empty())
        return {};
    // The fallback keeps every slot in child order but marks it unclassified, so callers still see
    // how many there are without trusting their kind or order.
    std::vector<PluginInsertSlot> fallback = renumbered(slots);
    for (auto& s : fallback)
        s.readStatus = SlotReadStatus::unclassified;
    const auto midi = findMidiEffectSlotFrame(children, ax);
    // A single slot has no order to prove and, without a MIDI-effect slot, no instrument slot to
    // look for, so its frame is never read.
    if (slots.size() == 1 && midi.kind == MidiEffectSlotSearch::Kind::none)
        return renumbered(slots);
    std::vector<std::pair<PluginInsertSlot, Frame>> pairs;
    // One slot without a usable frame spoils the order of all of them, as its place among the
    // others is unknown.
    for (const auto& s : slots) {
        auto frame = readFiniteFrame(s.element, ax);
        if (!frame)
            return fallback;
        pairs.emplace_back(s, *frame);
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.second.top() < b.second.top(); });
    // Slots whose tops are less than 1 apart, such as 100 and 100.5, have no clear order. Only
    // neighbours need comparing because the list is sorted.
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].second.top() - pairs[i - 1].second.top() < 1)
            return fallback;
    auto slotsOf = [](const std::vector<std::pair<PluginInsertSlot, Frame>>& list) {
        std::vector<PluginInsertSlot> out;
        for (const auto& [s, f] : list)
            out.push_back(s);
        return renumbered(std::move(out));
    };
    if (midi.kind == MidiEffectSlotSearch::Kind::unreadable)
        return fallback;
    if (midi.kind == MidiEffectSlotSearch::Kind::none)
        return slotsOf(pairs);
    // With a MIDI-effect slot, the slots read include the instrument slot: the one occupied slot
    // below it that does not sit directly under a separator, above all other slots.
    std::vector<Frame> separators;
    for (const auto& child : children) {
        if (role(child, ax) != std::optional<std::string>("AXButton"))
            continue;
        // Buttons at most 2 high count as separators.
        if (auto f = readFiniteFrame(child, ax); f && f->height <= 2)
            separators.push_back(*f);
    }
    // The separator must match the slot's left edge and width within 3 and end within 1 of its
    // top. One at y 98 with height 2 ends at 100 and covers a slot starting at 100.5.
    auto underSeparator = [&](const Frame& slot) {
        for (const auto& s : separators)
            if (std::abs(s.x - slot.x) <= kAlign && std::abs(s.width - slot.width) <= kAlign &&
                std::abs(s.bottom() - slot.top()) <= 1)
                return true;
        return false;
    };
    std::vector<std::pair<PluginInsertSlot, Frame>> candidates;
    for (const auto& pair : pairs)
        if (pair.first.readStatus != SlotReadStatus::empty && !underSeparator(pair.second))
            candidates.push_back(pair);
    // None or several leave the instrument slot undecided, and removing the wrong one would shift
    // every insert index.
    if (candidates.size() != 1)
        return fallback;
    const auto& instrument = candidates.front();
    if (!(instrument.second.top() > midi.frame.top()))
        return fallback;
    std::vector<std::pair<PluginInsertSlot, Frame>> remaining;
    for (const auto& pair : pairs)
        if (!(pair.first.element == instrument.first.element))
            remaining.push_back(pair);
    for (const auto& pair : remaining)
        if (!(pair.second.top() > instrument.second.top()))
            return fallback;
    // With the MIDI-effect slot at 80, an occupied slot at 100 without a separator, one at 124
    // under a separator and an empty one at 146, the slot at 100 is removed and the others become
    // 0 and 1. If only the instrument slot was read, the list is empty.
    return slotsOf(remaining);
}

// Collects slots in child order first; their indexes and states are provisional until the
// structural pass at the end, which may reorder, drop or unclassify them.
std::vector<PluginInsertSlot> readPluginInsertSlots(const std::vector<AXElement>& children, const H::Runtime& ax) {
    std::vector<PluginInsertSlot> slots;
    for (std::size_t p = 0; p < children.size(); ++p) {
        const AXElement& child = children[p];
        const auto n = static_cast<std::int64_t>(slots.size());
        if (classifyInsertSlotButton(child, children, p, ax)) {
            slots.push_back({n, child, std::nullopt, std::nullopt, SlotReadStatus::empty});
            continue;
        }
        if (role(child, ax) != std::optional<std::string>("AXGroup"))
            continue;
        const auto own = ax.children ? ax.children(child) : std::vector<AXElement>{};
        // Bypass and open labels must both occur among the group's own children. Otherwise the
        // row's build of checkbox and buttons decides, which needs no labels.
        const bool occupied = (elementsMentionLabel(own, AXLocalePolicy::insertSlotBypassLabel(), ax) &&
                               elementsMentionLabel(own, AXLocalePolicy::insertSlotOpenLabel(), ax)) ||
                              isOccupiedInsertSlotRow(child, ax);
        if (!occupied)
            continue;
        // Starts as unreadable and is raised only once the description proves to be a name, so an
        // occupied slot is never lost for lack of one.
        PluginInsertSlot slot{n, child, std::nullopt, std::nullopt, SlotReadStatus::occupiedUnreadable};
        const std::string description =
            AXLocalePolicy::trimmed(H::readStringAttribute(child, "AXDescription", ax).value_or(""));
        // A description that is blank, names an empty slot or matches the filtered wordings says
        // nothing about which plug-in sits there.
        const bool unreadable =
            description.empty() ||
            AXLocalePolicy::emptyAudioPluginSlotLabel().matches(description, AXLocalePolicy::MatchMode::exactStrict) ||
            AXLocalePolicy::pluginNameAutomationReadFilter().matches(AXLocalePolicy::lowercased(description),
                                                                      AXLocalePolicy::MatchMode::exactStrict) ||
            containsForm(description, AXLocalePolicy::pluginNameAutomationFilter());
        if (!unreadable) {
            slot.readStatus = SlotReadStatus::occupiedReadable;
            slot.name = description;
        }
        // Read whether or not the name was readable, since the two do not depend on each other.
        slot.isBypassed = readInsertBypassState(child, ax);
        slots.push_back(std::move(slot));
    }
    return classifyInsertSlotStructurally(slots, children, ax);
}

// No value means the slots are not known; an empty list means no readable plug-in was found. The
// flag in state tells whether that list is complete.
std::optional<std::vector<PluginSlotState>> pluginSlotStates(const AXElement& strip, const H::Runtime& ax,
                                                             ChannelStripState& state) {
    auto children = H::readChildrenResult(strip, ax);
    std::vector<AXElement> list;
    if (!children) {
        // A strip that reports nothing there simply has no children and goes on with an empty
        // list. Any other error returns before state is touched.
        if (!(children.error().source == H::AXStatusError::Source::axStatus && children.error().isNothingThere()))
            return std::nullopt;
    } else {
        list = std::move(*children);
    }
    const auto slots = readPluginInsertSlots(list, ax);
    // Stays true for a strip with no slots or only empty ones, since there is nothing left to
    // observe.
    bool full = true;
    bool unclassified = false;
    for (const auto& s : slots) {
        if (s.readStatus == SlotReadStatus::unclassified)
            unclassified = true;
        if (s.readStatus == SlotReadStatus::empty)
            continue;
        // An occupied slot needs both its name and its bypass state to count as observed. An
        // unclassified slot also lands here and clears the flag.
        if (s.readStatus != SlotReadStatus::occupiedReadable || !s.isBypassed)
            full = false;
    }
    // Stored before the unclassified exit, so the caller's state is updated even when no list is
    // returned.
    state.pluginsFullyObserved = full;
    if (unclassified)
        return std::nullopt;
    std::vector<PluginSlotState> out;
    // Indexes keep their place among all slots: with plug-ins in the first and third slots and the
    // second empty, the entries are 0 and 2. An unknown bypass state is written as false, and
    // pluginsFullyObserved is then false too.
    for (const auto& s : slots)
        if (s.readStatus == SlotReadStatus::occupiedReadable && s.name)
            out.push_back({s.index, *s.name, s.isBypassed.value_or(false)});
    return out;
}

} // namespace corvane::AXLogicProElements
