// The inventory's row format and its small shared texts, on plain slot records.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Plugins/PluginInventory.hpp"

using namespace corvane;
using nlohmann::json;
using Ch = AccessibilityChannel;
using S = AXLogicProElements::SlotReadStatus;

namespace {

// Builds one slot record from plain values. The element is default-constructed, so what the rows
// show has to come from the index, status, name and bypass flag given here.
AXLogicProElements::PluginInsertSlot slot(std::int64_t index, S status, std::optional<std::string> name,
                                          std::optional<bool> bypassed) {
    return {index, AXElement(), std::move(name), bypassed, status};
}

} // namespace

TEST(InventoryRows, EachStatusShowsOnlyWhatItRead) {
    struct Case {
        const char* name;
        AXLogicProElements::PluginInsertSlot slot;
        json row;
        bool complete;
    };
    // Each slot is given more than its row may show, so the status alone decides what survives.
    // The empty slot drops "Gain" and its bypass flag, while the " Channel EQ\n" slot keeps its
    // raw name, whitespace included, although its plugin_id resolves to the stock entry. A bypass
    // flag that was not read turns into null, not false.
    const std::vector<Case> cases{
        {"empty, whatever was read", slot(0, S::empty, "Gain", true),
         {{"insert", 0}, {"read_status", "empty"}, {"occupied", false}, {"name", nullptr}, {"plugin_id", nullptr},
          {"bypassed", nullptr}},
         true},
        {"ok, a stock alias in another case and with spaces", slot(1, S::occupiedReadable, " Channel EQ\n", false),
         {{"insert", 1}, {"read_status", "ok"}, {"occupied", true}, {"name", " Channel EQ\n"},
          {"plugin_id", "logic.stock.effect.channel_eq"}, {"bypassed", false}},
         true},
        {"ok, not in the stock catalogue", slot(2, S::occupiedReadable, "ChromaVerb", std::nullopt),
         {{"insert", 2}, {"read_status", "ok"}, {"occupied", true}, {"name", "ChromaVerb"}, {"plugin_id", nullptr},
          {"bypassed", nullptr}},
         true},
        {"unreadable keeps no name even when one was read", slot(3, S::occupiedUnreadable, "Gain", true),
         {{"insert", 3}, {"read_status", "unreadable"}, {"occupied", true}, {"name", nullptr}, {"plugin_id", nullptr},
          {"bypassed", nullptr}},
         false},
        {"unclassified keeps its name but no identity", slot(4, S::unclassified, "Gain", true),
         {{"insert", 4}, {"read_status", "unclassified"}, {"occupied", true}, {"name", "Gain"}, {"plugin_id", nullptr},
          {"bypassed", nullptr}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One slot per call ties the complete flag to that slot's status alone.
        auto [rows, complete] = Ch::insertInventoryRows({c.slot});
        // Stops the test before rows[0] is indexed when no row came back.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.row);
        EXPECT_EQ(complete, c.complete);
    }
    auto [none, complete] = Ch::insertInventoryRows({});
    // A default json value is null and does not equal an empty array, so an inventory without
    // slots still has to answer with a list.
    EXPECT_EQ(none, json::array());
    EXPECT_TRUE(complete) << "no slots is complete";
    // The unclassified slot sits in the middle, so a flag taken from the first or the last slot
    // only would wrongly come out complete.
    auto [mixed, mixedComplete] = Ch::insertInventoryRows(
        {slot(0, S::occupiedReadable, "Gain", false), slot(1, S::unclassified, std::nullopt, std::nullopt),
         slot(2, S::empty, std::nullopt, std::nullopt)});
    EXPECT_FALSE(mixedComplete) << "one unclassified slot among readable ones";
    ASSERT_EQ(mixed.size(), 3u);
    EXPECT_EQ(mixed[2]["insert"], 2) << "rows keep slot order";
}

TEST(InventoryRows, SlotRangeMessages) {
    auto [outOfRange, noHint] = Ch::insertSlotRangeMessage(5, 3);
    EXPECT_EQ(outOfRange, "slot 5 is out of range (3 slots)");
    EXPECT_FALSE(noHint);
    // With zero slots there is no range to quote, so the message changes and a hint comes with it.
    // Slot 5 of 3 above gets the plain range text and no hint.
    auto [none, hint] = Ch::insertSlotRangeMessage(0, 0);
    EXPECT_EQ(none, "the located strip exposed no enumerable insert slots (0 slots), so its insert section could not "
                    "be read");
    ASSERT_TRUE(hint);
    EXPECT_NE(hint->find("No insert slots were enumerable on the located mixer strip."), std::string::npos);
}

TEST(InventoryRows, InsertInventoryReadFailureIsAnIncompleteInventoryRefusal) {
    // The caller's operation and target go in unchanged and are checked again in the parsed answer
    // below.
    auto [text, isError] =
        Ch::insertInventoryReadFailure("the strip's children did not read", "logic_plugins.insert_verified",
                                       json{{"track", 2}, {"insert", 0}});
    EXPECT_TRUE(isError);
    auto r = json::parse(text);
    EXPECT_EQ(r["state"], "C");
    EXPECT_EQ(r["error"], "incomplete_inventory");
    EXPECT_EQ(r["operation"], "logic_plugins.insert_verified");
    EXPECT_EQ(r["target_identity"], (json{{"track", 2}, {"insert", 0}}));
    EXPECT_EQ(r["what_was_attempted"], "read insert inventory before inserting");
    EXPECT_EQ(r["what_was_observed"], "the strip's children did not read");
    // A retry is offered together with write_attempted false: the inventory is read before
    // inserting, so this failure leaves no half-done insert behind.
    EXPECT_EQ(r["safe_to_retry"], true);
    EXPECT_EQ(r["write_attempted"], false);
}
