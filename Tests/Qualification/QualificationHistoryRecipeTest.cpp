// The undo and redo cycle through to its end, against a child whose first track keeps its reference
// across Edit > Undo (the harness issues a new one there, so its served drive only ever shows the
// identity refusal): the staged rename, the history step and its inverse proved by the name, the
// record, the ids used and the cleanup that gives the track its own name back.

#include "EchoingRecipeChild.hpp"

namespace corvane::test::history_recipe {
namespace {

using namespace echoing_child;

const std::string probe = "qualification_phase_b_probe";

/// Each reading is told apart by its "reading" member, so the record's texts can be traced to it.
json tracks(const std::string& firstName, int reading) {
    return {{"source", "ax_live"},
            {"reading", reading},
            {"data", {{{"track_ref", "trk_1"}, {"name", firstName}}, {{"track_ref", "trk_2"}, {"name", "Keys"}}}}};
}
json done(const std::string& step) { return {{"state", "A"}, {"success", true}, {"step", step}}; }

TEST(QualificationHistoryRecipe, AnUndoOrRedoOnTheStagedRenameIsProvedRestoredAndCleanedUp) {
    using Direction = QualificationTransport::HistoryDirection;
    struct Case {
        const char* operation;
        Direction direction;
        std::vector<std::string> names; // what the track reads at each reading of the cycle, in order
        std::int64_t ids;               // used by the cycle itself
        bool cleanupRenames;            // whether the cleanup finds the probe name left
    };
    const Case cases[] = {
        // precondition, staged, pre-state, after undo, after redo
        {"edit.undo", Direction::undo, {"Bass", probe, probe, "Bass", probe}, 13, true},
        // precondition, staged, after the staging undo, pre-state, after redo, after undo
        {"edit.redo", Direction::redo, {"Bass", probe, "Bass", "Bass", probe, "Bass"}, 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const OperationSpec& operation = spec(c.operation);
        const bool undo = c.direction == Direction::undo;
        const std::string inverse = undo ? "redo" : "undo";
        Script script;
        int reading = 0;
        auto trackRead = [&](const std::string& label) {
            script.refreshedRead(label, "logic://tracks", tracks(c.names[std::size_t(reading)], reading));
            ++reading;
        };
        trackRead("phase_b.stage_precondition");
        script.call("phase_b.stage", "rename", tool(done("stage")));
        trackRead("phase_b.stage_readback");
        if (!undo) {
            script.call("phase_b.stage_undo", "undo", tool(done("stage_undo")));
            trackRead("phase_b.stage_undo_readback");
        }
        const int preState = reading;
        trackRead("phase_b.pre_state");
        script.call("phase_b.mutation", operation.command, tool(done("mutation")));
        trackRead("phase_b.readback");
        script.call("phase_b.restore", inverse, tool(done("restore")));
        trackRead("phase_b.restore_readback");
        // The cleanup finds the name the inverse left: the probe after undo's redo, Bass after redo's undo.
        script.refreshedRead("phase_b.cleanup_readback", "logic://tracks", tracks(undo ? probe : "Bass", 90));
        if (c.cleanupRenames) {
            script.call("phase_b.cleanup", "rename", tool(done("cleanup")));
            script.refreshedRead("phase_b.cleanup_readback", "logic://tracks", tracks("Bass", 91));
        }

        EchoingChild child(script.answers);
        auto outcome = child.transport.runHistoryRecipe(child.session, 100, operation, c.direction);
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(outcome->nextID, 100 + c.ids);
        const auto& record = outcome->record;
        EXPECT_EQ(record.operationID, c.operation);
        EXPECT_EQ(json::parse(record.preState), tracks(c.names[std::size_t(preState)], preState));
        EXPECT_EQ(json::parse(record.mutation), done("mutation"));
        EXPECT_EQ(json::parse(record.readback), tracks(c.names[std::size_t(preState + 1)], preState + 1));
        EXPECT_EQ(json::parse(record.restore), done("restore"));
        EXPECT_EQ(json::parse(record.restoreReadback), tracks(c.names[std::size_t(preState + 2)], preState + 2));
        EXPECT_FALSE(record.stagingMutation);
        EXPECT_FALSE(record.stagingReadback);
        // What the case evaluation judges: the name moved, and came back to the pre-state's.
        EXPECT_TRUE(QualificationTransport::mutationEffectObserved(record));
        EXPECT_TRUE(QualificationTransport::compareRestoredState(record));

        const auto sent = child.sent();
        EXPECT_EQ(described(sent), script.expected);
        // The cycle's ids run on from the first; the cleanup's start 900 above where the cycle ended.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const bool cleanup = sent[i].label.starts_with("phase_b.cleanup");
            const std::int64_t first = cleanup ? 100 + c.ids + 900 : 100;
            const std::size_t cycle = std::size_t(c.ids);
            EXPECT_EQ(sent[i].id, first + std::int64_t(cleanup ? i - cycle : i)) << sent[i].label;
            if (sent[i].command == "rename") {
                EXPECT_EQ(sent[i].tool, "logic_tracks");
                EXPECT_EQ(sent[i].params, (json{{"target_ref", "trk_1"}, {"name", cleanup ? "Bass" : probe}}));
            } else if (sent[i].command == "undo" || sent[i].command == "redo") {
                EXPECT_EQ(sent[i].tool, std::string(rawValue(operation.tool)));
                EXPECT_EQ(sent[i].params, json::object());
            }
        }
    }
}

} // namespace
} // namespace corvane::test::history_recipe
