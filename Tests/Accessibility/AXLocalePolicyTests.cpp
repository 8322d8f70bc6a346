/*
 * Checks the table of interface labels in several languages and the rules that match a text read
 * from the application against it. The first tests look at the table itself: its size, the form of
 * its entries and the menu paths. The matching tests run small label sets and real rows through
 * the match modes, templates and patterns. The last test takes labels to a fake element tree,
 * where the result depends on child order, depth and the number of matches.
 */
#include <gtest/gtest.h>

#include <set>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

using namespace corvane;
using corvane::testing::AXFixture;
using P = corvane::AXLocalePolicy;
using M = P::MatchMode;

namespace {

P::LabelSet set(std::string canonical, std::vector<std::string> variants = {}) {
    return P::LabelSet{std::move(canonical), std::move(variants), "test", std::nullopt, {}};
}

const std::string nbsp = "\u00a0";

} // namespace

TEST(AXLocalePolicyTable, RegistryHoldsEveryLabelSetOnce) {
    const auto& all = P::allLabelSets();
    EXPECT_EQ(all.size(), 245u);
    for (const auto& s : all) {
        EXPECT_FALSE(s.canonical.empty());
        EXPECT_FALSE(s.rationale.empty());
        if (s.derivedFrom) {
            EXPECT_EQ(s.derivedFrom->rfind("logic-canon://", 0), 0u) << *s.derivedFrom;
        }
    }
    // The # in the key "View#mti" is written %23, which keeps it apart from the plain # that
    // starts the fragment "value".
    EXPECT_EQ(P::viewMenuTitle().derivedFrom,
              "logic-canon://strings/Contents%2FFrameworks%2FLogic.framework%2FVersions%2FA%2FResources%2F"
              "Localizable.strings/en/View%23mti#value");
    EXPECT_FALSE(P::saveAsCommitButton().derivedFrom.has_value());
    EXPECT_EQ(P::transportPlayLabel().alsoDerivedFrom.size(), 1u);
    EXPECT_TRUE(P::mixerTypeFilterMIDI().variants.empty());
    EXPECT_TRUE(P::regionTypeMIDI().variants.empty());
    EXPECT_EQ(P::genericCellDescriptions().size(), 12u);
    // This lookup is case-sensitive, unlike exact matching: "Zelle" is found and "zelle" is not.
    EXPECT_TRUE(P::isGenericCellDescription("Zelle"));
    EXPECT_FALSE(P::isGenericCellDescription("zelle"));
    EXPECT_EQ(P::quantizeValueLabels().size(), 10u);
    EXPECT_EQ(P::quantizeValueLabels().count("1/3"), 0u);
    EXPECT_EQ(P::quantizeValueLabels().at("1/8T"), P::quantizeEighthTriplet());
    EXPECT_EQ(P::trackSortCriterionEnglishNames().at(TrackSortCriterion::used), "Used, Unused");
    EXPECT_EQ(P::pluginFormatMenuItems().size(), 4u);
}

TEST(AXLocalePolicyTable, FiveMenuPaths) {
    // The bar title is compared in exact mode and the item in the mode the path itself carries, so
    // one row covers both halves of a path.
    struct Case {
        const P::MenuPath& path;
        const char* barText;
        const char* itemText;
        bool itemMatches;
    };
    // Bar and item are matched independently, which is why a German bar can stand beside an
    // English item. The last two rows fail on the item alone: "Annuler" and "Annulla" name no
    // action, and template mode wants text where the placeholder stands.
    const Case cases[] = {
        {P::sortTracksByMenuPath(), "Spur", "Sort Tracks by", true},
        {P::mixerActionMenuPath(), "보기", "Mixer ausblenden", true},
        {P::allPluginWindowsMenuPath(), "Fenster", "All Plug-in Windows", true},
        {P::stepInputKeyboardMenuPath(), "Window", "Show Step Input Keyboard", true},
        {P::editUndoMenuPath(), "編輯", "還原「插入」", true},
        {P::editUndoMenuPath(), "Édition", "Annuler", false},
        {P::editUndoMenuPath(), "Modifica", "Annulla", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemText);
        EXPECT_TRUE(c.path.bar.matches(c.barText, M::exact));
        EXPECT_EQ(c.path.item.matches(c.itemText, c.path.itemMode), c.itemMatches);
    }
    EXPECT_EQ(P::editUndoMenuPath().itemMode, M::template_);
    EXPECT_EQ(P::stepInputKeyboardMenuPath().itemMode, M::contains);
}

TEST(AXLocalePolicyMatching, AllLabels) {
    // Five candidates leave three: the second "View" is a duplicate, the blank entry is dropped,
    // and "Vue" loses its trailing no-break space. "view" stays because duplicates are compared
    // with case, and the canonical label comes first.
    auto s = set("View", {"View", "view", "  ", "Vue" + nbsp});
    EXPECT_EQ(s.allLabels(), (std::vector<std::string>{"View", "view", "Vue"}));
    // Precomposed and decomposed forms are one form.
    auto e = set("Édition", {"E\u0301dition"});
    EXPECT_EQ(e.allLabels().size(), 1u);
    auto slot = P::emptyAudioPluginSlotLabel().allLabels();
    EXPECT_NE(std::find(slot.begin(), slot.end(), "Slot d’effet audio"), slot.end());
}

TEST(AXLocalePolicyMatching, ModeTable) {
    struct Case {
        P::LabelSet labels;
        std::optional<std::string> text;
        M mode;
        bool expected;
    };
    const auto view = set("View");
    const auto ansicht = set("Ansicht");
    const auto step = set("Step Input Keyboard");
    const auto undo = set("Undo %@");
    // exactStrict still ignores case, so "VIEW" passes, but it does not trim, so " view " fails
    // where exact accepts it. A template needs exactly one placeholder and something other than
    // whitespace in its place. "STRASSE" equals "Straße" only under full case folding, where ß
    // becomes ss; lowercasing character by character would not do.
    const Case cases[] = {
        {view, std::nullopt, M::exact, false},
        {view, "   ", M::exact, false},
        {view, "   ", M::contains, false},
        {view, " view ", M::exact, true},
        {view, " view ", M::exactStrict, false},
        {view, "VIEW", M::exact, true},
        {view, "VIEW", M::exactStrict, true},
        {view, "", M::exactStrict, false},
        {ansicht, "Ansicht anpassen", M::prefix, true},
        {ansicht, "Ansicht anpassen", M::contains, true},
        {ansicht, "Ansicht anpassen", M::exact, false},
        {step, "Show Step Input Keyboard", M::contains, true},
        {step, "Show Step Input Keyboard", M::prefix, false},
        {step, "Show Step Input Keyboard", M::exact, false},
        {undo, "undo Move", M::template_, true},
        {undo, "Undo", M::template_, false},
        {undo, "Undo   ", M::template_, false},
        {undo, "Redo Move", M::template_, false},
        {set("%@ and %@"), "a and b", M::template_, false},
        {set("Édition"), "E\u0301DITION", M::exact, true},
        {set("Straße"), "STRASSE", M::exact, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels.canonical + " / " + c.text.value_or("<none>"));
        EXPECT_EQ(c.labels.matches(c.text, c.mode), c.expected);
    }
}

TEST(AXLocalePolicyMatching, Templates) {
    EXPECT_TRUE(P::matchesTemplate("Undo Insert Plug-in in Channel Strip", "Undo %@"));
    EXPECT_TRUE(P::matchesTemplate("채널 스트립에 플러그인 삽입 실행 취소", "%@ 실행 취소"));
    EXPECT_TRUE(P::matchesTemplate("還原「插入」", "還原「%@」"));
    // Only a space stands between the brackets, so the fixed parts fit but the placeholder has
    // nothing to hold.
    EXPECT_FALSE(P::matchesTemplate("還原「 」", "還原「%@」"));
    EXPECT_FALSE(P::matchesTemplate("Undo", "Undo"));
    EXPECT_TRUE(P::undoMenuItemTemplate().matches("„Spur einfügen“ widerrufen", M::template_));
}

TEST(AXLocalePolicyMatching, CollapsingWhitespaceAndProgressTitles) {
    auto s = set("track contents");
    // A run of spaces, newlines or no-break spaces counts as one space and the ends are trimmed,
    // so both texts reduce to "track contents" before a comparison that ignores case.
    EXPECT_TRUE(s.matchesCollapsingWhitespace("Track\n  Contents"));
    EXPECT_TRUE(s.matchesCollapsingWhitespace(" TRACK" + nbsp + "contents "));
    EXPECT_FALSE(s.matchesCollapsingWhitespace(std::nullopt));
    EXPECT_TRUE(P::trackContentGroupLabel().matchesCollapsingWhitespace("Tracks   Contents"));
    EXPECT_TRUE(P::matchesProgressDialogTitle("Logic" + nbsp + "Pro"));
    EXPECT_TRUE(P::matchesProgressDialogTitle("Logic Pro"));
    EXPECT_FALSE(P::matchesProgressDialogTitle("Logic Pro Bounce"));
    EXPECT_TRUE(P::logicProMenuTitle().matches("Logic" + nbsp + "Pro", M::exact));
}

TEST(AXLocalePolicyMatching, TableRowsBehaveAsDocumented) {
    // Korean canonical rows still match English.
    EXPECT_TRUE(P::sortTracksByTrackNameMenuItem().matches("Track Name", M::exact));
    EXPECT_TRUE(P::deleteTracksConfirmButton().matches("Delete", M::exact));
    EXPECT_TRUE(P::deleteTracksConfirmButton().matches("Delete Tracks and Content", M::exact));
    // These texts belong to both label sets, so a match on the text alone cannot tell the two menu
    // items apart. The last one ends in ⋯, a different character from the … of the others.
    for (const char* shared : {"설정…", "設定…", "设置…", "設定⋯"}) {
        EXPECT_TRUE(P::controlSurfaceSetupMenuItem().matches(shared, M::exact));
        EXPECT_TRUE(P::controlSurfaceSettingsMenuItem().matches(shared, M::exact));
    }
    EXPECT_TRUE(P::tempoFieldLabel().matches("bpm", M::exact));
    // In contains mode a label as short as "bpm" would match any text with those letters in it, so
    // it must stay out of this set.
    EXPECT_FALSE(P::tempoSliderContainsLabel().matches("bpm", M::contains));
    EXPECT_FALSE(P::cycleRangeEndLabel().matches("in", M::exact));
    EXPECT_TRUE(P::cycleRangeEndLabel().matches("끝", M::exact));
    EXPECT_FALSE(P::playheadPositionGroupLabel().matches(" Playhead Position", M::exactStrict));
    EXPECT_TRUE(P::audioUnitsPrefixLabel().matches("Audio Units" + nbsp + ": Apple", M::prefix));
    EXPECT_TRUE(P::audioUnitsPrefixLabel().matches("音訊單元：Apple", M::prefix));
    auto write = P::automationModeWrite().allLabels();
    EXPECT_EQ(write, (std::vector<std::string>{"write", "쓰기"}));
}

TEST(AXLocalePolicyMatching, RegionBarsPatterns) {
    auto patterns = P::regionBarsPatterns();
    ASSERT_EQ(patterns.size(), 10u);
    // The two groups capture the start and end bar. The optional part before each number skips one
    // word without digits: in "at bar 5" it consumes "bar ", and in "at 5" it matches nothing.
    EXPECT_EQ(patterns[0],
              "(?i)Region\\s+starts\\s+at\\s*(?:[^\\d\\s]+\\s+)?(\\d+).*?and\\s+ends\\s+at\\s*(?:[^\\d\\s]+\\s+)?(\\d+)");
    EXPECT_EQ(P::whitespaceTolerantPattern("   "), "");
    // The ends are trimmed, the inner run of whitespace becomes \s+ and regex characters are
    // escaped, so the dot matches only a dot.
    EXPECT_EQ(P::whitespaceTolerantPattern(" a.b  (c) "), "a\\.b\\s+\\(c\\)");
    // The patterns compile in ICU and capture both bars, in English and in French.
    struct Case {
        std::size_t pattern;
        const char* text;
    };
    for (auto c : {Case{0, "Region starts at bar 5 and ends at bar 9"},
                   Case{5, "La région commence à mesure 5 et se termine à 9"}}) {
        // ICU calls do nothing once the status holds an error, so it has to start as U_ZERO_ERROR
        // before it is passed through the calls that follow.
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher m(icu::UnicodeString::fromUTF8(patterns[c.pattern]), 0, status);
        ASSERT_TRUE(U_SUCCESS(status)) << patterns[c.pattern];
        // The matcher keeps a reference to its input.
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(c.text);
        m.reset(input);
        ASSERT_TRUE(m.find(status)) << c.text << " / " << patterns[c.pattern];
        std::string a, b;
        m.group(1, status).toUTF8String(a);
        m.group(2, status).toUTF8String(b);
        EXPECT_EQ(a, "5");
        EXPECT_EQ(b, "9");
    }
}

TEST(AXLocalePolicyLookup, FindChildTitledAndDescendantByLabel) {
    AXFixture f;
    auto fileItem = f.node("AXMenuBarItem", {{"AXTitle", AXValue("Ablage")}});
    auto first = f.node("AXMenuBarItem", {{"AXTitle", AXValue("  Ansicht ")}});
    auto second = f.node("AXMenuBarItem", {{"AXDescription", AXValue("Ansicht")}});
    auto bar = f.node("AXMenuBar", {}, {fileItem, first, second});
    // Two children carry this label, one as a title with spaces around it and one as a
    // description; the earlier child is returned.
    EXPECT_EQ(P::findChildTitled(bar, P::viewMenuTitle(), f.runtime), first);
    EXPECT_EQ(P::findChildTitled(bar, P::fileMenuTitle(), f.runtime), fileItem);
    EXPECT_FALSE(P::findChildTitled(bar, P::trackMenuTitle(), f.runtime));

    auto g1 = f.node("AXGroup", {{"AXDescription", AXValue("Track Headers")}});
    auto g2 = f.node("AXGroup", {{"AXDescription", AXValue("track headers")}});
    auto root = f.node("AXWindow", {}, {f.node("AXGroup", {}, {g1}), g2});
    auto two = P::findDescendantByLabel(root, "AXGroup", P::trackHeaderRailLabel(), M::exactStrict, 4, f.runtime);
    // With more than one match no element is chosen; the caller gets the count and the list
    // instead of an arbitrary first hit.
    EXPECT_FALSE(two.element);
    EXPECT_EQ(two.count, 2);
    EXPECT_EQ(two.matches.size(), 2u);
    auto probe = P::LabelSet{"Track Headers", {}, "probe argument, matched verbatim", std::nullopt, {}};
    // At depth 1 only g2 is in reach, since g1 lies one level further down. Its lower-case text
    // fits because exactStrict ignores case.
    auto deep = P::findDescendantByLabel(root, "AXGroup", probe, M::exactStrict, 1, f.runtime);
    EXPECT_EQ(deep.element, g2);
}
