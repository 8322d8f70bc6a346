// Keyboard focus given back to the strip that held it at acquisition, by an AXFocused write or by
// one proven click on the strip, against the simulated Logic Pro on virtual time.

#include "SelectionWalk/WalkFixture.hpp"

namespace corvane::walktest {
namespace {

using simlogic::Model;

// Focus on Keys' strip while Bass is selected; after Drums and back, focus rests on Bass' strip.
struct FocusOff {
    WalkSim sim{walkScene([](Model& m) { m.mixer.focusedStrip = m.tracks[1].id; })};
    std::shared_ptr<Association> a = sim.acquire();
    // Fatal GoogleTest assertions cannot be used in a constructor, so a failed acquisition is only
    // reported here. The checks on a keep a null pointer from being used, and a test must check
    // f.a itself before going on.
    FocusOff() {
        EXPECT_TRUE(a && a->selectHeader(2, kHolds, kNotCancelled, false));
        EXPECT_TRUE(a && a->selectHeader(0, kHolds, kNotCancelled, false));
        EXPECT_TRUE(a && !(a->expectedFocus == a->originalFocus));
        // The two selection steps have recorded their own entries, so the effects are emptied to
        // leave only what the restoration itself records.
        if (a) a->effects = {};
    }
    std::uint64_t micros() const { return sim.sim.time->micros; }
};

// Answers the focused element's old value for the first `stale` reads after the focus write.
void delayFocus(Association& a, const AXElement& previous, int stale) {
    // One counter is shared by both wrappers, since each std::function holds its own copy of its
    // captures. It starts at -1 so that reads before the focus write pass through; an AXFocused
    // write then sets it to stale, and reads count it down to 0. With stale at 2, two reads of the
    // focused element answer previous and the third reaches the simulation.
    auto armed = std::make_shared<int>(-1);
    auto write = a.logic.ax.setAttributeValue;
    a.logic.ax.setAttributeValue = [write, armed, stale](const AXElement& e, std::string_view name, const AXValue& v) {
        if (name == "AXFocused") *armed = stale;
        return write(e, name, v);
    };
    auto read = a.logic.ax.attributeValue;
    a.logic.ax.attributeValue = [read, armed, previous](const AXElement& e, std::string_view name) {
        if (name == "AXFocusedUIElement" && *armed > 0) {
            --*armed;
            return std::optional(AXValue(previous));
        }
        return read(e, name);
    };
}

TEST(HeldKeyboardFocus, WrittenBackAndReadBackWithinThreeReads) {
    struct Case {
        std::string name;
        int stale;
        bool restored;
        bool lost;
    };
    const std::vector<Case> cases = {
        {"at once", 0, true, false},
        {"only at the third read", 2, true, false},
        {"never within three reads", 3, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusOff f;
        ASSERT_TRUE(f.a);
        delayFocus(*f.a, f.a->expectedFocus, c.stale);
        const auto start = f.micros();
        EXPECT_EQ(f.a->restoreKeyboardFocus(kHolds, kNotCancelled), c.restored);
        // A 25 ms pause separates two reads and none follows the last, so three reads cost at most
        // 50 ms: stale 0 gives 0, stale 2 gives 50000, and stale 3 is capped at the same 50000
        // microseconds.
        EXPECT_EQ(f.micros() - start, static_cast<std::uint64_t>(std::min(c.stale, 2)) * 25000);
        EXPECT_EQ(f.a->effects.attempted, Strings{"keyboard_focus_restoration"});
        // The attempt is recorded in all three cases, the change only once a read has shown the
        // original strip focused. When three reads do not show it, the association is given up as
        // lost.
        EXPECT_EQ(f.a->effects.changed, c.restored ? Strings{"keyboard_focus_restoration"} : Strings{});
        EXPECT_EQ(f.a->lost, c.lost);
        if (c.restored) {
            EXPECT_EQ(f.a->expectedFocus, f.a->originalFocus);
            EXPECT_TRUE(f.a->isStillHeld());
            EXPECT_EQ(f.a->effects.restoration, "") << "the walk, not this step, says restored";
        }
    }
}

// A refusal must leave no trace in the writes or in the attempted effects. Only the header
// selected by hand also loses the association; the other three cases leave lost unset.
TEST(HeldKeyboardFocus, RefusedWithoutWriting) {
    struct Case {
        std::string name;
        std::function<void(FocusOff&)> arrange;
        bool lost;
    };
    const std::vector<Case> cases = {
        {"focus already original",
         [](FocusOff& f) { f.a->expectedFocus = f.a->originalFocus; }, false},
        {"not at the original header",
         [](FocusOff& f) { ASSERT_TRUE(f.a->selectHeader(3, kHolds, kNotCancelled, false)); f.a->effects = {}; },
         false},
        {"another header selected by hand",
         [](FocusOff& f) {
             f.sim.mutate([](Model& m) {
                 for (auto& t : m.tracks) t.selected = t.name == "Lead";
             });
         },
         true},
        {"the caller's proof fails", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusOff f;
        ASSERT_TRUE(f.a);
        if (c.arrange) c.arrange(f);
        // Counting starts after the arrangement, because its own selection step reads and writes
        // through the same simulation.
        f.sim.clearCounts();
        const bool proof = c.name != "the caller's proof fails";
        EXPECT_FALSE(f.a->restoreKeyboardFocus([proof] { return proof; }, kNotCancelled));
        EXPECT_EQ(*f.sim.writes, 0);
        EXPECT_TRUE(f.a->effects.attempted.empty());
        EXPECT_EQ(f.a->lost, c.lost);
        // Both answers follow from fields the association already holds, expectedFocus equal to
        // originalFocus or a selected header other than the original, so they must come before any
        // Accessibility read.
        if (c.name == "focus already original" || c.name == "not at the original header") {
            EXPECT_EQ(*f.sim.reads, 0) << "answered without reading";
        }
    }
}

TEST(HeldKeyboardFocus, FocusThatJumpsElsewhereLosesTheAssociation) {
    FocusOff f;
    ASSERT_TRUE(f.a);
    auto write = f.a->logic.ax.setAttributeValue;
    auto app = f.sim.sim.host->logic();
    // The real write puts focus on Keys' strip, then the simulated program moves it to Lead's
    // before the write returns. The read back therefore finds neither the old strip nor the wanted
    // one, and the success reported by the write must not outweigh that.
    f.a->logic.ax.setAttributeValue = [write, app](const AXElement& e, std::string_view name, const AXValue& v) {
        write(e, name, v);
        app->mutate([](Model& m) { m.mixer.focusedStrip = m.tracks[3].id; });
        return true;
    };
    EXPECT_FALSE(f.a->restoreKeyboardFocus(kHolds, kNotCancelled));
    EXPECT_TRUE(f.a->lost);
}

TEST(HeldStripFocus, OneClickOnTheStripThenTheArrangeViewport) {
    // Already original: no click, the arrange viewport back, restored.
    {
        WalkSim sim;
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        ASSERT_TRUE(a->selectHeader(2, kHolds, kNotCancelled, false));
        ASSERT_TRUE(a->selectHeader(0, kHolds, kNotCancelled, false));
        const AXMixerStripBinding::Binding strip{a->window, a->mixer, a->originalFocus, a->document};
        // Selecting Bass again already brought focus back to its strip, so no pointer is needed
        // and nullopt is enough.
        EXPECT_TRUE(a->restoreStripFocus(strip, "Bass", std::nullopt, kHolds, kHolds, kNotCancelled));
        EXPECT_EQ(a->effects.restoration, "restored");
        EXPECT_EQ(*sim.clicks, 0);
        EXPECT_TRUE(std::find(a->effects.attempted.begin(), a->effects.attempted.end(),
                              "keyboard_focus_restoration") == a->effects.attempted.end());
        EXPECT_EQ(sim.model().trackStacks.verticalScroll, 0.25);
    }
    // Focus left on another strip while the Mixer (the labelled area, which lists its selected strip)
    // still selects the original one, as a walk recorded it: one click on the original strip.
    // The Mixer is not scrolled here: the strip's name field must be on screen to be clicked.
    WalkSim sim(walkScene([](Model& m) {
        m.mixer.area = simlogic::MixerAreaForm::labelled;
        m.mixer.viewport.horizontal = m.mixer.viewport.vertical = 0;
    }));
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    ASSERT_EQ(a->readMixerSelectedChild().element, std::optional(a->originalFocus));
    a->originalSelectedChild = a->expectedSelectedChild = a->originalFocus;
    ASSERT_EQ(sim.sim.host->tree()->setAttributeValue(sim.element(sim.stripKey("Keys")), "AXFocused", AXValue(true)),
              platform::AXError::success);
    a->expectedFocus = sim.element(sim.stripKey("Keys"));
    const AXMixerStripBinding::Binding strip{a->window, a->mixer, a->originalFocus, a->document};
    const ExactTrackNameAdapter::NameFocusTransport pointer{sim.mouse, [] { return true; }};
    EXPECT_FALSE(a->restoreStripFocus(strip, "Bass", std::nullopt, kHolds, kHolds, kNotCancelled))
        << "no pointer runtime: nothing clicked";
    EXPECT_EQ(*sim.clicks, 0);
    // The same call with a pointer now succeeds, so the refusal above left the association usable
    // and recorded no attempt: the key is listed once, not twice, in the lists below.
    EXPECT_TRUE(a->restoreStripFocus(strip, "Bass", pointer, kHolds, kHolds, kNotCancelled));
    EXPECT_EQ(*sim.clicks, 1);
    EXPECT_EQ(a->expectedFocus, a->originalFocus);
    EXPECT_EQ(a->effects.restoration, "restored");
    EXPECT_EQ(a->effects.attempted, Strings{"keyboard_focus_restoration"});
    EXPECT_EQ(a->effects.changed, Strings{"keyboard_focus_restoration"});

    // A second click lists the key a second time.
    ASSERT_EQ(sim.sim.host->tree()->setAttributeValue(sim.element(sim.stripKey("Keys")), "AXFocused", AXValue(true)),
              platform::AXError::success);
    a->expectedFocus = sim.element(sim.stripKey("Keys"));
    EXPECT_TRUE(a->restoreStripFocus(strip, "Bass", pointer, kHolds, kHolds, kNotCancelled));
    EXPECT_EQ(*sim.clicks, 2);
    EXPECT_EQ(a->effects.attempted, (Strings{"keyboard_focus_restoration", "keyboard_focus_restoration"}));
}

TEST(HeldStripFocus, StripAtOriginalSelection) {
    WalkSim sim;
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    auto binding = [&](const std::string& name) {
        return AXMixerStripBinding::Binding{a->window, a->mixer, sim.element(sim.stripKey(name)), a->document};
    };
    EXPECT_TRUE(a->provesStripAtOriginalSelection(binding("Bass")));
    EXPECT_FALSE(a->provesStripAtOriginalSelection(binding("Keys")));
    auto otherDocument = binding("Bass");
    // One extra character in the document is enough: the strip, window and Mixer still match, yet
    // the binding is refused.
    otherDocument.document += "x";
    EXPECT_FALSE(a->provesStripAtOriginalSelection(otherDocument));
    // Focus resting on the rail: the original and expected Mixer selection names the strip.
    a->originalRailFocus = a->originalFocus = a->expectedFocus = a->rail;
    // With focus on the rail no strip is named by focus, so the strip must match both selected
    // child fields. Keys passes with both set to it, fails once the expected one names Drums, and
    // fails again with both back on Keys but expectedIndex at 1, which shows that the header
    // position is checked separately.
    a->originalSelectedChild = a->expectedSelectedChild = binding("Keys").strip;
    EXPECT_TRUE(a->provesStripAtOriginalSelection(binding("Keys")));
    a->expectedSelectedChild = binding("Drums").strip;
    EXPECT_FALSE(a->provesStripAtOriginalSelection(binding("Keys")));
    a->expectedIndex = 1;
    a->expectedSelectedChild = binding("Keys").strip;
    EXPECT_FALSE(a->provesStripAtOriginalSelection(binding("Keys"))) << "away from the original header";
}

} // namespace
} // namespace corvane::walktest
