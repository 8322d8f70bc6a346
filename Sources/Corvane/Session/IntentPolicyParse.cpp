// The section readers of the repair policy and the parse that runs them. Every object admits exactly
// its listed keys; a fault confines only the checks that depend on it, so one document reports all it
// can in one answer.

#include "Corvane/Session/IntentPolicy.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

using Json = nlohmann::json;

// Indexes are zero-based: "policy.sends" with index 2 gives "policy.sends[2]".
std::string policyElementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// Keys outside `admitted`, in ascending order (the object's own order).
void policyRejectUnknownKeys(const Json& object, const std::set<std::string>& admitted, const std::string& path,
                             IntentPolicyRejections& rejections) {
    // The object's items come out in key order, so the rejections are appended in that order too.
    // An unknown key stops nothing: the caller goes on to read the admitted keys of the same
    // object.
    for (const auto& item : object.items())
        if (!admitted.contains(item.key())) rejections.push_back(IntentPolicyRejection::unknownKey(path, item.key()));
}

// The pointer refers into the caller's document and stays valid as long as that document is alive
// and unmodified. A key holding JSON null gives a non-null pointer, so an explicit null counts as
// present and meets the type checks rather than missingKey.
const Json* policyMember(const Json& object, const std::string& key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The integer kind only: 2.0 is a double here and never an int. An unsigned beyond the signed range
// saturates, which every range check below still refuses.
std::optional<std::int64_t> policyInteger(const Json& value) {
    // The library answers true here for signed and unsigned integers alike, so the unsigned case
    // needs its own test below.
    if (!value.is_number_integer()) return std::nullopt;
    // Without this test a value beyond the signed range would wrap on conversion:
    // 18446744073709551615 would turn into -1 and be reported as a number that is not in the
    // document.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return value.get<std::int64_t>();
}

// A required int member: missing gives missingKey, another kind wrongType(path.key, "int").
std::optional<std::int64_t> policyRequiredInt(const Json& object, const std::string& key, const std::string& path,
                                              IntentPolicyRejections& rejections) {
    // Only presence and kind are judged here. The range is left to the caller, which knows whether
    // the number is a bus or something else.
    const Json* value = policyMember(object, key);
    if (!value) {
        rejections.push_back(IntentPolicyRejection::missingKey(path, key));
        return std::nullopt;
    }
    auto number = policyInteger(*value);
    if (!number) rejections.push_back(IntentPolicyRejection::wrongType(path + "." + key, "int"));
    return number;
}

// An optional array section: nothing when absent; a section of another kind is rejected and counts as
// empty.
const Json* policyArraySection(const Json& document, const std::string& key, IntentPolicyRejections& rejections) {
    // The path is built with a fixed "policy." prefix, so this serves members of the top-level
    // document only. A null result means "nothing to read" to the callers, whether the section was
    // absent or rejected; in the second case the recorded rejection is what makes the parse fail.
    const Json* section = policyMember(document, key);
    if (section && !section->is_array()) {
        rejections.push_back(IntentPolicyRejection::wrongType("policy." + key, "array"));
        return nullptr;
    }
    return section;
}

// Calls `read` with each element of `array` that is an object, and its path; an element of another kind
// is rejected and read no further. With `admitted`, keys outside it are rejected first.
template <class Read>
void policyReadElements(const Json& array, const std::string& arrayPath, const std::set<std::string>* admitted,
                        IntentPolicyRejections& rejections, Read read) {
    // The index counts rejected elements as well, so a path names the element's real position in
    // the document: after a bad element 0, the next one is still reported as [1].
    for (std::size_t i = 0; i < array.size(); ++i) {
        const Json& element = array[i];
        const std::string path = policyElementPath(arrayPath, i);
        if (!element.is_object()) {
            rejections.push_back(IntentPolicyRejection::wrongType(path, "object"));
            continue;
        }
        // Unknown keys are reported and the element is still read, so a misspelt key and the
        // missing key it leaves behind both show up in one answer.
        if (admitted) policyRejectUnknownKeys(element, *admitted, path, rejections);
        // A return inside the callback ends the work on this element only; the loop carries on
        // with the next one.
        read(element, path);
    }
}

// The declared handles in canonical form: a document may hold many elements, so look-ups stay
// logarithmic.
std::set<std::string> policyDeclaredHandles(const std::vector<IntentTarget>& targets) {
    // A composed and a decomposed spelling of one handle collapse to a single entry, as does a
    // handle declared twice. The set holds just the targets that were read in full: a target
    // dropped for a missing reference is absent, and a later use of its handle is rejected as an
    // unknown subject.
    std::set<std::string> handles;
    for (const auto& target : targets) handles.insert(TextRules::nfc(target.handle));
    return handles;
}

// A handle the policy declares; otherwise unknownSubject(path, handle).
bool policyRequireDeclaredTarget(const std::set<std::string>& declared, const std::string& handle,
                                 const std::string& path, IntentPolicyRejections& rejections) {
    // The look-up has to normalise in the same way as policyDeclaredHandles, or a handle could
    // fail to match its own declaration. The rejection carries the handle as the document spells
    // it.
    if (declared.contains(TextRules::nfc(handle))) return true;
    rejections.push_back(IntentPolicyRejection::unknownSubject(path, handle));
    return false;
}

// A typed destination that the policy may name: a physical pair or the main Stereo Output.
enum class PolicyTypedOutput { physical, stereoOutput, other };

// Both the main-output reader and the send reader go through this mapping. Kinds outside the two
// supported ones fall into "other", and each reader words that rejection for itself.
PolicyTypedOutput policyTypedOutputKind(const OutputAssignment& assignment) {
    switch (assignment.kind) {
        case OutputAssignment::Kind::physical: return PolicyTypedOutput::physical;
        case OutputAssignment::Kind::stereoOutput: return PolicyTypedOutput::stereoOutput;
        default: return PolicyTypedOutput::other;
    }
}

} // namespace

// Content is not judged: an empty string passes, and callers that need more, such as a name rule
// or a prefix, check it afterwards.
std::optional<std::string> readRequiredPolicyString(const Json& object, const std::string& key, const std::string& path,
                                                    IntentPolicyRejections& rejections) {
    const Json* value = policyMember(object, key);
    if (!value) {
        rejections.push_back(IntentPolicyRejection::missingKey(path, key));
        return std::nullopt;
    }
    if (!value->is_string()) {
        rejections.push_back(IntentPolicyRejection::wrongType(path + "." + key, "string"));
        return std::nullopt;
    }
    return value->get<std::string>();
}

// The path is used as given, with no key added, so callers pass the full path of the number. Bus 0
// gives busBelowOne, 257 gives busOutOfRange, and 1 and 256 both pass.
bool checkPolicyBus(std::int64_t bus, const std::string& path, IntentPolicyRejections& rejections) {
    if (bus <= 0) {
        rejections.push_back(IntentPolicyRejection::busBelowOne(path, bus));
        return false;
    }
    if (bus > kMaxPolicyBus) {
        rejections.push_back(IntentPolicyRejection::busOutOfRange(path, bus));
        return false;
    }
    return true;
}

namespace {
// A destination's `bus` member that is present: an integer within the bus range, or its rejection.
std::optional<std::int64_t> readPresentPolicyBus(const Json& bus, const std::string& path,
                                                 IntentPolicyRejections& rejections) {
    // This takes the value itself and not its parent object, because the callers have already
    // found the key while deciding which destination was named. A missing bus is therefore their
    // both-or-neither fault and not a missingKey.
    auto number = policyInteger(bus);
    if (!number) {
        rejections.push_back(IntentPolicyRejection::wrongType(path + ".bus", "int"));
        return std::nullopt;
    }
    if (!checkPolicyBus(*number, path + ".bus", rejections)) return std::nullopt;
    return number;
}
} // namespace

// Unlike the other array sections, this one is required, so its absence is a rejection. An empty
// array passes this reader.
std::vector<IntentTarget> parsePolicyTargets(const Json& document, IntentPolicyRejections& rejections) {
    std::vector<IntentTarget> targets;
    const Json* section = policyMember(document, "targets");
    if (!section) {
        rejections.push_back(IntentPolicyRejection::missingKey("policy", "targets"));
        return targets;
    }
    if (!section->is_array()) {
        rejections.push_back(IntentPolicyRejection::wrongType("policy.targets", "array"));
        return targets;
    }
    // No common key set is passed, since the admitted keys depend on which reference the element
    // carries; the callback checks them itself.
    policyReadElements(*section, "policy.targets", nullptr, rejections, [&](const Json& element, const std::string& path) {
        // mixer_ref wins when both references are present. The admitted keys are then "handle" and
        // "mixer_ref", so the track_ref beside it is rejected as an unknown key.
        const bool byMixerStrip = element.contains("mixer_ref");
        const std::string referenceKey = byMixerStrip ? "mixer_ref" : "track_ref";
        policyRejectUnknownKeys(element, {"handle", referenceKey}, path, rejections);
        auto handle = readRequiredPolicyString(element, "handle", path, rejections);
        auto reference = readRequiredPolicyString(element, referenceKey, path, rejections);
        // Handle and reference are both read before this test, so an element lacking both yields
        // two rejections.
        if (!handle || !reference) return;
        // trackRef is filled in either case, so it may hold a Mixer-strip reference. Code that
        // needs a real track reference has to look at mixerRef, whose presence tells the two cases
        // apart and which restrictMixerStripTargets relies on.
        IntentTarget target{*handle, TargetReference{*reference}, std::nullopt};
        if (byMixerStrip) target.mixerRef = TargetReference{*reference};
        targets.push_back(std::move(target));
    });
    return targets;
}

// An empty result means the list itself could not be read, while an empty vector is a valid role
// without members. A faulty member is left out but does not discard the rest of the list.
std::optional<std::vector<IntentRoleMember>> parsePolicyRoleMembers(const Json& role, const std::string& rolePath,
                                                                    IntentPolicyRejections& rejections) {
    const Json* section = policyMember(role, "members");
    if (!section) {
        rejections.push_back(IntentPolicyRejection::missingKey(rolePath, "members"));
        return std::nullopt;
    }
    if (!section->is_array()) {
        rejections.push_back(IntentPolicyRejection::wrongType(rolePath + ".members", "array"));
        return std::nullopt;
    }
    std::vector<IntentRoleMember> members;
    const std::set<std::string> admitted{"handle", "accepted"};
    policyReadElements(*section, rolePath + ".members", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto handle = readRequiredPolicyString(element, "handle", path, rejections);
        std::optional<bool> accepted;
        // The pointer declared in this condition stays in scope for the else branches, so one
        // look-up serves the missing, wrong-type and valid cases.
        if (const Json* value = policyMember(element, "accepted"); !value)
            rejections.push_back(IntentPolicyRejection::missingKey(path, "accepted"));
        else if (!value->is_boolean())
            rejections.push_back(IntentPolicyRejection::wrongType(path + ".accepted", "bool"));
        else
            accepted = value->get<bool>();
        // The handle is not compared with the declared targets here, because this reader is not
        // given them; it is left to the checks that run after the sections.
        if (handle && accepted) members.push_back({*handle, *accepted});
    });
    return members;
}

std::vector<IntentRole> parsePolicyRoles(const Json& document, IntentPolicyRejections& rejections) {
    std::vector<IntentRole> roles;
    const Json* section = policyArraySection(document, "roles", rejections);
    if (!section) return roles;
    const std::set<std::string> admitted{"role", "members"};
    policyReadElements(*section, "policy.roles", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto name = readRequiredPolicyString(element, "role", path, rejections);
        // The members are read even when the role's name is faulty, so that faults on both sides
        // are reported together.
        auto members = parsePolicyRoleMembers(element, path, rejections);
        // A role missing either part is dropped, and the later cross-section checks do not see it.
        if (name && members) roles.push_back({*name, std::move(*members)});
    });
    return roles;
}

std::optional<IntentMainOutput> parsePolicyMainOutput(const Json& element, const std::string& path,
                                                      IntentPolicyRejections& rejections) {
    const Json* bus = policyMember(element, "bus");
    const Json* output = policyMember(element, "output");
    // The two null tests are equal when both keys are present or both are absent, so one
    // comparison covers both faults. The path is that of the whole element, since no single key is
    // to blame.
    if ((bus == nullptr) == (output == nullptr)) {
        rejections.push_back(IntentPolicyRejection::outputDestinationBothOrNeither(path));
        return std::nullopt;
    }
    if (bus) {
        // The helper adds ".bus" itself, so it gets the element's path.
        auto number = readPresentPolicyBus(*bus, path, rejections);
        if (!number) return std::nullopt;
        return IntentMainOutput::busNumber(*number);
    }
    const std::string outputPath = path + ".output";
    // As plain text the destination can only be "no_output". The other supported destinations must
    // come as an object, so even the text "stereo_output" is refused here.
    if (output->is_string()) {
        const auto& text = output->get_ref<const std::string&>();
        if (text == "no_output") return IntentMainOutput::noOutput();
        rejections.push_back(IntentPolicyRejection::unsupportedOutput(outputPath, text));
        return std::nullopt;
    }
    if (!output->is_object()) {
        rejections.push_back(IntentPolicyRejection::wrongType(outputPath, "string"));
        return std::nullopt;
    }
    // On failure the result holds an explanatory text, which becomes the value of the rejection.
    auto assignment = OutputAssignment::parseDestination(*output, outputPath);
    if (!assignment) {
        rejections.push_back(IntentPolicyRejection::unsupportedOutput(outputPath, assignment.error()));
        return std::nullopt;
    }
    // The two ports are taken over as the destination parser delivered them; no range is checked
    // at this point.
    switch (policyTypedOutputKind(*assignment)) {
        case PolicyTypedOutput::physical: return IntentMainOutput::physicalPair(assignment->firstPort, assignment->secondPort);
        case PolicyTypedOutput::stereoOutput: return IntentMainOutput::stereoOutput();
        case PolicyTypedOutput::other: break;
    }
    // Reached when the destination parser understood the object but its kind is one that a policy
    // may not name.
    rejections.push_back(IntentPolicyRejection::unsupportedOutput(outputPath, "unsupported typed output"));
    return std::nullopt;
}

std::vector<IntentOutput> parsePolicyOutputs(const Json& document, IntentPolicyRejections& rejections) {
    std::vector<IntentOutput> outputs;
    const Json* section = policyArraySection(document, "outputs", rejections);
    if (!section) return outputs;
    const std::set<std::string> admitted{"target", "role", "bus", "output"};
    policyReadElements(*section, "policy.outputs", &admitted, rejections, [&](const Json& element, const std::string& path) {
        const Json* target = policyMember(element, "target");
        const Json* role = policyMember(element, "role");
        // A wrong type is recorded without leaving the element, so that the destination is still
        // examined.
        if (target && !target->is_string()) rejections.push_back(IntentPolicyRejection::wrongType(path + ".target", "string"));
        if (role && !role->is_string()) rejections.push_back(IntentPolicyRejection::wrongType(path + ".role", "string"));
        // The destination is read before the subject is judged, so an element with faults in both
        // reports both.
        auto destination = parsePolicyMainOutput(element, path, rejections);
        const bool targetNamed = target && target->is_string();
        const bool roleNamed = role && role->is_string();
        // Exactly one of the two keys holds a string. With target "a" and role 5 this is true, and
        // the output is kept under the target; the wrongType recorded for the role already makes
        // the parse fail.
        if (targetNamed != roleNamed) {
            if (!destination) return;
            // Whether the named target or role exists is not asked here. validateRepairPolicy does
            // that, once targets, roles and outputs are all at hand.
            IntentSubject subject = targetNamed ? IntentSubject::target(target->get<std::string>())
                                                : IntentSubject::role(role->get<std::string>());
            outputs.push_back({std::move(subject), *destination});
            return;
        }
        // A single present key of the wrong type has said all there is to say with its wrongType.
        const bool onlyOneKeyPresent = (target == nullptr) != (role == nullptr);
        // A lone target of 7 gives just its wrongType. An element with neither key gives this
        // rejection alone, and one with both keys of the wrong type gives it on top of two
        // wrongTypes.
        if (!onlyOneKeyPresent) rejections.push_back(IntentPolicyRejection::outputNamesBothOrNeither(path));
    });
    return outputs;
}

std::vector<IntentInput> parsePolicyInputs(const Json& document, const std::vector<IntentTarget>& targets,
                                           IntentPolicyRejections& rejections) {
    std::vector<IntentInput> inputs;
    const Json* section = policyMember(document, "inputs");
    if (!section) return inputs;
    // Kind and length share one rejection, which is why the common section helper is not used. 32
    // inputs pass; 33 refuse the section as a whole, and none of its elements is read.
    if (!section->is_array() || section->size() > kMaxPolicyInputs) {
        rejections.push_back(IntentPolicyRejection::wrongType("policy.inputs", "array of at most 32 inputs"));
        return inputs;
    }
    const std::set<std::string> admitted{"target", "bus"};
    const std::set<std::string> declared = policyDeclaredHandles(targets);
    // Each element stops at its first failed check, in the order target, bus, declaration, range,
    // repeat. An unknown key is reported separately, before these.
    policyReadElements(*section, "policy.inputs", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto target = readRequiredPolicyString(element, "target", path, rejections);
        if (!target) return;
        auto bus = policyRequiredInt(element, "bus", path, rejections);
        if (!bus) return;
        if (!policyRequireDeclaredTarget(declared, *target, path, rejections)) return;
        if (!checkPolicyBus(*bus, path + ".bus", rejections)) return;
        // A plain scan is enough, because the section is capped at 32 elements. Only accepted
        // inputs are searched, so an input rejected earlier does not make a later one for the same
        // target a duplicate.
        const bool repeated = std::any_of(inputs.begin(), inputs.end(), [&](const IntentInput& input) {
            return auditTextEqual(input.target, *target);
        });
        // The bus plays no part in the comparison: one target with bus 3 and again with bus 5 is a
        // duplicate, since a target may have one input requirement.
        if (repeated) {
            rejections.push_back(IntentPolicyRejection::duplicateInput(*target));
            return;
        }
        inputs.push_back({*target, *bus});
    });
    // Sorting makes two policies that list the same inputs in a different order compare equal.
    sortPolicyInputs(inputs);
    return inputs;
}

namespace {

// The send's "output": whatever its JSON kind, the destination reader says what is wrong with it.
std::optional<IntentSend::Destination> policySendOutput(const Json& output, const std::string& outputPath,
                                                        IntentPolicyRejections& rejections) {
    // There is no separate branch for plain text as there is for main outputs; the value goes to
    // the destination parser whatever its JSON kind.
    auto assignment = OutputAssignment::parseDestination(output, outputPath);
    if (!assignment) {
        rejections.push_back(IntentPolicyRejection::unsupportedOutput(outputPath, assignment.error()));
        return std::nullopt;
    }
    switch (policyTypedOutputKind(*assignment)) {
        case PolicyTypedOutput::physical:
            return IntentSend::Destination{IntentSend::Destination::Kind::physical, 0, assignment->firstPort,
                                           assignment->secondPort};
        case PolicyTypedOutput::stereoOutput:
            return IntentSend::Destination{IntentSend::Destination::Kind::stereoOutput, 0, 0, 0};
        case PolicyTypedOutput::other: break;
    }
    rejections.push_back(IntentPolicyRejection::unsupportedOutput(outputPath, "physical or Stereo output required"));
    return std::nullopt;
}

// This settles which selector is used and that its value is an integer. The range is checked in
// parsePolicySends, after the target is known to be declared.
std::optional<IntentSend::Selector> policySendSelector(const Json& element, const std::string& path,
                                                       IntentPolicyRejections& rejections) {
    const Json* slot = policyMember(element, "physical_slot");
    const Json* ordinal = policyMember(element, "observed_ordinal");
    if ((slot == nullptr) == (ordinal == nullptr)) {
        rejections.push_back(IntentPolicyRejection::sendSelectorBothOrNeither(path));
        return std::nullopt;
    }
    const bool bySlot = slot != nullptr;
    // Exactly one pointer is non-null after the test above, so the one dereferenced here is valid.
    auto number = policyInteger(bySlot ? *slot : *ordinal);
    if (!number) {
        rejections.push_back(
            IntentPolicyRejection::wrongType(path + (bySlot ? ".physical_slot" : ".observed_ordinal"), "int"));
        return std::nullopt;
    }
    return IntentSend::Selector{bySlot ? IntentSend::Selector::Kind::physicalSlot
                                       : IntentSend::Selector::Kind::observedOrdinal,
                                *number};
}

// Exactly one of bus, remove and output must be present. Presence is what counts, so "remove":
// false beside a bus is still two destinations.
std::optional<IntentSend::Destination> policySendDestination(const Json& element, const std::string& path,
                                                             IntentPolicyRejections& rejections) {
    const Json* bus = policyMember(element, "bus");
    const Json* remove = policyMember(element, "remove");
    const Json* output = policyMember(element, "output");
    const int present = (bus != nullptr) + (remove != nullptr) + (output != nullptr);
    if (present != 1) {
        rejections.push_back(IntentPolicyRejection::sendDestinationBothOrNeither(path));
        return std::nullopt;
    }
    if (bus) {
        auto number = readPresentPolicyBus(*bus, path, rejections);
        if (!number) return std::nullopt;
        return IntentSend::Destination{IntentSend::Destination::Kind::bus, *number, 0, 0};
    }
    if (remove) {
        if (!remove->is_boolean()) {
            rejections.push_back(IntentPolicyRejection::wrongType(path + ".remove", "bool"));
            return std::nullopt;
        }
        // A false value would name no destination at all, so it is refused instead of being read
        // as "leave the send alone".
        if (!remove->get<bool>()) {
            rejections.push_back(IntentPolicyRejection::sendRemovalMustBeTrue(path));
            return std::nullopt;
        }
        return IntentSend::Destination{IntentSend::Destination::Kind::remove, 0, 0, 0};
    }
    // With one key present and the other two ruled out, output cannot be null here.
    return policySendOutput(*output, path + ".output", rejections);
}

} // namespace

std::vector<IntentSend> parsePolicySends(const Json& document, const std::vector<IntentTarget>& targets,
                                         IntentPolicyRejections& rejections) {
    std::vector<IntentSend> sends;
    const Json* section = policyArraySection(document, "sends", rejections);
    if (!section) return sends;
    const std::set<std::string> admitted{"target", "physical_slot", "observed_ordinal", "bus", "remove", "output"};
    const std::set<std::string> declared = policyDeclaredHandles(targets);
    // The selector's kind is part of the key, so physical_slot 2 and observed_ordinal 2 on one
    // target are two different sends.
    std::set<std::tuple<std::string, bool, std::int64_t>> seen; // target, by slot, number
    policyReadElements(*section, "policy.sends", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto target = readRequiredPolicyString(element, "target", path, rejections);
        auto selector = policySendSelector(element, path, rejections);
        auto destination = policySendDestination(element, path, rejections);
        // Target, selector and destination are all read before this test, so one faulty send can
        // report up to three separate problems besides its unknown keys.
        if (!target || !selector || !destination) return;
        if (!policyRequireDeclaredTarget(declared, *target, path, rejections)) return;
        const bool bySlot = selector->kind == IntentSend::Selector::Kind::physicalSlot;
        // A physical slot runs from 0 to 11, so 12 is refused. An observed ordinal has just a
        // lower limit of 0.
        const bool inRange = bySlot ? selector->number >= 0 && selector->number <= kMaxSendSlot : selector->number >= 0;
        if (!inRange) {
            rejections.push_back(IntentPolicyRejection::sendSlotOutOfRange(
                path + (bySlot ? ".physical_slot" : ".observed_ordinal"), selector->number));
            return;
        }
        // The insertion is also the test: it fails when the key is already there. The destination
        // is not in the key, so slot 2 to bus 3 and slot 2 to bus 5 conflict. Sends rejected by
        // the checks above never enter the set.
        if (!seen.emplace(TextRules::nfc(*target), bySlot, selector->number).second) {
            rejections.push_back(IntentPolicyRejection::duplicateSend(*target, selector->number));
            return;
        }
        sends.push_back({*target, *selector, *destination});
    });
    // The order in the document carries no meaning past this point; the stored sends follow target
    // handle and then selector.
    sortPolicySends(sends);
    return sends;
}

std::map<std::int64_t, IntentReceiver> parsePolicyReceivers(const Json& document, IntentPolicyRejections& rejections) {
    std::map<std::int64_t, IntentReceiver> receivers;
    const Json* section = policyArraySection(document, "receivers", rejections);
    if (!section) return receivers;
    const std::set<std::string> admitted{"bus", "aux"};
    policyReadElements(*section, "policy.receivers", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto bus = policyRequiredInt(element, "bus", path, rejections);
        auto aux = readRequiredPolicyString(element, "aux", path, rejections);
        // Both members have been read by now, so a bad bus does not hide a bad aux.
        if (!bus || !aux) return;
        if (!checkPolicyBus(*bus, path + ".bus", rejections)) return;
        auto receiver = intentReceiverFromRaw(*aux);
        if (!receiver) {
            // An unknown aux word has no rejection case of its own and uses unsupportedOutput,
            // with the path pointing at ".aux".
            rejections.push_back(IntentPolicyRejection::unsupportedOutput(path + ".aux", *aux));
            return;
        }
        // The map would silently keep the first entry on a second insertion, so the repeat has to
        // be looked for beforehand. It is a fault even when both entries ask for the same
        // receiver.
        if (receivers.contains(*bus)) {
            rejections.push_back(IntentPolicyRejection::duplicateReceiver(*bus));
            return;
        }
        receivers.emplace(*bus, *receiver);
    });
    return receivers;
}

std::vector<IntentProtectedPath> parsePolicyProtectedPaths(const Json& document, const std::vector<IntentTarget>& targets,
                                                           IntentPolicyRejections& rejections) {
    std::vector<IntentProtectedPath> paths;
    const Json* section = policyArraySection(document, "protected_paths", rejections);
    if (!section) return paths;
    // 64 paths pass; 65 refuse the section before any element is read. The rejection names the
    // section's path, which tells it apart from the same case raised for a single element.
    if (section->size() > kMaxProtectedPaths) {
        rejections.push_back(IntentPolicyRejection::invalidProtectedPath("policy.protected_paths"));
        return paths;
    }
    const std::set<std::string> admitted{"target", "sink_node_id"};
    const std::set<std::string> declared = policyDeclaredHandles(targets);
    policyReadElements(*section, "policy.protected_paths", &admitted, rejections, [&](const Json& element, const std::string& path) {
        auto target = readRequiredPolicyString(element, "target", path, rejections);
        if (!target) return;
        auto sink = readRequiredPolicyString(element, "sink_node_id", path, rejections);
        if (!sink) return;
        if (!policyRequireDeclaredTarget(declared, *target, path, rejections)) return;
        // The sink is checked as a name only, for blankness and length. Whether such a node exists
        // cannot be known here, as no routing graph is passed in.
        if (!isValidPolicyName(*sink)) {
            rejections.push_back(IntentPolicyRejection::invalidProtectedPath(path));
            return;
        }
        // The pair has to match as a whole: one target may protect paths to several sinks, and
        // several targets may share a sink. The scan stays short because of the limit above.
        const bool repeated = std::any_of(paths.begin(), paths.end(), [&](const IntentProtectedPath& seen) {
            return auditTextEqual(seen.target, *target) && auditTextEqual(seen.sinkNodeID, *sink);
        });
        if (repeated) {
            rejections.push_back(IntentPolicyRejection::invalidProtectedPath(path));
            return;
        }
        paths.push_back({*target, *sink});
    });
    sortPolicyProtectedPaths(paths);
    return paths;
}

namespace {

// An unrecognised word is reported with its text and comes back as an empty result, just as a
// missing or mistyped one does, so the caller has a single case to handle.
std::optional<TrackSortCriterion> policySortCriterion(const Json& sort, const std::string& key,
                                                      IntentPolicyRejections& rejections) {
    const std::string path = "policy.presentation.sort";
    auto text = readRequiredPolicyString(sort, key, path, rejections);
    if (!text) return std::nullopt;
    auto criterion = TrackSortCriteria::fromRawValue(*text);
    if (!criterion) rejections.push_back(IntentPolicyRejection::unsupportedSortCriterion(path + "." + key, *text));
    return criterion;
}

std::optional<std::vector<std::string>> policySortOrder(const Json& sort, IntentPolicyRejections& rejections) {
    const std::string path = "policy.presentation.sort.expected_order";
    const Json* order = policyMember(sort, "expected_order");
    if (!order) {
        rejections.push_back(IntentPolicyRejection::missingKey("policy.presentation.sort", "expected_order"));
        return std::nullopt;
    }
    // The array test comes first so that elements are examined in an array only. An empty array
    // passes this step, because all_of holds for no elements, and is refused by the next check.
    const bool allStrings =
        order->is_array() && std::all_of(order->begin(), order->end(), [](const Json& item) { return item.is_string(); });
    if (!allStrings) {
        rejections.push_back(IntentPolicyRejection::wrongType(path, "array of track references"));
        return std::nullopt;
    }
    std::vector<std::string> references;
    for (const Json& item : *order) references.push_back(item.get<std::string>());
    // The list must be non-empty, free of repeats and made of references starting with "trk_". A
    // breach gives one rejection for the list as a whole, without saying which entry caused it.
    const bool wellFormed = !references.empty() && repeatedValues(references).empty() &&
                            std::all_of(references.begin(), references.end(),
                                        [](const std::string& reference) { return reference.starts_with("trk_"); });
    if (!wellFormed) {
        rejections.push_back(IntentPolicyRejection::invalidSortOrder(path));
        return std::nullopt;
    }
    return references;
}

} // namespace

std::optional<IntentSort> parsePolicySort(const Json& sort, IntentPolicyRejections& rejections) {
    if (!sort.is_object()) {
        rejections.push_back(IntentPolicyRejection::wrongType("policy.presentation.sort", "object"));
        return std::nullopt;
    }
    policyRejectUnknownKeys(sort, {"criterion", "expected_order", "inverse_criterion"}, "policy.presentation.sort",
                            rejections);
    auto criterion = policySortCriterion(sort, "criterion", rejections);
    auto inverse = policySortCriterion(sort, "inverse_criterion", rejections);
    auto order = policySortOrder(sort, rejections);
    // The three parts are read before any is required, so one answer covers faults in all of them.
    // A sort is accepted whole or not at all.
    if (!criterion || !inverse || !order) return std::nullopt;
    return IntentSort{*criterion, std::move(*order), *inverse};
}

namespace {

// Carries the two optional results back together; both stay empty when the section is absent or
// not an object.
struct PolicyPresentation {
    std::optional<bool> mixerVisible;
    std::optional<IntentSort> sort;
};

PolicyPresentation parsePolicyPresentation(const Json& document, IntentPolicyRejections& rejections) {
    PolicyPresentation presentation;
    const Json* section = policyMember(document, "presentation");
    if (!section) return presentation;
    const std::string path = "policy.presentation";
    if (!section->is_object()) {
        rejections.push_back(IntentPolicyRejection::wrongType(path, "object"));
        return presentation;
    }
    policyRejectUnknownKeys(*section, {"mixer_visible", "sort"}, path, rejections);
    const Json* visible = policyMember(*section, "mixer_visible");
    const Json* sort = policyMember(*section, "sort");
    // Either member is enough, but an empty presentation object is a fault. It is reported as a
    // missing mixer_visible even though a sort would have satisfied the check as well.
    if (!visible && !sort) rejections.push_back(IntentPolicyRejection::missingKey(path, "mixer_visible"));
    if (visible) {
        // An explicit false is stored as a set value and is a request to hide, distinct from an
        // unset one that asks for nothing.
        if (visible->is_boolean())
            presentation.mixerVisible = visible->get<bool>();
        else
            rejections.push_back(IntentPolicyRejection::wrongType(path + ".mixer_visible", "bool"));
    }
    if (sort) presentation.sort = parsePolicySort(*sort, rejections);
    return presentation;
}

// A target named by a Mixer strip is accepted only in a policy that asks for nothing but its targets.
void restrictMixerStripTargets(const IntentPolicy& policy, IntentPolicyRejections& rejections) {
    // This looks at what was parsed and not at which keys the document holds: an empty "roles"
    // array asks for nothing, whereas mixer_visible false does, hence has_value. A project
    // reference does not count as asking for more.
    const bool asksMore = !policy.roles.empty() || !policy.outputs.empty() || !policy.inputs.empty() ||
                          !policy.sends.empty() || !policy.receivers.empty() || !policy.protectedPaths.empty() ||
                          policy.mixerVisible.has_value() || policy.trackSort.has_value();
    if (!asksMore) return;
    // Each target given by a Mixer strip gets its own rejection, naming its handle and reference.
    for (const auto& target : policy.targets)
        if (target.mixerRef)
            rejections.push_back(IntentPolicyRejection::unsupportedTargetRef(target.handle, target.mixerRef->rawValue));
}

} // namespace

IntentPolicyParse parseIntentPolicy(const Json& document) {
    IntentPolicyRejections rejections;
    // The one early exit: without an object there are no members to read, so this single fault is
    // the whole answer.
    if (!document.is_object()) return std::unexpected(IntentPolicyRejections{IntentPolicyRejection::wrongType("policy", "object")});
    // This list has to grow together with the readers below; a section missing from it would be
    // rejected even if a reader for it existed.
    policyRejectUnknownKeys(document,
                            {"schema", "project_ref", "targets", "roles", "outputs", "inputs", "sends", "receivers",
                             "presentation", "protected_paths"},
                            "policy", rejections);
    // A missing or foreign schema is recorded like any other fault and the remaining sections are
    // still read.
    if (const Json* schema = policyMember(document, "schema"); !schema)
        rejections.push_back(IntentPolicyRejection::missingKey("policy", "schema"));
    else if (!schema->is_string())
        rejections.push_back(IntentPolicyRejection::wrongType("policy.schema", "string"));
    else if (schema->get_ref<const std::string&>() != kRepairPolicySchema)
        rejections.push_back(IntentPolicyRejection::unsupportedSchema(schema->get<std::string>()));

    IntentPolicy policy;
    // The reference is optional, and only its type and "prj_" prefix are checked. Whether it
    // matches the open project is not decided here.
    if (const Json* projectRef = policyMember(document, "project_ref")) {
        if (!projectRef->is_string())
            rejections.push_back(IntentPolicyRejection::wrongType("policy.project_ref", "string"));
        else if (!projectRef->get_ref<const std::string&>().starts_with("prj_"))
            rejections.push_back(IntentPolicyRejection::unsupportedProjectRef(projectRef->get<std::string>()));
        else
            policy.projectRef = TargetReference{projectRef->get<std::string>()};
    }
    // Targets come first because the readers for inputs, sends and protected paths check handles
    // against them.
    policy.targets = parsePolicyTargets(document, rejections);
    policy.roles = parsePolicyRoles(document, rejections);
    policy.outputs = parsePolicyOutputs(document, rejections);
    policy.inputs = parsePolicyInputs(document, policy.targets, rejections);
    policy.sends = parsePolicySends(document, policy.targets, rejections);
    policy.receivers = parsePolicyReceivers(document, rejections);
    policy.protectedPaths = parsePolicyProtectedPaths(document, policy.targets, rejections);
    auto presentation = parsePolicyPresentation(document, rejections);
    policy.mixerVisible = presentation.mixerVisible;
    policy.trackSort = std::move(presentation.sort);

    // This runs on whatever the readers accepted, even after faults, so cross-section problems
    // appear in the same answer as local ones.
    validateRepairPolicy(policy.targets, policy.roles, policy.outputs, rejections);
    // The presentation results must already be stored in the policy, since they count towards
    // whether it asks for more than its targets.
    restrictMixerStripTargets(policy, rejections);

    // A single rejection is enough to withhold the policy, which is why the readers may hand on
    // partial results without marking them.
    if (rejections.empty()) return policy;
    // Sorting makes the list independent of the order in which the readers ran, and a fault
    // recorded twice with equal data is listed once.
    sortAndDeduplicateRejections(rejections);
    return std::unexpected(std::move(rejections));
}

} // namespace corvane::ProjectSessionAudit
