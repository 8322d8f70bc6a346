// The fresh population acquisition over the channel's own read of the simulated Logic Pro: what
// it fixes and allows per domain, the project reference, Logic Pro without a window, the boundary
// check, the cache's judgement, the stop predicates, and the slot passed on on every way out.

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "Corvane/State/TargetRegistry.hpp"

#include "FreshPopulationFixture.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::testing;
using namespace corvane::testing::freshcensus;
using Isolated = StateCache::Isolated;
using namespace SessionPopulationObservation;

namespace {

// Runs `at` at the first read of the main window's title: the read is under way by then.
void pollerAtFirstTitleRead(CensusRig& rig, std::function<void()> at) {
    countTitleReads(rig, std::make_shared<std::size_t>(0), 1, std::move(at));
}

auto pollerShownMixer = [](simlogic::Model& m) { m.windows.mixer = true; };

} // namespace

// The boundary fixes the Mixer section only for a read of the Mixer side: a Mixer that moves during
// a track read does not refuse it. Help reads are admitted exactly for the Mixer side.
TEST(StatePollerPopulation, DomainsChooseTheBoundaryAndWhetherHelpReadsAreAllowed) {
    struct Case {
        std::vector<Domain> domains;
        bool mixerInBoundary;
        bool helpReads;
    };
    const std::vector<Case> cases{
        {{Domain::tracks}, false, false},
        {{Domain::tracks, Domain::hierarchy}, false, false},
        {{Domain::strips}, true, true},
        {{Domain::associations}, true, true},
        {{Domain::routing}, true, true},
        {{}, true, false},
        {{Domain::color}, true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CapturedLog log;
        CensusRig rig(pollerShownMixer);
        std::vector<bool> admitted;
        pollerAtFirstTitleRead(rig, [&] {
            // Asked as an unguarded help read while the user is not typing.
            auto guard = AXHelpers::currentHelpReadGuard();
            admitted.push_back(guard && guard->admitHelpRead(false));
            rig.poller.cache->isolated([](Isolated& c) { c.bumpSectionRevision(CacheSectionID::mixer); });
        });
        auto result = rig.acquire(cases[i].domains, false);
        ASSERT_EQ(admitted.size(), 1u) << i;
        EXPECT_EQ(admitted[0], cases[i].helpReads) << i;
        EXPECT_EQ(result.has_value(), !cases[i].mixerInBoundary) << i;
        EXPECT_EQ(log.containing("changed_sections=[\"mixer\"]").size(), cases[i].mixerInBoundary ? 1u : 0u) << i;
        EXPECT_FALSE(rig.poller.poller->fields().cycleInProgress) << i;
    }
}

// The acquisition's capture issues references from the registry it is given, and none without one;
// a project reference the registry issued names the project again in the next acquisition.
TEST(StatePollerPopulation, TheCaptureIssuesFromTheGivenRegistryOnly) {
    CensusRig rig;
    auto unissued = rig.acquire({Domain::tracks, Domain::strips}, false);
    ASSERT_TRUE(unissued);
    EXPECT_FALSE(unissued->referencesEnabled);
    EXPECT_FALSE(unissued->issued);

    StatePoller::PopulationTargets targets;
    targets.registry = std::make_shared<TargetRegistry>();
    auto issued = rig.acquire({Domain::tracks, Domain::strips}, false, targets);
    ASSERT_TRUE(issued);
    EXPECT_TRUE(issued->referencesEnabled);
    ASSERT_TRUE(issued->issued);
    EXPECT_EQ(issued->issued->byRow.size(), issued->tracks.size());
    ASSERT_TRUE(issued->projectIssuance);
    const auto* project = std::get_if<ProjectIssuance::Issued>(&issued->projectIssuance->outcome);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(issued->mixerReferences);
    EXPECT_EQ(issued->mixerReferences->size(), issued->channelStrips.size());

    auto named = rig.acquire({Domain::tracks}, false, targets, project->reference.rawValue);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->requestedProjectMatches, std::optional(true));
    auto other = rig.acquire({Domain::tracks}, false, targets, std::string("prj_other"));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->requestedProjectMatches, std::optional(false));
    EXPECT_FALSE(other->issued);
}

TEST(StatePollerPopulation, AnAcceptedPopulationEntersTheCacheAndTheCapture) {
    CensusRig rig;
    auto capture = rig.acquire({Domain::tracks}, false);
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->before, capture->after);
    EXPECT_EQ(capture->tracks.size(), 4u) << "neither the closed stack's members nor the hidden track are shown";
    EXPECT_EQ(capture->project.filePath, rig.package.bundle.string());
    ASSERT_TRUE(capture->freshPopulation);
    EXPECT_EQ(capture->freshPopulation->uiEffects.restoration, "not_applicable");
    EXPECT_FALSE(capture->captureID.empty());
    EXPECT_TRUE(rig.poller.cache->isCaptureCurrent(*capture));
    rig.poller.withCache([](Isolated& c) {
        EXPECT_EQ(c.tracks.size(), 4u);
        EXPECT_EQ(c.projectEpoch, 1u);
    });
    EXPECT_FALSE(rig.poller.poller->fields().cycleInProgress);
}

// Only a navigating read resolves the reference, and its navigations act only on the project it
// names: one naming another project leaves the hidden Mixer alone.
TEST(StatePollerPopulation, TheProjectReferenceIsResolvedOnlyWhenNavigationIsAllowed) {
    struct Case {
        bool allow;
        bool sameProject;
        int minResolutions;
        bool mixerRevealed;
    };
    const std::vector<Case> cases{
        {false, true, 0, false},
        {true, true, 2, true},
        {true, false, 1, false},
    };
    for (const auto& c : cases) {
        CensusRig rig;
        int resolutions = 0;
        const ResolvedProjectDescriptor bound{0, "", std::string(c.sameProject ? "Demo" : "Other"),
                                              rig.package.bundle.string(), 1};
        StatePoller::PopulationTargets targets{[&](const std::string& ref) -> std::optional<ResolvedProjectDescriptor> {
            ++resolutions;
            if (ref == "prj_1") return bound;
            return std::nullopt;
        }};
        auto capture = rig.acquire({Domain::strips}, c.allow, targets, std::string("prj_1"));
        ASSERT_TRUE(capture) << c.allow << c.sameProject;
        ASSERT_TRUE(capture->freshPopulation);
        if (c.allow) {
            EXPECT_GE(resolutions, c.minResolutions) << c.sameProject << ": resolved before the read, and again when a navigation asks";
        } else {
            EXPECT_EQ(resolutions, 0);
        }
        EXPECT_EQ(capture->freshPopulation->uiEffects.navigationPerformed, c.mixerRevealed)
            << c.allow << c.sameProject;
        EXPECT_FALSE(rig.model().windows.mixer) << "hidden again, or never shown";
    }
}

TEST(StatePollerPopulation, WithoutAWindowTheEmptyPopulationGoesToTheCache) {
    CensusRig rig;
    rig.poller.logic->with([](ScriptedLogic& s) { s.window = false; });
    rig.sim.host->tree()->resetCalls();
    auto capture = rig.acquire({Domain::strips}, true);
    ASSERT_TRUE(capture);
    EXPECT_EQ(rig.sim.host->tree()->totalCalls(), 0u) << "Logic Pro is not asked";
    ASSERT_TRUE(capture->freshPopulation);
    EXPECT_EQ(capture->freshPopulation->uiEffects.restoration, "not_applicable");
    EXPECT_TRUE(capture->freshPopulation->stable);
    EXPECT_FALSE(capture->freshPopulation->project);
    EXPECT_EQ(rig.poller.withCache([](Isolated& c) { return c.projectEpoch; }), 0u) << "nothing to apply";
}

TEST(StatePollerPopulation, FailuresAndTheirCauses) {
    {
        CensusRig rig;
        rig.poller.poller->stop();
        auto result = rig.acquire({}, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<AcquisitionError>(result.error()), AcquisitionError::pollerStopped);
    }
    {
        CensusRig rig;
        rig.sim.host->tree()->resetCalls();
        corvane::testsupport::GateHoldingRequest request;
        request.reachDeadline();
        auto result = rig.acquire({}, false);
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<AcquisitionError>(result.error()), AcquisitionError::deadline);
        EXPECT_FALSE(rig.poller.poller->fields().cycleInProgress) << "the slot was never taken";
        EXPECT_EQ(rig.sim.host->tree()->totalCalls(), 0u);
    }
    {
        // The user starts typing in the middle of the read: it stops, with what it changed.
        CensusRig rig(pollerShownMixer);
        pollerAtFirstTitleRead(rig, [&] {
            rig.poller.logic->with([](ScriptedLogic& s) { s.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
        });
        auto result = rig.acquire({Domain::tracks}, false);
        ASSERT_FALSE(result);
        const auto* wrapped = std::get_if<NavigationAcquisitionError>(&result.error());
        ASSERT_NE(wrapped, nullptr) << result.error().index();
        EXPECT_EQ(wrapped->cause, (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::textEditing)));
        EXPECT_FALSE(wrapped->effects.navigationPerformed);
        EXPECT_FALSE(rig.poller.poller->fields().cycleInProgress);
    }
    {
        // Ownership lost as the read captures the presentation it starts from: nothing was changed
        // yet, so the refusal leaves as it is. Lost once the read has the Mixer shown: the
        // checkpoint's error, with the read's effects, and nothing in the cache.
        const auto reads = titleReads({Domain::strips}, true);
        ASSERT_GT(reads, 4u);
        for (std::size_t nth : {std::size_t(1), reads / 2}) {
            CensusRig rig;
            // Another operation takes the request's lease over at the nth title read.
            corvane::testsupport::GateHoldingRequest request;
            countTitleReads(rig, std::make_shared<std::size_t>(0), nth, [&request] { request.takeOverLease(); });
            auto result = rig.acquire({Domain::strips}, true);
            ASSERT_FALSE(result) << nth;
            if (nth == 1) {
                const auto* refusal = std::get_if<PopulationReadError>(&result.error());
                ASSERT_NE(refusal, nullptr);
                EXPECT_EQ(refusal->acquisition, AcquisitionError::ownershipLost);
            } else {
                const auto* wrapped = std::get_if<NavigationAcquisitionError>(&result.error());
                ASSERT_NE(wrapped, nullptr);
                EXPECT_EQ(wrapped->cause,
                          (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::ownershipLost)));
                EXPECT_TRUE(wrapped->effects.navigationPerformed) << "the Mixer the read revealed";
            }
            EXPECT_EQ(rig.poller.withCache([](Isolated& c) { return c.tracks.size(); }), 0u) << "nothing entered the cache";
        }
    }
    {
        // No Accessibility channel to read with (asked from the census's gate-holding request).
        PollerRig rig(true, /*withChannel=*/false);
        corvane::testsupport::GateHoldingRequest census;
        auto result = rig.poller->acquireFreshPopulation(Request{Scope::wholeProject, {}, false, {}}, std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_TRUE(std::holds_alternative<PopulationReadError>(result.error()));
    }
}

TEST(StatePollerPopulation, ARefreshWaitingBehindAFailingAcquisitionIsServed) {
    CensusRig rig;
    auto gate = std::make_shared<Gate>();
    corvane::testsupport::GateHoldingRequest::Options unbound;
    unbound.bind = false;
    auto request = std::make_shared<corvane::testsupport::GateHoldingRequest>(unbound);
    pollerAtFirstTitleRead(rig, [gate, request] {
        gate->arrive();
        request->takeOverLease();
    });
    auto acquisition = std::async(std::launch::async, [&] {
        auto bound = request->bindHere();
        return rig.acquire({Domain::tracks}, false);
    });
    gate->awaitArrivals(1);
    auto refresh = std::async(std::launch::async, [&] { return rig.poller.pass(); });
    ASSERT_TRUE(eventually([&] { return rig.poller.poller->fields().waitingForNextCycle == 1; }));
    gate->open();
    EXPECT_FALSE(acquisition.get());
    EXPECT_TRUE(refresh.get()) << "a drain pass served the refresh";
    EXPECT_EQ(rig.poller.logic->count("project.get_info"), 1);
}

// A read that proved its associations takes the cache boundary again; the poller accepts it only
// when the project and the occlusion did not move since it fixed its own.
TEST(StatePollerPopulation, AMovedProjectOrOcclusionBoundaryIsRefusedWithTheReadsEffects) {
    struct Case {
        const char* what;
        std::function<void(Isolated&)> move;
        bool refused;
    };
    const std::vector<Case> cases{
        {"nothing moved", [](Isolated&) {}, false},
        {"project revision", [](Isolated& c) { c.bumpSectionRevision(CacheSectionID::project); }, true},
        {"occlusion revision", [](Isolated& c) { ++c.occlusionRevision; }, true},
        {"occlusion flag", [](Isolated& c) { c.axOccluded = !c.axOccluded; }, true},
    };
    for (const auto& c : cases) {
        CapturedLog log;
        CensusRig rig(associationCaptureScene, assoctest::heldScene());
        pollerAtFirstTitleRead(rig, [&] { rig.poller.cache->isolated(c.move); });
        auto result = rig.acquire({Domain::tracks, Domain::strips, Domain::associations}, true);
        const auto lines = log.containing(
            "Fresh population acceptance unavailable: project or occlusion boundary changed during navigation");
        if (c.refused) {
            ASSERT_FALSE(result) << c.what;
            const auto* wrapped = std::get_if<NavigationAcquisitionError>(&result.error());
            ASSERT_NE(wrapped, nullptr) << c.what;
            EXPECT_EQ(wrapped->cause, (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::ownershipLost)))
                << c.what;
            EXPECT_TRUE(wrapped->effects.navigationPerformed) << c.what << ": the selections the read made";
            EXPECT_EQ(lines.size(), 1u) << c.what;
        } else {
            ASSERT_TRUE(result) << c.what;
            ASSERT_TRUE(result->freshPopulation);
            EXPECT_TRUE(result->freshPopulation->associationReadbackBoundary) << c.what;
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        EXPECT_FALSE(rig.poller.poller->fields().cycleInProgress) << c.what;
    }
}

// The user's typing stops a read unless an owner of the read explains the focus: a held
// association whose own focus is still in place does.
TEST(StatePollerPopulation, TypingStopsAReadUnlessItsOwnFocusExplainsIt) {
    struct Case {
        std::vector<Domain> domains;
        bool navigate;
        bool stopped;
    };
    const std::vector<Case> cases{
        {{Domain::strips}, false, true},
        {{Domain::tracks, Domain::strips, Domain::associations}, true, false},
    };
    for (const auto& c : cases) {
        CensusRig rig(associationCaptureScene, assoctest::heldScene());
        pollerAtFirstTitleRead(rig, [&] {
            rig.poller.logic->with([](ScriptedLogic& s) { s.focus = LogicKeyboardFocus::textEditing("AXTextField", false); });
        });
        auto result = rig.acquire(c.domains, c.navigate);
        EXPECT_EQ(!result.has_value(), c.stopped) << c.domains.size();
        if (!result) {
            const auto* wrapped = std::get_if<NavigationAcquisitionError>(&result.error());
            ASSERT_NE(wrapped, nullptr);
            EXPECT_EQ(wrapped->cause, (std::variant<AcquisitionError, PopulationReadError>(AcquisitionError::textEditing)));
        }
    }
}
