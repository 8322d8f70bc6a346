// The renewal of a retired source through its original track header, against the simulated Logic
// Pro on virtual time: which strips it accepts, the refusals that touch nothing, the refusal line, and
// the proofs a later step runs on a renewal (its currency in both forms, the sticky losses, the pair
// it still matches and the rebase on a retained pair).

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "SourceRenewal/RenewalFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::renewaltest {
namespace {

// Every refusal line is this prefix followed by its counts. The tests look for the prefix plus a
// case's counts when a line is due, and for the prefix alone to show that no refusal was logged.
constexpr const char* kRefused = "Original-header source renewal refused: ";

// Each case proves Bass's pair, changes the simulation, renews and compares the outcome. The walk
// must find one candidate for the original header, and its relation to the retired strip must fit
// expectSame: a rebuilt strip with false expected is accepted, a kept strip with false expected
// gives dispositions=[false] and is refused. A true disposition is still not enough when a second
// header shows the same strip.
TEST(SourceRenewal, StripDispositionsDecideWhichRenewedStripIsAccepted) {
    struct Case {
        const char* name;
        bool rebuilt;                   // Logic Pro replaced Bass's strip before the renewal
        std::optional<bool> expectSame; // how the renewed strip must relate to the retired one
        bool walkIgnored;               // the rail ignores the walk's selection writes
        bool renewed;
        std::string refusal; // the refusal line's counts, when refused
        const char* alsoShowsBass = nullptr; // a track whose selection leaves focus on Bass's strip
    };
    // The counts can be read as stages. pairs=0 means the walk proved nothing, candidates=0 that
    // no pair belongs to the original header, and dispositions has one entry per candidate. With
    // Drums also landing on Bass's strip the line has pairs=4, one candidate and a true
    // disposition, and the renewal is refused all the same.
    const std::vector<Case> cases = {
        {"rebuilt, a new element expected", true, false, false, true, ""},
        {"kept, a new element expected", false, false, false, false,
         "pairs=4, candidates=1, restoration=restored, dispositions=[false]"},
        {"rebuilt, the same element expected", true, true, false, false,
         "pairs=4, candidates=1, restoration=restored, dispositions=[false]"},
        {"kept, the same element expected", false, true, false, true, ""},
        {"rebuilt, either accepted", true, std::nullopt, false, true, ""},
        {"kept, either accepted", false, std::nullopt, false, true, ""},
        {"a walk that does not restore", true, false, true, false,
         "pairs=0, candidates=0, restoration=not_restored, dispositions=[]"},
        {"kept, either accepted, a second header showing the strip", false, std::nullopt, false, false,
         "pairs=4, candidates=1, restoration=restored, dispositions=[true]", "Drums"},
        {"rebuilt, a new element expected, a second header showing it", true, false, false, false,
         "pairs=4, candidates=1, restoration=restored, dispositions=[true]", "Drums"},
        // Walked last, Lead leaves the Mixer on Bass's strip: the way back to Bass changes nothing and
        // so proves no pair for the original header.
        {"rebuilt, the last header walked showing it", true, false, false, false,
         "pairs=3, candidates=0, restoration=restored, dispositions=[]", "Lead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewalSim sim;
        // The pair has to be proven before the rebuild. It then keeps naming the old element,
        // which makes it the retired strip in the rebuilt cases and the present one in the kept
        // cases.
        auto pair = sim.provenPair("Bass");
        ASSERT_TRUE(pair);
        if (c.rebuilt)
            sim.rebuildStrip("Bass");
        if (c.alsoShowsBass)
            sim.mutate([&c](simlogic::Model& m) {
                // The map goes from the selected track to the track whose strip takes focus. With
                // Drums as key and Bass as value, selecting the Drums header moves focus to Bass's
                // strip, so two headers seem to own one strip.
                m.mixer.selectionFollow.focusLandsOn[m.trackByName(c.alsoShowsBass)->id] = m.trackByName("Bass")->id;
            });
        if (c.walkIgnored)
            sim.mutate([](simlogic::Model& m) {
                // The fault is set after the pair is proven, so it hits only the renewal's walk
                // and leaves the proof it starts from intact.
                m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored;
            });
        // Taken after all the arranging and just before the renewal, so the comparison at the end
        // of the case measures the walk alone and not the rebuild or the changes to the model.
        const auto shown = sim.shown();
        LogCapture log;
        auto answer =
            AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, c.expectSame, std::nullopt);
        EXPECT_EQ(answer.renewal.has_value(), c.renewed);
        // Holds for refused cases too, even when the rail ignores the selection writes: having
        // walked counts as navigation, whatever came of it.
        EXPECT_TRUE(answer.effects.navigationPerformed);
        if (c.renewed) {
            ASSERT_TRUE(answer.renewal);
            const auto& r = *answer.renewal;
            // sim.strip looks up the element Bass has now. In a rebuilt case that is the
            // replacement, so a renewal that handed back the retired element would fail here.
            EXPECT_EQ(r.pair.strip.strip, sim.strip("Bass"));
            EXPECT_EQ(r.pair.track.header, sim.header("Bass"));
            EXPECT_EQ(r.index, 0);
            // A renewal keeps both ends: pair holds the strip as it is now, original the retired
            // strip it was asked to renew. The later proofs compare against both.
            EXPECT_EQ(r.original, pair->strip);
            EXPECT_TRUE(r.originalTrack.equals(pair->track));
            EXPECT_EQ(r.observedPairs.size(), 4u);
            EXPECT_EQ(answer.effects.restoration, "restored");
            EXPECT_FALSE(log.contains(kRefused));
            EXPECT_TRUE(r.isCurrent(sim.logic));
        } else {
            EXPECT_TRUE(log.contains(kRefused + c.refusal)) << (log.lines->empty() ? "" : log.lines->back());
        }
        // The ignored walk reports its restoration as not_restored, so nothing is claimed about
        // what is shown after it. In all other cases, refused ones included, the view must be as
        // it was.
        if (!c.walkIgnored) {
            EXPECT_EQ(sim.shown(), shown) << "the walk gives back what it changed";
        }
    }
}

// Each arrangement breaks one precondition that is checked before any header is selected. Such a
// refusal differs from a refusal after the walk: its effects report no navigation, the rail gets
// no write and no refusal line is logged.
TEST(SourceRenewal, RefusalsBeforeTheWalkTouchNothing) {
    struct Case {
        const char* name;
        // The arranger may change the model, the pair, the source strip or the geometry. The last
        // two are passed to the renewal as separate arguments, so a case can make them disagree
        // with the pair.
        std::function<void(RenewalSim&, Pair&, AXMixerStripBinding::Binding&,
                           std::optional<HeldMixerViewportGeometry>&)>
            arrange;
    };
    auto geometryOf = [](RenewalSim& sim) {
        // ASSERT_TRUE works only in functions that return void, so this helper records a plain
        // failure and returns an empty geometry. The arrangers then assert on it, which leaves the
        // arranger but not the test body.
        auto a = sim.acquire();
        EXPECT_TRUE(a);
        return a ? a->readMixerViewportGeometry() : std::nullopt;
    };
    const std::vector<Case> cases = {
        {"the pair's strip in another document",
         [](RenewalSim&, Pair& pair, AXMixerStripBinding::Binding&, auto&) { pair.strip.document += "x"; }},
        {"another header selected than the original",
         [](RenewalSim& sim, Pair&, AXMixerStripBinding::Binding&, auto&) {
             sim.mutate([](simlogic::Model& m) {
                 // The loop writes the flag on all tracks, so Keys ends up as the one selected
                 // track and Bass, whose header the pair names, is deselected.
                 for (auto& t : m.tracks)
                     t.selected = t.name == "Keys";
             });
         }},
        {"a geometry with the headers in another order",
         [geometryOf](RenewalSim& sim, Pair&, AXMixerStripBinding::Binding&, auto& geometry) {
             geometry = geometryOf(sim);
             ASSERT_TRUE(geometry);
             // Both headers are still present and the count is unchanged; only the order differs.
             // The refusal therefore shows that a geometry is compared position by position and
             // not as a set.
             std::swap(geometry->headers[0], geometry->headers[1]);
         }},
        {"a geometry one strip frame short",
         [geometryOf](RenewalSim& sim, Pair&, AXMixerStripBinding::Binding&, auto& geometry) {
             geometry = geometryOf(sim);
             ASSERT_TRUE(geometry);
             geometry->frames.pop_back();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewalSim sim;
        auto pair = sim.provenPair("Bass");
        ASSERT_TRUE(pair);
        // A copy made before the arranger runs. When the first case appends to
        // pair.strip.document, source keeps the old document and the two no longer name the same
        // strip.
        auto source = pair->strip;
        std::optional<HeldMixerViewportGeometry> geometry;
        c.arrange(sim, *pair, source, geometry);
        // The baseline is read after the arranging, because proving the pair and acquiring a
        // geometry may themselves write to the rail.
        const int writes = sim.railWrites();
        LogCapture log;
        // The strip was kept while a new element is expected, so a renewal that did walk would be
        // refused as well. An empty renewal alone proves little here; the effects, the write count
        // and the missing log line show that the refusal came before the walk.
        auto answer = AC::renewOriginalHeaderSource(*pair, source, sim.logic, true, false, geometry);
        EXPECT_FALSE(answer.renewal);
        EXPECT_EQ(answer.effects,
                  (SessionPopulationObservation::UIEffects{false, "not_applicable", {}, {}, std::nullopt}));
        EXPECT_EQ(sim.railWrites(), writes) << "no header was selected";
        EXPECT_FALSE(log.contains(kRefused));
    }
}

// Three more entry points run on one rebuilt strip and the same retired pair. Each hands its
// association out by its own route, a hook or a scope, and the successful ones must publish the
// very object the renewal holds, since the shared pointers are compared by identity.
TEST(SourceRenewal, EveryEntryPointRunsTheOneProcedureAndPublishesItsAssociation) {
    RenewalSim sim;
    auto pair = sim.provenPair("Bass");
    ASSERT_TRUE(pair);
    sim.rebuildStrip("Bass");
    std::shared_ptr<AC::HeldSelectionAssociation> hooked;
    auto routing = AC::renewOriginalHeaderSourceForRoutingRead(
        *pair, pair->strip, sim.logic, true, false, std::nullopt,
        [&hooked](std::shared_ptr<AC::HeldSelectionAssociation> a) { hooked = std::move(a); });
    ASSERT_TRUE(routing.renewal);
    EXPECT_EQ(hooked, routing.renewal->observation) << "the hook saw the association that proved it";

    // The repair variants record the association in their scope, also when the renewal refuses later.
    auto scope = std::make_shared<ReadFocusScope>();
    auto refused = AC::renewOriginalHeaderSourceForRepairGoals(*pair, pair->strip, sim.logic, true, true,
                                                               std::nullopt, scope);
    EXPECT_FALSE(refused.renewal) << "the element was replaced, the same one expected";
    EXPECT_TRUE(scope->snapshotOwners().association);
    // A fresh scope is needed because the first one already holds the refused attempt's
    // association, which is not the one this renewal is proven by.
    auto renewalScope = std::make_shared<ReadFocusScope>();
    auto renewed = AC::renewOriginalHeaderSourceForRepairRenewal(*pair, pair->strip, sim.logic, true, false,
                                                                 std::nullopt, renewalScope);
    ASSERT_TRUE(renewed.renewal);
    EXPECT_EQ(renewalScope->snapshotOwners().association, renewed.renewal->observation);
}

// Bass's pair proven by a walk, then its strip rebuilt by Logic Pro and renewed through its header.
struct RenewedBass {
    RenewalSim sim;
    std::optional<Pair> pair;
    std::optional<Renewal> renewal;
    // Google Test's fatal assertions cannot be used in a constructor, so a failed step just leaves
    // renewal empty. Tests must assert on renewal before using the fixture; when it is set, pair
    // is set too.
    RenewedBass() {
        pair = sim.provenPair("Bass");
        if (!pair) return;
        sim.rebuildStrip("Bass");
        renewal = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, false, std::nullopt).renewal;
    }
};

// Each case damages a current renewal and may then undo the damage. A sticky loss stays lost after
// the undo, while one that is not sticky becomes current again, so currentAfterUndo is what tells
// the two apart.
TEST(SourceRenewal, CurrencyOfTheSnapshotForm) {
    struct Case {
        const char* name;
        std::function<void(RenewalSim&, Renewal&)> change; // made after the renewal
        bool current;
        // An empty function means the case has no undo step, and currentAfterUndo is then not
        // looked at.
        std::function<void(RenewalSim&, Renewal&)> undo = {}; // then: current again?
        bool currentAfterUndo = false;
        bool readsNothing = false; // refused from the record alone, before any Accessibility read
    };
    const std::vector<Case> cases = {
        {"unchanged", [](RenewalSim&, Renewal&) {}, true},
        {"an index one past the strips",
         [](RenewalSim&, Renewal& r) { r.index = static_cast<int>(r.observation->strips.size()); }, false, {}, false,
         true},
        {"a negative index", [](RenewalSim&, Renewal& r) { r.index = -1; }, false, {}, false, true},
        {"the strip listed twice",
         [](RenewalSim&, Renewal& r) {
             // The association is held through a shared pointer, so the extra entry goes into a
             // copy. The strip at the renewal's index is still the right one; the refusal comes
             // from its second appearance, which makes its place ambiguous.
             r.observation = std::make_shared<AC::HeldSelectionAssociation>(*r.observation);
             r.observation->strips.push_back(r.pair.strip.strip);
         },
         false, {}, false, true},
        {"another application focused, then Logic Pro again",
         [](RenewalSim& sim, Renewal&) {
             sim.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(1); };
         },
         false,
         [](RenewalSim& sim, Renewal&) {
             sim.logic.focusedApplicationPID = [pid = sim.sim.app().pid()] {
                 return std::optional<std::int32_t>(pid);
             };
         },
         true},
        {"the Mixer area read as an outline, then as a group again (sticky)",
         [](RenewalSim& sim, Renewal& r) {
             auto read = sim.logic.ax.attributeValueResult;
             auto mixer = r.observation->mixer;
             // The override sits on the association's own access and not on the simulation's, and
             // it changes one answer only: the role of the Mixer area. Other elements and
             // attributes are passed on to the real read.
             r.observation->logic.ax.attributeValueResult = [read, mixer](const AXElement& e,
                                                                          std::string_view name) {
                 return e == mixer && name == "AXRole"
                            ? AXHelpers::ValueResult(std::optional(AXValue("AXOutline")))
                            : read(e, name);
             };
             // The role can be read through either function, so both must give the same false
             // answer. Otherwise the outcome would depend on which of them the check happens to
             // call.
             auto plain = sim.logic.ax.attributeValue;
             r.observation->logic.ax.attributeValue = [plain, mixer](const AXElement& e,
                                                                     std::string_view name) {
                 return e == mixer && name == "AXRole" ? std::optional(AXValue("AXOutline")) : plain(e, name);
             };
         },
         false, [](RenewalSim& sim, Renewal& r) { r.observation->logic.ax = sim.logic.ax; }, false},
        {"the original strip's document no longer shown, then shown again (not sticky)",
         [](RenewalSim&, Renewal& r) { r.original.document += "-other"; }, false,
         [](RenewalSim&, Renewal& r) { r.original.document = r.pair.strip.document; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewedBass b;
        ASSERT_TRUE(b.renewal);
        auto& sim = b.sim;
        Renewal r = *b.renewal;
        c.change(sim, r);
        if (c.readsNothing) {
            // Both the association's access and the argument now go through the observed one, and
            // the count is cleared afterwards. A read by either route would therefore show, and
            // zero means the record alone was enough to refuse.
            r.observation->logic = sim.observed;
            sim.clearCounts();
            EXPECT_FALSE(r.isCurrent(sim.observed));
            EXPECT_EQ(*sim.reads, 0);
        }
        EXPECT_EQ(r.isCurrent(sim.logic), c.current);
        if (c.undo) {
            c.undo(sim, r);
            EXPECT_EQ(r.isCurrent(sim.logic), c.currentAfterUndo);
        }
    }
}

TEST(SourceRenewal, AnOriginalWindowNoLongerMainEndsTheOriginalHeadersExposure) {
    RenewedBass b;
    ASSERT_TRUE(b.renewal);
    auto& sim = b.sim;
    Renewal r = *b.renewal;
    // The test keeps its own shared pointer to the exposure it places in the renewal, so it can
    // ask afterwards whether the currency check ended it.
    auto exposure = std::make_shared<AXTrackBinding::Exposure>(sim.header("Bass"), sim.header("Bass"),
                                                               sim.logic, std::vector<AXElement>{});
    r.originalTrack.exposure = exposure;
    // A track header can never be the main window, so the check fails on the original's window
    // while the renewed strip is left as it was. Asking for currency has a lasting effect here:
    // the failed answer also ends the exposure.
    r.original.window = sim.header("Keys"); // not the main window
    EXPECT_FALSE(r.isCurrent(sim.logic));
    EXPECT_TRUE(exposure->ended()) << "ended for good";
}

TEST(SourceRenewal, AFailedCheckpointIsNeverCurrent) {
    RenewedBass b;
    ASSERT_TRUE(b.renewal);
    auto& sim = b.sim;
    Renewal r = *b.renewal;
    // Shown current first, so that the false answer below can only come from the expired request.
    // Nothing in the renewal or the simulation changes between the two calls.
    ASSERT_TRUE(r.isCurrent(sim.logic));
    {
        corvane::testsupport::GateHoldingRequest expired;
        expired.reachDeadline();
        EXPECT_FALSE(r.isCurrent(sim.logic));
    }
}

TEST(SourceRenewal, TheLiveFormReResolvesUnderAnOpenPopup) {
    RenewedBass b;
    ASSERT_TRUE(b.renewal);
    auto& sim = b.sim;
    Renewal r = *b.renewal;
    // Without a pop-up, `live` changes nothing.
    EXPECT_TRUE(r.isCurrent(sim.logic, std::nullopt, true));
    // A strip that no longer resolves at the renewal's index fails the live form; the snapshot form
    // still compares what was proved.
    Renewal moved = r;
    // Bass is renewed at index 0, as the first test shows for the same arrangement, so index 1 is
    // another strip's place. Resolving the strips again finds something other than the renewed
    // strip there.
    moved.index = 1;
    auto slot = AXLogicProElements::findOutputSlot(r.pair.strip.strip, sim.logic.ax);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(moved.isCurrent(sim.logic, slot->control, true));
}

TEST(SourceRenewal, MatchesPairAndVerifyRestored) {
    RenewedBass b;
    ASSERT_TRUE(b.renewal);
    auto& sim = b.sim;
    const auto& pair = b.pair;
    Renewal r = *b.renewal;
    ASSERT_TRUE(pair);
    // An association held over the original strip, on the original header.
    auto held = std::make_shared<AC::HeldSelectionAssociation>(*r.observation);
    held->originalFocus = pair->strip.strip;
    EXPECT_TRUE(r.matchesPair(*held, pair->strip, sim.logic));
    auto otherDocument = pair->strip;
    otherDocument.document += "x";
    EXPECT_FALSE(r.matchesPair(*held, otherDocument, sim.logic)) << "same elements, another document";
    auto elsewhere = std::make_shared<AC::HeldSelectionAssociation>(*held);
    elsewhere->originalIndex = 1;
    EXPECT_FALSE(r.matchesPair(*elsewhere, pair->strip, sim.logic))
        << "its original header is another track's";

    // The rebase keeps the renewed strip and its index but takes its original from the retained
    // pair. The two refusals that follow each spoil one condition: the walk's recorded
    // restoration, and a single match for the retained track.
    auto rebased = r.verifyRestored(*pair, sim.logic);
    ASSERT_TRUE(rebased);
    EXPECT_EQ(rebased->pair.strip, r.pair.strip);
    EXPECT_EQ(rebased->index, r.index);
    EXPECT_EQ(rebased->original, pair->strip);
    Renewal unrestored = r;
    unrestored.observation = std::make_shared<AC::HeldSelectionAssociation>(*r.observation);
    unrestored.observation->effects.restoration = "not_restored";
    EXPECT_FALSE(unrestored.verifyRestored(*pair, sim.logic)) << "every element still matches";
    Renewal twice = r;
    // Bass's pair is now in the list twice. Both entries are equal and correct, yet the retained
    // track must match exactly one observed pair, so the rebase is refused.
    twice.observedPairs.push_back(r.pair);
    EXPECT_FALSE(twice.verifyRestored(*pair, sim.logic)) << "the retained track matches two observed pairs";
}

} // namespace
} // namespace corvane::renewaltest

namespace corvane::renewaltest {
namespace {

// A census's association held over Bass's original strip, then Bass's strip rebuilt by Logic Pro and
// renewed through its header.
struct HeldRenewedBass {
    RenewalSim sim;
    std::shared_ptr<AC::HeldSelectionAssociation> held;
    std::optional<Pair> pair;
    std::optional<Renewal> renewal;
    HeldRenewedBass() {
        // Acquired before the rebuild, so its original focus is the strip that is later retired.
        // Taken afterwards, it would already name the new element and could not show the shift.
        held = sim.acquire();
        pair = sim.provenPair("Bass");
        if (!held || !pair) return;
        sim.rebuildStrip("Bass");
        renewal = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, false, std::nullopt).renewal;
    }
};

// The reference binding is focused on the retired strip and the closing one on the renewed strip.
// The closing binding is chosen only if the reference was saved by this read, nothing but the
// focus differs, and the held association still matches the renewal's pair.
TEST(SourceRenewal, AFocusShiftBindsOnlyWhenTheRenewalMovedIt) {
    HeldRenewedBass b;
    ASSERT_TRUE(b.held && b.pair && b.renewal);
    auto& sim = b.sim;
    const auto& held = b.held;
    const auto& pair = b.pair;
    const auto& renewal = b.renewal;
    auto shared = std::make_shared<const Renewal>(*renewal);

    using Binding = SessionPopulationObservation::PresentationBinding;
    // Two bindings built here differ in nothing but their focus, so each case changes exactly the
    // one condition it names.
    auto binding = [&](const AXElement& focus) {
        Binding b;
        b.window = sim.window();
        b.title = "Song";
        b.document = pair->strip.document;
        b.mixer = pair->strip.mixer;
        b.pid = sim.sim.app().pid();
        b.focus = focus;
        return b;
    };
    auto population = [](const Binding& b) {
        FreshPopulation::Population p;
        p.presentationBinding = b;
        return std::optional<FreshPopulation::Population>(p);
    };
    struct Case {
        const char* what;
        std::function<void(Binding& reference, Binding& closing)> change;
        bool referenceSaved;
        bool chosen;
    };
    const std::vector<Case> cases = {
        {"focus moved from the retired strip to the renewed one", [](Binding&, Binding&) {}, true, true},
        {"the reference was not saved by this read", [](Binding&, Binding&) {}, false, false},
        {"focus moved somewhere else", [&](Binding&, Binding& closing) { closing.focus = sim.strip("Keys"); },
         true, false},
        {"the surface differs apart from the focus",
         [](Binding&, Binding& closing) { closing.title = "Other"; }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reference = binding(pair->strip.strip);
        auto closing = binding(renewal->pair.strip.strip);
        c.change(reference, closing);
        auto chosen = FreshPopulation::choosePresentationBinding(population(reference), population(closing),
                                                                 c.referenceSaved, held, shared);
        EXPECT_EQ(chosen.has_value(), c.chosen);
        if (chosen) {
            // The chosen binding is the closing one, with focus on the renewed strip; the
            // reference still points at an element Logic Pro has replaced.
            EXPECT_EQ(chosen->focus, closing.focus);
        }
    }
    // An association whose original focus was another strip: the renewal no longer matches its pair.
    auto elsewhere = std::make_shared<AC::HeldSelectionAssociation>(*held);
    elsewhere->originalFocus = sim.strip("Keys");
    EXPECT_FALSE(FreshPopulation::choosePresentationBinding(population(binding(pair->strip.strip)),
                                                            population(binding(renewal->pair.strip.strip)),
                                                            true, elsewhere, shared));
}

} // namespace
} // namespace corvane::renewaltest

namespace corvane::renewaltest {
namespace {

// The continuity question asked directly: the held presentation focused on the retired strip, the
// re-read one on the renewed strip, and every other field compared as the binding match compares it.
TEST(SourceRenewal, APresentationContinuesAcrossARenewalOnlyThroughItsFocusShift) {
    HeldRenewedBass b;
    ASSERT_TRUE(b.held && b.pair && b.renewal);
    auto& sim = b.sim;
    const auto& held = b.held;
    const auto& pair = b.pair;
    const auto& renewal = b.renewal;
    // If the strip had been kept, the retired and the renewed focus would be the same element and
    // the focus cases below would tell nothing apart.
    ASSERT_FALSE(renewal->original.strip == renewal->pair.strip.strip) << "the strip was rebuilt";

    using Binding = SessionPopulationObservation::PresentationBinding;
    const AXElement other = sim.strip("Keys");
    // The optional and list fields are filled so that a case can spoil them: clearing mixerOwners
    // makes a difference only if it had an entry, and isPlaying can be set only on a transport
    // that is present. The transport's elements are the same on both sides and so compare equal.
    auto binding = [&](const AXElement& focus) {
        Binding b;
        b.window = sim.window();
        b.title = "Song";
        b.document = pair->strip.document;
        b.mixer = pair->strip.mixer;
        b.mixerOwners = {sim.window()};
        b.pid = sim.sim.app().pid();
        b.app = sim.window();
        b.transport = Binding::Transport{other, other, other, false, false};
        b.focus = focus;
        return b;
    };
    struct Case {
        const char* what;
        std::function<void(Binding& held, Binding& candidate)> change;
        bool continues;
    };
    // The focus must move in one direction, from the retired strip on the held side to the renewed
    // one on the candidate side. Equal focus on both sides is no continuation either. Of the other
    // fields changed here, only the locale may differ.
    const std::vector<Case> cases = {
        {"focus moved from the retired strip to the renewed one", [](Binding&, Binding&) {}, true},
        {"the held binding has no focus", [](Binding& h, Binding&) { h.focus.reset(); }, false},
        {"the candidate has no focus", [](Binding&, Binding& c) { c.focus.reset(); }, false},
        {"both on the retired strip", [&](Binding&, Binding& c) { c.focus = renewal->original.strip; }, false},
        {"both on the renewed strip", [&](Binding& h, Binding&) { h.focus = renewal->pair.strip.strip; }, false},
        {"the candidate on another strip", [&](Binding&, Binding& c) { c.focus = other; }, false},
        {"another window", [&](Binding&, Binding& c) { c.window = other; }, false},
        {"another title", [](Binding&, Binding& c) { c.title = "Other"; }, false},
        {"another document", [](Binding&, Binding& c) { c.document += "x"; }, false},
        {"another process", [](Binding&, Binding& c) { c.pid = *c.pid + 1; }, false},
        {"another application element", [&](Binding&, Binding& c) { c.app = other; }, false},
        {"another Mixer area", [&](Binding&, Binding& c) { c.mixer = other; }, false},
        {"other Mixer owners", [](Binding&, Binding& c) { c.mixerOwners.clear(); }, false},
        {"the transport playing", [](Binding&, Binding& c) { c.transport->isPlaying = true; }, false},
        {"only the locale differs", [](Binding&, Binding& c) { c.uiLocale = "de"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto h = binding(renewal->original.strip);
        auto candidate = binding(renewal->pair.strip.strip);
        c.change(h, candidate);
        EXPECT_EQ(FreshPopulation::continuesAcrossRenewal(h, candidate, *renewal, *held), c.continues);
    }
    // The association now shows its original focus on another strip: the pair check fails.
    auto elsewhere = std::make_shared<AC::HeldSelectionAssociation>(*held);
    elsewhere->originalFocus = other;
    EXPECT_FALSE(FreshPopulation::continuesAcrossRenewal(binding(renewal->original.strip),
                                                         binding(renewal->pair.strip.strip), *renewal, *elsewhere));
}

} // namespace
} // namespace corvane::renewaltest

namespace corvane::renewaltest {
namespace {

// Four readings with the same result text are folded into a fresh population. Only the one that
// has both a renewal and an association matching its pair is counted as restored; the others end
// the fold with partially_restored.
TEST(SourceRenewal, ARoutingReadThatRenewedItsSourceCountsAsPutBackOnlyWhileTheRenewalMatches) {
    RenewalSim sim;
    auto held = sim.acquire(); // the read's association, over the original strip
    ASSERT_TRUE(held);
    auto pair = sim.provenPair("Bass");
    ASSERT_TRUE(pair);
    sim.rebuildStrip("Bass");
    auto renewal = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, false, std::nullopt).renewal;
    ASSERT_TRUE(renewal);
    auto elsewhere = std::make_shared<AC::HeldSelectionAssociation>(*held);
    elsewhere->originalFocus = sim.strip("Keys");
    struct Case {
        const char* what;
        std::shared_ptr<AC::HeldSelectionAssociation> association;
        bool withRenewal;
        bool ended;
    };
    const std::vector<Case> cases = {
        {"focus went with the renewed source", held, true, false},
        {"no renewal", held, false, true},
        {"no association held", nullptr, true, true},
        {"the association's pair is another strip's", elsewhere, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FreshPopulation::Population population;
        population.stable = true;
        population.uiEffects = {false, "not_applicable", {}, {}, std::nullopt};
        AC::CheckedOutputReading reading;
        // Taken by itself the text says that focus moved and was not put back. With the matching
        // renewal the same text folds to restored, because the focus went along with the source it
        // belonged to.
        reading.result = R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"moved"})";
        reading.inputAssignment = InputAssignment::bus(2);
        if (c.withRenewal) reading.inputRenewal = std::make_shared<const Renewal>(*renewal);
        ChannelStripState strip;
        strip.physicalBinding = pair->strip;
        FreshPopulation::RoutingHarvest harvest;
        // The association is passed as a plain pointer, null in the case without one. The cases
        // table keeps ownership for the length of the call.
        const bool ended = FreshPopulation::foldRoutingReading(population, reading, {true, std::nullopt, false}, strip,
                                                               harvest, nullptr, c.association.get());
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(population.uiEffects.restoration, c.ended ? "partially_restored" : "restored");
    }
}

} // namespace
} // namespace corvane::renewaltest
