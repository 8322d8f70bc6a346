/*
 * The tests drive acquireMixerFocus on a simulated Logic Pro and judge it by what it returns, what
 * it records in nav->effects, how many clicks were posted and what the model looks like
 * afterwards. Two rigs feed it. One fills in the header focus by hand, which is enough to reach
 * the refusals; the other acquires the header focus and the held association through the real
 * calls, so the whole trip to the strip and back can run. The navigation has to be acquired while
 * focus is where the test wants it returned, because the focus it captures then is what later
 * steps compare with.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"

namespace corvane::mixernavtest {
namespace {

// A held association acquired on a scene of its own, counting the reads it makes once acquired: a
// refusal that never consults it leaves the count at zero.
struct CountedAssociation {
    assoctest::HeldSim sim;
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> held;
    // Shared with the counting callback by copy, so both see one number whatever the lifetime of
    // the runtime that holds the callback.
    std::shared_ptr<int> asked = std::make_shared<int>(0);
    CountedAssociation() {
        // Stays false while acquire() runs, so the reads needed to build the association are not
        // counted. Setting it true as the last step makes a count of zero mean that nothing was
        // read afterwards.
        auto counting = std::make_shared<bool>(false);
        // The runtime is wrapped before acquire() is called, so the association is acquired on the
        // observed one. The callback ignores its argument: which read was made does not matter,
        // only that there was one.
        sim.observed.ax = assoctest::observedRuntime(sim.observed.ax, [asked = asked, counting](const char*) {
            if (*counting) ++*asked;
        });
        held = sim.acquire();
        EXPECT_TRUE(held) << "the scene holds";
        // Keeps the pointer non-null, because run() dereferences it. The failure is already
        // reported by the EXPECT above; a fatal assertion cannot be used in a constructor.
        if (!held) held = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
        *counting = true;
    }
};

// A scene in which the arguments of acquireMixerFocus agree with each other: window, document,
// focus and header of the header focus match the navigation and the pair. A case can then spoil
// one of them and know what caused the refusal. The header focus is filled in field by field and
// not acquired, so it does not prove even when left alone.
struct FocusCase {
    MixerSim s;
    std::shared_ptr<MixerNavigation> nav;
    std::shared_ptr<PassiveHeaderReadFocus> header = std::make_shared<PassiveHeaderReadFocus>();
    std::optional<AccessibilityChannel::HeldSelectionAssociation::Pair> pair;
    CountedAssociation association;

    FocusCase() {
        s.mutate([](simlogic::Model& m) { m.windows.mixer = true; });
        nav = s.acquireMixer();
        auto m = s.model();
        // Element keys are built from the track's id and not from its position, so the header and
        // the strip below belong to the same track.
        const auto& track = m.tracks.front();
        const AXElement headerElement = s.element("track/" + std::to_string(track.id));
        header->window = nav->window;
        header->document = nav->document;
        header->focus = nav->focus;
        header->header = headerElement;
        pair = AccessibilityChannel::HeldSelectionAssociation::Pair{AXTrackBinding::Binding(nav->window, headerElement, nav->document, s.logic, nullptr, nullptr),
                AXMixerStripBinding::Binding{nav->window, s.element("mixer"),
                                             s.element("mixer/strip/" + std::to_string(track.id)), nav->document},
                "test"};
    }
    // The mouse is passed although no click is expected, so a click count of zero shows a refusal
    // and not a missing mouse.
    std::optional<std::vector<AXMixerStripBinding::Binding>> run() {
        return nav->acquireMixerFocus(header, *association.held, *pair, nullptr, &s.mouse, {}, {});
    }
};

TEST(MixerFocusAcquisition, PreconditionsRefuseWithNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(FocusCase&)> arrange;
    };
    // The first three cases each spoil one value. The last changes nothing and relies on the
    // hand-filled header focus failing its own proof.
    const std::vector<Case> cases = {
        {"the navigation already opened a menu", [](FocusCase& f) { f.nav->effects.navigationPerformed = true; }},
        {"the header focus is not the captured focus",
         [](FocusCase& f) { f.header->focus = f.s.element("tracks/vscroll"); }},
        {"the header focus is on another header than the pair's",
         [](FocusCase& f) { f.header->header = f.s.element("tracks/contents"); }},
        {"the header focus no longer proves", [](FocusCase&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusCase f;
        ASSERT_TRUE(f.nav);
        // A copy taken before the case is arranged, so the attempted list is compared with an
        // untouched navigation.
        const auto effects = f.nav->effects;
        c.arrange(f);
        // Read after arranging, because the first case sets this flag itself. The refusal must
        // leave true as true there and false as false in the others.
        const bool performed = f.nav->effects.navigationPerformed;
        EXPECT_FALSE(f.run());
        EXPECT_EQ(f.nav->effects.navigationPerformed, performed);
        EXPECT_EQ(f.nav->effects.attempted, effects.attempted) << "no focus write, no click";
        // A refused precondition is told by the empty result alone; no reason is recorded for it.
        EXPECT_FALSE(f.nav->effects.reason);
        EXPECT_EQ(*f.association.asked, 0) << "the association was not consulted";
        EXPECT_EQ(*f.s.clicks, 0);
        EXPECT_FALSE(f.s.model().mixer.focusedStrip);
    }
}

} // namespace
} // namespace corvane::mixernavtest

namespace corvane::mixernavtest {
namespace {

// Focus parked on the only selected track's header field, the Mixer shown as a labelled area with
// every type shown, the hidden tracks shown; the track's strip has no output slot, so the middle of
// its upper quarter is the strip itself.
simlogic::Model parkedHeaderScene(std::size_t track) {
    auto m = simlogic::demoScene();
    // Ids have to exist before the routing entry and the focus key below, which are both looked up
    // or built by id.
    m.assignIds();
    m.windows.mixer = true;
    m.mixer.area = simlogic::MixerAreaForm::labelled;
    m.mixer.presentation.shown = true;
    m.ui.hiddenTracksShown = true;
    // Clearing the demo project's own selection first makes the chosen track the only selected
    // one.
    for (auto& t : m.tracks) t.selected = false;
    m.tracks.at(track).selected = true;
    m.mixer.routing[m.tracks.at(track).id].output = "";
    m.trackStacks.focusedKey = "track/" + std::to_string(m.tracks.at(track).id) + "/name";
    return m;
}

// Everything acquireMixerFocus needs, acquired in the order a real read would do it: focus parked,
// navigation, header focus, verified headers, association, pair. The pair reuses the very binding
// that was given to the association.
struct ParkedHeader {
    MixerSim s;
    std::uint64_t id;
    std::shared_ptr<MixerNavigation> nav;
    std::shared_ptr<PassiveHeaderReadFocus> header;
    std::optional<AccessibilityChannel::HeldSelectionAssociation::Pair> pair;
    std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> held;
    AccessibilityChannel::HeldSelectionAssociation& association() { return *held; }

    // The id is read from the scene's model in the initialiser list, which works because s is
    // declared before id. Index 1 is the second track.
    ParkedHeader() : s(parkedHeaderScene(1)), id(s.model().tracks.at(1).id) {
        // The fixture's own focus holder would win over the parked field.
        s.mutate([this](simlogic::Model& m) { m.trackStacks.focusedKey = "track/" + std::to_string(id) + "/name"; });
        nav = s.acquireMixer();
        // Acquired after focus is parked, as it takes its header and focus from what holds focus
        // at this moment.
        header = PassiveHeaderReadFocus::acquire(s.window(), s.logic);
        // The association holds a binding of every header and the parked header focus, as the
        // population read that asks for the strip's focus does.
        const std::string document = nav ? nav->document : "";
        // The bindings are pushed in the order of the rows, so one index serves both lists. A
        // header found at rows[1] is paired with bindings[1] further down.
        auto rows = AXLogicProElements::readVerifiedTrackHeaders(s.window(), s.logic).rows;
        std::vector<AXTrackBinding::Binding> bindings;
        for (const auto& row : rows) bindings.push_back(AXTrackBinding::Binding::make(s.window(), row, document, s.logic, rows));
        held = AccessibilityChannel::acquireHeldSelectionAssociation(s.window(), s.logic, std::nullopt, false, header,
                                                                     bindings, nullptr, std::nullopt);
        // An empty association keeps association() from dereferencing null when acquisition gives
        // nothing.
        if (!held) held = std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
        const AXElement row = s.element("track/" + std::to_string(id));
        const auto at = std::find(rows.begin(), rows.end(), row);
        // The pair is set even when the track's header is not among the verified rows; a binding
        // is then built directly, without the list of rows.
        pair = AccessibilityChannel::HeldSelectionAssociation::Pair{
            at == rows.end() ? AXTrackBinding::Binding(s.window(), row, document, s.logic, nullptr, nullptr)
                             : bindings[static_cast<std::size_t>(at - rows.begin())],
            AXMixerStripBinding::Binding{s.window(), s.element("mixer"), s.element("mixer/strip/" + std::to_string(id)),
                                         document},
            "test"};
    }
};

// Runs the whole trip twice on fresh scenes, once with a working AXFocused write and once with
// that write forced to fail, so the strip has to be clicked. Both runs must end in the same state;
// they differ only in the click entry and the number of clicks.
TEST(MixerFocusAcquisition, ByAXFocusedOrByItsOneClickReadsAndHandsFocusBack) {
    struct Case {
        const char* name;
        bool writeFails;
    };
    for (const auto& c : {Case{"the AXFocused write moves focus", false}, Case{"the write fails, the click moves it", true}}) {
        SCOPED_TRACE(c.name);
        ParkedHeader p;
        ASSERT_TRUE(p.nav);
        ASSERT_TRUE(p.header) << "the parked header field proves as a passive header focus";
        // The navigation and the header focus must have captured the same element, as a difference
        // is one of the refusals tested above.
        ASSERT_EQ(p.nav->focus, p.header->focus);
        ASSERT_FALSE(p.held->lost) << "the association is acquired on the parked header";
        // The forced status names one call, one element and one attribute, so other writes still
        // work and only the strip's focus write fails.
        if (c.writeFails)
            p.s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::setAttributeValue,
                                                                      p.pair->strip.strip, "AXFocused",
                                                                      platform::AXError::cannotComplete, std::nullopt});
        // Passed in so that the end of the test can check that no inverse Mixer focus is still
        // registered with it.
        auto scope = std::make_shared<ReadFocusScope>();
        auto strips = p.nav->acquireMixerFocus(p.header, p.association(), *p.pair, scope, &p.s.mouse, {}, {});
        ASSERT_TRUE(strips) << p.nav->effects.reason.value_or("no reason");
        EXPECT_FALSE(strips->empty());
        // restore() is not called here: acquireMixerFocus hands focus back itself before it
        // returns, so its effects already read as restored.
        const auto& e = p.nav->effects;
        EXPECT_EQ(e.restoration, "restored");
        EXPECT_FALSE(e.reason);
        EXPECT_EQ(e.attempted.front(), "mixer_focus_acquisition");
        const auto has = [](const Strings& list, const char* entry) {
            return std::find(list.begin(), list.end(), entry) != list.end();
        };
        EXPECT_EQ(has(e.attempted, "mixer_focus_click"), c.writeFails);
        EXPECT_TRUE(has(e.attempted, "mixer_select_all")) << "the nested read's entries are merged";
        EXPECT_TRUE(has(e.attempted, "header_focus_click"));
        // The order matters: taking focus is the first change and giving it back the last, with
        // the nested read's entries between them.
        EXPECT_EQ(e.changed.front(), "keyboard_focus");
        EXPECT_EQ(e.changed.back(), "keyboard_focus_restoration");
        // Two clicks at most: the strip (only when the write failed) and the header field.
        EXPECT_EQ(*p.s.clicks, c.writeFails ? 2 : 1);
        auto m = p.s.model();
        EXPECT_FALSE(m.mixer.focusedStrip);
        EXPECT_EQ(m.trackStacks.focusedKey, std::optional("track/" + std::to_string(p.id) + "/name"));
        EXPECT_FALSE(m.ui.focusedField) << "focus came back without an edit";
        EXPECT_TRUE(m.tracks.at(1).selected);
        EXPECT_FALSE(scope->snapshotOwners().mixerInverseFocus);
        // The header focus can still be proved after the round trip, so the caller may go on using
        // it.
        EXPECT_TRUE(p.header->proveHeld(p.header->focus));
    }
}

TEST(MixerFocusAcquisition, FocusThatStaysOnTheHeaderIsReportedAfterThreePasses) {
    ParkedHeader p;
    ASSERT_TRUE(p.nav && p.header);
    // With the write failing and no mouse passed, neither way of moving focus is left, so the
    // passes run out.
    p.s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::setAttributeValue, p.pair->strip.strip,
                                                               "AXFocused", platform::AXError::cannotComplete,
                                                               std::nullopt});
    // Without a mouse runtime no click is tried.
    EXPECT_FALSE(p.nav->acquireMixerFocus(p.header, p.association(), *p.pair, nullptr, nullptr, {}, {}));
    EXPECT_EQ(p.nav->effects.reason, std::optional<std::string>("mixer_focus_acquisition_unverified"));
    EXPECT_EQ(*p.s.clicks, 0);
    // The clock is virtual, so the time is exact: 2 × 0.025 s = 0.05 s. A further pause would make
    // it 0.075 s and fail the check.
    EXPECT_NEAR(p.s.seconds(), 0.05, 0.001) << "two pauses of 25 ms";
    // Focus never left the header and no menu was opened: the restoration proves that and clears it.
    auto effects = p.nav->restore({});
    EXPECT_EQ(effects.restoration, "restored");
    EXPECT_FALSE(effects.reason);
}

} // namespace
} // namespace corvane::mixernavtest
