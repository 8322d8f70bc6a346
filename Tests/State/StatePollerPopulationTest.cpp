// The fresh population acquisition: what it fixes and allows per domain, the project reference,
// Logic Pro without a window, the boundary check, the cache's judgement, and the slot passed on on
// every way out.

#include <future>

#include <gtest/gtest.h>

#include "StatePollerFixture.hpp"
#include "Corvane/Accessibility/Mixer/HeldSelectionAssociation.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"

using namespace corvane;
using namespace corvane::testing;
using Isolated = StateCache::Isolated;
using namespace SessionPopulationObservation;

namespace {

// A rig whose channel answers the population read with what the test's function builds.
struct PopulationRig : PollerRig {
    std::function<AccessibilityChannel::FreshPopulationResult(const AccessibilityChannel::FreshPopulationRead&)> read;
    std::vector<std::vector<CacheSectionID>> recapturedSections;
    std::vector<bool> helpReadsAllowed;
    int reads = 0;

    PopulationRig() {
        auto runtime = channelRuntime(true);
        runtime.freshPopulation = [this](const AccessibilityChannel::FreshPopulationRead& r) {
            ++reads;
            std::vector<CacheSectionID> sections;
            for (const auto& [section, version] : r.recaptureBoundary().versions) sections.push_back(section);
            recapturedSections.push_back(sections);
            // Asked as an unguarded help read while the user is not typing: admitted exactly when allowed.
            auto guard = AXHelpers::currentHelpReadGuard();
            helpReadsAllowed.push_back(guard && guard->admitHelpRead(false));
            return read ? read(r) : AccessibilityChannel::FreshPopulationResult(stablePopulation());
        };
        channel = std::make_shared<AccessibilityChannel>(runtime);
        poller = std::make_unique<StatePoller>(channel, cache, pollerRuntime(), nullptr);
    }
    static FreshPopulation stablePopulation() {
        FreshPopulation p;
        p.stable = true;
        p.project = projectAt(std::string("/Music/Song.logicx"));
        p.tracks = namedTracks({"Bass", "Keys", "Drums"});
        p.uiEffects = {true, "restored", {"selection"}, {"select track 1"}, std::nullopt};
        return p;
    }
    auto acquire(Request request, std::optional<StatePoller::PopulationTargets> targets = std::nullopt) {
        return poller->acquireFreshPopulation(request, targets);
    }
};

Request requestFor(std::vector<Domain> domains) { return Request{Scope::wholeProject, std::move(domains), false, std::nullopt}; }

} // namespace

TEST(StatePollerPopulation, DomainsChooseTheBoundaryAndWhetherHelpReadsAreAllowed) {
    using S = CacheSectionID;
    const std::vector<CacheSectionID> trackSide{S::tracks, S::project}; // listed in map order
    const std::vector<CacheSectionID> both{S::tracks, S::mixer, S::project};
    struct Case {
        std::vector<Domain> domains;
        std::vector<CacheSectionID> sections;
        bool helpReads;
    };
    const std::vector<Case> cases{
        {{Domain::tracks}, trackSide, false},
        {{Domain::tracks, Domain::hierarchy}, trackSide, false},
        {{Domain::strips}, both, true},
        {{Domain::associations}, both, true},
        {{Domain::routing}, both, true},
        {{}, both, false},
        {{Domain::color}, both, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        PopulationRig rig;
        auto result = rig.acquire(requestFor(cases[i].domains));
        ASSERT_TRUE(result) << i;
        ASSERT_EQ(rig.recapturedSections.size(), 1u);
        auto sorted = cases[i].sections;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(rig.recapturedSections[0], sorted) << i;
        EXPECT_EQ(rig.helpReadsAllowed[0], cases[i].helpReads) << i;
    }
}

TEST(StatePollerPopulation, AnAcceptedPopulationEntersTheCacheAndTheCapture) {
    PopulationRig rig;
    auto capture = rig.acquire(requestFor({Domain::tracks}));
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->before, capture->after);
    EXPECT_EQ(capture->tracks.size(), 3u);
    EXPECT_EQ(capture->project.filePath, "/Music/Song.logicx");
    ASSERT_TRUE(capture->freshPopulation);
    EXPECT_EQ(capture->freshPopulation->uiEffects.restoration, "restored");
    EXPECT_FALSE(capture->captureID.empty());
    EXPECT_TRUE(rig.cache->isCaptureCurrent(*capture));
    rig.withCache([](Isolated& c) {
        EXPECT_EQ(c.tracks.size(), 3u);
        EXPECT_EQ(c.projectEpoch, 1u);
    });
    EXPECT_FALSE(rig.poller->fields().cycleInProgress);
}

TEST(StatePollerPopulation, TheProjectReferenceIsResolvedOnlyWhenNavigationIsAllowed) {
    int resolutions = 0;
    const ResolvedProjectDescriptor bound{0, "", std::string("Song"), std::string("/Music/Song.logicx"), 1};
    StatePoller::PopulationTargets targets{[&](const std::string& ref) -> std::optional<ResolvedProjectDescriptor> {
        ++resolutions;
        if (ref == "prj_1") return bound;
        return std::nullopt;
    }};
    struct Seen {
        std::optional<ResolvedProjectDescriptor> descriptor;
        bool matches = false;
    };
    for (bool allow : {false, true}) {
        PopulationRig rig;
        Seen seen;
        rig.read = [&](const AccessibilityChannel::FreshPopulationRead& r) {
            seen = {r.projectDescriptor, r.projectMatches()};
            return AccessibilityChannel::FreshPopulationResult(PopulationRig::stablePopulation());
        };
        resolutions = 0;
        Request request{Scope::wholeProject, {Domain::tracks}, allow, std::string("prj_1")};
        ASSERT_TRUE(rig.acquire(request, targets));
        EXPECT_EQ(seen.descriptor.has_value(), allow);
        EXPECT_EQ(seen.matches, allow) << "without a resolved descriptor the project cannot match";
        EXPECT_EQ(resolutions, allow ? 2 : 0) << "resolved once before the read and once when the read asks";
    }
    PopulationRig rig;
    bool matches = false;
    rig.read = [&](const AccessibilityChannel::FreshPopulationRead& r) {
        matches = r.projectMatches();
        return AccessibilityChannel::FreshPopulationResult(PopulationRig::stablePopulation());
    };
    ASSERT_TRUE(rig.acquire(requestFor({Domain::tracks})));
    EXPECT_TRUE(matches) << "no project reference: nothing to contradict";
}

TEST(StatePollerPopulation, WithoutAWindowTheEmptyPopulationGoesToTheCache) {
    PopulationRig rig;
    rig.logic->with([](ScriptedLogic& s) { s.window = false; });
    auto capture = rig.acquire(requestFor({Domain::strips}));
    ASSERT_TRUE(capture);
    EXPECT_EQ(rig.reads, 0);
    ASSERT_TRUE(capture->freshPopulation);
    EXPECT_EQ(capture->freshPopulation->uiEffects.restoration, "not_applicable");
    EXPECT_TRUE(capture->freshPopulation->stable);
    EXPECT_FALSE(capture->freshPopulation->project);
    EXPECT_EQ(rig.withCache([](Isolated& c) { return c.projectEpoch; }), 0u) << "nothing to apply";
}

TEST(StatePollerPopulation, AMovedProjectOrOcclusionBoundaryIsRefusedWithTheReadsEffects) {
    struct Case {
        const char* what;
        std::function<void(CacheCaptureBoundary&)> move;
        bool refused;
    };
    const std::vector<Case> cases{
        {"project revision", [](CacheCaptureBoundary& b) { ++b.versions[CacheSectionID::project].sectionRevision; }, true},
        {"occlusion revision", [](CacheCaptureBoundary& b) { ++b.occlusionRevision; }, true},
        {"occlusion flag", [](CacheCaptureBoundary& b) { b.axOccluded = !b.axOccluded; }, true},
        {"tracks only", [](CacheCaptureBoundary& b) { ++b.versions[CacheSectionID::tracks].sectionRevision; }, false},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        PopulationRig rig;
        rig.read = [&](const AccessibilityChannel::FreshPopulationRead& r) {
            auto population = PopulationRig::stablePopulation();
            auto boundary = r.recaptureBoundary();
            c.move(boundary);
            population.associationReadbackBoundary = boundary;
            return AccessibilityChannel::FreshPopulationResult(population);
        };
        auto result = rig.acquire(requestFor({Domain::associations}));
        const auto lines = log.containing(
            "Fresh population acceptance unavailable: project or occlusion boundary changed during navigation");
        if (c.refused) {
            ASSERT_FALSE(result) << c.what;
            auto* wrapped = std::get_if<NavigationAcquisitionError>(&result.error());
            ASSERT_TRUE(wrapped) << c.what;
            EXPECT_EQ(std::get<AcquisitionError>(wrapped->cause), AcquisitionError::ownershipLost);
            EXPECT_EQ(wrapped->effects.changed, std::vector<std::string>{"selection"});
            EXPECT_EQ(lines.size(), 1u) << c.what;
        } else {
            // The boundary check passes; the cache then judges the population against the readback
            // versions, which no longer match it.
            ASSERT_FALSE(result) << c.what;
            EXPECT_TRUE(lines.empty()) << c.what;
            EXPECT_EQ(log.containing("changed_sections=[\"tracks\"]").size(), 1u) << c.what;
        }
        EXPECT_FALSE(rig.poller->fields().cycleInProgress) << c.what;
    }
}

TEST(StatePollerPopulation, FailuresAndTheirCauses) {
    {
        PopulationRig rig;
        rig.poller->stop();
        auto result = rig.acquire(requestFor({}));
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<AcquisitionError>(result.error()), AcquisitionError::pollerStopped);
    }
    {
        PopulationRig rig;
        SessionPopulationObservation::CheckpointScope scope([] { return std::optional(AcquisitionError::deadline); });
        auto result = rig.acquire(requestFor({}));
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<AcquisitionError>(result.error()), AcquisitionError::deadline);
        EXPECT_FALSE(rig.poller->fields().cycleInProgress) << "the slot was never taken";
    }
    {
        PopulationRig rig;
        rig.read = [](const AccessibilityChannel::FreshPopulationRead&) {
            return AccessibilityChannel::FreshPopulationResult(
                std::unexpected(PopulationReadError{AcquisitionError::textEditing, "the user typed"}));
        };
        auto result = rig.acquire(requestFor({Domain::tracks}));
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<PopulationReadError>(result.error()).message, "the user typed") << "unchanged, not wrapped";
        EXPECT_FALSE(rig.poller->fields().cycleInProgress);
    }
    {
        // Ownership lost while the read ran: the checkpoint's error, wrapped with the read's effects.
        PopulationRig rig;
        auto lost = std::make_shared<std::atomic<bool>>(false);
        rig.read = [lost](const AccessibilityChannel::FreshPopulationRead& r) {
            lost->store(true);
            EXPECT_TRUE(r.lightStop());
            EXPECT_TRUE(r.fullStop());
            return AccessibilityChannel::FreshPopulationResult(PopulationRig::stablePopulation());
        };
        SessionPopulationObservation::CheckpointScope scope([lost]() -> std::optional<AcquisitionError> {
            if (lost->load()) return AcquisitionError::ownershipLost;
            return std::nullopt;
        });
        auto result = rig.acquire(requestFor({Domain::tracks}));
        ASSERT_FALSE(result);
        auto& wrapped = std::get<NavigationAcquisitionError>(result.error());
        EXPECT_EQ(std::get<AcquisitionError>(wrapped.cause), AcquisitionError::ownershipLost);
        EXPECT_EQ(wrapped.effects.restoration, "restored");
        EXPECT_EQ(rig.withCache([](Isolated& c) { return c.tracks.size(); }), 0u) << "nothing entered the cache";
    }
    {
        // No Accessibility channel to read with.
        PollerRig rig(true, /*withChannel=*/false);
        auto result = rig.poller->acquireFreshPopulation(requestFor({}), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_TRUE(std::holds_alternative<PopulationReadError>(result.error()));
    }
}

TEST(StatePollerPopulation, TheStopPredicatesFollowTheGuardAndTheReadFocus) {
    PopulationRig rig;
    std::vector<bool> light, full;
    rig.read = [&](const AccessibilityChannel::FreshPopulationRead& r) {
        light.push_back(r.lightStop());
        full.push_back(r.fullStop());
        rig.logic->with([](ScriptedLogic& s) { s.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
        full.push_back(r.fullStop()); // typing, and nothing of the read explains it
        // A held association on a simulated Logic Pro of its own: its focus proof holds until focus moves.
        assoctest::HeldSim held;
        auto association = held.acquire();
        EXPECT_TRUE(association) << "the scene holds";
        r.readFocusScope->setAssociation(association);
        full.push_back(r.fullStop()); // the read's own held focus explains the focus
        light.push_back(r.lightStop());
        held.mutate([](simlogic::Model& m) { m.mixer.focusedStrip = m.tracks.at(1).id; });
        EXPECT_FALSE(AXHelpers::currentHelpReadGuard()->admitHelpRead(false)) << "the guard now refuses";
        light.push_back(r.lightStop()); // the refusal latched
        return AccessibilityChannel::FreshPopulationResult(PopulationRig::stablePopulation());
    };
    EXPECT_TRUE(rig.acquire(requestFor({Domain::strips})));
    EXPECT_EQ(light, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(full, (std::vector<bool>{false, true, false}));
}

TEST(StatePollerPopulation, ARefreshWaitingBehindAFailingAcquisitionIsServed) {
    PopulationRig rig;
    auto gate = std::make_shared<Gate>();
    rig.read = [gate](const AccessibilityChannel::FreshPopulationRead&) {
        gate->arrive();
        return AccessibilityChannel::FreshPopulationResult(std::unexpected(PopulationReadError{std::nullopt, "gone"}));
    };
    auto acquisition = std::async(std::launch::async, [&] { return rig.acquire(requestFor({Domain::tracks})); });
    gate->awaitArrivals(1);
    auto refresh = std::async(std::launch::async, [&] { return rig.pass(); });
    ASSERT_TRUE(eventually([&] { return rig.poller->fields().waitingForNextCycle == 1; }));
    gate->open();
    EXPECT_FALSE(acquisition.get());
    EXPECT_TRUE(refresh.get()) << "a drain pass served the refresh";
    EXPECT_EQ(rig.logic->count("project.get_info"), 1);
}
