// The Mixer's presentation read (view mode and type filters, the strips they show, an oversized
// control group, the text-editing probe) and the Inspector strip's track-type check on virtual
// time (verdicts, the settling reads, a strip that shows up late, a name that does not match).

#include "MixerSlotsFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;

// Builds on slotsScene with a labelled mixer area and the presentation controls shown. The case's
// change runs last, so it can override either setting. The default is an empty std::function, and
// calling one throws std::bad_function_call, hence the test before the call.
simlogic::Model presentationScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return slotsScene([&](simlogic::Model& m) {
        m.mixer.area = simlogic::MixerAreaForm::labelled;
        m.mixer.presentation.shown = true;
        if (change)
            change(m);
    });
}

// A failed lookup is recorded through a non-fatal EXPECT and answered with a default-constructed
// binding, so the caller carries on with a binding that points at no proven mixer; look at this
// failure first when later checks fail too.
MixerAreaBinding areaBinding(SimMixer& sim) {
    auto lookup = E::mixerAreaCandidates(sim.window(), sim.logic->ax, false);
    EXPECT_TRUE(lookup && lookup->kind == E::MixerAreaLookup::Kind::found);
    return lookup && lookup->binding ? *lookup->binding : MixerAreaBinding{};
}

// Flattens a presentation into one comparable line. A missing mode and a filter whose state is
// unknown both print as "?", while a missing filter map prints nothing after the mode, so the two
// kinds of not knowing stay distinct. For example, mode "tracks" with bus false gives "mode tracks
// ... bus=off ...".
std::string describe(const SessionPopulationObservation::MixerPresentation& p) {
    std::string out = "mode " + p.mode.value_or("?");
    for (const auto& [key, value] : p.typeFilters.value_or(std::map<std::string, std::optional<bool>>{}))
        out += " " + key + "=" + (value ? (*value ? "on" : "off") : "?");
    return out;
}

TEST(MixerPresentation, ModeAndFiltersAsTheControlsShowThem) {
    // The presentation is read by the census, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change;
        std::string expected;
        // Expected child count of the mixer element, which shows that the mode and filters really
        // change what is on screen: 4 strips in "all", 3 once the bus filter is off, 1 in
        // "single".
        std::size_t strips;
    };
    // The filters stand in alphabetical order because describe walks a std::map, which iterates by
    // key. The leading space lets the text follow the mode name directly.
    const std::string allOn = " audio=on aux=on bus=on input=on instrument=on master_vca=on midi=on output=on";
    const Case cases[] = {
        {"all strips", {}, "mode all" + allOn, 4},
        {"tracks without the bus filter",
         [](simlogic::Model& m) {
             m.mixer.presentation.mode = "tracks";
             m.mixer.presentation.filters["bus"] = false;
         },
         "mode tracks audio=on aux=on bus=off input=on instrument=on master_vca=on midi=on output=on", 3},
        {"single shows the selected track", [](simlogic::Model& m) { m.mixer.presentation.mode = "single"; },
         "mode single" + allOn, 1},
        {"a control group of more than 64 children proves nothing",
         [](simlogic::Model& m) { m.mixer.faults.push_back({simlogic::MixerFaultKind::presentationOverflow, {}}); },
         "mode ? audio=? aux=? bus=? input=? instrument=? master_vca=? midi=? output=?", 4},
    };
    for (const auto& c : cases) {
        // Each case gets its own simulator, so a fault or filter set by one case cannot reach the
        // next.
        SimMixer sim(presentationScene(c.change));
        auto binding = areaBinding(sim);
        sim.tree().resetCalls();
        auto read = E::readMixerPresentation(binding, sim.logic->ax);
        ASSERT_TRUE(read) << c.name;
        // In the overflow case the read itself still succeeds: the uncertainty appears as unknown
        // mode and filters inside the result, not as an error, and the 4 strips remain listed.
        EXPECT_EQ(describe(read->presentation), c.expected) << c.name;
        // The mixer element comes first among the elements the read rests on; the rest of the list
        // is compared as a whole by the second read below.
        EXPECT_EQ(read->elements.front(), binding.mixer) << c.name;
        EXPECT_EQ(E::readChildren(binding.mixer, sim.logic->ax)->size(), c.strips) << c.name;
        EXPECT_EQ(sim.presses(), 0u) << c.name;
        // Two reads of an unchanged Mixer rest on the same elements.
        auto again = E::readMixerPresentation(binding, sim.logic->ax);
        EXPECT_EQ(again->elements, read->elements) << c.name;
    }
}

TEST(MixerPresentation, UnprovenStructureAndTheTextEditingProbe) {
    corvane::testsupport::GateHoldingRequest census;
    SimMixer sim(presentationScene());
    auto binding = areaBinding(sim);
    // With no owners in the binding there is nowhere to find the controls. The read then succeeds
    // with the default presentation and rests on the mixer element alone, rather than failing.
    auto noOwners = binding;
    noOwners.owners.clear();
    auto bare = E::readMixerPresentation(noOwners, sim.logic->ax);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->presentation, E::defaultMixerPresentation());
    EXPECT_EQ(bare->elements, std::vector<AXElement>{binding.mixer});
    sim.tree().resetCalls();
    // The optional third argument is a stop probe. When it answers true the read ends with
    // textEditing, and the call counter cleared just before must still be zero.
    auto editing = E::readMixerPresentation(binding, sim.logic->ax, [] { return true; });
    ASSERT_FALSE(editing);
    EXPECT_EQ(editing.error(), AcquisitionError::textEditing);
    EXPECT_EQ(sim.tree().totalCalls(), 0u) << "the probe stops the read before its first read";
    // Pressing a mode radio is what changes the mode; the read itself presses nothing.
    ASSERT_EQ(sim.tree().performAction(sim.el("mixer/controls/mode/tracks"), "AXPress"), platform::AXError::success);
    // A new read with the same binding sees the mode the press has set, so the result is not
    // remembered from the earlier reads.
    EXPECT_EQ(E::readMixerPresentation(binding, sim.logic->ax)->presentation.mode, std::optional<std::string>("tracks"));
}

TEST(InspectorStrip, TrackTypeVerdictsOnVirtualTime) {
    using Verdict = E::InspectorTrackTypeVerdict;
    struct Case {
        const char* name;
        std::string selected, asked;
        simlogic::TrackType type;
        // Upper limit on reads passed to the call. It matters for the answer as well as the time:
        // with 20 "Vocal" settles after one pause, with 1 the same strip yields the default
        // verdict and no pause at all.
        int reads;
        Verdict expected;
        std::uint64_t pauses; // in units of the sleeps made
    };
    // An empty pair of braces in the verdict column is the default verdict. The case-mismatch row
    // shows the cost of a name that never matches: 39 pauses under a limit of 20, against the
    // single pause of a row that settles.
    const Case cases[] = {
        {"audio", "Vocal", "Vocal", simlogic::TrackType::audio, 20, {Verdict::Kind::exact, TrackType::audio}, 1},
        {"instrument", "Synth", "Synth", simlogic::TrackType::softwareInstrument, 20,
         {Verdict::Kind::instrumentFamily, TrackType::unknown}, 1},
        {"external MIDI", "Vocal", "Vocal", simlogic::TrackType::externalMIDI, 20,
         {Verdict::Kind::exact, TrackType::externalMIDI}, 1},
        {"an aux strip has none of the three", "Echo", "Echo", simlogic::TrackType::aux, 20, {}, 1},
        {"names differ in case", "Vocal", "vocal", simlogic::TrackType::audio, 20, {}, 39},
        {"a read limit of one never settles", "Vocal", "Vocal", simlogic::TrackType::audio, 1, {}, 0},
    };
    for (const auto& c : cases) {
        SimMixer sim(slotsScene([&](simlogic::Model& m) {
            m.mixer.inspector = true;
            for (auto& t : m.tracks) {
                t.selected = t.name == c.selected;
                // The type is overridden for "Vocal" alone. "Synth" and "Echo" keep the type
                // slotsScene gives them, so changing the type column in their rows has no effect
                // on the scene.
                if (t.name == c.selected && c.selected == "Vocal")
                    t.type = c.type;
            }
        }));
        // The pause callback stores its argument instead of sleeping, so the waits cost no real
        // time and their number can be checked exactly.
        std::vector<std::uint32_t> pauses;
        auto verdict =
            E::inspectorStripTrackType(c.asked, c.reads, 50000, *sim.logic, [&](std::uint32_t us) { pauses.push_back(us); });
        EXPECT_EQ(verdict, c.expected) << c.name;
        EXPECT_EQ(pauses.size(), c.pauses) << c.name;
        EXPECT_EQ(sim.presses(), 0u) << c.name;
    }
}

TEST(InspectorStrip, StripThatShowsUpLateAndTitleClassification) {
    SimMixer sim(slotsScene());
    int paused = 0;
    // The scene starts without the inspector, and the third pause switches it on from inside the
    // callback. Attempts one to three therefore fail, and the strip has to be looked up afresh on
    // the fourth.
    auto verdict = E::inspectorStripTrackType("Vocal", 20, 50000, *sim.logic, [&](std::uint32_t) {
        if (++paused == 3)
            sim.app().mutate([](simlogic::Model& m) { m.mixer.inspector = true; });
    });
    EXPECT_EQ(verdict, (E::InspectorTrackTypeVerdict{E::InspectorTrackTypeVerdict::Kind::exact, TrackType::audio}));
    EXPECT_EQ(paused, 4) << "found on the fourth attempt, then one pause between the two title reads";

    struct Case {
        std::vector<std::string> titles;
        E::InspectorTrackTypeVerdict::Kind kind;
    };
    using K = E::InspectorTrackTypeVerdict::Kind;
    // The titles are judged together, not singly. "input slot" alone gives exact, but adding "midi
    // effect slot" withdraws that; the same "midi effect slot" beside "audio effect slot" gives
    // instrumentFamily. An empty list gives noVerdict.
    const Case cases[] = {
        {{"input slot"}, K::exact},
        {{"input slot", "midi effect slot"}, K::noVerdict},
        {{"assign control", "send slot"}, K::noVerdict},
        {{"assign control"}, K::exact},
        {{"midi effect slot", "audio effect slot"}, K::instrumentFamily},
        {{}, K::noVerdict},
    };
    // The failure message guards against the empty title list, because front() on an empty vector
    // is undefined behaviour.
    for (const auto& c : cases)
        EXPECT_EQ(E::classifyStripHelpTitles(c.titles).kind, c.kind) << (c.titles.empty() ? "" : c.titles.front());
}

} // namespace
} // namespace corvane::mixertest
