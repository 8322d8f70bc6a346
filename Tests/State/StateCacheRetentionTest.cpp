// Retained session reports and repair plans: their deadlines, limits, project binding, and the held
// track-to-strip pairs that recent censuses proved.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Platform/AX/AXElementTree.hpp"
#include "StateCacheFixture.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;
using SessionPopulationObservation::Capture;
using SessionPopulationObservation::Request;
using TargetRegistryGeneration = TargetRegistrySnapshot;

namespace {

const std::string songPath = "/Music/Song.logicx";

// Each test starts with a cache whose project already has songPath, the same text retain passes by
// default, so a plain retain succeeds and a test changes only the argument it is about.
struct RetentionTest : ::testing::Test {
    VirtualClocks clocks;
    // Declared after clocks on purpose: the cache's closures read clocks, so clocks has to be
    // built first and destroyed last.
    std::shared_ptr<StateCache> cache = clocks.makeCache();

    void SetUp() override {
        cache->isolated([](Isolated& c) { c.updateProject(projectAt(songPath)); });
    }
    template <class F> auto with(F&& f) { return cache->isolated(std::forward<F>(f)); }
    // Reads projectEpoch inside the same isolated call that retains, so the epoch passed is the
    // current one. A test that needs a stale epoch or an abandonment callback has to call
    // retainSessionReport itself.
    bool retain(const std::string& id, std::string json = "{}", std::optional<Capture> capture = std::nullopt,
                std::optional<Request> request = Request{}, std::optional<std::string> path = songPath) {
        return with([&](Isolated& c) {
            return c.retainSessionReport(id, json, c.projectEpoch, path, capture, request, {});
        });
    }
    // Fills in only what ties a capture to its report: the id, which has to equal the report's id,
    // and the epoch at the time of this call. Before and after boundaries stay at their defaults,
    // and there is no fresh population, so by itself it offers no track-to-strip pair.
    Capture captureFor(const std::string& id) {
        Capture capture;
        capture.captureID = id;
        capture.projectEpoch = with([](Isolated& c) { return c.projectEpoch; });
        capture.project = projectAt(songPath);
        return capture;
    }
};

} // namespace

TEST_F(RetentionTest, ReportsLiveSixtySecondsAndAtMostEight) {
    ASSERT_TRUE(retain("a"));
    // 59,900 ms is still inside the lifetime; the further 100 ms make exactly 60,000 ms, and there
    // the report is already gone. The deadline itself is therefore outside the lifetime.
    clocks.advance(std::chrono::milliseconds(59900));
    EXPECT_EQ(with([](Isolated& c) { return c.retainedSessionReportJSON("a"); }), "{}");
    clocks.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedSessionReportJSON("a"); }));

    // Nine reports for eight places: r0, the oldest, is pushed out and the rest keep their
    // insertion order. The retain call still returns true when it evicts, so a caller isn't told
    // that an older report went.
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(retain("r" + std::to_string(i)));
    auto ids = with([](Isolated& c) {
        std::vector<std::string> out;
        for (const auto& r : c.sessionReports) out.push_back(r.id);
        return out;
    });
    EXPECT_EQ(ids, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}));

    // The first retained report with an id answers; a later one with the same id does not replace it.
    ASSERT_TRUE(retain("r5", "{\"second\":true}"));
    EXPECT_EQ(with([](Isolated& c) { return c.retainedSessionReportJSON("r5"); }), "{}");
}

TEST_F(RetentionTest, SizeLimitsPathsAndAbandonment) {
    // The limit is inclusive: a report of exactly retainedJSONLimit bytes is kept, and one byte
    // more is refused.
    EXPECT_TRUE(retain("exact", std::string(StateCache::retainedJSONLimit, 'x')));
    EXPECT_FALSE(retain("over", std::string(StateCache::retainedJSONLimit + 1, 'x')));
    // With a capture, the report and the encoded inspection share the limit.
    auto capture = captureFor("big");
    // The literal is 11 bytes long, so the report below is 11 bytes under the limit and would fit
    // alone. It is refused because the encoded inspection needs more than those 11 bytes.
    const auto contentSize = std::string(R"({"project":)").size(); // some bytes of the content at least
    EXPECT_FALSE(retain("big", std::string(StateCache::retainedJSONLimit - contentSize, 'x'), capture));
    // The same capture with a two-byte report fits, which shows that the refusal above came from
    // the sum and not from the capture.
    EXPECT_TRUE(retain("big", "{}", capture));
    auto mismatched = captureFor("other");
    EXPECT_FALSE(retain("mismatch", "{}", mismatched)) << "the capture's id must be the report's";

    EXPECT_FALSE(retain("relative", "{}", std::nullopt, Request{}, std::string("Music/Song.logicx")));
    EXPECT_FALSE(retain("spaced", "{}", std::nullopt, Request{}, " " + songPath))
        << "passes the absolute check, then differs from the cached path";
    // Any epoch other than the current one is refused, even with a matching path; here it is one
    // ahead.
    EXPECT_FALSE(with([](Isolated& c) {
        return c.retainSessionReport("old", "{}", c.projectEpoch + 1, songPath, std::nullopt, std::nullopt, {});
    }));
    // The last argument is asked whether the caller has given up. Answering true at once means
    // nothing is stored; the empty function that retain passes stands for a caller that never
    // gives up.
    EXPECT_FALSE(with([](Isolated& c) {
        return c.retainSessionReport("abandoned", "{}", c.projectEpoch, songPath, std::nullopt, std::nullopt,
                                     [] { return true; });
    }));
    // The callback says false on the first call and true on the second. With a single early check
    // the report would be stored, so the refusal depends on the second question.
    int asked = 0;
    EXPECT_FALSE(with([&](Isolated& c) {
        return c.retainSessionReport("late", "{}", c.projectEpoch, songPath, std::nullopt, std::nullopt,
                                     [&] { return ++asked == 2; });
    })) << "asked again just before appending";
}

TEST_F(RetentionTest, AProjectOrDocumentChangeDropsEarlierReports) {
    // Neither a capture nor a request is needed to keep a report. The JSON can then be looked up,
    // while the inspection lookup has nothing to return.
    ASSERT_TRUE(retain("a", "{}", std::nullopt, std::nullopt));
    EXPECT_TRUE(with([](Isolated& c) { return c.retainedSessionReportJSON("a"); }));
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedInspection("a"); })) << "no capture, no inspection";
    // The lookup made while hasDocument is false is what matters: it removes the report, so
    // setting the flag back to true later cannot bring the report back.
    with([](Isolated& c) { c.hasDocument = false; });
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedSessionReportJSON("a"); }));
    with([](Isolated& c) { c.hasDocument = true; });
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedSessionReportJSON("a"); })) << "a lookup never revives";

    ASSERT_TRUE(retain("b", "{}", captureFor("b")));
    EXPECT_TRUE(with([](Isolated& c) { return c.retainedInspection("b"); }));
    // Here the project is reset while a report with a capture is stored. The report was retained
    // under the earlier project, so it no longer answers afterwards.
    with([](Isolated& c) { c.resetProject(); });
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedSessionReportJSON("b"); }));
}

TEST_F(RetentionTest, PlansFollowTheirReportAndTheirDigest) {
    ASSERT_TRUE(retain("snap", "{}", captureFor("snap")));
    // Sets up the expiry check at the end: the plans are stored when the report is 50 s old, and
    // after 10 s more the report reaches 60 s. The plans go with it although they are only 10 s
    // old, so a plan gets no lifetime of its own beyond its report's.
    clocks.advance(std::chrono::seconds(50));
    ProjectSessionAudit::CanonicalRepairPlan plan{"p1", "d1", "{\"plan\":1}"};
    // A plan can only be attached to a report that is still retained; an unknown report id is
    // refused.
    EXPECT_FALSE(with([&](Isolated& c) { return c.retainRepairPlan(plan, "missing"); }));
    ASSERT_TRUE(with([&](Isolated& c) { return c.retainRepairPlan(plan, "snap"); }));
    // A second plan with the same id but another digest is accepted, yet the first one keeps
    // answering. Lookup picks the first plan by id and only then compares the digest, so d1
    // answers and d2 gets nothing.
    ASSERT_TRUE(with([&](Isolated& c) {
        return c.retainRepairPlan(ProjectSessionAudit::CanonicalRepairPlan{"p1", "d2", "{\"plan\":2}"}, "snap");
    }));
    EXPECT_EQ(with([](Isolated& c) { return c.retainedRepairPlanJSON("p1", std::string("d1")); }), "{\"plan\":1}");
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedRepairPlanJSON("p1", std::string("d2")); }))
        << "a wrong digest on the first plan is not retried on a later one";
    // Without a digest the comparison is skipped and the first p1 answers. The result joins the
    // plan with the inspection of its report, which is why the capture id is snap.
    auto pair = with([](Isolated& c) { return c.retainedRepairPlan("p1", std::nullopt); });
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->first.digest, "d1");
    EXPECT_EQ(pair->second.capture.captureID, "snap");
    clocks.advance(std::chrono::seconds(10)); // the report expires, and with it the plan
    EXPECT_FALSE(with([](Isolated& c) { return c.retainedRepairPlanJSON("p1", std::nullopt); }));
    // The expired plans are gone from storage too, not merely hidden from the lookup.
    EXPECT_TRUE(with([](Isolated& c) { return c.repairPlans.empty(); }));
    EXPECT_FALSE(with([&](Isolated& c) {
        return c.retainRepairPlan(ProjectSessionAudit::CanonicalRepairPlan{"p2", "d", std::string(2097153, 'x')}, "snap");
    }));
}

TEST_F(RetentionTest, CaptureCurrency) {
    const std::vector<CacheSectionID> all{CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project};
    Capture capture;
    capture.before = cache->captureBoundary(all);
    // Equal boundaries, taken at the current revisions, are enough while the capture has no fresh
    // population. Once it has one, that population must also be stable.
    capture.after = capture.before;
    EXPECT_TRUE(cache->isCaptureCurrent(capture));
    capture.freshPopulation = SessionPopulationObservation::FreshPopulation{};
    EXPECT_FALSE(cache->isCaptureCurrent(capture)) << "an unstable population";
    capture.freshPopulation->stable = true;
    EXPECT_TRUE(cache->isCaptureCurrent(capture));
    // One changed section among those in the boundary is enough to make the capture stale; tracks
    // and project have not moved.
    with([](Isolated& c) { c.bumpSectionRevision(CacheSectionID::mixer); });
    EXPECT_FALSE(cache->isCaptureCurrent(capture));
    // Now after matches the cache again, but before still holds the old mixer revision. A capture
    // during which something changed is not current, even if its end is.
    capture.after = cache->captureBoundary(all);
    EXPECT_FALSE(cache->isCaptureCurrent(capture)) << "before and after differ";
}

namespace {

// Interface elements for bindings: a window, a Mixer, strips and track headers.
struct Elements {
    // The tree comes first because the initialisers of window, mixer and headers call element(),
    // which uses it.
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    // Each call creates a new element, so two strips made with the same role are still different
    // strips. To refer to the same strip again, a test has to reuse its binding.
    AXElement element(const char* role) { return AXElement(tree->createElement(77, role)); }
    AXElement window = element("AXWindow");
    AXElement mixer = element("AXGroup");
    std::vector<AXElement> headers{element("AXLayoutItem"), element("AXLayoutItem"), element("AXLayoutItem")};

    // Strips made here share window, mixer and document and differ only in their element.
    AXMixerStripBinding::Binding strip(const AXElement& e) { return {window, mixer, e, "file:///Music/Song.logicx/"}; }
    // The index goes into headers unchecked, so i must be below 3. Calling this again with the
    // same row and shape gives a binding that equals the earlier one, which the by-track lookups
    // rely on.
    AXTrackBinding::Binding track(std::size_t i, const std::shared_ptr<AXTrackBinding::Binding::ShapeContinuity>& shape) {
        return AXTrackBinding::Binding(window, headers[i], "file:///Music/Song.logicx/", AXLogicProElements::Runtime{},
                                       nullptr, shape);
    }
};

} // namespace

TEST_F(RetentionTest, HeldPairsComeOnlyFromAgreeingStableCensuses) {
    Elements e;
    auto shape = std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, e.headers);
    auto stripA = e.strip(e.element("AXGroup"));
    auto stripB = e.strip(e.element("AXGroup"));
    const TargetRegistryGeneration generation{1, 4};

    // Builds a census that qualifies: references enabled, equal boundaries, a stable population
    // and a completed restoration. Only the paired row and strip vary between calls, so a
    // difference in the answers comes from the pairing alone.
    auto census = [&](const std::string& id, const AXMixerStripBinding::Binding& pairedStrip, std::size_t trackRow) {
        Capture c = captureFor(id);
        c.before = cache->captureBoundary({CacheSectionID::tracks});
        c.after = c.before;
        c.referencesEnabled = true;
        c.targetSnapshot = generation;
        c.tracks = namedTracks({"Bass", "Keys", "Drums"});
        for (std::size_t i = 0; i < c.tracks.size(); ++i) c.tracks[i].physicalBinding = e.track(i, shape);
        // References are matched to tracks by row: trk_1 belongs to row 1, Keys.
        c.issued = SessionPopulationObservation::IssuedTrackReferences{
            {TargetReference{"trk_0"}, TargetReference{"trk_1"}, TargetReference{"trk_2"}}, {}, {}};
        c.channelStrips.resize(2);
        c.channelStrips[0].physicalBinding = stripA;
        c.channelStrips[1].physicalBinding = stripB;
        // Parallel to channelStrips: index 0 gives mix_a to stripA, index 1 gives mix_b to stripB.
        // The two lists must keep the same order.
        c.mixerReferences = std::vector<std::optional<TargetReference>>{TargetReference{"mix_a"}, TargetReference{"mix_b"}};
        SessionPopulationObservation::FreshPopulation population;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.selectionAssociations = {{e.track(trackRow, shape), pairedStrip, "held"}};
        c.freshPopulation = population;
        return c;
    };
    // A lookup has to bring the reference, the binding and the registry generation, and all of
    // them are compared with the stored census.
    auto byStrip = [&] { return with([&](Isolated& c) { return c.retainedSelectionPair("mix_a", stripA, generation); }); };
    auto byTrack = [&] {
        return with([&](Isolated& c) { return c.retainedSelectionPairForTrack("trk_1", e.track(1, shape), generation); });
    };

    // One qualifying census is enough to answer in both directions: mix_a leads to row 1, and
    // trk_1 leads back to stripA.
    ASSERT_TRUE(retain("one", "{}", census("one", stripA, 1)));
    auto pair = byStrip();
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->track.equals(e.track(1, shape)));
    ASSERT_TRUE(byTrack());
    EXPECT_EQ(byTrack()->strip, stripA);
    EXPECT_FALSE(with([&](Isolated& c) { return c.retainedSelectionPair("mix_a", stripA, TargetRegistryGeneration{1, 5}); }))
        << "the registry moved on";

    // A second census that agrees keeps the answer; one that ties the strip to another track ends it.
    ASSERT_TRUE(retain("two", "{}", census("two", stripA, 1)));
    EXPECT_TRUE(byStrip());
    // Censuses one and two pair stripA with row 1, this one with row 2. The newest does not win;
    // while conflicting censuses are held, the strip has no answer.
    ASSERT_TRUE(retain("three", "{}", census("three", stripA, 2)));
    EXPECT_FALSE(byStrip());
}

TEST_F(RetentionTest, CensusesThatDoNotQualifyYieldNoPair) {
    Elements e;
    auto shape = std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, e.headers);
    auto strip = e.strip(e.element("AXGroup"));
    const TargetRegistryGeneration generation{0, 0};
    // The boundaries are left at their defaults, which are equal, so the census qualifies on that
    // point. The moved variant below breaks it by changing one revision in after only.
    auto good = [&](const std::string& id) {
        Capture c = captureFor(id);
        c.referencesEnabled = true;
        c.targetSnapshot = generation;
        c.tracks = namedTracks({"Bass:", "Keys:", "Drums:"});
        for (std::size_t i = 0; i < 3; ++i) c.tracks[i].physicalBinding = e.track(i, shape);
        c.issued = SessionPopulationObservation::IssuedTrackReferences{
            {TargetReference{"trk_0"}, TargetReference{"trk_1"}, TargetReference{"trk_2"}}, {}, {}};
        c.channelStrips.resize(1);
        c.channelStrips[0].physicalBinding = strip;
        c.mixerReferences = std::vector<std::optional<TargetReference>>{TargetReference{"mix_0"}};
        SessionPopulationObservation::FreshPopulation population;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.selectionAssociations = {{e.track(0, shape), strip, "held"}};
        c.freshPopulation = population;
        return c;
    };
    auto track0 = [&] {
        return with([&](Isolated& c) { return c.retainedSelectionPairForTrack("trk_0", e.track(0, shape), generation); });
    };
    ASSERT_TRUE(retain("colons", "{}", good("colons")));
    EXPECT_FALSE(track0()) << "three names all ending with a colon count as no tracks";
    EXPECT_TRUE(with([&](Isolated& c) { return c.retainedSelectionPair("mix_0", strip, generation); }))
        << "the strip side does not read the track names";

    auto partial = good("partial");
    partial.freshPopulation->uiEffects.restoration = "partial";
    auto moved = good("moved");
    moved.after.occlusionRevision = 1;
    for (auto* c : {&partial, &moved}) {
        // The colons census does answer the strip lookup, as just shown, so it must be cleared
        // before a census that should yield nothing is tried. The same goes for the first variant
        // before the second.
        with([](Isolated& c) { c.sessionReports.clear(); });
        // Retention succeeds for these as well. Whether a census may supply a pair is decided at
        // lookup, so a report can be readable while its pairs are not.
        ASSERT_TRUE(retain(c->captureID, "{}", *c));
        EXPECT_FALSE(with([&](Isolated& x) { return x.retainedSelectionPair("mix_0", strip, generation); }))
            << c->captureID;
    }
}

namespace {

// A census over three bound tracks and two strips whose fresh population pairs one track with one
// strip; every part can be bent before it is retained.
struct CensusParts {
    // Declared first, since shape, stripA and stripB are initialised from it. Each CensusParts
    // makes its own elements, so bindings from one object must not be looked up against captures
    // made by another.
    Elements e;
    std::shared_ptr<AXTrackBinding::Binding::ShapeContinuity> shape =
        std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, e.headers);
    AXMixerStripBinding::Binding stripA = e.strip(e.element("AXGroup"));
    AXMixerStripBinding::Binding stripB = e.strip(e.element("AXGroup"));
    TargetRegistryGeneration generation{1, 4};

    AXTrackBinding::Binding track(std::size_t row) { return e.track(row, shape); }

    // The size of names sets the number of tracks, and may be at most three, because each row
    // takes a header from Elements. pairedRow has to be below that size to name a listed track.
    // The source text has no part in the matching; tests read it back to see which census
    // answered.
    Capture make(RetentionTest& test, const std::string& id, const std::vector<std::string>& names,
                 std::size_t pairedRow, const AXMixerStripBinding::Binding& pairedStrip, const std::string& source) {
        Capture c = test.captureFor(id);
        c.referencesEnabled = true;
        c.targetSnapshot = generation;
        for (std::size_t i = 0; i < names.size(); ++i) {
            TrackState t = namedTrack(static_cast<int>(i), names[i]);
            t.physicalBinding = track(i);
            c.tracks.push_back(t);
        }
        SessionPopulationObservation::IssuedTrackReferences issued;
        // Builds trk_0, trk_1 and so on in step with the tracks, so the row index links name,
        // binding and reference.
        for (std::size_t i = 0; i < names.size(); ++i) issued.byRow.push_back(TargetReference{"trk_" + std::to_string(i)});
        c.issued = issued;
        c.channelStrips.resize(2);
        c.channelStrips[0].physicalBinding = stripA;
        c.channelStrips[1].physicalBinding = stripB;
        c.mixerReferences = std::vector<std::optional<TargetReference>>{TargetReference{"mix_a"}, TargetReference{"mix_b"}};
        SessionPopulationObservation::FreshPopulation population;
        population.stable = true;
        population.uiEffects.restoration = "restored";
        population.selectionAssociations = {{track(pairedRow), pairedStrip, source}};
        c.freshPopulation = population;
        return c;
    }
};

} // namespace

// Shows what happens when several censuses are held at once: those that agree give the newest
// pair, those that do not mention the key are passed over, and those that contradict each other
// give nothing.
TEST_F(RetentionTest, AgreeingCensusesAnswerTheNewestPair) {
    CensusParts p;
    const std::vector<std::string> names{"Bass", "Keys", "Drums"};
    ASSERT_TRUE(retain("older", "{}", p.make(*this, "older", names, 1, p.stripA, "older census")));
    ASSERT_TRUE(retain("newer", "{}", p.make(*this, "newer", names, 1, p.stripA, "newer census")));
    auto byStrip = with([&](Isolated& c) { return c.retainedSelectionPair("mix_a", p.stripA, p.generation); });
    ASSERT_TRUE(byStrip);
    EXPECT_EQ(byStrip->source, "newer census");
    auto byTrack =
        with([&](Isolated& c) { return c.retainedSelectionPairForTrack("trk_1", p.track(1), p.generation); });
    ASSERT_TRUE(byTrack);
    EXPECT_EQ(byTrack->source, "newer census");

    // A census in between that does not key the strip leaves the newest agreeing one the answer.
    ASSERT_TRUE(retain("other", "{}", p.make(*this, "other", names, 2, p.stripB, "other strip")));
    byStrip = with([&](Isolated& c) { return c.retainedSelectionPair("mix_a", p.stripA, p.generation); });
    ASSERT_TRUE(byStrip);
    EXPECT_EQ(byStrip->source, "newer census");

    // Two censuses that tie the track to different strips leave nothing by track.
    ASSERT_TRUE(retain("moved", "{}", p.make(*this, "moved", names, 1, p.stripB, "moved strip")));
    EXPECT_FALSE(with([&](Isolated& c) { return c.retainedSelectionPairForTrack("trk_1", p.track(1), p.generation); }));
}

TEST_F(RetentionTest, LookupsDropReportsWhoseProjectPathTextChanged) {
    // Each entry differs from songPath by little: a trailing slash, one letter's case, a leading
    // space, or no path at all. The comparison is of exact text, so none of them counts as the
    // same project.
    const std::vector<std::optional<std::string>> changedPaths{
        std::string("/Music/Song.logicx/"), std::string("/music/Song.logicx"), std::string(" /Music/Song.logicx"),
        std::nullopt};
    for (const auto& path : changedPaths) {
        SCOPED_TRACE(path.value_or("(no path)"));
        // Clears what the previous round left, such as its fresh report, which would otherwise
        // upset the report counts below.
        with([](Isolated& c) {
            c.sessionReports.clear();
            c.project.filePath = songPath;
        });
        CensusParts p;
        ASSERT_TRUE(retain("snap", "{}", p.make(*this, "snap", {"Bass", "Keys", "Drums"}, 1, p.stripA, "census")));
        const auto epoch = with([](Isolated& c) { return c.projectEpoch; });
        // Assigns the field directly instead of calling updateProject, so the epoch stays the same
        // and only the path comparison can reject the old report.
        with([&](Isolated& c) { c.project.filePath = path; });
        ASSERT_EQ(with([](Isolated& c) { return c.projectEpoch; }), epoch) << "only the path text moved";

        // Retention under the new path prunes by deadline and epoch only; the old report stays stored.
        if (path) {
            ASSERT_TRUE(with([&](Isolated& c) {
                // The path passed equals the changed cached path, so even the one with the leading
                // space is accepted here; it was refused earlier only because the cached path
                // differed.
                return c.retainSessionReport("fresh", "{}", c.projectEpoch, path, std::nullopt, std::nullopt, {});
            }));
            EXPECT_EQ(with([](Isolated& c) { return c.sessionReports.size(); }), 2u);
        }
        EXPECT_FALSE(with([&](Isolated& c) { return c.retainedSelectionPair("mix_a", p.stripA, p.generation); }));
        EXPECT_FALSE(with([](Isolated& c) { return c.retainedSessionReportJSON("snap"); }));
        // With a path, snap and fresh were stored and the lookups removed snap, leaving 1. Without
        // a path, fresh was never added, so 0 remain.
        EXPECT_EQ(with([](Isolated& c) { return c.sessionReports.size(); }), path ? 1u : 0u);
        with([](Isolated& c) { c.project.filePath = songPath; });
        EXPECT_FALSE(with([](Isolated& c) { return c.retainedInspection("snap"); })) << "a lookup never revives it";
    }
}

TEST_F(RetentionTest, TheByTrackLookupChecksTheStripSideOfThePair) {
    // Each case bends one part of a census that would otherwise answer for trk_1. The track side
    // stays intact, so a refusal comes from the strip side.
    struct Case {
        const char* name;
        std::function<void(Capture&, CensusParts&)> bend;
        bool answered;
    };
    const std::vector<Case> cases{
        {"the paired strip has one stable reference", [](Capture&, CensusParts&) {}, true},
        {"the paired strip has no reference",
         [](Capture& c, CensusParts&) { (*c.mixerReferences)[0] = std::nullopt; }, false},
        {"the paired strip is listed twice",
         [](Capture& c, CensusParts& p) { c.channelStrips[1].physicalBinding = p.stripA; }, false},
        {"the paired strip is not among the strips",
         [](Capture& c, CensusParts& p) {
             // A newly created element equals neither stripA nor stripB, so the pair points at a
             // strip for which the census has no entry and no reference.
             c.freshPopulation->selectionAssociations[0].strip = p.e.strip(p.e.element("AXGroup"));
         },
         false},
        {"a second pair names the same strip",
         [](Capture& c, CensusParts& p) {
             // Row 2 now claims stripA as well. The question is about row 1, which still has a
             // single pair, but a strip shared by two tracks in one census identifies neither.
             c.freshPopulation->selectionAssociations.push_back({p.track(2), p.stripA, "second"});
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with([](Isolated& x) { x.sessionReports.clear(); });
        CensusParts p;
        auto capture = p.make(*this, "snap", {"Bass", "Keys", "Drums"}, 1, p.stripA, "census");
        c.bend(capture, p);
        // The bent captures are still retained, so the difference shows up in the lookup and not
        // here.
        ASSERT_TRUE(retain("snap", "{}", capture));
        auto pair = with([&](Isolated& x) { return x.retainedSelectionPairForTrack("trk_1", p.track(1), p.generation); });
        EXPECT_EQ(pair.has_value(), c.answered);
    }
}

TEST_F(RetentionTest, OnlyThreeOrMoreNamesAllEndingWithAColonCountAsNoTracks) {
    struct Case {
        std::vector<std::string> names;
        bool answered;
    };
    // Two names are below the minimum of three, so they count as tracks even though both end with
    // a colon. One name without a colon, or with text after it as in "Drums: x", is enough to make
    // the whole list count. The last case shows that surrounding spaces, tabs and newlines are
    // ignored before the final character is checked.
    const std::vector<Case> cases{
        {{"Bass:", "Keys:"}, true},
        {{"Bass:", "Keys", "Drums:"}, true},
        {{"Bass:", "Keys:", "Drums: x"}, true},
        {{"Bass:", "Keys:", "Drums:"}, false},
        {{"Bass: ", "\tKeys:\n", "Drums:  "}, false},
    };
    for (const auto& c : cases) {
        std::string label;
        // The brackets make leading and trailing whitespace visible in a failure message, which
        // the last case needs.
        for (const auto& n : c.names) label += "[" + n + "]";
        SCOPED_TRACE(label);
        with([](Isolated& x) { x.sessionReports.clear(); });
        CensusParts p;
        // Row 1 is paired because it exists in the two-name case as well, so the same lookup for
        // trk_1 serves each list.
        ASSERT_TRUE(retain("snap", "{}", p.make(*this, "snap", c.names, 1, p.stripA, "census")));
        auto pair = with([&](Isolated& x) { return x.retainedSelectionPairForTrack("trk_1", p.track(1), p.generation); });
        EXPECT_EQ(pair.has_value(), c.answered);
    }
}
