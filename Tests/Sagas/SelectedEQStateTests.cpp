// The selected Channel EQ steps at run time: the insert binding, the one clean verified read accepted
// as a before-state or read-back, and the comparison under the step's unit.

#include "Corvane/Sagas/Plugins/SelectedEQState.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

// Shared by the issued insert and the answer's target_identity, so the clean case agrees on the
// plug-in by construction; a case that wants a mismatch names the compressor id instead.
const std::string selectedEQPlugin = "logic.stock.effect.channel_eq";

// Builds the one step these tests bend. Its inverse is the same operation with "value" as the
// parameter to replace. Both numbers are written as floating point, and the last checks in this
// file depend on that for expected_before.
SagaStep selectedEQStateStep(std::optional<std::string> reference, const char* parameter = "frequency",
                             const char* unit = "Hz") {
    SagaStep step;
    step.operationID = OperationID::pluginsSetEQBandVerified;
    // An absent reference leaves targetRef unset instead of holding an empty string, which is what
    // the "no reference" binding case needs.
    if (reference) step.targetRef = TargetReference{*reference};
    step.params = {{"band", "Peak 1"}, {"parameter", parameter}, {"value", 1200.0}, {"expected_before", 500.0}};
    // A null unit leaves the key out of params altogether, so the comparison sees a step without a
    // unit, not one whose unit is JSON null.
    if (unit) step.params["unit"] = unit;
    step.expectedInverse = {OperationID::pluginsSetEQBandVerified, "value"};
    return step;
}

// A clean read of track 1, insert 2, with one change merged in.
json selectedEQAnswer(json change = json::object()) {
    // Raw value and display are two separate readings of the same control. The tests expect the
    // raw 640 as the state's value and "1200 Hz" as its hostDisplay. The raw value is an integer
    // here on purpose: the state must still hold it as floating point.
    json band{{"name", "Peak 1"},
              {"frequency",
               {{"read_status", "read"},
                {"raw_unit", "raw_ax_value"},
                {"display_read_status", "read"},
                {"observed_raw", 640},
                {"observed_display", "1200 Hz"}}}};
    // Peak 1 sits second, after a Low Cut band without a frequency, so a reader that took the
    // first band instead of looking it up by name would find nothing to read.
    json answer{{"success", true},
                {"verified", true},
                {"state", "A"},
                {"complete", true},
                {"write_attempted", false},
                {"observation_scope", "current_insert_eight_band_raw_and_host_display"},
                {"target_identity", {{"plugin_id", selectedEQPlugin}, {"track_index", 1}, {"insert", 2}}},
                {"bands", json::array({json{{"name", "Low Cut"}}, band})}};
    // A merge patch merges objects key by key but replaces arrays whole. A change of
    // {"target_identity": {"insert": 3}} therefore keeps track_index 1 and the plug-in id, while a
    // change to "bands" drops both original bands.
    answer.merge_patch(change);
    return answer;
}

// Index 1 is Peak 1 in the clean answer. The change is merged into that frequency entry, so a case
// alters one reading and keeps the other four.
json selectedEQFrequency(json change) {
    auto frequency = selectedEQAnswer()["bands"][1]["frequency"];
    frequency.merge_patch(change);
    return frequency;
}

// Because a merge patch cannot reach inside an array, a case that alters one reading has to supply
// the complete band list, here Peak 1 alone.
json selectedEQBands(json frequency) {
    return json::array({json{{"name", "Peak 1"}, {"frequency", std::move(frequency)}}});
}

TEST(SelectedEQBinding, BindsOnlyAChannelEQInsertOfASavedProject) {
    struct Case {
        const char* name;
        // A function and not a string, because a reference is issued by a registry and each case
        // builds its own rig: the reference has to come from the same registry that resolves it.
        std::function<std::optional<std::string>(SagaRegistryRig&)> reference;
        bool binds;
    };
    // The first two cases differ in the plug-in id alone, so the insert's position is not enough
    // to bind. The unknown reference has the look of an insert reference, but this rig's registry
    // never issued it.
    const std::vector<Case> cases = {
        {"a Channel EQ insert", [](SagaRegistryRig& r) { return r.insert(1, 2, selectedEQPlugin); }, true},
        {"a Compressor insert", [](SagaRegistryRig& r) { return r.insert(1, 2, "logic.stock.effect.compressor"); }, false},
        {"a track", [](SagaRegistryRig& r) { return r.track(1); }, false},
        {"no reference", [](SagaRegistryRig&) { return std::optional<std::string>(); }, false},
        {"an unknown reference", [](SagaRegistryRig&) { return std::string("ins_0F1E2D3C-0000-4000-8000-000000000009"); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRegistryRig rig;
        auto bound = resolveSelectedEQBinding(selectedEQStateStep(c.reference(rig)), *rig.registry);
        ASSERT_EQ(bound.has_value(), c.binds);
        if (bound) {
            // The 2 is the insert passed to rig.insert(1, 2), not the track. The binding also
            // carries the project that was current when it was resolved.
            EXPECT_EQ(bound->binding.pluginInsertIndex, 2);
            EXPECT_EQ(bound->project, *rig.registry->currentProjectDescriptor());
        }
    }
    // The same insert call that binds in the first case fails here; the one difference is that the
    // rig is built without a value for its constructor argument.
    SagaRegistryRig unsaved(std::nullopt);
    EXPECT_FALSE(resolveSelectedEQBinding(selectedEQStateStep(unsaved.insert(1, 2, selectedEQPlugin)), *unsaved.registry));
}

TEST(SelectedEQRead, AcceptsOnlyACleanReadOfTheBoundInsert) {
    struct Case {
        const char* name;
        json answer;
        // The value the state must hold, or nothing when the answer has to be refused.
        std::optional<double> raw;
    };
    // Each case departs from the clean answer in one respect. A cleanup flag may be missing or
    // false but not true, and "complete" must be a real Boolean, so 1 fails. The raw range
    // includes its top: 1050 passes, 1050.5 does not. "1.2 kHz" is refused although it means the
    // same frequency as "1200 Hz", and two Peak 1 bands are refused because neither can be
    // preferred.
    const std::vector<Case> cases = {
        {"a clean read", selectedEQAnswer(), 640.0},
        {"editor cleanup observed", selectedEQAnswer({{"editor_cleanup_unobserved", false}}), 640.0},
        {"State B", selectedEQAnswer({{"state", "B"}}), std::nullopt},
        {"incomplete", selectedEQAnswer({{"complete", false}}), std::nullopt},
        {"complete as 1", selectedEQAnswer({{"complete", 1}}), std::nullopt},
        {"a write attempted", selectedEQAnswer({{"write_attempted", true}}), std::nullopt},
        {"another scope", selectedEQAnswer({{"observation_scope", "current_insert"}}), std::nullopt},
        {"editor cleanup unobserved", selectedEQAnswer({{"editor_cleanup_unobserved", true}}), std::nullopt},
        {"the plug-in view left changed", selectedEQAnswer({{"plugin_view_left_changed", true}}), std::nullopt},
        {"another track", selectedEQAnswer({{"target_identity", {{"track_index", 2}}}}), std::nullopt},
        {"another insert", selectedEQAnswer({{"target_identity", {{"insert", 3}}}}), std::nullopt},
        {"another plug-in", selectedEQAnswer({{"target_identity", {{"plugin_id", "logic.stock.effect.compressor"}}}}),
         std::nullopt},
        {"no Peak 1 band", selectedEQAnswer({{"bands", json::array({json{{"name", "Peak 2"}}})}}), std::nullopt},
        {"two Peak 1 bands",
         selectedEQAnswer({{"bands", json::array({selectedEQBands(selectedEQFrequency(json::object()))[0],
                                                  selectedEQBands(selectedEQFrequency(json::object()))[0]})}}),
         std::nullopt},
        {"raw at the top of the range", selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"observed_raw", 1050}}))}}),
         1050.0},
        {"raw past it", selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"observed_raw", 1050.5}}))}}),
         std::nullopt},
        {"raw as text", selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"observed_raw", "640"}}))}}),
         std::nullopt},
        {"a display in kHz",
         selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"observed_display", "1.2 kHz"}}))}}),
         std::nullopt},
        {"a display not read",
         selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"display_read_status", "unread"}}))}}),
         std::nullopt},
        {"another raw unit", selectedEQAnswer({{"bands", selectedEQBands(selectedEQFrequency({{"raw_unit", "Hz"}}))}}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SagaRegistryRig rig;
        // Track 1 and insert 2 match the clean answer's target_identity; changing either number
        // here would turn the accepted cases into refusals.
        auto step = selectedEQStateStep(rig.insert(1, 2, selectedEQPlugin));
        json asked;
        int reads = 0;
        auto read = [&](const json& params) {
            asked = params;
            reads += 1;
            return ToolResult{c.answer.dump(), {}, false};
        };
        auto state = readSelectedEQState(step, *rig.registry, read, Date{});
        // Exactly one read even when the answer is refused: a bad answer is not retried.
        EXPECT_EQ(reads, 1);
        // The request names the insert and nothing else. Band and parameter are picked out of the
        // answer afterwards.
        EXPECT_EQ(asked, (json{{"target_ref", step.targetRef->rawValue}}));
        EXPECT_EQ(state.has_value(), c.raw.has_value());
        if (!state || !c.raw) continue;
        // JSON numbers compare by value across integer and floating point, so this would pass for
        // an integer 640 too; the next check pins the type.
        EXPECT_EQ(state->value, json(*c.raw));
        EXPECT_TRUE(state->value.is_number_float());
        ASSERT_TRUE(state->read.has_value());
        EXPECT_EQ(state->read->hostDisplay, "1200 Hz");
        EXPECT_EQ(state->read->field, "peak_1_frequency");
        // The index in the locator is the insert's track, 1, not its insert slot, 2.
        EXPECT_EQ(state->evidence, "ax_live tracks[1].peak_1_frequency (plugin_parameter)");
    }
}

TEST(SelectedEQRead, NothingWhenTheProjectChangesDuringTheRead) {
    SagaRegistryRig rig;
    auto step = selectedEQStateStep(rig.insert(1, 2, selectedEQPlugin));
    // The project changes inside the read and the answer is still a clean one, so the refusal has
    // to come from looking at the project again after the read returns.
    auto read = [&](const json&) {
        ProjectInfo other;
        other.name = "Other";
        other.filePath = "/Users/demo/Other.logicx";
        rig.registry->noteProjectIdentity(other, rig.registry->snapshot(), [] { return false; });
        return ToolResult{selectedEQAnswer().dump(), {}, false};
    };
    EXPECT_FALSE(readSelectedEQState(step, *rig.registry, read, Date{}).has_value());
    // Without a parameter the step reads nothing at all.
    auto noParameter = step;
    noParameter.params.erase("parameter");
    int reads = 0;
    // The answer offered here would be a clean one, so the counter is what shows that the step
    // stopped before asking.
    EXPECT_FALSE(readSelectedEQState(noParameter, *rig.registry, [&](const json&) {
                     reads += 1;
                     return ToolResult{selectedEQAnswer().dump(), {}, false};
                 }, Date{}).has_value());
    EXPECT_EQ(reads, 0);
}

TEST(SelectedEQComparison, ComparesTheDisplayInTheStepsUnitOrTheRawValue) {
    // The raw number goes into both the state's value and the read's observed field, while the
    // display travels separately. A case can thus make the two disagree, as 200 and "-3.5 dB" do.
    auto readback = [](double raw, std::optional<std::string> display) {
        SagaReadEvidence read;
        read.readSource = SagaReadSource::axPluginParameter;
        read.trackIndex = 1;
        read.field = "peak_1_gain";
        read.observed = raw;
        read.hostDisplay = std::move(display);
        return ObservedState{raw, read.locator(), read};
    };
    struct Case {
        const char* name;
        std::optional<ObservedState> readback;
        json desired;
        const char* unit;
        bool equal;
        // What the evidence reports as seen: filled in even when the values differ, empty when
        // nothing could be read in the step's unit.
        std::optional<json> observed;
    };
    // With unit dB the display is parsed: "-3.4 dB" gives -3.4, reported but unequal to -3.5,
    // while "-3.5 Hz" gives nothing. With raw_ax_value the display is ignored and 200.0 is
    // compared. An integer 200 does not equal it, so the comparison is strict about the number's
    // type as well as its value.
    const std::vector<Case> cases = {
        {"a gain shown in dB", readback(200, "-3.5 dB"), -3.5, "dB", true, json(-3.5)},
        {"a gain shown otherwise", readback(200, "-3.4 dB"), -3.5, "dB", false, json(-3.4)},
        {"a display in another unit", readback(200, "-3.5 Hz"), -3.5, "dB", false, std::nullopt},
        {"no display", readback(200, std::nullopt), -3.5, "dB", false, std::nullopt},
        {"a raw compensation", readback(200.0, "-3.5 dB"), 200.0, "raw_ax_value", true, json(200.0)},
        {"a raw compensation against an integer", readback(200.0, "-3.5 dB"), 200, "raw_ax_value", false, json(200.0)},
        {"no unit", readback(200, "-3.5 dB"), -3.5, nullptr, false, std::nullopt},
        {"no read-back", std::nullopt, -3.5, "dB", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "ins_A" was never issued by a registry; the comparison takes none and works from the
        // read-back, the desired value and the step alone.
        auto step = selectedEQStateStep("ins_A", "gain", c.unit);
        auto evidence = parameterStepComparison(c.readback, c.desired, step);
        EXPECT_EQ(evidence.equal, c.equal);
        EXPECT_EQ(evidence.observed, c.observed);
        // The comparator and the step's unit are reported in every case, including those with no
        // read-back to compare.
        EXPECT_EQ(evidence.comparator.rawValue(), "exact");
        EXPECT_EQ(evidence.unit, c.unit ? std::optional<std::string>(c.unit) : std::nullopt);
    }
    auto step = selectedEQStateStep("ins_A");
    // The step expects 500.0 before the write. A floating-point 500.0 matches, an integer 500 does
    // not, and a missing read never counts as a match.
    EXPECT_TRUE(beforeStateMatchesExpected(ObservedState{500.0, "e", std::nullopt}, step));
    EXPECT_FALSE(beforeStateMatchesExpected(ObservedState{500, "e", std::nullopt}, step));
    EXPECT_FALSE(beforeStateMatchesExpected(std::nullopt, step));
}

} // namespace
} // namespace corvane
