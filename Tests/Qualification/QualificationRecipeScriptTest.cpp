// The recipes' readers and their harder paths against scripted children that answer each request
// in order with a canned line: motion sampling by tempo, the project identity's checks, the exact
// step's owned-position cleanup, the value recipe's compensation, and the waiting reads on virtual
// time.

#include "FakeQualificationChild.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test::recipe_script {
namespace {

using json = nlohmann::json;
using Direction = QualificationWireFrame::Direction;

// The body is always dumped, so a plain string would arrive with its quotes. Unless a case passes
// true, isError is written as false, and a refusal then shows only in the body's own fields.
std::string toolLine(std::int64_t id, const json& text, bool isError = false) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"result", {{"content", {{{"type", "text"}, {"text", text.dump()}}}}, {"isError", isError}}}}
        .dump();
}
// The body travels as a string inside the first `contents` entry, so the reader has to parse
// twice: the answer line, then its text.
std::string readLine(std::int64_t id, const std::string& uri, const json& body) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"contents", {{{"uri", uri}, {"text", body.dump()}}}}}}}.dump();
}
/// A child that answers the requests it reads, in order, with `lines`, then waits for its input to end.
std::string answering(const std::vector<std::string>& lines) {
    std::string body;
    // Answers are matched to requests by order alone. A recipe that sends one request more or less
    // gets lines with the wrong ids from there on.
    for (const auto& line : lines) body += "read request\nprintf '%s\\n' '" + line + "'\n";
    return body + "while read more; do :; done";
}

const OperationSpec& spec(std::string_view raw) {
    // A linear search by raw name. An unknown name throws, so a renamed operation stops the test
    // at once instead of running it with the wrong spec.
    for (const auto& row : OperationRegistry::specs())
        if (rawValue(row.id) == raw) return row;
    throw std::runtime_error("no operation " + std::string(raw));
}

/// One child, one transport on virtual time: `run` gets both once the child started.
struct Scripted {
    // `child` must stay declared before `session`: members are built in this order and the session
    // is made from child.request(). Destruction runs the other way, so the session goes first.
    FakeQualificationChild child;
    QualificationSubprocessSession session;
    QualificationTransport transport;
    std::vector<std::chrono::nanoseconds> sleeps;
    explicit Scripted(const std::vector<std::string>& lines)
        : child(answering(lines)), session(child.request(), 5, 1) {
        // A pause is only recorded, so waiting recipes finish at once and the tests can compare
        // the exact pauses. The lambda holds `this`, so a Scripted must stay where it was built.
        transport.runtime.sleep = [this](std::chrono::nanoseconds pause) { sleeps.push_back(pause); };
        // The clock stands still at two seconds past midnight, and recorded pauses do not advance
        // it. The ages in the identity cases are counted from this instant.
        transport.runtime.now = [] { return *parseISO8601Fractional("2026-01-01T00:00:02.000Z"); };
        // A fatal ASSERT cannot be used in a constructor, so a failed launch is noted and the test
        // body still runs.
        EXPECT_TRUE(session.launch());
    }
    ~Scripted() { (void)session.shutdown(); }
    // Ends the session before it reads the transcript, so call it after the recipe is done. It
    // returns the label and id of each request in sending order and leaves the answers out.
    std::vector<std::pair<std::string, std::int64_t>> requests() {
        (void)session.shutdown();
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& frame : session.framesTranscript())
            if (frame.direction == Direction::request)
                out.emplace_back(frame.operationID, json::parse(frame.payload)["id"].get<std::int64_t>());
        return out;
    }
};

const std::string refreshed = R"({"state":"A","success":true})";

// The tempo and the position each appear in two places and are kept equal here.
json transportBody(bool playing, const std::string& position, double tempo = 120, json extra = json::object()) {
    json body = {{"source", "ax_live"},
                 {"cache_age_sec", 1},
                 {"observed_tempo", tempo},
                 {"data",
                  {{"state",
                    {{"isPlaying", playing},
                     {"isRecording", false},
                     {"observedCycleEnabled", false},
                     {"tempo", tempo},
                     {"position", position},
                     {"positionReadback",
                      {{"value", position}, {"observedComponents", {"bar", "beat", "subdivision", "tick"}}}}}}}}};
    // `extra` replaces or adds top-level keys only; nothing inside `data` can be changed through
    // it.
    for (auto& [key, value] : extra.items()) body[key] = value;
    return body;
}

// Playing is not the same as moving: a transport that reports isPlaying is read twice, and only a
// changed position makes it "moving". A stopped one needs a single reading and no pause.
TEST(QualificationRecipeScript, MotionIsSampledAGapApartThatTheTempoGives) {
    const std::string prefix = "qualification_transport_protocol_violation:phase_b.readback: ";
    struct Case {
        const char* name;
        json first;
        std::optional<json> second;
        std::string expected; // the motion, or the error
        std::vector<std::chrono::nanoseconds> sleeps;
    };
    const Case cases[] = {
        {"stopped: one reading", transportBody(false, "9.1.1.1"), std::nullopt, "stopped", {}},
        {"120 bpm: a second apart", transportBody(true, "9.1.1.1"), transportBody(true, "9.3.1.1"), "moving",
         {std::chrono::seconds(1)}},
        {"50 bpm: a second and a half", transportBody(true, "9.1.1.1", 50), transportBody(true, "9.1.1.1", 50), "paused",
         {std::chrono::milliseconds(1500)}},
        {"10 bpm: no gap can prove it", transportBody(true, "9.1.1.1", 10), std::nullopt, prefix + "transport motion tempo unavailable",
         {}},
        {"Play went out between the readings", transportBody(true, "9.1.1.1"), transportBody(false, "9.2.1.1"),
         prefix + "Play changed while observing motion", {std::chrono::seconds(1)}},
        {"a polled reading", transportBody(true, "9.1.1.1", 120, {{"source", "ax_poll"}}), std::nullopt,
         prefix + "logic://transport/state did not report observed isPlaying", {}},
        {"an unverified reading", transportBody(false, "9.1.1.1", 120, {{"unverified", true}}), std::nullopt,
         prefix + "logic://transport/state did not report observed isPlaying", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One sample takes two ids, a refresh and then a read: 10 and 11 for the first, 12 and 13
        // for the second.
        std::vector<std::string> lines = {toolLine(10, json::parse(refreshed)), readLine(11, "logic://transport/state", c.first)};
        if (c.second) {
            lines.push_back(toolLine(12, json::parse(refreshed)));
            lines.push_back(readLine(13, "logic://transport/state", *c.second));
        }
        Scripted child(lines);
        std::int64_t counter = 10;
        auto motion = child.transport.sampleTransportMotion(child.session, counter, "phase_b.readback");
        // Indexed by the numeric value of the motion, so this order has to follow the order of the
        // enumerators.
        const char* names[] = {"stopped", "paused", "moving"};
        EXPECT_EQ(motion ? std::string(names[int(motion->motion)]) : motion.error().description(), c.expected);
        EXPECT_EQ(child.sleeps, c.sleeps);
        // Cases that end in an error or after one reading have no pair of samples to inspect.
        if (motion && c.second) {
            const json document = json::parse(motion->text);
            EXPECT_EQ(document["qualification_motion_samples"].size(), 2u);
            // The recorded pause is in nanoseconds, so dividing by 1e6 gives milliseconds:
            // 1,500,000,000 becomes 1500.
            EXPECT_EQ(document["qualification_motion_gap_ms"].get<double>(), double(c.sleeps[0].count()) / 1e6);
            // The counter is advanced in place. Starting at 10, two samples of two ids each leave
            // it at 14, the next free id.
            EXPECT_EQ(counter, 14);
        }
    }
}

// `extra` is merged into the top level and `data` into the nested object, so a case can spoil one
// field and leave the others valid.
json projectInfo(json extra = json::object(), json data = json::object()) {
    json body = {{"source", "ax_live"},
                 {"cache_age_sec", 1},
                 {"identity_source", "current_document_project_file"},
                 {"identity_fetched_at", "2026-01-01T00:00:00.000Z"},
                 {"data", {{"project_ref", "prj_1"}, {"filePath", "/music/Song.logicx"}}}};
    for (auto& [key, value] : extra.items()) body[key] = value;
    for (auto& [key, value] : data.items()) body["data"][key] = value;
    return body;
}

TEST(QualificationRecipeScript, TheProjectIdentityCountsOnlyWhenFreshAndLive) {
    const std::string unavailable = "qualification_transport_protocol_violation:phase_b.readback.project_after: current project "
                                    "identity unavailable";
    struct Case {
        const char* name;
        json body;
        std::string expected; // the project_ref, or the error
    };
    // The clock reads 00:00:02, so 23:59:37 is 25 s old and still counts, while 23:59:36 is 26 s
    // old and does not. 00:00:03 lies one second ahead and is refused as well. The timestamp
    // without fractions would be only 2 s old, so it is its form that fails.
    const Case cases[] = {
        {"fresh", projectInfo(), "prj_1"},
        {"25 s old, the short ceiling", projectInfo({{"identity_fetched_at", "2025-12-31T23:59:37.000Z"}}), "prj_1"},
        {"older than the ceiling", projectInfo({{"identity_fetched_at", "2025-12-31T23:59:36.000Z"}}), unavailable},
        {"fetched in the future", projectInfo({{"identity_fetched_at", "2026-01-01T00:00:03.000Z"}}), unavailable},
        {"a timestamp without fractions", projectInfo({{"identity_fetched_at", "2026-01-01T00:00:00Z"}}), unavailable},
        {"another identity source", projectInfo({{"identity_source", "window_title"}}), unavailable},
        {"a reference of another kind", projectInfo({}, {{"project_ref", "trk_1"}}), unavailable},
        {"an empty file path", projectInfo({}, {{"filePath", ""}}), unavailable},
        {"a cached body", projectInfo({{"source", "cache"}}), unavailable},
        {"an occluded body", projectInfo({{"ax_occluded", true}}), unavailable},
        {"no cache age", projectInfo({{"cache_age_sec", nullptr}}), unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted child({readLine(10, "logic://project/info", c.body)});
        std::int64_t counter = 10;
        auto identity = child.transport.readCurrentProjectIdentity("phase_b.readback.project_after", child.session, counter,
                                                                   spec("transport.fast_forward"));
        EXPECT_EQ(identity ? identity->projectRef : identity.error().description(), c.expected);
        // The identity read takes one id whether it succeeds or not, and sends no refresh of its
        // own.
        EXPECT_EQ(counter, 11);
    }
}

// The answers of one fresh stopped position read from `id`: refresh, identity, transport, identity.
std::vector<std::string> freshRead(std::int64_t id, const std::string& position) {
    // Takes four ids, `id` to `id + 3`, so the next answer in a script starts at `id + 4`. The
    // project is read on both sides of the position. The transport is stopped, so one reading of
    // it is enough.
    return {toolLine(id, json::parse(refreshed)), readLine(id + 1, "logic://project/info", projectInfo()),
            readLine(id + 2, "logic://transport/state", transportBody(false, position)),
            readLine(id + 3, "logic://project/info", projectInfo())};
}

TEST(QualificationRecipeScript, AFailedStepMovesThePlayheadBackOnlyFromWhereTheCycleLeftIt) {
    const json verified = {{"state", "A"}, {"verified", true}, {"success", true}};
    struct Case {
        const char* name;
        std::string readback;                  // where the step left the playhead
        std::optional<std::string> foundLater; // the cleanup's first reading, when there is one
        std::string expected;
        std::vector<std::string> cleanup; // the cleanup's refreshes and writes, in order
    };
    const std::string mismatch = "qualification_transport_protocol_violation:phase_b.readback: exact directional step mismatch";
    const Case cases[] = {
        {"the step did nothing: the cycle still owns the boundary", "12.1.1.1", "12.1.1.1",
         // The cleanup's verdict follows the first failure's whole description.
         "qualification_transport_protocol_violation:" + mismatch + " | staged cleanup independently restored original position",
         {"phase_b.cleanup_pre_state.refresh", "phase_b.cleanup", "phase_b.cleanup_readback.refresh"}},
        {"someone moved it meanwhile", "12.1.1.1", "15.1.1.1",
         "qualification_transport_protocol_violation:" + mismatch +
             " | qualification_transport_protocol_violation:staged cleanup withheld: position no longer owned",
         {"phase_b.cleanup_pre_state.refresh"}},
        {"two bars: not a position this cycle owns", "14.1.1.1", std::nullopt, mismatch, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids run 10 to 13 for the original position, 14 for the write to the boundary, 15 to
        // 18 for its readback, 19 for the step and 20 to 23 for the step's readback.
        std::vector<std::string> lines = freshRead(10, "12.3.1.1");
        lines.push_back(toolLine(14, verified));
        for (auto& line : freshRead(15, "12.1.1.1")) lines.push_back(line);
        lines.push_back(toolLine(19, {{"state", "A"}, {"success", true}}));
        for (auto& line : freshRead(20, c.readback)) lines.push_back(line);
        // The cleanup reads under 24 to 27, writes under 28 and reads back under 29 to 32. The
        // withheld case is given the later answers too, so a write sent by mistake would be
        // answered and would show up in the labels.
        if (c.foundLater) {
            for (auto& line : freshRead(24, *c.foundLater)) lines.push_back(line);
            lines.push_back(toolLine(28, verified));
            for (auto& line : freshRead(29, "12.3.1.1")) lines.push_back(line);
        }
        Scripted child(lines);
        auto outcome = child.transport.runExactPositionRecipe(child.session, 10, spec("transport.fast_forward"), +1);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().description(), c.expected);
        // Ids up to 23 belong to the recipe itself. Of the later ones only refreshes and the write
        // are kept, which leaves one label per position read.
        std::vector<std::string> cleanup;
        for (const auto& [label, id] : child.requests())
            if (id > 23 && (label.ends_with(".refresh") || label == "phase_b.cleanup")) cleanup.push_back(label);
        EXPECT_EQ(cleanup, c.cleanup);
    }
}

// `data` is a list with a single track, so row 0 is the only row and its `track_ref` tells whether
// it is still the same track.
json tracksBody(double volume, const std::string& ref = "trk_1") {
    return {{"source", "ax_live"}, {"data", {{{"track_ref", ref}, {"name", "Bass"}, {"volume", volume}, {"isMuted", false}}}}};
}

// The refusal is read from the body: the answers carry isError false and state C. Only an explicit
// write_attempted of false rules out a landed write; when the field is true or absent, the recipe
// sends the old value back.
TEST(QualificationRecipeScript, AValueWriteThatMayHaveLandedIsPutBackByReference) {
    struct Case {
        const char* name;
        json mutation;
        std::vector<std::string> after; // the answers after the mutation
        std::string suffix;             // what the refusal ends with
    };
    // The compensation takes id 13, its refresh 14 and its re-read 15. The last case reads the
    // expected 0.5, but from trk_2, so the value proves nothing about trk_1. Object keys are
    // dumped in alphabetical order, which is why "error" precedes "state" in the quoted refusal.
    const Case cases[] = {
        {"refused without a write", {{"state", "C"}, {"write_attempted", false}}, {}, R"("write_attempted":false})"},
        {"refused after a write", {{"state", "C"}, {"write_attempted", true}},
         {toolLine(13, {{"state", "A"}}), toolLine(14, json::parse(refreshed)), readLine(15, "logic://tracks", tracksBody(0.5))},
         " | compensating restore: LANDED, volume re-read at 0.5"},
        {"refused, unsure, and the compensation refused too", {{"state", "C"}},
         {toolLine(13, {{"state", "C"}, {"error", "busy"}})},
         R"( | compensating restore: REFUSED, volume may still be moved: {"error":"busy","state":"C"})"},
        {"the compensation reads another track in row 0", {{"state", "C"}},
         {toolLine(13, {{"state", "A"}}), toolLine(14, json::parse(refreshed)),
          readLine(15, "logic://tracks", tracksBody(0.5, "trk_2"))},
         " | compensating restore: sent and re-read, but row 0 now holds trk_2 rather than trk_1, so this reading does not "
         "describe the track that was moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = {toolLine(10, json::parse(refreshed)), readLine(11, "logic://tracks", tracksBody(0.5)),
                                          toolLine(12, c.mutation)};
        lines.insert(lines.end(), c.after.begin(), c.after.end());
        Scripted child(lines);
        auto outcome = child.transport.runTrackValueRecipe(child.session, 10, spec("mixer.set_volume"), "volume");
        // The recipe fails in each case, even when the compensation landed: restoring the old
        // value does not turn a refused mutation into a success.
        ASSERT_FALSE(outcome);
        const std::string text = outcome.error().description();
        EXPECT_TRUE(text.starts_with("qualification_transport_protocol_violation:phase_b.mutation: mixer.set_volume refused the "
                                     "real request: "))
            << text;
        EXPECT_TRUE(text.ends_with(c.suffix)) << text;
        // Counts the compensating requests. There is one wherever answers follow the mutation, so
        // a refused compensation is not tried again.
        std::size_t compensations = 0;
        for (const auto& [label, id] : child.requests()) compensations += label == "phase_b.compensate";
        EXPECT_EQ(compensations, c.after.empty() ? 0u : 1u);
    }
}

TEST(QualificationRecipeScript, WaitingReadsPauseOnTheInjectedClockAndHandBackTheLast) {
    std::vector<std::string> flagLines, markerLines;
    // Six rounds of a refresh and a read use the ids 10 to 21. The flag stays false and the marker
    // text never parses, so neither wait is met and both run to their limit.
    for (std::int64_t k = 0; k < 6; ++k) {
        flagLines.push_back(toolLine(10 + 2 * k, json::parse(refreshed)));
        flagLines.push_back(readLine(11 + 2 * k, "logic://tracks", tracksBody(0.5)));
        markerLines.push_back(toolLine(10 + 2 * k, json::parse(refreshed)));
        // Not JSON: an empty list, which never shows the name waited for.
        markerLines.push_back(json{{"jsonrpc", "2.0"},
                                   {"id", 11 + 2 * k},
                                   {"result", {{"contents", {{{"uri", "logic://markers"}, {"text", "not json"}}}}}}}
                                  .dump());
    }
    {
        Scripted child(flagLines);
        auto flag = child.transport.readRefreshedTrackFlag(child.session, 10, 0, "isMuted", "phase_b.readback", true);
        ASSERT_TRUE(flag) << flag.error().description();
        // Running out of reads is not an error: the last reading is handed back, and the caller
        // has to compare it with what it waited for.
        EXPECT_FALSE(flag->value);
        EXPECT_EQ(flag->idsUsed, 12);
        // Six reads have five pauses between them; there is none after the last.
        EXPECT_EQ(child.sleeps, std::vector<std::chrono::nanoseconds>(5, std::chrono::milliseconds(800)));
    }
    {
        Scripted child(markerLines);
        auto markers = child.transport.readRefreshedMarkers(
            child.session, 10, QualificationTransport::MarkerListExpectation::names({"qualification_phase_b_probe"}, {}),
            "phase_b.readback");
        ASSERT_TRUE(markers) << markers.error().description();
        // Text that does not parse counts as an empty list, not as a failed read.
        EXPECT_EQ(markers->count, 0);
        EXPECT_EQ(markers->idsUsed, 12);
        EXPECT_EQ(child.sleeps, std::vector<std::chrono::nanoseconds>(5, std::chrono::milliseconds(800)));
    }
    // Without an expectation: one read, no pause.
    Scripted once(flagLines);
    auto flag = once.transport.readRefreshedTrackFlag(once.session, 10, 0, "isMuted", "phase_b.pre_state", std::nullopt);
    ASSERT_TRUE(flag);
    // One refresh and one read. The other scripted answers stay unused, so the count comes from
    // the recipe and not from the script running out.
    EXPECT_EQ(flag->idsUsed, 2);
    EXPECT_TRUE(once.sleeps.empty());
}

// The cache can hand back the list it read before a delete: an index from it would name whatever row
// moved up, a user's marker. The cleanup deletes again only from a list read after its delete.
TEST(QualificationRecipeScript, TheProbeCleanupDeletesOnlyFromAListReadAfterItsLastDelete) {
    // `fetchedAt` is what tells two readings apart. A list repeated with the same stamp plays the
    // part of the cache handing back its old reading.
    const auto list = [](const std::string& fetchedAt, const std::vector<std::string>& names) {
        json rows = json::array();
        for (const auto& n : names) rows.push_back({{"name", n}});
        return json{{"fetched_at", fetchedAt}, {"readable", true}, {"data", rows}};
    };
    const std::string probe = "qualification_phase_b_probe";
    // `deleteAfter` holds positions in `readings` and only places the delete answers in the
    // script, while `deletes` holds the marker rows expected in the requests.
    struct Case {
        const char* name;
        std::vector<json> readings;   // the lists the cleanup's reads get, in order
        std::vector<std::size_t> deleteAfter; // the readings each delete follows
        std::vector<std::int64_t> deletes;    // the indices it deletes, in order
    };
    const json first = list("T1", {"Intro", probe, probe, "Verse"});
    // The probes sit in rows 1 and 2. After row 1 is deleted the second probe moves up, so the T2
    // list gives index 1 again, while the old list would give 2, by then the row of "Verse". Seven
    // readings in the first case are the initial one and six waits.
    const std::vector<Case> cases = {
        {"the cache never reads again: one delete, then six waiting reads and no guess",
         {first, first, first, first, first, first, first},
         {0},
         {1}},
        {"a newer list after each delete", {first, list("T2", {"Intro", probe, "Verse"}), list("T3", {"Intro", "Verse"})}, {0, 1}, {1, 1}},
        {"the newer list arrives on the third waiting read", {first, first, first, list("T2", {"Intro", "Verse"})}, {0}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids from 100 + 900: each read takes a refresh and a read, each delete one id.
        std::vector<std::string> lines;
        std::int64_t id = 1000;
        // With one delete after reading 0, the refresh is 1000, the read 1001, the delete 1002 and
        // the next refresh 1003.
        for (std::size_t r = 0; r < c.readings.size(); ++r) {
            lines.push_back(toolLine(id++, json::parse(refreshed)));
            lines.push_back(readLine(id++, "logic://markers", c.readings[r]));
            if (std::ranges::find(c.deleteAfter, r) != c.deleteAfter.end())
                lines.push_back(toolLine(id++, json{{"state", "A"}, {"success", true}}));
        }
        Scripted child(lines);
        child.transport.removeProbeMarkers(100, child.session, probe, spec("navigate.goto_marker"));
        std::vector<std::int64_t> indices;
        (void)child.session.shutdown();
        for (const auto& frame : child.session.framesTranscript()) {
            // Deletes carry exactly this label and the reads a different one, so the comparison
            // must stay exact and not become a prefix match.
            if (frame.direction != Direction::request || frame.operationID != "phase_b.cleanup") continue;
            const json request = json::parse(frame.payload);
            EXPECT_EQ(request["params"]["arguments"]["command"], "delete_marker");
            indices.push_back(request["params"]["arguments"]["params"]["index"].get<std::int64_t>());
        }
        EXPECT_EQ(indices, c.deletes);
        std::size_t reads = 0;
        for (const auto& [label, _] : child.requests())
            if (label == "phase_b.cleanup_readback") ++reads;
        // The number of reads must match too: the cleanup stops once a newer list shows no probe,
        // and otherwise after its sixth waiting read.
        EXPECT_EQ(reads, c.readings.size());
    }
}

TEST(QualificationRecipeScript, MarkerRowsAreFoundByNameInListOrder) {
    const std::string text =
        R"({"data":[{"name":"Intro"},{"id":7},{"name":"qualification_phase_b_probe"},{"name":"qualification_phase_b_probe"}]})";
    // The row without a name still counts as a row, so the first probe is at 2 and not at 1. Of
    // two equal names the first wins.
    EXPECT_EQ(QualificationTransport::markerRowIndex("qualification_phase_b_probe", text), 2);
    EXPECT_EQ(QualificationTransport::markerRowIndex("Intro", text), 0);
    // Names are compared with case. No match, text that is not JSON and a document without `data`
    // all give no index, so a caller cannot mistake them for row 0.
    EXPECT_EQ(QualificationTransport::markerRowIndex("intro", text), std::nullopt);
    EXPECT_EQ(QualificationTransport::markerRowIndex("Intro", "not json"), std::nullopt);
    EXPECT_EQ(QualificationTransport::markerRowIndex("Intro", R"({"rows":[{"name":"Intro"}]})"), std::nullopt);
}

} // namespace
} // namespace corvane::test::recipe_script
