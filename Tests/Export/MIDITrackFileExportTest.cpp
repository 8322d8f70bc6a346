// The per-track MIDI export routine on fake session operations: destination checks, the binding of the
// target, shared names and the temporary rename with every acquisition and restoration outcome, the
// cancellation after the panel, the final write that never overwrites, and the temporary export
// directory removed on every path.

#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"
#include "CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace MIDITrackFileExport;
using F = Failure::Case;
using Bytes = std::vector<std::uint8_t>;
using Coverage = SessionPopulationObservation::Coverage;

const std::string kProject = "prj_00000000-0000-0000-0000-000000000001";

std::string reference(int i) {
    return "trk_00000000-0000-0000-0000-00000000000" + std::to_string(i);
}

Bytes chunk(Bytes events) {
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    const auto n = static_cast<std::uint32_t>(events.size());
    Bytes out = {'M',
                 'T',
                 'r',
                 'k',
                 static_cast<std::uint8_t>(n >> 24),
                 static_cast<std::uint8_t>(n >> 16),
                 static_cast<std::uint8_t>(n >> 8),
                 static_cast<std::uint8_t>(n)};
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

// Logic Pro's export of all MIDI tracks: a conductor, then one named track per observed track holding
// one note of pitch 60 + its index.
Bytes exportOf(const Observation& o) {
    Bytes file = {'M',  'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<std::uint8_t>(o.tracks.size() + 1),
                  0x01, 0xE0};
    auto conductor = chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    file.insert(file.end(), conductor.begin(), conductor.end());
    for (const auto& t : o.tracks) {
        Bytes events = {0x00, 0xFF, 0x04, static_cast<std::uint8_t>(t.name.size())};
        events.insert(events.end(), t.name.begin(), t.name.end());
        const auto pitch = static_cast<std::uint8_t>(60 + t.index);
        events.insert(events.end(), {0x00, 0x90, pitch, 0x64, 0x83, 0x60, 0x80, pitch, 0x40});
        auto c = chunk(events);
        file.insert(file.end(), c.begin(), c.end());
    }
    return file;
}

struct FakeSession {
    testing::TempDirectory temporary, destinationDir;
    Observation project;
    int observes = 0, panels = 0, acquisitions = 0, restores = 0;
    bool cancelledNow = false;
    bool cancelledDuringRestore = false;
    std::function<void(FakeSession&, const ExportTemporaryFiles::TemporaryExportFile&)>
        panel; // instead of writing
    std::function<void(Observation&)> afterPanel;
    std::function<std::expected<TemporaryRenameAcquisition, Error>(FakeSession&, const Observation&,
                                                                   const std::string&)>
        acquire;
    std::function<TemporaryRenameRestoration(FakeSession&)> restoreAs;
    bool renameOperation = true;

    FakeSession() {
        project.projectReference = kProject;
        project.projectPath = "/home/user/Music/Song.logicx";
        project.coverage = Coverage::complete;
        project.tracks = {{0, reference(0), "Bass"}, {1, reference(1), "Keys"}, {2, reference(2), "Drums"}};
    }

    TemporaryRenameRestoration restoreName(std::size_t position, const std::string& name) {
        project.tracks[position].name = name;
        return {RestorationKind::restored, project, std::nullopt, ""};
    }

    Operations operations() {
        Operations ops;
        ops.observe = [this]() -> std::expected<Observation, Error> {
            ++observes;
            return project;
        };
        ops.isCurrent = [this](const Observation& o) { return o == project; };
        ops.exportPanel = [this](const ExportTemporaryFiles::TemporaryExportFile& file,
                                 const std::string&) -> std::expected<void, Error> {
            ++panels;
            if (panel)
                panel(*this, file);
            else
                std::ofstream(file.fileURL, std::ios::binary)
                    .write(reinterpret_cast<const char*>(exportOf(project).data()),
                           static_cast<std::streamsize>(exportOf(project).size()));
            if (afterPanel)
                afterPanel(project);
            return {};
        };
        if (renameOperation)
            ops.acquireTemporaryRename =
                [this](const Observation& o, const std::string& target,
                       const std::string& temporaryName) -> std::expected<TemporaryRenameAcquisition, Error> {
                ++acquisitions;
                if (acquire)
                    return acquire(*this, o, temporaryName);
                std::size_t position = 0;
                for (std::size_t i = 0; i < project.tracks.size(); ++i)
                    if (project.tracks[i].reference == target)
                        position = i;
                const std::string original = project.tracks[position].name;
                project.tracks[position].name = temporaryName;
                TemporaryRenameAcquisition a;
                a.kind = TemporaryRenameAcquisition::Kind::acquired;
                a.lease = TemporaryRenameLease{project, original, temporaryName, [this, position, original] {
                                                   ++restores;
                                                   cancelledDuringRestore = cancelledNow;
                                                   if (restoreAs)
                                                       return restoreAs(*this);
                                                   return restoreName(position, original);
                                               }};
                return a;
            };
        ops.cancelled = [this] { return cancelledNow; };
        // The restore runs where the export's cancellation does not reach.
        ops.runRestoration = [this](const std::function<TemporaryRenameRestoration()>& restore) {
            const bool was = cancelledNow;
            cancelledNow = false;
            auto outcome = restore();
            cancelledNow = was;
            return outcome;
        };
        ops.makeTemporaryFile = [this] {
            return ExportTemporaryFiles::makeTemporaryMIDIFile(temporary.path());
        };
        return ops;
    }

    std::expected<Result, ProviderError>
    run(const std::string& target, std::optional<std::string> destination = {}, bool allowRename = false) {
        return exportTrack(kProject, target, destination, allowRename, operations());
    }

    bool temporaryDirectoryEmpty() const { return fs::is_empty(temporary.path()); }
    std::string destination(const std::string& name = "out.mid") const {
        return (destinationDir.path() / name).string();
    }
};

const Failure* failureOf(const std::expected<Result, ProviderError>& result) {
    if (result)
        return nullptr;
    const auto* error = std::get_if<Error>(&result.error());
    return error ? std::get_if<Failure>(error) : nullptr;
}

std::vector<std::uint8_t> pitches(const SMFReader::Document& document) {
    std::vector<std::uint8_t> out;
    for (const auto& n : document.notes)
        out.push_back(n.pitch);
    return out;
}

TEST(MIDITrackFileExport, DestinationsAreCheckedBeforeAnythingElse) {
    struct Case {
        const char* what;
        std::function<std::string(FakeSession&)> path;
        std::optional<F> failure;
    };
    const std::vector<Case> cases = {
        {"relative", [](FakeSession&) { return std::string("out.mid"); }, F::invalidDestination},
        {"with a NUL", [](FakeSession& f) { return f.destination("o") + std::string(1, '\0') + ".mid"; },
         F::invalidDestination},
        {".midi", [](FakeSession& f) { return f.destination("out.midi"); }, F::invalidDestination},
        {"no extension", [](FakeSession& f) { return f.destination("out"); }, F::invalidDestination},
        {"missing parent", [](FakeSession& f) { return f.destination("missing/out.mid"); },
         F::invalidDestination},
        {"a parent that is a file",
         [](FakeSession& f) {
             std::ofstream(f.destination("file")) << "x";
             return f.destination("file/out.mid");
         },
         F::invalidDestination},
        {"an existing file",
         [](FakeSession& f) {
             std::ofstream(f.destination()) << "x";
             return f.destination();
         },
         F::destinationExists},
        {"an existing directory",
         [](FakeSession& f) {
             fs::create_directory(f.destination());
             return f.destination();
         },
         F::destinationExists},
        {"a dangling link",
         [](FakeSession& f) {
             fs::create_symlink(f.destination("nowhere.mid"), f.destination());
             return f.destination();
         },
         F::destinationExists},
        {"upper-case .MID", [](FakeSession& f) { return f.destination("OUT.MID"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeSession f;
        const auto path = c.path(f);
        auto result = f.run(reference(0), path);
        if (!c.failure) {
            ASSERT_TRUE(result) << c.what;
            EXPECT_TRUE(fs::is_regular_file(path)) << c.what;
            continue;
        }
        const auto* failure = failureOf(result);
        ASSERT_NE(failure, nullptr) << c.what;
        EXPECT_EQ(failure->kind, *c.failure) << c.what;
        EXPECT_EQ(f.observes + f.panels, 0) << c.what << ": nothing called";
    }
}

TEST(MIDITrackFileExport, OneTracksNotesAndTheFileHoldingOnlyIt) {
    FakeSession f;
    auto result = f.run(reference(1), f.destination());
    ASSERT_TRUE(result);
    EXPECT_EQ(pitches(result->document), (std::vector<std::uint8_t>{61}));
    EXPECT_FALSE(result->temporaryRename);
    EXPECT_EQ(f.acquisitions, 0);
    auto written = SMFReader::parse([&] {
        std::ifstream in(f.destination(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->trackCount, 2);
    EXPECT_EQ(pitches(*written), (std::vector<std::uint8_t>{61}));
    EXPECT_TRUE(f.temporaryDirectoryEmpty());

    // Without a destination nothing is written, and the document is the same.
    FakeSession g;
    auto read = g.run(reference(1));
    ASSERT_TRUE(read);
    EXPECT_EQ(pitches(read->document), (std::vector<std::uint8_t>{61}));
    EXPECT_TRUE(fs::is_empty(g.destinationDir.path()));
    EXPECT_TRUE(g.temporaryDirectoryEmpty());
}

TEST(MIDITrackFileExport, TheTargetMustBeBoundExactly) {
    struct Case {
        const char* what;
        std::function<void(Observation&)> change;
        F failure;
    };
    const std::vector<Case> cases = {
        {"partial coverage", [](Observation& o) { o.coverage = Coverage::partial; },
         F::incompleteTrackPopulation},
        {"no project path", [](Observation& o) { o.projectPath.reset(); }, F::unboundProject},
        {"a relative project path", [](Observation& o) { o.projectPath = "Music/Song.logicx"; },
         F::unboundProject},
        {"another project reference", [](Observation& o) { o.projectReference = "prj_other"; },
         F::unboundProject},
        {"no project reference", [](Observation& o) { o.projectReference.reset(); }, F::unboundProject},
        {"two tracks with the target reference", [](Observation& o) { o.tracks[2].reference = reference(1); },
         F::staleTarget},
        {"no track with it", [](Observation& o) { o.tracks[1].reference.reset(); }, F::staleTarget},
        {"two tracks at one index", [](Observation& o) { o.tracks[2].index = 0; }, F::staleTarget},
        {"a negative index", [](Observation& o) { o.tracks[1].index = -1; }, F::staleTarget},
        {"an empty name", [](Observation& o) { o.tracks[1].name = ""; }, F::staleTarget},
    };
    for (const auto& c : cases) {
        FakeSession f;
        c.change(f.project);
        const auto result = f.run(reference(1), f.destination(), true);
        const auto* failure = failureOf(result);
        ASSERT_NE(failure, nullptr) << c.what;
        EXPECT_EQ(failure->kind, c.failure) << c.what;
        EXPECT_EQ(f.panels, 0) << c.what;
        EXPECT_FALSE(fs::exists(f.destination())) << c.what;
    }
}

TEST(MIDITrackFileExport, SharedNamesNeedTheTemporaryRename) {
    auto shared = [](FakeSession& f) {
        f.project.tracks = {{3, reference(3), "Keys"}, {1, reference(1), "Keys"}, {2, reference(2), "Drums"}};
    };
    {
        FakeSession f;
        shared(f);
        const auto result = f.run(reference(3));
        const auto* failure = failureOf(result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind, F::ambiguousTarget);
        EXPECT_EQ(failure->collidingTrackIndices, (std::vector<std::int64_t>{1, 3}));
        EXPECT_EQ(f.panels + f.acquisitions, 0);
    }
    {
        FakeSession f;
        shared(f);
        f.renameOperation = false;
        const auto result = f.run(reference(3), std::nullopt, true);
        const auto* failure = failureOf(result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->kind, F::temporaryRenameUnavailable);
        EXPECT_EQ(failure->collidingTrackIndices, (std::vector<std::int64_t>{1, 3}));
    }
    {
        // A composed and a decomposed accent are different names: no collision, no rename.
        FakeSession f;
        f.project.tracks[0].name = "Caf\xC3\xA9";
        f.project.tracks[1].name = "Cafe\xCC\x81";
        auto result = f.run(reference(0), std::nullopt, true);
        ASSERT_TRUE(result);
        EXPECT_EQ(f.acquisitions, 0);
        EXPECT_EQ(pitches(result->document), (std::vector<std::uint8_t>{60}));
    }
    {
        FakeSession f;
        shared(f);
        auto result = f.run(reference(3), f.destination(), true);
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->temporaryRename);
        EXPECT_EQ(result->temporaryRename->originalName, "Keys");
        EXPECT_EQ(result->temporaryRename->restoration, "restored");
        EXPECT_EQ(result->temporaryRename->temporaryName.size(), 42u);
        EXPECT_TRUE(result->temporaryRename->temporaryName.starts_with("CRVQX-"));
        EXPECT_EQ(pitches(result->document), (std::vector<std::uint8_t>{63}));
        EXPECT_EQ(f.restores, 1);
        EXPECT_EQ(f.project.tracks[0].name, "Keys");
        EXPECT_TRUE(fs::is_regular_file(f.destination()));
        EXPECT_TRUE(f.temporaryDirectoryEmpty());
    }
}

TEST(MIDITrackFileExport, AcquisitionAndRestorationOutcomes) {
    using Kind = TemporaryRenameAcquisition::Kind;
    struct Case {
        const char* what;
        std::function<void(FakeSession&)> arm;
        F failure;
        std::optional<std::string> residual;
        std::string detail;
        TemporaryRenameCleanupStatus cleanup = TemporaryRenameCleanupStatus::unconfirmed;
        int restores;
        bool primary = false;
    };
    const std::vector<Case> cases = {
        {"refused before any write",
         [](FakeSession& f) {
             f.acquire = [](FakeSession&, const Observation&, const std::string&) {
                 TemporaryRenameAcquisition a;
                 a.kind = Kind::refusedBeforeWrite;
                 a.detail = "header not editable";
                 return std::expected<TemporaryRenameAcquisition, Error>(a);
             };
         },
         F::temporaryRenameUnavailable, std::nullopt, "", TemporaryRenameCleanupStatus::unconfirmed, 0},
        {"unsettled",
         [](FakeSession& f) {
             f.acquire = [](FakeSession&, const Observation&, const std::string&) {
                 TemporaryRenameAcquisition a;
                 a.kind = Kind::unsettled;
                 a.residualName = "Keys 2";
                 a.cleanupStatus = TemporaryRenameCleanupStatus::restored;
                 a.detail = "name did not read back";
                 return std::expected<TemporaryRenameAcquisition, Error>(a);
             };
         },
         F::temporaryRenamePreparationUnconfirmed, "Keys 2", "name did not read back",
         TemporaryRenameCleanupStatus::restored, 0},
        {"a lease whose observation shows another change",
         [](FakeSession& f) {
             f.acquire = [](FakeSession& s, const Observation&, const std::string& temporaryName) {
                 const std::string original = s.project.tracks[0].name;
                 s.project.tracks[0].name = temporaryName;
                 auto seen = s.project;
                 seen.tracks[2].name = "Drums 2";
                 TemporaryRenameAcquisition a;
                 a.kind = Kind::acquired;
                 a.lease = TemporaryRenameLease{seen, original, temporaryName, [&s, original] {
                                                    ++s.restores;
                                                    return s.restoreName(0, original);
                                                }};
                 return std::expected<TemporaryRenameAcquisition, Error>(a);
             };
         },
         F::temporaryRenamePreparationUnconfirmed, "Keys", "temporary rename observation mismatch",
         TemporaryRenameCleanupStatus::restored, 1},
        {"the restoration refused",
         [](FakeSession& f) {
             f.restoreAs = [](FakeSession&) {
                 return TemporaryRenameRestoration{RestorationKind::refused, {}, "CRVQX-left", "editor lost"};
             };
         },
         F::temporaryRenameRestorationUnconfirmed, "CRVQX-left", "editor lost",
         TemporaryRenameCleanupStatus::unconfirmed, 1},
        {"a restoration that reads another name",
         [](FakeSession& f) { f.restoreAs = [](FakeSession& s) { return s.restoreName(0, "Keys "); }; },
         F::temporaryRenameRestorationUnconfirmed, "Keys ", "restored target was not current",
         TemporaryRenameCleanupStatus::unconfirmed, 1},
        {"the panel fails and the restoration is refused",
         [](FakeSession& f) {
             f.panel = [](FakeSession&, const ExportTemporaryFiles::TemporaryExportFile&) {};
             f.restoreAs = [](FakeSession&) {
                 return TemporaryRenameRestoration{RestorationKind::refused, {}, std::nullopt, "unreadable"};
             };
         },
         F::temporaryRenameRestorationUnconfirmed, std::nullopt, "unreadable",
         TemporaryRenameCleanupStatus::unconfirmed, 1, true},
    };
    for (const auto& c : cases) {
        FakeSession f;
        f.project.tracks = {{3, reference(3), "Keys"}, {1, reference(1), "Keys"}, {2, reference(2), "Drums"}};
        c.arm(f);
        auto result = f.run(reference(3), f.destination(), true);
        const auto* failure = failureOf(result);
        ASSERT_NE(failure, nullptr) << c.what;
        EXPECT_EQ(failure->kind, c.failure) << c.what;
        if (c.failure != F::temporaryRenameUnavailable) {
            EXPECT_EQ(failure->nameBeforeRename, "Keys") << c.what;
            EXPECT_TRUE(failure->temporaryName.starts_with("CRVQX-")) << c.what;
            EXPECT_EQ(failure->residualName, c.residual) << c.what;
            EXPECT_EQ(failure->detail, c.detail) << c.what;
        } else {
            EXPECT_EQ(failure->collidingTrackIndices, (std::vector<std::int64_t>{1, 3})) << c.what;
        }
        if (c.failure == F::temporaryRenamePreparationUnconfirmed) {
            EXPECT_EQ(failure->cleanupStatus, c.cleanup) << c.what;
        }
        EXPECT_EQ(failure->primaryFailure.has_value(), c.primary) << c.what;
        EXPECT_EQ(f.restores, c.restores) << c.what;
        EXPECT_FALSE(fs::exists(f.destination())) << c.what;
        EXPECT_TRUE(f.temporaryDirectoryEmpty()) << c.what;
    }
}

TEST(MIDITrackFileExport, FailuresAfterALeaseComeBackRestored) {
    struct Case {
        const char* what;
        std::function<void(FakeSession&)> arm;
        std::function<bool(const Error&)> primaryIs;
    };
    const std::vector<Case> cases = {
        {"cancelled while the panel ran",
         [](FakeSession& f) { f.afterPanel = [&f](Observation&) { f.cancelledNow = true; }; },
         [](const Error& e) { return std::holds_alternative<TaskCancelled>(e); }},
        {"the panel wrote nothing",
         [](FakeSession& f) {
             f.panel = [](FakeSession&, const ExportTemporaryFiles::TemporaryExportFile&) {};
         },
         [](const Error& e) {
             const auto* failure = std::get_if<Failure>(&e);
             return failure && failure->kind == F::unreadableArtifact;
         }},
        {"the panel left a directory",
         [](FakeSession& f) {
             f.panel = [](FakeSession&, const ExportTemporaryFiles::TemporaryExportFile& file) {
                 fs::create_directory(file.fileURL);
             };
         },
         [](const Error& e) {
             const auto* failure = std::get_if<Failure>(&e);
             return failure && failure->kind == F::unreadableArtifact;
         }},
        {"the panel left a link",
         [](FakeSession& f) {
             f.panel = [](FakeSession& s, const ExportTemporaryFiles::TemporaryExportFile& file) {
                 const auto real = s.destinationDir.path() / "real.mid";
                 auto bytes = exportOf(s.project);
                 std::ofstream(real, std::ios::binary)
                     .write(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<std::streamsize>(bytes.size()));
                 fs::create_symlink(real, file.fileURL);
             };
         },
         [](const Error& e) {
             const auto* failure = std::get_if<Failure>(&e);
             return failure && failure->kind == F::unreadableArtifact;
         }},
        {"the project changed during the panel",
         [](FakeSession& f) { f.afterPanel = [](Observation& o) { o.tracks[2].name = "Drums 2"; }; },
         [](const Error& e) {
             const auto* failure = std::get_if<Failure>(&e);
             return failure && failure->kind == F::staleTarget;
         }},
        {"a restored observation that differs from the first",
         [](FakeSession& f) {
             f.restoreAs = [](FakeSession& s) {
                 s.project.tracks[2].name = "Drums 2";
                 return s.restoreName(0, "Keys");
             };
         },
         [](const Error& e) {
             const auto* failure = std::get_if<Failure>(&e);
             return failure && failure->kind == F::staleTarget;
         }},
    };
    for (const auto& c : cases) {
        FakeSession f;
        f.project.tracks = {{3, reference(3), "Keys"}, {1, reference(1), "Keys"}, {2, reference(2), "Drums"}};
        c.arm(f);
        auto result = f.run(reference(3), f.destination(), true);
        ASSERT_FALSE(result) << c.what;
        const auto* restored = std::get_if<RestoredTemporaryRenameFailure>(&result.error());
        ASSERT_NE(restored, nullptr) << c.what;
        EXPECT_EQ(restored->originalName, "Keys") << c.what;
        EXPECT_EQ(restored->residualName, "Keys") << c.what;
        EXPECT_TRUE(restored->temporaryName.starts_with("CRVQX-")) << c.what;
        EXPECT_TRUE(c.primaryIs(restored->primary)) << c.what << ": " << describe(restored->primary);
        EXPECT_EQ(f.restores, 1) << c.what;
        EXPECT_FALSE(f.cancelledDuringRestore) << c.what << ": the restore runs outside the cancellation";
        EXPECT_EQ(f.project.tracks[0].name, "Keys") << c.what;
        EXPECT_FALSE(fs::exists(f.destination())) << c.what;
        EXPECT_TRUE(f.temporaryDirectoryEmpty()) << c.what;
    }
}

TEST(MIDITrackFileExport, AFileAppearingAtTheDestinationIsNeverOverwritten) {
    FakeSession f;
    const auto path = f.destination();
    f.afterPanel = [&path](Observation&) { std::ofstream(path) << "theirs"; };
    auto result = f.run(reference(0), path);
    ASSERT_FALSE(result);
    std::ifstream in(path);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "theirs");
    EXPECT_TRUE(f.temporaryDirectoryEmpty());

    // The write itself: a new file holds exactly the bytes; a second write to the same path is refused.
    testing::TempDirectory dir;
    const Bytes bytes = {1, 2, 3};
    ASSERT_TRUE(writeNewFile(dir.path() / "a.mid", bytes));
    EXPECT_FALSE(writeNewFile(dir.path() / "a.mid", Bytes{9}));
    std::ifstream back(dir.path() / "a.mid", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(back), {}), bytes);
}

TEST(MIDITrackFileExport, TemporaryNamesAvoidEveryObservedName) {
    const auto name = makeTemporaryName({{0, std::nullopt, "Bass"}});
    EXPECT_EQ(name.size(), 42u);
    EXPECT_TRUE(name.starts_with("CRVQX-"));
    EXPECT_EQ(name.substr(6).find_first_of("abcdef"), std::string::npos) << name;
}

} // namespace
} // namespace corvane
