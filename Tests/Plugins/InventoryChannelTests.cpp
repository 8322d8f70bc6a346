// "plugin.get_inventory" through the channel router on the simulated host: the insert chain read
// with nothing pressed, the Mixer revealed only with consent, and every refusal with what was seen.

#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

using platform::AXCall;

// The scene lists three plug-ins on Bass, at 0 to 2, so the empty slot is 3. Its bypassed is null
// rather than false, because there is no plug-in to have a bypass state.
const json kEmptyRow{{"insert", 3}, {"read_status", "empty"}, {"occupied", false},
                     {"name", nullptr},   {"plugin_id", nullptr},  {"bypassed", nullptr}};

// The id is passed as JSON so that it can be null: a plug-in outside the stock catalogue still
// reads "ok" with its name, but has no plugin_id.
json row(int insert, const std::string& name, const json& id, bool bypassed) {
    return json{{"insert", insert}, {"read_status", "ok"}, {"occupied", true},
                {"name", name},     {"plugin_id", id},     {"bypassed", bypassed}};
}

// Nothing reached Logic Pro: no action, no value write, no key.
void expectNothingPressed(InventorySim& s) {
    // The counts run from the end of the InventorySim constructor or from the last forget(),
    // because both restart the recording. Whatever setting up the simulation did is not counted.
    EXPECT_EQ(s.calls(AXCall::performAction), 0u);
    EXPECT_EQ(s.calls(AXCall::setAttributeValue), 0u);
    EXPECT_TRUE(s.keysReceived().empty()) << ::testing::PrintToString(s.keysReceived());
}

TEST(PluginInventory, ReadsTheInsertChainWithNothingPressed) {
    // The empty string stands for a request without reveal_mixer and is never sent; sending it
    // would be refused as a non-Boolean. With the Mixer already shown, all three forms must give
    // the same answer.
    for (const char* reveal : {"", "false", "true"}) {
        SCOPED_TRACE(reveal);
        InventorySim s(insertsScene());
        ChannelParams params{{"track", "0"}};
        if (*reveal) params["reveal_mixer"] = reveal;
        auto r = s.inventory(params);
        EXPECT_TRUE(s.last.isSuccess());
        EXPECT_EQ(r["state"], "A");
        EXPECT_EQ(r["operation"], "logic_plugins.get_inventory");
        EXPECT_EQ(r["track"], 0);
        EXPECT_EQ(r["track_name"], "Bass");
        EXPECT_EQ(r["mixer_strip_index"], 0);
        EXPECT_EQ(r["plugins_source"], "ax");
        EXPECT_TRUE(r["plugins_unknown_reason"].is_null());
        EXPECT_EQ(r["complete"], true);
        EXPECT_EQ(r["mixer_reveal_attempted"], false) << "a visible Mixer is never revealed";
        EXPECT_EQ(r["mixer_reveal_strategies"], json::array());
        // The whole array is compared, so order and extra rows count too. Space Designer has a
        // null plugin_id, yet the read is still complete: an unknown plug-in is not an unreadable
        // one.
        EXPECT_EQ(r["plugins"], (json{row(0, "Channel EQ", "logic.stock.effect.channel_eq", false),
                                      row(1, "Compressor", "logic.stock.effect.compressor", true),
                                      row(2, "Space Designer", nullptr, false), kEmptyRow}));
        // The type is asserted first, since get<std::string>() throws on a null.
        ASSERT_TRUE(r["plugins_fetched_at"].is_string());
        EXPECT_FALSE(r["plugins_fetched_at"].get<std::string>().empty());
        expectNothingPressed(s);
        // Activation is counted by the fixture's own hook. It leaves no press or key in the
        // records above, so it needs this separate check.
        EXPECT_EQ(*s.activations, 0);
    }
}

// How one strip's slots can fail to read, each with its own answer.
TEST(PluginInventory, SlotAndStripFailuresAnswerWhatWasSeen) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> arm;
        int track;
        std::string state;
        json reason;
        std::string observed;
    };
    // The first two cases look alike but end differently. A name that does not read costs one row
    // and keeps State A, while a generic label on an occupied slot turns the whole answer into
    // State B. Track 1 serves as the strip without inserts, because insertsScene gives slots to
    // track 0 only.
    const std::vector<Case> cases{
        {"an occupied slot whose name does not read",
         [](simlogic::Model& m) { m.mixer.slots[m.tracks[0].id].inserts[1].name = ""; }, 0, "A", nullptr, ""},
        {"an occupied slot showing the empty-slot label",
         [](simlogic::Model& m) { m.mixer.slots[m.tracks[0].id].inserts[2].genericLabel = true; }, 0, "B",
         "occupied_insert_name_unreadable", "an occupied insert exposed a generic slot label instead of its plugin name"},
        {"a strip with no insert section", [](simlogic::Model&) {}, 1, "B", "insert_section_not_enumerable",
         "the mixer strip for track 1 was located but exposed 0 enumerable insert-slot elements"},
        {"a strip whose children do not read",
         [](simlogic::Model& m) {
             // This fault names one strip by its track id. The Mixer-wide case that follows passes
             // nullopt instead, and the observed text changes from "the strip's children" to "the
             // mixer's children".
             m.mixer.faults.push_back({simlogic::MixerFaultKind::childrenUnreadable, m.tracks[0].id});
         },
         0, "B", "ax_subtree_unreadable", "the strip's children did not read"},
        {"a Mixer whose strips' roles do not read",
         [](simlogic::Model& m) { m.mixer.faults.push_back({simlogic::MixerFaultKind::roleUnreadable, std::nullopt}); },
         0, "B", "ax_subtree_unreadable", "the mixer's children did not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = insertsScene();
        // The fault has to be set before InventorySim is built, because the constructor takes its
        // own copy of the model and later changes to m would not reach it.
        c.arm(m);
        InventorySim s(m);
        auto r = s.inventory({{"track", std::to_string(c.track)}});
        EXPECT_EQ(r["state"], c.state);
        EXPECT_TRUE(s.last.isSuccess()) << "only the parameter refusals set the failure flag";
        EXPECT_EQ(r["plugins_unknown_reason"], c.reason);
        // An empty text means the case has no what_was_observed to compare, as with the State A
        // answer.
        if (!c.observed.empty()) {
            EXPECT_EQ(r["what_was_observed"], c.observed);
        }
        if (c.state == "B") {
            EXPECT_EQ(r["reason"], "readback_unavailable");
            EXPECT_EQ(r["safe_to_retry"], true);
            EXPECT_EQ(r["track"], c.track);
            // A State B answer leaves out the plug-in list altogether, so a client cannot take a
            // partial or empty list for the real chain.
            EXPECT_FALSE(r.contains("plugins"));
        }
        expectNothingPressed(s);
    }
}

TEST(PluginInventory, AnUnreadableSlotMakesTheReadIncompleteNotRefused) {
    auto m = insertsScene();
    m.mixer.slots[m.tracks[0].id].inserts[1].name = "";
    InventorySim s(m);
    auto r = s.inventory({{"track", "0"}});
    ASSERT_EQ(r["state"], "A");
    EXPECT_EQ(r["complete"], false);
    // Three occupied slots and the empty one make four rows. The unreadable slot keeps its place,
    // so the inserts after it are not renumbered.
    ASSERT_EQ(r["plugins"].size(), 4u);
    EXPECT_EQ(r["plugins"][1], (json{{"insert", 1}, {"read_status", "unreadable"}, {"occupied", true},
                                     {"name", nullptr}, {"plugin_id", nullptr}, {"bypassed", nullptr}}));
    EXPECT_EQ(r["plugins"][0]["plugin_id"], "logic.stock.effect.channel_eq") << "the other rows still read";
}

TEST(PluginInventory, TrackBindingRefusalNamesTheBinderReason) {
    InventorySim s(insertsScene());
    // 40 is a well-formed index with no track behind it. It therefore gets past the parameter
    // check and is refused by the binding as State B, not as State C with invalid_params.
    auto r = s.inventory({{"track", "40"}});
    EXPECT_EQ(r["state"], "B");
    EXPECT_EQ(r["plugins_unknown_reason"], "ax_subtree_unreadable");
    EXPECT_EQ(r["binding_refusal_reason"], "track_index_absent");
    EXPECT_TRUE(r["binding_refusal_header_index"].is_null());
    EXPECT_EQ(r["what_was_attempted"], "read insert chain inventory for track 40");
    EXPECT_EQ(r["what_was_observed"], "the arrange track could not be uniquely joined to a readable Mixer strip by name");
    expectNothingPressed(s);
}

// Every malformed request is refused before Logic Pro is read at all.
TEST(PluginInventory, BadParametersAreRefusedBeforeAnyRead) {
    const std::string track = "missing or invalid 'track' (expected Int >= 0)";
    const std::string reveal = "reveal_mixer must be a Boolean";
    struct Case {
        ChannelParams params;
        std::string observed;
    };
    // The track text must be a plain decimal integer: surrounding spaces, fractions, exponents and
    // a lone sign are refused, and the twenty-digit value exceeds even a 64-bit integer. A bad
    // value under a preferred key is not rescued by a good one under the next, as "abc" with
    // track_index 1 shows. When both parameters are bad, the track is the one reported.
    const std::vector<Case> cases{
        {{}, track},
        {{{"track", ""}}, track},
        {{{"track", " 2"}}, track},
        {{{"track", "2 "}}, track},
        {{{"track", "1 2"}}, track},
        {{{"track", "1.5"}}, track},
        {{{"track", "1e2"}}, track},
        {{{"track", "-1"}}, track},
        {{{"track", "-0x1"}}, track},
        {{{"track", "+"}}, track},
        {{{"track", "99999999999999999999"}}, track},
        {{{"track", "abc"}, {"track_index", "1"}}, track},
        {{{"track_index", "x"}, {"index", "1"}}, track},
        {{{"track", "0"}, {"reveal_mixer", "TRUE"}}, reveal},
        {{{"track", "0"}, {"reveal_mixer", "1"}}, reveal},
        {{{"track", "0"}, {"reveal_mixer", "yes"}}, reveal},
        {{{"track", "0"}, {"reveal_mixer", "true "}}, reveal},
        {{{"track", "0"}, {"reveal_mixer", ""}}, reveal},
        {{{"track", "-1"}, {"reveal_mixer", "1"}}, track},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.params));
        // The Mixer starts hidden, so a request that slipped past the check with a reveal could
        // not pass unnoticed as one that had nothing to reveal.
        InventorySim s(insertsScene(false));
        // Building the simulation may leave calls behind; clearing them makes the zero reads below
        // refer to this request alone.
        s.forget();
        auto r = s.inventory(c.params);
        EXPECT_FALSE(s.last.isSuccess()) << "the failure flag is set";
        EXPECT_EQ(r["state"], "C");
        EXPECT_EQ(r["error"], "invalid_params");
        EXPECT_EQ(r["what_was_observed"], c.observed);
        EXPECT_EQ(r["safe_to_retry"], false);
        EXPECT_FALSE(r.contains("plugins_fetched_at"));
        EXPECT_FALSE(r.contains("track"));
        // Attributes can be read one at a time or several in one call, so both kinds are added;
        // the sum is zero only if neither was used.
        EXPECT_EQ(s.calls(AXCall::copyAttributeValue) + s.calls(AXCall::copyMultipleAttributeValues), 0u);
        expectNothingPressed(s);
    }
}

TEST(PluginInventory, AcceptedTrackForms) {
    struct Case {
        ChannelParams params;
        int track;
    };
    // A leading plus is accepted, so "+0" is track 0. Of the other two keys, track_index is
    // preferred over index, and the junk in index is then ignored rather than refused.
    for (const auto& c : {Case{{{"track", "+0"}}, 0}, Case{{{"track_index", "1"}}, 1}, Case{{{"index", "0"}}, 0},
                          Case{{{"track_index", "0"}, {"index", "junk"}}, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(c.params));
        InventorySim s(insertsScene());
        auto r = s.inventory(c.params);
        EXPECT_EQ(r["track"], c.track);
        // Only a parameter refusal is ruled out here, because track 1 has no readable insert
        // section and rightly answers B instead of A.
        EXPECT_NE(r["state"], "C");
    }
}

} // namespace
} // namespace corvane::pluginstest
