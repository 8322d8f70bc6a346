// The failure texts and published evidence of the Controls-view writer, and the band lookup of the
// Channel EQ catalogue with its edge cases.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/ControlsView/ControlsViewTypes.hpp"
#include "Corvane/Core/Catalogs/ChannelEQBandCatalog.hpp"

namespace corvane {
namespace {

namespace W = ControlsViewBooleanParameterWriter;
using nlohmann::json;
using F = W::ViewSwitchFailure;
using K = F::Kind;
using S = W::ViewEvidenceReadFailure::Source;
using H = AXHelpers::AXStatusError;

TEST(ControlsViewFailures, EachCaseNamesItsPhase) {
    // Every failure kind is built through the factory that supplies its data: of for a bare kind,
    // forView for one tied to a view, and menuRead, evidence and structure for those carrying a
    // status or measurements.
    const std::vector<std::pair<F, std::string>> cases = {
        {F::evidence(W::ViewEvidenceReadFailure::of(S::sliderCensus, H::status(-25204))), "view_evidence_read_failed"},
        {F::menuRead(H::status(-25204)), "menu_read_failed"},
        {F::forView(K::viewMenuItemNotFound, W::PluginWindowView::controls), "item_not_found"},
        {F::forView(K::viewMenuItemAmbiguous, W::PluginWindowView::controls), "item_ambiguous"},
        {F::forView(K::viewMenuItemDisabled, W::PluginWindowView::editor), "item_not_enabled"},
        {F::structure(W::PluginWindowView::controls, {}), "pick_performed_structure_never_confirmed"},
        {F::of(K::viewSwitcherNotFound), "switcher_not_found"},
        {F::of(K::viewSwitcherAmbiguous), "switcher_ambiguous"},
        {F::of(K::unmeasuredLocale), "switcher_locale_unmeasured"},
        {F::of(K::entryViewNotConfirmed), "entry_view_not_confirmed"},
        {F::of(K::viewMenuDidNotAppearBeforeDeadline), "menu_never_appeared"},
        {F::of(K::viewMenuAmbiguous), "menu_ambiguous"},
        {F::of(K::contextOwnershipEnded), "context_ended"},
    };
    for (const auto& [failure, phase] : cases) {
        auto e = failure.evidenceMap();
        EXPECT_EQ(e["plugin_view_switch_phase"], phase) << failure.message();
        // An unconfirmed structure publishes the phase plus three counts and the waited time,
        // which makes 5 keys even when it was built from empty measurements. The others listed
        // here publish the phase alone.
        const std::size_t keys = failure.kind == K::viewStructureDidNotConfirm ? 5u : 1u;
        EXPECT_EQ(e.size(), keys) << phase;
        EXPECT_FALSE(failure.message().empty()) << phase;
    }
}

TEST(ControlsViewFailures, MessagesCarryStatusViewAndCounts) {
    // A malformed answer has no AX status number, so the message shows the word malformed_children
    // in the place where a failed call shows a number such as -25202.
    EXPECT_EQ(F::menuRead(H::malformedChildren()).message(),
              "the measured View switcher's scoped AXMenu read failed after AXPress (AXChildren/AXRole status "
              "malformed_children); this is distinct from a menu-appearance deadline");
    EXPECT_EQ(F::forView(K::viewMenuItemDisabled, W::PluginWindowView::editor).message(),
              "the scoped View menu's measured Editor item did not expose AXEnabled == true, so AXPick was refused");
    EXPECT_EQ(F::structure(W::PluginWindowView::controls, {}).message(),
              "after selecting the measured Controls item, the bound plugin window did not expose the expected "
              "controls structure before the confirmation deadline");
    // The factory takes just the source and the number of attempts. The message still names
    // -25202, because the invalid-element status is what leads to re-reading.
    EXPECT_EQ(W::ViewEvidenceReadFailure::rereadExhausted(S::sliderCensus, 3).message(),
              "the plugin-window AXSlider census failed (AXChildren/AXRole status -25202) after 3 attempts; the bound "
              "plugin window was re-resolved before each re-read");
    EXPECT_EQ(F::evidence(W::ViewEvidenceReadFailure::of(S::switcherDescription, H::malformedAttribute())).message(),
              "view selection refused because the plugin-window View-switcher AXDescription read failed (status "
              "malformed_attribute); this is distinct from a missing switcher or menu item");

    // Exhausted re-reads add the attempt count as a second key. Comparing the whole object also
    // proves that no further key is published, while a single failed read, as in the first test,
    // has no attempts key.
    auto exhausted = F::evidence(W::ViewEvidenceReadFailure::rereadExhausted(S::menuItemEnabled, 3)).evidenceMap();
    EXPECT_EQ(exhausted, json({{"plugin_view_switch_phase", "view_evidence_read_failed"},
                               {"plugin_view_evidence_read_attempts", 3}}));
    // The fields are table count, row count, described-slider count and waited milliseconds, in
    // that order. An unknown count is published as null, so a consumer can tell "not measured"
    // from a measured zero.
    auto unconfirmed = F::structure(W::PluginWindowView::controls, {std::nullopt, 4, std::nullopt, 3000}).evidenceMap();
    EXPECT_TRUE(unconfirmed["plugin_view_structure_table_count"].is_null());
    EXPECT_EQ(unconfirmed["plugin_view_structure_row_count"], 4);
    EXPECT_TRUE(unconfirmed["plugin_view_structure_described_slider_count"].is_null());
    EXPECT_EQ(unconfirmed["plugin_view_structure_waited_ms"], 3000);
}

TEST(ControlsViewFailures, RowBindingCodesDifferFromMessages) {
    using R = W::RowBindingFailure;
    EXPECT_EQ(W::code(R::rowLabelMissing), "rowLabelMissing");
    EXPECT_EQ(W::message(R::rowLabelMissing), "the Controls-view AXRow exposes no AXStaticText label inside an AXCell");
    // Walks the enum by number, which needs contiguous values from 0 with unsupportedControlRole
    // as the last. An enumerator added after it would go unchecked.
    for (int i = 0; i <= static_cast<int>(R::unsupportedControlRole); ++i) {
        const auto f = static_cast<R>(i);
        EXPECT_NE(W::code(f), W::message(f));
        EXPECT_FALSE(W::code(f).empty());
    }
}

TEST(ChannelEQBandLookup, NamesAreTrimmedAndLowerCasedOnly) {
    struct Case {
        const char* band;
        const char* parameter;
        // Empty when the lookup must find nothing.
        std::optional<std::string> id;
    };
    // Outer blanks, tabs and newlines are dropped and case is ignored, but inner characters must
    // match: "peak_1" is not "peak 1". A known name also fails on the wrong band, as with Gain on
    // Low Cut or Order on Peak 2.
    const std::vector<Case> cases = {
        {" PEAK 1 ", "gain", "peak_1_gain"},     {"peak 1", "GAIN", "peak_1_gain"},
        {"\nLow Cut\t", "order", "low_cut_order"}, {"peak_1", "Gain", std::nullopt},
        {"Peak 1", "Q-Factor", std::nullopt},     {"Low Cut", "Slope", std::nullopt},
        {"Low Cut", "Gain", std::nullopt},        {"Peak 2", "Order", std::nullopt},
        {"", "Gain", std::nullopt},               {"Peak 1", "  ", std::nullopt},
        {"High Shelf", "q", "high_shelf_q"},
    };
    for (const auto& c : cases) {
        auto p = ChannelEQBandCatalog::parameter(c.band, c.parameter);
        // Turning the result into an optional id lets hits and misses share one comparison, with
        // no access to an entry that was not found.
        EXPECT_EQ(p ? std::optional<std::string>(p->id) : std::nullopt, c.id) << c.band << " / " << c.parameter;
    }
    auto shelfQ = ChannelEQBandCatalog::parameter("Low Shelf", "Q");
    auto peakQ = ChannelEQBandCatalog::parameter("Peak 3", "Q");
    // Has to come before the range checks, which dereference both results.
    ASSERT_TRUE(shelfQ && peakQ);
    // The same parameter name has a different range per band type: Q ends at 52 on a shelf and at
    // 127 on a peak. A value of 100 fits Peak 3 but not Low Shelf, so limits must come from the
    // band's own entry.
    EXPECT_EQ(std::pair(shelfQ->lower, shelfQ->upper), std::pair(0.0, 52.0));
    EXPECT_EQ(std::pair(peakQ->lower, peakQ->upper), std::pair(0.0, 127.0));
    auto order = ChannelEQBandCatalog::parameter("Low Cut", "Order");
    auto gain = ChannelEQBandCatalog::parameter("High Shelf", "Gain");
    ASSERT_TRUE(order && gain);
    // Order takes raw values only, whereas Gain also takes dB. The vectors are compared in
    // sequence, so the raw unit has to stay first.
    EXPECT_EQ(order->acceptedUnits(), std::vector<std::string>{"raw_ax_value"});
    EXPECT_EQ(gain->acceptedUnits(), (std::vector<std::string>{"raw_ax_value", "dB"}));
}

} // namespace
} // namespace corvane
