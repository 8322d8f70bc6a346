// The approved repair's project custody checkpoint: the document's file URL against the registry's
// project binding and the cache's project, the captured epochs, the saga's cancellation, and the sort's
// own epoch check and expected order.

#include "Sagas/ApprovedRepairRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;

// A repair without goals over a registry whose project is recorded at `registryPath` and a cache whose
// project file is `cachePath`, captured on `document`.
struct CustodyWorld {
    // Declared first, so it is built before the repair is compiled and outlives every other
    // member. The custody check depends on it: taking over its lease or cancelling it makes the
    // check fail even when paths and epochs still agree.
    testsupport::GateHoldingRequest request;
    // Both clock callbacks return default values, so no result here can depend on real time.
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    // Kept raw so a test can replace `sortProject` and later put the original reference back.
    std::string projectRef;
    std::shared_ptr<ASR::ApprovedRepair> repair;

    CustodyWorld(const std::string& registryPath, const std::optional<std::string>& cachePath, const std::string& document,
                 const std::function<void(ASR::CompiledRepairInputs&)>& bend = {}) {
        // The registry path and the cache path are separate parameters so that a row can make the
        // two sources disagree while the project name stays "Song" in both.
        const TargetDescriptor project{0, "", "Song", registryPath, registry->projectEpoch()};
        projectRef = registry->issueReference(TargetKind::project, project, project.fingerprint()).rawValue;
        ASR::CompiledRepairInputs inputs;
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = cachePath;
            state.updateProject(info);
            // Read after `updateProject` and inside the same isolated block, so the captured epoch
            // belongs to the state that holds the file path, not to the one before it.
            inputs.capture.projectEpoch = state.projectEpoch;
        });
        inputs.goals.projectRef = TargetReference{projectRef};
        inputs.goals.document = document;
        inputs.planObject = {{"steps", json::array()}};
        inputs.services = {cache, registry, journal};
        // The registry's epoch is captured separately from the cache's above; the epoch test moves
        // one at a time and expects either mismatch alone to end custody.
        inputs.snapshotProjectEpoch = registry->projectEpoch();
        inputs.planID = "plan_1";
        inputs.digest = std::string(64, 'a');
        // The journal finds the saga by this key, so a cancellation has to name the same string.
        inputs.idempotencyKey = "repair-1";
        // Runs after the defaults and before the compile, so an override is neither overwritten
        // nor too late.
        if (bend) bend(inputs);
        repair = ASR::compileGoalSteps(inputs);
        // Fatal assertions cannot be used in a constructor, so a failed compile is recorded and
        // construction still finishes with a null `repair`.
        EXPECT_TRUE(repair);
    }
};

TEST(ApprovedRepairCustody, TheDocumentMustBeALocalFileURLOfTheRegistrysAndTheCachesProjectFile) {
    struct Row {
        const char* name;
        std::string registryPath;
        std::optional<std::string> cachePath;
        std::string document;
        bool holds;
    };
    const std::string path = "/Users/me/Song.logicx";
    // The same visible name in two UTF-8 forms: C3 A9 is one precomposed character, while 65 CC 81
    // is a plain e followed by a combining accent. The rows expect them to count as different
    // paths, so no Unicode normalisation may slip into the comparison.
    const std::string nfc = "/Users/me/Caf\xC3\xA9.logicx", nfd = "/Users/me/Cafe\xCC\x81.logicx";
    // The URL is percent-decoded, then loses at most one trailing slash before the comparison:
    // "Song.logicx/" becomes "Song.logicx" and holds, while "Song.logicx//" keeps a slash and
    // fails. Only an empty host or "localhost" appears among the accepted rows.
    const std::vector<Row> rows = {
        {"no host", path, path, "file:///Users/me/Song.logicx", true},
        {"localhost", path, path, "file://localhost/Users/me/Song.logicx", true},
        {"an empty authority-less form", path, path, "file:/Users/me/Song.logicx", true},
        {"another host", path, path, "file://otherHost/Users/me/Song.logicx", false},
        {"another scheme", path, path, "https://localhost/Users/me/Song.logicx", false},
        {"a percent-encoded space", "/Users/me/Song Mix.logicx", "/Users/me/Song Mix.logicx",
         "file:///Users/me/Song%20Mix.logicx", true},
        {"an escape that does not decode", path, path, "file:///Users/me/Song%ZZ.logicx", false},
        {"precomposed against decomposed", nfd, nfd, "file:///Users/me/Caf%C3%A9.logicx", false},
        {"precomposed throughout", nfc, nfc, "file:///Users/me/Caf%C3%A9.logicx", true},
        {"the cache on another file", path, "/Users/me/Other.logicx", "file:///Users/me/Song.logicx", false},
        {"an unsaved project", path, std::nullopt, "file:///Users/me/Song.logicx", false},
        {"a package's directory URL ends in a slash", path, path, "file:///Users/me/Song.logicx/", true},
        {"only the one trailing slash is dropped", path, path, "file:///Users/me/Song.logicx//", false},
        {"a dot segment is not standardised away", path, path, "file:///Users/me/./Song.logicx", false},
        {"nothing else is standardised", path, path, "file:///Users/me/./Song.logicx/", false},
        {"not a URL", path, path, "Song", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CustodyWorld world(row.registryPath, row.cachePath, row.document);
        ASSERT_TRUE(world.repair);
        // The argument is true for a restoring step. Nothing is cancelled here, so both values
        // must give the same answer; the flag may not relax the document comparison.
        EXPECT_EQ(world.repair->checkProjectCustody(false), row.holds);
        EXPECT_EQ(world.repair->checkProjectCustody(true), row.holds);
    }
}

TEST(ApprovedRepairCustody, ACancellationRequestedStopsAllButTheRestoringSteps) {
    CustodyWorld world("/Users/me/Song.logicx", "/Users/me/Song.logicx", "file:///Users/me/Song.logicx");
    ASSERT_TRUE(world.repair);
    {
        // Losing the gate or the request refuses even a restoring step, unlike the saga's own
        // cancellation further down. Both worlds end with this block, before the outer one is
        // checked again.
        CustodyWorld lost("/Users/me/Song.logicx", "/Users/me/Song.logicx", "file:///Users/me/Song.logicx");
        lost.request.takeOverLease();
        EXPECT_FALSE(lost.repair->checkProjectCustody(true)) << "the mutation gate taken over";
        CustodyWorld cancelled("/Users/me/Song.logicx", "/Users/me/Song.logicx", "file:///Users/me/Song.logicx");
        cancelled.request.requestCancellation();
        EXPECT_FALSE(cancelled.repair->checkProjectCustody(true)) << "the request cancelled";
    }
    // The saga has to be started before its cancellation can be requested by key; the check after
    // it shows that a running saga alone does not stop custody.
    EXPECT_EQ(world.journal->begin(world.repair->plan).kind, SagaJournal::BeginResult::Case::started);
    EXPECT_TRUE(world.repair->checkProjectCustody(false)) << "a saga in progress";
    world.journal->requestCancellation("repair-1");
    // After the saga's cancellation forward steps stop, but restoring ones go on, since otherwise
    // a cancelled repair could not undo what it had already changed.
    EXPECT_FALSE(world.repair->checkProjectCustody(false));
    EXPECT_TRUE(world.repair->checkProjectCustody(true));
}

TEST(ApprovedRepairCustody, AnotherEpochOrAReferenceOfAnotherKindEndsCustody) {
    const std::string path = "/Users/me/Song.logicx", document = "file:///Users/me/Song.logicx";
    {
        CustodyWorld world(path, path, document);
        world.registry->advanceProjectEpoch();
        EXPECT_FALSE(world.repair->checkProjectCustody(true)) << "the project reopened in the registry";
    }
    {
        CustodyWorld world(path, path, document);
        // The same name and path are put back after the reset, so a comparison of paths would
        // still succeed and the refusal can come only from the cache's new epoch.
        world.cache->isolated([&](StateCache::Isolated& state) {
            state.resetProject();
            ProjectInfo info;
            info.name = "Song";
            info.filePath = path;
            state.updateProject(info);
        });
        EXPECT_FALSE(world.repair->checkProjectCustody(true)) << "the cache in a new epoch";
    }
    {
        // Here the registry stays put and the captured number is one ahead of it, so the check
        // must demand equality and not merely notice a registry that advanced.
        CustodyWorld world(path, path, document, [](ASR::CompiledRepairInputs& inputs) { ++inputs.snapshotProjectEpoch; });
        EXPECT_FALSE(world.repair->checkProjectCustody(true)) << "captured in another registry epoch";
    }
    {
        std::string trackRef;
        CustodyWorld world(path, path, document);
        const TargetDescriptor track{0, "Gtr", std::nullopt, std::nullopt, std::nullopt};
        // The reference is genuinely issued by this registry, yet for a track, so being resolvable
        // is not enough: its kind has to be a project.
        world.repair->sortProject = world.registry->issueReference(TargetKind::track, track, track.fingerprint());
        EXPECT_FALSE(world.repair->checkProjectCustody(true)) << "a track binding for the project";
        // Restoring the first reference makes the check pass again, which shows that a refusal is
        // not remembered by the repair.
        world.repair->sortProject = TargetReference{world.projectRef};
        EXPECT_TRUE(world.repair->checkProjectCustody(true));
    }
}

TEST(ApprovedRepairCustody, TheSortEpochsAreCheckedFirstAndTheExpectedOrderFollowsTheSortState) {
    const std::string path = "/Users/me/Song.logicx", document = "file:///Users/me/Song.logicx";
    CustodyWorld world(path, path, document);
    auto& repair = *world.repair;
    // Without a sort task there is no snapshot to compare, and the answer is false, not vacuously
    // true.
    EXPECT_FALSE(repair.checkSortProjectEpoch()) << "no sort task";
    EXPECT_FALSE(repair.expectedSortOrder());
    ASR::SortTask sort;
    sort.policy.expectedOrder = {"trk_a", "trk_b"};
    sort.before = {"trk_b", "trk_a"};
    sort.snapshot = world.registry->snapshot();
    // The task is copied into the repair; the local `sort` stays as the source of the expected
    // orders in the table below.
    repair.sortTask = sort;
    EXPECT_TRUE(repair.checkSortProjectEpoch());
    EXPECT_TRUE(repair.checkProjectCustody(true));
    world.registry->advanceTopologyGeneration();
    // The project reference survives a topology advance only as long as it is re-issued; the sort's
    // snapshot does not.
    const TargetDescriptor project{0, "", "Song", path, world.registry->projectEpoch()};
    // Re-issuing the project reference at the new topology leaves the stale sort snapshot as the
    // one cause of the two refusals that follow.
    repair.sortProject = world.registry->issueReference(TargetKind::project, project, project.fingerprint());
    EXPECT_FALSE(repair.checkSortProjectEpoch()) << "the registry moved past the sort's snapshot";
    EXPECT_FALSE(repair.checkProjectCustody(true));
    // Once recorded, this snapshot takes the place of the one inside the sort task, which is still
    // stale at this point.
    repair.sortSnapshot = world.registry->snapshot();
    EXPECT_TRUE(repair.checkSortProjectEpoch()) << "the snapshot recorded when the sort applied";

    struct Row {
        bool attempted, applied, consumed;
        std::optional<std::vector<std::string>> expected;
    };
    // Before an attempt the old order is expected, and again once the inverse is consumed. An
    // attempt not known to have applied gives no order, because either could be on screen. Applied
    // and not undone gives the policy's order, trk_a before trk_b.
    for (const auto& row : std::vector<Row>{{false, false, false, sort.before},
                                            {true, false, false, std::nullopt},
                                            {true, true, false, sort.policy.expectedOrder},
                                            {true, true, true, sort.before}}) {
        repair.sortAttempted = row.attempted;
        repair.sortApplied = row.applied;
        repair.sortInverseConsumed = row.consumed;
        EXPECT_EQ(repair.expectedSortOrder(), row.expected) << row.attempted << row.applied << row.consumed;
    }
}

} // namespace
} // namespace corvane::testing
