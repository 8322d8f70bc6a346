// The Controls-view parameter reader: the kind chosen from a catalogue entry, the reads of the
// modelled Gain, Noise Gate and Sample Delay rows on a simulated Logic Pro, and every failure word
// on small fixture rows.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "ControlsView/ControlsViewFixture.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"
#include "Corvane/Core/Catalogs/StockPluginParameters.hpp"

namespace corvane::controlsviewtest {
namespace {

namespace P = ControlsViewParameterReader;

// Fills just the method, role and row label. Titles and choices stay unset until a case adds them,
// so each case shows what its method needs beyond these three.
StockPluginParameterMetadata entry(std::string method, std::string role, std::string label = "Mode:") {
    StockPluginParameterMetadata p;
    p.readbackMethod = std::move(method);
    p.controlsViewControlRole = std::move(role);
    p.controlsViewRowLabel = std::move(label);
    return p;
}

TEST(ControlsViewParameterKinds, FromTheMeasuredMethod) {
    auto radio = entry("ax_controls_view_radio_pair", "AXRadioButton");
    radio.readbackOffTitle = "Norm";
    radio.readbackOnTitle = "Inv";
    // Copied after both titles were set, so the repeated "Norm" is the single difference from the
    // accepted pair.
    auto sameTitles = radio;
    sameTitles.readbackOnTitle = "Norm";
    auto popup = [](std::vector<std::string> choices) {
        auto p = entry("ax_controls_view_popup_value", "AXPopUpButton");
        p.readbackChoices = std::move(choices);
        return p;
    };
    struct Case {
        const char* name;
        StockPluginParameterMetadata p;
        // Empty when the entry must be refused, which means no reader kind is chosen for it.
        std::optional<P::Kind> kind;
    };
    // Method and role have to agree, so a slider method on a check box gives nothing. A pop-up
    // needs at least two choices, none blank and none repeated, and a radio pair needs two
    // different titles, since otherwise a reading could not be assigned to one choice.
    const std::vector<Case> cases = {
        {"slider display", entry("ax_controls_view_slider_display", "AXSlider"), P::NumericDisplay{}},
        {"sample count", entry("ax_controls_view_sample_count", "AXSlider"), P::SampleCount{}},
        {"slider method, other role", entry("ax_controls_view_slider_display", "AXCheckBox"), std::nullopt},
        {"radio pair", radio, P::RadioPair{"Norm", "Inv"}},
        {"radio pair with equal titles", sameTitles, std::nullopt},
        {"pop-up", popup({"Bandpass", "Band Reject"}), P::PopupSelection{{"Bandpass", "Band Reject"}}},
        {"pop-up with one choice", popup({"Bandpass"}), std::nullopt},
        {"pop-up with a blank choice", popup({"Bandpass", " "}), std::nullopt},
        {"pop-up with a repeated choice", popup({"Bandpass", "Bandpass"}), std::nullopt},
        {"empty row label", entry("ax_controls_view_slider_display", "AXSlider", ""), std::nullopt},
        {"unknown method", entry("ax_slider_axvalue", "AXSlider"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(P::kindForMeasuredMethod(c.p), c.kind) << c.name;
    // The catalogue's own Sample Delay entries read as sample counts.
    for (const auto& p : StockPluginCatalog::sampleDelayParameters()) EXPECT_EQ(P::kindForMeasuredMethod(p), P::Kind(P::SampleCount{})) << p.id;
}

TEST(ControlsViewParameterRead, ModelledRowsOnTheSimulatedHost) {
    ControlsSim sim;
    struct Case {
        const char* name;
        int insert;
        P::Kind kind;
        std::string label;
        P::Value value;
        std::string display;
        // How many elements the reading hands back. A numeric row gives 3, a radio pair 2 and a
        // pop-up 1. A sample count gives 5: its own 3 and the two unit radio buttons that were
        // checked with it.
        std::size_t controls;
    };
    // Labels are matched loosely here as well: "phase left" is found in lower case and without a
    // colon. The value's type follows the kind: a number, a bool for the radio pair, or the chosen
    // text.
    const std::vector<Case> cases = {
        {"gain", gain, P::NumericDisplay{}, "Gain:", 959.0, "959 dB", 3},
        {"phase left", gain, P::RadioPair{"Norm", "Inv"}, "phase left", false, "Norm", 2},
        {"characteristics", noiseGate, P::PopupSelection{{"Bandpass", "Band Reject"}}, "Characteristics", "Band Reject",
         "Band Reject", 1},
        {"delay", sampleDelay, P::SampleCount{}, "Delay:", 35.0, "35 samples", 5},
    };
    for (const auto& c : cases) {
        const auto window = sim.openEditor(c.insert);
        // Marks this track and insert as showing Controls. It must happen before the read, which
        // looks for a table row in the window.
        sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, c.insert}); });
        auto got = P::readValue(c.kind, c.label, sim.el(window), sim.logic.ax);
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().status;
        EXPECT_EQ(got->value, c.value) << c.name;
        EXPECT_EQ(got->display, c.display) << c.name;
        EXPECT_EQ(got->controls.size(), c.controls) << c.name;
    }
    // With the unit on ms, a sample count is refused before any slider is read.
    const auto window = sim.openEditor(sampleDelay);
    // The loop's last case already put this insert into the Controls view and the model is shared,
    // so no second switch is needed. Index 0 selects ms.
    sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.values[{m.tracks[0].id, sampleDelay}]["Unit:"] = 0; });
    auto refused = P::readValue(P::SampleCount{}, "Delay:", sim.el(window), sim.logic.ax);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().status, "samples_unit_not_selected");
    // A row that is not there keeps the row lookup's word.
    auto missing = P::readValue(P::NumericDisplay{}, "Feedback:", sim.el(window), sim.logic.ax);
    ASSERT_FALSE(missing.has_value());
    // The row lookup's code passes through unchanged, in its own camel case, while the reader's
    // own words use underscores. Code that compares statuses has to expect both styles.
    EXPECT_EQ(missing.error().status, "rowLabelNotFound");
}

struct Row : testing::AXFixture {
    // A missing title leaves AXTitle off the node instead of setting an empty one, which is what
    // the case without titles relies on.
    AXElement radio(std::optional<std::string> title, AXValue value) {
        std::map<std::string, AXValue> a{{"AXValue", value}};
        if (title) a["AXTitle"] = AXValue(*title);
        return node("AXRadioButton", a);
    }
    AXElement slider(AXValue value, std::optional<std::string> description) {
        std::map<std::string, AXValue> a{{"AXValue", value}};
        if (description) a["AXValueDescription"] = AXValue(*description);
        return node("AXSlider", a);
    }
    // The value is optional too, so that an indicator can exist without AXValue and yield
    // "absent".
    AXElement indicator(std::optional<AXValue> value, std::optional<std::string> description = std::nullopt) {
        std::map<std::string, AXValue> a;
        if (value) a["AXValue"] = *value;
        if (description) a["AXValueDescription"] = AXValue(*description);
        return node("AXValueIndicator", a);
    }
    // The label goes first in the cell, ahead of the controls. Extra rows follow in the same
    // table, which is how a unit row comes to stand beside the delay row.
    AXElement window(const std::string& label, std::vector<AXElement> controls,
                     std::vector<AXElement> moreRows = {}) {
        controls.insert(controls.begin(), node("AXStaticText", {{"AXValue", AXValue(label)}}));
        std::vector<AXElement> rows{node("AXRow", {}, {node("AXCell", {}, controls)})};
        rows.insert(rows.end(), moreRows.begin(), moreRows.end());
        return node("AXWindow", {}, {node("AXTable", {}, rows)});
    }
    // Exactly one of the two buttons is on: true gives ms 0 and Samples 1, false the reverse.
    AXElement unitRow(bool samples) {
        return node("AXRow", {}, {node("AXCell", {}, {node("AXStaticText", {{"AXValue", AXValue("Unit:")}}),
                                                      radio("ms", AXValue(samples ? 0 : 1)),
                                                      radio("Samples", AXValue(samples ? 1 : 0))})});
    }
};

TEST(ControlsViewParameterRead, FailureWordsOnFixtureRows) {
    const P::Kind numeric = P::NumericDisplay{};
    const P::Kind pair = P::RadioPair{"Norm", "Inv"};
    const P::Kind samples = P::SampleCount{};
    struct Case {
        const char* name;
        P::Kind kind;
        std::function<AXElement(Row&)> build;
        std::string status;
        // Last in the struct so that most cases can omit it. The Delay cases set it to match their
        // own row.
        std::string label = "Mode:";
    };
    // Pop-up text is compared exactly, so "Bandpass " with a trailing blank is unknown, unlike row
    // labels, which are trimmed. Radio values are checked one by one before the pair: 1 and 2 give
    // radio_value_unknown, while 1 and 1 or 0 and 0 give radio_pair_not_one_hot.
    const std::vector<Case> cases = {
        {"pop-up value equal only after trimming", P::PopupSelection{{"Bandpass", "Band Reject"}},
         [](Row& r) { return r.window("Mode:", {r.node("AXPopUpButton", {{"AXValue", AXValue("Bandpass ")}})}); },
         "popup_selection_unknown"},
        {"radio titles absent", pair,
         [](Row& r) { return r.window("Mode:", {r.radio(std::nullopt, AXValue(0)), r.radio(std::nullopt, AXValue(1))}); },
         "radio_titles_unconfirmed"},
        {"both on", pair,
         [](Row& r) { return r.window("Mode:", {r.radio("Norm", AXValue(1)), r.radio("Inv", AXValue(1))}); },
         "radio_pair_not_one_hot"},
        {"both off", pair,
         [](Row& r) { return r.window("Mode:", {r.radio("Norm", AXValue(0)), r.radio("Inv", AXValue(0))}); },
         "radio_pair_not_one_hot"},
        {"mixed before one-hot", pair,
         [](Row& r) { return r.window("Mode:", {r.radio("Norm", AXValue(1)), r.radio("Inv", AXValue(2))}); },
         "radio_value_unknown"},
        {"indicator without value", numeric,
         [](Row& r) {
             // The shape is the expected one, two sliders and an indicator, and a slider carries
             // the display text. The indicator's missing value is thus the only thing left to
             // refuse.
             return r.window("Mode:", {r.slider(AXValue(3), "3 dB"), r.slider(AXValue(3), std::nullopt), r.indicator(std::nullopt)});
         },
         "absent"},
        {"described indicator", numeric,
         [](Row& r) {
             // The three raw values agree and one display text exists, but on the indicator
             // instead of a slider. It is refused rather than used as the display.
             return r.window("Mode:", {r.slider(AXValue(3), std::nullopt), r.slider(AXValue(3), std::nullopt),
                                       r.indicator(AXValue(3), "3 dB")});
         },
         "ambiguous_display"},
        {"blank description only", numeric,
         [](Row& r) {
             // A description of blanks counts as none, so the row has good raw values but no text
             // to report.
             return r.window("Mode:", {r.slider(AXValue(3), "  "), r.slider(AXValue(3), std::nullopt), r.indicator(AXValue(3))});
         },
         "display_absent"},
        {"raw values differ", numeric,
         [](Row& r) {
             // The raw values are 3, 4 and 3. All three must agree, and a display of "3 dB" that
             // fits two of them does not settle the difference.
             return r.window("Mode:", {r.slider(AXValue(3), "3 dB"), r.slider(AXValue(4), std::nullopt), r.indicator(AXValue(3))});
         },
         "inconsistent_raw_values"},
        {"two controls for a slider row", numeric,
         [](Row& r) { return r.window("Mode:", {r.slider(AXValue(3), "3 dB"), r.indicator(AXValue(3))}); },
         "control_shape_unconfirmed"},
        {"capital S", samples,
         [](Row& r) {
             // The raw values agree and the unit is on Samples, so the capital letter alone causes
             // the refusal. The text must be the count followed by "samples" in lower case.
             return r.window("Delay:", {r.slider(AXValue(512), "512 Samples"), r.slider(AXValue(512), std::nullopt),
                                        r.indicator(AXValue(512))},
                             {r.unitRow(true)});
         },
         "sample_display_mismatch", "Delay:"},
        {"fractional count", samples,
         [](Row& r) {
             // Display and raw values agree on 511.5, yet the read is refused, because a sample
             // count has to be a whole number.
             return r.window("Delay:", {r.slider(AXValue(511.5), "511.5 samples"), r.slider(AXValue(511.5), std::nullopt),
                                        r.indicator(AXValue(511.5))},
                             {r.unitRow(true)});
         },
         "sample_display_mismatch", "Delay:"},
        {"unit on ms", samples,
         [](Row& r) {
             // The delay row equals the one that reads successfully below. Just the unit row
             // differs, so the refusal can come from nothing else.
             return r.window("Delay:", {r.slider(AXValue(512), "512 samples"), r.slider(AXValue(512), std::nullopt),
                                        r.indicator(AXValue(512))},
                             {r.unitRow(false)});
         },
         "samples_unit_not_selected", "Delay:"},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps elements of one window out of the next.
        Row r;
        auto window = c.build(r);
        auto got = P::readValue(c.kind, c.label, window, r.runtime);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().status, c.status) << c.name;
    }
    // 512 samples under "Samples" reads, with the unit row's controls after the row's own.
    Row r;
    auto window = r.window("Delay:", {r.slider(AXValue(512), "512 samples"), r.slider(AXValue(512), std::nullopt),
                                      r.indicator(AXValue(512))},
                           {r.unitRow(true)});
    auto got = P::readValue(samples, "Delay:", window, r.runtime);
    ASSERT_TRUE(got.has_value()) << got.error().status;
    EXPECT_EQ(got->value, P::Value(512.0));
    // Three controls of the delay row plus the two unit radio buttons.
    EXPECT_EQ(got->controls.size(), 5u);
    // The off title selected reads false with the off title as display.
    Row o;
    // The buttons stand in reverse order, "Inv" before "Norm", so the result shows that titles
    // decide and not positions. "Norm" is the off title and is on, which reads as false.
    auto off = P::readValue(pair, "Mode", o.window("Mode:", {o.radio("Inv", AXValue(0)), o.radio("Norm", AXValue(1))}),
                            o.runtime);
    ASSERT_TRUE(off.has_value());
    EXPECT_EQ(off->value, P::Value(false));
    EXPECT_EQ(off->display, "Norm");
}

} // namespace
} // namespace corvane::controlsviewtest
