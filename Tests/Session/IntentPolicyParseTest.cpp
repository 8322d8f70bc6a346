// The repair policy reader: every fault named with its path, the list sorted by text and each fault
// listed once, nothing half-accepted; and what an accepted document parses to.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Session/IntentPolicy.hpp"
#include "Corvane/State/RoutingGraph.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using nlohmann::json;

namespace {

// A valid policy head; each case adds its sections to it.
json policyWith(json sections) {
    // targets starts as an empty array because the parser demands the key, so a case about other
    // sections can leave it out. The braces become an object since both inner pairs start with a
    // string.
    json document{{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}};
    // Assignment through operator[] replaces a key that is already there, so a case that supplies
    // targets overrides the empty array instead of adding a second entry.
    for (auto& item : sections.items()) document[item.key()] = item.value();
    return document;
}

json trackTarget(const std::string& handle, const std::string& ref) { return {{"handle", handle}, {"track_ref", ref}}; }

// Parses the document again and returns the fault messages in the parser's own order. An accepted
// document gives an empty vector, so a caller that takes front() must already know that the parse
// failed.
std::vector<std::string> rejectionTexts(const json& document) {
    auto parsed = parseIntentPolicy(document);
    if (parsed) return {};
    std::vector<std::string> texts;
    for (const auto& rejection : parsed.error()) texts.push_back(rejection.message());
    return texts;
}

// Repeats one element to reach a length limit. The copies would also count as duplicates if they
// were read: 33 inputs for target a expect just the length fault and no duplicate_input, so an
// overlong list is turned down as a whole. Likewise 65 equal protected paths are reported for the
// list, not for index 1.
json repeatedElements(std::size_t count, const json& element) {
    json array = json::array();
    for (std::size_t i = 0; i < count; ++i) array.push_back(element);
    return array;
}

// json::array makes the one-element list explicit. With bare braces, nlohmann json may take a
// single inner json value as a copy of that value rather than as an array holding it.
const json kTargetA = json::array({trackTarget("a", "trk_A")});

// A row holds a complete document, not sections to add to a head, so it can also be an array at
// the root or lack the schema.
struct RejectionCase {
    const char* name;
    json document;
    // The comparison covers the full list, so a row fails on an extra message as well as on a
    // missing one. Messages carry the path with its index or the offending value: three targets
    // named a give a single duplicate_handle a.
    std::vector<std::string> expected; // in list order
};

// Some rows pin which checks give way to others. An input without a target is reported for that
// alone, even when its bus is the string x. A send with the undeclared target zz, slot 40 and bus
// 0 expects just bus_below_one: the bad destination leaves the slot and the subject unreported.
class PolicyRejectionTable : public ::testing::TestWithParam<RejectionCase> {};

// Faults that span sections are listed beside those of a single element. When role lead asks for
// bus 2 and target a for bus 3, and a is an accepted member of lead, both requests meet at a and
// the message names a with bus_2 and bus_3.
TEST_P(PolicyRejectionTable, ListsEveryFaultOnceInTextOrder) {
    const auto& row = GetParam();
    auto parsed = parseIntentPolicy(row.document);
    // Ends the test before the texts are compared, so an accepted document shows up with its own
    // dump instead of as an empty list.
    ASSERT_FALSE(parsed.has_value()) << "accepted: " << row.document.dump();
    EXPECT_EQ(rejectionTexts(row.document), row.expected) << row.document.dump();
}

// Independent faults gather across sections: schema v0 does not stop the reading, and the last row
// still expects faults from inputs, targets, receivers and presentation. Limits are tried one step
// outside: bus 0 and 257, slot 12, ordinal -1, 129 bytes, 33 inputs and 65 paths. A new row must
// list its messages in text order, whatever the order of the sections in its document.
const RejectionCase kRejectionCases[] = {
    {"EmptyObject", json::object(), {"missing_key policy.schema", "missing_key policy.targets"}},
    {"NotAnObject", json::array(), {"wrong_type policy expected object"}},
    {"UnknownRootKey", policyWith({{"extra", 1}, {"inputs", "x"}}),
     {"unknown_key policy.extra", "wrong_type policy.inputs expected array of at most 32 inputs"}},
    {"SchemaNumber", json{{"schema", 1}, {"targets", json::array()}}, {"wrong_type policy.schema expected string"}},
    {"SchemaNull", json{{"schema", nullptr}, {"targets", json::array()}}, {"wrong_type policy.schema expected string"}},
    {"SchemaOtherVersion", json{{"schema", "corvane_repair_policy.v2"}, {"targets", json::array()}},
     {"unsupported_schema corvane_repair_policy.v2"}},
    {"TargetsNotArray", json{{"schema", "corvane_repair_policy.v1"}, {"targets", json::object()}},
     {"wrong_type policy.targets expected array"}},
    {"ProjectRefOfTrack", policyWith({{"project_ref", "trk_1"}}), {"unsupported_project_ref trk_1"}},
    {"ProjectRefNumber", policyWith({{"project_ref", 3}}), {"wrong_type policy.project_ref expected string"}},
    {"TargetNotObject", policyWith({{"targets", {1}}}), {"wrong_type policy.targets[0] expected object"}},
    {"TargetWithBothReferences",
     policyWith({{"targets", {{{"handle", "m"}, {"track_ref", "trk_1"}, {"mixer_ref", "mix_1"}}}}}),
     {"unknown_key policy.targets[0].track_ref"}},
    {"TargetWithNeitherReference", policyWith({{"targets", {{{"handle", "a"}}}}}),
     {"missing_key policy.targets[0].track_ref"}},
    {"TargetReferenceNull", policyWith({{"targets", {{{"handle", "a"}, {"track_ref", nullptr}}}}}),
     {"wrong_type policy.targets[0].track_ref expected string"}},
    {"BlankHandle", policyWith({{"targets", {trackTarget(" \n\t", "trk_1")}}}), {"invalid_handle policy.targets[0].handle"}},
    {"HandleOf129Bytes", policyWith({{"targets", {trackTarget(std::string(129, 'h'), "trk_1")}}}),
     {"invalid_handle policy.targets[0].handle"}},
    {"HandleRepeatedThrice",
     policyWith({{"targets", {trackTarget("a", "trk_1"), trackTarget("a", "trk_2"), trackTarget("a", "trk_3")}}}),
     {"duplicate_handle a"}},
    {"CanonicallyEquivalentHandles",
     policyWith({{"targets", {trackTarget("caf\xC3\xA9", "trk_1"), trackTarget("cafe\xCC\x81", "trk_2")}}}),
     {"duplicate_handle caf\xC3\xA9"}},
    {"ReferenceNamedByTrackAndMixerStrip",
     policyWith({{"targets", {trackTarget("a", "mix_1"), {{"handle", "b"}, {"mixer_ref", "mix_1"}}}}}),
     {"duplicate_track_ref mix_1", "unsupported_target_ref a mix_1"}},
    {"MixerReferenceInTrackSlot", policyWith({{"targets", {trackTarget("a", "mix_9")}}}),
     {"unsupported_target_ref a mix_9"}},
    {"TrackReferenceInMixerSlot", policyWith({{"targets", {{{"handle", "m"}, {"mixer_ref", "trk_9"}}}}}),
     {"unsupported_target_ref m trk_9"}},
    {"MixerTargetBesideAnInput",
     policyWith({{"targets", {{{"handle", "m"}, {"mixer_ref", "mix_1"}}}}, {"inputs", {{{"target", "m"}, {"bus", 4}}}}}),
     {"unsupported_target_ref m mix_1"}},
    {"MixerTargetWithTrackPrefixBesideAnOutputListedOnce",
     policyWith({{"targets", {{{"handle", "m"}, {"mixer_ref", "trk_1"}}}}, {"outputs", {{{"target", "m"}, {"bus", 2}}}}}),
     {"unsupported_target_ref m trk_1"}},
    {"RoleWithoutMembers", policyWith({{"roles", {{{"role", "lead"}}}}}), {"missing_key policy.roles[0].members"}},
    {"RoleMembersNotArray", policyWith({{"roles", {{{"role", "lead"}, {"members", 1}}}}}),
     {"wrong_type policy.roles[0].members expected array"}},
    {"MemberAcceptedFaults",
     policyWith({{"targets", kTargetA},
                 {"roles", {{{"role", "lead"}, {"members", {{{"handle", "a"}}, {{"handle", "a"}, {"accepted", "yes"}}}}}}}}),
     {"missing_key policy.roles[0].members[0].accepted", "wrong_type policy.roles[0].members[1].accepted expected bool"}},
    {"RoleNamesRepeated", policyWith({{"roles", {{{"role", "lead"}, {"members", json::array()}},
                                                 {{"role", "lead"}, {"members", json::array()}}}}}),
     {"duplicate_handle lead"}},
    {"MemberRepeatedWithinRole",
     policyWith({{"targets", kTargetA},
                 {"roles", {{{"role", "lead"}, {"members", {{{"handle", "a"}, {"accepted", true}},
                                                             {{"handle", "a"}, {"accepted", false}}}}}}}}),
     {"duplicate_handle a"}},
    {"UndeclaredMemberEvenUnaccepted",
     policyWith({{"roles", {{{"role", "lead"}, {"members", {{{"handle", "ghost"}, {"accepted", false}}}}}}}}),
     {"unknown_subject policy.roles[0].members[0] ghost"}},
    {"BlankRoleAndMember",
     policyWith({{"targets", {trackTarget(" ", "trk_1")}},
                 {"roles", {{{"role", ""}, {"members", {{{"handle", " "}, {"accepted", true}}}}}}}}),
     {"invalid_handle policy.roles[0].members[0].handle", "invalid_handle policy.roles[0].role",
      "invalid_handle policy.targets[0].handle"}},
    {"OutputWithTargetRoleAndBus",
     policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"role", "r"}, {"bus", 2}}}}}),
     {"output_names_both_or_neither policy.outputs[0]"}},
    {"OutputWithNeitherSubject", policyWith({{"outputs", {{{"bus", 2}}}}}),
     {"output_names_both_or_neither policy.outputs[0]"}},
    {"OutputTargetNumberOnly", policyWith({{"outputs", {{{"target", 5}, {"bus", 2}}}}}),
     {"wrong_type policy.outputs[0].target expected string"}},
    {"OutputWithBusAndOutput", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"bus", 2}, {"output", "no_output"}}}}}),
     {"output_destination_both_or_neither policy.outputs[0]"}},
    {"OutputStereoAsString", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"output", "stereo_output"}}}}}),
     {"unsupported_output policy.outputs[0].output stereo_output"}},
    {"OutputTypedBus",
     policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"output", {{"kind", "bus"}, {"number", 3}}}}}}}),
     {"unsupported_output policy.outputs[0].output unsupported typed output"}},
    {"OutputTypedMalformed",
     policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"output", {{"kind", "physical"}, {"ports", {4, 3}}}}}}}}),
     {"unsupported_output policy.outputs[0].output 'policy.outputs[0].output': a physical destination needs 'ports' as "
      "two ascending integers >= 1, e.g. [3, 4]"}},
    {"OutputNumber", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"output", 4}}}}}),
     {"wrong_type policy.outputs[0].output expected string"}},
    {"OutputBusZero", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"bus", 0}}}}}),
     {"bus_below_one policy.outputs[0].bus 0"}},
    {"OutputBus257", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"bus", 257}}}}}),
     {"bus_out_of_range policy.outputs[0].bus 257"}},
    {"OutputBusAsDouble", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"bus", 2.0}}}}}),
     {"wrong_type policy.outputs[0].bus expected int"}},
    {"OutputBusAsString", policyWith({{"targets", kTargetA}, {"outputs", {{{"target", "a"}, {"bus", "2"}}}}}),
     {"wrong_type policy.outputs[0].bus expected int"}},
    {"OutputForUndeclaredRole", policyWith({{"outputs", {{{"role", "ghost"}, {"bus", 2}}}}}),
     {"unknown_subject policy.outputs[0] ghost"}},
    {"RoleAndMemberAskedDifferentBuses",
     policyWith({{"targets", kTargetA},
                 {"roles", {{{"role", "lead"}, {"members", {{{"handle", "a"}, {"accepted", true}}}}}}},
                 {"outputs", {{{"role", "lead"}, {"bus", 2}}, {{"target", "a"}, {"bus", 3}}}}}),
     {"conflicting_outputs a [\"bus_2\", \"bus_3\"]"}},
    {"RoleAskedBusAndNoOutput",
     policyWith({{"roles", {{{"role", "lead"}, {"members", json::array()}}}},
                 {"outputs", {{{"role", "lead"}, {"bus", 1}}, {{"role", "lead"}, {"output", "no_output"}}}}}),
     {"conflicting_outputs lead [\"no_output\", \"bus_1\"]"}},
    {"InputsOver32", policyWith({{"targets", kTargetA}, {"inputs", repeatedElements(33, {{"target", "a"}, {"bus", 4}})}}),
     {"wrong_type policy.inputs expected array of at most 32 inputs"}},
    {"InputRepeated", policyWith({{"targets", kTargetA}, {"inputs", {{{"target", "a"}, {"bus", 4}}, {{"target", "a"}, {"bus", 5}}}}}),
     {"duplicate_input a"}},
    {"InputUndeclared", policyWith({{"inputs", {{{"target", "zz"}, {"bus", 4}}}}}), {"unknown_subject policy.inputs[0] zz"}},
    {"InputWithoutTargetSkipsBus", policyWith({{"inputs", {{{"bus", "x"}}}}}), {"missing_key policy.inputs[0].target"}},
    {"InputWithoutBus", policyWith({{"targets", kTargetA}, {"inputs", {{{"target", "a"}}}}}), {"missing_key policy.inputs[0].bus"}},
    {"InputBusNull", policyWith({{"targets", kTargetA}, {"inputs", {{{"target", "a"}, {"bus", nullptr}}}}}),
     {"wrong_type policy.inputs[0].bus expected int"}},
    {"SendSlot12", policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 12}, {"bus", 3}}}}}),
     {"send_slot_out_of_range policy.sends[0].physical_slot 12"}},
    {"SendOrdinalMinusOne",
     policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"observed_ordinal", -1}, {"bus", 3}}}}}),
     {"send_slot_out_of_range policy.sends[0].observed_ordinal -1"}},
    {"SendRemoveFalse", policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"remove", false}}}}}),
     {"send_removal_must_be_true policy.sends[0]"}},
    {"SendRemoveNotBool", policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"remove", 1}}}}}),
     {"wrong_type policy.sends[0].remove expected bool"}},
    {"SendBusAndRemove",
     policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"bus", 2}, {"remove", true}}}}}),
     {"send_destination_both_or_neither policy.sends[0]"}},
    {"SendBothSelectors",
     policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"observed_ordinal", 0}, {"bus", 2}}}}}),
     {"send_selector_both_or_neither policy.sends[0]"}},
    {"SendSlotAsDouble", policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 1.0}, {"bus", 2}}}}}),
     {"wrong_type policy.sends[0].physical_slot expected int"}},
    {"SendOutputString", policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"output", "stereo"}}}}}),
     {"unsupported_output policy.sends[0].output 'policy.sends[0].output' must be an object: {kind, number} or {kind, ports}"}},
    {"SendOutputNoOutput",
     policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"output", {{"kind", "no_output"}}}}}}}),
     {"unsupported_output policy.sends[0].output physical or Stereo output required"}},
    {"SendSlotRepeated",
     policyWith({{"targets", kTargetA}, {"sends", {{{"target", "a"}, {"physical_slot", 2}, {"bus", 3}},
                                                   {{"target", "a"}, {"physical_slot", 2}, {"remove", true}}}}}),
     {"duplicate_send a 2"}},
    {"SendUndeclaredTarget", policyWith({{"sends", {{{"target", "zz"}, {"physical_slot", 2}, {"bus", 3}}}}}),
     {"unknown_subject policy.sends[0] zz"}},
    {"SendBadBusWithoutSlotCheck", policyWith({{"sends", {{{"target", "zz"}, {"physical_slot", 40}, {"bus", 0}}}}}),
     {"bus_below_one policy.sends[0].bus 0"}},
    {"ReceiverAuxUnknown", policyWith({{"receivers", {{{"bus", 4}, {"aux", "maybe"}}}}}),
     {"unsupported_output policy.receivers[0].aux maybe"}},
    {"ReceiverRepeated", policyWith({{"receivers", {{{"bus", 4}, {"aux", "new"}}, {{"bus", 4}, {"aux", "keep"}}}}}),
     {"duplicate_receiver bus 4"}},
    {"ReceiverBus257", policyWith({{"receivers", {{{"bus", 257}, {"aux", "new"}}}}}),
     {"bus_out_of_range policy.receivers[0].bus 257"}},
    {"ReceiverUnknownKeyAndMissingAux", policyWith({{"receivers", {{{"bus", 4}, {"mode", 1}}}}}),
     {"missing_key policy.receivers[0].aux", "unknown_key policy.receivers[0].mode"}},
    {"ProtectedPathsOver64",
     policyWith({{"targets", kTargetA}, {"protected_paths", repeatedElements(65, {{"target", "a"}, {"sink_node_id", "bus:1"}})}}),
     {"invalid_protected_path policy.protected_paths"}},
    {"ProtectedPathBlankSink", policyWith({{"targets", kTargetA}, {"protected_paths", {{{"target", "a"}, {"sink_node_id", "  "}}}}}),
     {"invalid_protected_path policy.protected_paths[0]"}},
    {"ProtectedPathSinkOf129Bytes",
     policyWith({{"targets", kTargetA}, {"protected_paths", {{{"target", "a"}, {"sink_node_id", std::string(129, 's')}}}}}),
     {"invalid_protected_path policy.protected_paths[0]"}},
    {"ProtectedPathRepeated",
     policyWith({{"targets", kTargetA}, {"protected_paths", {{{"target", "a"}, {"sink_node_id", "bus:1"}},
                                                             {{"target", "a"}, {"sink_node_id", "bus:1"}}}}}),
     {"invalid_protected_path policy.protected_paths[1]"}},
    {"ProtectedPathUndeclared", policyWith({{"protected_paths", {{{"target", "zz"}, {"sink_node_id", "bus:1"}}}}}),
     {"unknown_subject policy.protected_paths[0] zz"}},
    {"ProtectedPathWithoutTargetSkipsSink", policyWith({{"protected_paths", {{{"sink_node_id", 3}}}}}),
     {"missing_key policy.protected_paths[0].target"}},
    {"PresentationEmpty", policyWith({{"presentation", json::object()}}), {"missing_key policy.presentation.mixer_visible"}},
    {"PresentationNotObject", policyWith({{"presentation", true}}), {"wrong_type policy.presentation expected object"}},
    {"MixerVisibleString", policyWith({{"presentation", {{"mixer_visible", "yes"}}}}),
     {"wrong_type policy.presentation.mixer_visible expected bool"}},
    {"SortOrderRepeated",
     policyWith({{"presentation", {{"sort", {{"criterion", "track_name"}, {"inverse_criterion", "used"},
                                             {"expected_order", {"trk_1", "trk_1"}}}}}}}),
     {"invalid_sort_order policy.presentation.sort.expected_order"}},
    {"SortOrderEmpty",
     policyWith({{"presentation", {{"sort", {{"criterion", "track_name"}, {"inverse_criterion", "used"},
                                             {"expected_order", json::array()}}}}}}),
     {"invalid_sort_order policy.presentation.sort.expected_order"}},
    {"SortOrderOtherPrefix",
     policyWith({{"presentation", {{"sort", {{"criterion", "track_name"}, {"inverse_criterion", "used"},
                                             {"expected_order", {"trk_1", "mix_2"}}}}}}}),
     {"invalid_sort_order policy.presentation.sort.expected_order"}},
    {"SortOrderWithNumber",
     policyWith({{"presentation", {{"sort", {{"criterion", "track_name"}, {"inverse_criterion", "used"},
                                             {"expected_order", {"trk_1", 2}}}}}}}),
     {"wrong_type policy.presentation.sort.expected_order expected array of track references"}},
    {"SortCriterionUnknown",
     policyWith({{"presentation", {{"sort", {{"criterion", "alphabetical"}, {"inverse_criterion", "Used"},
                                             {"expected_order", {"trk_1"}}}}}}}),
     {"unsupported_sort_criterion policy.presentation.sort.criterion alphabetical",
      "unsupported_sort_criterion policy.presentation.sort.inverse_criterion Used"}},
    {"SortMembersMissing", policyWith({{"presentation", {{"sort", {{"extra", 1}}}}}}),
     {"missing_key policy.presentation.sort.criterion", "missing_key policy.presentation.sort.expected_order",
      "missing_key policy.presentation.sort.inverse_criterion", "unknown_key policy.presentation.sort.extra"}},
    {"FaultsInManySectionsAtOnce",
     json{{"schema", "v0"},
          {"targets", {trackTarget("a", "trk_A"), trackTarget("a", "trk_B")}},
          {"inputs", {{{"target", "a"}, {"bus", 0}}}},
          {"receivers", {{{"bus", 4}, {"aux", "x"}}}},
          {"presentation", {{"mixer_visible", 1}}}},
     {"bus_below_one policy.inputs[0].bus 0", "duplicate_handle a", "unsupported_output policy.receivers[0].aux x",
      "unsupported_schema v0", "wrong_type policy.presentation.mixer_visible expected bool"}},
};

// The lambda makes the row's name part of the test name, so names must be unique and built from
// letters and digits. googletest refuses duplicates and names with spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Policy, PolicyRejectionTable, ::testing::ValuesIn(kRejectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest document that is accepted. Comparing with a default IntentPolicy checks that absent
// sections leave their members at the defaults.
TEST(IntentPolicyParse, SchemaAndEmptyTargetsIsAnEmptyPolicy) {
    auto parsed = parseIntentPolicy(policyWith(json::object()));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, IntentPolicy{});
}

// The sections depend on one another: outputs, inputs, sends and protected_paths name handles
// declared in targets or roles. Renaming a handle in one place alone turns the document into an
// unknown_subject rejection.
TEST(IntentPolicyParse, AcceptedDocumentCarriesEverySection) {
    // Role lead and its accepted member a both ask for bus 2, so a receives the same destination
    // twice, which is no conflict. The ports 3.0 and 4 become the pair 3 and 4: a whole
    // floating-point value passes in ports, while a bus of 2.0 is rejected as not an int. Ordinal
    // 40 passes too, although a physical slot of 12 is already out of range.
    json document = policyWith(
        {{"project_ref", "prj_P"},
         {"targets", {trackTarget("a", "trk_A"), trackTarget("b", "trk_B")}},
         {"roles", {{{"role", "lead"}, {"members", {{{"handle", "a"}, {"accepted", true}}}}}}},
         {"outputs", {{{"role", "lead"}, {"bus", 2}},
                      {{"target", "b"}, {"output", {{"kind", "physical"}, {"ports", {3.0, 4}}}}},
                      {{"target", "a"}, {"bus", 2}}}},
         {"inputs", {{{"target", "a"}, {"bus", 4}}}},
         {"sends", {{{"target", "a"}, {"physical_slot", 0}, {"bus", 3}},
                    {{"target", "b"}, {"observed_ordinal", 40}, {"output", {{"kind", "stereo_output"}}}}}},
         {"receivers", {{{"bus", 3}, {"aux", "none"}}, {{"bus", 2}, {"aux", "new"}}}},
         {"protected_paths", {{{"target", "a"}, {"sink_node_id", "bus:2"}}}},
         {"presentation", {{"mixer_visible", false},
                           {"sort", {{"criterion", "track_name"}, {"inverse_criterion", "creation_date"},
                                     {"expected_order", {"trk_B", "trk_A"}}}}}}});
    auto parsed = parseIntentPolicy(document);
    // googletest evaluates the streamed text on failure alone. front() depends on that, because
    // the list of an accepted document is empty.
    ASSERT_TRUE(parsed.has_value()) << rejectionTexts(document).front();
    const IntentPolicy& policy = *parsed;
    ASSERT_TRUE(policy.projectRef.has_value());
    EXPECT_EQ(policy.projectRef->rawValue, "prj_P");
    EXPECT_EQ(policy.targets, (std::vector<IntentTarget>{{"a", {"trk_A"}, std::nullopt}, {"b", {"trk_B"}, std::nullopt}}));
    EXPECT_EQ(policy.roles, (std::vector<IntentRole>{{"lead", {{"a", true}}}}));
    // Outputs come back in the document's order, lead, then b, then a. The request of a role stays
    // with the role: lead is listed as the subject and is not replaced by its member a.
    EXPECT_EQ(policy.outputs, (std::vector<IntentOutput>{{IntentSubject::role("lead"), IntentMainOutput::busNumber(2)},
                                                         {IntentSubject::target("b"), IntentMainOutput::physicalPair(3, 4)},
                                                         {IntentSubject::target("a"), IntentMainOutput::busNumber(2)}}));
    EXPECT_EQ(policy.inputs, (std::vector<IntentInput>{{"a", 4}}));
    ASSERT_EQ(policy.sends.size(), 2u);
    EXPECT_EQ(policy.sends[0].jsonValue(), json::parse(R"({"target":"a","physical_slot":0,"bus":3})"));
    EXPECT_EQ(policy.sends[1].jsonValue(),
              json::parse(R"({"target":"b","observed_ordinal":40,"output":{"kind":"stereo_output"}})"));
    // The document lists bus 3 before bus 2, but the map is keyed by bus number and iterates 2,
    // then 3. It has room for one receiver per bus, and a second entry for a bus is rejected as
    // duplicate_receiver rather than overwriting the first.
    EXPECT_EQ(policy.receivers, (std::map<std::int64_t, IntentReceiver>{{2, IntentReceiver::newAux}, {3, IntentReceiver::noReceiver}}));
    EXPECT_EQ(policy.protectedPaths, (std::vector<IntentProtectedPath>{{"a", "bus:2"}}));
    // An optional holding false differs from an empty one, so losing a stated false would fail
    // here.
    EXPECT_EQ(policy.mixerVisible, std::optional<bool>(false));
    ASSERT_TRUE(policy.trackSort.has_value());
    // expected_order is kept as written, trk_B before trk_A, because the order itself is what the
    // policy states. In IntentSort the inverse criterion comes last, unlike in the document.
    EXPECT_EQ(*policy.trackSort, (IntentSort{TrackSortCriterion::trackName, {"trk_B", "trk_A"}, TrackSortCriterion::creationDate}));
}

// Sits on the accepted side of limits whose other side the rejection table covers: handles and
// sinks of 128 bytes against 129, buses 1 and 256 against 0 and 257, slot 11 against 12. If a
// limit moves, both places need the change.
TEST(IntentPolicyParse, BoundaryValuesAreAccepted) {
    json document = policyWith(
        {{"targets", {trackTarget("  a  ", "trk_A"), trackTarget(std::string(128, 'h'), "trk_B")}},
         {"outputs", {{{"target", "  a  "}, {"bus", 1}}, {{"target", std::string(128, 'h')}, {"bus", 256}}}},
         {"inputs", repeatedElements(1, {{"target", "  a  "}, {"bus", 256}})},
         {"sends", {{{"target", "  a  "}, {"physical_slot", 11}, {"remove", true}}}},
         {"protected_paths", repeatedElements(1, {{"target", "  a  "}, {"sink_node_id", std::string(128, 's')}})}});
    auto parsed = parseIntentPolicy(document);
    ASSERT_TRUE(parsed.has_value()) << rejectionTexts(document).front();
    // Handles are kept untrimmed.
    EXPECT_EQ(parsed->targets[0].handle, "  a  ");
}

TEST(IntentPolicyParse, ThirtyTwoInputsAndSixtyFourProtectedPathsAreRead) {
    json targets = json::array();
    json inputs = json::array();
    json paths = json::array();
    // Each pass adds one target, one input and two paths, which gives 32 inputs and 64 paths,
    // exactly the limits. The index in the handle prevents duplicate targets and inputs, and the
    // two sinks differ because a repeated pair of target and sink would be an
    // invalid_protected_path.
    for (int i = 0; i < 32; ++i) {
        targets.push_back(trackTarget("t" + std::to_string(i), "trk_" + std::to_string(i)));
        inputs.push_back({{"target", "t" + std::to_string(i)}, {"bus", 1 + i}});
        paths.push_back({{"target", "t" + std::to_string(i)}, {"sink_node_id", "bus:1"}});
        paths.push_back({{"target", "t" + std::to_string(i)}, {"sink_node_id", "bus:2"}});
    }
    auto parsed = parseIntentPolicy(policyWith({{"targets", targets}, {"inputs", inputs}, {"protected_paths", paths}}));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->inputs.size(), 32u);
    EXPECT_EQ(parsed->protectedPaths.size(), 64u);
}

// A mixer strip target passes on its own. The rejection table has such a target refused with
// unsupported_target_ref once an input or an output names it.
TEST(IntentPolicyParse, MixerStripTargetsAloneAreAccepted) {
    auto parsed = parseIntentPolicy(policyWith({{"targets", {{{"handle", "m"}, {"mixer_ref", "mix_1"}}}}}));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->targets.size(), 1u);
    // The mixer reference is stored in trackRef as well as in mixerRef. Code that compares
    // trackRef therefore sees both kinds of target, and mixerRef has to be consulted to tell them
    // apart.
    EXPECT_EQ(parsed->targets[0].trackRef.rawValue, "mix_1");
    ASSERT_TRUE(parsed->targets[0].mixerRef.has_value());
    EXPECT_EQ(parsed->targets[0].mixerRef->rawValue, "mix_1");
}

// Role lead asks for bus 2, but its member a is not accepted, so the request does not reach a.
// With accepted set to true the same document would conflict, bus_2 against bus_3. Target a also
// asks for bus 3 twice, which passes, unlike a repeated input or send.
TEST(IntentPolicyParse, MembersNotAcceptedTakeNoPartInConflicts) {
    json document = policyWith({{"targets", kTargetA},
                                {"roles", {{{"role", "lead"}, {"members", {{{"handle", "a"}, {"accepted", false}}}}}}},
                                {"outputs", {{{"role", "lead"}, {"bus", 2}}, {{"target", "a"}, {"bus", 3}},
                                             {{"target", "a"}, {"bus", 3}}}}});
    EXPECT_TRUE(parseIntentPolicy(document).has_value()) << rejectionTexts(document).front();
}

// Inputs, sends and protected paths come back sorted, so two policies that differ just in the
// writing order of these lists parse to equal ones. The position of an entry in the document
// cannot be read from the parsed list.
TEST(IntentPolicyParse, ListsAreHeldInAuditOrder) {
    // The inputs, sends and paths begin with target b, whose entries belong after those of a, so a
    // list left as written would fail the comparisons below.
    json document = policyWith(
        {{"targets", {trackTarget("b", "trk_B"), trackTarget("a", "trk_A"), trackTarget("c", "trk_C")}},
         {"inputs", {{{"target", "b"}, {"bus", 2}}, {{"target", "a"}, {"bus", 1}}, {{"target", "c"}, {"bus", 3}}}},
         {"sends", {{{"target", "b"}, {"physical_slot", 0}, {"bus", 9}},
                    {{"target", "a"}, {"physical_slot", 3}, {"bus", 3}},
                    {{"target", "a"}, {"observed_ordinal", 1}, {"bus", 4}},
                    {{"target", "a"}, {"physical_slot", 1}, {"bus", 5}},
                    {{"target", "a"}, {"observed_ordinal", 1 - 1}, {"bus", 6}}}},
         {"protected_paths", {{{"target", "b"}, {"sink_node_id", "x"}},
                              {{"target", "a"}, {"sink_node_id", "z"}},
                              {{"target", "a"}, {"sink_node_id", "y"}}}}});
    auto parsed = parseIntentPolicy(document);
    ASSERT_TRUE(parsed.has_value()) << rejectionTexts(document).front();
    std::vector<std::string> inputOrder;
    for (const auto& input : parsed->inputs) inputOrder.push_back(input.target);
    EXPECT_EQ(inputOrder, (std::vector<std::string>{"a", "b", "c"}));
    // Each send has a bus of its own, which serves as its label: 5 and 3 are a's slots 1 and 3, 6
    // and 4 are a's ordinals 0 and 1, and 9 belongs to b.
    std::vector<std::int64_t> sendBuses;
    for (const auto& send : parsed->sends) sendBuses.push_back(send.destination.bus);
    // a: slot 1, slot 3, ordinal 0, ordinal 1; then b.
    EXPECT_EQ(sendBuses, (std::vector<std::int64_t>{5, 3, 6, 4, 9}));
    // Sorted by target first and by sink second: b comes last although its sink x is less than y
    // and z.
    EXPECT_EQ(parsed->protectedPaths, (std::vector<IntentProtectedPath>{{"a", "y"}, {"a", "z"}, {"b", "x"}}));
}

// What makes a send a duplicate includes the kind of selector, not just the number. Slot 2 named
// twice is rejected as duplicate_send a 2, while slot 2 beside ordinal 2 passes, even though both
// ask for bus 3.
TEST(IntentPolicyParse, SlotAndOrdinalOfOneNumberAreDifferentSends) {
    auto parsed = parseIntentPolicy(policyWith({{"targets", kTargetA},
                                                {"sends", {{{"target", "a"}, {"physical_slot", 2}, {"bus", 3}},
                                                           {{"target", "a"}, {"observed_ordinal", 2}, {"bus", 3}}}}}));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->sends.size(), 2u);
}

// Handles are looked up by canonical equivalence: the bytes C3 A9 and the letter e followed by CC
// 81 are the same text in Unicode. A comparison of bytes would leave the input's target undeclared
// and give unknown_subject.
TEST(IntentPolicyParse, CanonicallyEquivalentHandlesResolve) {
    // The input names the target with a combining accent; the target was declared precomposed.
    auto parsed = parseIntentPolicy(policyWith({{"targets", {trackTarget("caf\xC3\xA9", "trk_1")}},
                                                {"inputs", {{{"target", "cafe\xCC\x81"}, {"bus", 2}}}}}));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->inputs.size(), 1u);
}

TEST(IntentPolicyParse, RejectionMessageJoinsTheListInOrder) {
    auto parsed = parseIntentPolicy(json::object());
    ASSERT_FALSE(parsed.has_value());
    // The text is a fixed prefix followed by the messages, joined by a semicolon and a space. The
    // parser has already put the fault for schema before the one for targets.
    EXPECT_EQ(intentPolicyRejectionMessage(parsed.error()),
              "invalid repair policy: missing_key policy.schema; missing_key policy.targets");
}

// The order goes by kind first: no output, buses, physical pairs, then stereo. Buses compare as
// numbers, so 2 comes before 10. Physical pairs come out in text order, so 10-11 precedes 2-3,
// because the character 1 is less than the character 2.
TEST(IntentPolicyOrder, DestinationsFollowDestinationOrder) {
    std::vector<IntentMainOutput> destinations{IntentMainOutput::stereoOutput(),      IntentMainOutput::busNumber(10),
                                               IntentMainOutput::physicalPair(2, 3),  IntentMainOutput::noOutput(),
                                               IntentMainOutput::busNumber(2),        IntentMainOutput::physicalPair(10, 11)};
    // The sort needs a strict weak ordering: the predicate may be true only when its first
    // argument goes before the second. Returning true for equal destinations would break that
    // requirement.
    std::stable_sort(destinations.begin(), destinations.end(), mainOutputPrecedes);
    std::vector<std::string> keys;
    for (const auto& destination : destinations) keys.push_back(destination.textKey());
    EXPECT_EQ(keys, (std::vector<std::string>{"no_output", "bus_2", "bus_10", "physical:10-11", "physical:2-3",
                                              "stereo_output"}));
}

// Equality and ordering have to agree. If two texts are equal, neither may be less than the other,
// or sorted lists and duplicate checks would treat one handle as two.
TEST(IntentPolicyOrder, CanonicallyEquivalentTextsAreEqual) {
    EXPECT_TRUE(auditTextEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(auditTextLess("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(auditTextLess("cafe\xCC\x81", "caf\xC3\xA9"));
    // Uppercase B is 0x42 and lowercase a is 0x61, so letter case is not folded and B comes first.
    EXPECT_TRUE(auditTextLess("B", "a"));
    // Gives back the values that occur more than once, each listed once in its first spelling. The
    // two forms of the accented word count as one value, b occurs three times, and a occurs once
    // and drops out. b leads the result although the repeat of the accented word is met first, at
    // index 3 against index 4.
    EXPECT_EQ(repeatedValues({"b", "caf\xC3\xA9", "a", "cafe\xCC\x81", "b", "b"}),
              (std::vector<std::string>{"b", "caf\xC3\xA9"}));
}

TEST(IntentPolicyOrder, RepeatedRejectionsAreListedOnce) {
    IntentPolicyRejections rejections{IntentPolicyRejection::duplicateInput("b"), IntentPolicyRejection::duplicateInput("a"),
                                      IntentPolicyRejection::duplicateInput("b")};
    sortAndDeduplicateRejections(rejections);
    EXPECT_EQ(rejections, (IntentPolicyRejections{IntentPolicyRejection::duplicateInput("a"),
                                                  IntentPolicyRejection::duplicateInput("b")}));
}

TEST(IntentPolicyOrder, SameTextOfOtherDataIsKept) {
    // Both read "unknown_key policy.a.b", yet they are different faults.
    IntentPolicyRejections rejections{IntentPolicyRejection::unknownKey("policy.a", "b"),
                                      IntentPolicyRejection::unknownKey("policy", "a.b"),
                                      IntentPolicyRejection::unknownKey("policy.a", "b")};
    sortAndDeduplicateRejections(rejections);
    // Faults with the same text stay in the order in which they were added.
    EXPECT_EQ(rejections, (IntentPolicyRejections{IntentPolicyRejection::unknownKey("policy.a", "b"),
                                                  IntentPolicyRejection::unknownKey("policy", "a.b")}));
}

TEST(IntentPolicyParse, ManyRepeatsOfOneSendAreEachNamedOnce) {
    json sends = json::array();
    // The loop alternates between slots 0 and 1, so each slot is named 1500 times and 1499 of
    // those are repeats. Still, one message per slot is expected.
    for (int i = 0; i < 3000; ++i) sends.push_back({{"target", "a"}, {"physical_slot", i % 2}, {"bus", 3}});
    // Stands last, at index 3000, so its message shows that the reading goes on to the end of the
    // list after many faults, and that the path counts all elements from zero, repeated ones
    // included.
    sends.push_back({{"target", "zz"}, {"physical_slot", 0}, {"bus", 3}});
    auto texts = rejectionTexts(policyWith({{"targets", kTargetA}, {"sends", sends}}));
    EXPECT_EQ(texts, (std::vector<std::string>{"duplicate_send a 0", "duplicate_send a 1",
                                               "unknown_subject policy.sends[3000] zz"}));
}

// The routine answers in two ways: the optional says whether there is a value, and the list says
// why not. It appends to the caller's list, so one list can collect the faults of several reads.
TEST(IntentPolicyRoutines, RequiredStringNamesItsPath) {
    IntentPolicyRejections rejections;
    json object{{"handle", 3}, {"name", "x"}};
    EXPECT_EQ(readRequiredPolicyString(object, "name", "policy.targets[0]", rejections), std::optional<std::string>("x"));
    EXPECT_TRUE(rejections.empty());
    EXPECT_FALSE(readRequiredPolicyString(object, "handle", "policy.targets[0]", rejections).has_value());
    EXPECT_FALSE(readRequiredPolicyString(object, "missing", "policy.targets[0]", rejections).has_value());
    // The faults are still in call order; by text, missing_key would come before wrong_type.
    // Sorting is a step of its own, done by sortAndDeduplicateRejections. wrongType takes the
    // finished path, while missingKey takes the parent's path and the key separately.
    EXPECT_EQ(rejections, (IntentPolicyRejections{IntentPolicyRejection::wrongType("policy.targets[0].handle", "string"),
                                                  IntentPolicyRejection::missingKey("policy.targets[0]", "missing")}));
}

TEST(IntentPolicyRoutines, OnlyBusNodesAreBusNodes) {
    RoutingNode bus;
    bus.kind = RoutingNodeKind::bus;
    bus.busNumber = 3;
    // The copies depart from bus in one field each, so a failing expectation points to the check
    // behind it. aux keeps number 3, which shows that a matching number is not enough.
    RoutingNode aux = bus;
    aux.kind = RoutingNodeKind::aux;
    RoutingNode unnumbered = bus;
    // An empty bus number matches no requested number, so the kind is not enough either.
    unnumbered.busNumber.reset();
    EXPECT_TRUE(isBusNode(bus, 3));
    EXPECT_FALSE(isBusNode(bus, 4));
    EXPECT_FALSE(isBusNode(aux, 3));
    EXPECT_FALSE(isBusNode(unnumbered, 3));
}

// Groups targets by the text of trackRef without merging any: x appears twice under trk_1 because
// the list holds it twice, and z follows in list order. y is alone under trk_2.
TEST(IntentPolicyRoutines, TargetsGroupByReferenceInPolicyOrder) {
    std::vector<IntentTarget> targets{{"x", {"trk_1"}, std::nullopt}, {"y", {"trk_2"}, std::nullopt},
                                      {"x", {"trk_1"}, std::nullopt}, {"z", {"trk_1"}, std::nullopt}};
    auto grouped = targetsByTrackReference(targets);
    ASSERT_EQ(grouped.size(), 2u);
    ASSERT_TRUE(grouped.contains("trk_1"));
    std::vector<std::string> handles;
    for (const auto& target : grouped.at("trk_1")) handles.push_back(target.handle);
    EXPECT_EQ(handles, (std::vector<std::string>{"x", "x", "z"}));
}

} // namespace
