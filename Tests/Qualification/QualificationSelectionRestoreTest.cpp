// The arm cycle writes only onto a selection it made itself, and gives the selection it found back
// however the cycle ends: once, 800 above the ids in use at that moment, and only when it moved a
// single selected row to make its own.

#include "EchoingRecipeChild.hpp"

#include <functional>
#include <optional>

namespace corvane::test::selection_restore {
namespace {

using namespace echoing_child;

const std::string violation = "qualification_transport_protocol_violation:";

/// Two rows: `selected` the one selected row (none when absent), the first one's arm flag as given.
json tracks(std::optional<int> selected, std::optional<bool> armed = false) {
    json rows = json::array();
    for (int i = 0; i < 2; ++i) {
        json row = {{"track_ref", "trk_" + std::to_string(i + 1)}, {"name", i == 0 ? "Bass" : "Keys"},
                    {"isSelected", selected == i}, {"isArmed", false}};
        if (i == 0) {
            if (armed) row["isArmed"] = *armed;
            else row.erase("isArmed");
        }
        rows.push_back(row);
    }
    return {{"source", "ax_live"}, {"data", rows}};
}
const json ok = {{"state", "A"}, {"success", true}};
const json refused = {{"state", "C"}, {"error", "track_not_found"}};

TEST(QualificationSelectionRestore, TheSelectionFoundIsGivenBackWhereverTheArmCycleEnds) {
    // From id 100 with row 1 selected: the precondition takes 100 to 104 (read, select, read), the
    // pre-state 105 and 106, the mutation 107, the readback 108 on, the restore and its reading after it.
    auto owned = [](Script& s) {
        s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(1));
        s.call("phase_b.selection_precondition", "select", tool(ok));
        s.refreshedRead("phase_b.selection_precondition_readback", "logic://tracks", tracks(0));
    };
    auto armed = [&](Script& s, const json& answer) {
        owned(s);
        s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, false));
        s.call("phase_b.mutation", "arm", tool(answer));
    };
    auto restored = [&](Script& s, const json& answer) {
        armed(s, ok);
        s.refreshedRead("phase_b.readback", "logic://tracks", tracks(0, true));
        s.call("phase_b.restore", "arm", tool(answer));
    };
    auto givenBack = [](Script& s) { s.call("phase_b.selection_restore", "select", tool(ok)); };
    struct Case {
        const char* name;
        std::function<void(Script&)> steps;
        std::string message;                    // empty: the cycle passes
        std::optional<std::int64_t> givenBackAt; // the selection restore's id, when one is owed
    };
    const std::string notMoved = "phase_b.readback: isArmed did not move — observed false, expected true; the operation "
                                 "answered: " + ok.dump();
    const std::vector<Case> cases = {
        {"the cycle passes",
         [&](Script& s) {
             restored(s, ok);
             s.refreshedRead("phase_b.restore_readback", "logic://tracks", tracks(0, false));
             givenBack(s);
         },
         "", 913},
        {"the pre-state shows no arm flag",
         [&](Script& s) {
             owned(s);
             s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, std::nullopt));
             givenBack(s);
         },
         "phase_b.pre_state: logic://tracks did not report isArmed for track 0", 905},
        {"the arm refused",
         [&](Script& s) {
             armed(s, refused);
             givenBack(s);
         },
         "phase_b.mutation: tracks.arm refused the real request: " + refused.dump(), 908},
        {"the arm answered without a text",
         [&](Script& s) {
             owned(s);
             s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, false));
             s.call("phase_b.mutation", "arm", empty());
             givenBack(s);
         },
         "phase_b.mutation: missing text content", 908},
        {"the readback shows no arm flag",
         [&](Script& s) {
             armed(s, ok);
             s.refreshedRead("phase_b.readback", "logic://tracks", tracks(0, std::nullopt));
             givenBack(s);
         },
         "phase_b.readback: logic://tracks did not report isArmed for track 0", 908},
        {"the arm never shows: six readings",
         [&](Script& s) {
             armed(s, ok);
             s.refreshedRead("phase_b.readback", "logic://tracks", tracks(0, false), 6);
             givenBack(s);
         },
         notMoved, 920},
        {"the disarm refused",
         [&](Script& s) {
             restored(s, refused);
             givenBack(s);
         },
         "phase_b.restore: tracks.arm refused the restore: " + refused.dump(), 911},
        {"the reading after the disarm shows no arm flag",
         [&](Script& s) {
             restored(s, ok);
             s.refreshedRead("phase_b.restore_readback", "logic://tracks", tracks(0, std::nullopt));
             givenBack(s);
         },
         "phase_b.restore_readback: logic://tracks did not report isArmed for track 0", 911},
        {"the disarm never shows: six readings",
         [&](Script& s) {
             restored(s, ok);
             s.refreshedRead("phase_b.restore_readback", "logic://tracks", tracks(0, true), 6);
             givenBack(s);
         },
         "phase_b.restore_readback: isArmed not restored — observed true, expected false; the restore answered: " + ok.dump(),
         923},
        // Nothing is owed when the cycle moved no selection of anyone's.
        {"the select does not take: nothing was moved",
         [&](Script& s) {
             s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(1));
             s.call("phase_b.selection_precondition", "select", tool(ok));
             s.refreshedRead("phase_b.selection_precondition_readback", "logic://tracks", tracks(1));
         },
         "phase_b.selection_precondition: track 0 is not the selected row (1), and tracks.arm refuses to write onto a "
         "selection it does not own",
         std::nullopt},
        {"row 0 already selected, then the arm refused",
         [&](Script& s) {
             s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(0));
             s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, false));
             s.call("phase_b.mutation", "arm", tool(refused));
         },
         "phase_b.mutation: tracks.arm refused the real request: " + refused.dump(), std::nullopt},
        {"no row selected, then the arm refused",
         [&](Script& s) {
             s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(std::nullopt));
             s.call("phase_b.selection_precondition", "select", tool(ok));
             s.refreshedRead("phase_b.selection_precondition_readback", "logic://tracks", tracks(0));
             s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, false));
             s.call("phase_b.mutation", "arm", tool(refused));
         },
         "phase_b.mutation: tracks.arm refused the real request: " + refused.dump(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        c.steps(script);
        EchoingChild child(script.answers);
        auto outcome = child.transport.runTrackFlagRecipe(child.session, 100, spec("tracks.arm"), "isArmed");
        if (c.message.empty()) {
            ASSERT_TRUE(outcome) << outcome.error().description();
            EXPECT_EQ(outcome->nextID, 113);
        } else {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().description(), violation + c.message);
        }
        const auto sent = child.sent();
        EXPECT_EQ(described(sent), script.expected);
        std::vector<std::pair<std::int64_t, json>> selections;
        for (const auto& s : sent)
            if (s.label == "phase_b.selection_restore") selections.emplace_back(s.id, s.params);
        std::vector<std::pair<std::int64_t, json>> expected;
        if (c.givenBackAt) expected.emplace_back(*c.givenBackAt, json{{"index", 1}});
        EXPECT_EQ(selections, expected);
    }
}

} // namespace
} // namespace corvane::test::selection_restore
