// The target registry: issuing and reuse, resolution of malformed, foreign and stale references, the
// recorded project, rebinding after a rename, and the two advances that drop every reference.

#include "TargetFixtures.hpp"

#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <cctype>
#include <future>
#include <memory>
#include <thread>

namespace corvane {
namespace {

using testing::SimScene;

// Drives registries through issuing, resolving, noting and advancing, and checks which references
// survive. A registry holds bindings, a recorded project and two counters, the project epoch and
// the topology generation. A snapshot of these counters is handed back when a project is noted,
// and the note is refused if either has moved since. Issuing may return an existing reference;
// resolving gives a binding only while it fits the recorded project. Tests that need header proofs
// take them from a simulated Logic Pro scene. The helper here builds a track descriptor without
// project fields.
TargetDescriptor registryTrack(std::int64_t index, std::string name) {
    TargetDescriptor d;
    d.trackIndex = index;
    d.trackName = std::move(name);
    return d;
}

// Dereferences without a check, so callers must pass a name and a path that are not blank. The
// epoch has to be the registry's own for the descriptor to equal the one that a note records.
TargetDescriptor project(std::string name, std::string path, std::uint64_t epoch) {
    return *ProjectIssuance::issueProjectReference(name, path, epoch);
}

// Passes name and path on untrimmed and lets the path be missing, so that the registry's own
// handling of such input is exercised.
ProjectInfo projectInfo(std::string name, std::optional<std::string> path) {
    ProjectInfo info;
    info.name = std::move(name);
    info.filePath = std::move(path);
    return info;
}

// Issues without a proof, so reuse rests on kind, index and name, and the reference is not tied to
// a project's document.
TargetReference issueTrack(TargetRegistry& registry, std::int64_t index, const std::string& name) {
    auto d = registryTrack(index, name);
    return registry.issueReference(TargetKind::track, d, d.fingerprint());
}

TEST(TargetRegistry, ANewRegistryResolvesNothing) {
    TargetRegistry registry;
    EXPECT_EQ(registry.snapshot(), (TargetRegistrySnapshot{0, 0}));
    EXPECT_TRUE(isUUIDText(registry.serverSessionID()));
    // Well formed but never issued: a valid shape is not enough to resolve.
    EXPECT_FALSE(registry.resolveBinding("trk_" + makeRandomUUIDString()));
    EXPECT_FALSE(registry.currentProjectDescriptor());
}

TEST(TargetRegistry, IssuedReferencesHaveTheKindPrefixAndAnUpperCaseUUID) {
    TargetRegistry registry;
    // The same descriptor and fingerprint serve for all four kinds; the insert field in the text
    // matters only to the plug-in insert, whose index is read from it.
    for (auto kind : {TargetKind::project, TargetKind::track, TargetKind::mixerStrip, TargetKind::pluginInsert}) {
        auto reference = registry.issueReference(kind, registryTrack(1, "Bass"), "1:4:Bass|insert=0|plugin=X");
        auto prefix = std::string(referencePrefix(kind)) + "_";
        ASSERT_TRUE(reference.rawValue.starts_with(prefix));
        auto uuid = reference.rawValue.substr(prefix.size());
        EXPECT_TRUE(isUUIDText(uuid));
        EXPECT_TRUE(std::none_of(uuid.begin(), uuid.end(), [](unsigned char c) { return std::islower(c); }));
        auto binding = registry.resolveBinding(reference.rawValue);
        ASSERT_TRUE(binding);
        EXPECT_EQ(binding->kind, kind);
        EXPECT_EQ(binding->reference, reference);
        EXPECT_EQ(binding->serverSessionID, registry.serverSessionID());
    }
}

TEST(TargetRegistry, MalformedForeignAndRecasedReferencesResolveToNothing) {
    TargetRegistry registry;
    TargetRegistry otherRun;
    auto reference = issueTrack(registry, 3, "Bass").rawValue;
    auto foreign = issueTrack(otherRun, 3, "Bass").rawValue;
    std::string lowered = reference;
    // Lowers only the UUID and leaves the four characters of trk_ alone. The ASSERT below rules
    // out a UUID without letters, which lowering would not change.
    std::transform(lowered.begin() + 4, lowered.end(), lowered.begin() + 4, [](unsigned char c) { return std::tolower(c); });
    ASSERT_NE(lowered, reference);
    // References are matched as whole texts, without trimming or case folding. The right UUID
    // under another kind's prefix, or with the underscore missing, is as unknown as a reference
    // issued by another registry.
    const std::vector<std::string> refused{
        lowered,
        reference.substr(0, reference.size() - 1),
        reference + "A",
        reference.substr(4),
        "mix_" + reference.substr(4),
        "trk" + reference.substr(4),
        " " + reference,
        foreign,
        "",
        "trk_"};
    for (const auto& text : refused) EXPECT_FALSE(registry.resolveBinding(text)) << text;
    // The originals still resolve, each in its own registry, so the refusals above come from the
    // altered text and not from a lost binding.
    EXPECT_TRUE(registry.resolveBinding(reference));
    EXPECT_TRUE(otherRun.resolveBinding(foreign));
}

TEST(TargetRegistry, ReuseWithoutPhysicalProofs) {
    TargetRegistry registry;
    auto bass = issueTrack(registry, 3, "Bass");
    EXPECT_EQ(issueTrack(registry, 3, "Bass"), bass);
    EXPECT_NE(issueTrack(registry, 4, "Bass"), bass);
    // Canonically equal but not identical names are not the same track name.
    auto composed = issueTrack(registry, 1, "Caf\u00e9");
    // The two descriptors compare equal, so descriptor equality alone would return the first
    // reference here. The names differ in bytes, 5 against 6, and that keeps them apart.
    EXPECT_NE(issueTrack(registry, 1, "Cafe\u0301"), composed);
    // Another kind with the same identity never reuses a track binding.
    auto asStrip = registry.issueReference(TargetKind::mixerStrip, registryTrack(3, "Bass"), "3:4:Bass");
    EXPECT_NE(asStrip, bass);
    EXPECT_TRUE(asStrip.rawValue.starts_with("mix_"));
    // An insert index is kept only for plug-in inserts; it is read from the fingerprint when not given.
    auto insert = registry.issueReference(TargetKind::pluginInsert, registryTrack(3, "Bass"), "3:4:Bass|insert=2|plugin=Channel EQ");
    EXPECT_EQ(registry.resolveBinding(insert.rawValue)->pluginInsertIndex, 2);
    // An index passed by the caller wins over the one in the fingerprint, here 5 over 2.
    auto given = registry.issueReference(TargetKind::pluginInsert, registryTrack(3, "Bass"), "3:4:Bass|insert=2|plugin=Chorus", 5);
    EXPECT_EQ(registry.resolveBinding(given.rawValue)->pluginInsertIndex, 5);
    auto trackWithIndex = registry.issueReference(TargetKind::track, registryTrack(8, "Pad"), "8:3:Pad", 2);
    EXPECT_FALSE(registry.resolveBinding(trackWithIndex.rawValue)->pluginInsertIndex);
}

TEST(TargetRegistry, CreationTimeComesFromTheInjectedClock) {
    TargetRegistry::Runtime runtime;
    auto now = std::make_shared<TargetBinding::Instant>(std::chrono::seconds(100));
    runtime.now = [now] { return *now; };
    int uuids = 0;
    runtime.makeUUID = [&uuids] {
        // Room for the 36 characters of a UUID, 24 fixed ones and 12 digits, and the terminating
        // zero.
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", uuids++);
        return std::string(text);
    };
    TargetRegistry registry(runtime);
    // The registry draws its first UUID for the session, so number 0 is the session and the first
    // reference gets number 1.
    EXPECT_EQ(registry.serverSessionID(), "00000000-0000-4000-8000-000000000000");
    auto bass = issueTrack(registry, 3, "Bass");
    EXPECT_EQ(bass.rawValue, "trk_00000000-0000-4000-8000-000000000001");
    *now += std::chrono::seconds(5);
    // The clock now stands at 105 seconds, but a rebind keeps the reference and its creation time
    // of 100, while descriptor and fingerprint follow the new name.
    registry.rebindAfterRename(bass.rawValue, registryTrack(3, "Sub"));
    auto rebound = registry.resolveBinding(bass.rawValue);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->createdAt, TargetBinding::Instant(std::chrono::seconds(100)));
    EXPECT_EQ(rebound->observedFingerprint, "3:3:Sub");
    EXPECT_EQ(rebound->descriptor, registryTrack(3, "Sub"));
}

TEST(TargetRegistry, ProjectReferencesFollowTheRecordedProject) {
    TargetRegistry registry;
    auto song = project("Song", "/tmp/Song.logicx", 0);
    auto prj = registry.issueReference(TargetKind::project, song, song.fingerprint());
    // Issuing a project reference is enough to record its project; no separate note is needed.
    EXPECT_EQ(registry.currentProjectDescriptor(), song);
    EXPECT_EQ(registry.issueReference(TargetKind::project, song, song.fingerprint()), prj);
    auto bass = issueTrack(registry, 0, "Bass");
    ASSERT_TRUE(registry.resolveProjectReference(prj.rawValue));
    // A track reference is no project reference even though it resolves.
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));
    EXPECT_FALSE(registry.resolveProjectReference(bass.rawValue));

    // Recording another project in the same epoch makes the first project's reference stop
    // resolving. The track reference carries no proof with a document, so there is nothing to hold
    // against the new project and it stays usable.
    auto other = project("Other", "/tmp/Other.logicx", 0);
    auto otherRef = registry.issueReference(TargetKind::project, other, other.fingerprint());
    EXPECT_EQ(registry.currentProjectDescriptor(), other);
    EXPECT_FALSE(registry.resolveBinding(prj.rawValue));
    EXPECT_TRUE(registry.resolveProjectReference(otherRef.rawValue));
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));

    // A project binding whose recorded fingerprint is not the project's own names no current project.
    auto odd = registry.issueReference(TargetKind::project, other, "project:other");
    // The binding resolves because its descriptor is the recorded project, but the project lookup
    // also demands that descriptor's own fingerprint.
    EXPECT_TRUE(registry.resolveBinding(odd.rawValue));
    EXPECT_FALSE(registry.resolveProjectReference(odd.rawValue));
}

TEST(TargetRegistry, AdvancesDropEveryReference) {
    for (bool epoch : {true, false}) {
        TargetRegistry registry;
        auto song = project("Song", "/tmp/Song.logicx", 0);
        std::vector<TargetReference> issued{registry.issueReference(TargetKind::project, song, song.fingerprint()),
                                            issueTrack(registry, 0, "Bass"),
                                            registry.issueReference(TargetKind::mixerStrip, registryTrack(0, "Bass"), "0:4:Bass"),
                                            registry.issueReference(TargetKind::pluginInsert, registryTrack(0, "Bass"),
                                                                    "0:4:Bass|insert=0|plugin=EQ")};
        // Shows that each reference worked before the advance, so the failures afterwards are due
        // to it.
        for (const auto& r : issued) ASSERT_TRUE(registry.resolveBinding(r.rawValue));
        if (epoch)
            registry.advanceProjectEpoch();
        else
            registry.advanceTopologyGeneration();
        EXPECT_EQ(registry.snapshot(), epoch ? (TargetRegistrySnapshot{1, 0}) : (TargetRegistrySnapshot{0, 1}));
        for (const auto& r : issued) EXPECT_FALSE(registry.resolveBinding(r.rawValue)) << r.rawValue;
        EXPECT_EQ(registry.bindingCount(), 0u);
        EXPECT_FALSE(registry.currentProjectDescriptor());
        EXPECT_FALSE(registry.resolveProjectReference(issued[0].rawValue));
        // The same identity issued again gets a new reference.
        EXPECT_NE(issueTrack(registry, 0, "Bass"), issued[1]);
    }
}

// The caller's stop tests run outside the registry's lock: another thread can read the registry
// while one is being asked. Each wait is bounded, so a held lock fails the test instead of hanging it.
TEST(TargetRegistry, StopTestsAreAskedOutsideTheRegistrysLock) {
    TargetRegistry registry;
    std::vector<std::thread> readers;
    // Plain integers are enough because the reader threads touch only the registry and the
    // promise.
    int asked = 0, readWhileAsked = 0;
    auto stopThatReadsTheRegistry = [&] {
        ++asked;
        // Held by a shared pointer because the reader may finish after the wait below has timed
        // out and this call has returned.
        auto read = std::make_shared<std::promise<void>>();
        auto done = read->get_future();
        readers.emplace_back([&registry, read] {
            (void)registry.snapshot();
            read->set_value();
        });
        // The registry's call is still in progress during this wait. If it held the lock, the
        // reader could not take its snapshot, the wait would run out after five seconds and the
        // two counts would differ.
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++readWhileAsked;
        // False means go on, so both operations run to their end.
        return false;
    };
    auto issued = registry.issueTrackReferenceIfCurrent(registry.snapshot(), registryTrack(0, "Bass"),
                                                        registryTrack(0, "Bass").fingerprint(), std::nullopt,
                                                        stopThatReadsTheRegistry);
    auto noted = registry.noteProjectIdentity(projectInfo("Song", "/tmp/Song.logicx"), registry.snapshot(),
                                              stopThatReadsTheRegistry);
    // Joined before the checks because the readers refer to the local registry, and destroying a
    // thread that is still joinable terminates the program.
    for (auto& reader : readers) reader.join();
    EXPECT_TRUE(issued);
    EXPECT_TRUE(noted);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(readWhileAsked, asked);
}

TEST(TargetRegistry, NotingTheProjectIdentity) {
    TargetRegistry registry;
    auto never = [] { return false; };
    auto bass = issueTrack(registry, 0, "Bass");

    // The first identity advances the epoch (nothing was recorded) and drops what was issued.
    auto first = registry.noteProjectIdentity(projectInfo("Song", "/tmp/Song.logicx"), registry.snapshot(), never);
    EXPECT_EQ(first, (TargetRegistrySnapshot{1, 0}));
    EXPECT_FALSE(registry.resolveBinding(bass.rawValue));
    EXPECT_EQ(registry.currentProjectDescriptor(), project("Song", "/tmp/Song.logicx", 1));

    // The same identity again changes nothing.
    bass = issueTrack(registry, 0, "Bass");
    // Name and path are trimmed before they are compared, so the blanks and the line break do not
    // make a new identity.
    EXPECT_EQ(registry.noteProjectIdentity(projectInfo(" Song ", "/tmp/Song.logicx\n"), *first, never), first);
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));

    // A stale snapshot or a cancelled caller changes nothing.
    EXPECT_FALSE(registry.noteProjectIdentity(projectInfo("Other", "/tmp/Other.logicx"), {0, 0}, never));
    EXPECT_FALSE(registry.noteProjectIdentity(projectInfo("Other", "/tmp/Other.logicx"), *first, [] { return true; }));
    EXPECT_EQ(registry.snapshot(), *first);
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));
    registry.advanceTopologyGeneration();
    // The project and the epoch are the same, but the generation has moved from 0 to 1, which
    // alone makes the snapshot stale.
    EXPECT_FALSE(registry.noteProjectIdentity(projectInfo("Song", "/tmp/Song.logicx"), *first, never));
    EXPECT_EQ(registry.projectEpoch(), 1u);

    // A project without a usable name and path advances the epoch at every note.
    auto snapshot = registry.snapshot();
    // Two rounds are needed: the first records no project, so the second cannot recognise it as a
    // repeat and advances again. Each round starts from the snapshot the last one returned,
    // because an older one would be refused.
    for (std::uint64_t i = 0; i < 2; ++i) {
        auto next = registry.noteProjectIdentity(projectInfo("Untitled", std::nullopt), snapshot, never);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->projectEpoch, snapshot.projectEpoch + 1);
        EXPECT_FALSE(registry.currentProjectDescriptor());
        snapshot = *next;
    }
}

// A topology advance clears the recorded project but leaves the project open: noting it again records
// it without a new epoch, so what was issued since survives; anything that is not that project of
// that epoch still advances.
TEST(TargetRegistry, TheProjectNotedAgainAfterATopologyAdvanceKeepsItsEpoch) {
    auto never = [] { return false; };
    struct Case {
        const char* name;
        std::function<void(TargetRegistry&)> between; // after the first note and the topology advance
        ProjectInfo noted;
        // Whether the second note must start a new epoch and so drop the track reference issued
        // just before it.
        bool advances;
    };
    // The first note leaves epoch 1. In the fifth case the project advance makes it 2, so Song as
    // remembered from epoch 1 no longer counts and the note moves on to 3. In the sixth the
    // reference records Song for epoch 2, and the note stays there.
    const std::vector<Case> cases = {
        {"the same project", {}, projectInfo(" Song ", "/tmp/Song.logicx"), false},
        {"another project", {}, projectInfo("Other", "/tmp/Other.logicx"), true},
        {"the same name at another path", {}, projectInfo("Song", "/tmp/Copy/Song.logicx"), true},
        {"a project without a path", {}, projectInfo("Song", std::nullopt), true},
        {"the same project after a project advance", [](TargetRegistry& r) { r.advanceProjectEpoch(); },
         projectInfo("Song", "/tmp/Song.logicx"), true},
        {"the same project recorded by its reference",
         [](TargetRegistry& r) {
             // A project reference records the project of this epoch as a note does.
             r.advanceProjectEpoch();
             // The epoch is read after the advance, so that the descriptor belongs to the epoch
             // the later note is compared with.
             auto song = project("Song", "/tmp/Song.logicx", r.projectEpoch());
             r.issueReference(TargetKind::project, song, song.fingerprint());
         },
         projectInfo("Song", "/tmp/Song.logicx"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TargetRegistry registry;
        ASSERT_TRUE(registry.noteProjectIdentity(projectInfo("Song", "/tmp/Song.logicx"), registry.snapshot(), never));
        // This step runs after the first note and before the topology advance, so a project it
        // records is cleared again by the next line.
        if (c.between) c.between(registry);
        registry.advanceTopologyGeneration();
        // If a project were still recorded, the note below could pass as a plain repeat and the
        // case would prove nothing about recording it again.
        ASSERT_FALSE(registry.currentProjectDescriptor());
        const auto before = registry.snapshot();
        // Issued after the advance, this track reference shows whether the note dropped anything.
        auto bass = issueTrack(registry, 0, "Bass");

        auto noted = registry.noteProjectIdentity(c.noted, before, never);
        ASSERT_TRUE(noted);
        // With no step in between, the state before the note is epoch 1 and generation 1. The same
        // project leaves it so; another project makes the epoch 2 and leaves the generation at 1.
        EXPECT_EQ(noted->projectEpoch, before.projectEpoch + (c.advances ? 1 : 0));
        EXPECT_EQ(noted->topologyGeneration, before.topologyGeneration);
        EXPECT_EQ(registry.resolveBinding(bass.rawValue).has_value(), !c.advances);
        if (!c.advances) {
            EXPECT_EQ(registry.currentProjectDescriptor(), project("Song", "/tmp/Song.logicx", before.projectEpoch));
        }
        // Noting it once more changes nothing either way.
        auto again = registry.noteProjectIdentity(c.noted, *noted, never);
        // Without a path no project is recorded and each further note starts an epoch of its own,
        // so there is no equal result to expect.
        if (c.noted.filePath) {
            EXPECT_EQ(again, noted);
        }
    }
}

TEST(TargetRegistry, PhysicalTrackProofsBelongToTheRecordedProject) {
    SimScene scene;
    TargetRegistry registry;
    // The proof carries the document of the scene's window, and that is what gets compared with
    // the recorded project's path.
    auto proof = scene.bind(0);
    auto issue = [&](const AXTrackBinding::Binding& header) {
        auto d = registryTrack(0, "Bass");
        return registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, header);
    };
    auto bass = issue(proof);
    // A proof taken anew from the unchanged header equals the first one, so the reference is
    // reused.
    EXPECT_EQ(issue(scene.bind(0)), bass);
    // Without a recorded project the document is not compared.
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));

    auto here = project("Demo", SimScene::projectPath, 0);
    registry.issueReference(TargetKind::project, here, here.fingerprint());
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));
    auto elsewhere = project("Demo", "/home/user/Music/Other.logicx", 0);
    registry.issueReference(TargetKind::project, elsewhere, elsewhere.fingerprint());
    EXPECT_FALSE(registry.resolveBinding(bass.rawValue));
    // The binding was not dropped while another project was recorded, only withheld: the same
    // reference resolves again once its own project is back.
    registry.issueReference(TargetKind::project, here, here.fingerprint());
    EXPECT_TRUE(registry.resolveBinding(bass.rawValue));

    // A strip proof is held to the same project.
    auto strip = testing::mixerStrip(*scene.tree, "file:///home/user/Music/Other.logicx/");
    auto mix = registry.issueReference(TargetKind::mixerStrip, registryTrack(0, "Bass"), "0:4:Bass", std::nullopt, std::nullopt, strip);
    EXPECT_FALSE(registry.resolveBinding(mix.rawValue));
    // The document is a URL while the recorded path is plain, so resolving compares the paths, and
    // the closing slash makes no difference.
    strip.document = "file://" + std::string(SimScene::projectPath) + "/";
    auto here2 = registry.issueReference(TargetKind::mixerStrip, registryTrack(0, "Bass"), "0:4:Bass", std::nullopt, std::nullopt, strip);
    EXPECT_TRUE(registry.resolveBinding(here2.rawValue));
}

TEST(TargetRegistry, StripReuseComparesTheProofOnly) {
    platform::AXElementTree tree;
    TargetRegistry registry;
    auto strip = testing::mixerStrip(tree, "file:///tmp/Song.logicx/");
    auto first = registry.issueReference(TargetKind::mixerStrip, registryTrack(2, "Keys"), "2:4:Keys", std::nullopt, std::nullopt, strip);
    // Index, name and fingerprint all differ from the first call, yet the equal window, area,
    // strip and document bring back the same reference.
    EXPECT_EQ(registry.issueReference(TargetKind::mixerStrip, registryTrack(5, "Pad"), "5:3:Pad", std::nullopt, std::nullopt, strip),
              first);
    auto otherDocument = strip;
    // Only the closing slash is gone. Reuse compares the document as text, so this counts as
    // another proof although both forms name the same path.
    otherDocument.document = "file:///tmp/Song.logicx";
    EXPECT_NE(registry.issueReference(TargetKind::mixerStrip, registryTrack(2, "Keys"), "2:4:Keys", std::nullopt, std::nullopt,
                                      otherDocument),
              first);
    auto otherElement = strip;
    otherElement.strip = tree.createElement(7, "AXGroup");
    EXPECT_NE(registry.issueReference(TargetKind::mixerStrip, registryTrack(2, "Keys"), "2:4:Keys", std::nullopt, std::nullopt,
                                      otherElement),
              first);
}

TEST(TargetRegistry, TrackReuseNeedsAnEqualHeaderProofAndAMixerStripWithAHeaderNeverReuses) {
    SimScene scene;
    TargetRegistry registry;
    auto d = registryTrack(1, "Keys");
    auto keys = registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, scene.bind(1));
    EXPECT_EQ(registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, scene.bind(1)), keys);
    // Each of these two calls changes one thing, first the header and then the fingerprint, and
    // either is enough for a new reference.
    EXPECT_NE(registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, scene.bind(2)), keys);
    EXPECT_NE(registry.issueReference(TargetKind::track, d, "other", std::nullopt, scene.bind(1)), keys);
    // The two strip calls have equal arguments, but a header proof gives a mixer strip no basis
    // for reuse.
    auto strip1 = registry.issueReference(TargetKind::mixerStrip, d, d.fingerprint(), std::nullopt, scene.bind(1));
    auto strip2 = registry.issueReference(TargetKind::mixerStrip, d, d.fingerprint(), std::nullopt, scene.bind(1));
    EXPECT_NE(strip1, strip2);
}

TEST(TargetRegistry, IssuingAgainstANewHeaderLayoutRetiresOlderProofsOfThatHeader) {
    SimScene scene;
    TargetRegistry registry;
    auto old = scene.bind(0);
    auto d = registryTrack(0, "Bass");
    auto first = registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, old);
    // An added track changes the rows that a proof is made against, so the next proof of the first
    // header no longer equals the old one although that track is unchanged. The old proof must be
    // taken before this step and the fresh one after it.
    scene.logic->mutate([](simlogic::Model& m) {
        simlogic::Track vocals;
        vocals.name = "Vocals";
        m.tracks.push_back(vocals);
        m.assignIds();
    });
    auto fresh = scene.bind(0);
    auto second = registry.issueReference(TargetKind::track, d, d.fingerprint(), std::nullopt, fresh);
    EXPECT_NE(second, first);
    EXPECT_TRUE(old.shape->retired());
    EXPECT_FALSE(fresh.shape->retired());
    // Still retained, but its header can never be proved again.
    auto stored = registry.resolveBinding(first.rawValue);
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->physicalTrack->stableHeaderIndex());
}

TEST(TargetRegistry, RebindAfterRenameDropsDuplicatesOfTheRenamedHeader) {
    SimScene scene;
    TargetRegistry registry;
    auto old = registryTrack(0, "Bass");
    auto renamed = registryTrack(0, "Sub");
    auto bass = registry.issueReference(TargetKind::track, old, old.fingerprint(), std::nullopt, scene.bind(0));
    // A second reference to the same header, already under the new name. After the rebind both
    // would have the same header, descriptor and fingerprint, so the renamed reference stays and
    // this one goes.
    auto subAlready = registry.issueReference(TargetKind::track, renamed, renamed.fingerprint(), std::nullopt, scene.bind(0));
    // Same header and new name, but a fingerprint that is not its own descriptor's: not a duplicate.
    auto odd = registry.issueReference(TargetKind::track, renamed, "custom", std::nullopt, scene.bind(0));
    // A track with another index and name must come through the rebind untouched.
    auto keys = issueTrack(registry, 1, "Keys");
    registry.rebindAfterRename(bass.rawValue, renamed);
    auto rebound = registry.resolveBinding(bass.rawValue);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->observedFingerprint, "0:3:Sub");
    EXPECT_FALSE(registry.resolveBinding(subAlready.rawValue));
    EXPECT_TRUE(registry.resolveBinding(keys.rawValue));
    EXPECT_TRUE(registry.resolveBinding(odd.rawValue));
    // An unknown reference changes nothing.
    auto before = registry.bindingCount();
    registry.rebindAfterRename("trk_" + makeRandomUUIDString(), renamed);
    EXPECT_EQ(registry.bindingCount(), before);
}

} // namespace
} // namespace corvane
