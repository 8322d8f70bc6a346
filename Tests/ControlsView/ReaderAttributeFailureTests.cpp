// The Controls-view parameter reader's attribute failures on small fixture rows: a read that fails
// for a reason other than "nothing there" is "unreadable" wherever it happens, a value of the wrong
// type is "malformed", and a sample count whose "Unit:" row changed between its two readings is
// "unstable_units".

#include <gtest/gtest.h>

#include <limits>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"

namespace corvane::controlsviewtest {
namespace {

namespace P = ControlsViewParameterReader;

// These are macOS AXError codes, and the table below sorts them into two groups. This one is a
// read that failed and gives "unreadable". The next two mean that nothing is there, and the word
// they give depends on the control and the attribute.
constexpr std::int32_t kCannotComplete = -25204;
constexpr std::int32_t kNoValue = -25212;
constexpr std::int32_t kUnsupported = -25205;

// One labelled row in a Controls table, built from its controls, with an optional "Unit:" row.
struct AttributeRow : testing::AXFixture {
    // Makes a leaf element. The row's controls stand side by side in one cell, with no nesting
    // between them.
    AXElement control(const std::string& role, std::map<std::string, AXValue> attributes) {
        return node(role, std::move(attributes));
    }
    // Builds a window that holds one table, whose first row has a single cell with the label
    // followed by the controls in the order given. The "Unit:" cell, when there is one, gets a
    // second row of its own.
    AXElement window(const std::string& label, const std::vector<AXElement>& controls,
                     std::optional<AXElement> unitCell = std::nullopt) {
        auto cells = controls;
        // The label goes in front of a copy, so the caller's vector keeps its indices:
        // `controls[0]` is still the first control, although it is the second child of the cell.
        cells.insert(cells.begin(), node("AXStaticText", {{"AXValue", AXValue(label)}}));
        std::vector<AXElement> rows{node("AXRow", {}, {node("AXCell", {}, cells)})};
        // The cell arrives already built, so a test can keep a handle on it and replace its
        // children later.
        if (unitCell) rows.push_back(node("AXRow", {}, {*unitCell}));
        return node("AXWindow", {}, {node("AXTable", {}, rows)});
    }
    AXElement unitRadio(const std::string& title, bool on) {
        return control("AXRadioButton", {{"AXTitle", AXValue(title)}, {"AXValue", AXValue(on ? 1 : 0)}});
    }
    // The text comes first and the radio buttons after it, in the caller's order. The sample count
    // test relies on that order when it checks the controls of a reading.
    AXElement unitCell(const std::vector<AXElement>& radios) {
        std::vector<AXElement> cells{node("AXStaticText", {{"AXValue", AXValue("Unit:")}})};
        cells.insert(cells.end(), radios.begin(), radios.end());
        return node("AXCell", {}, cells);
    }
};

// Counts the reads of `attribute` of `element` and runs `then` once, right after read number `after`.
struct ReadHook {
    // The count is shared, not copied: the wrapped functions and every copy of `runtime` add to
    // the same number, and the owner of the hook can read it afterwards.
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    AXHelpers::Runtime runtime;
    // `after` counts from 1. With -1 the hook only counts, because the count is raised before it
    // is compared and so never equals -1.
    ReadHook(AXHelpers::Runtime inner, AXElement element, std::string attribute, int after, std::function<void()> then) {
        // Everything is captured by value, so the wrapped functions do not depend on this object
        // staying alive. The count goes up only when both element and attribute match, and testing
        // for equality rather than "at least" is what makes `then` run once.
        auto hook = [reads = reads, element, attribute, after, then](const AXElement& e, std::string_view a) {
            if (e == element && a == attribute && ++*reads == after && then) then();
        };
        // Starting from a full copy leaves the rest of the runtime as it was; only the two
        // attribute reads below are replaced.
        runtime = inner;
        // A read function that is not set in `inner` stays unset rather than being wrapped around
        // nothing.
        if (auto read = inner.attributeValueResult)
            runtime.attributeValueResult = [read, hook](const AXElement& e, std::string_view a) {
                // The value is fetched before the hook runs, so the read that triggers the change
                // still returns the old value. The first read to see the change is the next one.
                auto result = read(e, a);
                hook(e, a);
                return result;
            };
        // This wrapper uses the same hook and therefore the same count, so `after` refers to reads
        // through either function taken together.
        if (auto read = inner.attributeValue)
            runtime.attributeValue = [read, hook](const AXElement& e, std::string_view a) {
                auto result = read(e, a);
                hook(e, a);
                return result;
            };
    }
};

// A role that changes after the row lookup has read it for the last time, before the reader reads it
// (the reader reads each control's role once, after the lookup): the reads of a passing read are
// counted first.
std::expected<P::Reading, P::ReadFailure> readWithRoleChangedForTheReader(const P::Kind& kind, const std::string& label,
                                                                          const AXElement& window,
                                                                          const AXHelpers::Runtime& runtime,
                                                                          const AXElement& control,
                                                                          const std::function<void()>& change) {
    // A counting pass only: -1 never matches and there is no action to run.
    ReadHook counting(runtime, control, "AXRole", -1, {});
    // The row has to read well here, or the count would stop short of the reader's own read. This
    // is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(P::readValue(kind, label, window, counting.runtime).has_value());
    // The change runs right after the last read but one, so the last read alone sees it. With
    // three role reads counted, it runs after the second and the third gets the new role. At least
    // two reads are needed: with one, `after` would be 0 and never match.
    ReadHook changing(runtime, control, "AXRole", *counting.reads - 1, change);
    return P::readValue(kind, label, window, changing.runtime);
}

TEST(ControlsViewAttributeFailures, EveryAttributeReadFailsAsUnreadableOrNothingThere) {
    const P::Kind numeric = P::NumericDisplay{};
    const P::Kind pair = P::RadioPair{"Norm", "Inv"};
    const P::Kind popup = P::PopupSelection{{"Bandpass", "Band Reject"}};
    struct Case {
        const char* name;
        P::Kind kind;
        // Indexes the vector of controls built below, without the label. For the numeric row, 0 is
        // the slider with the description, 1 the plain slider and 2 the value indicator.
        std::size_t control;   // which control of the row the status is forced on
        std::string attribute; // and for which attribute
        std::int32_t status;
        std::string word;
    };
    // The same status can lead to different words. kNoValue on a slider's value is "absent", on
    // the description "display_absent", on a role "control_shape_unconfirmed" and on the pop-up's
    // value "popup_selection_unknown".
    const std::vector<Case> cases{
        {"a slider's role", numeric, 0, "AXRole", kCannotComplete, "unreadable"},
        {"a slider's value", numeric, 1, "AXValue", kCannotComplete, "unreadable"},
        {"the indicator's value", numeric, 2, "AXValue", kCannotComplete, "unreadable"},
        {"a slider's value description", numeric, 0, "AXValueDescription", kCannotComplete, "unreadable"},
        {"a radio button's title", pair, 1, "AXTitle", kCannotComplete, "unreadable"},
        {"a radio button's state", pair, 0, "AXValue", kCannotComplete, "unreadable"},
        {"the pop-up's value", popup, 0, "AXValue", kCannotComplete, "unreadable"},
        // Nothing there is not a failed read.
        {"a slider's value not there", numeric, 1, "AXValue", kNoValue, "absent"},
        {"a slider's value unsupported", numeric, 1, "AXValue", kUnsupported, "absent"},
        {"the describing slider's description not there", numeric, 0, "AXValueDescription", kNoValue, "display_absent"},
        {"a radio button's title unsupported", pair, 1, "AXTitle", kUnsupported, "radio_titles_unconfirmed"},
        {"a role not there", numeric, 0, "AXRole", kNoValue, "control_shape_unconfirmed"},
        {"the pop-up's value not there", popup, 0, "AXValue", kNoValue, "popup_selection_unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps a status forced in one case from reaching the next.
        AttributeRow r;
        std::vector<AXElement> controls;
        if (std::holds_alternative<P::NumericDisplay>(c.kind)) {
            // All three controls agree on 3 and only the first one has a description, which is why
            // the description cases force their status on control 0.
            controls = {r.control("AXSlider", {{"AXValue", AXValue(3)}, {"AXValueDescription", AXValue("3 dB")}}),
                        r.control("AXSlider", {{"AXValue", AXValue(3)}}),
                        r.control("AXValueIndicator", {{"AXValue", AXValue(3)}})};
        } else if (std::holds_alternative<P::RadioPair>(c.kind)) {
            // The titles are those of the pair asked for, and exactly one button is on.
            controls = {r.control("AXRadioButton", {{"AXTitle", AXValue("Norm")}, {"AXValue", AXValue(1)}}),
                        r.control("AXRadioButton", {{"AXTitle", AXValue("Inv")}, {"AXValue", AXValue(0)}})};
        } else {
            controls = {r.control("AXPopUpButton", {{"AXValue", AXValue("Bandpass")}})};
        }
        auto window = r.window("Mode:", controls);
        // The row as built reads.
        ASSERT_TRUE(P::readValue(c.kind, "Mode:", window, r.runtime).has_value());
        const auto broken = controls.at(c.control);
        // Forcing is wrapped in a function because the two branches below need it at different
        // moments: at once, or in the middle of a read.
        auto force = [&r, broken, &c] { r.force(platform::AXCall::copyAttributeValue, broken, c.attribute, c.status); };
        std::expected<P::Reading, P::ReadFailure> got;
        // The row lookup reads roles as well, so a status forced from the start would meet the
        // lookup first. The other attributes can be forced before the read begins.
        if (c.attribute == "AXRole") {
            got = readWithRoleChangedForTheReader(c.kind, "Mode:", window, r.runtime, broken, force);
        } else {
            force();
            got = P::readValue(c.kind, "Mode:", window, r.runtime);
        }
        // This has to stop the test on failure, since `error()` may not be called on a result that
        // holds a value.
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().status, c.word);
    }
}

TEST(ControlsViewAttributeFailures, AValueOfTheWrongTypeIsMalformed) {
    struct Case {
        const char* name;
        // A function instead of a finished window, because elements are made by the fixture and
        // each case gets its own fixture in the loop.
        std::function<AXElement(AttributeRow&)> build;
        P::Kind kind;
        std::optional<P::Value> value; // none: "malformed"
    };
    const P::Kind numeric = P::NumericDisplay{};
    // A slider row whose controls all carry `raw` as their value.
    auto sliders = [](AXValue raw, AXValue description = AXValue("3 dB")) {
        // The raw value and the description are copied into the builder, which runs long after
        // this call has returned. All three controls get the same raw value, so a refusal cannot
        // come from controls that disagree.
        return [raw, description](AttributeRow& r) {
            return r.window("Gain:", {r.control("AXSlider", {{"AXValue", raw}, {"AXValueDescription", description}}),
                                      r.control("AXSlider", {{"AXValue", raw}}),
                                      r.control("AXValueIndicator", {{"AXValue", raw}})});
        };
    };
    // The number 3.5 and the text "3.5" both read as 3.5. Text has to be a number from its first
    // character to its last, so " 3" and "3 dB" are refused, and so are "inf" and NaN.
    const std::vector<Case> cases{
        {"numbers as numbers", sliders(AXValue(3.5)), numeric, P::Value(3.5)},
        {"numbers as text", sliders(AXValue("3.5")), numeric, P::Value(3.5)},
        {"a Boolean for a number", sliders(AXValue(true)), numeric, std::nullopt},
        {"text that is no number", sliders(AXValue("3 dB")), numeric, std::nullopt},
        {"a number after a blank", sliders(AXValue(" 3")), numeric, std::nullopt},
        {"an infinite number", sliders(AXValue("inf")), numeric, std::nullopt},
        {"not a number", sliders(AXValue(std::numeric_limits<double>::quiet_NaN())), numeric, std::nullopt},
        {"an element for a number", [sliders](AttributeRow& r) { return sliders(AXValue(r.node("AXGroup")))(r); }, numeric,
         std::nullopt},
        {"a number for a description", sliders(AXValue(3), AXValue(3)), numeric, std::nullopt},
        {"a number for a radio title",
         [](AttributeRow& r) {
             return r.window("Mode:", {r.control("AXRadioButton", {{"AXTitle", AXValue(1)}, {"AXValue", AXValue(1)}}),
                                       r.control("AXRadioButton", {{"AXTitle", AXValue("Inv")}, {"AXValue", AXValue(0)}})});
         },
         P::RadioPair{"Norm", "Inv"}, std::nullopt},
        {"a number for the pop-up's value",
         [](AttributeRow& r) { return r.window("Mode:", {r.control("AXPopUpButton", {{"AXValue", AXValue(1)}})}); },
         P::PopupSelection{{"Bandpass", "Band Reject"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttributeRow r;
        auto window = c.build(r);
        // Has to match the label the builder used: the slider rows are built as "Gain:", the radio
        // and pop-up rows as "Mode:".
        const std::string label = std::holds_alternative<P::NumericDisplay>(c.kind) ? "Gain:" : "Mode:";
        auto got = P::readValue(c.kind, label, window, r.runtime);
        if (c.value) {
            ASSERT_TRUE(got.has_value()) << got.error().status;
            EXPECT_EQ(got->value, *c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().status, "malformed");
        }
    }
    // A role that turned into a number once the row lookup had found the control.
    AttributeRow r;
    // Kept by name because its role is changed further down, while the other two controls are
    // never touched again.
    auto odd = r.control("AXSlider", {{"AXValue", AXValue(3)}, {"AXValueDescription", AXValue("3 dB")}});
    auto window = r.window("Gain:", {odd, r.control("AXSlider", {{"AXValue", AXValue(3)}}),
                                     r.control("AXValueIndicator", {{"AXValue", AXValue(3)}})});
    // The role cannot be a number from the start, as the lookup has to find the control first. The
    // change therefore waits for the last role read but one.
    auto got = readWithRoleChangedForTheReader(numeric, "Gain:", window, r.runtime, odd,
                                               [&] { r.tree->setAttribute(odd, "AXRole", AXValue(7)); });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().status, "malformed");
}

// The sample count reads its "Unit:" row before and after its sliders; the row a hand changed in
// between (its selection, or the controls themselves) makes the reading unstable.
TEST(ControlsViewAttributeFailures, AUnitRowThatChangedBetweenItsTwoReadingsIsUnstable) {
    struct Case {
        const char* name;
        std::function<void(AttributeRow&, const AXElement& cell, const std::vector<AXElement>& radios)> change;
        std::string word; // empty: the count reads
    };
    // In the last case the new buttons have the same titles and the same states as the old ones.
    // The reading is still unstable, so the comparison covers which elements were read and not
    // just which unit is selected.
    const std::vector<Case> cases{
        {"nothing changes", {}, ""},
        {"the unit switched to ms",
         [](AttributeRow& r, const AXElement&, const std::vector<AXElement>& radios) {
             r.tree->setAttribute(radios[0], "AXValue", AXValue(1));
             r.tree->setAttribute(radios[1], "AXValue", AXValue(0));
         },
         "unstable_units"},
        {"the unit buttons rebuilt alike",
         [](AttributeRow& r, const AXElement& cell, const std::vector<AXElement>&) {
             r.tree->setChildren(cell, {r.node("AXStaticText", {{"AXValue", AXValue("Unit:")}}),
                                        r.unitRadio("ms", false), r.unitRadio("Samples", true)});
         },
         "unstable_units"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AttributeRow r;
        // "Samples" is on at the start, which is the unit the count needs. The second case moves
        // the selection to "ms".
        std::vector<AXElement> radios{r.unitRadio("ms", false), r.unitRadio("Samples", true)};
        auto cell = r.unitCell(radios);
        // Held by name because the hook below watches this slider's description; the other
        // controls of the row have none.
        auto describing = r.control("AXSlider", {{"AXValue", AXValue(512)}, {"AXValueDescription", AXValue("512 samples")}});
        auto window = r.window("Delay:",
                               {describing, r.control("AXSlider", {{"AXValue", AXValue(512)}}),
                                r.control("AXValueIndicator", {{"AXValue", AXValue(512)}})},
                               cell);
        // The change lands while the sliders are read: after the first "Unit:" reading, before the second.
        auto changed = std::make_shared<bool>(false);
        // Runs after the first read of the description, and that read still returns "512 samples".
        // The flag is set even when the case changes nothing, so the check on the timing holds for
        // the plain case too.
        ReadHook hook(r.runtime, describing, "AXValueDescription", 1, [&, changed] {
            *changed = true;
            // Calling an empty std::function throws, and the first case has no change to make.
            if (c.change) c.change(r, cell, radios);
        });
        const auto& runtime = hook.runtime;
        auto got = P::readValue(P::SampleCount{}, "Delay:", window, runtime);
        EXPECT_TRUE(*changed) << "the sliders were read between the unit readings";
        if (c.word.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().status;
            EXPECT_EQ(got->value, P::Value(512.0));
            // The three controls of the row come first and the two unit buttons follow in cell
            // order, at positions 3 and 4.
            ASSERT_EQ(got->controls.size(), 5u);
            EXPECT_EQ(got->controls[3], radios[0]);
            EXPECT_EQ(got->controls[4], radios[1]);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().status, c.word);
        }
    }
}

} // namespace
} // namespace corvane::controlsviewtest
