// Plug-in editor windows on a simulated Logic Pro (opened from an insert slot's open control): the
// census, the one window of a track and stock plug-in (found, ambiguous, no matching plug-in, not
// found), the parameter slider by description, the alias match itself and track names by index.

#include "MixerSlotsFixture.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using Kind = E::PluginEditorWindowLookup::Kind;

// Opens real editor windows in the simulation by pressing the inserts' open controls, then asks
// the lookups which window belongs to a track and a plug-in. The census supplies the candidate
// windows, the track name and plug-in alias narrow them down, and a slider can be demanded as a
// further condition. Matching rules that need odd element trees are tested on hand-built nodes
// from TreeFixture instead. The lookups must only read, so presses made while setting up are
// cleared before they are counted.
constexpr const char* kCompressor = "logic.stock.effect.compressor";
constexpr const char* kChannelEQ = "logic.stock.effect.channel_eq";

// Opens the editors of these inserts of the Vocal strip (0: Channel EQ, 1: Compressor).
void openEditors(SimMixer& sim, std::vector<int> inserts) {
    // An insert may be listed twice: {1, 1} opens two Compressor editors. ASSERT_TRUE needs a
    // function returning void, and a failure leaves only this helper, not the calling test.
    for (int i : inserts)
        ASSERT_TRUE(sim.tree().performAction(sim.el(sim.strip("Vocal") + "/insert/" + std::to_string(i) + "/open"),
                                             "AXPress") == platform::AXError::success);
}

TEST(PluginEditorWindows, FoundAmbiguousNoMatchingPluginNotFound) {
    // The matching field is the size of the full list of hits, and seen holds the plug-in texts
    // the lookup reports when the track has editors but none is the one asked for.
    struct Case {
        const char* name;
        std::vector<int> open;
        std::string track, plugin;
        Kind expected;
        std::size_t matching;
        std::vector<std::string> seen;
    };
    // The track name is trimmed but keeps its letter case: " Vocal\n" finds the window and "vocal"
    // does not. With no window for the track the answer is notFound; with a window for another
    // plug-in on that track it is noMatchingPlugin.
    const Case cases[] = {
        {"no editor open", {}, "Vocal", kCompressor, Kind::notFound, 0, {}},
        {"the Compressor editor", {1}, "Vocal", kCompressor, Kind::found, 1, {}},
        {"the track name with a space before and a newline after", {1}, " Vocal\n", kCompressor, Kind::found, 1, {}},
        {"another letter case of the title", {1}, "vocal", kCompressor, Kind::notFound, 0, {}},
        {"two Compressor editors on the track", {1, 1}, "Vocal", kCompressor, Kind::ambiguous, 2, {}},
        {"a Compressor editor while Channel EQ is asked for", {1}, "Vocal", kChannelEQ, Kind::noMatchingPlugin, 0,
         {"Compressor"}},
        {"both editors, Channel EQ asked for", {0, 1}, "Vocal", kChannelEQ, Kind::found, 1, {}},
    };
    for (const auto& c : cases) {
        SimMixer sim(slotsScene());
        openEditors(sim, c.open);
        // Opening the editors pressed their controls. The reset lets the count below show that the
        // lookups themselves press nothing.
        sim.tree().resetCalls();
        // No parameter name and no required slider, so only the track and the plug-in decide.
        auto lookup = E::uniquePluginEditorWindow(c.track, c.plugin, std::nullopt, false, *sim.logic);
        EXPECT_EQ(lookup.kind, c.expected) << c.name;
        EXPECT_EQ(lookup.seenTexts, c.seen) << c.name;
        // This lookup returns all the hits rather than judging them: for {1, 1} it lists two
        // windows where the unique lookup answers ambiguous.
        auto all = E::findPluginWindowByName(c.track, c.plugin, *sim.logic);
        ASSERT_TRUE(all) << c.name;
        EXPECT_EQ(all->size(), c.matching) << c.name;
        EXPECT_EQ(sim.presses(), 0u) << c.name;
        auto windows = E::pluginWindows(*sim.logic);
        ASSERT_TRUE(windows);
        EXPECT_EQ(windows->size(), c.open.size()) << "the main window and the Mixer never enter the census";
    }
}

TEST(PluginEditorWindows, EditorsAreNoBlockingDialogAndCloseByTheirButton) {
    SimMixer sim(slotsScene());
    openEditors(sim, {1});
    EXPECT_EQ(E::blockingWindowCensus(*sim.logic), E::BlockingWindowCensusReason::noBlockingWindow)
        << "an editor window is identified by its bypass toggle";
    auto windows = E::pluginWindows(*sim.logic);
    ASSERT_TRUE(windows && windows->size() == 1u);
    // The close button is read from an attribute of the window, so no search through its children
    // is needed.
    auto close = AXHelpers::readElementAttribute(windows->front(), "AXCloseButton", sim.logic->ax);
    ASSERT_TRUE(close);
    EXPECT_EQ(sim.tree().performAction(*close, "AXPress"), platform::AXError::success);
    EXPECT_EQ(E::pluginWindows(*sim.logic)->size(), 0u);
    // Logic Pro not running: an empty census, not a failure.
    sim.app().quit();
    auto none = E::pluginWindows(*sim.logic);
    // A failed read would stop here, which keeps it apart from a census that succeeded and found
    // nothing.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(E::uniquePluginEditorWindow("Vocal", kCompressor, std::nullopt, false, *sim.logic).kind, Kind::notFound);
}

TEST(PluginEditorWindows, ParameterSliderByDescription) {
    SimMixer sim(slotsScene());
    openEditors(sim, {1});
    auto window = E::pluginWindows(*sim.logic)->front();
    struct Case {
        std::string parameter;
        E::PluginSliderLookup::Kind expected;
    };
    // The name is compared trimmed and without regard to letter case, so " threshold " finds
    // Threshold. A name of blanks alone matches nothing instead of matching any slider.
    for (const auto& c : {Case{"Threshold", E::PluginSliderLookup::Kind::found},
                          Case{" threshold ", E::PluginSliderLookup::Kind::found},
                          Case{"Attack", E::PluginSliderLookup::Kind::none}, Case{"  ", E::PluginSliderLookup::Kind::none}}) {
        auto found = E::findSliderByDescription(window, c.parameter, sim.logic->ax);
        ASSERT_TRUE(found) << c.parameter;
        EXPECT_EQ(found->kind, c.expected) << c.parameter;
    }
    // With the last flag set, a window counts only if it also has the named slider, so Ratio finds
    // the same editor that Attack rules out below.
    auto unique = E::uniquePluginEditorWindow("Vocal", kCompressor, "Ratio", true, *sim.logic);
    EXPECT_EQ(unique.kind, Kind::found);
    EXPECT_EQ(E::uniquePluginEditorWindow("Vocal", kCompressor, "Attack", true, *sim.logic).kind, Kind::notFound)
        << "a window without the slider is passed over";
    EXPECT_EQ(E::uniquePluginEditorWindow("Vocal", kCompressor, std::nullopt, true, *sim.logic).kind, Kind::notFound)
        << "a required slider without a parameter name finds no window";

    // Two sliders whose descriptions differ only in letter case are ambiguous.
    TreeFixture f;
    auto a = f.node("AXSlider", {{"AXDescription", "Gain"}});
    auto b = f.node("AXSlider", {{"AXDescription", "GAIN"}});
    auto deep = f.node("AXSlider", {{"AXDescription", "Deep"}});
    // The Gain sliders sit two levels below the window, within reach. Deep lies under four nested
    // groups, which puts it on the fifth level.
    auto root = f.node("AXWindow", {}, {f.node("AXGroup", {}, {a, b}),
                                        f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {f.node("AXGroup", {}, {deep})})})})});
    EXPECT_EQ(E::findSliderByDescription(root, "gain", f.ax)->kind, E::PluginSliderLookup::Kind::ambiguous);
    EXPECT_EQ(E::findSliderByDescription(root, "Deep", f.ax)->kind, E::PluginSliderLookup::Kind::none)
        << "five levels below the window is out of reach";
}

TEST(PluginEditorWindows, AliasMatchAndLabelCheck) {
    struct Case {
        std::vector<std::string> texts;
        std::string plugin;
        bool matches;
    };
    // The whole text has to equal an alias after trimming and folding case. "CHANNELEQ" is
    // accepted as a spelling without the space, but "Channel EQ 2" is not accepted for merely
    // starting with an alias.
    const Case cases[] = {
        {{"Channel EQ"}, kChannelEQ, true},
        {{"  CHANNELEQ \n"}, kChannelEQ, true},
        {{"Channel EQ 2"}, kChannelEQ, false},
        {{"Chan EQ"}, kChannelEQ, false},
        {{"SmpleDly"}, "logic.stock.effect.sample_delay", true},
        {{"logic.stock.effect.compressor"}, kCompressor, true},
        {{"Compressor"}, kChannelEQ, false},
        {{"Gain"}, "logic.stock.effect.gain", false}, // the track's own name never names a plug-in
    };
    // The two "Gain" arguments are the same for each row, so only the last row has a text that
    // coincides with them. The failure message takes the first text, so a row needs at least one.
    for (const auto& c : cases)
        EXPECT_EQ(E::matchPluginWindow(c.texts, c.plugin, "Gain", "Gain"), c.matches) << c.texts.front();
    // The count covers ids as well as display names, because each id is also a key; adding an
    // alias means changing this number.
    EXPECT_EQ(stockPluginAliasTable().size(), 14u);
    for (const auto& [alias, id] : stockPluginAliasTable())
        EXPECT_EQ(stockPluginAliasTable().at(id), id) << "every id is its own alias: " << alias;

    TreeFixture f;
    const auto& bypass = AXLocalePolicy::pluginEditorBypassLabel();
    // The letter case of the label does not matter here, but the spaces in the next check do,
    // unlike in the alias match above.
    EXPECT_EQ(E::elementCarriesLabel(f.node("AXButton", {{"AXTitle", "BYPASS"}}), bypass, f.ax), true);
    EXPECT_EQ(E::elementCarriesLabel(f.node("AXButton", {{"AXDescription", " bypass "}}), bypass, f.ax), false)
        << "compared untrimmed";
    // This button has no matching title and its description cannot be read, so no label can make
    // up for the failure and the error comes back with its number.
    auto failing = f.node("AXButton");
    f.force(failing, "AXDescription", -25204);
    auto carried = E::elementCarriesLabel(failing, bypass, f.ax);
    ASSERT_FALSE(carried) << "a failure alone is reported";
    EXPECT_EQ(carried.error().raw, -25204);
}

TEST(PluginEditorWindows, TrackNamesByHeaderIndex) {
    SimMixer sim(slotsScene());
    auto names = E::trackNamesByIndex(*sim.logic);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::map<int, std::string>{{0, "Vocal"}, {1, "Synth"}, {2, "Echo"}, {3, "Drum Bus"}}));
    EXPECT_EQ(E::trackNameAtIndex(1, *sim.logic), std::optional<std::string>("Synth"));
    // The indexes just outside the range 0 to 3 give no name; they are not treated as errors.
    for (int index : {-1, 4})
        EXPECT_EQ(E::trackNameAtIndex(index, *sim.logic), std::nullopt) << index;
}

} // namespace
} // namespace corvane::mixertest
