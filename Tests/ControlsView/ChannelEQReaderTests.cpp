// The Channel EQ's Controls-view reads: one cell into a field record on small fixtures, and the
// eight bands read twice on a simulated Logic Pro (complete; a missing row; a moving value; an
// ended context; the bypass toggle rendered as the plug-in's on state).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Accessibility/AXFixture.hpp"
#include "ControlsView/ControlsViewFixture.hpp"
#include "Corvane/Accessibility/ControlsView/ChannelEQControlsStateReader.hpp"

namespace corvane::controlsviewtest {
namespace {

namespace R = ChannelEQControlsStateReader;
using nlohmann::json;
using platform::AXCall;

// Builds one table cell at a time for readField. The label text is the same in each cell, even
// where a test asks for Slope or On/Off, so the field comes from the label argument and not from
// the text.
struct Cell : testing::AXFixture {
    // Without a description the attribute is left out altogether, which reads as display_absent; a
    // blank one is present and reads as display_malformed.
    AXElement slider(AXValue value, std::optional<AXValue> description) {
        std::map<std::string, AXValue> a{{"AXValue", value}};
        if (description) a["AXValueDescription"] = *description;
        return node("AXSlider", a);
    }
    // The label goes in front of the controls, so cell({}) has text but no control and reads as
    // absent.
    AXElement cell(std::vector<AXElement> controls) {
        controls.insert(controls.begin(), node("AXStaticText", {{"AXValue", AXValue("Peak 1 Gain")}}));
        return node("AXCell", {}, controls);
    }
};

// The label fixes which kind of control will do: Gain takes a slider, Slope a pop-up, On/Off a
// checkbox. Slider text must be a finite number and nothing else ("12.5" gives 12.5, " 12.5" and
// "3 dB" are malformed), while pop-up text is kept with its spaces.
TEST(ChannelEQFieldReader, CellsIntoFieldRecords) {
    struct Case {
        const char* name;
        std::string label;
        std::function<AXElement(Cell&)> build;
        std::string status; // a failure's word, or the record's read_status
        json raw = nullptr;
        // Null is what the record holds when no display text was found, so display_absent needs no
        // value here. Neither raw nor display is compared when the read fails.
        json display = nullptr;
    };
    const std::vector<Case> cases = {
        {"described slider", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue(240), AXValue("0.0 dB"))}); },
         "read", 240.0, "0.0 dB"},
        {"no description", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue(240), std::nullopt)}); },
         "display_absent", 240.0},
        {"blank description", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue(240), AXValue("   "))}); },
         "display_malformed", 240.0, "   "},
        {"text value", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue("12.5"), AXValue("x"))}); }, "read",
         12.5, "x"},
        {"text with a leading space", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue(" 12.5"), AXValue("x"))}); },
         "malformed"},
        {"inf", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue("inf"), AXValue("x"))}); }, "malformed"},
        {"number and unit", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue("3 dB"), AXValue("x"))}); },
         "malformed"},
        {"boolean value", "Gain", [](Cell& c) { return c.cell({c.slider(AXValue(true), AXValue("x"))}); }, "malformed"},
        {"slider and checkbox", "Gain",
         [](Cell& c) { return c.cell({c.slider(AXValue(1), std::nullopt), c.node("AXCheckBox")}); }, "ambiguous"},
        {"only a label", "Gain", [](Cell& c) { return c.cell({}); }, "absent"},
        {"Slope over a slider", "Slope", [](Cell& c) { return c.cell({c.slider(AXValue(1), AXValue("x"))}); },
         "unsupported"},
        {"Frequency over a checkbox", "Frequency",
         [](Cell& c) { return c.cell({c.node("AXCheckBox", {{"AXValue", AXValue(1)}})}); }, "unsupported"},
        {"nested second slider, other value", "Gain",
         [](Cell& c) {
             // Two sliders, one of them nested, are not ambiguous in themselves, but they must
             // agree: 240 against 241 is unstable.
             return c.cell({c.slider(AXValue(240), AXValue("0.0 dB")),
                            c.node("AXGroup", {}, {c.slider(AXValue(241), std::nullopt)})});
         },
         "unstable"},
        {"nested second slider, other description", "Gain",
         [](Cell& c) {
             // Equal values are not enough: 0.0 dB against 0.1 dB is unstable too.
             return c.cell({c.slider(AXValue(240), AXValue("0.0 dB")),
                            c.node("AXGroup", {}, {c.slider(AXValue(240), AXValue("0.1 dB"))})});
         },
         "unstable"},
        {"nested second slider carries the description", "Gain",
         [](Cell& c) {
             // A missing description does not contradict one that is there; the record takes 0.0
             // dB from the nested slider.
             return c.cell({c.slider(AXValue(240), std::nullopt),
                            c.node("AXGroup", {}, {c.slider(AXValue(240), AXValue("0.0 dB"))})});
         },
         "read", 240.0, "0.0 dB"},
        {"three sliders", "Gain",
         [](Cell& c) {
             // A third slider is ambiguous even though all three agree on 1.
             return c.cell({c.slider(AXValue(1), std::nullopt),
                            c.node("AXGroup", {}, {c.slider(AXValue(1), std::nullopt), c.slider(AXValue(1), std::nullopt)})});
         },
         "ambiguous"},
        {"mixed checkbox", "On/Off", [](Cell& c) { return c.cell({c.node("AXCheckBox", {{"AXValue", AXValue(2)}})}); },
         "malformed"},
        {"checkbox on", "On/Off", [](Cell& c) { return c.cell({c.node("AXCheckBox", {{"AXValue", AXValue(1)}})}); },
         "read", true},
        {"pop-up untrimmed", "Slope",
         [](Cell& c) { return c.cell({c.node("AXPopUpButton", {{"AXValue", AXValue(" 12 dB/Oct ")}})}); }, "read",
         " 12 dB/Oct ", " 12 dB/Oct "},
        {"blank pop-up", "Slope", [](Cell& c) { return c.cell({c.node("AXPopUpButton", {{"AXValue", AXValue(" ")}})}); },
         "malformed"},
    };
    for (const auto& c : cases) {
        Cell fixture;
        auto cell = c.build(fixture);
        auto got = R::readField(cell, c.label, fixture.runtime);
        // A failed read has an error and no record, so only the status word can be compared.
        if (!got) {
            EXPECT_EQ(got.error().status, c.status) << c.name;
            continue;
        }
        EXPECT_EQ(got->first["read_status"], c.status) << c.name;
        EXPECT_EQ(got->first["observed_raw"], c.raw) << c.name;
        EXPECT_EQ(got->first["observed_display"], c.display) << c.name;
    }
}

// The failure code decides the word: the same checkbox value is malformed under the first code and
// unreadable under the second.
TEST(ChannelEQFieldReader, StatusesOfFailedReads) {
    Cell c;
    auto box = c.node("AXCheckBox", {{"AXValue", AXValue(1)}});
    auto cell = c.cell({box});
    c.force(AXCall::copyAttributeValue, box, "AXValue", -25212);
    EXPECT_EQ(R::readField(cell, "On/Off", c.runtime).error().status, "malformed");
    // Drops the first forced status, so that only the second is in force for the next read.
    c.tree->clearForcedStatuses();
    c.force(AXCall::copyAttributeValue, box, "AXValue", -25204);
    EXPECT_EQ(R::readField(cell, "On/Off", c.runtime).error().status, "unreadable");
    // A child whose role has no value ends the read even beside a valid control.
    Cell d;
    auto odd = d.node("AXGroup");
    auto cell2 = d.cell({odd, d.slider(AXValue(1), AXValue("x"))});
    d.force(AXCall::copyAttributeValue, odd, "AXRole", -25212);
    EXPECT_EQ(R::readField(cell2, "Gain", d.runtime).error().status, "malformed");
}

TEST(ChannelEQStateRead, EightBandsRawAndDisplayComplete) {
    ControlsSim sim;
    const auto window = sim.openEditor(channelEQ);
    // Puts this plug-in's editor into Controls view, keyed by track id and plug-in. Without this
    // entry the rows read as absent, as the last test shows.
    sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, channelEQ}); });
    auto result = R::read(sim.el(window), sim.logic.ax,
                          R::heldEditorProof([] { return true; }, sim.held(channelEQ, kChannelEQ), sim.el(window), sim.logic));
    EXPECT_EQ(result["complete"], true) << result["partial_reasons"].dump();
    ASSERT_EQ(result["bands"].size(), 8u);
    const auto& lowCut = result["bands"][0];
    EXPECT_EQ(lowCut["band"], 1);
    EXPECT_EQ(lowCut["filter_role"], "highPass");
    // A field that a band does not have is not_applicable and does not count against complete: Low
    // Cut has no gain, Peak 2 no slope.
    EXPECT_EQ(lowCut["gain"]["read_status"], "not_applicable");
    EXPECT_EQ(lowCut["slope"]["observed_raw"], "12 dB/Oct");
    EXPECT_EQ(lowCut["enabled"]["observed_raw"], false);
    // The array starts at 0 while band counts from 1, so index 3 is the fourth band.
    const auto& peak2 = result["bands"][3];
    EXPECT_EQ(peak2["name"], "Peak 2");
    EXPECT_EQ(peak2["slope"]["read_status"], "not_applicable");
    EXPECT_EQ(peak2["gain"]["observed_raw"], 240.0);
    EXPECT_EQ(peak2["gain"]["observed_display"], "240 dB");
    EXPECT_EQ(result["bands"][7]["filter_role"], "lowPass");
    // The editor's toggle is on while the plug-in runs; bypass is its negation.
    EXPECT_EQ(result["plugin_enabled"]["observed_raw"], true);
    EXPECT_EQ(result["plugin_bypass"]["observed_raw"], false);
    EXPECT_EQ(result["plugin_bypass"]["derived_from"], "host_plugin_enabled");
    // The fields are read one after another, in two samples, so even a complete result does not
    // claim to show a single instant.
    EXPECT_EQ(result["snapshot_atomic"], false);
    // Reading must not operate the plug-in, so the simulator may have no action on record.
    EXPECT_TRUE(sim.actions->empty());
}

TEST(ChannelEQStateRead, MissingMovingAndEndedAreReported) {
    struct Case {
        const char* name;
        std::function<void(simlogic::ControlsViewFaults&)> fault;
        // False lets the first 20 proofs pass and fails the 21st, which is asked once both samples
        // are done.
        bool liveAfterSampling;
        // Only the start of the list is compared; count covers the rest. Two tables make 32
        // reasons, four to a band on average, and an ended context puts its own reason in front of
        // those for 33.
        std::vector<std::string> reasons; // expected leading reasons
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"missing row", [](auto& f) { f.missingRows = {"Peak 2 Gain"}; }, true, {"Peak 2.gain:absent"}, 1},
        {"moving value", [](auto& f) { f.movingRows = {"Peak 3 Frequency"}; }, true, {"Peak 3.frequency:unstable"}, 1},
        {"duplicate row", [](auto& f) { f.duplicateRows = {"Low Cut On/Off"}; }, true, {"Low Cut.enabled:ambiguous"}, 1},
        {"two tables", [](auto& f) { f.twoTables = true; }, true, {"Low Cut.frequency:ambiguous"}, 32},
        {"context ended after sampling", {}, false, {"context_ended", "Low Cut.frequency:context_ended"}, 33},
    };
    for (const auto& c : cases) {
        ControlsSim sim;
        const auto window = sim.openEditor(channelEQ);
        sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, channelEQ}); });
        // The ended-context case has an empty function here, and calling that would throw.
        if (c.fault) sim.faults(c.fault);
        int proofs = 0;
        // The read asks ten times in each sample, then once more: 1 to 10, 11 to 20, and 21. The
        // counter is captured by reference, so copies of the proof still share one count.
        auto proof = [&] { return ++proofs <= 20 || c.liveAfterSampling; };
        auto result = R::read(sim.el(window), sim.logic.ax, proof);
        EXPECT_EQ(result["complete"], false) << c.name;
        const auto& reasons = result["partial_reasons"];
        ASSERT_EQ(reasons.size(), c.count) << c.name << ": " << reasons.dump();
        for (std::size_t i = 0; i < c.reasons.size(); ++i) EXPECT_EQ(reasons[i], c.reasons[i]) << c.name;
        // The count is the same for each fault, so a failed field neither cuts the sampling short
        // nor adds a proof. If the read asks more or less often, the 20 above and the 11 in the
        // next test must change with it.
        EXPECT_EQ(proofs, 21) << c.name;
    }
}

// Here the two samples are compared with each other: the first sees 240, the second 300. In the
// moving-value case above, the fault is set before the read begins.
TEST(ChannelEQStateRead, AValueMovingBetweenTheSamplesIsUnstable) {
    ControlsSim sim;
    const auto window = sim.openEditor(channelEQ);
    sim.app().mutate([&](simlogic::Model& m) { m.mixer.controlsView.controls.insert({m.tracks[0].id, channelEQ}); });
    int proofs = 0;
    // The first proof of the second sample moves Peak 2's gain; each sample alone reads it steadily.
    auto proof = [&] {
        // The change has to fall between the samples. Made during the first one, it could land
        // before the gain is read there, and both samples would then agree on 300.
        if (++proofs == 11)
            sim.app().mutate([](simlogic::Model& m) {
                m.mixer.controlsView.values[{m.tracks[0].id, channelEQ}]["Peak 2 Gain"] = 300;
            });
        return true;
    };
    auto result = R::read(sim.el(window), sim.logic.ax, proof);
    EXPECT_EQ(result["complete"], false);
    // The whole list is compared, so the other fields must stay steady.
    EXPECT_EQ(result["partial_reasons"], json::array({"Peak 2.gain:unstable"}));
    EXPECT_EQ(result["bands"][3]["gain"]["read_status"], "unstable");
}

// The editor is not switched to Controls view, so the rows are absent while the proof keeps
// holding. Reasons follow the order of the bands, which puts the last field of High Cut at index
// 31. The plug-in's toggle does not depend on those rows and is still read.
TEST(ChannelEQStateRead, EditorViewReadsAbsentButStillTheToggle) {
    ControlsSim sim;
    const auto window = sim.openEditor(channelEQ);
    auto result = R::read(sim.el(window), sim.logic.ax, [] { return true; });
    EXPECT_EQ(result["partial_reasons"].size(), 32u);
    EXPECT_EQ(result["partial_reasons"][31], "High Cut.enabled:absent");
    EXPECT_EQ(result["plugin_enabled"]["read_status"], "read");
}

} // namespace
} // namespace corvane::controlsviewtest
