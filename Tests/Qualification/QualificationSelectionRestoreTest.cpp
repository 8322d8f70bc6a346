// The arm cycle writes only onto a selection it made itself, and gives the selection it found back
// however the cycle ends: once, 800 above the ids in use at that moment, and only when it moved a
// single selected row to make its own. The run's own give-back selects the one row it found again
// only while that row still carries the found track, and names a selection of none or several
// tracks that it cannot make again.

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
        // An empty optional equals no index, so tracks(std::nullopt) leaves both rows unselected.
        json row = {{"track_ref", "trk_" + std::to_string(i + 1)}, {"name", i == 0 ? "Bass" : "Keys"},
                    {"isSelected", selected == i}, {"isArmed", false}};
        // Only the first row's flag varies, since track 0 is the one the recipe arms. An empty
        // armed removes the key: the row then reports no flag at all, which the cases below expect
        // to be an error and not a reading of false.
        if (i == 0) {
            if (armed) row["isArmed"] = *armed;
            else row.erase("isArmed");
        }
        rows.push_back(row);
    }
    return {{"source", "ax_live"}, {"data", rows}};
}
// The recipe quotes these answers in its errors, and the expected messages use dump() on the same
// objects to match that text.
const json ok = {{"state", "A"}, {"success", true}};
const json refused = {{"state", "C"}, {"error", "track_not_found"}};

TEST(QualificationSelectionRestore, TheSelectionFoundIsGivenBackWhereverTheArmCycleEnds) {
    // From id 100 with row 1 selected: the precondition takes 100 to 104 (read, select, read), the
    // pre-state 105 and 106, the mutation 107, the readback 108 on, the restore and its reading after it.
    auto owned = [](Script& s) {
        // A refreshed read takes two ids and a call takes one: the first reading is 100 and 101,
        // the select 102, the readback 103 and 104. Row 1 is the selection found, row 0 the track
        // to be armed.
        s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(1));
        s.call("phase_b.selection_precondition", "select", tool(ok));
        s.refreshedRead("phase_b.selection_precondition_readback", "logic://tracks", tracks(0));
    };
    // These builders stack up: armed plays owned first and restored plays armed first, each ending
    // with the answer it is given. They are captured by reference, so the cases can run only while
    // this test body's locals exist.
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
    // Comes last in every case that owes a give-back, after the step that decided how the cycle
    // ended.
    auto givenBack = [](Script& s) { s.call("phase_b.selection_restore", "select", tool(ok)); };
    struct Case {
        const char* name;
        std::function<void(Script&)> steps;
        std::string message;                    // empty: the cycle passes
        std::optional<std::int64_t> givenBackAt; // the selection restore's id, when one is owed
    };
    const std::string notMoved = "phase_b.readback: isArmed did not move — observed false, expected true; the operation "
                                 "answered: " + ok.dump();
    // Each give-back id is 800 plus the next id the cycle would have used. A full cycle ends at
    // 112, so the give-back goes out at 913; a refusal at 107 or 110 gives 908 or 911. A reading
    // with no arm flag does not advance the count, though its two requests were sent: the
    // pre-state used 105 and 106, yet the give-back is 905.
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
             // No retry here: a row without the flag ends the readback at the first reading,
             // unlike a flag that is present but has the wrong value.
             s.refreshedRead("phase_b.readback", "logic://tracks", tracks(0, std::nullopt));
             givenBack(s);
         },
         "phase_b.readback: logic://tracks did not report isArmed for track 0", 908},
        {"the arm never shows: six readings",
         [&](Script& s) {
             armed(s, ok);
             // Six readings use twelve ids, 108 to 119, so the count stands at 120 and the
             // give-back goes out at 920.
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
             // The second reading still shows row 1, so the cycle stops before any arm request and
             // owes no give-back.
             s.refreshedRead("phase_b.selection_precondition_readback", "logic://tracks", tracks(1));
         },
         "phase_b.selection_precondition: track 0 is not the selected row (1), and tracks.arm refuses to write onto a "
         "selection it does not own",
         std::nullopt},
        {"row 0 already selected, then the arm refused",
         [&](Script& s) {
             // Row 0 is already the selection, so no select is sent and the pre-state follows
             // directly.
             s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(0));
             s.refreshedRead("phase_b.pre_state", "logic://tracks", tracks(0, false));
             s.call("phase_b.mutation", "arm", tool(refused));
         },
         "phase_b.mutation: tracks.arm refused the real request: " + refused.dump(), std::nullopt},
        {"no row selected, then the arm refused",
         [&](Script& s) {
             s.refreshedRead("phase_b.selection_precondition", "logic://tracks", tracks(std::nullopt));
             // The select does take here, but with no row selected at the start there is no single
             // selection to return to.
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
        // The steps must run before the child is built, because they fill both the answers it is
        // given and the requests expected of it.
        c.steps(script);
        EchoingChild child(script.answers);
        auto outcome = child.transport.runTrackFlagRecipe(child.session, 100, spec("tracks.arm"), "isArmed");
        if (c.message.empty()) {
            ASSERT_TRUE(outcome) << outcome.error().description();
            // Ids 100 to 112 make up the cycle; the give-back's 913 lies outside this count and
            // does not move it.
            EXPECT_EQ(outcome->nextID, 113);
        } else {
            ASSERT_FALSE(outcome);
            // The give-back leaves the first error as it was: the description names the step that
            // failed, not the selection restore that followed.
            EXPECT_EQ(outcome.error().description(), violation + c.message);
        }
        const auto sent = child.sent();
        EXPECT_EQ(described(sent), script.expected);
        std::vector<std::pair<std::int64_t, json>> selections;
        for (const auto& s : sent)
            if (s.label == "phase_b.selection_restore") selections.emplace_back(s.id, s.params);
        // Row 1 is the selection found in each case that owes one, so the index is fixed. Where
        // none is owed the list stays empty, and a stray give-back fails the comparison.
        std::vector<std::pair<std::int64_t, json>> expected;
        if (c.givenBackAt) expected.emplace_back(*c.givenBackAt, json{{"index", 1}});
        EXPECT_EQ(selections, expected);
    }
}

} // namespace
} // namespace corvane::test::selection_restore

namespace corvane::test::selection_restore {
namespace {

/// Rows whose references and selection flags are given, in order.
json rows(const std::vector<std::pair<std::string, bool>>& refsAndSelected) {
    // An explicit array stays an array when no rows are given; a plain json would be null.
    json data = json::array();
    for (const auto& [ref, selected] : refsAndSelected) data.push_back({{"track_ref", ref}, {"isSelected", selected}});
    return {{"source", "ax_live"}, {"data", data}};
}

TEST(QualificationSelectionRestore, TheRunGivesBackTheSelectionItFoundOrSaysWhyItCannot) {
    using Found = QualificationTransport::FoundState;
    using Row = Found::SelectedRow;
    const std::string cannot = "; one track at a time cannot give that selection back";
    struct Case {
        const char* name;
        // Index and track reference together: the index is what a select is sent with, the
        // reference is what shows that the row still holds the same track.
        std::vector<Row> found;
        json now; // logic://tracks at the give-back
        std::vector<Answer> after; // the answers to the requests after that reading
        std::string message;       // empty: given back
        std::vector<json> selects; // the params of the selects sent
    };
    // The outcome depends on what was found and what is selected now. Equal selections send
    // nothing. One found track is selected by its index, provided the row there still carries its
    // reference: with trk_9 or no row at index 1, nothing is sent. None or several cannot be
    // rebuilt by selecting one track, so a difference there is reported and left alone.
    const std::vector<Case> cases = {
        {"none found, none now", {}, rows({{"trk_1", false}, {"trk_2", false}}), {}, "", {}},
        {"none found, one now", {}, rows({{"trk_1", true}, {"trk_2", false}}), {},
         "run_restore.selection: the run found no track selected and leaves track 0 selected" + cannot, {}},
        {"two found, one now", {{0, "trk_1"}, {1, "trk_2"}}, rows({{"trk_1", true}, {"trk_2", false}}), {},
         "run_restore.selection: the run found tracks 0 and 1 selected and leaves track 0 selected" + cannot, {}},
        {"two found, the same two now", {{0, "trk_1"}, {1, "trk_2"}}, rows({{"trk_1", true}, {"trk_2", true}}), {}, "", {}},
        {"one found, one of two now", {{1, "trk_2"}}, rows({{"trk_1", true}, {"trk_2", true}}),
         {tool(ok), tool(refreshed), read("logic://tracks", rows({{"trk_1", false}, {"trk_2", true}}))},
         "",
         {json{{"index", 1}}}},
        {"one found, another now: selected again",
         {{1, "trk_2"}},
         rows({{"trk_1", true}, {"trk_2", false}}),
         {tool(ok), tool(refreshed), read("logic://tracks", rows({{"trk_1", false}, {"trk_2", true}}))},
         "",
         {json{{"index", 1}}}},
        {"one found, its row now another track: withheld", {{1, "trk_2"}}, rows({{"trk_1", true}, {"trk_9", false}}), {},
         "run_restore.readback: track 1 no longer carries its reference; selection withheld", {}},
        {"one found, still selected", {{1, "trk_2"}}, rows({{"trk_1", false}, {"trk_2", true}}), {}, "", {}},
        {"one found, its row gone: withheld", {{1, "trk_2"}}, rows({{"trk_1", true}}), {},
         "run_restore.readback: track 1 no longer carries its reference; selection withheld", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case begins with a refresh and one reading of the tracks; a case that selects adds
        // the select's answer and a second refresh and reading.
        std::vector<Answer> answers = {tool(refreshed), read("logic://tracks", c.now)};
        answers.insert(answers.end(), c.after.begin(), c.after.end());
        EchoingChild child(answers);
        Found found;
        found.selection = c.found;
        const auto failure = child.transport.giveBackFoundState(child.session, found);
        EXPECT_EQ(failure.value_or(""), c.message);
        std::vector<json> selects;
        for (const auto& s : child.sent())
            if (s.command == "select") selects.push_back(s.params);
        // Compared even when a message is expected, so a withheld selection is shown to have sent
        // no select.
        EXPECT_EQ(selects, c.selects);
    }
}

} // namespace
} // namespace corvane::test::selection_restore
