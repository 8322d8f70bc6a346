// The Mixer's own presentation: its view-mode radio buttons (Single, Tracks, All) and its eight
// strip-type filters, read for a located Mixer area with the elements the answer rests on (callers
// compare two reads element by element). Whatever cannot be proven stays unknown; only a step check
// (cancellation, lost gate, deadline, text editing) ends the read with an error.

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"

namespace corvane::AXLogicProElements {

namespace H = AXHelpers;

namespace {

// A list of exactly 64 children is still read; a longer one counts as unreadable, which makes the
// caller give up with what it has so far.
constexpr std::size_t kMaxChildren = 64;

using Table = std::vector<std::pair<std::string, const AXLocalePolicy::LabelSet*>>;

// The table is built on first use and keeps the addresses of the label sets, so the policy
// accessors must return objects that outlive it. Its size, three, is also the number of radio
// buttons a complete mode group must show.
const Table& modeTable() {
    static const Table t{{"single", &AXLocalePolicy::mixerModeSingleRadio()},
                         {"tracks", &AXLocalePolicy::mixerModeTracksRadio()},
                         {"all", &AXLocalePolicy::mixerModeAllRadio()}};
    return t;
}

// These keys become the keys of typeFilters. Adding or removing one also changes how many check
// boxes a complete group needs, and SelectionRead::run compares the map size with a literal 8.
const Table& filterTable() {
    static const Table t{{"audio", &AXLocalePolicy::mixerTypeFilterAudio()},
                         {"instrument", &AXLocalePolicy::mixerTypeFilterInst()},
                         {"aux", &AXLocalePolicy::mixerTypeFilterAux()},
                         {"bus", &AXLocalePolicy::mixerTypeFilterBus()},
                         {"input", &AXLocalePolicy::mixerTypeFilterInput()},
                         {"output", &AXLocalePolicy::mixerTypeFilterOutput()},
                         {"master_vca", &AXLocalePolicy::mixerTypeFilterMasterVCA()},
                         {"midi", &AXLocalePolicy::mixerTypeFilterMIDI()}};
    return t;
}

using Pairs = std::vector<std::pair<std::string, AXElement>>;

// One read: the step check before every Accessibility read and the reads themselves.
// The number a radio button or check box shows: 1, 0, or nothing for anything else.
std::optional<int> switchValue(const std::optional<AXValue>& value) {
    if (!value || !value->isNumber())
        return std::nullopt;
    // A number that cannot be converted becomes -1 and so falls through to nothing, as do 0.5 and
    // 2.
    const double n = value->number().value_or(-1);
    if (n == 1)
        return 1;
    if (n == 0)
        return 0;
    return std::nullopt;
}

// The reader keeps references to the runtime and the probe, so both must outlive it. Once stopped
// is set it stays set, and each later read returns nothing without touching the element.
struct Reader {
    const H::Runtime& ax;
    const std::function<bool()>& probe;
    std::optional<AcquisitionError> stopped;

    bool step() {
        if (stopped)
            return false;
        // The checkpoint is asked before the text-editing probe, so its error is the one reported
        // when both apply. An empty probe is skipped.
        if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint())
            stopped = e;
        else if (probe && probe())
            stopped = AcquisitionError::textEditing;
        return !stopped;
    }
    // Nothing when stopped or unreadable (check `stopped` to tell them apart).
    std::optional<std::vector<AXElement>> children(const AXElement& element) {
        if (!step())
            return std::nullopt;
        auto list = H::readChildrenResult(element, ax);
        // A list that names the element as its own child is rejected like a failed or oversized
        // one, since such a tree gives no usable parent-child link.
        if (!list || list->size() > kMaxChildren || std::find(list->begin(), list->end(), element) != list->end())
            return std::nullopt;
        return *list;
    }
    std::optional<std::string> text(const AXElement& element, const char* attribute) {
        if (!step())
            return std::nullopt;
        auto value = H::readStringAttributeResult(element, attribute, ax);
        // A failed read and a successful read without a value both end up as nothing here.
        if (!value || !*value)
            return std::nullopt;
        return **value;
    }
    std::optional<AXValue> value(const AXElement& element) {
        if (!step())
            return std::nullopt;
        auto v = H::readAttributeResult(element, "AXValue", ax);
        if (!v || !*v)
            return std::nullopt;
        return **v;
    }
};

// The one entry of the table whose labels the description matches, or nothing.
std::optional<std::string> identify(const std::string& description, const Table& table) {
    std::optional<std::string> key;
    int hits = 0;
    for (const auto& [k, set] : table)
        if (set->matchesCollapsingWhitespace(description)) {
            key = k;
            ++hits;
        }
    // A description that fits two label sets has two hits and gets no key, rather than the key of
    // the last match.
    return hits == 1 ? key : std::nullopt;
}

// Keys come from identify and so are table keys. Together with a size equal to the table's,
// distinct keys prove that each table entry is present exactly once.
bool distinctKeys(const Pairs& pairs) {
    std::set<std::string> keys;
    for (const auto& [k, e] : pairs)
        keys.insert(k);
    return keys.size() == pairs.size();
}

} // namespace

SessionPopulationObservation::MixerPresentation defaultMixerPresentation() {
    SessionPopulationObservation::MixerPresentation p;
    // The map is created with each filter key set to unknown, so the code that fills in check box
    // states has a map to write to and an early exit still reports all the keys.
    p.typeFilters.emplace();
    for (const auto& [key, set] : filterTable())
        (*p.typeFilters)[key] = std::nullopt;
    return p;
}

std::expected<MixerPresentationRead, AcquisitionError>
readMixerPresentation(const MixerAreaBinding& binding, const H::Runtime& ax,
                      const std::function<bool()>& textEditingProbe) {
    // The order of elements is part of the answer: the Mixer first, then the owners, then whatever
    // the walk below adds. Changing the order in which they are pushed changes what callers
    // compare.
    MixerPresentationRead read{defaultMixerPresentation(), {binding.mixer}};
    read.elements.insert(read.elements.end(), binding.owners.begin(), binding.owners.end());
    Reader r{ax, textEditingProbe, std::nullopt};
    // Gives up with what was gathered, unless a step check stopped the read.
    auto giveUp = [&]() -> std::expected<MixerPresentationRead, AcquisitionError> {
        if (r.stopped)
            return std::unexpected(*r.stopped);
        return read;
    };

    if (binding.owners.empty())
        return giveUp();
    const AXElement container = binding.owners.back();
    // An unreadable role is an empty optional, which also differs from AXGroup, so it ends the
    // read here too.
    if (r.text(container, "AXRole") != std::optional<std::string>("AXGroup"))
        return giveUp();
    auto containerChildren = r.children(container);
    if (!containerChildren)
        return giveUp();

    // The route from the container down to the Mixer area, each link present exactly once.
    const auto& path = binding.path;
    // The search runs backwards, so the occurrence of the container nearest the Mixer is used.
    auto at = std::find(path.rbegin(), path.rend(), container);
    if (at == path.rend() || path.empty() || !(path.back() == binding.mixer))
        return giveUp();
    // Turns the reverse iterator into a forward index. For a path of window, container, split and
    // Mixer, the iterator is two steps from rend, which gives index 1.
    const std::size_t containerIndex = static_cast<std::size_t>(path.rend() - at) - 1;
    if (containerIndex + 1 >= path.size())
        return giveUp();
    std::vector<AXElement> current = *containerChildren;
    // At each turn current holds the children of the previous path element. In the four-element
    // example the split must occur once among the container's children and the Mixer once among
    // the split's; the loop then stops before reading the Mixer's children.
    for (std::size_t i = containerIndex + 1; i < path.size(); ++i) {
        if (std::count(current.begin(), current.end(), path[i]) != 1)
            return giveUp();
        read.elements.push_back(path[i]);
        if (i + 1 == path.size())
            break;
        auto next = r.children(path[i]);
        if (!next)
            return giveUp();
        current = std::move(*next);
    }

    // The Mixer's own control group among the container's children.
    std::vector<AXElement> groups;
    for (const auto& child : *containerChildren) {
        auto role = r.text(child, "AXRole");
        // A child whose role cannot be read might be a second control group, so skipping it would
        // make the uniqueness test below worthless.
        if (!role)
            return giveUp();
        if (*role != "AXGroup")
            continue;
        auto description = r.text(child, "AXDescription");
        if (!description)
            return giveUp();
        if (AXLocalePolicy::mixerContainerLabel().matchesCollapsingWhitespace(*description))
            groups.push_back(child);
    }
    if (groups.size() != 1)
        return giveUp();
    auto controls = r.children(groups.front());
    if (!controls)
        return giveUp();
    read.elements.push_back(groups.front());

    std::vector<Pairs> radioGroups, checkboxGroups;
    // Radio buttons that sit straight in the control group are gathered here and later treated as
    // one more radio group.
    Pairs direct;
    for (const auto& child : *controls) {
        auto role = r.text(child, "AXRole");
        if (!role)
            return giveUp();
        if (*role == "AXRadioButton") {
            read.elements.push_back(child);
            auto description = r.text(child, "AXDescription");
            if (!description)
                return giveUp();
            if (auto key = identify(*description, modeTable()))
                direct.emplace_back(*key, child);
            continue;
        }
        const bool radioGroup = *role == "AXRadioGroup";
        if (!radioGroup && *role != "AXGroup")
            continue;
        auto members = r.children(child);
        if (!members)
            return giveUp();
        // The group and its members are recorded before anything is identified, so groups that
        // turn out to be unrelated still take part in the comparison of two reads.
        read.elements.push_back(child);
        read.elements.insert(read.elements.end(), members->begin(), members->end());
        const char* expected = radioGroup ? "AXRadioButton" : "AXCheckBox";
        const Table& table = radioGroup ? modeTable() : filterTable();
        Pairs identified;
        for (const auto& member : *members) {
            auto memberRole = r.text(member, "AXRole");
            if (!memberRole)
                return giveUp();
            if (*memberRole != expected)
                continue;
            auto description = r.text(member, "AXDescription");
            if (!description)
                return giveUp();
            if (auto key = identify(*description, table))
                identified.emplace_back(*key, member);
        }
        if (identified.empty())
            continue; // not a candidate at all
        // The emptied list is still pushed, and so it blocks a rival. With 7 of 8 check boxes
        // identified in one group and a complete second group, there are two candidates and all
        // filters stay unknown.
        if (identified.size() != members->size())
            identified.clear(); // a candidate that covers nothing
        (radioGroup ? radioGroups : checkboxGroups).push_back(std::move(identified));
    }
    if (!direct.empty())
        radioGroups.push_back(std::move(direct));

    if (radioGroups.size() == 1 && radioGroups.front().size() == modeTable().size() &&
        distinctKeys(radioGroups.front())) {
        bool readable = true;
        std::vector<std::string> selected;
        for (const auto& [key, button] : radioGroups.front()) {
            auto v = r.value(button);
            // An empty value can mean a stop or an unreadable button. The stop has to be handled
            // first, or a cancelled read would pass as an unknown mode.
            if (r.stopped)
                return giveUp();
            const auto n = switchValue(v);
            if (n == 1)
                selected.push_back(key);
            else if (n != 0)
                readable = false;
        }
        // Values 1, 0, 0 select the first key. Values 1, 1, 0 or 0, 0, 0, or one unreadable
        // button, leave the mode as it was.
        if (readable && selected.size() == 1)
            read.presentation.mode = selected.front();
    }
    if (checkboxGroups.size() == 1 && checkboxGroups.front().size() == filterTable().size() &&
        distinctKeys(checkboxGroups.front())) {
        for (const auto& [key, box] : checkboxGroups.front()) {
            auto v = r.value(box);
            if (r.stopped)
                return giveUp();
            // Each check box stands alone, unlike the radio buttons: one unreadable box leaves
            // only its own key unknown.
            const auto n = switchValue(v);
            (*read.presentation.typeFilters)[key] = n ? std::optional<bool>(*n == 1) : std::nullopt;
        }
    }
    return giveUp();
}

} // namespace corvane::AXLogicProElements
