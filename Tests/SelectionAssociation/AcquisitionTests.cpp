// Acquiring a held association on the simulated Logic Pro through the production Accessibility
// runtime: what it records, that it only reads, and every road on which it answers nothing while the
// interface stays as it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SelectionAssociation/HeldSceneFixture.hpp"

namespace corvane::assoctest {
namespace {

// What an acquisition must leave as it found it.
struct Untouched {
    // One flag per model track in model order, hidden tracks included, so an added or removed
    // track also makes two snapshots differ.
    std::vector<bool> selected;
    std::optional<std::uint64_t> focusedStrip;
    bool playing, recording, mixer;
    // Memberwise comparison: a single differing selection flag, focus, transport state or Mixer
    // visibility makes the snapshots unequal.
    bool operator==(const Untouched&) const = default;
};
// Copies the values out of the model, so a snapshot taken before an acquisition stays fixed while
// the simulated application runs on. The flags start empty in the initializer and are filled by
// the loop.
Untouched untouched(const simlogic::Model& m) {
    Untouched u{{}, m.mixer.focusedStrip, m.transport.playing, m.transport.recording, m.windows.mixer};
    for (const auto& t : m.tracks) u.selected.push_back(t.selected);
    return u;
}

// A runtime whose reads of one attribute of one element answer `value` instead of the interface's.
AXHelpers::Runtime answering(AXHelpers::Runtime ax, std::function<AXElement()> element, std::string attribute,
                             AXValue value) {
    // The reader is copied out before its slot is overwritten. The wrapper forwards to this copy;
    // forwarding through the runtime's own slot would call the wrapper again without end.
    auto single = ax.attributeValueResult;
    ax.attributeValueResult = [=](const AXElement& e, std::string_view name) -> AXHelpers::ValueResult {
        // The name is tested first, so `element` is asked only on reads of the chosen attribute.
        // It is a callback rather than a stored element, which lets the match follow whatever the
        // scene holds at the time of the read.
        if (name == attribute && e == element()) return std::optional<AXValue>(value);
        return single(e, name);
    };
    // The plain reader gets the same substitute, so code that uses both readers cannot see the
    // interface's value through one and the replaced value through the other.
    auto plain = ax.attributeValue;
    ax.attributeValue = [=](const AXElement& e, std::string_view name) -> std::optional<AXValue> {
        if (name == attribute && e == element()) return value;
        return plain(e, name);
    };
    return ax;
}

// The baseline for the suite: focus rests on the selected track's strip, nothing needs moving, and
// the record's expected state therefore equals its original state.
TEST(HeldAssociationAcquisition, RecordsTheMixerOpenSceneAndOnlyReads) {
    HeldSim s(heldScene());
    // Cleared after the scene is built and started, so the counts below belong to the acquisition
    // alone.
    s.clearCounts();
    auto held = s.acquire();
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->lost);
    // Guards the zero counts that follow: an acquisition that never went through the counted
    // runtime would also show no writes and no actions.
    EXPECT_GT(*s.reads, 0);
    EXPECT_EQ(*s.writes, 0);
    EXPECT_EQ(*s.actions, 0);
    EXPECT_EQ(s.platformWrites(), 0u) << "no AXValue, AXSelectedChildren or AXFocused write reached the application";
    EXPECT_EQ(s.platformActions(), 0u);

    const auto& a = *held;
    EXPECT_EQ(a.window, s.window());
    EXPECT_EQ(a.pid, s.sim.app().pid());
    EXPECT_EQ(a.document, "file:///home/user/Music/Held.logicx/");
    // Headers and strips must line up, since one index serves both: index 0 is Bass in either
    // list, index 1 Keys, index 2 Drums, index 3 Lead. A track without a header or strip leaves no
    // gap.
    EXPECT_EQ(a.headers, (std::vector<AXElement>{s.header("Bass"), s.header("Keys"), s.header("Drums"), s.header("Lead")}))
        << "the hidden aux track has no header row";
    EXPECT_EQ(a.strips, (std::vector<AXElement>{s.strip("Bass"), s.strip("Keys"), s.strip("Drums"), s.strip("Lead")}))
        << "the filtered aux track has no strip";
    EXPECT_EQ(a.originalIndex, 0u);
    EXPECT_EQ(a.expectedIndex, 0u);
    EXPECT_EQ(a.originalFocus, s.strip("Bass"));
    EXPECT_EQ(a.expectedFocus, s.strip("Bass"));
    // The rail focus and the selected child are recorded when focus rests on the rail. With a
    // strip focused both stay empty.
    EXPECT_FALSE(a.originalRailFocus) << "focus rests on a strip";
    EXPECT_FALSE(a.originalSelectedChild);
    EXPECT_EQ(a.rail, s.element("rail"));
    // Paths run upward: the element itself comes first and the window last. The Mixer's path below
    // has the same shape.
    EXPECT_EQ(a.railPath.front(), a.rail);
    EXPECT_EQ(a.railPath.back(), a.window);
    EXPECT_EQ(a.path.front(), a.mixer);
    EXPECT_EQ(a.path.back(), a.window);
    // The play control's path comes first and the record control's second; code that indexes this
    // list relies on that order.
    ASSERT_EQ(a.transportPaths.size(), 2u);
    EXPECT_EQ(a.transportPaths[0].front(), a.transport.play);
    EXPECT_EQ(a.transportPaths[1].front(), a.transport.record);
    EXPECT_FALSE(a.transport.isPlaying || a.transport.isRecording);
    // The three viewport lists are parallel: entry i of the values, of the paths and of the
    // expected values describe the same thing, so their sizes must agree.
    EXPECT_EQ(a.viewport.size(), a.viewportPaths.size());
    EXPECT_EQ(a.expectedViewport.size(), a.viewport.size());
    EXPECT_FALSE(a.expectedMixerViewport);
    // Acquiring moves nothing, so there is nothing to restore and the effects start out empty,
    // without a reason.
    EXPECT_EQ(a.effects.restoration, "not_applicable");
    EXPECT_FALSE(a.effects.navigationPerformed);
    EXPECT_TRUE(a.effects.changed.empty() && a.effects.attempted.empty() && !a.effects.reason);
}

// Three resting places of focus with the same tracks. Focus on a strip identifies the Mixer and
// strip directly; without it the rail must have focus and the Mixer's own selection must name one
// strip.
TEST(HeldAssociationAcquisition, WhereFocusRestsDecidesTheMixerAndItsSelectedStrip) {
    // Focus on the rail: the Mixer is located and must show exactly one selected strip.
    HeldSim rail(heldScene([](simlogic::Model& m) {
        // The held scene starts with focus on Bass's strip. It has to be cleared, or the strip
        // would decide the association before the rail is considered.
        m.mixer.focusedStrip.reset();
        m.trackStacks.focusedKey = "rail";
    }));
    rail.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "rail"; });
    auto held = rail.acquire();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->originalRailFocus, std::optional(rail.element("rail")));
    // Bass is the selected track, so its strip is the one the Mixer shows selected. The expected
    // child starts equal to it.
    EXPECT_EQ(held->originalSelectedChild, std::optional(rail.strip("Bass")));
    EXPECT_EQ(held->expectedSelectedChild, held->originalSelectedChild);
    EXPECT_EQ(held->mixer, rail.element("mixer"));
    // A fresh association must pass its own later check, also when it was reached through the
    // rail.
    EXPECT_TRUE(held->isStillHeld());

    // The same rail focus while the Mixer shows two strips selected.
    HeldSim two(heldScene([](simlogic::Model& m) { m.mixer.focusedStrip.reset(); }));
    // Focus is on the rail as before; the explicit selection of the first two strips is what turns
    // the answer to none, because neither of them can be preferred.
    two.mutate([&](simlogic::Model& m) {
        m.trackStacks.focusedKey = "rail";
        m.mixerNavigation.stripSelection = std::vector<std::uint64_t>{m.tracks[0].id, m.tracks[1].id};
    });
    EXPECT_FALSE(two.acquire());

    // Focus on the track contents (no strip, not on the rail's path) with no header focus.
    HeldSim elsewhere(heldScene([](simlogic::Model& m) { m.mixer.focusedStrip.reset(); }));
    // With neither a strip nor the rail focused there is no anchor for the association, even
    // though exactly one header is still selected.
    EXPECT_FALSE(elsewhere.acquire());
}

// Each case starts from the scene that acquires successfully and spoils one condition. Besides the
// empty answer, it proves that the refusal left selection, focus, transport and Mixer visibility
// alone.
TEST(HeldAssociationAcquisition, RefusalRoadsAnswerNoneWithTheInterfaceUntouched) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> scene; // before the application starts
        // Runs on the started application and the request's options, before the snapshot is taken,
        // so its own changes are part of the state that must be preserved.
        std::function<void(HeldSim&, HeldSim::Options&)> arrange;
    };
    // The loop calls `arrange` without testing it, and calling an empty std::function throws, so
    // cases that need no arranging pass this instead of `{}`.
    auto none = [](HeldSim&, HeldSim::Options&) {};
    const std::vector<Case> cases = {
        {"one track", [](simlogic::Model& m) { m.tracks.resize(1); }, none},
        {"no header selected", [](simlogic::Model& m) { m.tracks[0].selected = false; }, none},
        {"two headers selected", [](simlogic::Model& m) { m.tracks[1].selected = true; }, none},
        {"transport playing", {}, [](HeldSim& s, HeldSim::Options&) { s.sim.app().transportCommand("play"); }},
        {"transport recording", {}, [](HeldSim& s, HeldSim::Options&) { s.sim.app().transportCommand("record"); }},
        {"a document on another host", {},
         [](HeldSim& s, HeldSim::Options&) {
             // The path is the held project's own; the host part of the URL is what makes it
             // unacceptable. The lambda keeps a reference to the simulation, which outlives the
             // acquisition within one loop pass.
             s.observed.ax = answering(s.observed.ax, [&s] { return s.window(); }, "AXDocument",
                                       AXValue("file://server.example/home/user/Music/Held.logicx/"));
         }},
        {"a document that is no file URL", {},
         [](HeldSim& s, HeldSim::Options&) {
             s.observed.ax = answering(s.observed.ax, [&s] { return s.window(); }, "AXDocument",
                                       AXValue("https://example.com/Held.logicx"));
         }},
        {"another project expected", {},
         [](HeldSim&, HeldSim::Options& o) {
             // The expected project is compared because `verifyProject` is set. The window shows
             // Held, so the name Other fails even without a path to compare.
             o.verifyProject = true;
             o.project = Association::ExpectedProject{"Other", std::nullopt};
         }},
        {"a project expected without a name", {},
         [](HeldSim&, HeldSim::Options& o) {
             // The path given is the right one, yet a missing name still refuses: the path does
             // not stand in for it.
             o.verifyProject = true;
             o.project = Association::ExpectedProject{std::nullopt, "/home/user/Music/Held.logicx"};
         }},
        {"the project's file elsewhere", {},
         [](HeldSim&, HeldSim::Options& o) {
             // The counterpart of the previous case: here the name matches and the path does not,
             // so both have to agree.
             o.verifyProject = true;
             o.project = Association::ExpectedProject{"Held", "/home/user/Music/Other.logicx"};
         }},
        {"a rail whose selection cannot be written", {},
         [](HeldSim& s, HeldSim::Options&) {
             // Just the rail's AXSelectedChildren reports that it cannot be set; other queries
             // reach the saved original. A selection that cannot be written could not be moved or
             // given back later.
             auto settable = s.observed.ax.attributeIsSettable;
             s.observed.ax.attributeIsSettable = [settable, &s](const AXElement& e, std::string_view name) {
                 if (name == "AXSelectedChildren" && e == s.element("rail")) return std::optional<bool>(false);
                 return settable(e, name);
             };
         }},
        {"retained bindings one short", {},
         [](HeldSim& s, HeldSim::Options& o) {
             // Three bindings against four header rows. A partial list is refused rather than
             // matched as far as it goes.
             auto bindings = s.bindingsOfHeaders();
             bindings.pop_back();
             o.retained = bindings;
         }},
        {"retained bindings in another order", {},
         [](HeldSim& s, HeldSim::Options& o) {
             // Same count and same bindings, with Bass and Keys exchanged. Bindings are matched by
             // position, not as a set.
             auto bindings = s.bindingsOfHeaders();
             std::swap(bindings[0], bindings[1]);
             o.retained = bindings;
         }},
        {"a strip binding of another document", {},
         [](HeldSim& s, HeldSim::Options& o) {
             // Window, Mixer and strip are all the live ones, so the document is the sole
             // mismatch.
             o.strip = AXMixerStripBinding::Binding{s.window(), s.element("mixer"), s.strip("Bass"),
                                                    "file:///home/user/Music/Other.logicx"};
         }},
        {"focus on the window itself", {},
         [](HeldSim& s, HeldSim::Options&) {
             // The window is the last element of the rail's path, but focus there does not count
             // as focus on the rail.
             s.mutate([](simlogic::Model& m) {
                 m.mixer.focusedStrip.reset();
                 m.trackStacks.focusedKey = "main";
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldSim s(heldScene(c.scene));
        HeldSim::Options options;
        c.arrange(s, options);
        // Taken after `arrange`: in the playing case, for example, the snapshot already has
        // `playing` true, and the refusal must leave it so.
        const auto before = untouched(s.model());
        s.clearCounts();
        EXPECT_FALSE(s.acquire(options));
        EXPECT_EQ(s.platformWrites(), 0u);
        EXPECT_EQ(s.platformActions(), 0u);
        EXPECT_EQ(untouched(s.model()), before);
    }
}

// The accepting side of the refusals above, which shows that those checks turn away the mismatch
// and not every request that carries an expectation or bindings.
TEST(HeldAssociationAcquisition, ProjectAndChooserChecksAcceptWhatTheyShould) {
    // The expected project by name and package path.
    HeldSim s(heldScene());
    HeldSim::Options expected;
    expected.verifyProject = true;
    expected.project = Association::ExpectedProject{"Held", "/home/user/Music/Held.logicx"};
    EXPECT_TRUE(s.acquire(expected));
    // A project whose name holds the chooser's title is accepted: it has a document.
    HeldSim chooser(heldScene([](simlogic::Model& m) { m.project.name = "Choose a Project"; }));
    EXPECT_TRUE(chooser.acquire());
    // Retained bindings of every header, in order, are kept.
    HeldSim retained(heldScene());
    HeldSim::Options withBindings;
    // Taken from the same simulation that is then acquired, because the bindings have to match
    // that application's live headers. There are four, as the hidden aux track has no header row.
    withBindings.retained = retained.bindingsOfHeaders();
    auto held = retained.acquire(withBindings);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->retainedTrackBindings);
    EXPECT_EQ(held->retainedTrackBindings->size(), 4u);
}

// A renewal replaces an earlier association within one request. It must find the scene as that
// association left it, and it carries over the focus seen at the start instead of the focus it
// reads itself.
TEST(HeldAssociationAcquisition, RenewalChecksTheEarlierAssociation) {
    struct Case {
        const char* name;
        // A case may alter the record, the simulated application or neither, which separates a bad
        // earlier association from a scene that moved on.
        std::function<void(HeldSim&, Association&)> change; // on the earlier association, after it was acquired
        bool renewed;
    };
    // The third case sets the expected index to 1 while the original index is 0, the state of a
    // selection that was moved and not yet returned.
    const std::vector<Case> cases = {
        {"nothing changed", [](HeldSim&, Association&) {}, true},
        {"the earlier association is lost", [](HeldSim&, Association& a) { a.lost = true; }, false},
        {"its selection was not given back", [](HeldSim&, Association& a) { a.expectedIndex = 1; }, false},
        {"a zoom value changed",
         [](HeldSim& s, Association&) { s.mutate([](simlogic::Model& m) { m.ui.verticalZoom += 0.25; }); }, false},
        {"another header selected since",
         [](HeldSim& s, Association&) {
             // Selection and strip focus move to the second track together, so the new scene could
             // be acquired by itself. The refusal comes from comparing it with the earlier
             // association, whose index is 0.
             s.mutate([](simlogic::Model& m) {
                 m.tracks[0].selected = false;
                 m.tracks[1].selected = true;
                 m.mixer.focusedStrip = m.tracks[1].id;
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldSim s(heldScene());
        auto earlier = s.acquire();
        ASSERT_TRUE(earlier);
        // Focus really rests on Bass. Storing Keys here makes an inherited focus distinguishable
        // from a newly read one; with Bass in both places the check below would prove nothing.
        earlier->originalFocus = s.strip("Keys"); // what the first acquisition of the request saw
        c.change(s, *earlier);
        HeldSim::Options renewing;
        // A plain pointer into `earlier`, which therefore has to stay alive until the acquisition
        // returns.
        renewing.renewing = earlier.get();
        auto renewed = s.acquire(renewing);
        EXPECT_EQ(static_cast<bool>(renewed), c.renewed);
        if (renewed) {
            EXPECT_EQ(renewed->originalFocus, s.strip("Keys")) << "the original focus is inherited";
            // The expected focus comes from the live scene, so after a renewal it may differ from
            // the inherited original.
            EXPECT_EQ(renewed->expectedFocus, s.strip("Bass"));
        }
    }
}

} // namespace
} // namespace corvane::assoctest
