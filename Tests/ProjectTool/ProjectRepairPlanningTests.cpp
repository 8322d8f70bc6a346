// plan_session_repair through the dispatcher on the cache's clock: the refusals in their order, each
// leaving nothing retained, the plan answered and looked up again byte for byte, and retention: at
// most eight plans, none outliving its inspection's sixty seconds.

#include "ProjectTool/ProjectToolFixture.hpp"

namespace corvane::test {
namespace {

// Opens a saved project through the dispatcher fixture, inspects it, feeds the returned snapshot
// id to plan_session_repair and reads the answer or refusal from the JSON body. The plans sit in
// the fixture's cache, and its monotonic clock is moved by hand, so expiry is reached without
// sleeping. A project has to be open, and inspected, before a plan can be made from it. The
// parameterized suite walks a table of refusals, while the single tests cover lookup, retention, a
// change of project and the apply command's provider.
const json kEmptyPolicy = {{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}};

struct ProjectRepairPlanning : ProjectToolFixture {
    void SetUp() override {
        ProjectToolFixture::SetUp();
        // The base SetUp runs first, so nothing it prepares can undo this assignment. Inspections
        // in this suite are then encoded by the dispatcher's own report encoder.
        services.populationReport = ProjectDispatcher::encodeInspectionReport;
    }
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
    // inspection the code therefore goes on, and a snapshot_id that is not a string makes the
    // conversion throw.
    std::string inspect() {
        auto answer = call("inspect_session");
        EXPECT_FALSE(answer.isError) << answer.text;
        return body(answer)["snapshot_id"].get<std::string>();
    }
    // The keys of extra are written over the two defaults, so a policy in extra replaces the empty
    // one, while names is added beside it.
    ToolResult plan(const std::string& snapshot, const json& extra = json::object()) {
        json params = {{"snapshot_id", snapshot}, {"policy", kEmptyPolicy}};
        for (const auto& [key, value] : extra.items()) params[key] = value;
        return call("plan_session_repair", params);
    }
    // Counts inside the cache's own state and not through a command, so a refusal that kept a plan
    // would show even though its answer carries no plan id.
    std::size_t retainedPlans() {
        return cache->isolated([](StateCache::Isolated& state) { return state.repairPlans.size(); });
    }
};

struct RefusalCase {
    const char* name;
    json params; // "S" stands for the retained snapshot id
    std::string error;
    std::string hint;
};

const std::string kNamesText =
    "names must be at most 32 unique declared target/name objects with valid scalar names; no partial plan was created";
const std::string kOptionsText =
    "on_ambiguity must be ask or report_only, and allow_create_aux, allow_stack_membership_change and "
    "allow_replace_send must be booleans; no plan was created";

// All entries are alike, so the count picks the rule: 33 entries exceed the limit of 32 (and
// repeat the target as well), while 2 entries fit the limit and fail only because target a comes
// twice.
json manyNames(int count) {
    json names = json::array();
    for (int i = 0; i < count; ++i) names.push_back({{"target", "a"}, {"name", "n"}});
    return names;
}

// Joins the fixture to the table's parameter, so gtest builds a new fixture object and runs SetUp
// again for each row.
class PlanningRefusals : public ProjectRepairPlanning, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlanningRefusals, EachRefusalRetainsNothing) {
    openProjectAt("/music/Song.logicx");
    const auto snapshot = inspect();
    json params = GetParam().params;
    // The rows are built before any inspection exists, so the real id is put in here. The contains
    // test comes first because operator[] on a mutable json object adds a null member, which would
    // turn a plain plan_id lookup into one that also names a snapshot.
    if (params.contains("snapshot_id") && params["snapshot_id"] == "S") params["snapshot_id"] = snapshot;
    auto answer = call("plan_session_repair", params);
    ASSERT_TRUE(answer.isError) << answer.text;
    EXPECT_EQ(body(answer)["error"], GetParam().error);
    EXPECT_EQ(body(answer)["hint"], GetParam().hint);
    EXPECT_EQ(body(answer)["write_attempted"], false);
    EXPECT_EQ(retainedPlans(), 0u);
}

// Declares target a, so the rows about names pass the policy check and are judged on their names
// alone. The outer braces make targets a list holding one object; with one pair fewer it would be
// an object.
const json kPolicyOfTargetA = {{"schema", "corvane_repair_policy.v1"}, {"targets", {{{"handle", "a"}, {"track_ref", "trk_A"}}}}};

// Each row pins the error and the whole hint. Options are matched strictly: Ask is not ask, and
// the text true is not a boolean. A digest without a plan_id is refused, not ignored, and an empty
// plan_id still counts as a lookup, so it gets the lookup's hint.
const RefusalCase kRefusals[] = {
    {"PolicyMissingKeys", {{"snapshot_id", "S"}, {"policy", json::object()}}, "invalid_params",
     "invalid repair policy: missing_key policy.schema; missing_key policy.targets"},
    {"UnknownSnapshot", {{"snapshot_id", "snap_unknown"}, {"policy", kEmptyPolicy}}, "stale_snapshot",
     "snapshot is unknown, expired, evicted or unbound; inspect again to obtain a new handle"},
    {"OnAmbiguityCase", {{"snapshot_id", "S"}, {"policy", kEmptyPolicy}, {"on_ambiguity", "Ask"}}, "invalid_params",
     kOptionsText},
    {"AllowCreateAuxText", {{"snapshot_id", "S"}, {"policy", kEmptyPolicy}, {"allow_create_aux", "true"}},
     "invalid_params", kOptionsText},
    {"ThirtyThreeNames", {{"snapshot_id", "S"}, {"policy", kPolicyOfTargetA}, {"names", manyNames(33)}}, "invalid_params",
     kNamesText},
    {"NamesNotAnArray", {{"snapshot_id", "S"}, {"policy", kPolicyOfTargetA}, {"names", "a"}}, "invalid_params", kNamesText},
    {"NameWithExtraKey", {{"snapshot_id", "S"}, {"policy", kPolicyOfTargetA}, {"names", {{{"target", "a"}, {"name", "n"}, {"x", 1}}}}},
     "invalid_params", kNamesText},
    {"UndeclaredTarget", {{"snapshot_id", "S"}, {"policy", kPolicyOfTargetA}, {"names", {{{"target", "b"}, {"name", "n"}}}}},
     "invalid_params", kNamesText},
    {"RepeatedTarget", {{"snapshot_id", "S"}, {"policy", kPolicyOfTargetA}, {"names", manyNames(2)}}, "invalid_params", kNamesText},
    {"PolicyNotAnObject", {{"snapshot_id", "S"}, {"policy", json::array()}}, "invalid_params",
     "planning requires snapshot_id and an approved policy object"},
    {"DigestWithoutPlan", {{"snapshot_id", "S"}, {"policy", kEmptyPolicy}, {"digest", "00"}}, "invalid_params",
     "planning requires snapshot_id and an approved policy object"},
    {"EmptyPlanID", {{"plan_id", ""}}, "invalid_params",
     "plan_id lookup cannot reinterpret snapshot, policy, names or planning options"},
    {"DigestNotAString", {{"plan_id", "plan_x"}, {"digest", 0}}, "invalid_params", "digest must be a string"},
};
// The row's name becomes part of the test's name, which gtest requires to be unique, so a new row
// needs its own name made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Planning, PlanningRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProjectRepairPlanning, APlanIsAnsweredAndLookedUpByteForByte) {
    openProjectAt("/music/Song.logicx");
    const auto snapshot = inspect();
    auto answer = plan(snapshot, {{"names", json::array()}});
    ASSERT_FALSE(answer.isError) << answer.text;
    auto document = body(answer);
    EXPECT_EQ(document["schema"], "corvane_session_repair_plan.v1");
    EXPECT_EQ(document["baseline_snapshot_id"], snapshot);
    const std::string id = document["plan_id"];
    const std::string digest = document["digest"];
    auto again = call("plan_session_repair", {{"plan_id", id}});
    // The raw text is compared, not the parsed body, so a change in key order or spacing would
    // fail as well.
    EXPECT_EQ(again.text, answer.text);
    EXPECT_FALSE(again.isError);
    EXPECT_EQ(call("plan_session_repair", {{"plan_id", id}, {"digest", digest}}).text, answer.text);
    // The id is real and only the digest differs, yet the error is the same as for a plan that is
    // gone.
    auto wrong = call("plan_session_repair", {{"plan_id", id}, {"digest", "00"}});
    ASSERT_TRUE(wrong.isError);
    EXPECT_EQ(body(wrong)["error"], "stale_snapshot");
    EXPECT_EQ(body(wrong)["hint"], "plan is unknown, expired, evicted, from another cache/project, or digest differs; "
                                   "no replacement was generated");
    // The same request again: the same digest under a new id.
    auto second = body(plan(snapshot, {{"names", json::array()}}));
    EXPECT_EQ(second["digest"], digest);
    EXPECT_NE(second["plan_id"], id);
}

TEST_F(ProjectRepairPlanning, EightPlansAtMostAndNoneOutlivesItsInspection) {
    openProjectAt("/music/Song.logicx");
    const auto snapshot = inspect();
    std::vector<std::string> ids;
    // Plans are made at 0 s, 1 s and so on up to 8 s, and the last step leaves the clock at 9 s.
    // The ninth plan is one over the limit, so the first has to go.
    for (int i = 0; i < 9; ++i) {
        auto answer = plan(snapshot);
        ASSERT_FALSE(answer.isError) << answer.text;
        ids.push_back(body(answer)["plan_id"]);
        monotonic += std::chrono::seconds(1);
    }
    EXPECT_EQ(retainedPlans(), 8u);
    EXPECT_TRUE(call("plan_session_repair", {{"plan_id", ids.front()}}).isError) << "the oldest was pushed out";
    EXPECT_FALSE(call("plan_session_repair", {{"plan_id", ids.back()}}).isError);
    // The inspection was retained 9 s ago: at 60 s it and every plan made from it are gone.
    monotonic += std::chrono::milliseconds(50999);
    // 9 s and 50.999 s make 59.999 s, still inside the inspection's time.
    EXPECT_FALSE(call("plan_session_repair", {{"plan_id", ids.back()}}).isError);
    monotonic += std::chrono::milliseconds(1);
    // At exactly 60.000 s the inspection is gone, so the limit itself no longer counts as valid.
    // The last plan was made at 8 s and is only 52 s old here, which shows that it lapses with its
    // inspection and not by its own age.
    auto lookup = call("plan_session_repair", {{"plan_id", ids.back()}});
    EXPECT_EQ(body(lookup)["error"], "stale_snapshot");
    auto planning = plan(snapshot);
    EXPECT_EQ(body(planning)["error"], "stale_snapshot");
    EXPECT_EQ(body(planning)["hint"], "snapshot is unknown, expired, evicted or unbound; inspect again to obtain a new handle");
}

TEST_F(ProjectRepairPlanning, AnotherProjectDropsTheInspectionAndItsPlans) {
    openProjectAt("/music/Song.logicx");
    const auto snapshot = inspect();
    const std::string id = body(plan(snapshot))["plan_id"];
    // The clock is not moved in this test, so the loss can only come from the change of project.
    openProjectAt("/music/Other.logicx");
    EXPECT_EQ(body(call("plan_session_repair", {{"plan_id", id}}))["error"], "stale_snapshot");
    auto planning = plan(snapshot);
    EXPECT_EQ(body(planning)["hint"], "snapshot is unknown, expired, evicted or unbound; inspect again to obtain a new handle");
}

TEST_F(ProjectRepairPlanning, AnUnsavedProjectHasNoInspectionToPlanFrom) {
    // No project path was opened, and that is reported ahead of the id: this snapshot id was not
    // issued by any inspection either, yet the hint speaks of the missing file path.
    auto answer = plan("snap_anything");
    ASSERT_TRUE(answer.isError);
    EXPECT_EQ(body(answer)["error"], "stale_snapshot");
    EXPECT_EQ(body(answer)["hint"], "planning reads a retained inspection, and the current project has no bound file path, "
                                    "so none of its inspections is retained; save the project and inspect again");
    EXPECT_EQ(body(answer)["write_attempted"], false);
}

TEST_F(ProjectRepairPlanning, ApplyingAnswersTheProviderOrItsAbsence) {
    // The plan plan_x was not made in this test, yet the first answer names the missing provider
    // and not a stale plan.
    const json request = {{"plan_id", "plan_x"}, {"digest", std::string(64, 'a')}, {"confirmed", true},
                          {"idempotency_key", "k"}};
    auto absent = call("apply_session_repair", request);
    ASSERT_TRUE(absent.isError);
    EXPECT_EQ(body(absent)["error"], "unsupported_state");
    EXPECT_EQ(body(absent)["hint"], "The retained repair execution provider is unavailable.");
    EXPECT_EQ(body(absent)["write_attempted"], false);
    // The stub flags its answer as an error on purpose: both the text and the flag have to come
    // back as the provider gave them.
    services.repairExecution = [](const ProjectDispatcher::ApprovedRepairRequest& r) {
        return makeToolResult("{\"provider\":\"" + r.planID + "\"}", true);
    };
    auto provided = call("apply_session_repair", request);
    EXPECT_EQ(provided.text, "{\"provider\":\"plan_x\"}");
    EXPECT_TRUE(provided.isError);
}

} // namespace
} // namespace corvane::test
