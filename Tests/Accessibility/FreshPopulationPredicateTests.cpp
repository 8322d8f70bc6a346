// The fresh population read's identity predicates, the document URL check, the binding choice and
// the running check's probe order: tables of small element fixtures.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using namespace corvane::testing;
namespace FP = corvane::FreshPopulation;
using AC = AccessibilityChannel;

namespace {

// Checks, mostly by table, the decisions about whether two readings show the same elements,
// bindings, document and project. BindingParts supplies distinct elements and the bindings over
// them; the tests wrap these in populations, alter a detail and compare the predicate's answer
// with the expected one. Readings that could not be made are empty optionals, and the tests expect
// them to be refused or passed on as unknown, not taken as a match. The yield and frame checks run
// with a request object alive, and the document URL test works on real directories that it creates
// and removes.
const std::string kDocument = "file:///Music/Song.logicx/";

// A window with a Mixer, three strips and three headers, and bindings over them.
struct BindingParts {
    // Has to stay the first member: members are initialised in the order they are declared, and
    // the elements below are all made from this fixture.
    AXFixture ax;
    AXElement window = ax.node("AXWindow");
    AXElement otherWindow = ax.node("AXWindow");
    AXElement mixer = ax.node("AXGroup");
    std::vector<AXElement> strips{ax.node("AXLayoutItem"), ax.node("AXLayoutItem"), ax.node("AXLayoutItem")};
    std::vector<AXElement> headers{ax.node("AXLayoutItem"), ax.node("AXLayoutItem"), ax.node("AXLayoutItem")};
    // Built from the headers, so it must be declared after them. The same object goes into every
    // track binding made here, so these bindings do not differ in their shape.
    std::shared_ptr<AXTrackBinding::Binding::ShapeContinuity> shape =
        std::make_shared<AXTrackBinding::Binding::ShapeContinuity>(false, headers);

    // Two calls with the same index and document give bindings that compare as equal, while
    // another index or another document makes them differ. The index is not checked, so only 0 to
    // 2 may be passed.
    AXMixerStripBinding::Binding strip(std::size_t i, std::string document = kDocument) {
        return {window, mixer, strips[i], std::move(document)};
    }
    // Works like strip() for headers, with the same limit on the index. The runtime is a default
    // one, so these bindings serve for comparing and not for reading a live element.
    AXTrackBinding::Binding track(std::size_t i, std::string document = kDocument) {
        return AXTrackBinding::Binding(window, headers[i], std::move(document), AXLogicProElements::Runtime{}, nullptr,
                                       shape);
    }
    // Sets nothing but the binding. Passing nullopt stands for a strip that was read without being
    // bound to an element.
    ChannelStripState stripState(std::optional<AXMixerStripBinding::Binding> binding) {
        ChannelStripState s;
        s.physicalBinding = std::move(binding);
        return s;
    }
    // Leaves isStackHeader unset, which the predicates take as unknown. A test that needs an
    // ordinary track has to set it to false itself.
    TrackState trackState(std::optional<AXTrackBinding::Binding> binding) {
        TrackState t;
        t.physicalBinding = std::move(binding);
        return t;
    }
};

} // namespace

// A prefix agrees pairwise: the callers' length check is what makes unequal lists differ.
TEST(FreshPopulationPredicates, PairwiseListComparisonsStopAtTheShorterList) {
    BindingParts p;
    const auto& h = p.headers;
    // The two flags are the expected answers of two functions on the same lists: pairwise for
    // elementListsEqualPairwise, withLengths for sameElementLists.
    struct Case {
        std::vector<AXElement> a, b;
        bool pairwise;
        bool withLengths;
    };
    // With one header against two, the pairwise comparison looks at one pair, finds it equal and
    // answers true, while the check with lengths sees 1 against 2 and answers false. An empty list
    // has no pair that could disagree, so it agrees with any list pairwise. Order counts: the same
    // two headers swapped fail both.
    const std::vector<Case> cases{
        {{h[0], h[1]}, {h[0], h[1]}, true, true},
        {{h[0]}, {h[0], h[1]}, true, false},
        {{h[0], h[1]}, {h[0]}, true, false},
        {{}, {h[0]}, true, false},
        {{h[0], h[1]}, {h[1], h[0]}, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(AC::elementListsEqualPairwise(c.a, c.b), c.pairwise) << i;
        EXPECT_EQ(AC::sameElementLists(c.a, c.b), c.withLengths) << i;
    }

    // Strip bindings: both bound must match, neither bound agrees, one bound does not.
    struct StripCase {
        std::vector<ChannelStripState> a, b;
        bool agree;
    };
    // The document is part of a binding's identity, so the same strip under another document
    // disagrees. The last row compares one strip with two and still agrees, since only the first
    // pair is looked at; callers that need equal lengths must check them separately.
    const std::vector<StripCase> strips{
        {{p.stripState(p.strip(0))}, {p.stripState(p.strip(0))}, true},
        {{p.stripState(std::nullopt)}, {p.stripState(std::nullopt)}, true},
        {{p.stripState(p.strip(0))}, {p.stripState(std::nullopt)}, false},
        {{p.stripState(p.strip(0))}, {p.stripState(p.strip(1))}, false},
        {{p.stripState(p.strip(0))}, {p.stripState(p.strip(0, "file:///Music/Other.logicx/"))}, false},
        {{p.stripState(p.strip(0))}, {p.stripState(p.strip(0)), p.stripState(p.strip(1))}, true},
    };
    for (std::size_t i = 0; i < strips.size(); ++i)
        EXPECT_EQ(AC::stripBindingsAgree(strips[i].a, strips[i].b), strips[i].agree) << i;
}

TEST(FreshPopulationPredicates, StripsMatchBindingsOnlyOneForOne) {
    BindingParts p;
    // The order matters: the strips must carry these bindings position by position, so the row
    // with strips 1 and 0 swapped is refused although it holds the same set.
    const std::vector<AXMixerStripBinding::Binding> wanted{p.strip(0), p.strip(1)};
    struct Case {
        std::optional<std::vector<ChannelStripState>> strips;
        bool matches;
    };
    // Strips that were not read at all, a missing strip, an extra strip and an unbound strip must
    // each prevent the match. The extra strip matters because the first two positions agree, so a
    // comparison without a length check would accept it.
    const std::vector<Case> cases{
        {std::vector{p.stripState(p.strip(0)), p.stripState(p.strip(1))}, true},
        {std::nullopt, false},
        {std::vector{p.stripState(p.strip(0))}, false},
        {std::vector{p.stripState(p.strip(0)), p.stripState(p.strip(1)), p.stripState(p.strip(2))}, false},
        {std::vector{p.stripState(p.strip(0)), p.stripState(std::nullopt)}, false},
        {std::vector{p.stripState(p.strip(1)), p.stripState(p.strip(0))}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FP::Population population;
        population.strips = cases[i].strips;
        EXPECT_EQ(FP::stripsMatchBindings(population, wanted), cases[i].matches) << i;
    }
}

TEST(FreshPopulationPredicates, APairIsHeldOnlyWhenItsTrackAndStripAppearOnce) {
    BindingParts p;
    // The binding objects in the pair are built separately from those in the rows below, so a
    // match has to come from comparing what they refer to, not from sharing one object.
    const HeldSelectionAssociation::Pair pair{p.track(0), p.strip(0), "test"};
    struct Case {
        std::optional<std::vector<TrackState>> tracks;
        std::optional<std::vector<ChannelStripState>> strips;
        bool inPopulation;
    };
    const auto once = std::vector{p.trackState(p.track(0)), p.trackState(p.track(1))};
    // Two track states bound to the same header. Finding the pair's track twice leaves it open
    // which reading is meant, so the answer must be no, just as when it is not found.
    const auto twice = std::vector{p.trackState(p.track(0)), p.trackState(p.track(0))};
    const auto stripOnce = std::vector{p.stripState(p.strip(0)), p.stripState(p.strip(1))};
    const auto stripTwice = std::vector{p.stripState(p.strip(0)), p.stripState(p.strip(0))};
    const std::vector<Case> cases{
        {once, stripOnce, true},
        {std::nullopt, stripOnce, false},
        {once, std::nullopt, false},
        {twice, stripOnce, false}, // a duplicated header reading, though the strip is unique
        {once, stripTwice, false},
        {std::vector{p.trackState(p.track(1))}, stripOnce, false},
        {std::vector{p.trackState(p.track(0, "file:///Music/Other.logicx/"))}, stripOnce, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FP::Population population;
        population.tracks = cases[i].tracks;
        population.strips = cases[i].strips;
        EXPECT_EQ(FP::populationHoldsPairOnce(pair, population), cases[i].inPopulation) << i;
        // The list given decides, not the population's strips.
        FP::Population withoutStrips = population;
        // With the population's own strips removed, a function that looked there instead of at its
        // argument would find nothing and fail the first row.
        withoutStrips.strips.reset();
        // The row without strips has no list to pass, so stripTwice is passed instead. The pair's
        // strip then appears twice, and the expected answer stays false.
        EXPECT_EQ(FP::pairHeldOnceInTracksAndStrips(pair, withoutStrips, cases[i].strips.value_or(stripTwice)),
                  cases[i].inPopulation && cases[i].strips.has_value())
            << i;
    }
}

TEST(FreshPopulationPredicates, StackHeaderStateAndYieldChecks) {
    // The checkpoint used by the yield checks depends on the request in force. This one has not
    // reached its deadline, so the first checks get past the checkpoint and their results come
    // from the probe alone.
    corvane::testsupport::GateHoldingRequest census;
    TrackState t;
    EXPECT_EQ(FP::notAStackHeader(t), std::nullopt) << "an unread stack state stays unknown";
    t.isStackHeader = true;
    EXPECT_EQ(FP::notAStackHeader(t), false);
    t.isStackHeader = false;
    EXPECT_EQ(FP::notAStackHeader(t), true);

    using SessionPopulationObservation::AcquisitionError;
    // A probe that answers false yields a value, itself false. One that answers true yields no
    // value but the textEditing error, so a caller cannot overlook it by testing only whether a
    // result came back.
    auto quiet = FP::throwingYieldCheck([] { return false; });
    ASSERT_TRUE(quiet);
    EXPECT_FALSE(*quiet);
    auto typing = FP::throwingYieldCheck([] { return true; });
    ASSERT_FALSE(typing);
    EXPECT_EQ(typing.error(), AcquisitionError::textEditing);
    EXPECT_TRUE(FP::checkpointPasses());
    {
        // The inner block limits how long the expired request is in force. While it lives, the
        // checkpoint no longer passes.
        corvane::testsupport::GateHoldingRequest bound;
        bound.reachDeadline();
        // The probe answers true, which by itself would give textEditing as above. Getting
        // deadline instead shows which of the two is asked first.
        auto late = FP::throwingYieldCheck([] { return true; });
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), AcquisitionError::deadline) << "the checkpoint is asked before the probe";
        EXPECT_FALSE(FP::checkpointPasses());
    }
}

TEST(FreshPopulationPredicates, FrameComparisonNeedsAReadableFrame) {
    corvane::testsupport::GateHoldingRequest census;
    AXFixture ax;
    // The frame all three elements are compared with: origin 10, 20 and size 30 by 40. The moved
    // element differs by a single point in y, 21 against 20, and must already count as changed.
    const AXRect frame{{10, 20}, {30, 40}};
    auto framed = ax.node("AXGroup", {{"AXPosition", AXValue(AXPoint{10, 20})}, {"AXSize", AXValue(AXSize{30, 40})}});
    auto moved = ax.node("AXGroup", {{"AXPosition", AXValue(AXPoint{10, 21})}, {"AXSize", AXValue(AXSize{30, 40})}});
    // Its position matches, but without a size no full frame can be formed. The predicate must
    // then answer false, so an unreadable frame is never reported as unchanged.
    auto sizeless = ax.node("AXGroup", {{"AXPosition", AXValue(AXPoint{10, 20})}});
    EXPECT_TRUE(FP::elementFrameUnchanged(framed, ax.runtime, frame));
    EXPECT_FALSE(FP::elementFrameUnchanged(moved, ax.runtime, frame));
    EXPECT_FALSE(FP::elementFrameUnchanged(sizeless, ax.runtime, frame));
}

TEST(FreshPopulationPredicates, ClearingTheScopeDropsEveryOwner) {
    FP::clearScope(nullptr); // without a scope: nothing to do
    auto scope = std::make_shared<ReadFocusScope>();
    // Gives the scope one focus owner that always confirms its focus. The assertion that follows
    // makes sure the scope holds something, so the false after clearing is really the effect of
    // clearScope.
    scope->setRoutingPopupFocus([] { return true; });
    ASSERT_TRUE(scope->proveAnyHeldFocus());
    FP::clearScope(scope);
    EXPECT_FALSE(scope->proveAnyHeldFocus());
    EXPECT_FALSE(scope->snapshotOwners().routingPopupFocus);
}

// Only a file URL on this host whose path is a project package gives a path.
TEST(FreshPopulationPredicates, DocumentURLsGiveABundlePathOnlyForALocalProjectPackage) {
    // The process id keeps test runs that go on at the same time from creating and deleting each
    // other's directories.
    const auto root = std::filesystem::temp_directory_path() / ("fresh-url-" + std::to_string(::getpid()));
    // The package has to exist on disk, because the check refuses a project path that is not
    // there, as the Missing.logicx row shows.
    std::filesystem::create_directories(root / "My Song.logicx" / "Alternatives" / "000");
    std::filesystem::create_directories(root / "Plain");
    const std::string bundle = (root / "My Song.logicx").string();
    // Carries a percent-encoded space and a trailing slash. The path expected back has a plain
    // space and no trailing slash, so the check must decode the URL and not just cut off its
    // scheme.
    const std::string escaped = "file://" + (root / "My%20Song.logicx").string() + "/";
    struct Case {
        std::optional<std::string> document;
        std::optional<std::string> path;
    };
    // An empty host and localhost both count as this machine, and another host is refused even
    // though the same path exists here. The row through Plain/.. would resolve to the real
    // package, yet it is refused, so a path with a parent step is not followed.
    const std::vector<Case> cases{
        {escaped, bundle},
        {"file://localhost" + (root / "My%20Song.logicx").string(), bundle},
        {"file://otherhost" + (root / "My%20Song.logicx").string(), std::nullopt},
        {"https://example.invalid" + (root / "My%20Song.logicx").string(), std::nullopt},
        {"file://" + (root / "Plain").string(), std::nullopt},
        {"file://" + (root / "Plain" / ".." / "My%20Song.logicx").string(), std::nullopt},
        {"file://" + (root / "Missing.logicx").string(), std::nullopt},
        {std::string("not a url"), std::nullopt},
        {std::string(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(FP::validatedBundlePath(cases[i].document), cases[i].path) << i << " " << cases[i].document.value_or("-");
    // Reached even when a row fails, since the expectations above record a failure without ending
    // the test.
    std::filesystem::remove_all(root);
}

TEST(FreshPopulationPredicates, TheBindingFollowsTheReferenceOnlyOnTheSameSurface) {
    AXFixture ax;
    SessionPopulationObservation::PresentationBinding base;
    base.window = ax.node("AXWindow");
    base.title = "Song - Tracks";
    base.document = kDocument;
    base.pid = 4242;
    base.app = ax.app();
    base.focus = ax.node("AXList");
    base.mixer = ax.node("AXGroup");
    // Passing nullopt gives a population that has no binding, which is a different case from
    // having no population at all. The table covers both, and both must leave nothing bound.
    auto population = [](std::optional<SessionPopulationObservation::PresentationBinding> b) {
        FP::Population p;
        p.presentationBinding = std::move(b);
        return std::optional<FP::Population>(p);
    };
    // Copies the base before changing it, so each row differs from the reference in just the field
    // its function touches.
    auto with = [&](auto change) {
        auto b = base;
        change(b);
        return b;
    };
    struct Case {
        std::optional<FP::Population> reference, closing;
        bool bound;
    };
    // A change in the focus, title, Mixer, process id or Mixer owners alone is enough to refuse
    // the binding. The row with the locale "de" is accepted, and so it also shows which side the
    // result is taken from.
    const std::vector<Case> cases{
        {population(base), population(base), true},
        {population(base), population(with([](auto& b) { b.uiLocale = "de"; })), true}, // the locale is not compared
        {std::nullopt, population(base), false},
        {population(std::nullopt), population(base), false},
        {population(base), std::nullopt, false},
        {population(base), population(with([&](auto& b) { b.focus = ax.node("AXTextField"); })), false},
        {population(base), population(with([](auto& b) { b.title = "Other - Tracks"; })), false},
        {population(base), population(with([](auto& b) { b.mixer.reset(); })), false},
        {population(base), population(with([](auto& b) { b.pid = 4243; })), false},
        {population(base), population(with([&](auto& b) { b.mixerOwners = {ax.node("AXGroup")}; })), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto chosen = FP::choosePresentationBinding(cases[i].reference, cases[i].closing, true, nullptr, nullptr);
        EXPECT_EQ(chosen.has_value(), cases[i].bound) << i;
        if (chosen) {
            // In the second row the closing population says "de" while the reference keeps the
            // base's locale, so this fails if the closing binding were returned instead.
            EXPECT_EQ(chosen->uiLocale, cases[i].reference->presentationBinding->uiLocale) << "the reference's";
        }
    }
    // A focus that moved matches once focus is ignored, which only a renewal may do.
    EXPECT_TRUE(with([&](auto& b) { b.focus = ax.node("AXTextField"); }).matches(base, true));
}

TEST(FreshPopulationPredicates, TheRunningCheckAsksItsProbesInOrder) {
    struct Case {
        // Each position is the fixed answer of one probe, in the order in which the probes are
        // first asked.
        std::vector<bool> answers; // application, window list, cached lookup, System Events
        std::vector<std::string> asked;
        bool running;
    };
    // The first yes ends the search, so later probes must not be asked. When the first three all
    // say no, they are asked a second time, and only then comes systemEvents, once: 3 + 3 + 1 = 7
    // calls, whether or not that last answer is yes.
    const std::vector<Case> cases{
        {{true, false, false, false}, {"application"}, true},
        {{false, true, false, false}, {"application", "windowList"}, true},
        {{false, false, true, false}, {"application", "windowList", "cachedLookup"}, true},
        {{false, false, false, true},
         {"application", "windowList", "cachedLookup", "application", "windowList", "cachedLookup", "systemEvents"},
         true},
        {{false, false, false, false},
         {"application", "windowList", "cachedLookup", "application", "windowList", "cachedLookup", "systemEvents"},
         false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<std::string> asked;
        // Makes a probe that logs its name before giving its fixed answer. It writes to this row's
        // own list by reference, so the log starts empty for each row and the probes must not
        // outlive the loop body.
        auto probe = [&](const char* name, bool answer) {
            return [&asked, name, answer] {
                asked.push_back(name);
                return answer;
            };
        };
        const auto& a = cases[i].answers;
        // The probes are filled in by position, so this order has to follow the order of the
        // members in RunningProbes; a swap would show up as a wrong sequence of names.
        AC::Runtime::RunningProbes probes{probe("application", a[0]), probe("windowList", a[1]),
                                         probe("cachedLookup", a[2]), probe("systemEvents", a[3])};
        EXPECT_EQ(AC::logicProRunning(probes), cases[i].running) << i;
        EXPECT_EQ(asked, cases[i].asked) << i;
    }
    EXPECT_FALSE(AC::logicProRunning({})) << "no probe finds nothing";
}

// The reuse test: the identity read shows the whole project and exactly what the association holds.
TEST(FreshPopulationPredicates, AssociationsAreReusedOnlyWhenTheWholeProjectIsOnShow) {
    BindingParts p;
    FP::Association association;
    association.window = p.window;
    association.document = kDocument;
    association.title = "Song - Tracks";
    association.mixer = p.mixer;
    association.headers = p.headers;
    association.strips = p.strips;
    // The window and document are held here as well as in the association, and the two must agree.
    // The rows for another window and another document change only this side.
    FP::MixerNavigation mixer;
    mixer.window = p.window;
    mixer.document = kDocument;

    // Builds a population that meets every condition for reuse. Since the unchanged row must be
    // accepted, a refusal in another row comes from the one thing that row changed.
    auto whole = [&] {
        FP::Population population;
        population.hiddenTracksShown = true;
        SessionPopulationObservation::MixerPresentation presentation;
        presentation.mode = "all";
        presentation.typeFilters.emplace();
        // The full set has eight types, each switched on. Both seven and nine entries must be
        // refused, so a type that is missing or not known counts against reuse even when every
        // filter present is on.
        for (const char* type : {"audio", "instrument", "aux", "bus", "input", "output", "master_vca", "midi"})
            (*presentation.typeFilters)[type] = true;
        population.mixerPresentation = presentation;
        population.tracks.emplace();
        population.strips.emplace();
        for (std::size_t i = 0; i < 3; ++i) {
            auto t = p.trackState(p.track(i));
            // Has to be set explicitly, because trackState() leaves it unread and an unread stack
            // state is refused just like a stack header.
            t.isStackHeader = false;
            population.tracks->push_back(t);
            population.strips->push_back(p.stripState(p.strip(i)));
        }
        ProjectInfo project;
        // Matches the association's title "Song - Tracks" by the part before the separator, and
        // the path on the next line matches the document URL. Each has its own row that breaks it.
        project.name = "Song";
        project.filePath = "/Music/Song.logicx";
        population.project = project;
        return population;
    };
    // The change function gets references to the row's own population, association and navigation,
    // so a row can upset any side of the comparison.
    struct Case {
        const char* what;
        std::function<void(FP::Population&, FP::Association&, FP::MixerNavigation&)> change;
        bool reused;
    };
    // Unknown is treated like no: hidden tracks, a filter or a stack state that was not read
    // refuses reuse just as a negative reading does. The headers must agree in number and order,
    // and every strip must be bound within the association's Mixer.
    const std::vector<Case> cases{
        {"everything on show", [](auto&, auto&, auto&) {}, true},
        {"hidden tracks not shown", [](auto& pop, auto&, auto&) { pop.hiddenTracksShown = false; }, false},
        {"hidden tracks unknown", [](auto& pop, auto&, auto&) { pop.hiddenTracksShown.reset(); }, false},
        {"seven type filters", [](auto& pop, auto&, auto&) { pop.mixerPresentation->typeFilters->erase("midi"); }, false},
        {"nine type filters", [](auto& pop, auto&, auto&) { (*pop.mixerPresentation->typeFilters)["extra"] = true; }, false},
        {"a filter off", [](auto& pop, auto&, auto&) { (*pop.mixerPresentation->typeFilters)["aux"] = false; }, false},
        {"a filter unread", [](auto& pop, auto&, auto&) { (*pop.mixerPresentation->typeFilters)["aux"] = std::nullopt; }, false},
        {"single strip mode", [](auto& pop, auto&, auto&) { pop.mixerPresentation->mode = "single"; }, false},
        {"a stack header", [](auto& pop, auto&, auto&) { (*pop.tracks)[1].isStackHeader = true; }, false},
        {"a stack state unread", [](auto& pop, auto&, auto&) { (*pop.tracks)[1].isStackHeader.reset(); }, false},
        {"no strips", [](auto& pop, auto&, auto&) { pop.strips->clear(); }, false},
        {"another window", [&](auto&, auto&, auto& m) { m.window = p.otherWindow; }, false},
        {"another document", [](auto&, auto&, auto& m) { m.document = "file:///Music/Other.logicx/"; }, false},
        {"another path", [](auto& pop, auto&, auto&) { pop.project->filePath = "/Music/Other.logicx"; }, false},
        {"another name", [](auto& pop, auto&, auto&) { pop.project->name = "Other"; }, false},
        {"an unsplit title compared whole", [](auto& pop, auto& a, auto&) {
             // Without a separator there is nothing to cut off, so the whole title "Song" is
             // compared with the project name "Song" and reuse is still allowed.
             a.title = "Song";
             pop.project->name = "Song";
         }, true},
        {"a header more", [&](auto&, auto& a, auto&) { a.headers.push_back(p.ax.node("AXLayoutItem")); }, false},
        {"headers in another order", [](auto&, auto& a, auto&) { std::swap(a.headers[0], a.headers[1]); }, false},
        {"a strip unbound", [](auto& pop, auto&, auto&) { (*pop.strips)[2].physicalBinding.reset(); }, false},
        {"a strip of another Mixer", [&](auto&, auto& a, auto&) { a.mixer = p.ax.node("AXGroup"); }, false},
    };
    for (const auto& c : cases) {
        // The population is built anew and the association and navigation are copied for each row,
        // so one row's change cannot affect the next.
        auto population = whole();
        auto a = association;
        auto m = mixer;
        c.change(population, a, m);
        EXPECT_EQ(FP::populationShowsHeldAssociation(population, a, m), c.reused) << c.what;
    }
}
