// The write mode and front-document check against real files and links, the target track check on
// the simulated Logic Pro (names compared as bytes, a name carried by two tracks), and the acquired
// context check after a read, with and without a saga's lease.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedTargetChecks.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"
#include "Tracks/TracksFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginChecks;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const std::string kOperation = "logic_plugins.set_param_verified";
// Handed to the checks as an opaque description of the target. Refusals must return it unchanged,
// except that a project mismatch adds its two paths.
const json kTarget = {{"plugin_id_requested", "Gain"}, {"track_index", 0}};

// A project package, a link to it, and a second project, in a fresh directory without links above it.
struct Projects {
    fs::path dir;
    std::string song, link, other;
    Projects() {
        // Resolving the temporary directory first leaves the link made below as the only one on
        // the path. The process id keeps test programs running at the same time apart.
        dir = fs::canonical(fs::temp_directory_path()) / ("corvane-front-" + std::to_string(::getpid()));
        // Process ids are reused, so a directory left by an interrupted earlier run may already
        // exist and would make the link creation fail.
        fs::remove_all(dir);
        // A project is a package, that is a directory, so empty directories are enough here. This
        // call also creates the parent.
        fs::create_directories(dir / "Song.logicx");
        fs::create_directories(dir / "Other.logicx");
        // The existing target comes first and the new link second.
        fs::create_directory_symlink(dir / "Song.logicx", dir / "Linked.logicx");
        song = (dir / "Song.logicx").string();
        link = (dir / "Linked.logicx").string();
        other = (dir / "Other.logicx").string();
    }
    // The overload with an error code doesn't throw. A failed cleanup must not raise an exception
    // out of a destructor, which would end the test program.
    ~Projects() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

} // namespace

TEST(FrontDocumentCheck, TheExpectedDuplicateMustBeInFront) {
    Projects p;
    using Path = std::optional<std::string>;
    // The paths are optional because a missing expected path and an unreadable front document are
    // separate cases with separate answers.
    struct Case {
        const char* name;
        std::string mode;
        Path expected;
        Path front;       // what the reader answers
        bool reads;       // whether the reader is asked
        const char* error; // nullptr: passes
        const char* observed;
    };
    const char* mismatch = "front document path did not match project_expected_path";
    // The accepted rows spell one project in several ways: through a link on either side, with a
    // trailing slash, or with /private in front on either side. The refused ones also show the
    // order: mode first and compared exactly, then the presence of an expected path, and the front
    // document last. A path made only of blanks counts as absent.
    const std::vector<Case> cases{
        {"the same file", "duplicate_applyback", p.song, p.song, true, nullptr, nullptr},
        {"through a link", "duplicate_applyback", p.link, p.song, true, nullptr, nullptr},
        {"the front document through a link", "duplicate_applyback", p.song, p.link, true, nullptr, nullptr},
        {"a trailing slash", "duplicate_applyback", p.song + "/", p.song, true, nullptr, nullptr},
        {"a leading /private", "duplicate_applyback", "/private" + p.song, p.song, true, nullptr, nullptr},
        {"the front document under /private", "duplicate_applyback", p.song, "/private" + p.song, true, nullptr,
         nullptr},
        {"another project in front", "duplicate_applyback", p.song, p.other, true, "project_identity_mismatch",
         mismatch},
        {"no document in front", "duplicate_applyback", p.song, std::nullopt, true, "project_identity_mismatch",
         "no front document path could be read"},
        {"mode in other letters", "Duplicate_Applyback", p.song, p.song, false, "unsupported_mode",
         "mode 'Duplicate_Applyback' is not supported in Release 1 (only duplicate_applyback)"},
        {"mode with a leading blank", " duplicate_applyback", p.song, p.song, false, "unsupported_mode",
         "mode ' duplicate_applyback' is not supported in Release 1 (only duplicate_applyback)"},
        {"no mode", "", p.song, p.song, false, "unsupported_mode",
         "mode '' is not supported in Release 1 (only duplicate_applyback)"},
        {"no expected path", "duplicate_applyback", std::nullopt, p.song, false, "project_path_required",
         "project_expected_path was not provided for a duplicate_applyback mutating op"},
        {"an expected path of blanks", "duplicate_applyback", std::string(" \t\n "), p.song, false,
         "project_path_required", "project_expected_path was not provided for a duplicate_applyback mutating op"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        // The reader is a callback, so the check itself decides if and when the front document is
        // asked for. The counter makes that decision visible.
        auto answer = verifyWriteModeAndFrontDocument(kOperation, c.mode, c.expected, kTarget, [&] {
            ++reads;
            return c.front;
        });
        // Exactly one read when the request gets that far, and none when mode or expected path
        // already settle the answer.
        EXPECT_EQ(reads, c.reads ? 1 : 0);
        if (!c.error) {
            EXPECT_EQ(answer, std::nullopt);
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        auto refusal = json::parse(*answer);
        EXPECT_EQ(refusal["error"], c.error);
        EXPECT_EQ(refusal["what_was_observed"], c.observed);
        EXPECT_EQ(refusal["safe_to_retry"], false);
        EXPECT_EQ(refusal["write_attempted"], false);
        // A mismatch extends the target with both paths, so equality with the plain target holds
        // only for the other refusals. The next test covers the extended form.
        if (std::string(c.error) != "project_identity_mismatch") {
            EXPECT_EQ(refusal["target_identity"], kTarget);
        }
    }
}

TEST(FrontDocumentCheck, AMismatchNamesBothPathsInTheTarget) {
    Projects p;
    // The expected path carries a trailing slash to show that the refusal reports it as the caller
    // wrote it, not in the form used for comparing.
    auto other = verifyWriteModeAndFrontDocument(kOperation, "duplicate_applyback", p.song + "/", kTarget,
                                                 [&] { return std::optional(p.other); });
    ASSERT_TRUE(other.has_value());
    auto expectedTarget = kTarget;
    expectedTarget["project_path_expected"] = p.song + "/";
    expectedTarget["project_path_observed"] = p.other;
    // Compares the entire object, so a key added to or lost from the refusal fails here even if no
    // other test mentions it.
    EXPECT_EQ(json::parse(*other),
              json({{"success", false}, {"verified", false}, {"state", "C"}, {"hc_schema", 2},
                    {"error", "project_identity_mismatch"}, {"operation", kOperation},
                    {"target_identity", expectedTarget},
                    {"what_was_attempted", "verify front document is the expected duplicate before writing"},
                    {"what_was_observed", "front document path did not match project_expected_path"},
                    {"safe_to_retry", false}, {"write_attempted", false}}));
    // With no front document there is no observed path to name, and the target says so with a
    // null.
    auto none = verifyWriteModeAndFrontDocument(kOperation, "duplicate_applyback", p.song, kTarget,
                                                [] { return std::optional<std::string>(); });
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(json::parse(*none)["target_identity"]["project_path_observed"].is_null());
}

// ---- The target track ----

namespace {

// Keeps the demo scene but replaces its tracks by one for each name, in the given order, so a
// name's place in the list is its track index. The list must not be empty, because the first track
// is selected below.
simlogic::Model namedTracks(std::vector<std::string> names) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    // The names arrive by value, which is why they can be moved into the tracks without touching
    // the caller's list.
    for (auto& name : names) {
        simlogic::Track t;
        t.name = std::move(name);
        m.tracks.push_back(std::move(t));
    }
    m.tracks.front().selected = true;
    m.assignIds();
    return m;
}

} // namespace

// Both halves of the rule need a repeated name and a lookalike in one scene, so "Bass" stands at 0
// and 2 and the last name is stored with a separate accent character.
TEST(TargetTrackCheck, TheNamedTrackMustBeAtTheIndexAndNowhereElse) {
    trackstest::SimTracks sim(namedTracks({"Bass", "Drums", "Bass", "Cafe\u0301"}));
    const auto& runtime = *sim.logic;
    struct Case {
        const char* name;
        int index;
        std::optional<std::string> expected;
        const char* error;
        const char* observed;
        // Held as JSON so that a row can expect either a name or a null for a header that couldn't
        // be read.
        json liveName;
    };
    // Without an expected name index 0 passes, although "Bass" occurs twice. With one, bytes
    // decide: the composed name is 5 bytes in UTF-8 and the decomposed one 6, so they differ while
    // looking alike. Index 4 lies beyond the four headers 0 to 3. Index 2 does carry "Bass", yet
    // is refused because index 0 carries it too.
    const std::vector<Case> cases{
        {"nothing expected", 0, std::nullopt, nullptr, nullptr, nullptr},
        {"the one Drums", 1, std::string("Drums"), nullptr, nullptr, nullptr},
        {"another letter case", 1, std::string("drums"), "stale_target_reference",
         "index 1 live track name is 'Drums'", "Drums"},
        {"a trailing blank", 1, std::string("Drums "), "stale_target_reference",
         "index 1 live track name is 'Drums'", "Drums"},
        {"the composed form of a decomposed name", 3, std::string("Caf\u00e9"), "stale_target_reference",
         "index 3 live track name is 'Cafe\u0301'", "Cafe\u0301"},
        {"past the last header", 4, std::string("Bass"), "stale_target_reference",
         "index 4 live track name was unreadable", nullptr},
        {"a name two tracks carry", 2, std::string("Bass"), "ambiguous_target_name",
         "live track name 'Bass' also appeared at indices 0, 2", "Bass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = verifyPluginTargetTrack(kOperation, c.index, c.expected, kTarget, runtime);
        if (!c.error) {
            EXPECT_EQ(answer, std::nullopt);
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        auto refusal = json::parse(*answer);
        EXPECT_EQ(refusal["error"], c.error);
        EXPECT_EQ(refusal["what_was_observed"], c.observed);
        // Dereferencing the optional relies on the table: each row with an error also gives an
        // expected name.
        EXPECT_EQ(refusal["expected_track_name"], *c.expected);
        EXPECT_EQ(refusal["observed_track_name"], c.liveName);
        EXPECT_EQ(refusal["target_identity"], kTarget);
    }
}

// Asks for index 0 where the table above asked for 2. The list is the same, 0 and 2, so it
// includes the requested track and doesn't depend on which of the two was meant.
TEST(TargetTrackCheck, TwoTracksOfOneNameListEveryIndexAscending) {
    trackstest::SimTracks sim(namedTracks({"Bass", "Drums", "Bass"}));
    auto answer = verifyPluginTargetTrack(kOperation, 0, std::string("Bass"), kTarget, *sim.logic);
    ASSERT_TRUE(answer.has_value());
    // The inner pair of numbers becomes a JSON array: the library builds an object from such a
    // list only when every element is itself a pair starting with a string.
    EXPECT_EQ(json::parse(*answer),
              json({{"success", false}, {"verified", false}, {"state", "C"}, {"hc_schema", 2},
                    {"error", "ambiguous_target_name"}, {"operation", kOperation}, {"target_identity", kTarget},
                    {"expected_track_name", "Bass"}, {"observed_track_name", "Bass"},
                    {"ambiguous_live_track_name", true}, {"ambiguous_track_indices", {0, 2}},
                    {"what_was_attempted", "confirm the live track at index 0 is uniquely identified before writing"},
                    {"what_was_observed", "live track name 'Bass' also appeared at indices 0, 2"},
                    {"safe_to_retry", false}, {"write_attempted", false}}));
}

TEST(TargetTrackCheck, UnreadableHeadersRefuseOnlyWhenANameIsExpected) {
    trackstest::SimTracks sim(namedTracks({"Bass"}));
    // A copy, not a reference, so the override below leaves the simulation's own runtime as it
    // was.
    auto runtime = *sim.logic;
    // Without a process id the track headers can't be read at all, which is a different case from
    // a readable list that is too short for the index.
    runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    // With no name to compare, the unreadable headers don't matter and the check passes.
    EXPECT_EQ(verifyPluginTargetTrack(kOperation, 0, std::nullopt, kTarget, runtime), std::nullopt);
    auto answer = verifyPluginTargetTrack(kOperation, 0, std::string("Bass"), kTarget, runtime);
    ASSERT_TRUE(answer.has_value());
    auto refusal = json::parse(*answer);
    EXPECT_EQ(refusal["error"], "stale_target_reference");
    EXPECT_EQ(refusal["what_was_observed"], "live track headers were unreadable");
    EXPECT_EQ(refusal["what_was_attempted"],
              "confirm the live track at index 0 still matches the referenced track before writing");
    EXPECT_TRUE(refusal["observed_track_name"].is_null());
}

// ---- The acquired context ----

TEST(AcquiredContextCheck, HoldsOnlyForTheSameWindowAndDocumentUnblocked) {
    // A change may alter the simulation, the acquired window, the expected document text or the
    // cancellation flag, so one signature serves every way in which the context can end.
    struct Case {
        const char* name;
        std::function<void(trackstest::SimTracks&, AXElement& acquired, std::string& document, bool& cancelled)>
            change;
        bool current;
    };
    // Only the untouched row holds. The replaced window carries the same title as the real one,
    // which shows that the element itself is compared and not its name. The document row alters
    // the remembered text rather than the window, since a difference on either side is enough.
    const std::vector<Case> cases{
        {"nothing changed", [](auto&, auto&, auto&, bool&) {}, true},
        {"the task was cancelled", [](auto&, auto&, auto&, bool& cancelled) { cancelled = true; }, false},
        {"a dialog blocks Logic Pro",
         [](trackstest::SimTracks& sim, auto&, auto&, bool&) {
             simlogic::Dialog alert;
             alert.title = "Alert";
             alert.buttons = {"OK"};
             sim.app().showDialog(alert);
         },
         false},
        {"the main window is another element with the same title",
         [](trackstest::SimTracks& sim, AXElement& acquired, auto&, bool&) {
             // The title has to be fetched before the next line overwrites the handle it is read
             // from.
             auto title = sim.host->tree()->peek(acquired, "AXTitle");
             acquired = sim.host->tree()->createElement(sim.app().pid(), "AXWindow");
             if (title) sim.host->tree()->setAttribute(acquired, "AXTitle", *title);
         },
         false},
        {"the window shows another document", [](auto&, auto&, std::string& document, bool&) { document += "x"; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulation for each row, because a dialog shown in one would still block Logic Pro
        // in the next.
        trackstest::SimTracks sim;
        const auto& runtime = *sim.logic;
        // Window and document are taken from the running simulation the way a caller would acquire
        // them, so the unchanged row compares real values with themselves.
        auto main = AXLogicProElements::readArrangeWindowVerified(runtime);
        ASSERT_TRUE(main.window.has_value());
        AXElement acquired = *main.window;
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(acquired, runtime));
        ASSERT_TRUE(document.has_value());
        std::string expected = *document;
        bool cancelled = false;
        // Falls between acquiring the context and checking it, which is the interval the check
        // exists for.
        c.change(sim, acquired, expected, cancelled);
        corvane::testsupport::GateHoldingRequest request;
        // The callback reads the flag by reference whenever it is asked. The flag is declared
        // earlier and so outlives the scope that refers to it.
        SessionPopulationObservation::TaskCancellationScope scope([&cancelled] { return cancelled; });
        EXPECT_EQ(isAcquiredProjectContextCurrent(runtime, acquired, expected), c.current);
    }
}

// A read nested in a verified saga runs under the saga's lease on the verified gate; the context is
// current only while the request may still act. Outside a saga that question is not the check's.
TEST(AcquiredContextCheck, UnderASagaLeaseHoldsOnlyWhileTheRequestMayStillAct) {
    using Request = corvane::testsupport::GateHoldingRequest;
    // The same change can be run with and without a lease, so the flag alone accounts for a
    // different verdict.
    struct Case {
        const char* name;
        bool underLease;
        std::function<void(Request&)> change;
        bool current;
    };
    // A takeover and a reached deadline each appear twice. Under a lease they end the context;
    // without one the same events leave it current, because window and document still match.
    const std::vector<Case> cases{
        {"under a lease, nothing changed", true, [](Request&) {}, true},
        {"under a lease, the gate was taken over", true, [](Request& r) { r.takeOverLease(); }, false},
        {"under a lease, the deadline was reached", true, [](Request& r) { r.reachDeadline(); }, false},
        {"under a lease, a cancellation was asked", true, [](Request& r) { r.requestCancellation(); }, false},
        {"without a lease, the gate was taken over", false, [](Request& r) { r.takeOverLease(); }, true},
        {"without a lease, the deadline was reached", false, [](Request& r) { r.reachDeadline(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trackstest::SimTracks sim;
        const auto& runtime = *sim.logic;
        auto main = AXLogicProElements::readArrangeWindowVerified(runtime);
        ASSERT_TRUE(main.window.has_value());
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(*main.window, runtime));
        ASSERT_TRUE(document.has_value());
        // Declared ahead of the lease made from it and of the binding, so it is destroyed after
        // both.
        VerifiedOpGate gate;
        // Rows without a lease bind a null one, which lets both kinds run through the same lines.
        auto lease = c.underLease ? VerifiedPluginSagaLease::make(gate) : nullptr;
        VerifiedPluginSagaLease::Binding leaseScope(lease);
        Request request;
        // Applied once the lease is bound and the request exists, but before the check, so the
        // check sees a request that has already lost its right to act.
        c.change(request);
        EXPECT_EQ(isAcquiredProjectContextCurrent(runtime, *main.window, *document), c.current);
    }
}
