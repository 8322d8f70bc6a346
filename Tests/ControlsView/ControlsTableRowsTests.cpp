// Row binding and view classification on small fixture windows: every binding refusal told apart,
// the table evidence, the described-slider rule, the measured switcher and the header-bound fallback.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/ControlsView/ViewClassification.hpp"

namespace corvane {
namespace {

namespace W = ControlsViewBooleanParameterWriter;
using R = W::RowBindingFailure;
using platform::AXCall;

// Windows are built from the inside out: controls go into a cell, cells into a row, rows into a
// table and the table into a window, because each helper takes its finished children.
struct Win : testing::AXFixture {
    AXElement label(std::string text) { return node("AXStaticText", {{"AXValue", AXValue(std::move(text))}}); }
    AXElement checkbox(int value = 0) { return node("AXCheckBox", {{"AXValue", AXValue(value)}}); }
    // Without an argument the node gets no AXDescription at all, while slider("  ") has one that
    // is blank. The classification cases below use both forms, so keep them distinct.
    AXElement slider(std::optional<std::string> description = std::nullopt) {
        std::map<std::string, AXValue> a{{"AXValue", AXValue(1.0)}};
        if (description) a["AXDescription"] = AXValue(*description);
        return node("AXSlider", a);
    }
    AXElement cell(std::vector<AXElement> kids) { return node("AXCell", {}, std::move(kids)); }
    AXElement row(std::vector<AXElement> cells) { return node("AXRow", {}, std::move(cells)); }
    // Puts the label in front of the controls inside one cell of one row, the shape that binding
    // accepts. With no controls it yields a cell holding just the label, which binds as
    // controlMissing. Cases that need label and control apart call row and cell directly.
    AXElement labelled(const std::string& text, std::vector<AXElement> controls) {
        controls.insert(controls.begin(), label(text));
        return row({cell(std::move(controls))});
    }
    AXElement table(std::vector<AXElement> rows) { return node("AXTable", {}, std::move(rows)); }
    AXElement window(std::vector<AXElement> kids) { return node("AXWindow", {}, std::move(kids)); }
    AXElement menuButton(std::string description) {
        return node("AXMenuButton", {{"AXDescription", AXValue(std::move(description))}});
    }
};

TEST(ControlsRowBinding, EachRefusalOnItsOwnWindow) {
    struct Case {
        const char* name;
        std::function<AXElement(Win&)> build;
        // Empty when the binding must succeed. The kind below is compared just in that case, so
        // its default has no effect on the refusals.
        std::optional<R> failure;
        W::RowControl::Kind kind = W::RowControl::Kind::checkBox;
    };
    // All cases look up "limiter on". Labels match without regard to case, outer blanks or a
    // trailing colon, so "Limiter On:" is a hit.
    const std::vector<Case> cases = {
        {"no table", [](Win& w) { return w.window({w.slider("Threshold")}); }, R::controlsViewTableNotFound},
        {"table without rows", [](Win& w) { return w.window({w.table({})}); }, R::controlsViewTableNotFound},
        {"two tables",
         [](Win& w) { return w.window({w.table({w.labelled("Limiter On", {w.checkbox()})}), w.table({})}); },
         R::controlsViewTableAmbiguous},
        {"two rows normalise to the label",
         [](Win& w) {
             // Both labels reduce to "limiter on", the first by losing its colon and capitals, the
             // second its outer blanks. Two rows then match, and the lookup refuses instead of
             // taking the first.
             return w.window({w.table({w.labelled("Limiter On:", {w.checkbox()}), w.labelled(" limiter on ", {w.checkbox()})})});
         },
         R::rowLabelAmbiguous},
        {"label and control in different cells",
         [](Win& w) {
             // The second row would bind on its own. The split first row still ends the lookup, so
             // a malformed row is not skipped in favour of a good one.
             return w.window({w.table({w.row({w.cell({w.label("Limiter On")}), w.cell({w.checkbox()})}),
                                       w.labelled("Limiter On", {w.checkbox()})})});
         },
         R::rowStructureInvalid},
        {"only an unlabelled row", [](Win& w) { return w.window({w.table({w.row({w.cell({w.checkbox()})})})}); },
         R::rowLabelMissing},
        {"a row with two labels, another with none",
         [](Win& w) {
             // The first row has too many labels and the second has none. The expected word is the
             // ambiguous one, so the double label takes precedence over the missing label.
             return w.window({w.table({w.row({w.cell({w.label("A"), w.label("B"), w.checkbox()})}),
                                       w.row({w.cell({w.checkbox()})})})});
         },
         R::rowLabelAmbiguous},
        {"no label matches", [](Win& w) { return w.window({w.table({w.labelled("Ratio", {w.checkbox()})})}); },
         R::rowLabelNotFound},
        {"labelled cell without control", [](Win& w) { return w.window({w.table({w.labelled("Limiter On", {})})}); },
         R::controlMissing},
        {"slider exposing its value indicator",
         [](Win& w) {
             // The indicator sits below the slider, not beside it, and still counts as a second
             // control of the cell. The childless slider in a later case binds, so the child alone
             // makes the difference.
             auto s = w.slider();
             w.tree->setChildren(s, {w.node("AXValueIndicator")});
             return w.window({w.table({w.labelled("Limiter On", {s})})});
         },
         R::controlAmbiguous},
        {"a single checkbox", [](Win& w) { return w.window({w.table({w.labelled("Limiter On:", {w.checkbox()})})}); },
         std::nullopt, W::RowControl::Kind::checkBox},
        {"a single slider", [](Win& w) { return w.window({w.table({w.labelled("Limiter On", {w.slider()})})}); },
         std::nullopt, W::RowControl::Kind::slider},
        {"a single pop-up",
         [](Win& w) { return w.window({w.table({w.labelled("Limiter On", {w.node("AXPopUpButton")})})}); },
         std::nullopt, W::RowControl::Kind::popUpButton},
        {"a single button", [](Win& w) { return w.window({w.table({w.labelled("Limiter On", {w.node("AXButton")})})}); },
         std::nullopt, W::RowControl::Kind::otherRole},
    };
    for (const auto& c : cases) {
        Win w;
        auto window = c.build(w);
        auto bound = W::uniqueRowCheckbox("limiter on", window, w.runtime);
        if (c.failure) {
            ASSERT_FALSE(bound.has_value()) << c.name;
            // Comparing the code words rather than the enum values makes a mismatch print both
            // words.
            EXPECT_EQ(W::code(bound.error()), W::code(*c.failure)) << c.name;
        } else {
            ASSERT_TRUE(bound.has_value()) << c.name << ": " << W::code(bound.error());
            EXPECT_EQ(bound->kind, c.kind) << c.name;
            // Despite the function's name, slider, pop-up and button rows bind as well. Their role
            // is told by kind, with a plain button reported as otherRole, and checkBox stays
            // empty, so it has to be tested before use.
            EXPECT_EQ(bound->checkBox.has_value(), c.kind == W::RowControl::Kind::checkBox) << c.name;
        }
    }
}

TEST(ControlsRowBinding, RowReadsAndMalformedRowLists) {
    {
        // A row whose role has no value is skipped; the same read failing otherwise ends the binding.
        Win w;
        // Both rows carry the looked-up label and would be ambiguous if both counted. The success
        // below therefore proves that the row without a role was left out.
        auto odd = w.labelled("Limiter On", {w.checkbox()});
        auto good = w.labelled("Limiter On", {w.checkbox()});
        auto window = w.window({w.table({odd, good})});
        w.force(AXCall::copyAttributeValue, odd, "AXRole", -25212);
        EXPECT_TRUE(W::uniqueRowCheckbox("Limiter On", window, w.runtime).has_value());
        // Removes the no-value status first, so that the status forced next is the only one on
        // this read.
        w.tree->clearForcedStatuses();
        w.force(AXCall::copyAttributeValue, odd, "AXRole", -25204);
        auto failed = W::uniqueRowCheckbox("Limiter On", window, w.runtime);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), R::accessibilityReadFailed);
    }
    {
        // AXRows answering something that is not a list is never an empty table.
        Win w;
        auto table = w.table({w.labelled("Limiter On", {w.checkbox()})});
        // The read itself succeeds here and just the type is wrong, hence
        // accessibilityReadMalformed rather than accessibilityReadFailed. Treating the string as
        // no rows would give controlsViewTableNotFound, the answer for a truly empty table.
        w.tree->setAttribute(table, "AXRows", AXValue("rows"));
        auto bound = W::controlsTableRows("Limiter On", w.window({table}), w.runtime);
        ASSERT_FALSE(bound.has_value());
        EXPECT_EQ(bound.error(), R::accessibilityReadMalformed);
    }
    {
        // AXRows with no value: the rows come from the table's AXRow children.
        Win w;
        auto table = w.table({w.labelled("Limiter On", {w.checkbox()})});
        w.force(AXCall::copyAttributeValue, table, "AXRows", -25212);
        EXPECT_TRUE(W::controlsTableRows("Limiter On", w.window({table}), w.runtime).has_value());
    }
}

TEST(ControlsTableEvidenceAndViews, ClassificationByStructure) {
    struct Case {
        const char* name;
        std::function<AXElement(Win&)> build;
        // Empty when the structure supports neither view. That is an undecided result and not a
        // failure, so the loop expects no failure in these cases either.
        std::optional<W::PluginWindowView> view;
    };
    // In the first case the table alone would speak for Controls, since a labelled slider row is a
    // witness, but the described slider outranks it. Blank descriptions count as none: they still
    // give the editor when there is no table, and no view when there are two.
    const std::vector<Case> cases = {
        {"a described slider beside a Controls table",
         [](Win& w) { return w.window({w.slider("Threshold"), w.table({w.labelled("Ratio", {w.slider()})})}); },
         W::PluginWindowView::editor},
        {"blank-described sliders and no table", [](Win& w) { return w.window({w.slider("  "), w.slider()}); },
         W::PluginWindowView::editor},
        {"blank-described sliders and two tables",
         [](Win& w) { return w.window({w.slider(" "), w.table({}), w.table({})}); }, std::nullopt},
        {"a section header then a witness row",
         [](Win& w) {
             // The "Dynamics" row has a label but no control, so it proves nothing by itself. It
             // is passed over, and the "Ratio" row after it supplies the evidence for Controls.
             return w.window({w.table({w.row({w.cell({w.label("Dynamics")})}), w.labelled("Ratio", {w.slider()})})});
         },
         W::PluginWindowView::controls},
        {"a table of unlabelled rows", [](Win& w) { return w.window({w.table({w.row({w.cell({w.slider()})})})}); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        Win w;
        auto window = c.build(w);
        // The second argument, the header witness, is left empty, so the view has to come from the
        // window's structure alone.
        auto got = W::classifyWindowView(window, {}, w.runtime, {});
        EXPECT_FALSE(got.failure.has_value()) << c.name;
        EXPECT_EQ(got.view, c.view) << c.name;
    }
}

TEST(MeasuredViewSwitcher, FoundOnlyByItsMeasuredDescription) {
    struct Case {
        const char* name;
        std::vector<std::string> descriptions;
        std::optional<W::ViewSwitchFailure::Kind> refused;
    };
    using K = W::ViewSwitchFailure::Kind;
    // Descriptions are trimmed and compared without case, so " View " matches, while "View" beside
    // "view" makes two. Menu buttons with no match give unmeasuredLocale, which is kept apart from
    // having no menu button at all.
    const std::vector<Case> cases = {
        {"one View button", {"Settings", " View "}, std::nullopt},
        {"no menu button", {}, K::viewSwitcherNotFound},
        {"none described View", {"Affichage", "Settings"}, K::unmeasuredLocale},
        {"two described View", {"View", "view"}, K::viewSwitcherAmbiguous},
    };
    for (const auto& c : cases) {
        Win w;
        std::vector<AXElement> buttons;
        for (const auto& d : c.descriptions) buttons.push_back(w.menuButton(d));
        auto r = W::findMeasuredViewSwitcher(w.window(buttons), w.runtime);
        if (c.refused) {
            ASSERT_TRUE(r.refused.has_value()) << c.name;
            EXPECT_EQ(r.refused->kind, *c.refused) << c.name;
        } else {
            ASSERT_TRUE(r.found.has_value()) << c.name;
            // The one successful case lists "Settings" before " View ", so the match has index 1.
            // A new successful case must also put its match second.
            EXPECT_EQ(*r.found, buttons[1]) << c.name;
        }
    }
    // A failed description read is forgotten once another button matches.
    Win w;
    auto broken = w.menuButton("Settings");
    auto view = w.menuButton("View");
    // The broken button comes first in the window, so a search that stopped at the first failed
    // read would never reach the matching one.
    w.force(AXCall::copyAttributeValue, broken, "AXDescription", -25204);
    auto found = W::findMeasuredViewSwitcher(w.window({broken, view}), w.runtime);
    ASSERT_TRUE(found.found.has_value());
    EXPECT_EQ(*found.found, view);
}

TEST(MeasuredViewSwitcher, InvalidElementReadsAreRetriedThriceOnFreshWindows) {
    Win w;
    auto window = w.window({w.menuButton("View")});
    // No count is given, so this read keeps failing and the limit on attempts has to end the loop.
    w.force(AXCall::copyAttributeValue, window, "AXChildren", -25202);
    int refreshed = 0, slept = 0;
    // Counts the pauses instead of sleeping and checks that each one asks for 0.05 seconds. The
    // second member stays empty, as the loop is bounded here by attempts and not by a clock.
    W::ViewTiming timing{[&](double s) {
                             EXPECT_DOUBLE_EQ(s, 0.05);
                             ++slept;
                         },
                         {}};
    auto r = W::findMeasuredViewSwitcherRereading(
        window, [&]() -> std::optional<AXElement> { ++refreshed; return window; }, w.runtime, timing);
    ASSERT_TRUE(r.refused.has_value());
    ASSERT_TRUE(r.refused->evidenceFailure.has_value());
    EXPECT_TRUE(r.refused->evidenceFailure->isRereadExhausted());
    EXPECT_EQ(r.refused->evidenceFailure->source, W::ViewEvidenceReadFailure::Source::switcherCensus);
    EXPECT_EQ(r.refused->evidenceFailure->attempts, 3);
    // Three attempts cost three refreshes but just two pauses, because a pause falls between
    // attempts and none follows the last failure. The whole wait is 2 x 0.05 = 0.1 seconds.
    EXPECT_EQ(refreshed, 3);
    EXPECT_EQ(slept, 2);

    // Twice, then the read holds: found after two pauses.
    w.tree->clearForcedStatuses();
    // The final argument limits the forced status to two reads: the first two fail, the third
    // succeeds, and two pauses lie between them.
    w.force(AXCall::copyAttributeValue, window, "AXChildren", -25202, 2);
    // The timing callback holds this counter by reference and it still stands at 2 from the first
    // half, so without the reset the last check would see 4.
    slept = 0;
    // The refresher is empty, and the lookup still recovers by reading again from the window it
    // was given.
    EXPECT_TRUE(W::findMeasuredViewSwitcherRereading(window, {}, w.runtime, timing).found.has_value());
    EXPECT_EQ(slept, 2);
}

TEST(HeaderBoundFallback, UnreadableDescriptionsDecidedOnlyByTheWitness) {
    struct Case {
        const char* name;
        bool witness;
        std::optional<W::PluginWindowView> view;
        // The exact text expected on stderr, newline included. An empty string means that nothing
        // may be written.
        std::string line;
    };
    const std::vector<Case> cases = {
        {"no table, witness holds", true, W::PluginWindowView::editor, ""},
        {"no table, witness fails", false, std::nullopt, "[BoundPluginView] editor header_witness=false\n"},
    };
    for (const auto& c : cases) {
        Win w;
        auto s = w.slider("Threshold");
        auto window = w.window({s});
        // The window's one slider exists but its description cannot be read, so structure alone
        // cannot settle the view and the header witness has to decide.
        w.force(AXCall::copyAttributeValue, s, "AXDescription", -25204);
        int asked = 0;
        ::testing::internal::CaptureStderr();
        auto got = W::classifyWindowView(window, [&](W::PluginWindowView) { ++asked; return c.witness; }, w.runtime, {});
        // GoogleTest allows one stderr capture at a time, so the text must be collected before the
        // next case starts its own.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.view, c.view) << c.name;
        // View and failure exclude each other here: a holding witness clears the description
        // failure, and a failing one leaves it in the result.
        EXPECT_EQ(got.failure.has_value(), !c.view) << c.name;
        if (got.failure) {
            EXPECT_EQ(got.failure->source, W::ViewEvidenceReadFailure::Source::sliderDescription) << c.name;
        }
        EXPECT_EQ(err, c.line) << c.name;
        // A witness that holds is asked a second time before the view is accepted, while one
        // refusal ends the matter. That gives 2 calls for true and 1 for false.
        EXPECT_EQ(asked, c.witness ? 2 : 1) << c.name;
    }
    // Without a witness the description failure stands and nothing is written.
    Win w;
    auto s = w.slider("Threshold");
    w.force(AXCall::copyAttributeValue, s, "AXDescription", -25204);
    auto got = W::classifyWindowView(w.window({s}), {}, w.runtime, {});
    ASSERT_TRUE(got.failure.has_value());
    // The status of the failed read reaches the caller unchanged, so the cause can still be told.
    EXPECT_EQ(got.failure->status, AXHelpers::AXStatusError::status(-25204));
}

} // namespace
} // namespace corvane
