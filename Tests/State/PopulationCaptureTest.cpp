// The census capture over a state cache on virtual clocks and a real target registry: when references
// are issued, withdrawn or refused, and the capture's own judgements (stability, track reasons, the
// stable Mixer reference and type label).

#include <gtest/gtest.h>

#include "Corvane/State/SessionPopulationCapture.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "State/StateCacheFixture.hpp"
#include "State/TargetFixtures.hpp"

namespace corvane {
namespace {

namespace SPO = SessionPopulationObservation;
using namespace std::chrono_literals;

// The same bundle that `CaptureRig` gives the cached project, written as a file URL instead of a
// plain path. The strip bindings in these tests are made with it, so the two spellings have to be
// changed together.
const char* const captureDocument = "file:///Users/me/Demo.logicx";

// A cache holding one small project, plus the registry a capture issues into. The setters stamp
// what they store with the virtual wall clock and `take` hands that same clock to the capture, so
// rows have age zero unless a test moves time. `clocks` has to be declared before `cache`, because
// members initialise in declaration order and the cache is made from it.
struct CaptureRig {
    testing::VirtualClocks clocks;
    std::shared_ptr<StateCache> cache = clocks.makeCache();
    TargetRegistry registry;
    platform::AXElementTree tree;

    // Two tracks and two strips: indices 0 and 1 exist, and 2 is the first one past the end.
    CaptureRig() {
        setProject("Demo", "/Users/me/Demo.logicx");
        setTracks({"Bass", "Keys"});
        setStrips({testing::mixerStrip(tree, captureDocument), testing::mixerStrip(tree, captureDocument)});
    }
    // Replaces name and path together. A null path leaves a project that has a name but no bundle.
    void setProject(std::string name, std::optional<std::string> path) {
        cache->isolated([&](StateCache::Isolated& c) {
            c.project.name = name;
            c.project.filePath = path;
        });
    }
    void setTracks(std::initializer_list<const char*> names) {
        auto tracks = testing::namedTracks(names);
        cache->isolated([&](StateCache::Isolated& c) {
            c.tracks = tracks;
            c.tracksFetchedAt = clocks.wall;
        });
    }
    // The position in `bindings` becomes the strip's track index and name, so passing one binding
    // twice gives two distinct rows that share it. An empty list is stamped as well, which makes
    // it a Mixer that was read and had no strips.
    void setStrips(std::vector<AXMixerStripBinding::Binding> bindings) {
        std::vector<ChannelStripState> strips;
        for (std::size_t i = 0; i < bindings.size(); ++i) {
            auto strip = testing::cachedStrip(bindings[i]);
            strip.trackIndex = static_cast<std::int64_t>(i);
            strip.name = "Strip " + std::to_string(i);
            strips.push_back(strip);
        }
        cache->isolated([&](StateCache::Isolated& c) {
            c.channelStrips = strips;
            c.mixerFetchedAt = clocks.wall;
        });
    }
    // Runs one capture over the rig's current cache. The inert file reader keeps the disk out of
    // the result, and `stop` is a callback the capture polls while it works, so a test can also
    // use it to act in the middle of a capture.
    SPO::Capture take(std::optional<std::string> projectRef = std::nullopt, bool withRegistry = true,
                      std::function<bool()> stop = {},
                      const std::optional<SPO::AcceptedPopulation>& accepted = std::nullopt) {
        return SPO::capture(*cache, withRegistry ? &registry : nullptr, LogicProjectFileReader::Runtime::inert(),
                            projectRef, [this] { return clocks.wall; }, accepted, stop);
    }
    // Builds the accepted population from the cache as it stands, so a test must finish its
    // setters before calling this. Boundary and reading are taken with no change between them,
    // which leaves `stable` as the one thing that differs between the callers.
    SPO::AcceptedPopulation acceptedFromCache(bool stable) {
        SPO::AcceptedPopulation accepted;
        accepted.boundary = cache->captureBoundary(SPO::boundarySections());
        accepted.reading = SPO::readCache(*cache, LogicProjectFileReader::Runtime::inert());
        accepted.population.stable = stable;
        return accepted;
    }
};

// False both when no issuance was attempted and when its outcome is stale or unobserved. Once it
// is true, `std::get` for the issued reference cannot throw.
bool captureIssuedProject(const SPO::Capture& c) {
    return c.projectIssuance && std::holds_alternative<ProjectIssuance::Issued>(c.projectIssuance->outcome);
}

TEST(PopulationCapture, IssuesProjectTrackAndMixerReferencesWhileNothingMoved) {
    CaptureRig rig;
    auto c = rig.take();
    EXPECT_TRUE(c.referencesEnabled);
    ASSERT_TRUE(c.issued);
    ASSERT_EQ(c.issued->byRow.size(), 2u);
    EXPECT_TRUE(c.issued->byRow[0] && c.issued->byRow[1]);
    ASSERT_TRUE(captureIssuedProject(c));
    ASSERT_TRUE(c.mixerReferences);
    ASSERT_EQ(c.mixerReferences->size(), 2u);
    EXPECT_TRUE((*c.mixerReferences)[0] && (*c.mixerReferences)[1]);
    EXPECT_EQ(c.stableMixerReference(1), (*c.mixerReferences)[1]);
    // One past the last strip gives no reference instead of failing.
    EXPECT_EQ(c.stableMixerReference(2), std::nullopt);
    // Null means that no project was named; false is kept for a named project that does not match.
    EXPECT_EQ(c.requestedProjectMatches, std::nullopt);
    // The prefix `snap_` takes 5 of the 41 characters, leaving 36 for the identifier.
    EXPECT_EQ(c.captureID.size(), 41u);
    EXPECT_EQ(c.captureID.rfind("snap_", 0), 0u);
    EXPECT_FALSE(c.needsReferenceIssuance());
    EXPECT_EQ(c.stabilityReason(), std::nullopt);

    // The issued project reference names the project again: a second capture naming it matches.
    const auto& project = std::get<ProjectIssuance::Issued>(c.projectIssuance->outcome).reference;
    // The same rig is used again on purpose: the reference has to be looked up in the registry
    // that issued it.
    auto again = rig.take(project.rawValue);
    EXPECT_EQ(again.requestedProjectMatches, std::optional(true));
    EXPECT_TRUE(again.mixerReferences);
}

TEST(PopulationCapture, NoReferencesWithoutARegistryOrAfterAStop) {
    struct Case {
        const char* what;
        bool registry;
        bool stopped;
        std::optional<std::string> projectRef;
    };
    // The last case separates two answers: with no registry to resolve it, a named project counts
    // as a mismatch (false), while the unnamed cases stay null.
    const Case cases[] = {{"no registry", false, false, std::nullopt},
                          {"stopped from the start", true, true, std::nullopt},
                          {"no registry, a project named", false, false, "prj_X"}};
    for (const auto& c : cases) {
        CaptureRig rig;
        auto capture = rig.take(c.projectRef, c.registry, [&] { return c.stopped; });
        EXPECT_FALSE(capture.referencesEnabled) << c.what;
        EXPECT_FALSE(capture.targetSnapshot) << c.what;
        EXPECT_FALSE(capture.issued) << c.what;
        EXPECT_FALSE(capture.mixerReferences) << c.what;
        EXPECT_FALSE(capture.projectIssuance) << c.what;
        EXPECT_EQ(capture.requestedProjectMatches, c.projectRef ? std::optional(false) : std::nullopt) << c.what;
        // References that were never enabled are not reported as stale; that reason is for
        // references that should have been there.
        auto reasons = capture.trackReasons();
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), SPO::Reason::targetSnapshotStale), 0) << c.what;
        EXPECT_EQ(rig.registry.bindingCount(), 0u) << c.what;
    }
}

TEST(PopulationCapture, AcceptedPopulations) {
    {
        // Unstable: no identity note, no references, the live population moved.
        CaptureRig rig;
        // Taken before the capture so that the comparison shows the capture left the registry as
        // it found it.
        const auto before = rig.registry.snapshot();
        auto c = rig.take(std::nullopt, true, {}, rig.acceptedFromCache(false));
        EXPECT_EQ(c.targetSnapshot, std::optional(before));
        EXPECT_FALSE(c.issued);
        EXPECT_EQ(c.stabilityReason(), SPO::Reason::livePopulationMoved);
        EXPECT_FALSE(rig.registry.currentProjectDescriptor()) << "no identity was noted";
        EXPECT_EQ(c.stableMixerReference(0), std::nullopt);
    }
    {
        // A relative project path: the listing issued is empty.
        CaptureRig rig;
        // Set before `acceptedFromCache`, so the accepted boundary already includes the relative
        // path and the cache does not appear to move. The population is stable here, so the
        // listing exists but is empty, unlike the unstable case above, where there is none.
        rig.setProject("Demo", "Music/Demo.logicx");
        auto c = rig.take(std::nullopt, true, {}, rig.acceptedFromCache(true));
        ASSERT_TRUE(c.issued);
        EXPECT_TRUE(c.issued->byRow.empty());
        EXPECT_EQ(c.tracks.size(), 2u) << "the rows are still captured";
    }
}

TEST(PopulationCapture, InspectorRowsAndUnobservedProjects) {
    {
        CaptureRig rig;
        // Three inspector labels in place of track names, two of them padded with whitespace, mark
        // the whole listing as contaminated, and no row gets a reference.
        rig.setTracks({"Name:", " Type: ", "Input:\n"});
        auto c = rig.take();
        ASSERT_TRUE(c.issued);
        EXPECT_TRUE(c.issued->byRow.empty());
        auto reasons = c.trackReasons();
        EXPECT_NE(std::find(reasons.begin(), reasons.end(), SPO::Reason::inspectorSubtreeContamination),
                  reasons.end());
    }
    {
        CaptureRig rig;
        // Two such labels are still accepted as ordinary track names, and both rows get
        // references.
        rig.setTracks({"Name:", "Type:"});
        auto c = rig.take();
        ASSERT_TRUE(c.issued);
        EXPECT_EQ(c.issued->byRow.size(), 2u);
        auto reasons = c.trackReasons();
        EXPECT_EQ(std::find(reasons.begin(), reasons.end(), SPO::Reason::inspectorSubtreeContamination),
                  reasons.end());
    }
    {
        CaptureRig rig;
        // A name without a bundle path does not identify a project. The outcome is unobserved
        // rather than absent, and the Mixer list keeps one empty slot per strip so that its
        // indices still line up.
        rig.setProject("Demo", std::nullopt);
        auto c = rig.take();
        ASSERT_TRUE(c.projectIssuance);
        auto* unobserved = std::get_if<ProjectIssuance::Unobserved>(&c.projectIssuance->outcome);
        ASSERT_TRUE(unobserved);
        EXPECT_EQ(unobserved->reason,
                  "project identity not yet observed: the cache carries no project name and bundle path");
        ASSERT_TRUE(c.mixerReferences);
        EXPECT_EQ(*c.mixerReferences, (std::vector<std::optional<TargetReference>>(2)));
    }
}

TEST(PopulationCapture, ProjectMismatchSharedBindingsAndEmptyMixers) {
    {
        CaptureRig rig;
        auto first = rig.take();
        ASSERT_TRUE(captureIssuedProject(first));
        const auto project = std::get<ProjectIssuance::Issued>(first.projectIssuance->outcome).reference;
        // The cache moves on to another project while the caller still names the first. Nothing is
        // issued at all, not even an outcome for the project now open.
        rig.setProject("Other", "/Users/me/Other.logicx");
        auto c = rig.take(project.rawValue);
        EXPECT_EQ(c.requestedProjectMatches, std::optional(false));
        EXPECT_FALSE(c.issued);
        EXPECT_FALSE(c.mixerReferences);
        EXPECT_FALSE(c.projectIssuance);
    }
    {
        CaptureRig rig;
        auto shared = testing::mixerStrip(rig.tree, captureDocument);
        // Strips 0 and 2 share a binding, so a reference to either would be ambiguous and both go
        // without. Strip 1 keeps its own, in its own slot.
        rig.setStrips({shared, testing::mixerStrip(rig.tree, captureDocument), shared});
        auto c = rig.take();
        ASSERT_TRUE(c.mixerReferences);
        ASSERT_EQ(c.mixerReferences->size(), 3u);
        EXPECT_FALSE((*c.mixerReferences)[0]);
        EXPECT_TRUE((*c.mixerReferences)[1]);
        EXPECT_FALSE((*c.mixerReferences)[2]);
    }
    {
        CaptureRig rig;
        rig.setStrips({});
        auto c = rig.take();
        ASSERT_TRUE(captureIssuedProject(c));
        ASSERT_TRUE(c.mixerReferences);
        // An empty Mixer gives a present but empty list, which differs from the missing list of a
        // refused capture.
        EXPECT_TRUE(c.mixerReferences->empty());
    }
}

TEST(PopulationCapture, ARegistryThatMovesWithdrawsEverythingIssued) {
    CaptureRig rig;
    bool moved = false;
    // Another request moves the registry once the project reference exists.
    auto stop = [&] {
        // The flag limits this to one move, made at the first poll that finds the project noted in
        // the registry. An earlier move would come before there was anything to withdraw.
        if (!moved && rig.registry.currentProjectDescriptor()) {
            moved = true;
            rig.registry.advanceTopologyGeneration();
        }
        // Never asks for a stop, so whatever is missing afterwards is due to the moved registry
        // and not to a cancelled capture.
        return false;
    };
    auto c = rig.take(std::nullopt, true, stop);
    EXPECT_TRUE(moved);
    EXPECT_FALSE(c.issued);
    EXPECT_FALSE(c.mixerReferences);
    ASSERT_TRUE(c.projectIssuance);
    // The project keeps an outcome that says stale, while the track and Mixer listings are dropped
    // entirely.
    EXPECT_TRUE(std::holds_alternative<ProjectIssuance::Stale>(c.projectIssuance->outcome));
    auto reasons = c.trackReasons();
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), SPO::Reason::targetSnapshotStale), reasons.end());
    EXPECT_TRUE(c.needsReferenceIssuance());
}

TEST(PopulationCapture, TrackReasonsAndStability) {
    const Date ended = Date(std::chrono::seconds(1'700'000'000));
    struct Case {
        const char* what;
        std::function<void(SPO::Capture&)> change;
        std::vector<SPO::Reason> expected;
    };
    using R = SPO::Reason;
    // Each case changes one healthy capture, and the reasons are compared as a list, so their
    // order counts too. The age limit is exclusive: 30 s passes and 30.001 s is stale.
    const Case cases[] = {
        {"fresh", [](SPO::Capture&) {}, {}},
        {"never read", [](SPO::Capture& c) { c.tracksFetchedAt = distantPast; }, {R::noLiveTrackReadYet}},
        {"exactly 30 s old", [&](SPO::Capture& c) { c.tracksFetchedAt = ended - 30s; }, {}},
        {"30.001 s old", [&](SPO::Capture& c) { c.tracksFetchedAt = ended - 30001ms; }, {R::trackCacheStale}},
        {"cache moved, no document, occluded",
         [](SPO::Capture& c) {
             // A revision changed on one side makes `before` and `after` differ, which is what
             // counts as movement. The document and occlusion reasons come from `before`.
             c.after.occlusionRevision = 9;
             c.before.hasDocument = false;
             c.before.axOccluded = true;
         },
         {R::cacheMovedDuringCapture, R::noDocument, R::axOccluded}},
        {"references enabled, none issued",
         [](SPO::Capture& c) {
             c.referencesEnabled = true;
             // Resetting is not the same as issuing nothing: the empty listing set up below gives
             // no reason, a missing one does.
             c.issued.reset();
         },
         {R::targetSnapshotStale}},
        {"unstable population wins over a moved cache",
         [](SPO::Capture& c) {
             // This alone would report a moved cache. The unstable population replaces that reason
             // instead of adding a second one.
             c.after.hasDocument = false;
             c.freshPopulation = SPO::FreshPopulation{};
             c.freshPopulation->stable = false;
         },
         {R::livePopulationMoved}},
    };
    for (const auto& c : cases) {
        SPO::Capture capture;
        capture.endedAt = ended;
        capture.tracksFetchedAt = ended - 1s;
        // An empty but present listing, so that the unchanged capture has no reasons.
        capture.issued = SPO::IssuedTrackReferences{};
        c.change(capture);
        EXPECT_EQ(capture.trackReasons(), c.expected) << c.what;
    }
}

TEST(PopulationCapture, StableTypeLabelNeedsItsOwnBindingAndASettledCapture) {
    platform::AXElementTree tree;
    auto binding = testing::mixerStrip(tree, captureDocument);
    auto control = tree.createElement(7, "AXTextField");
    // The type label binding always records "Audio 1" and the shared strip binding, so another
    // label or source makes the strip disagree with its own evidence.
    auto labelled = [&](std::string label, std::string source) {
        auto strip = testing::cachedStrip(binding);
        strip.typeLabelObservation = StripTypeLabelObservation{label, source};
        strip.typeLabelBinding = AXMixerTypeLabelBinding{binding, control, "Audio 1"};
        return strip;
    };
    SPO::Capture c;
    c.channelStrips = {labelled("Audio 1", "ax_type_number_label")};
    EXPECT_TRUE(c.stableTypeLabel(c.channelStrips[0]));
    EXPECT_FALSE(c.stableTypeLabel(labelled("Audio 2", "ax_type_number_label")));
    EXPECT_FALSE(c.stableTypeLabel(labelled("Audio 1", "ax_strip_name")));
    auto other = labelled("Audio 1", "ax_type_number_label");
    // Label and source still agree, but the label now belongs to a different strip's binding.
    other.typeLabelBinding->owner = testing::mixerStrip(tree, captureDocument);
    EXPECT_FALSE(c.stableTypeLabel(other));
    auto twice = c;
    twice.channelStrips.push_back(twice.channelStrips[0]);
    EXPECT_FALSE(twice.stableTypeLabel(twice.channelStrips[0])) << "a binding shared by two strips";
    auto moved = c;
    // The strip itself is unchanged; the differing boundaries are enough to withdraw its label.
    moved.after.occlusionRevision = 1;
    EXPECT_FALSE(moved.stableTypeLabel(moved.channelStrips[0]));
}

} // namespace
} // namespace corvane
