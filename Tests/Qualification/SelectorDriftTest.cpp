// One selector's drift from its baseline confidence, the operations that rely on it, and the reuse
// verdict over a set of drifts.

#include "Corvane/Qualification/Atlas/SelectorDrift.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

using Status = SelectorDriftStatus;
// Compares unequal to itself and fails ordered comparisons, so threshold code can let it slip
// through unless it is written with it in mind.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(SelectorDrift, StatusFromTheTwoConfidences) {
    struct Case {
        std::optional<double> previous, current;
        Status status;
    };
    // A gap of 0.04 is stable, 0.1 is minor, and 0.2 or more is changed. The limit applies to the
    // raw double difference: 1.0 - 0.8 gives slightly less than 0.2 and stays minor, while 0.2 -
    // 0.0 is exact and counts as changed. A missing baseline is changed; a missing current reading
    // is missing.
    const Case cases[] = {
        {0.9, 0.9, Status::stable},      {0.9, 0.8, Status::minorDrift}, {0.9, 0.6, Status::changed},
        {0.2, 0.0, Status::changed},     // exactly 0.2 apart
        {1.0, 0.8, Status::minorDrift},  // the double difference lies just below 0.2
        {0.9, 0.86, Status::stable},     {0.5, nan, Status::changed},
        {std::nullopt, 0.7, Status::changed}, {0.7, std::nullopt, Status::missing},
    };
    for (const auto& c : cases) {
        SelectorDrift::Confidences previous, current;
        // An absent confidence is modelled by leaving the key out of the map, not by storing 0,
        // because the two lead to different results.
        if (c.previous) previous[SelectorID::controlBar] = *c.previous;
        if (c.current) current[SelectorID::controlBar] = *c.current;
        auto drift = SelectorDrift::compute(SelectorID::controlBar, previous, current, {});
        ASSERT_TRUE(drift.has_value());
        EXPECT_EQ(drift->status, c.status) << c.previous.value_or(-1) << " " << c.current.value_or(-1);
        // An absent side is recorded as 0, so the number alone cannot tell a missing confidence
        // from a measured zero; the status has to.
        EXPECT_EQ(drift->previousConfidence, c.previous.value_or(0));
        // The self-comparison is false only for NaN. That row is left out of the value check,
        // since EXPECT_EQ on two NaNs would fail even if the value was carried through.
        if (c.current && *c.current == *c.current) {
            EXPECT_EQ(drift->currentConfidence, *c.current);
        } else if (!c.current) {
            EXPECT_EQ(drift->currentConfidence, 0);
        }
    }
}

TEST(SelectorDrift, RecordsCarryRolesAndOperationsInSelectorOrder) {
    // The pan control is listed last but must come out first: results follow the order of the
    // selector ids, not the order in which the entries were written.
    SelectorDrift::Confidences previous{{SelectorID::trackHeaderArmToggle, 0.9}, {SelectorID::mixerStripSendSlot, 0.9},
                                        {SelectorID::trackHeaderPanControl, 0.9}};
    // Leaves out the pan control, which is what turns its record into missing.
    SelectorDrift::Confidences current{{SelectorID::trackHeaderArmToggle, 0.9}, {SelectorID::mixerStripSendSlot, 0.9}};
    SelectorDrift::ChangedRoles roles{{SelectorID::trackHeaderArmToggle, {"AXCheckBox"}}};
    auto drifts = SelectorDrift::computeAll(previous, current, roles);
    // Asserted, not just expected, because the indexing below would run past the end of a shorter
    // result.
    ASSERT_EQ(drifts.size(), 3u);
    EXPECT_EQ(drifts[0].selectorID, SelectorID::trackHeaderPanControl);
    EXPECT_EQ(drifts[0].status, Status::missing);
    EXPECT_EQ(drifts[1].selectorID, SelectorID::trackHeaderArmToggle);
    EXPECT_EQ(drifts[1].changedRoles, std::vector<std::string>{"AXCheckBox"});
    std::vector<std::string> arm;
    for (auto id : drifts[1].affectedOperations) arm.emplace_back(rawValue(id));
    EXPECT_EQ(arm, (std::vector<std::string>{"tracks.arm", "tracks.arm_only"}));
    EXPECT_EQ(drifts[2].selectorID, SelectorID::mixerStripSendSlot);
    EXPECT_TRUE(drifts[2].affectedOperations.empty());
    EXPECT_TRUE(drifts[2].changedRoles.empty());

    EXPECT_TRUE(SelectorDrift::computeAll({}, {}, {}).empty());
    // A selector found in neither map has nothing to compare, so it gives no record at all instead
    // of a stable or missing one.
    EXPECT_FALSE(SelectorDrift::compute(SelectorID::controlBar, previous, current, {}).has_value());
}

TEST(SelectorDrift, EverySelectorNamesItsOperations) {
    // The vectors are compared in order, so the sequence of operations is part of the expectation.
    // The send slot is listed with none on purpose of the lookup below: an empty list is a valid
    // answer, an absent entry is not.
    const std::map<SelectorID, std::vector<std::string>> expected{
        {SelectorID::trackHeaderPanControl, {"mixer.set_pan"}},
        {SelectorID::trackHeaderVolumeFader, {"mixer.set_volume"}},
        {SelectorID::trackHeaderMuteToggle, {"tracks.mute"}},
        {SelectorID::trackHeaderSoloToggle, {"tracks.solo"}},
        {SelectorID::trackHeaderArmToggle, {"tracks.arm", "tracks.arm_only"}},
        {SelectorID::controlBar, {"transport.play", "transport.stop"}},
        {SelectorID::transportPlayButton, {"transport.play", "transport.stop"}},
        {SelectorID::trackHeaderNameField, {"tracks.select", "tracks.rename"}},
        {SelectorID::mixerStripVolumeFader, {"mixer.set_volume"}},
        {SelectorID::mixerStripSendSlot, {}},
        {SelectorID::pluginWindowTitle, {"plugins.get_inventory", "plugins.insert_verified"}},
        {SelectorID::pluginParameterControl,
         {"plugins.get_param_verified", "plugins.set_param_verified", "plugins.set_eq_band_verified",
          "mixer.set_plugin_param"}},
        {SelectorID::projectSaveFilenameField, {"project.save_as"}},
    };
    for (auto id : allSelectorIDs()) {
        std::vector<std::string> texts;
        for (auto op : selectorOperations(id)) texts.emplace_back(rawValue(op));
        // at() throws for a selector without a row, so adding an id to allSelectorIDs without
        // listing its operations here fails the test.
        EXPECT_EQ(texts, expected.at(id)) << rawValue(id);
    }
}

// Each text is checked in both directions, so a status written out can be read back as the same
// value. Reading is case-sensitive.
TEST(SelectorDrift, StatusTexts) {
    for (auto [status, text] : {std::pair{Status::stable, "stable"}, std::pair{Status::minorDrift, "minorDrift"},
                                std::pair{Status::changed, "changed"}, std::pair{Status::missing, "missing"}}) {
        EXPECT_EQ(rawValue(status), text);
        EXPECT_EQ(selectorDriftStatusFromRaw(text), status);
    }
    EXPECT_FALSE(selectorDriftStatusFromRaw("Stable").has_value());
}

// Both confidences get the same number, so status and difference need not agree as they would in a
// computed drift. The verdict cases use this to vary the status and the current confidence
// independently.
SelectorDrift drift(SelectorID id, Status status, double current) {
    SelectorDrift d;
    d.selectorID = id;
    d.status = status;
    d.previousConfidence = current;
    d.currentConfidence = current;
    return d;
}

TEST(QualificationReuse, VerdictRules) {
    using R = QualificationReuse;
    auto stable = [](double c) { return drift(SelectorID::trackHeaderMuteToggle, Status::stable, c); };
    struct Case {
        const char* name;
        std::vector<SelectorDrift> drifts;
        std::set<SelectorID> unmeasured;
        R verdict;
    };
    // The weakest drift decides. The floor of 0.8 is inclusive and applies to each drift: 0.95
    // with 0.79 fails although the mean is 0.87. Above the floor, one minor drift lowers the
    // verdict to readOnlyOnly. A changed or missing status, NaN, or an unmeasured selector forces
    // failClosedMutation, and so does an empty list, which would otherwise pass as having no bad
    // drift.
    const std::vector<Case> cases = {
        {"all stable at 0.95", {stable(0.95), stable(0.95)}, {}, R::reuseFull},
        {"stable at exactly 0.8", {stable(0.8)}, {}, R::reuseFull},
        {"one minor at 0.85", {stable(0.95), drift(SelectorID::controlBar, Status::minorDrift, 0.85)}, {}, R::readOnlyOnly},
        {"minor at 0.8", {drift(SelectorID::controlBar, Status::minorDrift, 0.8)}, {}, R::readOnlyOnly},
        {"stable at 0.79", {stable(0.95), stable(0.79)}, {}, R::failClosedMutation},
        {"minor at 0.79", {drift(SelectorID::controlBar, Status::minorDrift, 0.79)}, {}, R::failClosedMutation},
        {"not a number", {stable(nan)}, {}, R::failClosedMutation},
        {"one missing", {stable(0.95), stable(0.95), drift(SelectorID::controlBar, Status::missing, 0)}, {}, R::failClosedMutation},
        {"one changed", {drift(SelectorID::controlBar, Status::changed, 0.95)}, {}, R::failClosedMutation},
        {"unmeasured", {stable(0.95)}, {SelectorID::trackHeaderPanControl}, R::failClosedMutation},
        {"no drifts", {}, {}, R::failClosedMutation},
    };
    for (const auto& c : cases) EXPECT_EQ(QualificationReuseRules::verdict(c.drifts, c.unmeasured), c.verdict) << c.name;
    EXPECT_EQ(caseName(R::reuseFull), "reuseFull");
    EXPECT_EQ(caseName(R::readOnlyOnly), "readOnlyOnly");
    EXPECT_EQ(caseName(R::failClosedMutation), "failClosedMutation");
}

} // namespace
} // namespace corvane
