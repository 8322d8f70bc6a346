// The Mixer area: census walk (budget, depth, cycles, candidates, unknown against absent), the
// choice among candidates, the identifier lookup, the strip list and the strip binding.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using Instance = E::MixerCensusInstance;

// The result is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. On an error the caller goes on with an empty walk instead of reading a missing one. The
// plain instance ignores cancellation and stop requests, so the tree alone decides the outcome.
E::MixerCensusWalk walk(TreeFixture& f, const AXElement& root, bool strict) {
    auto w = E::runMixerCensus(root, f.ax, strict, Instance::make(Instance::Kind::plain));
    EXPECT_TRUE(w.has_value());
    return w.value_or(E::MixerCensusWalk{});
}

// The census counts AXLayoutItem children as strips, so n is also the stripCount expected of a
// container that holds nothing else.
std::vector<AXElement> strips(TreeFixture& f, int n) {
    std::vector<AXElement> out;
    for (int i = 0; i < n; ++i)
        out.push_back(f.node("AXLayoutItem"));
    return out;
}

TEST(MixerCensus, RecordsLabelledContainersAndLegacyIdentifiers) {
    TreeFixture f;
    // Legacy AXGroup: recorded even without strips, and nothing after it is visited.
    auto group = f.node("AXGroup", {{"AXIdentifier", "Mixer"}}, {f.node("AXButton")});
    // This area has the label and two strips, so it would qualify if it were reached. The single
    // candidate below therefore shows that the walk ended at the group.
    auto later = f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, strips(f, 2));
    auto w = walk(f, f.node("AXWindow", {}, {group, later}), true);
    ASSERT_EQ(w.candidates.size(), 1u);
    EXPECT_EQ(w.candidates[0].legacyRole, std::optional<std::string>("AXGroup"));
    EXPECT_EQ(w.candidates[0].element, group);

    // Legacy AXScrollArea: recorded, and the walk goes on to the sibling.
    auto scroll = f.node("AXScrollArea", {{"AXIdentifier", "Mixer"}}, strips(f, 1));
    // The label matches in spite of its spaces and capitals. Because the area is recognised by
    // description and not by identifier, its legacyRole stays empty.
    auto area = f.node("AXLayoutArea", {{"AXDescription", "  MIXER "}}, strips(f, 3));
    auto root = f.node("AXWindow", {}, {scroll, area});
    w = walk(f, root, true);
    ASSERT_EQ(w.candidates.size(), 2u);
    EXPECT_EQ(w.candidates[0].legacyRole, std::optional<std::string>("AXScrollArea"));
    EXPECT_EQ(w.candidates[1].stripCount, 3);
    EXPECT_EQ(w.candidates[1].legacyRole, std::nullopt);
    // A path runs from the walk's root down to the candidate and includes both ends.
    EXPECT_EQ(w.candidates[1].path, (std::vector<AXElement>{root, area}));
    EXPECT_EQ(E::chooseMixerArea(w, true).mixer(), scroll) << "a legacy candidate beats more strips";

    // A labelled container without strips is not recorded but owns what is inside it.
    auto inner = f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, strips(f, 2));
    // The one child of outer is a layout area and not a strip, so outer has a strip count of zero.
    // It shows up in the owners of inner instead of as a second candidate.
    auto outer = f.node("AXGroup", {{"AXDescription", "Mixer"}}, {inner});
    w = walk(f, f.node("AXWindow", {}, {outer}), true);
    ASSERT_EQ(w.candidates.size(), 1u);
    EXPECT_EQ(w.candidates[0].owners, std::vector<AXElement>{outer});

    // Nothing inside an inspector counts.
    auto hidden = f.node("AXGroup", {{"AXDescription", "Inspector strip"}},
                         {f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, strips(f, 2))});
    // The label is longer here than the bare "Inspector" of the budget test, and both hide the
    // containers below them, even one that has the right label and strips.
    EXPECT_TRUE(walk(f, f.node("AXWindow", {}, {hidden}), true).candidates.empty());
}

// The walks are built by hand with no legacy role, so the choice rests on the two counts and on
// the order of the candidates.
TEST(MixerCensus, ChoiceAmongStructuralCandidates) {
    struct Case {
        std::vector<std::pair<int, int>> candidates; // strips, children
        std::size_t chosen;
    };
    // Twelve strips beat eight. With eight strips on both sides, 20 children beat 15, so index 1
    // wins. When both counts tie, the earlier candidate stays chosen, which keeps the result
    // stable for the same tree.
    const Case cases[] = {
        {{{12, 12}, {8, 8}}, 0}, {{{8, 15}, {8, 20}}, 1}, {{{8, 20}, {8, 20}}, 0}, {{{3, 3}}, 0}};
    for (const auto& c : cases) {
        TreeFixture f;
        E::MixerCensusWalk w;
        for (auto [s, n] : c.candidates)
            w.candidates.push_back({f.node("AXLayoutArea"), s, n, {}, {}, std::nullopt});
        EXPECT_EQ(E::chooseMixerArea(w, true).mixer(), w.candidates[c.chosen].element);
    }
}

// With no candidates, the flags decide whether the Mixer is known to be missing. A cut below a
// Mixer container gives unknown even without strict, while plain incompleteness does so only under
// strict.
TEST(MixerCensus, UnknownAgainstAbsent) {
    struct Case {
        bool incomplete, cutShort, strict;
        Kind expected;
    };
    const Case cases[] = {{false, false, true, Kind::absent},
                          {true, false, false, Kind::absent},
                          {true, false, true, Kind::unknown},
                          {false, true, false, Kind::unknown},
                          {true, true, true, Kind::unknown}};
    for (const auto& c : cases) {
        E::MixerCensusWalk w;
        w.incomplete = c.incomplete;
        w.mixerSubtreeCutShort = c.cutShort;
        EXPECT_EQ(E::chooseMixerArea(w, c.strict).kind, c.expected) << c.incomplete << c.cutShort << c.strict;
    }
    // A root whose children cannot be read: incomplete, never cut short.
    TreeFixture f;
    auto root = f.node("AXWindow", {}, {f.node("AXGroup")});
    // The child that the root really has is hidden by the failed read, so the walk cannot know
    // whether a Mixer was below it.
    f.force(root, "AXChildren", -25204);
    auto w = walk(f, root, true);
    EXPECT_TRUE(w.incomplete);
    EXPECT_FALSE(w.mixerSubtreeCutShort);
    // The same unreadable tree gives two answers: a strict caller must not take a failed read for
    // a missing Mixer, while a lenient caller accepts absent.
    EXPECT_EQ(E::mixerAreaCandidates(root, f.ax, true)->kind, Kind::unknown);
    EXPECT_EQ(E::mixerAreaCandidates(root, f.ax, false)->kind, Kind::absent);
}

TEST(MixerCensus, BudgetDepthAndCycles) {
    // A wide tree of more than 4096 elements: exactly 4096 are examined.
    TreeFixture f;
    std::vector<AXElement> leaves;
    for (int i = 0; i < 5000; ++i)
        leaves.push_back(f.node("AXStaticText"));
    // The leaves sit one level below the labelled area, inside a plain group, so the cut is
    // noticed in the whole subtree and not just among the container's direct children.
    auto mixer = f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, {f.node("AXGroup", {}, leaves)});
    auto w = walk(f, f.node("AXWindow", {}, {mixer}), true);
    EXPECT_EQ(w.examined, E::kMixerCensusBudget);
    EXPECT_TRUE(w.incomplete);
    EXPECT_TRUE(w.mixerSubtreeCutShort) << "the budget ran out below a labelled Mixer container";

    // Below an inspector a spent budget marks only incompleteness.
    std::vector<AXElement> more;
    for (int i = 0; i < 4200; ++i)
        more.push_back(f.node("AXStaticText"));
    // A group labelled Mixer stands between the inspector and the 4200 leaves, yet the cut-short
    // flag stays clear: the inspector takes its whole subtree out of consideration, so the lost
    // part could not have held the Mixer.
    auto inspector = f.node("AXGroup", {{"AXDescription", "Inspector"}},
                            {f.node("AXGroup", {{"AXDescription", "Mixer"}}, {f.node("AXGroup", {}, more)})});
    w = walk(f, f.node("AXWindow", {}, {inspector}), true);
    EXPECT_TRUE(w.incomplete);
    EXPECT_FALSE(w.mixerSubtreeCutShort);

    // Depth: an element 13 levels below the root is not examined.
    AXElement deep = f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, strips(f, 1));
    // Twelve wrappers put the labelled area at level 13: the window is level 0, the outermost
    // group level 1 and the innermost group level 12. The missing candidate is reported through
    // incomplete, so a strict caller does not read it as absent.
    for (int i = 0; i < 12; ++i)
        deep = f.node("AXGroup", {}, {deep});
    w = walk(f, f.node("AXWindow", {}, {deep}), true);
    EXPECT_TRUE(w.candidates.empty());
    EXPECT_TRUE(w.incomplete);

    // A cycle is cut like a spent budget.
    auto a = f.node("AXGroup");
    auto b = f.node("AXGroup", {}, {a});
    // The loop can only be closed after both nodes exist, because a node takes its children when
    // it is made. The walk then meets window, b, a and b again.
    f.tree->setAttribute(a, "AXChildren", AXValue::elements({b}));
    w = walk(f, f.node("AXWindow", {}, {b}), true);
    EXPECT_TRUE(w.incomplete);
    // The tree has three distinct elements. A bound of 10 also rules out a walk that is stopped by
    // the depth limit alone, since the identifier lookup test finds an element 11 levels down and
    // such a chain would be longer than the bound.
    EXPECT_LT(w.examined, 10);
}

TEST(MixerCensus, StrictReadsAndControlClusters) {
    TreeFixture f;
    // A control cluster: no AXHelp read; its descendants are visited but never recorded.
    auto slider = f.node("AXSlider", {}, {f.node("AXValueIndicator"), f.node("AXStaticText")});
    auto cluster = f.node("AXGroup", {}, {f.node("AXButton"), f.node("AXButton"), slider});
    // The call counts are cleared after the tree is built, so that the checks below see the reads
    // of this walk and no others.
    f.tree->resetCalls();
    auto w = walk(f, f.node("AXWindow", {}, {cluster}), true);
    EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, cluster, "AXHelp"), 0u);
    EXPECT_FALSE(w.incomplete);

    // An unreadable role early marks incompleteness; from then on AXHelp is read for every element
    // with children.
    auto broken = f.node("AXGroup");
    f.force(broken, "AXRole", -25204);
    // The order of the siblings matters: broken has to come before cluster2, so that the walk is
    // already incomplete when it reaches cluster2 and gives up the shortcut of skipping AXHelp.
    auto cluster2 = f.node("AXGroup", {}, {f.node("AXButton")});
    f.tree->resetCalls();
    w = walk(f, f.node("AXWindow", {}, {broken, cluster2}), true);
    EXPECT_TRUE(w.incomplete);
    EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, cluster2, "AXHelp"), 1u);

    // A description that fails while the role is known marks nothing by itself; a strip below it does.
    struct Case {
        std::int32_t status;
        const char* attribute;
        bool withStrip, incomplete;
    };
    // A failed description counts only when a strip below makes the group a possible Mixer. For
    // the identifier the status decides: -25205 is taken as an answer, while -25204 marks the walk
    // incomplete even with no strip there.
    const Case cases[] = {{-25204, "AXDescription", false, false},
                          {-25204, "AXDescription", true, true},
                          {-25205, "AXIdentifier", false, false},
                          {-25204, "AXIdentifier", false, true}};
    for (const auto& c : cases) {
        // A new fixture for each row keeps a forced status from leaking into the next one.
        TreeFixture g;
        auto group = g.node("AXGroup", {}, {c.withStrip ? g.node("AXLayoutItem") : g.node("AXGroup")});
        g.force(group, c.attribute, c.status);
        auto result = walk(g, g.node("AXWindow", {}, {group}), true);
        EXPECT_EQ(result.incomplete, c.incomplete) << c.attribute << " " << c.status << " " << c.withStrip;
    }
}

TEST(MixerCensus, InstancesCheckBeforeReading) {
    TreeFixture f;
    auto root = f.node("AXWindow", {}, {f.node("AXLayoutArea", {{"AXDescription", "Mixer"}}, strips(f, 2))});
    bool cancelled = false, stop = false;
    corvane::testsupport::GateHoldingRequest request;
    // The scope captures the flag by reference, so each row can switch cancellation on or off
    // without installing a new scope.
    SessionPopulationObservation::TaskCancellationScope scope([&] { return cancelled; });
    using K = Instance::Kind;
    struct Case {
        K kind;
        bool cancel, stopped;
        std::optional<AcquisitionError> expected;
    };
    // The plain row sets both flags and still completes, which shows that it looks at neither. The
    // other rows set at most one flag, so the error names the check that fired: cancelled for the
    // task, textEditing for the stop predicate. The populationPresentation row sets none and shows
    // only that the kind completes.
    const Case cases[] = {
        {K::plain, true, true, std::nullopt},
        {K::cancellable, true, false, AcquisitionError::cancelled},
        {K::checkingCancellation, true, false, AcquisitionError::cancelled},
        {K::atCheckpoint, true, false, AcquisitionError::cancelled},
        {K::yielding, false, true, AcquisitionError::textEditing},
        {K::withReader, false, true, AcquisitionError::textEditing},
        {K::freshPopulation, false, true, AcquisitionError::textEditing},
        {K::populationPresentation, false, false, std::nullopt},
        {K::populationSurface, true, false, AcquisitionError::cancelled},
    };
    for (const auto& c : cases) {
        cancelled = c.cancel;
        stop = c.stopped;
        auto w = E::runMixerCensus(root, f.ax, true, Instance::make(c.kind, [&] { return stop; }));
        if (c.expected) {
            // The assertion must come before error(), because asking an expected that holds a
            // value for its error is undefined behaviour.
            ASSERT_FALSE(w.has_value()) << static_cast<int>(c.kind);
            EXPECT_EQ(w.error(), *c.expected);
        } else {
            ASSERT_TRUE(w.has_value()) << static_cast<int>(c.kind);
            EXPECT_EQ(w->candidates.size(), 1u);
        }
    }
    // The last row leaves cancellation on, and the checkpoint lookup below would otherwise end
    // with an error instead of finding the area.
    cancelled = false;
    EXPECT_EQ(E::mixerAreaCandidatesYielding(root, f.ax, true, [] { return true; }).error(),
              AcquisitionError::textEditing);
    EXPECT_EQ(E::mixerAreaCandidatesAtCheckpoint(root, f.ax, true, E::CheckpointEntry::surface)->kind,
              Kind::found);
    cancelled = true;
    EXPECT_EQ(E::mixerAreaCandidatesCancellable(root, f.ax, true).error(), AcquisitionError::cancelled);
    EXPECT_EQ(E::findMixerGroup(root, f.ax, true).kind, Kind::found) << "the plain lookup checks nothing";
}

TEST(MixerArea, IdentifierLookupDepthAndFallback) {
    TreeFixture f;
    // Returns the identified element and a window that has it exactly depth levels down: depth - 1
    // plain groups go around it, so a depth of 10 means nine wrappers between the two.
    auto identified = [&](int depth) {
        AXElement e = f.node("AXGroup", {{"AXIdentifier", "Mixer"}}, strips(f, 1));
        AXElement top = e;
        for (int i = 1; i < depth; ++i)
            top = f.node("AXGroup", {}, {top});
        return std::make_pair(e, f.node("AXWindow", {}, {top}));
    };
    auto [near, nearRoot] = identified(10);
    // Whether the census ran is read from the call log: it would ask this group for AXHelp, so a
    // count of zero at level 10 means the identifier lookup answered alone.
    f.tree->resetCalls();
    EXPECT_EQ(E::findMixerGroup(nearRoot, f.ax, false).mixer, near);
    EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, near, "AXHelp"), 0u) << "no census ran";
    // One level more is beyond the identifier lookup, yet the caller still gets the element,
    // because the lookup falls back to the census.
    auto [far, farRoot] = identified(11);
    auto found = E::findMixerGroup(farRoot, f.ax, false);
    EXPECT_EQ(found.mixer, far) << "left to the census, which finds it by identifier";

    // A census that fails with an error answers unknown, never absent.
    auto root = f.node("AXWindow", {}, {f.node("AXGroup")});
    corvane::testsupport::GateHoldingRequest request;
    SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
    EXPECT_EQ(E::mixerAreaCandidatesCancellable(root, f.ax, true).error(), AcquisitionError::cancelled);
}

TEST(MixerStrips, ChildrenReaderAndStripFilter) {
    TreeFixture f;
    struct Case {
        std::int32_t status;
        std::optional<std::size_t> expected;
    };
    // The element really has a button, so an empty list can only come from the forced status.
    // Statuses -25212 and -25205 mean no children, while -25204 gives no list at all, which keeps
    // a failed read apart from an empty container.
    for (auto c : {Case{-25212, 0u}, Case{-25205, 0u}, Case{-25204, std::nullopt}}) {
        auto e = f.node("AXGroup", {}, {f.node("AXButton")});
        f.force(e, "AXChildren", c.status);
        auto children = E::readChildren(e, f.single());
        EXPECT_EQ(children ? std::optional(children->size()) : std::nullopt, c.expected) << c.status;
    }
    // One entry that is not an element spoils the whole read. Dropping the 3 and returning the
    // button would give a list that looks complete.
    auto malformed = f.node("AXGroup");
    f.tree->setAttribute(malformed, "AXChildren",
                         AXValue(AXValue::Array{AXValue(f.node("AXButton")), AXValue(3)}));
    EXPECT_FALSE(E::readChildren(malformed, f.single()));

    auto none = std::vector<AXElement>{f.node("AXGroup"), f.node("AXButton"), f.node("AXGroup")};
    EXPECT_EQ(E::filterLayoutItems(none, f.ax).items, none) << "no layout items: all children are strips";
    // The unreadable child is left out but counted, so a caller can tell that the list may be
    // short. The two readable layout items also keep the filter from falling back to all children.
    auto unreadable = f.node("AXLayoutItem");
    f.force(unreadable, "AXRole", -25204);
    auto mixed = std::vector<AXElement>{f.node("AXLayoutItem"), unreadable, f.node("AXLayoutItem")};
    auto filtered = E::filterLayoutItems(mixed, f.ax);
    EXPECT_EQ(filtered.items, (std::vector<AXElement>{mixed[0], mixed[2]}));
    EXPECT_EQ(filtered.unreadableRoles, 1);
}

TEST(MixerBinding, EqualityAndRevalidation) {
    SimMixer s;
    auto bass = s.bind("Bass");
    auto copy = bass;
    EXPECT_TRUE(bass.equals(copy));
    copy.document += "x";
    EXPECT_FALSE(bass.equals(copy)) << "bindings differing only in document differ";
    // Revalidation returns the strip's current position, counted from zero: Bass is first and Keys
    // second.
    EXPECT_EQ(bass.revalidate(*s.logic), 0);
    auto keys = s.bind("Keys");
    EXPECT_EQ(keys.revalidate(*s.logic), 1);

    // Strips added in front: the new position.
    s.app().mutate([](simlogic::Model& m) {
        // Lead goes in at the front and moves Bass from 0 to 1. The old binding still finds its
        // strip, so a position kept from before such a change must not be reused.
        simlogic::Track t;
        t.name = "Lead";
        m.tracks.insert(m.tracks.begin(), t);
    });
    EXPECT_EQ(bass.revalidate(*s.logic), 1);
}

// Each row changes one thing after a successful bind, and the answer must then be no position at
// all instead of a stale one.
TEST(MixerBinding, RevalidationFailsWhenAnyPartMoved) {
    struct Case {
        const char* name;
        std::function<void(SimMixer&)> change;
    };
    const Case cases[] = {
        {"strip replaced", [](SimMixer& s) { s.app().replace(s.strip("Bass")); }},
        {"Mixer area replaced", [](SimMixer& s) { s.app().replace("mixer"); }},
        {"Mixer moved to its own window",
         [](SimMixer& s) { s.app().mutate([](auto& m) { m.mixer.ownWindow = true; }); }},
        {"document changed",
         [](SimMixer& s) { s.app().mutate([](auto& m) { m.project.path = "/home/user/Other.logicx"; }); }},
        {"Mixer hidden", [](SimMixer& s) { s.app().mutate([](auto& m) { m.windows.mixer = false; }); }},
        {"strip role unreadable",
         [](SimMixer& s) {
             // The unreadable role belongs to Keys and not to the bound strip: one unreadable
             // neighbour is enough to make the proof fail.
             s.tree().forceStatus({platform::AXCall::copyAttributeValue, s.el(s.strip("Keys")), "AXRole",
                                   platform::AXError::cannotComplete, std::nullopt});
         }},
        {"cancelled", [](SimMixer&) {}},
    };
    for (const auto& c : cases) {
        SimMixer s;
        auto bass = s.bind("Bass");
        // This first success shows that the later nullopt comes from the change and not from a bad
        // binding.
        ASSERT_EQ(bass.revalidate(*s.logic), 0);
        c.change(s);
        corvane::testsupport::GateHoldingRequest request;
        // An optional lets the scope be installed for one row only and still last beyond the if,
        // until the revalidation below has run.
        std::optional<SessionPopulationObservation::TaskCancellationScope> cancel;
        if (std::string(c.name) == "cancelled")
            cancel.emplace([] { return true; });
        EXPECT_EQ(bass.revalidate(*s.logic), std::nullopt) << c.name;
    }
}

// The strict census of a revalidation already read the area's children and each strip's role for
// its strip count; the proof takes its strip list from there instead of reading them again.
TEST(MixerBinding, RevalidationReadsEachStripOnce) {
    for (auto form : {simlogic::MixerAreaForm::identifiedGroup, simlogic::MixerAreaForm::identifiedScrollArea,
                      simlogic::MixerAreaForm::labelled}) {
        SCOPED_TRACE(static_cast<int>(form));
        SimMixer s(mixerScene([&](auto& m) { m.mixer.area = form; }));
        auto keys = s.bind("Keys");
        // The counts below expect one batched read per strip and no single AXRole read, so the
        // test stops here when no batched reader is set.
        ASSERT_TRUE(s.logic->ax.attributeValuesResult);
        // Binding reads the tree as well, so the log is cleared between bind and revalidate.
        s.tree().resetCalls();
        EXPECT_EQ(keys.revalidate(*s.logic), 1);
        EXPECT_EQ(s.tree().callCount(platform::AXCall::copyAttributeValue, keys.mixer, "AXChildren"), 1u)
            << "the walk's one read again after AXHelp";
        // Both strips are checked, not just the bound one, because the strip count makes the walk
        // read the role of the neighbours too.
        for (const auto& name : {"Bass", "Keys"}) {
            const auto strip = s.el(s.strip(name));
            EXPECT_EQ(s.tree().callCount(platform::AXCall::copyAttributeValue, strip, "AXRole"), 0u) << name;
            EXPECT_EQ(s.tree().callCount(platform::AXCall::copyMultipleAttributeValues, strip), 1u) << name;
        }
    }
}

TEST(MixerBinding, HeldValuesAreScopedAndNothingIsHeldThroughTheLeastAssociation) {
    SimMixer s;
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());
    {
        AXMixerStripBinding::HeldBindingScope scope(s.bind("Bass"));
        ASSERT_TRUE(AXMixerStripBinding::heldBinding());
        EXPECT_EQ(AXMixerStripBinding::heldBinding()->strip, s.el(s.strip("Bass")));
        {
            // An inner scope with nullopt hides the outer binding instead of letting it show
            // through, and its end restores the outer one.
            AXMixerStripBinding::HeldBindingScope inner(std::nullopt);
            EXPECT_FALSE(AXMixerStripBinding::heldBinding());
        }
        EXPECT_TRUE(AXMixerStripBinding::heldBinding());
    }
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());
    AccessibilityChannel::HeldSelectionAssociation none;
    EXPECT_FALSE(none.isStillHeld());
    // The binding itself is fresh and valid; the association that is not held is what withholds
    // the position.
    EXPECT_EQ(AXMixerStripBinding::revalidateInHeldAssociation(s.bind("Bass"), none), std::nullopt);
}

TEST(MixerArea, SimulatedForms) {
    struct Case {
        simlogic::MixerAreaForm form;
        const char* role;
        Kind identifierLookup;
    };
    const Case cases[] = {{simlogic::MixerAreaForm::identifiedGroup, "AXGroup", Kind::found},
                          {simlogic::MixerAreaForm::identifiedScrollArea, "AXScrollArea", Kind::found},
                          {simlogic::MixerAreaForm::labelled, "AXLayoutArea", Kind::found}};
    for (const auto& c : cases) {
        SimMixer s(mixerScene([&](auto& m) { m.mixer.area = c.form; }));
        auto found = E::findMainWindowMixerArea(*s.logic);
        ASSERT_EQ(found.kind, c.identifierLookup);
        EXPECT_EQ(found.mixer, s.el("mixer"));
        EXPECT_EQ(AXHelpers::readStringAttribute(*found.mixer, "AXRole", s.logic->ax), std::string(c.role));
        auto strict = E::mixerAreaCandidates(s.window(), s.logic->ax, true);
        ASSERT_TRUE(strict);
        EXPECT_EQ(strict->mixer(), s.el("mixer"));
        // Only the labelled form is checked for owners: there the area lies inside a container
        // that the census passes on the way down.
        if (c.form == simlogic::MixerAreaForm::labelled) {
            EXPECT_EQ(strict->binding->owners, std::vector<AXElement>{s.el("mixer/container")});
        }
    }
    SimMixer hidden(mixerScene([](auto& m) { m.windows.mixer = false; }));
    EXPECT_EQ(E::findMainWindowMixerArea(*hidden.logic).kind, Kind::absent);
    // The strict answer is absent and not unknown, so the walk of the simulated window was also
    // complete.
    EXPECT_EQ(E::mixerAreaCandidates(hidden.window(), hidden.logic->ax, true)->kind, Kind::absent);
}

} // namespace
} // namespace corvane::mixertest
