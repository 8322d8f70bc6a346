// The verified insert's parts on small fixtures: the inventory comparisons, the anchor rule, the
// exact leaf and format choice with the depth of the search, the commit guard's write check, and
// the results the outcomes turn into.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

namespace corvane {
namespace {

namespace I = VerifiedPluginInsert;
namespace E = AXLogicProElements;
using json = nlohmann::json;
using platform::AXPoint;
using platform::AXSize;

const std::string kComp = "logic.stock.effect.compressor";
const std::string kGain = "logic.stock.effect.gain";

I::Entry entry(std::optional<std::string> id, std::optional<std::string> name) { return I::Entry{id, name}; }

// Only slots that gained the plug-in count. The compressor is in slot 0 both times and in slots 2
// and 3 only afterwards, so two mounts are new and the lowest is 2.
TEST(InsertInventoryComparisons, NewMountsIgnoreWhatWasThereBefore) {
    const I::Inventory before{{0, entry(kComp, "Compressor")}, {1, entry(kGain, "Gain")}};
    // Slot 3 is written ahead of slot 2, and under another name, so neither the written order nor
    // a mixed-up entry can give the expected slot 2 named Compressor.
    const I::Inventory after{{0, entry(kComp, "Compressor")}, {1, entry(kGain, "Gain")}, {3, entry(kComp, "Comp")},
                             {2, entry(kComp, "Compressor")}};
    auto mounts = I::newMountsOfPlugin(after, kComp, before);
    EXPECT_EQ(mounts.size(), 2u);
    EXPECT_FALSE(mounts.contains(0));
    auto lowest = I::lowestNewMount(kComp, before, after);
    ASSERT_TRUE(lowest.has_value());
    EXPECT_EQ(lowest->first, 2);
    EXPECT_EQ(lowest->second, std::optional<std::string>("Compressor"));
    EXPECT_FALSE(I::lowestNewMount(kGain, before, after).has_value());
}

// Only slots occupied afterwards can count as changed, when their id or name differs from before;
// absent differs from present. A removal alone therefore gives no result.
TEST(InsertInventoryComparisons, FirstChangedSlot) {
    struct Case {
        const char* name;
        I::Inventory before, after;
        std::optional<std::int64_t> changed;
    };
    // In the first case slots 4 and 2 are both new and 2 is reported, even though its entry has no
    // id. Names are compared to the letter, so Gain against GAIN is a change.
    const std::vector<Case> cases{
        {"empty before reports the lowest occupied", {}, {{4, entry(kGain, "Gain")}, {2, entry(std::nullopt, "X")}}, 2},
        {"same everywhere", {{1, entry(kGain, "Gain")}}, {{1, entry(kGain, "Gain")}}, std::nullopt},
        {"emptied slot is no change", {{1, entry(kGain, "Gain")}}, {}, std::nullopt},
        {"id present against absent", {{1, entry(std::nullopt, "Gain")}}, {{1, entry(kGain, "Gain")}}, 1},
        {"same id other name", {{1, entry(kGain, "Gain")}}, {{1, entry(kGain, "GAIN")}}, 1},
        {"absent names agree", {{1, entry(std::nullopt, std::nullopt)}}, {{1, entry(std::nullopt, std::nullopt)}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = I::firstChangedInsertSlot(c.before, c.after);
        EXPECT_EQ(changed ? std::optional<std::int64_t>(changed->first) : std::nullopt, c.changed);
    }
}

// The answer has three values: gone, still there, or nullopt for cannot tell. The id decides when
// there is one; without it the name decides, and that only for a known slot.
TEST(InsertInventoryComparisons, StrayGone) {
    const I::Inventory inventory{{2, entry(kComp, "Compressor")}, {3, entry(std::nullopt, "Space Designer")}};
    struct Case {
        const char* name;
        std::optional<std::string> id;
        std::int64_t slot;
        // When true, the whole inventory is searched and the slot is ignored, which is why those
        // cases pass 0.
        bool anySlot;
        std::optional<std::string> name2;
        std::optional<bool> gone;
    };
    // The compressor in slot 5 is gone although slot 2 still holds one, because a known slot is
    // judged alone. With neither id nor name there is nothing to compare, so any entry left in
    // slot 3 counts as the stray.
    const std::vector<Case> cases{
        {"any slot without id cannot tell", std::nullopt, 0, true, std::nullopt, std::nullopt},
        {"any slot, still somewhere", kComp, 0, true, std::nullopt, false},
        {"any slot, nowhere", kGain, 0, true, std::nullopt, true},
        {"slot, same id", kComp, 2, false, std::nullopt, false},
        {"slot, other id", kGain, 2, false, std::nullopt, true},
        {"slot, empty", kComp, 5, false, std::nullopt, true},
        {"slot without id or name: any entry stays", std::nullopt, 3, false, std::nullopt, false},
        {"slot without id, same name", std::nullopt, 3, false, "Space Designer", false},
        {"slot without id, other name", std::nullopt, 3, false, "Gain", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(I::isStrayGone(inventory, c.id, c.slot, c.anySlot, c.name2), c.gone);
    }
}

struct MenuFixture : testing::AXFixture {
    AXElement framed(const char* role, double x, double y, double w, double h) {
        return node(role, {{"AXPosition", AXValue(AXPoint{x, y})}, {"AXSize", AXValue(AXSize{w, h})}});
    }
    AXElement item(std::string title, std::vector<AXElement> children = {}, std::optional<bool> enabled = true,
                   std::string description = "") {
        std::map<std::string, AXValue> attributes{{"AXTitle", AXValue(std::move(title))}};
        // A nullopt leaves AXEnabled out, which is not the same as false: the leaf search accepts
        // the first and rejects the second.
        if (enabled) attributes["AXEnabled"] = AXValue(*enabled);
        if (!description.empty()) attributes["AXDescription"] = AXValue(std::move(description));
        return node("AXMenuItem", attributes, std::move(children));
    }
    AXElement menu(std::vector<AXElement> items) { return node("AXMenu", {}, std::move(items)); }
    AXElement formats(std::vector<std::string> names) {
        std::vector<AXElement> items;
        for (auto& n : names) items.push_back(item(n));
        return menu(items);
    }
};

TEST(InsertPopupAnchor, TheMenuMustSitBesideTheSlot) {
    // The slot: x 100, y 200, 48 x 18 (centre y 209, right edge 148).
    struct Case {
        const char* name;
        double x, y, w, h;
        bool anchored;
    };
    // Across, 148 + 360 = 508 is the last left edge accepted on the right, and 100 - 140 = -40 is
    // accepted on the left. A menu starting further left passes if it reaches the slot: -500 + 700
    // = 200 does, -500 + 400 = -100 does not. Down, the slot's centre at 209 may lie 96 outside
    // the menu: a top at 305 passes and 306 fails; a bottom at -187 + 300 = 113 passes and 112
    // fails.
    const std::vector<Case> cases{
        {"right beside", 152, 190, 260, 300, true},
        {"left edge 360 right of the slot's right edge", 508, 190, 260, 300, true},
        {"left edge 361 right", 509, 190, 260, 300, false},
        {"left edge 140 left of the slot", -40 + 0.0, 190, 260, 300, true},
        {"starts far left but reaches the slot", -500, 190, 700, 300, true},
        {"starts far left and ends before the slot", -500, 190, 400, 300, false},
        {"centre 96 above the top", 152, 305, 260, 300, true},
        {"centre 97 above the top", 152, 306, 260, 300, false},
        {"centre 96 below the bottom", 152, -187, 260, 300, true},
        {"centre 97 below the bottom", 152, -188, 260, 300, false},
        {"menu too small", 152, 190, 20, 300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFixture fx;
        auto slot = fx.framed("AXButton", 100, 200, 48, 18);
        auto menu = fx.framed("AXMenu", c.x, c.y, c.w, c.h);
        EXPECT_EQ(I::isMenuAnchoredToSlot(menu, slot, fx.runtime), c.anchored);
    }
    MenuFixture fx;
    // The menu is the first case's, so the slot's height of 1 alone accounts for the refusal. The
    // click callback would report success, so its count of 0 shows that the frame is judged before
    // anything is clicked.
    auto flat = fx.framed("AXButton", 100, 200, 48, 1);
    EXPECT_FALSE(I::isMenuAnchoredToSlot(fx.framed("AXMenu", 152, 190, 260, 300), flat, fx.runtime));
    int clicks = 0;
    EXPECT_EQ(I::clickElementCentre(flat, fx.runtime, [&](double, double) { return ++clicks > 0; }),
              I::CentreClick::frameUnreadable);
    EXPECT_EQ(clicks, 0);
}

// A match ignores case and surrounding spaces but not extra words, and a disabled item is out. The
// right item comes last, so the search has to pass over the longer name and the disabled twin.
TEST(InsertLeafSearch, OnlyTheExactLabelIsTheLeaf) {
    MenuFixture fx;
    auto pro = fx.item("Gain Pro");
    auto disabled = fx.item("Gain", {}, false);
    auto spaced = fx.item("  GAIN ");
    auto menu = fx.menu({pro, disabled, spaced});
    EXPECT_EQ(I::findExactMenuLeaf("Gain", menu, fx.runtime), std::optional<AXElement>(spaced));
    EXPECT_FALSE(I::findExactMenuLeaf("Gain", fx.menu({pro, disabled}), fx.runtime).has_value());

    // The description serves as the label only where the title is empty. The first item's
    // description also says Compressor, but its title Comp is its label, so the second item is the
    // answer.
    auto byDescription = fx.item("", {}, true, "Compressor");
    auto titled = fx.item("Comp", {}, true, "Compressor");
    EXPECT_EQ(I::findExactMenuLeaf("compressor", fx.menu({titled, byDescription}), fx.runtime),
              std::optional<AXElement>(byDescription));
    auto unreadableEnabled = fx.item("Gain", {}, std::nullopt);
    EXPECT_EQ(I::findExactMenuLeaf("Gain", fx.menu({unreadableEnabled}), fx.runtime),
              std::optional<AXElement>(unreadableEnabled));
}

TEST(InsertLeafSearch, FormatLeavesInPreferenceOrder) {
    MenuFixture fx;
    // Preference, not menu position, decides: Stereo is taken although Mono is listed first.
    auto monoStereo = fx.formats({"Mono", "Stereo"});
    auto chosen = I::choosePluginFormatLeaf(monoStereo, fx.runtime);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(I::menuItemLabel(*chosen, fx.runtime), std::optional<std::string>("Stereo"));

    // Stereo opens a submenu here, so it is not a leaf and cannot be picked. Mono then wins over
    // Dual Mono, which is listed earlier.
    auto stereoOpens = fx.menu({fx.item("Stereo", {fx.formats({"Mono"})}), fx.item("Dual Mono"), fx.item("Mono")});
    chosen = I::choosePluginFormatLeaf(stereoOpens, fx.runtime);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(I::menuItemLabel(*chosen, fx.runtime), std::optional<std::string>("Mono"));

    // A submenu counts as a format list only if it has items and all of them are format names, so
    // a single Presets among them is enough to rule it out.
    EXPECT_TRUE(I::isPluginFormatSubmenu(fx.formats({"Stereo", "Mono->Stereo", "Dual Mono"}), fx.runtime));
    EXPECT_FALSE(I::isPluginFormatSubmenu(fx.formats({"Stereo", "Presets"}), fx.runtime));
    EXPECT_FALSE(I::isPluginFormatSubmenu(fx.menu({}), fx.runtime));
}

// A guard that refuses for a request that may no longer write, so that reaching it shows the
// search found the leaf, while nothing is picked.
struct GuardProbe {
    json evidence = json::object();
    bool slotChanged = false;
    bool writeStopped = false;
    E::Runtime runtime;
    AXElement slot;
    explicit GuardProbe(testing::AXFixture& fx) : slot(fx.node("AXButton")) {
        runtime.ax = fx.runtime;
    }
    // The context refers to the probe's own members, where the guard leaves its findings, so the
    // probe must outlive the contexts it hands out. The callback answers whether the request may
    // still write.
    I::SlotCommitContext context() {
        return I::SlotCommitContext{evidence, 0, 0, runtime, slotChanged, slot, [] { return false; }, writeStopped};
    }
};

// The path is empty at each depth, since the guard refuses even a leaf that was found. What tells
// the depths apart is writeStopped, set only when the search got as far as the guard.
TEST(InsertLeafSearch, TheRecursiveSearchReachesFiveLevelsBelowTheMenu) {
    for (int depth : {0, 4, 5}) {
        SCOPED_TRACE(depth);
        MenuFixture fx;
        auto picks = [&] { return fx.tree->callCount(platform::AXCall::performAction); };
        // The leaf `depth` + 1 submenus below the top menu, with a similarly named decoy at the top.
        AXElement current = fx.menu({fx.item("Compressor", {fx.formats({"Stereo"})})});
        // Each turn wraps the menu in one more category. With depth 4 the leaf lies under Dynamics
        // and four categories, five submenus down and just within the budget of 5; with depth 5 it
        // lies six down and is not reached.
        for (int level = depth; level > 0; --level)
            current = fx.menu({fx.item("Category " + std::to_string(level), {current})});
        auto top = fx.menu({fx.item("Compressor Pro"), fx.item("Dynamics", {current})});
        GuardProbe probe(fx);
        const auto before = picks();
        auto path = I::findExactLeafRecursively("Compressor", top, {}, 5, probe.context());
        EXPECT_FALSE(path.has_value());
        EXPECT_EQ(probe.writeStopped, depth + 1 <= 5) << "the guard is reached only within the budget";
        EXPECT_EQ(picks(), before);
        if (probe.writeStopped) {
            EXPECT_EQ(probe.evidence.value("slot_commit_failure_stage", ""), "operation_may_no_longer_write");
        }
    }
}

// Losing the right to write sets writeStopped and leaves slotChanged alone, so a caller can tell
// this refusal from that of a changed slot.
TEST(InsertCommitGuard, ARequestThatMayNoLongerWriteIsRefusedBeforeAnyRead) {
    testing::AXFixture fx;
    GuardProbe probe(fx);
    // The evidence object can be reused from call to call, so the guard clears its earlier key;
    // otherwise a stale reading would look like part of this answer.
    probe.evidence["slot_commit_empty_observed"] = true; // an earlier call's key
    EXPECT_FALSE(I::slotCommitGuard(probe.context()));
    EXPECT_TRUE(probe.writeStopped);
    EXPECT_FALSE(probe.slotChanged);
    EXPECT_FALSE(probe.evidence.contains("slot_commit_empty_observed"));
    // The default is true, so a missing key fails the check just as a wrong value would.
    EXPECT_EQ(probe.evidence.value("slot_commit_target_resolved", true), false);
}

// The last two fields are compared only when the state is not A, because the loop leaves the
// successful case before them.
struct ConfirmCase {
    const char* name;
    I::InsertDriverOutcome outcome;
    std::optional<std::string> front;
    const char* state;
    const char* error;
    bool writeAttempted;
    bool safeToRetry;
};

TEST(InsertOutcomes, EachOutcomeAnswersItsResult) {
    const std::string project = "/tmp/corvane-outcomes/Song.logicx";
    // The request is for the compressor on track 1, insert 2. A mount there gives state A only
    // while the front document is still the expected project; another document or none gives C,
    // with the write reported as attempted. The setup failures return the two flags they were
    // built with: false and true when nothing was pressed, true and false once something was.
    const std::vector<ConfirmCase> cases{
        {"mounted here", I::InsertDriverOutcome::mounted(2, kComp, "Compressor"), project, "A", "", true, false},
        {"mounted here, front document moved on", I::InsertDriverOutcome::mounted(2, kComp, "Compressor"),
         "/tmp/corvane-outcomes/Other.logicx", "C", "project_identity_mismatch", true, false},
        {"mounted here, no front document", I::InsertDriverOutcome::mounted(2, kComp, "Compressor"), std::nullopt, "C",
         "project_identity_mismatch", true, false},
        {"another plug-in", I::InsertDriverOutcome::mounted(2, kGain, "Gain"), project, "C",
         "post_insert_plugin_mismatch", true, false},
        {"selection", I::InsertDriverOutcome::trackSelectionFailed("no"), project, "C", "track_selection_failed", false,
         true},
        {"stray", I::InsertDriverOutcome::rollbackFailed(std::nullopt, std::nullopt, std::nullopt, {}), project, "C",
         "rollback_failed", true, false},
        {"timeout", I::InsertDriverOutcome::postCommitTimeout("slot_popup_axpick_menu_select"), project, "C",
         "operation_timeout", true, true},
        {"mismatch", I::InsertDriverOutcome::mountMismatch(std::nullopt), project, "C", "insert_not_ax_automatable",
         true, false},
        {"setup, nothing pressed", I::InsertDriverOutcome::setupFailure("x", false, true), project, "C",
         "insert_setup_failed", false, true},
        {"setup, pressed", I::InsertDriverOutcome::setupFailure("x", true, false), project, "C", "insert_setup_failed",
         true, false},
        {"readback", I::InsertDriverOutcome::readbackUnavailable(), project, "C", "post_insert_readback_unavailable",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelParams params{{"project_expected_path", project}};
        const json identity{{"track_index", 1}, {"insert", 2}, {"plugin_id", kComp}};
        E::Runtime runtime;
        auto [text, isError] = I::confirmVerifiedInsert(
            c.outcome, json::object(),
            I::ConfirmInputs{params, 1, 2, kComp, identity, runtime, [&] { return c.front; }, {}, std::nullopt});
        auto r = json::parse(text);
        EXPECT_EQ(isError, std::string(c.state) != "A");
        EXPECT_EQ(r.value("state", ""), c.state) << r.dump();
        EXPECT_EQ(r.value("error", ""), c.error);
        EXPECT_EQ(r.value("operation", ""), "logic_plugins.insert_verified");
        if (std::string(c.state) == "A") {
            EXPECT_EQ(r.value("write_source", ""), "ax_exact_slot_popup");
            continue;
        }
        // The default is the opposite of the expected value, so an answer that lacks the key
        // fails.
        EXPECT_EQ(r.value("write_attempted", !c.writeAttempted), c.writeAttempted);
        EXPECT_EQ(r.value("safe_to_retry", !c.safeToRetry), c.safeToRetry);
    }
}

// The request names insert 2 and the driver reports slot 3. The right plug-in in the wrong slot is
// still an error, and the rollback is aimed at the slot where it was seen, not the one requested.
TEST(InsertOutcomes, AMountAtAnotherSlotIsRolledBackOnceThereAndNeverVerified) {
    const ChannelParams params{{"project_expected_path", "/p.logicx"}};
    const json identity{{"track_index", 1}, {"insert", 2}, {"plugin_id", kComp}};
    E::Runtime runtime;
    std::vector<std::int64_t> rolledBack;
    I::StrayRollback rollback = [&](int, const std::optional<std::string>& id, std::int64_t slot, bool anySlot,
                                    const std::optional<std::string>&, const E::Runtime&) {
        EXPECT_EQ(id, std::optional<std::string>(kComp));
        EXPECT_FALSE(anySlot);
        rolledBack.push_back(slot);
        // The second flag is false on a first call and would turn true on a second, so a retry
        // would look better; the list of exactly one slot shows there was none.
        return I::RollbackResult{true, rolledBack.size() > 1, 0, "ok"};
    };
    auto [text, isError] = I::confirmVerifiedInsert(
        I::InsertDriverOutcome::mounted(3, kComp, "Compressor"), json::object(),
        I::ConfirmInputs{params, 1, 2, kComp, identity, runtime, [] { return std::optional<std::string>("/p.logicx"); },
                         rollback, std::nullopt});
    auto r = json::parse(text);
    EXPECT_TRUE(isError);
    EXPECT_EQ(rolledBack, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(r.value("error", ""), "insert_landed_at_different_slot");
    EXPECT_EQ(r.value("observed_slot", -1), 3);
    EXPECT_NE(r.value("recovery_action", "").find("slot 3"), std::string::npos);
}

} // namespace
} // namespace corvane
