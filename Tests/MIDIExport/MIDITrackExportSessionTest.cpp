// The per-track MIDI export session over the simulated Logic Pro's real track headers, with the
// population read, the registry and the rename standing in: what one observation must prove, that a
// later one must be the first again, that the save panel runs at most once, and every outcome of a
// temporary rename and its one restore.

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Tools/MIDI/MIDITrackExportProvider.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/GateHoldingRequest.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace E = AXLogicProElements;
namespace N = ExactTrackNameAdapter;
namespace SPO = SessionPopulationObservation;
using MIDITrackExportProvider::Session;
using MIDITrackFileExport::Failure;
using MIDITrackFileExport::TemporaryRenameCleanupStatus;
using Kind = MIDITrackFileExport::TemporaryRenameAcquisition::Kind;
using MIDITrackFileExport::RestorationKind;

// The project reference that the fixture asks for and, by default, also reports. A report carrying
// any other value, such as trackRef(0) in one case below, must be refused as an unbound project.
const std::string kProject = "prj_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
// The name that the rename tests write. No track in the scene carries it, so reading the header
// alone tells whether the temporary name is still showing.
const std::string kTemporary = "CRVQX-00000000-0000-4000-8000-000000000001";

// Appends the index to a fixed prefix, so trackRef(3) ends in 0003. One digit fills the last group
// to twelve characters, which holds for indexes 0 to 9. The four-track scene uses 0 to 3, leaving
// trackRef(9) as a reference that no track has.
std::string trackRef(std::size_t i) {
    return "trk_00000000-0000-4000-8000-00000000000" + std::to_string(i);
}

// Holds the simulated app together with the answers given to the session. The functions it builds
// capture this, so a host must stay at one address and outlive every session made from it. The
// answer fields are read at each call, which lets a test change them between two steps of the same
// session.
struct SessionHost {
    std::shared_ptr<simlogic::SimulatedHost> host;
    E::Runtime runtime;
    testsupport::GateHoldingRequest request;

    // What the stand-ins answer.
    SPO::ProjectStatus status = SPO::ProjectStatus::issued;
    std::string reportedProject = kProject;
    bool projectMatches = true;
    bool stable = true;
    SPO::Coverage coverage = SPO::Coverage::complete;
    // Index of the one track captured without a physical binding; empty means that every track
    // gets one.
    std::optional<std::size_t> unboundTrack;
    // Runs last on the finished report, so it can override any row or field that the flags above
    // have set.
    std::function<void(SPO::Report&)> editReport;
    bool captureFails = false;
    // This function, nameAt, resolve and panel are optional overrides. While one is empty, the
    // first three answers come from the simulated headers and the panel succeeds.
    std::function<std::optional<std::map<std::int64_t, std::string>>()> liveNames;
    std::function<std::optional<std::string>(std::int64_t)> nameAt;
    std::function<std::optional<TargetBinding>(const std::string&)> resolve;
    // Unlike the overrides above, rename and inverse are called without a check for emptiness. The
    // constructor gives both a working default, and a test may replace them but not clear them.
    std::function<N::Receipt(const N::Action&)> rename;
    std::function<N::Receipt(const N::OwnedInverse&)> inverse;
    std::function<std::expected<void, MIDITrackFileExport::Error>()> panel;

    // What reached them.
    std::vector<N::Action> renames;
    // Filled before the inverse function runs, so a refused restore still counts as one attempt.
    // The list of renames is filled inside renameInApp instead, so a replacement rename that
    // bypasses it leaves that list empty.
    std::vector<N::OwnedInverse> inverses;
    int panels = 0;

    // The default scene has "Keys" at both index 1 and index 3. Most rename tests target index 3,
    // so a name alone cannot pick out the track and the session has to rely on the reference and
    // the physical header.
    explicit SessionHost(const std::vector<std::string>& names = {"Bass", "Keys", "Drums", "Keys"}) {
        nlohmann::json tracks = nlohmann::json::array();
        for (const auto& name : names) tracks.push_back({{"name", name}, {"type", "software_instrument"}});
        auto model = simlogic::loadScene(
            nlohmann::json{{"project", {{"name", "Song"}, {"path", "/Users/test/Song.logicx"}}}, {"tracks", tracks}}
                .dump());
        // The streamed message is evaluated only when the check fails, so error() is not called on
        // a model that loaded.
        EXPECT_TRUE(model) << model.error().message;
        model->assignIds();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(*model));
        runtime = testsupport::simulatedLogicRuntime(host);
        rename = [this](const N::Action& a) { return renameInApp(a.targetReference.rawValue, a.expectedBefore,
                                                                 a.desiredAfter, true); };
        // The inverse is the same rename with its ends swapped: it expects the written name and
        // puts back the earlier one. Passing false keeps it out of the list of renames and gives
        // its receipt no inverse of its own.
        inverse = [this](const N::OwnedInverse& i) { return renameInApp(i.target.rawValue, i.written, i.before, false); };
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }

    // Reads the window and its headers afresh at each call and returns one binding per verified
    // header, in row order. Without a main window the result is empty. Bindings taken before and
    // after a change can therefore be compared as separate readings of the same headers.
    std::vector<AXTrackBinding::Binding> bindings() {
        std::vector<AXTrackBinding::Binding> out;
        auto window = E::findMainWindow(runtime);
        if (!window) return out;
        auto rows = E::readVerifiedTrackHeaders(*window, runtime);
        auto document = E::documentText(E::readWindowDocument(*window, runtime));
        for (const auto& header : rows.rows)
            out.push_back(AXTrackBinding::Binding::make(*window, header, document.value_or(""), runtime, rows.rows));
        return out;
    }
    // Reads the name through the accessibility layer and not from the model, so the tests check
    // what the app shows. An index past the last header, or a name that cannot be read, gives "?",
    // which matches no name in the scene.
    std::string headerName(std::size_t i) {
        auto headers = E::layoutItemsOfContainer(runtime);
        if (i >= headers.size()) return "?";
        auto name = E::readTrackHeaderName(headers[i], runtime.ax);
        return name && *name ? **name : "?";
    }
    // A reference belongs to a position here, not to a track. If tracks 0 and 2 trade places,
    // trackRef(0) still means index 0 and now finds the other track. With four tracks, trackRef(9)
    // gives nullopt.
    std::optional<std::size_t> indexOf(const std::string& reference) {
        for (std::size_t i = 0; i < app().snapshot().tracks.size(); ++i)
            if (trackRef(i) == reference) return i;
        return std::nullopt;
    }
    // Changes the model directly and records nothing, so a test can use it for a rename made
    // outside the session.
    void setName(std::size_t i, const std::string& name) {
        app().mutate([&](simlogic::Model& m) { m.tracks[i].name = name; });
    }

    // The rename as a verified one: the header shows the new name and the receipt owns the inverse.
    N::Receipt renameInApp(const std::string& reference, const std::string& before, const std::string& after,
                           bool owning) {
        // Recorded before the checks below, so an attempt that goes on to fail is still counted.
        if (owning) renames.push_back({{kProject}, {reference}, before, after});
        // A receipt returned in this default state means that nothing was written: it is not
        // marked applied and owns no inverse. The early return below relies on this, and so do the
        // tests that answer with an empty receipt.
        N::Receipt receipt;
        auto i = indexOf(reference);
        // The header must still show the expected name. If it reads "Lead" where "Keys" was
        // expected, the function returns here and leaves the header alone.
        if (!i || headerName(*i) != before) return receipt;
        setName(*i, after);
        receipt.status = N::Status::applied;
        receipt.before = before;
        receipt.after = after;
        // Only a forward rename hands out an inverse. For "Keys" to kTemporary it stores before as
        // "Keys" and written as kTemporary, which is all the default inverse function needs to
        // undo the change.
        if (owning) {
            N::OwnedInverse inverse;
            inverse.project = {kProject};
            inverse.target = {reference};
            inverse.before = before;
            inverse.written = after;
            receipt.inverse = std::move(inverse);
        }
        return receipt;
    }

    MIDITrackExportProvider::Collaborators collaborators() {
        MIDITrackExportProvider::Collaborators c;
        c.projectReference = kProject;
        c.runtime = runtime;
        c.capture = [this](const SPO::Request& r) -> std::expected<SPO::Capture, MIDITrackFileExport::Error> {
            // These checks run on every capture in every test: the session must ask for the tracks
            // domain alone, for this project, and without permission to navigate the user
            // interface.
            EXPECT_EQ(r.domains, std::vector<SPO::Domain>{SPO::Domain::tracks});
            EXPECT_FALSE(r.allowUINavigation);
            EXPECT_EQ(r.projectRef, kProject);
            if (captureFails) return std::unexpected(MIDITrackFileExport::OtherFailure{"read failed"});
            SPO::Capture capture;
            capture.requestedProjectMatches = projectMatches;
            capture.freshPopulation = SPO::FreshPopulation{};
            capture.freshPopulation->stable = stable;
            // The headers are read once and the loop follows that list, so the capture has as many
            // track states as there were headers in this reading.
            auto bound = bindings();
            for (std::size_t i = 0; i < bound.size(); ++i) {
                E::TrackState track;
                track.name = headerName(i);
                // Comparing an empty optional with an index yields unequal, so with unboundTrack
                // unset every state gets its binding. Set to 1, it leaves out just the second.
                if (unboundTrack != i) track.physicalBinding = bound[i];
                capture.tracks.push_back(track);
            }
            return capture;
        };
        // Builds one row for each captured track state, so the two counts agree unless editReport
        // adds or removes a row. Row number, track index and reference all derive from the same
        // position.
        c.report = [this](const SPO::Request&, const SPO::Capture& capture) {
            SPO::Report report;
            report.project.status = status;
            report.project.projectRef = reportedProject;
            report.project.filePath = app().snapshot().project.path;
            report.tracks.coverage = coverage;
            for (std::size_t i = 0; i < capture.tracks.size(); ++i) {
                SPO::TrackRow row;
                row.row = static_cast<std::int64_t>(i);
                row.trackIndex = static_cast<std::int64_t>(i);
                row.name = capture.tracks[i].name;
                row.trackRef = trackRef(i);
                report.tracks.rows.push_back(row);
            }
            if (editReport) editReport(report);
            return report;
        };
        c.liveTrackNames = [this]() -> std::optional<std::map<std::int64_t, std::string>> {
            if (liveNames) return liveNames();
            std::map<std::int64_t, std::string> names;
            // The number of entries comes from the model but each name comes from the header, so a
            // track whose header cannot be read appears as "?" and is not left out.
            for (std::size_t i = 0; i < app().snapshot().tracks.size(); ++i)
                names[static_cast<std::int64_t>(i)] = headerName(i);
            return names;
        };
        c.trackNameAtIndex = [this](std::int64_t i) -> std::optional<std::string> {
            if (nameAt) return nameAt(i);
            return headerName(static_cast<std::size_t>(i));
        };
        c.resolveBinding = [this](const std::string& reference) -> std::optional<TargetBinding> {
            if (resolve) return resolve(reference);
            auto i = indexOf(reference);
            if (!i) return std::nullopt;
            TargetBinding binding;
            binding.reference = {reference};
            // The index comes from the model and the binding from a fresh reading of the headers,
            // so both must list the tracks in the same order and the header must be present.
            binding.physicalTrack = bindings()[*i];
            return binding;
        };
        c.performRename = [this](const N::Action& a) { return rename(a); };
        c.performInverse = [this](const N::OwnedInverse& i) {
            inverses.push_back(i);
            return inverse(i);
        };
        c.runPanel = [this](const AXElement&, const std::string&, const std::filesystem::path&)
            -> std::expected<void, MIDITrackFileExport::Error> {
            // Counted before the override is asked, so a panel that fails still counts as having
            // run.
            ++panels;
            if (panel) return panel();
            return {};
        };
        return c;
    }
    std::shared_ptr<Session> session() { return Session::make(collaborators()); }
};

// Gives nullopt for success, so comparing the result with an expected failure also fails when the
// observation unexpectedly succeeded.
std::optional<Failure::Case> failureOf(const std::expected<MIDITrackFileExport::Observation, MIDITrackFileExport::Error>& o) {
    if (o) return std::nullopt;
    if (auto* f = std::get_if<Failure>(&o.error())) return f->kind;
    return Failure::Case::exportCancelled; // another kind of error: never expected below
}

// The panel function in the fixture ignores its arguments and writes nothing, so these paths serve
// only as values to pass along.
const ExportTemporaryFiles::TemporaryExportFile kFile{"/tmp/never/x.mid", "/tmp/never"};

TEST(MIDITrackExportSession, TheFirstObservationIsPinnedAndALaterOneMustBeItAgain) {
    struct Case {
        const char* what;
        // Left empty for the unchanged case; calling an empty std::function would throw, hence the
        // check before it is used.
        std::function<void(SessionHost&)> change; // between the two observations
        bool same;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, true},
        {"a track renamed", [](SessionHost& f) { f.setName(2, "Perc"); }, false},
        {"a track issued another reference",
         [](SessionHost& f) { f.editReport = [](SPO::Report& r) { r.tracks.rows[0].trackRef = trackRef(9); }; },
         false},
        {"the order changed",
         [](SessionHost& f) {
             // The names go from Bass, Keys, Drums, Keys to Drums, Keys, Bass, Keys while the
             // references stay with their positions. The set of names is the same, so this fails
             // only if the session compares track by track.
             f.app().mutate([](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[2]); });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHost f;
        auto session = f.session();
        auto first = session->observe();
        ASSERT_TRUE(first) << MIDITrackFileExport::describe(first.error());
        EXPECT_EQ(first->tracks.size(), 4u);
        EXPECT_EQ(first->tracks[3].name, "Keys");
        EXPECT_EQ(first->projectPath, "/Users/test/Song.logicx");
        EXPECT_EQ(session->state().bindings, 4u);
        EXPECT_TRUE(session->isCurrent(*first));
        if (c.change) c.change(f);
        auto second = session->observe();
        // Taken after the second observation, so it shows both that the pinned observation was
        // kept and whether the mismatch ended the session.
        const auto state = session->state();
        EXPECT_EQ(state.original, first);
        EXPECT_EQ(state.current, first) << "a later observation never replaces the first";
        if (c.same) {
            ASSERT_TRUE(second);
            EXPECT_EQ(*second, *first);
            EXPECT_FALSE(state.ended);
        } else {
            EXPECT_EQ(failureOf(second), Failure::Case::staleTarget);
            EXPECT_TRUE(state.ended);
            EXPECT_FALSE(session->isCurrent(*first));
            EXPECT_EQ(failureOf(session->observe()), Failure::Case::staleTarget) << "ended for good";
        }
    }
}

// Each case spoils one condition of an otherwise good scene. With no lease outstanding, a failed
// observation ends the session and leaves no current observation behind.
TEST(MIDITrackExportSession, AnObservationMustBeBoundCompleteAndPhysicallyHeld) {
    struct Case {
        const char* what;
        std::function<void(SessionHost&)> change;
        Failure::Case expected;
    };
    // A doubt about the project gives unboundProject, and a doubt about the set of tracks gives
    // incompleteTrackPopulation: the extra row, for instance, makes five rows against four track
    // states. A row that cannot be tied to a live header gives staleTarget, as when row 1 says
    // "Organ" but the header reads "Keys".
    const std::vector<Case> cases = {
        {"project unobserved", [](SessionHost& f) { f.status = SPO::ProjectStatus::unobserved; },
         Failure::Case::unboundProject},
        {"project stale", [](SessionHost& f) { f.status = SPO::ProjectStatus::stale; }, Failure::Case::unboundProject},
        {"references disabled", [](SessionHost& f) { f.status = SPO::ProjectStatus::referencesDisabled; },
         Failure::Case::unboundProject},
        {"another project's reference", [](SessionHost& f) { f.reportedProject = trackRef(0); },
         Failure::Case::unboundProject},
        {"the requested project not open", [](SessionHost& f) { f.projectMatches = false; },
         Failure::Case::unboundProject},
        {"coverage partial", [](SessionHost& f) { f.coverage = SPO::Coverage::partial; },
         Failure::Case::incompleteTrackPopulation},
        {"coverage unavailable", [](SessionHost& f) { f.coverage = SPO::Coverage::unavailable; },
         Failure::Case::incompleteTrackPopulation},
        {"coverage unstable", [](SessionHost& f) { f.coverage = SPO::Coverage::unstable; },
         Failure::Case::incompleteTrackPopulation},
        {"the fresh read moved", [](SessionHost& f) { f.stable = false; }, Failure::Case::incompleteTrackPopulation},
        {"a row more than track states",
         [](SessionHost& f) { f.editReport = [](SPO::Report& r) { r.tracks.rows.push_back(r.tracks.rows[0]); }; },
         Failure::Case::incompleteTrackPopulation},
        {"a track state without a physical binding", [](SessionHost& f) { f.unboundTrack = 1; },
         Failure::Case::staleTarget},
        {"rows that the headers do not show",
         [](SessionHost& f) { f.editReport = [](SPO::Report& r) { r.tracks.rows[1].name = "Organ"; }; },
         Failure::Case::staleTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHost f;
        // Applied before the first observation, so there is no earlier one to differ from and the
        // refusal comes from the condition itself.
        c.change(f);
        auto session = f.session();
        EXPECT_EQ(failureOf(session->observe()), c.expected);
        EXPECT_TRUE(session->state().ended);
        EXPECT_FALSE(session->state().current);
    }
}

TEST(MIDITrackExportSession, TheSavePanelRunsAtMostOnceForTheObservedProject) {
    SessionHost f;
    auto session = f.session();
    // A call that comes too early is refused but harmless: the session stays open and can still
    // observe and export afterwards.
    EXPECT_FALSE(session->exportPanel(kFile, "/Users/test/Song.logicx")) << "nothing observed yet";
    EXPECT_FALSE(session->state().ended);
    ASSERT_TRUE(session->observe());
    // A path other than the observed one is refused before any panel runs. It does not use up the
    // single run either, since the call with the right path still succeeds below.
    auto elsewhere = session->exportPanel(kFile, "/Users/test/Other.logicx");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(std::get<Failure>(elsewhere.error()).kind, Failure::Case::staleTarget);
    EXPECT_FALSE(session->state().exported);
    EXPECT_EQ(f.panels, 0);
    EXPECT_TRUE(session->exportPanel(kFile, "/Users/test/Song.logicx"));
    EXPECT_EQ(f.panels, 1);
    // The run is spent once the panel has succeeded, even for the same file and project. The
    // refusal is reported as staleTarget, yet the session itself does not end.
    auto again = session->exportPanel(kFile, "/Users/test/Song.logicx");
    ASSERT_FALSE(again);
    EXPECT_EQ(std::get<Failure>(again.error()).kind, Failure::Case::staleTarget);
    EXPECT_EQ(f.panels, 1) << "no second panel is built";
    EXPECT_TRUE(session->state().exported);
    EXPECT_FALSE(session->state().ended);
}

TEST(MIDITrackExportSession, AFailingPanelEndsTheSessionUnlessALeaseIsOutstanding) {
    for (bool leased : {false, true}) {
        SCOPED_TRACE(leased ? "leased" : "no lease");
        SessionHost f;
        f.panel = [] { return std::unexpected(MIDITrackFileExport::Error{MIDITrackExportPanel::Failure{"x:y"}}); };
        auto session = f.session();
        auto observed = session->observe();
        ASSERT_TRUE(observed);
        auto current = *observed;
        if (leased) {
            // The lease object leaves scope at the end of this block without being restored. The
            // rename still counts as outstanding, because the session keeps that state itself, and
            // the last check of the test depends on it.
            auto acquired = session->acquireTemporaryRename(current, trackRef(3), kTemporary);
            ASSERT_TRUE(acquired && acquired->kind == Kind::acquired) << (acquired ? acquired->detail : "error");
        }
        auto exported = session->exportPanel(kFile, "/Users/test/Song.logicx");
        ASSERT_FALSE(exported);
        EXPECT_TRUE(std::holds_alternative<MIDITrackExportPanel::Failure>(exported.error()));
        // A panel failure normally ends the session. With a lease outstanding it must not, or the
        // track could no longer be given its name back through this session.
        EXPECT_EQ(session->state().ended, !leased);
    }
}

TEST(MIDITrackExportSession, APreflightRefusalWritesNothingAndKeepsTheSession) {
    struct Case {
        const char* what;
        // Receives a copy of the observation as well as the host, so a case can spoil either what
        // the caller passes in or what the app answers. The untouched observation is kept for the
        // last check.
        std::function<void(SessionHost&, MIDITrackFileExport::Observation&)> change;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"an observation that is not the session's",
         [](SessionHost&, MIDITrackFileExport::Observation& o) { o.tracks[0].name = "Bass 2"; },
         "temporary rename baseline was not current"},
        {"no header name readable (the per-header reader answers nothing)",
         [](SessionHost& f, MIDITrackFileExport::Observation&) { f.liveNames = [] { return std::nullopt; }; },
         "temporary rename baseline was not current"},
        {"the live names miss a track",
         [](SessionHost& f, MIDITrackFileExport::Observation&) {
             // Index 3, the rename target, is absent. The three names given are correct, so the
             // refusal comes from the incomplete set and not from a wrong name.
             f.liveNames = [] {
                 return std::optional(std::map<std::int64_t, std::string>{{0, "Bass"}, {1, "Keys"}, {2, "Drums"}});
             };
         },
         "temporary rename baseline was not current"},
        {"the target header reads another name",
         [](SessionHost& f, MIDITrackFileExport::Observation&) {
             // The full map of names is still right here, so the baseline check passes and the
             // separate reading of the target header is what refuses.
             f.nameAt = [](std::int64_t) { return std::optional<std::string>("Keyz"); };
         },
         "temporary rename target was not current"},
        {"the target header unreadable",
         [](SessionHost& f, MIDITrackFileExport::Observation&) {
             f.nameAt = [](std::int64_t) { return std::optional<std::string>(); };
         },
         "temporary rename target was not current"},
        {"the rename refused before writing",
         [](SessionHost& f, MIDITrackFileExport::Observation&) {
             // An empty receipt tells the session that no write took place, so it reports a
             // refusal and stays open. Compare the attemptedUnverified receipt in a later test,
             // which ends the session.
             f.rename = [](const N::Action&) { return N::Receipt{}; };
         },
         "verified rename provider refused before write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHost f;
        auto session = f.session();
        auto observed = session->observe();
        ASSERT_TRUE(observed);
        auto given = *observed;
        c.change(f, given);
        auto acquired = session->acquireTemporaryRename(given, trackRef(3), kTemporary);
        ASSERT_TRUE(acquired);
        EXPECT_EQ(acquired->kind, Kind::refusedBeforeWrite);
        EXPECT_EQ(acquired->detail, c.detail);
        EXPECT_FALSE(acquired->lease);
        EXPECT_EQ(f.headerName(3), "Keys");
        EXPECT_TRUE(f.inverses.empty());
        // The cases refused earlier must not reach the rename at all. The remaining case does
        // reach it, through a replacement that records nothing.
        if (c.detail != "verified rename provider refused before write") {
            EXPECT_TRUE(f.renames.empty());
        }
        const auto state = session->state();
        EXPECT_FALSE(state.ended);
        EXPECT_FALSE(state.temporaryRenameActive);
        EXPECT_EQ(state.current, observed);
    }
}

TEST(MIDITrackExportSession, TwoTracksCarryingTheTargetReferenceAreNoBaseline) {
    SessionHost f;
    // The references become 0, 3, 2, 3. The observation itself is accepted, and the refusal comes
    // only when a rename asks for trackRef(3) and finds two tracks, so nothing is written.
    f.editReport = [](SPO::Report& r) { r.tracks.rows[1].trackRef = trackRef(3); };
    auto session = f.session();
    auto observed = session->observe();
    ASSERT_TRUE(observed);
    auto acquired = session->acquireTemporaryRename(*observed, trackRef(3), kTemporary);
    ASSERT_TRUE(acquired);
    EXPECT_EQ(acquired->kind, Kind::refusedBeforeWrite);
    EXPECT_EQ(acquired->detail, "temporary rename baseline was not current");
    EXPECT_TRUE(f.renames.empty());
}

TEST(MIDITrackExportSession, AnUnverifiedOrDiscontinuousRenameEndsTheSession) {
    struct Case {
        const char* what;
        std::function<void(SessionHost&)> change;
        TemporaryRenameCleanupStatus status;
        std::string detail;
        std::size_t inverses;
        std::string header; // the target header afterwards: the residual name
    };
    // The receipt is marked applied and owns an inverse, but its new name is "Keys 2" and not the
    // requested one. The session does not use that inverse, so the header keeps "Keys 2".
    auto appliedElsewhere = [](SessionHost& f) {
        f.rename = [&f](const N::Action& a) {
            auto receipt = f.renameInApp(a.targetReference.rawValue, a.expectedBefore, "Keys 2", true);
            return receipt;
        };
    };
    // Builds a rename that works and then changes how references resolve. The order matters:
    // anything resolved before the write still finds the true header, so the break shows up only
    // in the check that follows the write.
    auto lostTarget = [](std::function<std::optional<TargetBinding>(SessionHost&, const std::string&)> resolve) {
        return [resolve](SessionHost& f) {
            f.rename = [&f, resolve](const N::Action& a) {
                auto receipt = f.renameInApp(a.targetReference.rawValue, a.expectedBefore, a.desiredAfter, true);
                f.resolve = [&f, resolve](const std::string& r) { return resolve(f, r); };
                return receipt;
            };
        };
    };
    auto unresolved = lostTarget([](SessionHost&, const std::string&) { return std::optional<TargetBinding>(); });
    auto otherHeader = lostTarget([](SessionHost& f, const std::string& r) {
        TargetBinding b;
        b.reference = {r};
        // Index 1 is the other track called "Keys". The reference still resolves, but to a
        // different physical header, which must count as a lost target.
        b.physicalTrack = f.bindings()[1];
        return std::optional(b);
    });
    const std::vector<Case> cases = {
        {"the rename applied another name", appliedElsewhere, TemporaryRenameCleanupStatus::unconfirmed,
         "temporary rename effect was not verified with an owned inverse", 0, "Keys 2"},
        {"the rename unverified",
         [](SessionHost& f) {
             f.rename = [](const N::Action&) {
                 N::Receipt r;
                 r.status = N::Status::attemptedUnverified;
                 return r;
             };
         },
         TemporaryRenameCleanupStatus::unconfirmed, "temporary rename effect was not verified with an owned inverse", 0,
         "Keys"},
        {"the reference no longer resolves, rolled back", unresolved, TemporaryRenameCleanupStatus::restored,
         "temporary rename lost physical target continuity and was rolled back", 1, "Keys"},
        {"the reference resolves to another header, rolled back", otherHeader, TemporaryRenameCleanupStatus::restored,
         "temporary rename lost physical target continuity and was rolled back", 1, "Keys"},
        {"the reference no longer resolves, the rollback refused",
         [unresolved](SessionHost& f) {
             // Installs the failing lookup first, then makes the rollback refuse as well. The
             // header is left on the temporary name, which is the one the caller has to be told
             // about.
             unresolved(f);
             f.inverse = [](const N::OwnedInverse&) { return N::Receipt{}; };
         },
         TemporaryRenameCleanupStatus::unconfirmed,
         "temporary rename lost physical target continuity; restoration was unconfirmed", 1, kTemporary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHost f;
        c.change(f);
        auto session = f.session();
        auto observed = session->observe();
        ASSERT_TRUE(observed);
        auto acquired = session->acquireTemporaryRename(*observed, trackRef(3), kTemporary);
        ASSERT_TRUE(acquired);
        EXPECT_EQ(acquired->kind, Kind::unsettled);
        EXPECT_EQ(acquired->cleanupStatus, c.status);
        EXPECT_EQ(acquired->detail, c.detail);
        // Zero where the rename was not verified, since the session then has no proven change to
        // undo; one where it was verified and then lost its target. A refused rollback is not
        // tried again.
        EXPECT_EQ(f.inverses.size(), c.inverses);
        EXPECT_EQ(f.headerName(3), c.header);
        EXPECT_EQ(acquired->residualName, c.header) << "the residual name is what the header reads";
        // Holds even for the cases rolled back to "Keys": once a write has gone wrong, the session
        // does not carry on, although the name is back.
        EXPECT_TRUE(session->state().ended);
        EXPECT_FALSE(session->state().temporaryRenameActive);
        EXPECT_FALSE(session->isCurrent(*observed));
    }
}

TEST(MIDITrackExportSession, ALeaseSurvivesFailuresAndIsRestoredExactlyOnce) {
    SessionHost f;
    auto session = f.session();
    auto observed = session->observe();
    ASSERT_TRUE(observed);
    auto acquired = session->acquireTemporaryRename(*observed, trackRef(3), kTemporary);
    ASSERT_TRUE(acquired && acquired->kind == Kind::acquired) << (acquired ? acquired->detail : "error");
    ASSERT_TRUE(acquired->lease);
    // Refers into acquired, which must stay alive and unchanged for as long as the lease is used.
    const auto& lease = *acquired->lease;
    EXPECT_EQ(lease.originalName, "Keys");
    EXPECT_EQ(lease.temporaryName, kTemporary);
    // The lease carries the baseline with just the target's name replaced: index 3 now reads the
    // temporary name, while index 1 keeps its identical "Keys". From here on this is the current
    // observation, and the earlier one no longer counts as current.
    EXPECT_EQ(lease.observation.tracks[3].name, kTemporary);
    EXPECT_EQ(lease.observation.tracks[1].name, "Keys");
    EXPECT_EQ(f.headerName(3), kTemporary);
    EXPECT_EQ(f.renames.size(), 1u);
    EXPECT_TRUE(session->state().temporaryRenameActive);
    EXPECT_TRUE(session->isCurrent(lease.observation));
    auto again = session->acquireTemporaryRename(lease.observation, trackRef(3), kTemporary);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, Kind::refusedBeforeWrite) << "one lease at a time";

    // Failures while the lease is outstanding leave the session for the restore.
    EXPECT_FALSE(session->isCurrent(*observed));
    // Without a lease a failed observation would end the session. Here it is only reported, and
    // the restore below still works.
    f.captureFails = true;
    EXPECT_FALSE(session->observe());
    f.captureFails = false;
    EXPECT_FALSE(session->state().ended);

    auto restored = lease.restore();
    EXPECT_EQ(restored.kind, RestorationKind::restored) << restored.detail;
    EXPECT_EQ(restored.observation, *observed) << "the namespace is read again as it was";
    EXPECT_EQ(f.headerName(3), "Keys");
    EXPECT_EQ(f.inverses.size(), 1u);
    auto state = session->state();
    EXPECT_FALSE(state.temporaryRenameActive);
    EXPECT_FALSE(state.ended);
    EXPECT_EQ(state.current, *observed);
    EXPECT_TRUE(session->isCurrent(*observed));

    // A consumed lease answers from what the header reads now, "Keys", and does not call the
    // inverse again.
    auto second = lease.restore();
    EXPECT_EQ(second.kind, RestorationKind::refused);
    EXPECT_EQ(second.detail, "temporary rename lease was already consumed");
    EXPECT_EQ(second.residualName, "Keys");
    EXPECT_EQ(f.inverses.size(), 1u) << "the second call touches nothing";
}

TEST(MIDITrackExportSession, ARestoreThatCannotProveItselfConsumesTheLeaseAndEnds) {
    struct Case {
        const char* what;
        std::function<void(SessionHost&)> beforeRestore;
        std::string detail;
        std::size_t inverses;
        std::string residual;
    };
    // In the first two cases the target or its name has changed before the restore begins, so the
    // inverse is not tried and the other person's "Lead" is not overwritten. In the last two it
    // runs once but its receipt does not prove that "Keys" is back.
    const std::vector<Case> cases = {
        {"the header renamed by another hand", [](SessionHost& f) { f.setName(3, "Lead"); },
         "owned temporary target or name changed before restoration", 0, "Lead"},
        {"the reference lost",
         [](SessionHost& f) { f.resolve = [](const std::string&) { return std::optional<TargetBinding>(); }; },
         "owned temporary target or name changed before restoration", 0, kTemporary},
        {"the inverse refused", [](SessionHost& f) { f.inverse = [](const N::OwnedInverse&) { return N::Receipt{}; }; },
         "owned temporary name restoration was not verified", 1, kTemporary},
        {"the inverse wrote another name",
         [](SessionHost& f) {
             f.inverse = [&f](const N::OwnedInverse& i) {
                 // The receipt comes back as applied, with "Keys 3" as the new name. Being applied
                 // is not enough: the name must be the one the lease set out to restore.
                 return f.renameInApp(i.target.rawValue, i.written, "Keys 3", false);
             };
         },
         "owned temporary name restoration was not verified", 1, "Keys 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionHost f;
        auto session = f.session();
        auto observed = session->observe();
        ASSERT_TRUE(observed);
        auto acquired = session->acquireTemporaryRename(*observed, trackRef(3), kTemporary);
        ASSERT_TRUE(acquired && acquired->lease);
        // Runs after the lease is acquired, so the rename itself succeeds and only the restore
        // meets the change.
        c.beforeRestore(f);
        auto restored = acquired->lease->restore();
        EXPECT_EQ(restored.kind, RestorationKind::refused);
        EXPECT_EQ(restored.detail, c.detail);
        EXPECT_EQ(restored.residualName, c.residual);
        EXPECT_EQ(f.inverses.size(), c.inverses);
        EXPECT_TRUE(session->state().ended);
        EXPECT_FALSE(session->state().temporaryRenameActive);
        // A failed restore uses up the lease just as a successful one does, so the inverse count
        // stays where it was.
        auto second = acquired->lease->restore();
        EXPECT_EQ(second.detail, "temporary rename lease was already consumed");
        EXPECT_EQ(f.inverses.size(), c.inverses);
    }
}

TEST(MIDITrackExportSession, TheNamespaceReReadSortsByIndexAndRefusesTwoHeadersAtOneIndex) {
    SessionHost f;
    auto bound = f.bindings();
    ASSERT_EQ(bound.size(), 4u);
    MIDITrackFileExport::Observation baseline;
    baseline.projectReference = kProject;
    baseline.projectPath = "/Users/test/Song.logicx";
    baseline.coverage = SPO::Coverage::complete;
    // Built by hand in index order, with each name read from its header, so that it is exactly
    // what a correct new reading should return.
    for (std::size_t i = 0; i < 4; ++i)
        baseline.tracks.push_back({static_cast<std::int64_t>(i), trackRef(i), f.headerName(i)});

    // Paired in another order, the tracks come back sorted by the index each header resolves to.
    std::vector<AXTrackBinding::Binding> reversed(bound.rbegin(), bound.rend());
    // Tracks and headers are reversed alike, so each pair still belongs together: the first pair
    // is track 3 with header 3. Reversing only one of them would pair tracks with the wrong
    // headers.
    auto reversedBaseline = baseline;
    std::reverse(reversedBaseline.tracks.begin(), reversedBaseline.tracks.end());
    auto reread = Session::rereadNamespace(reversedBaseline, reversed);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->first, baseline);
    ASSERT_EQ(reread->second.size(), 4u);
    // The bindings must be sorted along with the tracks, so that position 0 in both lists means
    // the same header.
    EXPECT_TRUE(reread->second[0].equals(bound[0]));

    auto twice = bound;
    // Header 1 now fills slots 1 and 2, so the list still has four entries but index 1 comes up
    // twice and index 2 not at all. Counting entries would not notice this.
    twice[2] = bound[1];
    EXPECT_FALSE(Session::rereadNamespace(baseline, twice)) << "two headers at one index";
    // Three headers for four tracks leave one track without a partner, so the whole reading is
    // refused and no shorter list is returned.
    EXPECT_FALSE(Session::rereadNamespace(baseline, std::vector(bound.begin(), bound.begin() + 3)));
}

} // namespace
} // namespace corvane
