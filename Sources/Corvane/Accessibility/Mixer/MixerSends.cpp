// The send-slot census of one strip: every send slot in walk order, addressed by its census
// ordinal. It refuses as a whole (nothing) when the layout cannot be read completely, an element
// would back two slots, or a run of send controls does not line up; inside a complete answer a slot
// may still be unreadable or lack what could not be proven (bypass, destination text, controls).

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "Corvane/Accessibility/Mixer/MixerSlotText.hpp"
#include "Corvane/Accessibility/MemoizedReads.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// The unknown value stands for a read that failed, kept apart from a no that was really read.
// runRule refuses the census on unknown, while singleRule merely goes on without a checkbox.
enum class Tri { yes, no, unknown };

using Role = H::Result<std::optional<std::string>>;

// False covers a failed read and an absent role as well as another role, so callers that must tell
// these apart test the result first.
bool isRole(const Role& role, const char* wanted) {
    return role && *role && **role == wanted;
}

// Children as the bypass pair check reads them: no value and unsupported are no children; any
// other failure, a non-list or a non-element item is unknown.
std::optional<std::vector<AXElement>> pairChildren(const AXElement& element, const H::Runtime& ax) {
    auto children = H::readChildrenResult(element, ax);
    if (!children) {
        if (children.error().source == H::AXStatusError::Source::axStatus && children.error().isNothingThere())
            return std::vector<AXElement>{};
        return std::nullopt;
    }
    return *children;
}

int countEqual(const std::vector<AXElement>& list, const AXElement& element) {
    return static_cast<int>(std::count(list.begin(), list.end(), element));
}

// The order counts: a checkbox followed by a button is a pair, a button followed by a checkbox is
// not. The out parameter is written only on yes, and may be null when just the verdict is wanted.
Tri bypassPairCheck(const AXElement& group, const H::Runtime& ax, std::optional<AXElement>* checkbox) {
    auto children = pairChildren(group, ax);
    if (!children)
        return Tri::unknown;
    if (children->size() != 2)
        return Tri::no;
    auto first = readOptionalStringAttribute((*children)[0], "AXRole", ax);
    auto second = readOptionalStringAttribute((*children)[1], "AXRole", ax);
    if (!first || !second)
        return Tri::unknown;
    if (isRole(first, "AXCheckBox") && isRole(second, "AXButton")) {
        if (checkbox)
            *checkbox = (*children)[0];
        return Tri::yes;
    }
    return Tri::no;
}

// The help text is read for sliders only, so an unreadable help on another role cannot turn a
// plain no into unknown.
Tri sendLevelKnobTest(const AXElement& element, const H::Runtime& ax) {
    auto role = readOptionalStringAttribute(element, "AXRole", ax);
    if (!role)
        return Tri::unknown;
    if (!isRole(role, "AXSlider"))
        return Tri::no;
    auto help = readOptionalStringAttribute(element, "AXHelp", ax);
    if (!help)
        return Tri::unknown;
    return slottext::carries(*help, AXLocalePolicy::sendLevelKnobHelpKeyword()) ? Tri::yes : Tri::no;
}

// The walk is a flat list in which descendants follow their parent, so deeper entries are passed
// over and a shallower one ends the search. With depths 1, 2, 2, 1, position 0 gives 3, position 1
// gives 2, and position 2 gives nothing.
std::optional<std::size_t> nextSibling(const std::vector<WalkEntry>& walk, std::size_t p) {
    for (std::size_t q = p + 1; q < walk.size(); ++q) {
        if (walk[q].depth < walk[p].depth)
            return std::nullopt;
        if (walk[q].depth == walk[p].depth)
            return q;
    }
    return std::nullopt;
}

// Only the nearest earlier sibling decides. Meeting a shallower entry first means the element is
// its parent's first child, which is a no.
Tri precededBySendSlotButton(const std::vector<WalkEntry>& walk, std::size_t p, const H::Runtime& ax) {
    // The decrement sits in the condition so that the unsigned index can visit 0 and then stop
    // without wrapping.
    for (std::size_t i = p; i-- > 0;) {
        if (walk[i].depth > walk[p].depth)
            continue;
        if (walk[i].depth < walk[p].depth)
            return Tri::no;
        auto role = readOptionalStringAttribute(walk[i].element, "AXRole", ax);
        if (!role)
            return Tri::unknown;
        if (!isRole(role, "AXButton"))
            return Tri::no;
        auto help = readOptionalStringAttribute(walk[i].element, "AXHelp", ax);
        if (!help)
            return Tri::unknown;
        return slottext::carries(*help, AXLocalePolicy::sendSlotHelpKeyword()) ? Tri::yes : Tri::no;
    }
    return Tri::no;
}

SendSlotObservation bare(std::int64_t ordinal, SendSlotState state) {
    SendSlotObservation o;
    o.ordinal = ordinal;
    o.state = state;
    return o;
}

// Number and text are optional on their own: a failed read, a value that is not finite or an empty
// text leaves its field unset, and the slot still counts as occupied.
SendSlotObservation levelObservation(const AXElement& knob, std::int64_t ordinal, const H::Runtime& ax) {
    auto o = bare(ordinal, SendSlotState::occupiedUnknownDestination);
    if (auto value = H::readAttributeResult(knob, "AXValue", ax); value && *value && (*value)->isNumber()) {
        double raw = *(*value)->number();
        if (std::isfinite(raw))
            o.levelRaw = raw;
    }
    if (auto text = H::readStringAttributeResult(knob, "AXValueDescription", ax); text && *text && !(*text)->empty())
        o.levelDescription = **text;
    return o;
}

// Looks at the very next walk entry whatever its depth, not at the next sibling. A level knob
// there makes the slot occupied, another element or the end of the walk makes it empty, and a
// failed role or help read makes just this slot unreadable without refusing the census.
SendSlotObservation observationAfterButton(const std::vector<WalkEntry>& walk, std::size_t p, std::int64_t ordinal,
                                           const H::Runtime& ax) {
    if (p + 1 >= walk.size())
        return bare(ordinal, SendSlotState::observedEmpty);
    const AXElement& next = walk[p + 1].element;
    auto role = readOptionalStringAttribute(next, "AXRole", ax);
    if (!role)
        return bare(ordinal, SendSlotState::unreadable);
    if (!isRole(role, "AXSlider"))
        return bare(ordinal, SendSlotState::observedEmpty);
    auto help = readOptionalStringAttribute(next, "AXHelp", ax);
    if (!help)
        return bare(ordinal, SendSlotState::unreadable);
    if (slottext::carries(*help, AXLocalePolicy::sendLevelKnobHelpKeyword()))
        return levelObservation(next, ordinal, ax);
    return bare(ordinal, SendSlotState::observedEmpty);
}

// The text is returned only if the group's place in the tree holds before and after the
// description is read, so a description taken while the layout was shifting is dropped. Losing the
// text leaves the slot in the census.
std::optional<std::string> verifiedDestinationText(const AXElement& group, const AXElement& checkbox,
                                                   const std::optional<std::vector<AXElement>>& path,
                                                   const std::optional<AXElement>& parent, const H::Runtime& ax) {
    if (!path || path->size() <= 1 || !((*path)[0] == group) || !parent)
        return std::nullopt;
    if (!verifySourcePath(*path, group, *parent, ax))
        return std::nullopt;
    auto description = readOptionalStringAttribute(group, "AXDescription", ax);
    if (!description || !*description || (*description)->empty())
        return std::nullopt;
    if (H::readStringAttribute(group, "AXRole", ax) != std::optional<std::string>("AXGroup"))
        return std::nullopt;
    // The pair is looked up again, and its checkbox must be the one the caller found; a group that
    // now holds a different pair gives no text.
    std::optional<AXElement> handed;
    if (bypassPairCheck(group, ax, &handed) != Tri::yes || !handed || !(*handed == checkbox))
        return std::nullopt;
    H::FreshReads fresh; // the path is verified a second time
    if (!verifySourcePath(*path, group, *parent, ax))
        return std::nullopt;
    return **description;
}

// Failure here only leaves the control out, and the slot itself is still answered. The group must
// have exactly two children with the known checkbox first, and must occur once in its parent's
// list, since a duplicate would make its position ambiguous.
std::optional<AssignedSendMenuControl> buildAssignedControl(const AXElement& group, std::int64_t ordinal,
                                                            const AXElement& checkbox,
                                                            const std::optional<AXElement>& knob,
                                                            const std::optional<std::vector<AXElement>>& path,
                                                            const H::Runtime& ax) {
    if (!path)
        return std::nullopt;
    auto children = readChildren(group, ax);
    if (!children || children->size() != 2 || !((*children)[0] == checkbox))
        return std::nullopt;
    auto parent = H::readElementAttribute(group, "AXParent", ax);
    if (!parent)
        return std::nullopt;
    auto siblings = readChildren(*parent, ax);
    if (!siblings || countEqual(*siblings, group) != 1)
        return std::nullopt;
    return AssignedSendMenuControl{ordinal, group, (*children)[1], checkbox, *path, *parent, knob};
}

// One census call: the answer, the claimed elements and positions and the collected controls.
struct Census {
    // Walk, strip and runtime are kept as references, so they must outlive the census object.
    Census(const std::vector<WalkEntry>& w, const AXElement& s, const H::Runtime& r) : walk(w), strip(s), ax(r) {}

    const std::vector<WalkEntry>& walk;
    const AXElement& strip;
    const H::Runtime& ax;
    // These two follow from whether the caller passed an observer; controls are not collected for
    // a caller that did not ask.
    bool wantAssigned = false;
    bool wantEmpty = false;
    std::vector<SendSlotObservation> answer;
    std::vector<AXElement> claimed;
    // Filled by runRule alone, so that groupRule passes over the later groups of a run that has
    // already been answered.
    std::set<std::size_t> claimedPositions;
    std::vector<AssignedSendMenuControl> assigned;
    std::vector<EmptySendMenuControl> empties;

    // The list is tested against earlier claims and against itself before anything is inserted, so
    // a false leaves the claimed elements as they were. Callers turn that false into a refusal of
    // the whole census.
    bool claim(const std::vector<AXElement>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (countEqual(claimed, list[i]) > 0)
                return false;
            for (std::size_t j = 0; j < i; ++j)
                if (list[j] == list[i])
                    return false;
        }
        claimed.insert(claimed.end(), list.begin(), list.end());
        return true;
    }
    // The ordinal is the index the next observation will get, so it has to be taken before that
    // observation is pushed. With two slots answered the next one is 2, and assignedSendControl
    // relies on this match to index the census.
    std::int64_t nextOrdinal() const { return static_cast<std::int64_t>(answer.size()); }

    // Without a checkbox the slot is still appended, but its bypass state and destination text
    // stay unset and no control is built.
    void appendOccupied(SendSlotObservation o, std::size_t p, const std::optional<AXElement>& checkbox,
                        const std::optional<AXElement>& knob) {
        const AXElement& group = walk[p].element;
        auto parent = H::readElementAttribute(group, "AXParent", ax);
        if (checkbox) {
            if (wantAssigned)
                if (auto c = buildAssignedControl(group, o.ordinal, *checkbox, knob, sourcePath(walk, p, strip), ax))
                    assigned.push_back(*c);
            o.bypassed = readSendBypassState(group, *checkbox, ax);
            o.destinationDisplay = verifiedDestinationText(group, *checkbox, sourcePath(walk, p, strip), parent, ax);
        }
        answer.push_back(std::move(o));
    }

    // false: refuse.
    bool buttonRule(std::size_t p) {
        const AXElement& e = walk[p].element;
        auto help = readOptionalStringAttribute(e, "AXHelp", ax);
        if (!help)
            return false;
        // A button whose help lacks the send keyword is some other button and is passed over, not
        // refused.
        if (!slottext::carries(*help, AXLocalePolicy::sendSlotHelpKeyword()))
            return true;
        auto o = observationAfterButton(walk, p, nextOrdinal(), ax);
        std::vector<AXElement> claim{e};
        // The knob is claimed together with its button, so a later rule that reaches the same
        // slider refuses instead of counting the send twice.
        if (o.state == SendSlotState::occupiedUnknownDestination)
            claim.push_back(walk[p + 1].element);
        if (!this->claim(claim))
            return false;
        // A missing path refuses the census only when empty controls were asked for, so passing
        // that observer makes the census stricter.
        if (o.state == SendSlotState::observedEmpty && wantEmpty) {
            auto path = sourcePath(walk, p, strip);
            if (!path)
                return false;
            empties.push_back({e, *path});
        }
        answer.push_back(std::move(o));
        return true;
    }

    // Handles one group directly followed by a sibling that is not a group. It makes a slot only
    // if that sibling is a level knob; another element leaves the group unanswered and the census
    // going.
    bool singleRule(std::size_t p, std::size_t n) {
        const AXElement& e = walk[p].element;
        const AXElement& knob = walk[n].element;
        auto role = [&] {
            H::FreshReads fresh; // read again after the group rule's read
            return readOptionalStringAttribute(knob, "AXRole", ax);
        }();
        if (!role)
            return false;
        if (!isRole(role, "AXSlider"))
            return true;
        auto help = readOptionalStringAttribute(knob, "AXHelp", ax);
        if (!help)
            return false;
        if (!slottext::carries(*help, AXLocalePolicy::sendLevelKnobHelpKeyword()))
            return true;
        std::optional<AXElement> checkbox;
        // The pair is examined only behind a send button. If the button or the pair cannot be
        // proven, the slot is kept without a checkbox.
        if (precededBySendSlotButton(walk, p, ax) == Tri::yes && bypassPairCheck(e, ax, &checkbox) != Tri::yes)
            checkbox.reset();
        std::vector<AXElement> claim{e, knob};
        if (checkbox)
            claim.push_back(*checkbox);
        if (!this->claim(claim))
            return false;
        appendOccupied(levelObservation(knob, nextOrdinal(), ax), p, checkbox, knob);
        return true;
    }

    // Recognises a send button followed by several groups and then as many knobs, all siblings.
    // For button, group, group, knob, knob, the run holds positions p and n, two knobs are
    // counted, and two slots are appended.
    bool runRule(std::size_t p, std::size_t n) {
        std::vector<std::size_t> run{p, n};
        std::optional<std::size_t> t;
        // Collects groups until the first sibling of another role, which is remembered in t. If
        // the groups reach the last sibling, t stays empty and the run counts as having no knob
        // after it.
        for (auto s = nextSibling(walk, n); s; s = nextSibling(walk, *s)) {
            auto role = readOptionalStringAttribute(walk[*s].element, "AXRole", ax);
            if (!role)
                return false;
            if (!isRole(role, "AXGroup")) {
                t = s;
                break;
            }
            run.push_back(*s);
        }
        const Tri preceded = precededBySendSlotButton(walk, p, ax);
        if (preceded == Tri::unknown)
            return false;
        std::vector<AXElement> checkboxes;
        bool anyPair = false, allPairs = true;
        for (auto g : run) {
            std::optional<AXElement> checkbox;
            const Tri pair = bypassPairCheck(walk[g].element, ax, &checkbox);
            if (pair == Tri::unknown)
                return false;
            if (pair == Tri::yes) {
                anyPair = true;
                checkboxes.push_back(*checkbox);
            } else {
                allPairs = false;
            }
        }
        const Tri knobAfter = t ? sendLevelKnobTest(walk[*t].element, ax) : Tri::no;
        if (knobAfter == Tri::unknown)
            return false;
        // Without a knob behind it, a run after a send button that contains a bypass pair is
        // refused. A run lacking either passes without claiming its groups, so each later group is
        // tested again from its own position.
        if (knobAfter == Tri::no)
            return !(preceded == Tri::yes && anyPair); // otherwise the run is left for later positions
        // From here every group is a pair, so checkboxes has one entry per group and shares the
        // index of run.
        if (preceded != Tri::yes || !allPairs)
            return false;
        std::vector<AXElement> knobs{walk[*t].element};
        for (auto s = nextSibling(walk, *t); s; s = nextSibling(walk, *s)) {
            const Tri k = sendLevelKnobTest(walk[*s].element, ax);
            if (k == Tri::unknown)
                return false;
            if (k == Tri::no)
                break;
            knobs.push_back(walk[*s].element);
        }
        // Two groups with three knobs, or three with two, cannot be matched one to one, so the
        // census refuses.
        if (knobs.size() != run.size())
            return false;
        // Groups, knobs and checkboxes go into a single claim, so an element used twice inside the
        // run is caught as well as one claimed earlier.
        std::vector<AXElement> claim;
        for (auto g : run)
            claim.push_back(walk[g].element);
        claim.insert(claim.end(), knobs.begin(), knobs.end());
        claim.insert(claim.end(), checkboxes.begin(), checkboxes.end());
        if (!this->claim(claim))
            return false;
        // A run is only complete when nothing hangs below the walk's depth limit.
        for (const auto& entry : walk) {
            // This depth must equal the limit that sendSlotCensus passes to boundedDescendants;
            // changing one alone would test the wrong level.
            if (entry.depth != 4)
                continue;
            auto below = pairChildren(entry.element, ax);
            if (!below || !below->empty())
                return false;
        }
        // Appending grows the answer, so each pass gets the next ordinal: a run starting with
        // three slots answered receives 3, 4 and so on, in walk order.
        for (std::size_t i = 0; i < run.size(); ++i) {
            claimedPositions.insert(run[i]);
            // A send recognised in a run carries no level in its observation or its control.
            appendOccupied(bare(nextOrdinal(), SendSlotState::occupiedUnknownDestination), run[i], checkboxes[i],
                           std::nullopt);
        }
        return true;
    }

    bool groupRule(std::size_t p) {
        if (claimedPositions.contains(p))
            return true;
        // A group that is the last among its siblings has no knob to pair with and yields no slot.
        auto n = nextSibling(walk, p);
        if (!n)
            return true;
        auto role = readOptionalStringAttribute(walk[*n].element, "AXRole", ax);
        if (!role)
            return false;
        if (isRole(role, "AXGroup"))
            return runRule(p, *n);
        return singleRule(p, *n);
    }
};

} // namespace

// Builds the chain from the element up to the strip, element first and strip last. Entries of
// depth 1 count as the strip's children, so an element of depth 3 gives four entries. A position
// outside the walk, a missing parent or an element repeated on the way gives nothing.
std::optional<std::vector<AXElement>> sourcePath(const std::vector<WalkEntry>& walk, std::size_t position,
                                                 const AXElement& strip) {
    if (position >= walk.size())
        return std::nullopt;
    std::vector<AXElement> path{walk[position].element};
    std::size_t at = position;
    while (walk[at].depth > 1) {
        std::optional<std::size_t> parent;
        // The nearest earlier entry one level up is the parent, because descendants follow their
        // parent in the walk.
        for (std::size_t i = at; i-- > 0;)
            if (walk[i].depth == walk[at].depth - 1) {
                parent = i;
                break;
            }
        if (!parent || countEqual(path, walk[*parent].element) > 0)
            return std::nullopt;
        path.push_back(walk[*parent].element);
        at = *parent;
    }
    if (countEqual(path, strip) > 0)
        return std::nullopt;
    path.push_back(strip);
    return path;
}

// Each path entry must occur exactly once among the children of the one after it. The element's
// own AXParent is then checked separately against expectedParent, since it need not be the same
// element as the second path entry.
bool verifySourcePath(const std::vector<AXElement>& path, const AXElement& element, const AXElement& expectedParent,
                      const H::Runtime& ax) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto children = readChildren(path[i + 1], ax);
        if (!children || countEqual(*children, path[i]) != 1)
            return false;
    }
    auto parent = H::readElementAttribute(element, "AXParent", ax);
    if (!parent || !(*parent == expectedParent))
        return false;
    auto siblings = readChildren(*parent, ax);
    return siblings && countEqual(*siblings, element) == 1;
}

// Gives true for a checkbox value of 1, false for 0, and nothing when the value or the pair cannot
// be confirmed.
std::optional<bool> readSendBypassState(const AXElement& group, const AXElement& checkbox, const H::Runtime& ax) {
    auto value = [&]() -> std::optional<double> {
        auto v = H::readNumberAttributeResult(checkbox, "AXValue", ax);
        if (!v || !*v)
            return std::nullopt;
        return **v;
    };
    // Indexes the second child, so it may run only after the list has been found to hold two.
    auto rolesHold = [&](const std::vector<AXElement>& children) {
        auto first = H::readStringAttributeResult(checkbox, "AXRole", ax);
        auto second = H::readStringAttributeResult(children[1], "AXRole", ax);
        return first && *first && **first == "AXCheckBox" && second && *second && **second == "AXButton";
    };
    auto first = value();
    if (!first || (*first != 0 && *first != 1))
        return std::nullopt;
    auto children = readChildren(group, ax);
    if (!children || children->size() != 2 || !((*children)[0] == checkbox))
        return std::nullopt;
    if (!rolesHold(*children))
        return std::nullopt;
    // A group described as the send button is the button itself, not a send's bypass pair.
    auto description = readOptionalStringAttribute(group, "AXDescription", ax);
    // Only a description that was read and matches after trimming and lowercasing rejects the
    // group; a failed or absent one does not.
    if (description && *description &&
        AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(**description)) == "send button")
        return std::nullopt;
    H::FreshReads fresh; // the value, the roles and the children hold over a second read
    auto again = value();
    if (!again || *again != *first)
        return std::nullopt;
    if (!rolesHold(*children))
        return std::nullopt;
    auto childrenAgain = readChildren(group, ax);
    if (!childrenAgain || *childrenAgain != *children)
        return std::nullopt;
    return *first == 1;
}

// Visits the walk once, sending buttons and groups to their rules; other roles start no slot
// themselves. The first rule that refuses ends the census with nothing.
std::optional<std::vector<SendSlotObservation>> sendSlotCensus(const AXElement& strip, const H::Runtime& ax,
                                                               const AssignedSendObserver& assigned,
                                                               const EmptySendObserver& empty) {
    auto walk = boundedDescendants(strip, 4, ax, 1);
    if (!walk)
        return std::nullopt;
    Census census(*walk, strip, ax);
    census.wantAssigned = static_cast<bool>(assigned);
    census.wantEmpty = static_cast<bool>(empty);
    for (std::size_t p = 0; p < walk->size(); ++p) {
        auto role = H::readAttributeResult((*walk)[p].element, "AXRole", ax);
        if (!role) {
            // An element that reports no role is passed over, while any other failure refuses,
            // since it could be a send that went uncounted.
            if (role.error().source == H::AXStatusError::Source::axStatus && role.error().isNothingThere())
                continue;
            return std::nullopt;
        }
        if (!*role)
            continue;
        if (!(*role)->isString())
            return std::nullopt;
        const std::string text = *(*role)->string();
        bool kept = true;
        if (text == "AXButton")
            kept = census.buttonRule(p);
        else if (text == "AXGroup")
            kept = census.groupRule(p);
        if (!kept)
            return std::nullopt;
    }
    // Observers are called only after the whole walk has passed, so a refused census hands out no
    // controls.
    for (const auto& c : census.assigned)
        assigned(c);
    for (const auto& e : census.empties)
        empty(e.control, e.sourcePath);
    return std::move(census.answer);
}

// Runs a new census on each call, so the ordinal is resolved against the strip as it is now. An
// ordinal that is negative, past the end, or belongs to a slot not answered as occupied gives
// nothing.
std::optional<AssignedSendMenuControl> assignedSendControl(const AXElement& strip, std::int64_t ordinal,
                                                           const H::Runtime& ax) {
    if (ordinal < 0)
        return std::nullopt;
    std::vector<AssignedSendMenuControl> controls;
    auto census = sendSlotCensus(strip, ax, [&](const AssignedSendMenuControl& c) { controls.push_back(c); });
    if (!census || ordinal >= static_cast<std::int64_t>(census->size()))
        return std::nullopt;
    const auto& entry = (*census)[static_cast<std::size_t>(ordinal)];
    if (entry.ordinal != ordinal || entry.state != SendSlotState::occupiedUnknownDestination)
        return std::nullopt;
    std::optional<AssignedSendMenuControl> found;
    for (const auto& c : controls) {
        if (c.ordinal != ordinal)
            continue;
        // Two controls with the same ordinal are ambiguous, so neither is returned.
        if (found)
            return std::nullopt;
        found = c;
    }
    if (!found)
        return std::nullopt;
    // The count includes the found control itself, so 1 means that no other control shares its
    // list element.
    int sameList = 0;
    for (const auto& c : controls)
        sameList += c.list == found->list ? 1 : 0;
    if (sameList != 1)
        return std::nullopt;
    return found;
}

// The presence of a level is compared before its value, so b.level is read only when both sides
// have one; two controls without a level can still be equal.
bool AssignedSendMenuControl::equals(const AssignedSendMenuControl& a, const AssignedSendMenuControl& b) {
    return a.ordinal == b.ordinal && a.group == b.group && a.list == b.list && a.bypass == b.bypass &&
           a.parentProxy == b.parentProxy && a.sourcePath == b.sourcePath && a.level.has_value() == b.level.has_value() &&
           (!a.level || *a.level == *b.level);
}

} // namespace corvane::AXLogicProElements
