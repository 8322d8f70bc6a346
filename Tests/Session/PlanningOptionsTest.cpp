// The planning options and the approved names of a repair plan request: exact forms only, defaults
// when absent, and no partial list.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Session/PlanningOptions.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using nlohmann::json;

namespace {

// One parameter object and the outcome of parsing it.
struct OptionsCase {
    const char* name;
    json parameters;
    std::optional<json> expected; // the options' JSON form, or nothing for a refusal
};

class PlanningOptionsTable : public ::testing::TestWithParam<OptionsCase> {};

// Accepted options are compared through their JSON form, so one comparison covers all four values
// and also catches a key that is missing or extra.
TEST_P(PlanningOptionsTable, ReadsExactFormsOnly) {
    const auto& row = GetParam();
    auto options = parsePlanningOptions(row.parameters);
    if (!row.expected) {
        EXPECT_FALSE(options.has_value()) << row.parameters.dump();
        // Leaves before the lines below, which would otherwise dereference an empty expectation.
        return;
    }
    ASSERT_TRUE(options.has_value()) << row.parameters.dump();
    EXPECT_EQ(options->jsonValue(), *row.expected);
}

// The complete form expected when no option key is given. It must stay above kOptionsCases: the
// rows read it during static initialisation, which follows the order of definition within a file.
const json kDefaults{{"on_ambiguity", "ask"}, {"allow_create_aux", false}, {"allow_stack_membership_change", false},
                     {"allow_replace_send", false}};

// Overlays the changes on a copy of the defaults, so a row names only what differs: report_only
// keeps the three flags false.
json defaultsWith(json changes) {
    json value = kDefaults;
    // The index operator adds an absent key, so a misspelt one becomes a fifth entry and the
    // comparison fails.
    for (auto& item : changes.items()) value[item.key()] = item.value();
    return value;
}

// Keys that aren't options, such as policy and names, don't cause a refusal. A null is refused,
// not read as absent, and neither 1 nor "true" is converted to a boolean.
const OptionsCase kOptionsCases[] = {
    {"NoOptionKeys", json{{"policy", json::object()}, {"names", json::array()}}, kDefaults},
    {"ReportOnly", json{{"on_ambiguity", "report_only"}}, defaultsWith({{"on_ambiguity", "report_only"}})},
    {"AskExplicit", json{{"on_ambiguity", "ask"}, {"allow_replace_send", false}}, kDefaults},
    {"AllFlags",
     json{{"allow_create_aux", true}, {"allow_stack_membership_change", true}, {"allow_replace_send", true}},
     defaultsWith({{"allow_create_aux", true}, {"allow_stack_membership_change", true}, {"allow_replace_send", true}})},
    {"AskCapitalised", json{{"on_ambiguity", "Ask"}}, std::nullopt},
    {"ReportOnlyHyphen", json{{"on_ambiguity", "report-only"}}, std::nullopt},
    {"OnAmbiguityNull", json{{"on_ambiguity", nullptr}}, std::nullopt},
    {"CreateAuxNumber", json{{"allow_create_aux", 1}}, std::nullopt},
    {"CreateAuxString", json{{"allow_create_aux", "true"}}, std::nullopt},
    {"StackChangeArray", json{{"allow_stack_membership_change", json::array()}}, std::nullopt},
    {"ReplaceSendNull", json{{"allow_replace_send", nullptr}}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Options, PlanningOptionsTable, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Numbers the references by position, so "a" and "b" get trk_0 and trk_1 and no two targets share
// one.
IntentPolicy policyDeclaring(std::vector<std::string> handles) {
    IntentPolicy policy;
    for (std::size_t i = 0; i < handles.size(); ++i)
        policy.targets.push_back({handles[i], {"trk_" + std::to_string(i)}, std::nullopt});
    return policy;
}

// The name is taken as JSON so that a row can pass a number; a target of the wrong type has to be
// written out by hand.
json nameEntry(const std::string& target, json name) { return {{"target", target}, {"name", std::move(name)}}; }

struct NamesCase {
    const char* name;
    // Keeps an absent parameter apart from a JSON null: the first is accepted, the second refused.
    std::optional<json> names; // nothing: the parameter is absent
    bool accepted;
};

class ApprovedNamesTable : public ::testing::TestWithParam<NamesCase> {};

TEST_P(ApprovedNamesTable, RefusesTheWholeListOnAnyFault) {
    const auto& row = GetParam();
    // The third handle ends in a single precomposed character, while the EquivalentHandle row
    // spells it as "e" plus a combining accent. The bytes differ, so that row passes only if
    // handles are matched by canonical equivalence.
    const IntentPolicy policy = policyDeclaring({"a", "b", "caf\xC3\xA9"});
    // A null pointer stands for the absent parameter; otherwise the pointer refers to the JSON
    // held by the row.
    auto names = collectApprovedNames(row.names ? &*row.names : nullptr, policy);
    EXPECT_EQ(names.has_value(), row.accepted) << (row.names ? row.names->dump() : "absent");
}

// The limit on length is inclusive: 128 characters pass and 129 don't.
const NamesCase kNamesCases[] = {
    {"Absent", std::nullopt, true},
    {"EmptyArray", json::array(), true},
    {"Null", json(nullptr), false},
    {"Object", json::object(), false},
    {"OneName", json::array({nameEntry("a", "Lead Vox")}), true},
    {"EquivalentHandle", json::array({nameEntry("cafe\xCC\x81", "Keys")}), true},
    {"ExtraKey", json::array({{{"target", "a"}, {"name", "x"}, {"note", 1}}}), false},
    {"WithoutName", json::array({{{"target", "a"}}}), false},
    {"ElementNotObject", json::array({"a"}), false},
    {"UndeclaredTarget", json::array({nameEntry("zz", "x")}), false},
    {"TargetTwice", json::array({nameEntry("a", "x"), nameEntry("a", "y")}), false},
    {"TargetNumber", json::array({{{"target", 1}, {"name", "x"}}}), false},
    {"NameNumber", json::array({nameEntry("a", 5)}), false},
    {"Name128Characters", json::array({nameEntry("a", std::string(128, 'n'))}), true},
    {"Name129Characters", json::array({nameEntry("a", std::string(129, 'n'))}), false},
    {"EmptyName", json::array({nameEntry("a", "")}), false},
    {"NameWithTab", json::array({nameEntry("a", "Lead\tVox")}), false},
    {"NameWithLineFeed", json::array({nameEntry("a", "Lead\nVox")}), false},
};

INSTANTIATE_TEST_SUITE_P(Names, ApprovedNamesTable, ::testing::ValuesIn(kNamesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each entry is valid by itself and each handle is declared, so only the count can cause the
// refusal.
TEST(ApprovedNames, ThirtyTwoAcceptedThirtyThreeRefused) {
    std::vector<std::string> handles;
    json names = json::array();
    for (int i = 0; i < 33; ++i) {
        handles.push_back("t" + std::to_string(i));
        names.push_back(nameEntry("t" + std::to_string(i), "Name " + std::to_string(i)));
    }
    const IntentPolicy policy = policyDeclaring(handles);
    EXPECT_FALSE(collectApprovedNames(&names, policy).has_value());
    // Drops the entry for t32 but leaves the policy at 33 targets, which shows that the limit
    // applies to the names and that a declared target may go unnamed.
    names.erase(names.size() - 1);
    auto accepted = collectApprovedNames(&names, policy);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->size(), 32u);
}

// The entries arrive as c, a, b and must come back as a, b, c; the vector comparison checks the
// order together with the pairing of target and name.
TEST(ApprovedNames, SortedByTargetWhateverTheParameterOrder) {
    json names = json::array({nameEntry("c", "Third"), nameEntry("a", "First"), nameEntry("b", "Second")});
    auto accepted = collectApprovedNames(&names, policyDeclaring({"a", "b", "c"}));
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(*accepted, (std::vector<ApprovedName>{{"a", "First"}, {"b", "Second"}, {"c", "Third"}}));
}

} // namespace
