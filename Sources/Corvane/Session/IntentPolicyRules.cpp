// The repair policy's vocabulary (rejection texts, destination keys, JSON echoes), its cross-checks
// and the orders every list of the audit keeps. Texts compare by their canonical (NFC) form, so a
// handle typed with a precomposed letter and one typed with a combining mark are the same handle.

#include "Corvane/Session/IntentPolicy.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/State/RoutingGraph.hpp"

namespace corvane::ProjectSessionAudit {

// Builds the text that stands for a destination: bus 7 gives "bus_7", ports 1 and 2 give
// "physical:1-2". PolicyOutputSet uses it as identity, mainOutputPrecedes as a fallback sort key
// and the conflict message as display text, so a changed spelling affects all three. Ports keep
// their order, so 1-2 and 2-1 are different destinations.
std::string IntentMainOutput::textKey() const {
    switch (kind) {
        case Kind::bus: return "bus_" + std::to_string(bus);
        case Kind::physical: return "physical:" + std::to_string(left) + "-" + std::to_string(right);
        case Kind::noOutput: return "no_output";
        case Kind::stereoOutput: return "stereo_output";
    }
    // The switch has no default, so this covers only a kind outside the listed enumerators.
    return "no_output";
}

nlohmann::json IntentInput::jsonValue() const {
    return nlohmann::json{{"target", target}, {"bus", bus}};
}

// Writes the target plus one selector key and one destination key. Physical slot 3 sent to bus 5
// becomes target, "physical_slot": 3 and "bus": 5; a selector of another kind is written as
// "observed_ordinal".
nlohmann::json IntentSend::jsonValue() const {
    nlohmann::json value{{"target", target}};
    value[selector.kind == Selector::Kind::physicalSlot ? "physical_slot" : "observed_ordinal"] = selector.number;
    switch (destination.kind) {
        case Destination::Kind::bus: value["bus"] = destination.bus; break;
        case Destination::Kind::physical:
            // The inner pair starts with a number rather than a string, so the JSON library reads
            // it as an array: ports 1 and 2 become [1, 2], left before right.
            value["output"] = {{"kind", "physical"}, {"ports", {destination.left, destination.right}}};
            break;
        case Destination::Kind::stereoOutput: value["output"] = {{"kind", "stereo_output"}}; break;
        case Destination::Kind::remove: value["remove"] = true; break;
    }
    return value;
}

std::string_view rawValue(IntentReceiver receiver) {
    switch (receiver) {
        case IntentReceiver::newAux: return "new";
        case IntentReceiver::noReceiver: return "none";
        case IntentReceiver::keep: return "keep";
    }
    return "keep";
}

// Inverts rawValue by trying each enumerator in the list, so the spellings live in one place. The
// comparison is exact, so "New" yields nullopt, as does empty text. An enumerator added to
// rawValue must also be added to this list or its text will not be recognised.
std::optional<IntentReceiver> intentReceiverFromRaw(std::string_view raw) {
    for (auto receiver : {IntentReceiver::newAux, IntentReceiver::noReceiver, IntentReceiver::keep})
        if (rawValue(receiver) == raw) return receiver;
    return std::nullopt;
}

// Rejections -----------------------------------------------------------------------------------------

namespace {

using Rejection = IntentPolicyRejection;
using RejectionKind = IntentPolicyRejection::Kind;

// Fills the general-purpose slots the factories share. What text and number mean depends on the
// kind: text may be a key, an expected type, a handle or a value. The second and outputs slots
// stay at their defaults here and are filled by the two factories that need them.
Rejection policyRejection(RejectionKind kind, std::string path, std::string text = {}, std::int64_t number = 0) {
    Rejection rejection;
    rejection.kind = kind;
    rejection.path = std::move(path);
    rejection.text = std::move(text);
    rejection.number = number;
    return rejection;
}

} // namespace

Rejection Rejection::unsupportedSchema(std::string value) { return policyRejection(RejectionKind::unsupportedSchema, {}, std::move(value)); }
// The slots chosen in a factory must match those message() reads for the same kind. With path
// "policy.targets[0]" and key "colour" the text is "unknown_key policy.targets[0].colour".
Rejection Rejection::unknownKey(std::string path, std::string key) { return policyRejection(RejectionKind::unknownKey, std::move(path), std::move(key)); }
Rejection Rejection::missingKey(std::string path, std::string key) { return policyRejection(RejectionKind::missingKey, std::move(path), std::move(key)); }
Rejection Rejection::wrongType(std::string path, std::string expected) { return policyRejection(RejectionKind::wrongType, std::move(path), std::move(expected)); }
Rejection Rejection::invalidHandle(std::string path) { return policyRejection(RejectionKind::invalidHandle, std::move(path)); }
Rejection Rejection::duplicateHandle(std::string name) { return policyRejection(RejectionKind::duplicateHandle, {}, std::move(name)); }
Rejection Rejection::duplicateTrackRef(std::string reference) { return policyRejection(RejectionKind::duplicateTrackRef, {}, std::move(reference)); }
// Two texts are needed here, so the handle goes in text and the reference in second; message()
// prints them in that order.
Rejection Rejection::unsupportedTargetRef(std::string handle, std::string reference) {
    auto rejection = policyRejection(RejectionKind::unsupportedTargetRef, {}, std::move(handle));
    rejection.second = std::move(reference);
    return rejection;
}
Rejection Rejection::unsupportedProjectRef(std::string value) { return policyRejection(RejectionKind::unsupportedProjectRef, {}, std::move(value)); }
Rejection Rejection::unknownSubject(std::string path, std::string subject) { return policyRejection(RejectionKind::unknownSubject, std::move(path), std::move(subject)); }
Rejection Rejection::outputNamesBothOrNeither(std::string path) { return policyRejection(RejectionKind::outputNamesBothOrNeither, std::move(path)); }
Rejection Rejection::outputDestinationBothOrNeither(std::string path) { return policyRejection(RejectionKind::outputDestinationBothOrNeither, std::move(path)); }
Rejection Rejection::unsupportedOutput(std::string path, std::string value) { return policyRejection(RejectionKind::unsupportedOutput, std::move(path), std::move(value)); }
// Sorts its own copy of the destinations, so the same set gives the same message whatever order
// the policy listed it in. That matters because the message is later used as a sort key and to
// group repeats.
Rejection Rejection::conflictingOutputs(std::string subject, std::vector<IntentMainOutput> outputs) {
    auto rejection = policyRejection(RejectionKind::conflictingOutputs, {}, std::move(subject));
    std::stable_sort(outputs.begin(), outputs.end(), mainOutputPrecedes);
    rejection.outputs = std::move(outputs);
    return rejection;
}
Rejection Rejection::busBelowOne(std::string path, std::int64_t value) { return policyRejection(RejectionKind::busBelowOne, std::move(path), {}, value); }
Rejection Rejection::busOutOfRange(std::string path, std::int64_t value) { return policyRejection(RejectionKind::busOutOfRange, std::move(path), {}, value); }
// The bus number alone identifies this rejection, so path and text stay empty.
Rejection Rejection::duplicateReceiver(std::int64_t bus) { return policyRejection(RejectionKind::duplicateReceiver, {}, {}, bus); }
Rejection Rejection::unsupportedSortCriterion(std::string path, std::string value) { return policyRejection(RejectionKind::unsupportedSortCriterion, std::move(path), std::move(value)); }
Rejection Rejection::invalidSortOrder(std::string path) { return policyRejection(RejectionKind::invalidSortOrder, std::move(path)); }
Rejection Rejection::sendDestinationBothOrNeither(std::string path) { return policyRejection(RejectionKind::sendDestinationBothOrNeither, std::move(path)); }
Rejection Rejection::sendSelectorBothOrNeither(std::string path) { return policyRejection(RejectionKind::sendSelectorBothOrNeither, std::move(path)); }
Rejection Rejection::sendRemovalMustBeTrue(std::string path) { return policyRejection(RejectionKind::sendRemovalMustBeTrue, std::move(path)); }
Rejection Rejection::sendSlotOutOfRange(std::string path, std::int64_t value) { return policyRejection(RejectionKind::sendSlotOutOfRange, std::move(path), {}, value); }
// The slot number travels in number and the target in text: target "Kick" with slot 2 reads
// "duplicate_send Kick 2".
Rejection Rejection::duplicateSend(std::string target, std::int64_t slot) { return policyRejection(RejectionKind::duplicateSend, {}, std::move(target), slot); }
Rejection Rejection::duplicateInput(std::string target) { return policyRejection(RejectionKind::duplicateInput, {}, std::move(target)); }
Rejection Rejection::invalidProtectedPath(std::string path) { return policyRejection(RejectionKind::invalidProtectedPath, std::move(path)); }

// Renders the slots the factory for this kind filled. The result is more than display text:
// sortAndDeduplicateRejections orders by it, so rewording a case can move its rejections in the
// list.
std::string IntentPolicyRejection::message() const {
    const std::string n = std::to_string(number);
    switch (kind) {
        case RejectionKind::unsupportedSchema: return "unsupported_schema " + text;
        case RejectionKind::unknownKey: return "unknown_key " + path + "." + text;
        case RejectionKind::missingKey: return "missing_key " + path + "." + text;
        case RejectionKind::wrongType: return "wrong_type " + path + " expected " + text;
        case RejectionKind::invalidHandle: return "invalid_handle " + path;
        case RejectionKind::duplicateHandle: return "duplicate_handle " + text;
        case RejectionKind::duplicateTrackRef: return "duplicate_track_ref " + text;
        case RejectionKind::unsupportedTargetRef: return "unsupported_target_ref " + text + " " + second;
        case RejectionKind::unsupportedProjectRef: return "unsupported_project_ref " + text;
        case RejectionKind::unknownSubject: return "unknown_subject " + path + " " + text;
        case RejectionKind::outputNamesBothOrNeither: return "output_names_both_or_neither " + path;
        case RejectionKind::outputDestinationBothOrNeither: return "output_destination_both_or_neither " + path;
        case RejectionKind::unsupportedOutput: return "unsupported_output " + path + " " + text;
        case RejectionKind::conflictingOutputs: {
            std::string list;
            // The first entry opens with a quote alone and later ones with a comma first, giving
            // for example ["bus_3", "physical:1-2"]. The order is the one conflictingOutputs
            // already put in place.
            for (const auto& output : outputs) list += (list.empty() ? "\"" : ", \"") + output.textKey() + "\"";
            return "conflicting_outputs " + text + " [" + list + "]";
        }
        case RejectionKind::busBelowOne: return "bus_below_one " + path + " " + n;
        case RejectionKind::busOutOfRange: return "bus_out_of_range " + path + " " + n;
        case RejectionKind::duplicateReceiver: return "duplicate_receiver bus " + n;
        case RejectionKind::unsupportedSortCriterion: return "unsupported_sort_criterion " + path + " " + text;
        case RejectionKind::invalidSortOrder: return "invalid_sort_order " + path;
        case RejectionKind::sendDestinationBothOrNeither: return "send_destination_both_or_neither " + path;
        case RejectionKind::sendSelectorBothOrNeither: return "send_selector_both_or_neither " + path;
        case RejectionKind::sendRemovalMustBeTrue: return "send_removal_must_be_true " + path;
        case RejectionKind::sendSlotOutOfRange: return "send_slot_out_of_range " + path + " " + n;
        case RejectionKind::duplicateSend: return "duplicate_send " + text + " " + n;
        case RejectionKind::duplicateInput: return "duplicate_input " + text;
        case RejectionKind::invalidProtectedPath: return "invalid_protected_path " + path;
    }
    return "invalid_policy";
}

// Joins the rejections with "; " in the order given, without sorting or dropping repeats. An empty
// list still returns the bare prefix.
std::string intentPolicyRejectionMessage(const IntentPolicyRejections& rejections) {
    std::string message = "invalid repair policy: ";
    for (std::size_t i = 0; i < rejections.size(); ++i) message += (i ? "; " : "") + rejections[i].message();
    return message;
}

// Orders -----------------------------------------------------------------------------------------------

bool auditTextLess(std::string_view a, std::string_view b) {
    // UTF-8 byte order is Unicode scalar order.
    return TextRules::nfc(a) < TextRules::nfc(b);
}

// Identical bytes have identical canonical forms, so the first test spares two normalisations in
// the common case.
bool auditTextEqual(std::string_view a, std::string_view b) {
    return a == b || TextRules::nfc(a) == TextRules::nfc(b);
}

// Orders no output first, then buses by number, then physical pairs, then the stereo output.
// Physical pairs compare as text, so "physical:10-11" comes before "physical:2-3".
bool mainOutputPrecedes(const IntentMainOutput& a, const IntentMainOutput& b) {
    using Kind = IntentMainOutput::Kind;
    // By text "bus_4" would come before "no_output", so this pair is decided by hand. The mirrored
    // test on the next line is needed too: without it each could precede the other, which breaks
    // the strict ordering the sort relies on.
    if (a.kind == Kind::noOutput && b.kind == Kind::bus) return true;
    if (a.kind == Kind::bus && b.kind == Kind::noOutput) return false;
    // Compares numbers because text would put "bus_10" before "bus_2".
    if (a.kind == Kind::bus && b.kind == Kind::bus) return a.bus < b.bus;
    return auditTextLess(a.textKey(), b.textKey());
}

// Inputs with the same target keep their incoming order, since the sort is stable and compares
// nothing else.
void sortPolicyInputs(std::vector<IntentInput>& inputs) {
    std::stable_sort(inputs.begin(), inputs.end(),
                     [](const IntentInput& a, const IntentInput& b) { return auditTextLess(a.target, b.target); });
}

void sortPolicySends(std::vector<IntentSend>& sends) {
    std::stable_sort(sends.begin(), sends.end(), [](const IntentSend& a, const IntentSend& b) {
        // Two less-than tests give a three-way result: before, after, or canonically the same
        // target. Only the last case goes on to the selector.
        if (auditTextLess(a.target, b.target)) return true;
        if (auditTextLess(b.target, a.target)) return false;
        // Physical slots before observed ordinals; the destination takes no part.
        if (a.selector.kind != b.selector.kind) return a.selector.kind == IntentSend::Selector::Kind::physicalSlot;
        // Sends that agree on target, selector kind and number count as equal, so those differing
        // only in destination stay in the order they arrived.
        return a.selector.number < b.selector.number;
    });
}

// Orders by target first and by sink node within one target, both in canonical form.
void sortPolicyProtectedPaths(std::vector<IntentProtectedPath>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const IntentProtectedPath& a, const IntentProtectedPath& b) {
        if (auditTextLess(a.target, b.target)) return true;
        if (auditTextLess(b.target, a.target)) return false;
        return auditTextLess(a.sinkNodeID, b.sinkNodeID);
    });
}

// Sorts by canonical message text and keeps the first of each set of equal rejections. Each
// message is rendered once up front, rather than again at each comparison.
void sortAndDeduplicateRejections(IntentPolicyRejections& rejections) {
    std::vector<std::pair<std::string, IntentPolicyRejection>> keyed;
    keyed.reserve(rejections.size());
    // Moving here is only a cast; the rejection is actually moved inside emplace_back, after both
    // arguments have been evaluated, so message() still reads full slots.
    for (auto& rejection : rejections) keyed.emplace_back(TextRules::nfc(rejection.message()), std::move(rejection));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rejections.clear();
    // Equal rejections have equal texts, so after the sort a repeat can only stand in its own run of
    // equal texts; comparing only with the distinct ones kept in that run keeps a large document linear.
    std::vector<std::size_t> kept;      // indices into keyed
    std::vector<std::size_t> keptInRun; // the kept ones of the current run of equal texts
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // A new text starts a new run, and nothing kept earlier can equal what follows.
        if (i > 0 && keyed[i].first != keyed[i - 1].first) keptInRun.clear();
        // Equal text alone does not make a repeat. Path "a.b" with key "c" and path "a" with key
        // "b.c" both read "unknown_key a.b.c", so the rejections themselves are compared.
        const bool repeated = std::any_of(keptInRun.begin(), keptInRun.end(),
                                          [&](std::size_t j) { return keyed[j].second == keyed[i].second; });
        if (repeated) continue;
        kept.push_back(i);
        keptInRun.push_back(i);
    }
    // Moving out waits until the loop is done, because the repeat test still reads kept entries
    // through their indices; moving them earlier would leave it comparing emptied values.
    for (std::size_t i : kept) rejections.push_back(std::move(keyed[i].second));
}

// Shared routines -------------------------------------------------------------------------------------

bool isValidPolicyName(std::string_view name) {
    // The limit counts bytes of the untrimmed name, so surrounding spaces and multi-byte letters
    // use it up; a name exactly at the limit passes. Empty names and names that trim to nothing
    // fail.
    return name.size() <= kMaxPolicyNameBytes && !TextRules::trim(name).empty();
}

// Returns each text that occurs more than once, a single time, in its first spelling and in
// canonical order. For Snare, Kick, Snare, Snare the result is just Snare.
std::vector<std::string> repeatedValues(const std::vector<std::string>& texts) {
    std::map<std::string, std::pair<std::string, std::size_t>> counts; // canonical form -> first text, count
    for (const auto& text : texts) {
        // try_emplace leaves an existing entry alone, so the first spelling survives. The count
        // starts at 0 because the next line adds one for new and old entries alike.
        auto [entry, inserted] = counts.try_emplace(TextRules::nfc(text), text, 0);
        ++entry->second.second;
    }
    std::vector<std::string> repeated;
    for (const auto& [canonical, entry] : counts)
        if (entry.second > 1) repeated.push_back(entry.first);
    return repeated;
}

// The number is tested for presence before it is read, so a bus node without a number matches no
// bus.
bool isBusNode(const RoutingNode& node, std::int64_t bus) {
    return node.kind == RoutingNodeKind::bus && node.busNumber && *node.busNumber == bus;
}

// Targets sharing a canonical reference land in one list in their input order, so duplicate
// references are kept rather than overwritten. The lists hold copies and do not depend on the
// argument afterwards.
std::map<std::string, std::vector<IntentTarget>> targetsByTrackReference(const std::vector<IntentTarget>& targets) {
    std::map<std::string, std::vector<IntentTarget>> grouped;
    for (const auto& target : targets) grouped[TextRules::nfc(target.trackRef.rawValue)].push_back(target);
    return grouped;
}

// Cross-checks ----------------------------------------------------------------------------------------

namespace {

// Indices count from zero. The result can serve as the start of another section, which gives
// nested paths such as "policy.roles[2].members[0]".
std::string policyIndexedPath(const std::string& section, std::size_t index) {
    return section + "[" + std::to_string(index) + "]";
}

// Distinct destinations asked of one subject, under its first-seen name.
struct PolicyOutputSet {
    // The spelling reported in a conflict; the map key holds the canonical form instead.
    std::string name;
    std::vector<IntentMainOutput> destinations;
    std::set<std::string> keys; // the destinations' text keys: one key, one destination
    void add(const IntentMainOutput& destination) {
        // The insert succeeds only for a new key, so asking for bus 3 twice leaves one destination
        // and no conflict.
        if (keys.insert(destination.textKey()).second) destinations.push_back(destination);
    }
};

void policyAddOutput(std::map<std::string, PolicyOutputSet>& sets, const std::string& name,
                     const IntentMainOutput& destination) {
    // For a subject already present the new set is discarded, which is what keeps the first-seen
    // name.
    auto [entry, inserted] = sets.try_emplace(TextRules::nfc(name), PolicyOutputSet{name, {}, {}});
    entry->second.add(destination);
}

// Gathers the destinations asked of each handle and each role, then reports those with more than
// one. A role's output also counts for its accepted members: if "Kick" is sent to bus 3 directly
// and its role to bus 5, "Kick" conflicts although the role does not.
void policyCheckConflictingOutputs(const std::vector<IntentRole>& roles, const std::vector<IntentOutput>& outputs,
                                   IntentPolicyRejections& rejections) {
    std::map<std::string, PolicyOutputSet> byHandle;
    std::map<std::string, PolicyOutputSet> byRole;
    std::map<std::string, std::vector<const IntentRole*>> rolesByName;
    // Roles with the same canonical name are all kept, so an output naming them reaches the
    // members of each. The pointers refer into the caller's vector, which is not changed here.
    for (const auto& role : roles) rolesByName[TextRules::nfc(role.role)].push_back(&role);
    for (const auto& output : outputs) {
        if (output.subject.kind == IntentSubject::Kind::target) {
            policyAddOutput(byHandle, output.subject.name, output.destination);
            continue;
        }
        // The role is recorded under its own name as well, so a role with two destinations is
        // reported even if it has no accepted members.
        policyAddOutput(byRole, output.subject.name, output.destination);
        auto named = rolesByName.find(TextRules::nfc(output.subject.name));
        // An undeclared role has no members to pass the output on to; validateRepairPolicy reports
        // the unknown name separately.
        if (named == rolesByName.end()) continue;
        for (const IntentRole* role : named->second)
            for (const auto& member : role->members)
                if (member.accepted) policyAddOutput(byHandle, member.handle, output.destination);
    }
    // Handles are reported before roles. A role asked for both bus 3 and bus 5 gives one rejection
    // for the role and one for each distinct accepted member.
    for (const auto* sets : {&byHandle, &byRole})
        for (const auto& [canonical, set] : *sets)
            if (set.destinations.size() > 1)
                rejections.push_back(IntentPolicyRejection::conflictingOutputs(set.name, set.destinations));
}

} // namespace

// Appends each problem it finds and does not stop at the first, so one bad entry can be reported
// by several checks: two blank handles give two invalid handles and one duplicate. Entries already
// in the list stay, and sorting and removing repeats is left to sortAndDeduplicateRejections.
void validateRepairPolicy(const std::vector<IntentTarget>& targets, const std::vector<IntentRole>& roles,
                          const std::vector<IntentOutput>& outputs, IntentPolicyRejections& rejections) {
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (!isValidPolicyName(targets[i].handle))
            rejections.push_back(IntentPolicyRejection::invalidHandle(policyIndexedPath("policy.targets", i) + ".handle"));
    // Role names and member handles follow the same name rule as target handles, and the path
    // tells which one failed, as in "policy.roles[1].members[0].handle".
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const std::string rolePath = policyIndexedPath("policy.roles", i);
        if (!isValidPolicyName(roles[i].role)) rejections.push_back(IntentPolicyRejection::invalidHandle(rolePath + ".role"));
        for (std::size_t j = 0; j < roles[i].members.size(); ++j)
            if (!isValidPolicyName(roles[i].members[j].handle))
                rejections.push_back(
                    IntentPolicyRejection::invalidHandle(policyIndexedPath(rolePath + ".members", j) + ".handle"));
    }

    std::vector<std::string> handles;
    std::vector<std::string> references;
    for (const auto& target : targets) {
        handles.push_back(target.handle);
        references.push_back(target.trackRef.rawValue);
    }
    // repeatedValues names each clash once, so three targets with one handle give a single
    // rejection.
    for (const auto& handle : repeatedValues(handles)) rejections.push_back(IntentPolicyRejection::duplicateHandle(handle));
    for (const auto& reference : repeatedValues(references))
        rejections.push_back(IntentPolicyRejection::duplicateTrackRef(reference));
    std::vector<std::string> roleNames;
    for (const auto& role : roles) roleNames.push_back(role.role);
    // Role names share the duplicate handle kind but are checked among themselves, so a role and a
    // target may bear the same name. Outputs state which of the two they mean.
    for (const auto& name : repeatedValues(roleNames)) rejections.push_back(IntentPolicyRejection::duplicateHandle(name));
    // The list is rebuilt for each role, so a handle repeated inside one role is rejected while
    // membership in two roles is not.
    for (const auto& role : roles) {
        std::vector<std::string> memberHandles;
        for (const auto& member : role.members) memberHandles.push_back(member.handle);
        for (const auto& handle : repeatedValues(memberHandles))
            rejections.push_back(IntentPolicyRejection::duplicateHandle(handle));
    }

    for (const auto& target : targets) {
        // The expected prefix depends on whether mixerRef is set: with it the track reference must
        // start with "mix_", otherwise with "trk_". The comparison is case-sensitive and does not
        // normalise.
        const std::string_view prefix = target.mixerRef ? "mix_" : "trk_";
        if (!target.trackRef.rawValue.starts_with(prefix))
            rejections.push_back(IntentPolicyRejection::unsupportedTargetRef(target.handle, target.trackRef.rawValue));
    }

    // The sets hold canonical forms and the lookups below normalise their argument too; both sides
    // must do so, or two spellings of one handle would fail to match.
    std::set<std::string> declaredHandles;
    for (const auto& target : targets) declaredHandles.insert(TextRules::nfc(target.handle));
    std::set<std::string> declaredRoles;
    for (const auto& role : roles) declaredRoles.insert(TextRules::nfc(role.role));
    auto declaresHandle = [&](const std::string& handle) { return declaredHandles.contains(TextRules::nfc(handle)); };
    auto declaresRole = [&](const std::string& name) { return declaredRoles.contains(TextRules::nfc(name)); };
    // Members are looked up among target handles only, so a role cannot contain another role by
    // name.
    for (std::size_t i = 0; i < roles.size(); ++i)
        for (std::size_t j = 0; j < roles[i].members.size(); ++j)
            if (!declaresHandle(roles[i].members[j].handle))
                rejections.push_back(IntentPolicyRejection::unknownSubject(
                    policyIndexedPath(policyIndexedPath("policy.roles", i) + ".members", j), roles[i].members[j].handle));
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto& subject = outputs[i].subject;
        // The subject's kind picks the set to search: a target output naming a role is unknown
        // even though that name is declared.
        const bool known =
            subject.kind == IntentSubject::Kind::target ? declaresHandle(subject.name) : declaresRole(subject.name);
        if (!known)
            rejections.push_back(IntentPolicyRejection::unknownSubject(policyIndexedPath("policy.outputs", i), subject.name));
    }
    // Runs whatever the earlier checks found, so an undeclared subject with two different
    // destinations is reported both as unknown and as conflicting.
    policyCheckConflictingOutputs(roles, outputs, rejections);
}

} // namespace corvane::ProjectSessionAudit
