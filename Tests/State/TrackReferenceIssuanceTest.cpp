// Issuing the target references of one track listing: rows that share a track index keep their own
// references but are left out of the index map, and nothing at all is issued once a header proof
// names a document other than the recorded project, or the registry moves between two rows.

#include "TargetFixtures.hpp"

#include "Corvane/State/TrackReferenceIssuance.hpp"

namespace corvane {
namespace {

using SessionPopulationObservation::issueTrackReferences;
using testing::SimScene;

TrackState row(std::int64_t id, std::string name, bool live = true, std::optional<bool> placeholder = false) {
    TrackState state;
    state.id = id;
    state.name = std::move(name);
    state.liveIdentityBacked = live;
    state.placeholder = placeholder;
    return state;
}

ProjectInfo projectAt(std::string path) {
    ProjectInfo info;
    info.name = "Demo";
    info.filePath = std::move(path);
    return info;
}

// The demo scene's rows, each with a proof of its header, as a live read lists them.
std::vector<TrackState> provenRows(const SimScene& scene) {
    auto rows = scene.trackStates();
    for (auto& r : rows) r.liveIdentityBacked = true;
    return rows;
}

TEST(TrackReferenceIssuance, SharedIndexesAreNamedOnlyByRow) {
    struct Case {
        const char* what;
        std::vector<TrackState> rows;
        std::vector<bool> referenced;
        std::vector<std::int64_t> byIndex;
        std::vector<std::int64_t> ambiguous;
    };
    const Case cases[] = {
        {"an empty listing", {}, {}, {}, {}},
        {"indexes 0, 1, 1, 2",
         {row(0, "Bass"), row(1, "Keys"), row(1, "Pad"), row(2, "Drums")},
         {true, true, true, true},
         {0, 2},
         {1}},
        {"rows without a proven identity still count towards ambiguity",
         {row(0, "Bass"), row(3, "Keys"), row(3, "Keys copy", true, true), row(5, "Lead", false), row(5, "Pad")},
         {true, true, false, false, true},
         {0},
         {3, 5}},
        {"ambiguous indexes ascending, each once",
         {row(7, "A"), row(2, "B"), row(7, "C"), row(2, "D"), row(7, "E"), row(4, "F")},
         {true, true, true, true, true, true},
         {4},
         {2, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TargetRegistry registry;
        auto issued = issueTrackReferences(c.rows, registry, registry.snapshot());
        ASSERT_TRUE(issued) << "an eligible listing under a current snapshot is issued";
        ASSERT_EQ(issued->byRow.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            ASSERT_EQ(issued->byRow[i].has_value(), c.referenced[i]) << "row " << i;
            if (!issued->byRow[i]) continue;
            // Each row's reference names that row, duplicated index or not.
            auto binding = registry.resolveBinding(issued->byRow[i]->rawValue);
            ASSERT_TRUE(binding) << "row " << i;
            EXPECT_EQ(binding->descriptor.trackIndex, c.rows[i].id);
            EXPECT_EQ(binding->descriptor.trackName, c.rows[i].name);
            const auto& name = c.rows[i].name;
            EXPECT_EQ(binding->observedFingerprint,
                      std::to_string(c.rows[i].id) + ":" + std::to_string(name.size()) + ":" + name);
        }
        std::vector<std::int64_t> mapped;
        for (const auto& [index, reference] : issued->byTrackIndex) {
            mapped.push_back(index);
            for (std::size_t i = 0; i < c.rows.size(); ++i)
                if (c.rows[i].id == index) {
                    EXPECT_EQ(issued->byRow[i], std::optional(reference)) << "index " << index;
                }
        }
        EXPECT_EQ(mapped, c.byIndex);
        EXPECT_EQ(issued->ambiguousTrackIndices, c.ambiguous);
    }
}

TEST(TrackReferenceIssuance, OnlyHeaderProofsOfTheRecordedProjectAreIssued) {
    SimScene scene;
    const std::string other = "/home/user/Music/Other.logicx";
    struct Case {
        const char* what;
        std::optional<std::string> recordedPath;
        bool issued;
    };
    const Case cases[] = {
        {"no project recorded yet", std::nullopt, true},
        {"the proofs' own project", std::string(SimScene::projectPath), true},
        {"another project", other, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TargetRegistry registry;
        if (c.recordedPath) {
            ASSERT_TRUE(registry.noteProjectIdentity(projectAt(*c.recordedPath), registry.snapshot(), [] { return false; }));
        }
        auto rows = provenRows(scene);
        // A row without a header proof comes first: it is issued before the foreign proof is met.
        rows.insert(rows.begin(), row(99, "Loose"));
        auto issued = issueTrackReferences(rows, registry, registry.snapshot());
        ASSERT_EQ(issued.has_value(), c.issued);
        if (issued) {
            for (const auto& r : issued->byRow) EXPECT_TRUE(r);
            continue;
        }
        EXPECT_EQ(registry.bindingCount(), 1u) << "what was issued before the foreign proof stays registered";
    }

    // A proof whose document names no file cannot be placed in any project.
    TargetRegistry registry;
    auto rows = provenRows(scene);
    auto shown = scene.rows();
    rows[1].physicalBinding = AXTrackBinding::Binding::make(scene.main(), shown.at(1), "Untitled", scene.runtime(), shown);
    EXPECT_FALSE(issueTrackReferences(rows, registry, registry.snapshot()));
}

TEST(TrackReferenceIssuance, ARegistryThatMovesBetweenRowsIssuesNothing) {
    const std::vector<TrackState> rows{row(0, "Bass"), row(1, "Keys", true, true), row(2, "Drums")};
    struct Case {
        const char* what;
        std::function<void(TargetRegistry&)> move;
    };
    const Case cases[] = {
        {"a newer topology generation", [](TargetRegistry& r) { r.advanceTopologyGeneration(); }},
        {"a newer project epoch", [](TargetRegistry& r) { r.advanceProjectEpoch(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TargetRegistry registry;
        const auto snapshot = registry.snapshot();
        // The registry moves once the first row's reference exists, before the next eligible row.
        bool moved = false;
        auto moveAfterFirstRow = [&] {
            if (!moved && registry.bindingCount() == 1) {
                c.move(registry);
                moved = true;
            }
            return false;
        };
        EXPECT_FALSE(issueTrackReferences(rows, registry, snapshot, moveAfterFirstRow));
        EXPECT_TRUE(moved) << "the move landed between two rows";
    }

    // Unmoved, the same listing is issued; a stop asked for between rows issues nothing.
    TargetRegistry registry;
    auto issued = issueTrackReferences(rows, registry, registry.snapshot(), [] { return false; });
    ASSERT_TRUE(issued);
    EXPECT_TRUE(issued->byRow[0] && !issued->byRow[1] && issued->byRow[2]);
    TargetRegistry stopped;
    auto stopAfterFirstRow = [&] { return stopped.bindingCount() == 1; };
    EXPECT_FALSE(issueTrackReferences(rows, stopped, stopped.snapshot(), stopAfterFirstRow));
}

} // namespace
} // namespace corvane
