// apply_session_repair through the built test executable with the mutation saga on, over plans that
// plan_session_repair made from a retained inspect_session: stale requests refused before anything is
// claimed, a plan whose goals already hold verified by one live read (track order, Send, names) or
// refused when a hand change lands between planning and apply, replays and key conflicts, a key still
// running, and a plan with a step answered before anything is claimed; an input and kept receivers
// read from their own pop-ups.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace repair_apply_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Builds the smallest project package the scenes use: two plist files and a data file. Only the
// track count varies, written as NumberOfTracks in MetaData.plist. Callers pass the number of
// tracks their scene lists, so a track added to a scene with a literal count has to be added to
// that count as well.
void writePackage(const fs::path& package, std::size_t tracks) {
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Three audio tracks already in name order, saved as Song.logicx, focus in the track area.
json orderedScene(const fs::path& home) {
    writePackage(home / "Song.logicx", 3);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Alpha"}, {"type", "audio"}},
              {{"name", "Bravo"}, {"type", "audio"}},
              {{"name", "Charlie"}, {"type", "audio"}}}},
            // Keyboard focus in the track area: without a focus it can put back, the census may not
            // show hidden tracks, and a partial track population plans no sort.
            {"mixer", {{"area", "labelled"}, {"navigation", {{"focus", "tracks"}}}}}};
}

// Gtr (audio, selected) on `gtr`'s routing with aux tracks receiving the listed buses, the Mixer shown
// and following the selection.
json mixerScene(const fs::path& home, const json& gtr, const std::vector<int>& auxBuses) {
    // Gtr always comes first, which makes it strip 1 in the simulated strip keys and track index 0
    // in the name evidence.
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json first = {{"track", "Gtr"}};
    // The caller's routing (input, output, sends) is merged over the strip. A "track" key in it
    // would replace "Gtr", because update overwrites existing keys.
    first.update(gtr);
    // json::array states the type outright: a one-element brace list can be taken as a copy of
    // that element, and the push_back calls below need an array.
    json strips = json::array({first});
    // Each aux is named after the bus it receives, which is how the tests look it up. With {2, 5}
    // the strips are Gtr, Aux 2 and Aux 5, so Aux 2 is strip 2.
    for (int bus : auxBuses) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    // Written only after the loop so that the count includes the auxes: {2, 5} gives 3 tracks.
    writePackage(home / "Song.logicx", tracks.size());
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", tracks},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"strips", strips}}}};
}

// A served session with the mutation saga switched on, plus call helpers that always hand back an
// Answer, so the tests can check isError and text without first testing for a missing reply.
class ApplyServe : public corvane::test::Serve {
  public:
    // The scene is written under `home` as the base is constructed. Extra environment entries,
    // such as a hand edit, are kept, and the saga switch is appended after them.
    ApplyServe(const fs::path& home, const json& scene, std::vector<std::string> environment = {},
               const std::vector<std::string>& arguments = {})
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), withSaga(std::move(environment)),
                               false, true, arguments) {}
    // A call that got no reply becomes an error Answer with a null body and the text "(no
    // answer)". The isError expectation then fails with a readable message instead of an empty
    // optional being dereferenced.
    Answer project(const std::string& command, const json& params = json::object()) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // The same for tools other than logic_project: the tests use it for saga_status and for the
    // verified output read.
    Answer tool(const std::string& tool, const std::string& command, const json& params) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
    // Identifies the plan by both its id and its digest, copied from the plan body. It is static
    // and sends nothing, so a test can alter the result first or start the call without waiting
    // for its answer.
    static json applyParams(const json& plan, const std::string& key) {
        return {{"plan_id", plan["plan_id"]}, {"digest", plan["digest"]}, {"confirmed", true}, {"idempotency_key", key}};
    }
    Answer apply(const json& plan, const std::string& key) { return project("apply_session_repair", applyParams(plan, key)); }

  private:
    // Takes the list by value, so appending leaves the caller's vector alone.
    static std::vector<std::string> withSaga(std::vector<std::string> environment) {
        environment.push_back("CORVANE_ADR004_MUTATION_SAGA=1");
        return environment;
    }
};

// An inspection of `domains`, and the references it issued by track name.
struct Inspected {
    json body;
    // Keyed by name, so two rows with the same name would leave only the last one's reference; the
    // scenes here use distinct names. A row without a reference is kept as a null value.
    std::map<std::string, json> trackRefs, stripRefs;
};

// Runs inspect_session and indexes its references. It returns a value, so it can only use EXPECT:
// the ASSERT macros need a void function. After a failed inspection it therefore carries on and
// the caller sees further failures.
Inspected inspect(ApplyServe& serve, const json& domains) {
    Inspected out;
    auto inspection = serve.project("inspect_session", {{"domains", domains}, {"allow_ui_navigation", true}});
    EXPECT_FALSE(inspection.isError) << inspection.text;
    out.body = inspection.body;
    for (const auto& row : inspection.body["tracks"]["rows"])
        out.trackRefs[row.value("name", "")] = row.value("track_ref", json());
    // A tracks-only inspection may answer without a strips section; stripRefs then stays empty.
    if (inspection.body.contains("strips"))
        for (const auto& row : inspection.body["strips"]["rows"])
            out.stripRefs[row.value("name", "")] = row.value("mixer_strip_ref", json());
    return out;
}

// The reference a policy must name, taken from the same inspection whose snapshot_id the plan
// request sends.
json projectRef(const Inspected& inspected) { return inspected.body["project"]["project_ref"]; }

// Plans against the retained snapshot rather than a new inspection, so several plans can be made
// from one `Inspected`. The body is returned even on error, so the callers' own checks on steps
// also fail.
json planOf(ApplyServe& serve, const Inspected& inspected, const json& policy, const json& names = json::array()) {
    json params = {{"snapshot_id", inspected.body["snapshot_id"]}, {"policy", policy}};
    // "names" is sent only when a test asks for names; the other plans go out without the key at
    // all.
    if (!names.empty()) params["names"] = names;
    auto plan = serve.project("plan_session_repair", params);
    EXPECT_FALSE(plan.isError) << plan.text;
    return plan.body;
}

// The sort-only plan asking for the order the tracks already have, from a tracks-only inspection.
struct SortPlan {
    Inspected inspected;
    json plan;
    std::vector<std::string> order; // the issued references, in the asked order
};

// Asks for exactly the order the inspection reported (Alpha, Bravo, Charlie, which is also name
// order), so the goal already holds. The plan comes out with no steps, and applying it leaves
// nothing to do but verify.
SortPlan sortPlan(ApplyServe& serve) {
    SortPlan out;
    // The braces make a one-element JSON array, ["tracks"], not a plain string.
    out.inspected = inspect(serve, {"tracks"});
    json expected = json::array();
    for (const auto& row : out.inspected.body["tracks"]["rows"]) {
        // Checked before the string conversion below, which throws when the reference is null.
        // This expectation is what prints the row at fault.
        EXPECT_TRUE(row.value("track_ref", json()).is_string()) << row;
        // The references are collected twice: as JSON for the policy, and as plain strings in
        // `order` so that a test can compare them with the order the apply observed.
        expected.push_back(row.value("track_ref", json()));
        out.order.push_back(row.value("track_ref", ""));
    }
    const json policy = {{"schema", "corvane_repair_policy.v1"},
                         {"project_ref", projectRef(out.inspected)},
                         {"targets", json::array()},
                         {"presentation",
                          {{"sort",
                            {{"criterion", "track_name"}, {"expected_order", expected}, {"inverse_criterion", "creation_date"}}}}}};
    out.plan = planOf(serve, out.inspected, policy);
    // No steps together with executable true is what these tests rely on: a plan that can be
    // applied but has nothing to write.
    EXPECT_EQ(out.plan["steps"], json::array()) << out.plan.dump();
    EXPECT_EQ(out.plan["executable"], true) << out.plan.dump();
    return out;
}

// The three journal fields that completed applies, failed goals, key conflicts and in-progress
// refusals all carry. The stale refusal does not have them.
const json journalFields = {{"journal_scope", "session"},
                            {"journal_persistence", "cleared_on_server_session_end"},
                            {"journal_survives_process_restart", false}};

// Works on its own copy, so a test can pass an expected body as a literal and get it back with the
// journal fields merged in.
json withJournal(json body) {
    body.update(journalFields);
    return body;
}

// The one answer expected for every way of going stale, compared whole. It names no idempotency
// key and has no journal fields, unlike the answers given once a key is involved.
const json staleBody = {{"error", "stale_target_reference"},
                        {"hint", "The exact retained plan, required native goal evidence, or its original project is "
                                 "unavailable; no replacement plan was generated."},
                        {"state", "C"},
                        {"success", false},
                        {"verified", false},
                        {"write_attempted", false}};

// JSON objects keep their keys sorted here, so the result is alphabetical and the lists it is
// compared with must be too. Comparing the complete list also fails when a field is added, not
// only when one is missing.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Two aux tracks whose strips read "Aux 3" and "Aux 1", receiving Bus 3 and Bus 1.
json receiverScene(const fs::path& home) {
    // Aux 3 stands before Aux 1 on purpose of the ordering check: strip order differs from bus
    // order, so evidence that comes back as bus 1 then bus 3 cannot simply have followed the
    // strips.
    writePackage(home / "Song.logicx", 2);
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", {{{"name", "Aux 3"}, {"type", "aux"}, {"selected", true}}, {{"name", "Aux 1"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Aux 3"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 4}}},
              {"strips", {{{"track", "Aux 3"}, {"input", "Bus 3"}}, {{"track", "Aux 1"}, {"input", "Bus 1"}}}}}}};
}

// The baseline from inspectionActions has to be taken with the same domains as the session it is
// compared with, so both sides share this constant.
const json mixerDomains = {"tracks", "strips", "associations", "routing"};

// A policy naming Gtr as target "a", with `sections` beside it.
json gtrPolicy(const Inspected& inspected, const json& sections) {
    // at() is needed because the map is const, and it throws if the inspection issued no Gtr
    // reference, so a policy is never built around a missing target.
    json policy = {{"schema", "corvane_repair_policy.v1"},
                   {"project_ref", projectRef(inspected)},
                   {"targets", {{{"handle", "a"}, {"track_ref", inspected.trackRefs.at("Gtr")}}}}};
    // Adds sections such as "sends" or "inputs" at the top level of the policy. An empty object
    // adds nothing, which the name test uses because its names travel outside the policy.
    policy.update(sections);
    return policy;
}

// What the application received from a session that only inspected `domains` of `scene`: the actions
// an apply after the same inspection must add to (or leave alone).
json inspectionActions(const json& scene, const json& domains) {
    // A home of its own keeps this session's files apart from the session under test, although the
    // scene still points at the package in the caller's home.
    corvane::testing::TempDirectory idleHome;
    ApplyServe idle(idleHome.path(), scene);
    EXPECT_TRUE(idle.settled());
    inspect(idle, domains);
    // The session is finished before its events are read, here and in each test that checks them.
    idle.finish();
    const json actions = idle.events()["actions"];
    EXPECT_TRUE(actions.is_array()) << idle.events().dump();
    return actions;
}

// Appends in order. The action lists are compared as whole arrays, so the order counts as much as
// the content.
json withActions(json actions, const std::vector<std::string>& more) {
    for (const auto& action : more) actions.push_back(action);
    return actions;
}

// The saga failure payload of a goal that did not verify, as the apply answers it for `key`.
json goalFailure(const std::string& key, const std::string& code, const std::string& hint) {
    // Every goal failure shares this body, with no write attempted and a count of 0, because
    // verification only reads. Callers add or strip what is particular to a goal: the name failure
    // also has plan_id and digest, the Send failure a read receipt.
    return withJournal({{"error", "stale_target_reference"},
                        {"goal_verification_failure", code},
                        {"hint", hint},
                        {"idempotency_key", key},
                        {"state", "C"},
                        {"success", false},
                        {"verified", false},
                        {"write_attempted", false},
                        {"writes_performed", 0}});
}

// Gtr's send pop-up, as the simulated strip keys its destination button, and another strip's output slot.
constexpr const char* gtrSendSlot = "mixer/strip/1/send/0/destination";
// Strip keys count from 1 in scene order: Gtr is strip 1 and the first aux strip 2, which is Aux 2
// in the scenes that use this slot.
constexpr const char* auxOutputSlot = "mixer/strip/2/output";

// Gives each test a fresh home. Tests that loop over rows make another one per row, so that no row
// starts with the files or session of the row before.
struct RepairApplyServed : ::testing::Test {
    corvane::testing::TempDirectory home;
};

// Each row plans, spoils the request or the project, and applies under "k1". After the refusal the
// same key must still run a valid plan to completion, which shows that the refused request left
// nothing bound to it.
TEST_F(RepairApplyServed, StaleRequestsAreRefusedBeforeAnythingIsClaimedAndTheKeyStaysFree) {
    struct Row {
        const char* name;
        // Spoils the request after planning; answers the params to apply.
        std::function<json(ApplyServe&, const json&, const fs::path&)> spoil;
        bool replans; // the project changed: the key is then tried on a new plan of it
        std::vector<std::string> spoilActions; // what the spoiling itself does in the application
    };
    const std::vector<Row> rows = {
        {"a blank plan id",
         [](ApplyServe&, const json& plan, const fs::path&) {
             // Every row uses "k1", the key whose status is queried and which is used again after
             // the refusal.
             auto params = ApplyServe::applyParams(plan, "k1");
             params["plan_id"] = " ";
             return params;
         },
         false,
         {}},
        {"one digest digit changed",
         [](ApplyServe&, const json& plan, const fs::path&) {
             auto params = ApplyServe::applyParams(plan, "k1");
             std::string digest = params["digest"];
             // Swaps the first decimal digit: '0' becomes '1' and any other digit becomes '0'. The
             // digest thus always differs while its length and alphabet stay valid.
             const auto digit = digest.find_first_of("0123456789");
             digest[digit] = digest[digit] == '0' ? '1' : '0';
             params["digest"] = digest;
             return params;
         },
         false,
         {}},
        {"another project opened",
         [](ApplyServe& serve, const json& plan, const fs::path& home) {
             // The other project holds the same three tracks, so that a new plan of it can verify.
             const fs::path other = home / "Other.logicx";
             writePackage(other, 3);
             // Reuses the three-track scene and replaces only the project entry. orderedScene also
             // writes Song.logicx again as it runs, with the same contents.
             json stored = orderedScene(home);
             stored["project"] = {{"name", "Other"}, {"path", other.string()}};
             // The scene is stored inside the package before the open call, and the temporary
             // stream closes at the end of this statement, so the file is complete by then.
             std::ofstream(other / "simulated-project.json") << stored.dump();
             auto opened = serve.project("open", {{"path", other.string()}, {"confirmed", true}});
             EXPECT_FALSE(opened.isError) << opened.text;
             // The params still carry the old plan's own id and digest, unaltered: only the open
             // project has changed, so that alone must cause the refusal.
             return ApplyServe::applyParams(plan, "k1");
         },
         true,
         {}},
        {"the project saved elsewhere",
         [](ApplyServe& serve, const json& plan, const fs::path& home) {
             // The plan was made for Song.logicx, and saving under another path leaves that
             // original project unavailable. This goes through the menu, hence the three actions
             // listed for the row.
             auto saved = serve.project("save_as", {{"path", (home / "Elsewhere.logicx").string()}, {"confirmed", true}});
             EXPECT_FALSE(saved.isError) << saved.text;
             return ApplyServe::applyParams(plan, "k1");
         },
         true,
         {"AXPress menubar/File/menu/Save As\u2026", "AXConfirm ?", "AXPress ?"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory rowHome;
        ApplyServe serve(rowHome.path(), orderedScene(rowHome.path()));
        ASSERT_TRUE(serve.settled());
        auto planned = sortPlan(serve);
        // The spoiling runs while the arguments are evaluated, so it lands after planning and
        // before the apply request is sent.
        auto refused = serve.project("apply_session_repair", row.spoil(serve, planned.plan, rowHome.path()));
        EXPECT_TRUE(refused.isError);
        EXPECT_EQ(refused.body, staleBody) << refused.text;
        auto status = serve.tool("logic_system", "saga_status", {{"idempotency_key", "k1"}});
        // A status answer without a record passes as well, since the default is an empty object.
        // Only a record left running fails here.
        EXPECT_NE(status.body.value("record", json::object()).value("status", ""), "in_progress") << status.text;
        // Nothing was claimed: the same key runs a valid plan.
        const json valid = row.replans ? sortPlan(serve).plan : planned.plan;
        auto works = serve.apply(valid, "k1");
        EXPECT_FALSE(works.isError) << works.text;
        EXPECT_EQ(works.body["saga_state"], "completed") << works.text;
        // A duplicate would mean that the refused request had been stored under the key and was
        // now being replayed.
        EXPECT_EQ(works.body["duplicate"], false);
        serve.finish();
        // Besides the spoiling, only the inspections' own showing and hiding of hidden tracks reached
        // the application: neither apply pressed anything.
        const std::string toggle = "AXPress menubar/Track/menu/Toggle Hide View";
        // An inspection presses the toggle twice. The expected list is therefore two presses, the
        // spoiling, and two more when a new plan is made: 2 actions for the blank id, 4 for the
        // other project, and 2 + 3 + 2 = 7 for the save elsewhere.
        json expected = withActions({toggle, toggle}, row.spoilActions);
        if (row.replans) expected = withActions(expected, {toggle, toggle});
        EXPECT_EQ(serve.events()["actions"], expected);
    }
}

TEST_F(RepairApplyServed, AnOrderAlreadyApprovedIsVerifiedByOneLiveReadThatPressesNothing) {
    const json scene = orderedScene(home.path());
    // Taken from a separate session that stops after the inspection, so that anything beyond it in
    // this test's session must come from planning or applying.
    const json inspected = inspectionActions(scene, {"tracks"});
    ApplyServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    auto planned = sortPlan(serve);
    auto apply = serve.apply(planned.plan, "k1");
    ASSERT_FALSE(apply.isError) << apply.text;
    json body = apply.body;
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"digest", "duplicate", "goal_evidence", "idempotency_key", "journal_persistence",
                                        "journal_scope", "journal_survives_process_restart", "plan_id", "saga_state",
                                        "state", "state_history", "steps", "success", "trace_id", "verified",
                                        "write_attempted", "writes_performed"}))
        << apply.text;
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["success"], true);
    EXPECT_EQ(body["verified"], true);
    EXPECT_EQ(body["idempotency_key"], "k1");
    for (const auto& [key, value] : journalFields.items()) EXPECT_EQ(body[key], value) << key;
    EXPECT_EQ(body["saga_state"], "completed");
    // The saga still passes through running although there are no steps: the verification happens
    // inside it.
    EXPECT_EQ(body["state_history"], json({"validated", "running", "completed"}));
    EXPECT_EQ(body["steps"], json::array());
    EXPECT_EQ(body["duplicate"], false);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["writes_performed"], 0);
    EXPECT_EQ(body["plan_id"], planned.plan["plan_id"]);
    EXPECT_EQ(body["digest"], planned.plan["digest"]);
    // Fatal, because the entry is indexed just below. One goal, the sort, gives one entry, and its
    // target is the project rather than a track.
    ASSERT_TRUE(body["goal_evidence"].is_array() && body["goal_evidence"].size() == 1) << apply.text;
    const json entry = body["goal_evidence"][0];
    EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"read", "target_ref"})) << entry;
    EXPECT_EQ(entry["target_ref"], projectRef(planned.inspected));
    json read = entry["read"];
    EXPECT_TRUE(read["sampled_at"].is_string()) << read;
    // The time differs on each run, so it is checked for type and dropped before the whole object
    // is compared. In that comparison "observed" is a string holding the serialised array of
    // references, not an array.
    read.erase("sampled_at");
    // No track index or host display: the order is the issued references themselves.
    EXPECT_EQ(read, json({{"read_source", "ax_track_order"},
                          {"provenance", "live_independent"},
                          {"project_ref", projectRef(planned.inspected)},
                          {"field", "track_order_json"},
                          {"observed", json(planned.order).dump()}}));
    serve.finish();
    EXPECT_EQ(serve.events()["actions"], inspected) << "the verification pressed nothing";
}

// The order of calls matters: "k1" is bound first, then tried with other requests, and playback
// starts only before the replay. The replay's success then shows that it came from the stored
// answer, while the new key "k2" has to read and fails.
TEST_F(RepairApplyServed, ARepeatReplaysItsAnswerAnotherPlanConflictsAndAMovedTransportFailsTheOrder) {
    const json scene = orderedScene(home.path());
    const json inspected = inspectionActions(scene, {"tracks"});
    ApplyServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    auto planned = sortPlan(serve);
    auto first = serve.apply(planned.plan, "k1");
    ASSERT_FALSE(first.isError) << first.text;
    ASSERT_EQ(first.body["saga_state"], "completed") << first.text;

    // A key with blanks around it is another key, used as sent.
    auto spaced = serve.apply(planned.plan, " k1 ");
    EXPECT_FALSE(spaced.isError) << spaced.text;
    EXPECT_EQ(spaced.body["duplicate"], false) << spaced.text;
    EXPECT_EQ(spaced.body["idempotency_key"], " k1 ");

    // Another plan of the same inspection (its own id, the same digest) under a used key.
    const json other = planOf(serve, planned.inspected, planned.plan["approved_policy"]);
    // Without a different id the next call would be a plain repeat of the first plan, not a
    // conflict.
    ASSERT_NE(other["plan_id"], planned.plan["plan_id"]);
    auto conflict = serve.apply(other, "k1");
    EXPECT_TRUE(conflict.isError);
    // The key stays bound to its first plan, so the second one is turned away. This body has no
    // write_attempted field, unlike the stale and in-progress refusals.
    EXPECT_EQ(conflict.body, withJournal({{"error", "idempotency_key_conflict"},
                                          {"hint", "This idempotency_key is already bound to a different saga plan"},
                                          {"idempotency_key", "k1"},
                                          {"state", "C"},
                                          {"success", false},
                                          {"verified", false}}))
        << conflict.text;

    // Playing now would fail any read of the order; the replay reads nothing.
    auto play = serve.transport("play");
    ASSERT_TRUE(play && !play->isError) << (play ? play->text : "");
    auto again = serve.apply(planned.plan, "k1");
    EXPECT_FALSE(again.isError) << again.text;
    // The stored body with "duplicate" set; the first answer's trace id was its call's own.
    json replayed = first.body;
    replayed.erase("trace_id");
    replayed["duplicate"] = true;
    // Everything but the trace id and the duplicate flag must equal the first answer, including
    // the evidence and its original sampling time, so a fresh read would show up here.
    EXPECT_EQ(again.body, replayed);

    // A new key while playing: the live read refuses the order.
    auto moved = serve.apply(planned.plan, "k2");
    EXPECT_TRUE(moved.isError);
    EXPECT_EQ(moved.body, goalFailure("k2", "approved_matching_sort_unverified",
                                      "The approved track order or its retained native footprint could not be "
                                      "independently verified."))
        << moved.text;
    // A failed verification is stored as well: the key is spent, and the repeat gets the same
    // failure with "duplicate" set. The failure has no trace id, so none is erased.
    auto movedAgain = serve.apply(planned.plan, "k2");
    EXPECT_TRUE(movedAgain.isError) << "the stored flag goes with the replay";
    json storedFailure = moved.body;
    storedFailure["duplicate"] = true;
    EXPECT_EQ(movedAgain.body, storedFailure);
    serve.finish();
    EXPECT_EQ(serve.events()["actions"], withActions(inspected, {"AXPress controlbar/play"})) << "only the play";
}

// Gtr's one send, to Bus 5, post-fader at level 0 beside its empty slot, planned as kept there.
struct SendPlanned {
    Inspected inspected;
    json plan;
};

// Aux 5 receives the bus the send goes to, and Aux 2 gives the tests another strip whose output
// they can read without touching the send.
json sendScene(const fs::path& home) {
    const json gtr = {{"input", ""},
                      {"output", "Stereo Output"},
                      {"sends", {{{"destination", "Bus 5"}, {"level", 0}, {"mode", "post_fader"}}}}};
    return mixerScene(home, gtr, {2, 5});
}

SendPlanned sendPlan(ApplyServe& serve) {
    SendPlanned out;
    out.inspected = inspect(serve, mixerDomains);
    // The census numbers the send beside the strip's empty slot as observed ordinal 1.
    out.plan = planOf(serve, out.inspected, gtrPolicy(out.inspected, {{"sends", {{{"target", "a"}, {"observed_ordinal", 1}, {"bus", 5}}}}}));
    EXPECT_EQ(out.plan["steps"], json::array()) << out.plan.dump();
    // The task name is made of the policy's handle and ordinal: target "a" with ordinal 1. It is
    // listed as unchanged because the send already goes to Bus 5.
    EXPECT_EQ(out.plan["unchanged_tasks"], json({"send.target.a.ordinal.1"})) << out.plan.dump();
    EXPECT_EQ(out.plan["executable"], true) << out.plan.dump();
    return out;
}

TEST_F(RepairApplyServed, ASendAlreadyOnItsBusIsReadOnceFromItsPopup) {
    const json scene = sendScene(home.path());
    const json inspected = inspectionActions(scene, mixerDomains);
    ApplyServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    auto planned = sendPlan(serve);
    auto apply = serve.apply(planned.plan, "k1");
    ASSERT_FALSE(apply.isError) << apply.text;
    EXPECT_EQ(apply.body["saga_state"], "completed");
    EXPECT_EQ(apply.body["write_attempted"], false);
    EXPECT_EQ(apply.body["writes_performed"], 0);
    // The evidence ties the track and its strip to the ordinal, and takes the bus from the menu's
    // checkmark. The array is compared whole, so an extra entry or field fails too.
    EXPECT_EQ(apply.body["goal_evidence"], json::array({json{{"target_ref", planned.inspected.trackRefs["Gtr"]},
                                                             {"mixer_ref", planned.inspected.stripRefs["Gtr"]},
                                                             {"observed_ordinal", 1},
                                                             {"read",
                                                              {{"read_source", "ax_send_menu_checkmark"},
                                                               {"provenance", "live_independent"},
                                                               {"observed", "bus:5"}}}}}))
        << apply.text;
    const auto state = serve.finish();
    // The pop-up opened once and was cancelled, with no key posted.
    EXPECT_EQ(serve.events()["actions"], withActions(inspected, {std::string("AXPress ") + gtrSendSlot, "AXCancel ?"}));
    EXPECT_EQ(serve.events()["posted_keys"], json::array());
}

TEST_F(RepairApplyServed, ASendChangedOrAPopupLeftOpenAfterPlanningIsRefusedWithItsReading) {
    struct Row {
        const char* name;
        // Fields separated by bars: the edit, the track, its value, an unused field here, then the
        // slot and which press of it triggers the edit. The count is 2 because the inspection has
        // already pressed the slot once.
        std::string handEdit;
        bool readAnotherStrip; // the hand edit lands on the test's read of Aux 2's output
        std::function<void(const json& receipt, const json& state, const json& events)> check;
    };
    const std::vector<Row> rows = {
        {"Pre Fader picked by hand", std::string("setSendMode|Gtr|pre_fader||") + auxOutputSlot + "|2", true,
         [](const json& receipt, const json& state, const json&) {
             // The menu closed normally, so the refusal comes from the changed send and not from a
             // menu left open. The state check below shows that the edit really took place, with
             // the bus itself untouched.
             EXPECT_EQ(receipt["popup_menu_state"], "closed") << receipt;
             bool preFader = false;
             for (const auto& strip : state["mixer"]["strips"])
                 if (strip.value("track", "") == "Gtr") preFader = strip["sends"][0].value("mode", "") == "pre_fader";
             EXPECT_TRUE(preFader) << state["mixer"].dump();
         }},
        {"the pop-up ignores AXCancel and Escape", std::string("popupDismissalIgnored|Gtr|||") + gtrSendSlot + "|2", false,
         [](const json& receipt, const json&, const json& events) {
             EXPECT_NE(receipt["popup_menu_state"], "closed") << receipt;
             // The read's last action was its cancel, which left the menu open.
             ASSERT_FALSE(events["actions"].empty()) << events.dump();
             EXPECT_EQ(events["actions"].back(), "AXCancel mixer/sendmenu") << events.dump();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        corvane::testing::TempDirectory rowHome;
        // The edit is armed from the start of the session but waits for its slot's second press,
        // so inspection and planning still see the original send.
        ApplyServe serve(rowHome.path(), sendScene(rowHome.path()), {"CORVANE_HARNESS_HAND_EDIT=" + row.handEdit});
        ASSERT_TRUE(serve.settled());
        auto planned = sendPlan(serve);
        // This read presses Aux 2's output slot for the second time and so sets off the edit
        // between planning and apply. The other row needs no such read, because the apply presses
        // the send slot itself.
        if (row.readAnotherStrip) {
            auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", planned.inspected.stripRefs["Aux 2"]}});
            EXPECT_FALSE(read.isError) << read.text;
        }
        auto apply = serve.apply(planned.plan, "k1");
        EXPECT_TRUE(apply.isError) << apply.text;
        EXPECT_EQ(keysOf(apply.body),
                  (std::vector<std::string>{"error", "goal_verification_failure", "hint", "idempotency_key",
                                            "journal_persistence", "journal_scope", "journal_survives_process_restart",
                                            "send_read_receipt", "state", "success", "verified", "write_attempted",
                                            "writes_performed"}))
            << apply.text;
        // The receipt differs between the rows, so it is taken out and checked by the row, while
        // the remainder must equal the common goal failure.
        json rest = apply.body;
        const json receipt = rest["send_read_receipt"];
        rest.erase("send_read_receipt");
        EXPECT_EQ(rest, goalFailure("k1", "approved_matching_send_unverified",
                                    "The approved Send's original native control or independently checked destination "
                                    "no longer agrees."));
        EXPECT_TRUE(receipt.is_object() && !receipt.empty()) << apply.text;
        // finish() gives the final state and has to come before events() is read for the row's
        // check.
        const json state = serve.finish();
        row.check(receipt, state, serve.events());
    }
}

// Keeps the first apply busy in its pop-up read, waits until the key shows as claimed, then sends
// the same request again. The second must be refused and the first must still complete.
TEST_F(RepairApplyServed, TheSameKeyWhileItsFirstApplyStillReadsIsInProgress) {
    // The send slot's press answers a second late, inside the read's wait for its pop-up.
    ApplyServe serve(home.path(), sendScene(home.path()), {}, {"--delay-press", std::string(gtrSendSlot) + "=1"});
    ASSERT_TRUE(serve.settled());
    auto planned = sendPlan(serve);
    // Returns a handle without waiting for the answer, so further calls can be sent while the
    // apply runs.
    const int running = serve.startCall("logic_project", "apply_session_repair", ApplyServe::applyParams(planned.plan, "k1"));
    bool claimed = false;
    // Polls for the claim with 5 ms pauses, so 400 tries allow at least 2 seconds, more than the
    // one-second delay of the press. It also stops once the first apply has answered, since the
    // key can no longer be in progress then.
    for (int attempt = 0; attempt < 400 && !claimed && !serve.hasAnswered(running); ++attempt) {
        auto status = serve.tool("logic_system", "saga_status", {{"idempotency_key", "k1"}});
        claimed = status.body.value("record", json::object()).value("status", "") == "in_progress";
        if (!claimed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(claimed) << "the first apply claimed its key";
    auto second = serve.apply(planned.plan, "k1");
    EXPECT_TRUE(second.isError);
    // Neither a replay nor a conflict: the plan is the same, but there is no stored answer yet. No
    // writes_performed count is given either.
    EXPECT_EQ(second.body,
              withJournal({{"error", "saga_in_progress"},
                           {"hint", "This immutable plan key is already running, cancelling or cancelled; it cannot be "
                                    "re-executed."},
                           {"idempotency_key", "k1"},
                           {"state", "C"},
                           {"success", false},
                           {"verified", false},
                           {"write_attempted", false}}))
        << second.text;
    // Collects the first call's answer at last: the refused second request did not disturb it.
    auto first = serve.answerTo(running);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isError) << first->text;
    EXPECT_EQ(first->body["saga_state"], "completed") << first->text;
    serve.finish();
}

// Both runs make the same calls, the output read included. Only the armed rename differs, so the
// outcome can depend on nothing else.
TEST_F(RepairApplyServed, NamesAlreadyApprovedAreReadAndAHandRenameFailsTheSet) {
    for (bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "Gtr renamed by hand after planning" : "names as planned");
        corvane::testing::TempDirectory rowHome;
        std::vector<std::string> environment;
        if (renamed) environment.push_back(std::string("CORVANE_HARNESS_HAND_EDIT=rename|Gtr|Lead||") + auxOutputSlot + "|2");
        ApplyServe serve(rowHome.path(), mixerScene(rowHome.path(), {{"input", ""}, {"output", "Stereo Output"}}, {2}),
                         environment);
        ASSERT_TRUE(serve.settled());
        auto inspected = inspect(serve, mixerDomains);
        // The requested name goes in beside the policy, which only names the target, and equals
        // the current name, so nothing is left to write.
        auto plan = planOf(serve, inspected, gtrPolicy(inspected, json::object()), {{{"target", "a"}, {"name", "Gtr"}}});
        EXPECT_EQ(plan["steps"], json::array()) << plan.dump();
        EXPECT_EQ(plan["executable"], true) << plan.dump();
        // Presses Aux 2's output slot for the second time; in the renamed run this is the moment
        // Gtr becomes Lead.
        auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", inspected.stripRefs["Aux 2"]}});
        EXPECT_FALSE(read.isError) << read.text;
        auto apply = serve.apply(plan, "k1");
        if (renamed) {
            EXPECT_TRUE(apply.isError);
            json expected = goalFailure("k1", "approved_name_set_unverified",
                                        "The whole approved name set or its originally issued track custody could "
                                        "not be independently verified.");
            // Unlike the sort, Send and receiver failures, this one also identifies the plan it
            // was checking.
            expected["plan_id"] = plan["plan_id"];
            expected["digest"] = plan["digest"];
            EXPECT_EQ(apply.body, expected) << apply.text;
        } else {
            ASSERT_FALSE(apply.isError) << apply.text;
            EXPECT_EQ(apply.body["saga_state"], "completed");
            ASSERT_EQ(apply.body["goal_evidence"].size(), 1u) << apply.text;
            const json entry = apply.body["goal_evidence"][0];
            EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"before", "read", "target_ref"})) << entry;
            EXPECT_EQ(entry["target_ref"], inspected.trackRefs["Gtr"]);
            // With no write between them, both sides must show the same name at the same place:
            // "Gtr" at track index 0, the first track.
            for (const char* side : {"before", "read"}) {
                EXPECT_EQ(entry[side]["read_source"], "ax_track_name") << entry;
                EXPECT_EQ(entry[side]["field"], "name") << entry;
                EXPECT_EQ(entry[side]["observed"], "Gtr") << entry;
                EXPECT_EQ(entry[side]["track_index"], 0) << entry;
            }
        }
        serve.finish();
    }
}

// Gtr's input already is Bus 2 and the policy asks for bus 2, so there are no steps and the
// evidence "bus:2" comes from the input menu's checkmark.
TEST_F(RepairApplyServed, AnInputAlreadyOnItsBusIsReadFromItsPopup) {
    ApplyServe serve(home.path(), mixerScene(home.path(), {{"input", "Bus 2"}, {"output", "Stereo Output"}}, {5}));
    ASSERT_TRUE(serve.settled());
    auto inspected = inspect(serve, mixerDomains);
    auto plan = planOf(serve, inspected, gtrPolicy(inspected, {{"inputs", {{{"target", "a"}, {"bus", 2}}}}}));
    EXPECT_EQ(plan["steps"], json::array()) << plan.dump();
    auto apply = serve.apply(plan, "k1");
    ASSERT_FALSE(apply.isError) << apply.text;
    EXPECT_EQ(apply.body["saga_state"], "completed");
    ASSERT_EQ(apply.body["goal_evidence"].size(), 1u) << apply.text;
    const json read = apply.body["goal_evidence"][0]["read"];
    EXPECT_EQ(read["read_source"], "ax_input_menu_checkmark") << read;
    EXPECT_EQ(read["provenance"], "live_independent") << read;
    EXPECT_EQ(read["observed"], "bus:2") << read;
    serve.finish();
}

// Both receivers are to be kept as they are. The policy lists bus 3 before bus 1, as the scene
// does, yet the tasks and the evidence must come out in ascending bus order.
TEST_F(RepairApplyServed, KeptReceiversAreReadInBusOrderAndOneMovedByHandIsRefused) {
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "Aux 1 set to Bus 4 by hand" : "both as planned");
        corvane::testing::TempDirectory rowHome;
        std::vector<std::string> environment;
        // Aux 3's output slot is pressed by the test's own read after planning (its second press).
        if (moved) environment.push_back("CORVANE_HARNESS_HAND_EDIT=setInput|Aux 1|Bus 4||mixer/strip/1/output|2");
        ApplyServe serve(rowHome.path(), receiverScene(rowHome.path()), environment);
        ASSERT_TRUE(serve.settled());
        auto inspected = inspect(serve, mixerDomains);
        const json policy = {{"schema", "corvane_repair_policy.v1"},
                             {"project_ref", projectRef(inspected)},
                             {"targets", json::array()},
                             {"receivers", {{{"bus", 3}, {"aux", "keep"}}, {{"bus", 1}, {"aux", "keep"}}}}};
        auto plan = planOf(serve, inspected, policy);
        // Already sorted by bus here, at planning, although the policy named bus 3 first.
        EXPECT_EQ(plan["unchanged_tasks"], json({"receiver_keep_bus_1", "receiver_keep_bus_3"})) << plan.dump();
        // Made in both runs, but only in the moved one does it trigger the edit. In this scene
        // strip 1 is Aux 3, so the edit to Aux 1 is set off by reading the other strip.
        auto read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", inspected.stripRefs["Aux 3"]}});
        EXPECT_FALSE(read.isError) << read.text;
        auto apply = serve.apply(plan, "k1");
        if (moved) {
            EXPECT_TRUE(apply.isError);
            // One receiver that moved fails the whole apply, although Aux 3 is still on its bus;
            // no partial evidence is returned.
            EXPECT_EQ(apply.body, goalFailure("k1", "approved_receiver_keep_unverified",
                                              "The approved observed receiver's original type/input custody or checked "
                                              "Bus no longer agrees."))
                << apply.text;
        } else {
            ASSERT_FALSE(apply.isError) << apply.text;
            const json evidence = apply.body["goal_evidence"];
            ASSERT_EQ(evidence.size(), 2u) << apply.text;
            // Bus and strip name in the expected order. The references here are the strips' own,
            // whereas the Send and name evidence use the track reference as target_ref.
            const std::vector<std::pair<int, std::string>> expected = {{1, "Aux 1"}, {3, "Aux 3"}};
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(evidence[i]["target_ref"], inspected.stripRefs[expected[i].second]) << evidence;
                EXPECT_EQ(evidence[i]["bus"], expected[i].first) << evidence;
                EXPECT_EQ(evidence[i]["read"]["read_source"], "ax_input_menu_checkmark") << evidence;
                EXPECT_EQ(evidence[i]["read"]["observed_bus"], expected[i].first) << evidence;
                EXPECT_EQ(evidence[i]["read"]["observed_type_label"], expected[i].second) << evidence;
            }
        }
        serve.finish();
    }
}

} // namespace repair_apply_served
