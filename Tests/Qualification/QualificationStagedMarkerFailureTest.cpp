// The rename and delete marker cycles where they fail: each check's own message, and the cleanup by
// name that follows every failure from the staged marker's first reading on and no failure before
// it, deleting only the cycle's own probe or renamed marker beside the user's "Verse".

#include "EchoingRecipeChild.hpp"

#include <functional>
#include <optional>

namespace corvane::test::staged_marker_failures {
namespace {

using namespace echoing_child;
using Mode = QualificationTransport::MarkerStagedMode;

const std::string probe = "qualification_phase_b_probe";
const std::string renamed = "qualification_phase_b_renamed";
const std::string violation = "qualification_transport_protocol_violation:";

/// A list read at a moment of its own, so the cleanup can tell a reading after its delete.
json markers(const std::vector<std::string>& names) {
    // Counts across all cases, so no two lists in the run share a fetched_at. The rows carry no
    // index, so a marker's index is its place counted from 0: 1 for the probe in {"Verse", probe}.
    static int moment = 0;
    json rows = json::array();
    for (const auto& name : names) rows.push_back({{"name", name}, {"position", "5.1.1.1"}});
    return {{"fetched_at", "T" + std::to_string(++moment)}, {"readable", true}, {"data", rows}};
}
const json ok = {{"state", "A"}, {"success", true}};
// The 300-byte hint makes the answer longer than the 220 bytes an error message quotes, so every
// refused case also checks the cut that excerpt repeats here.
const json refused = {{"state", "C"}, {"error", "marker_list_unavailable"}, {"hint", std::string(300, 'h')}};
std::string excerpt(const json& answer) { return answer.dump().substr(0, 220); }

/// The cleanup reads the list, deletes the row of `deletes` it finds, and reads again until none is left.
void cleanup(Script& script, const std::vector<std::string>& before, const std::optional<std::string>& deletes) {
    script.refreshedRead("phase_b.cleanup_readback", "logic://markers", markers(before));
    // With nothing of the cycle's own in the list, one reading ends the cleanup and no delete is
    // expected.
    if (!deletes) return;
    script.call("phase_b.cleanup", "delete_marker", tool(ok));
    script.refreshedRead("phase_b.cleanup_readback", "logic://markers", markers({"Verse"}));
}

// Each case scripts the answers and, in the same steps, the calls it expects. The run must stop at
// the failing step with exactly the given message, and must have sent exactly the scripted calls,
// cleanup included. The cases follow the cycle's order: precondition, staging, change, readback,
// restore, restore readback.
TEST(QualificationStagedMarkerFailures, EachFailureSaysWhyAndOnlyThoseAfterTheStagingCleanUp) {
    struct Case {
        const char* name;
        Mode mode;
        std::function<void(Script&)> steps; // the cycle up to its failure, cleanup included
        std::string message;
        std::vector<std::int64_t> deletes; // the indices the cleanup deletes
    };
    const std::string leftover = " is already in the project — an earlier run left it, and this cycle cannot tell its own "
                                 "marker from that one";
    // The common start of the cases that get past staging: no marker of the cycle's in the list,
    // an accepted create, then the probe visible at index 1 beside the user's marker.
    auto staged = [](Script& s) {
        s.refreshedRead("phase_b.stage_precondition", "logic://markers", markers({"Verse"}));
        s.call("phase_b.stage", "create_marker", tool(ok));
        s.refreshedRead("phase_b.pre_state", "logic://markers", markers({"Verse", probe}));
    };
    auto mutated = [&](Mode mode, const json& answer) {
        // Copies the mode and the answer into the returned steps, because the parameter mode is
        // gone once mutated has returned.
        return [=](Script& s) {
            staged(s);
            s.call("phase_b.mutation", mode == Mode::rename ? "rename_marker" : "delete_marker", tool(answer));
        };
    };
    const std::vector<Case> cases = {
        {"a probe marker left by an earlier run", Mode::rename,
         [](Script& s) { s.refreshedRead("phase_b.stage_precondition", "logic://markers", markers({"Verse", probe})); },
         "phase_b.stage_precondition: a marker named " + probe + leftover, {}},
        {"a renamed marker left by an earlier run", Mode::delete_,
         [](Script& s) { s.refreshedRead("phase_b.stage_precondition", "logic://markers", markers({renamed, "Verse"})); },
         "phase_b.stage_precondition: a marker named " + renamed + leftover, {}},
        {"the staging create refused", Mode::rename,
         [](Script& s) {
             // Nothing gets staged here, so the case scripts no cleanup.
             s.refreshedRead("phase_b.stage_precondition", "logic://markers", markers({"Verse"}));
             s.call("phase_b.stage", "create_marker", tool(refused));
         },
         "phase_b.stage: create_marker refused, so there is nothing to exercise navigate.rename_marker against: " +
             excerpt(refused),
         {}},
        {"the staged marker never shows", Mode::delete_,
         [](Script& s) {
             s.refreshedRead("phase_b.stage_precondition", "logic://markers", markers({"Verse"}));
             s.call("phase_b.stage", "create_marker", tool(ok));
             s.refreshedRead("phase_b.pre_state", "logic://markers", markers({"Verse"}), 6);
             // The create was accepted, so a marker might still have come in; the cleanup
             // therefore looks, and finds only Verse.
             cleanup(s, {"Verse"}, std::nullopt);
         },
         "phase_b.pre_state: the staged marker " + probe + " is not in the list, so the cycle has no target it can name", {}},
        {"the rename refused", Mode::rename,
         [&](Script& s) {
             mutated(Mode::rename, refused)(s);
             // A refused rename leaves the old name, so the cleanup must find its marker as the
             // probe.
             cleanup(s, {"Verse", probe}, probe);
         },
         "phase_b.mutation: navigate.rename_marker refused the real request: " + excerpt(refused), {1}},
        {"the delete refused", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, refused)(s);
             cleanup(s, {"Verse", probe}, probe);
         },
         "phase_b.mutation: navigate.delete_marker refused the real request: " + excerpt(refused), {1}},
        {"the rename answered without a text", Mode::rename,
         [&](Script& s) {
             staged(s);
             // An answer without text neither confirms nor refuses the rename. The cleanup goes by
             // the list and not by the answer.
             s.call("phase_b.mutation", "rename_marker", empty());
             cleanup(s, {"Verse", probe}, probe);
         },
         "phase_b.mutation: missing text content", {1}},
        {"the rename answered but the list never changes", Mode::rename,
         [&](Script& s) {
             mutated(Mode::rename, ok)(s);
             // The count of 2 is right here and the name is wrong; the next case has the right
             // name and the wrong count. Either alone must fail the readback.
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse", probe}), 6);
             cleanup(s, {"Verse", probe}, probe);
         },
         "phase_b.readback: after rename_marker the list must carry " + renamed +
             " and not qualification_phase_b_probe, at an unchanged count of 2; it reports 2",
         {1}},
        {"the rename landed as a new marker", Mode::rename,
         [&](Script& s) {
             mutated(Mode::rename, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse", renamed, "Marker 3"}));
             // Only the renamed marker is deleted. Marker 3 is not one of the cycle's two names,
             // so no delete is expected for it.
             cleanup(s, {"Verse", renamed, "Marker 3"}, renamed);
         },
         "phase_b.readback: after rename_marker the list must carry " + renamed +
             " and not qualification_phase_b_probe, at an unchanged count of 2; it reports 3",
         {1}},
        {"the delete answered but the marker stays", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, ok)(s);
             // Two markers less the deleted one should leave 1, and the probe must be gone.
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse", probe}), 6);
             cleanup(s, {"Verse", probe}, probe);
         },
         "phase_b.readback: after delete_marker " + probe + " must be absent at a count of 1; the list reports 2", {1}},
        {"the delete took the user's marker as well", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, ok)(s);
             // The probe is absent as wanted, but 0 rows instead of 1 shows that Verse went too.
             // The cleanup does not create it again: nothing but a reading is scripted.
             s.refreshedRead("phase_b.readback", "logic://markers", markers({}));
             cleanup(s, {}, std::nullopt);
         },
         "phase_b.readback: after delete_marker " + probe + " must be absent at a count of 1; the list reports 0", {}},
        {"the rename back refused", Mode::rename,
         [&](Script& s) {
             mutated(Mode::rename, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse", renamed}));
             s.call("phase_b.restore", "rename_marker", tool(refused));
             // The cycle stopped between its change and its restore, so its marker is found under
             // the new name.
             cleanup(s, {"Verse", renamed}, renamed);
         },
         "phase_b.restore: rename_marker refused the restore: " + excerpt(refused), {1}},
        {"the create back refused", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse"}));
             s.call("phase_b.restore", "create_marker", tool(refused));
             // The delete had already removed the probe, and the refused create added nothing.
             cleanup(s, {"Verse"}, std::nullopt);
         },
         "phase_b.restore: create_marker refused the restore: " + excerpt(refused), {}},
        {"the rename back answered but the list keeps the renamed marker", Mode::rename,
         [&](Script& s) {
             mutated(Mode::rename, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse", renamed}));
             s.call("phase_b.restore", "rename_marker", tool(ok));
             // The count is 2 before and after the rename back, so only the name shows that it did
             // not land.
             s.refreshedRead("phase_b.restore_readback", "logic://markers", markers({"Verse", renamed}), 6);
             cleanup(s, {"Verse", renamed}, renamed);
         },
         "phase_b.restore_readback: the list must be back to 2 rows carrying qualification_phase_b_probe and not "
         "qualification_phase_b_renamed; it reports 2",
         {1}},
        {"the create back made a second marker", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse"}));
             s.call("phase_b.restore", "create_marker", tool(ok));
             // The probe is back and the renamed marker is absent, but 3 rows are one too many.
             s.refreshedRead("phase_b.restore_readback", "logic://markers", markers({"Verse", probe, "Marker 3"}));
             cleanup(s, {"Verse", probe, "Marker 3"}, probe);
         },
         "phase_b.restore_readback: the list must be back to 2 rows carrying qualification_phase_b_probe and not "
         "qualification_phase_b_renamed; it reports 3",
         {1}},
        {"the create back answered but no marker came", Mode::delete_,
         [&](Script& s) {
             mutated(Mode::delete_, ok)(s);
             s.refreshedRead("phase_b.readback", "logic://markers", markers({"Verse"}));
             s.call("phase_b.restore", "create_marker", tool(ok));
             // The list stays at the 1 row the delete left, so the cleanup finds nothing to
             // remove.
             s.refreshedRead("phase_b.restore_readback", "logic://markers", markers({"Verse"}), 6);
             cleanup(s, {"Verse"}, std::nullopt);
         },
         "phase_b.restore_readback: the list must be back to 2 rows carrying qualification_phase_b_probe and not "
         "qualification_phase_b_renamed; it reports 1",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationSpec& operation = spec(c.mode == Mode::rename ? "navigate.rename_marker" : "navigate.delete_marker");
        Script script;
        // Fills both script.answers, which the child plays back, and script.expected, which the
        // sent calls are compared with. It must run before the child is built from the answers.
        c.steps(script);
        EchoingChild child(script.answers);
        auto outcome = child.transport.runStagedMarkerRecipe(child.session, 100, operation, c.mode);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().description(), violation + c.message);
        const auto sent = child.sent();
        // Catches a call too many, such as a delete where none is due, as well as a missing one.
        EXPECT_EQ(described(sent), script.expected);
        std::vector<std::int64_t> deletes;
        std::optional<std::int64_t> cycleEnd, cleanupStart;
        for (const auto& s : sent) {
            // The prefix covers both the cleanup's deletes and its readings; the exact label below
            // picks out the deletes.
            const bool cleaning = s.label.starts_with("phase_b.cleanup");
            // Overwritten by each call of the cycle, so it ends as the last of those ids plus 1.
            if (!cleaning) cycleEnd = s.id + 1;
            if (cleaning && !cleanupStart) cleanupStart = s.id;
            if (s.label == "phase_b.cleanup") deletes.push_back(s.params.at("index").get<std::int64_t>());
        }
        EXPECT_EQ(deletes, c.deletes);
        // The cleanup's ids start 900 above the cycle's next free one.
        if (cleanupStart) {
            // If the cycle's last id was 104, its next free id is 105 and the cleanup must begin
            // at 1005. The gap keeps the two ranges of ids apart, and a session refuses an id used
            // before.
            EXPECT_EQ(*cleanupStart, *cycleEnd + 900);
        }
    }
}

} // namespace
} // namespace corvane::test::staged_marker_failures
