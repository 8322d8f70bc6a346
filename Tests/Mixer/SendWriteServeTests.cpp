// The send writes addressed by the strip reference a navigating inspect_session issued, served with
// the full tool set against the simulated Logic Pro: a send's destination or mode changed with one
// leaf press and proven by a fresh read of its own pop-up, the same destination only cancelled, a
// singleton send removed, a fresh send created on the sole empty slot, a Logic Pro that ignores the
// leaf, rebuilds the strip or moves a peer's send, and requests refused before anything is pressed:
// bad input, a removal without its authority, a Mixer that changes under the open pop-up.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test::sendwrites {
namespace {

namespace fs = std::filesystem;

// Adds the step that comes before each write in these tests: obtaining Src's strip reference from
// the same session that is then asked to write.
class SendServe : public SceneServe {
  public:
    SendServe(const fs::path& home, const json& scene) : SceneServe(home, scene) {}

    // The navigating census that issues Src's reference and retains its pair.
    std::string srcReference() {
        // Navigation has to be allowed here: the tests that inspect with it off still get a
        // reference, but a removal or a fresh send is then refused as stale_snapshot because no
        // pair was retained.
        auto census = tool("logic_project", "inspect_session", {{"allow_ui_navigation", true}});
        EXPECT_FALSE(census.isError) << census.text;
        for (const auto& row : census.body.value("strips", json::object()).value("rows", json::array()))
            if (row.value("name", "") == "Src" && row.contains("mixer_strip_ref"))
                return row["mixer_strip_ref"].get<std::string>();
        // The function returns a string, so a fatal ASSERT cannot be used here; the failure is
        // recorded and the test goes on with an empty reference.
        ADD_FAILURE() << "no reference for Src: " << census.text;
        return "";
    }
};

// Src (audio, selected, keyboard focus on its strip) with `srcSends`, Aux A reading Bus 2, Lead
// sending to Bus 1 and Aux B reading Bus 4, in a saved project with a labelled Mixer on show.
json sendScene(const fs::path& home, const json& srcSends, const json& faults = json::array()) {
    const fs::path data = home / "Song.logicx" / "Alternatives" / "000";
    fs::create_directories(data);
    // NumberOfTracks matches the four tracks of the scene below; change both together. The stream
    // is a temporary, so the file is written and closed before the function returns.
    std::ofstream(data / "MetaData.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                           << "<key>NumberOfTracks</key><integer>4</integer>\n</dict>\n</plist>\n";
    // Some callers index the strips, so their order matters: Src is 0, Aux A 1, Lead 2 and Aux B
    // 3. `faults` names how the simulated Logic Pro departs from its normal behaviour around a
    // pop-up; an empty list means no departure.
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks",
             {{{"name", "Src"}, {"type", "audio"}, {"selected", true}},
              {{"name", "Aux A"}, {"type", "aux"}},
              {{"name", "Lead"}, {"type", "audio"}},
              {{"name", "Aux B"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}, {"mode", "all"}}},
              {"strips",
               {{{"track", "Src"}, {"output", "Stereo Output"}, {"sends", srcSends}},
                {{"track", "Aux A"}, {"input", "Bus 2"}},
                {{"track", "Lead"}, {"output", "Stereo Output"}, {"sends", {{{"destination", "Bus 1"}, {"level", 40}}}}},
                {{"track", "Aux B"}, {"input", "Bus 4"}}}},
              {"navigation", {{"focus", "strip:Src"}}},
              {"routingPopups", {{"faults", faults}}}}}};
}

// An array holding one send object, hence kSrcSend[0] further down. It has no `bypassed` member,
// while a dump writes one, so expected dumps built from it have to add false.
const json kSrcSend = {{{"destination", "Bus 2"}, {"level", 90}, {"levelText", "-3.0 dB"}}};
// No range check, so the bad-input test can build bus 0 and bus 257 with it.
json sendBusOf(int n) { return {{"kind", "bus"}, {"number", n}}; }

// Null means that no such strip is in the dump, an empty array that the strip lists no sends;
// inside the array a null entry is an empty slot.
json dumpedSends(const json& state, const std::string& track) {
    for (const auto& strip : state.value("mixer", json::object()).value("strips", json::array()))
        if (strip.value("track", "") == track) return strip.value("sends", json::array());
    return nullptr;
}

// The dump of a session that touched nothing, with Src's sends replaced by `sends` (null: as they were).
json untouchedWith(const fs::path& home, const json& scene, const json& sends) {
    json state;
    {
        // The idle session is finished and destroyed at the end of this block, before the caller
        // starts its own session on the same home directory.
        SendServe idle(home, scene);
        EXPECT_TRUE(idle.initialized());
        state = idle.finish();
    }
    if (sends.is_null()) return state;
    // `sends` replaces the whole list, so it must be in the dump's form, `bypassed` included, and
    // not in the scene's shorter one.
    for (auto& strip : state["mixer"]["strips"])
        if (strip.value("track", "") == "Src") strip["sends"] = sends;
    return state;
}

// State A covers a proven destination, whether it was just pressed or already in place; B is a
// press that could not be proven, and neither is an error answer. Comparing the complete dump
// catches side effects on other strips, which the answer itself might not reveal.
TEST(SendWriteServed, ASendDestinationThroughAnInspectedReference) {
    json bus4 = kSrcSend;
    bus4[0]["destination"] = "Bus 4";
    bus4[0]["bypassed"] = false;
    json unchanged = kSrcSend;
    unchanged[0]["bypassed"] = false;
    struct Case {
        const char* name;
        json faults;
        // This value also picks the scene: bus 4 equals the requested destination, so that row
        // starts with Src already on Bus 4.
        json expected; // expected_current
        std::string state;
        json sendsAfter; // Src's sends in the dump
        std::function<void(json)> more;
    };
    const std::vector<Case> cases = {
        {"Bus 2 to Bus 4", json::array(), sendBusOf(2), "A", bus4,
         [](json b) {
             EXPECT_EQ(b["menu_path"], json({"Bus", "Bus 4"}));
             EXPECT_EQ(b["before"], sendBusOf(2));
             EXPECT_EQ(b["after"], sendBusOf(4));
             EXPECT_EQ(b["changed"], true);
             EXPECT_EQ(b["after_acquisition"]["state"], "A") << "the deciding read";
             EXPECT_EQ(b["after_acquisition"]["current_destination"], sendBusOf(4));
             EXPECT_EQ(b["post_press_custody"]["original_send_control_current"], true);
             EXPECT_EQ(b["post_press_custody"]["cg_popup_absent"], true);
             // What the press may replace, recorded before it: the strip and the send's three controls.
             EXPECT_EQ(b["pre_press_source_identifiers"],
                       json({{"strip", "_NS:104"}, {"send_group", "_NS:228"}, {"send_list", "_NS:244"},
                             {"send_bypass", "_NS:236"}}));
             EXPECT_EQ(b["pre_press_identifier_read_status"],
                       json({{"strip", 0}, {"send_group", 0}, {"send_list", 0}, {"send_bypass", 0}}));
         }},
        {"the same destination", json::array(), sendBusOf(4), "A", unchanged, {}},
        {"the leaf ignored", json::array({{{"kind", "leaf_ignored"}}}), sendBusOf(2), "B", unchanged,
         [](json b) {
             // The press went out and the read after it succeeded, but it showed Bus 2 and not Bus
             // 4, so the answer may not claim the change.
             EXPECT_EQ(b["reason"], "readback_unavailable");
             EXPECT_EQ(b["write_attempted"], true);
             EXPECT_EQ(b["after_acquisition"]["current_destination"], sendBusOf(2)) << "the send still on Bus 2";
         }},
        {"the strip rebuilt by the press", json::array({{{"kind", "strip_rebuilt"}}}), sendBusOf(2), "A", bus4,
         [](json b) {
             // The write is still proven although the press replaced the strip's elements. The old
             // reference no longer fits the renewed strip, so the caller is told to read a new
             // one.
             EXPECT_EQ(b["after"], sendBusOf(4));
             EXPECT_EQ(b["reference_reread_required"], true);
             EXPECT_TRUE(b.contains("source_renewal"));
             EXPECT_EQ(b["ui_effects"]["restoration"], "restored") << b["ui_effects"];
             EXPECT_EQ(b["post_press_custody"]["original_send_control_current"], false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        const json scene = sendScene(home.path(), kSrcSend, c.faults);
        const bool same = c.expected == sendBusOf(4);
        const json scene2 = same ? sendScene(home.path(), {{{"destination", "Bus 4"}, {"level", 90}, {"levelText", "-3.0 dB"}}})
                                 : scene;
        // Null keeps the idle dump as it is, since a cancelled pop-up must leave Src on Bus 4. In
        // the other rows the expected sends are put into the idle dump, so the comparison covers
        // the whole session state.
        const json expectedState = untouchedWith(home.path(), scene2, same ? json() : c.sendsAfter);
        SendServe serve(home.path(), scene2);
        ASSERT_TRUE(serve.settled());
        const auto src = serve.srcReference();
        // A census reads an occupied send as its slot button followed by the occupied slot.
        auto answer = serve.tool("logic_mixer", "set_send_output_verified",
                                 {{"target_ref", src},
                                  {"ordinal", 1},
                                  {"destination", sendBusOf(4)},
                                  {"expected_current", c.expected},
                                  {"replace_existing", true}});
        json b = answer.body; // a copy: a member a faulty answer left out reads as null
        EXPECT_EQ(b["state"], c.state) << answer.text;
        EXPECT_FALSE(answer.isError) << answer.text;
        // The pop-up is opened to read the current destination and then closed with a cancel, so
        // `changed` and `write_attempted` stay false and no menu path is given.
        if (same) {
            EXPECT_EQ(b["changed"], false) << answer.text;
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_EQ(b["popup_cancel_succeeded"], true) << "only AXCancel was pressed";
            EXPECT_FALSE(b.contains("menu_path"));
        }
        if (c.more) c.more(b);
        const json state = serve.finish();
        EXPECT_EQ(state, expectedState) << "the dump differs from an untouched session only in Src's send";
        // The log is read after the session has finished. The custody line belongs to a press: it
        // must be there in the three rows that press a leaf and absent when the pop-up was only
        // cancelled.
        const std::string log = slurp(home.path() / "stderr.log");
        EXPECT_EQ(log.find("Send post-press custody: context=") != std::string::npos, !same) << log;
    }
}

// A mode change asks for more proof than a new destination: other strips' sends must also stand as
// they were. That is why the peer row ends in B although the dump shows Src on pre_fader.
TEST(SendWriteServed, ASendModeThroughAnInspectedReference) {
    struct Case {
        const char* name;
        json faults;
        std::string state;
        std::string modeAfter; // Src's send mode in the dump; "": none of its own
    };
    const std::vector<Case> cases = {
        {"post-fader to pre-fader", json::array(), "A", "pre_fader"},
        {"the leaf ignored", json::array({{{"kind", "leaf_ignored"}}}), "B", ""},
        {"a peer's send changing after the press", json::array({{{"kind", "peer_send_after_pick"}}}), "B", "pre_fader"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        const json scene = sendScene(home.path(), kSrcSend, c.faults);
        const json untouched = untouchedWith(home.path(), scene, json());
        SendServe serve(home.path(), scene);
        ASSERT_TRUE(serve.settled());
        const auto src = serve.srcReference();
        auto answer = serve.tool("logic_mixer", "set_send_mode_verified",
                                 {{"target_ref", src}, {"ordinal", 1}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}});
        json b = answer.body;
        EXPECT_EQ(b["state"], c.state) << answer.text;
        EXPECT_EQ(b["write_attempted"], true);
        // The leaf was chosen in all three rows, so the path is reported for B as well as for A.
        EXPECT_EQ(b["menu_path"], json({"Pre Fader"}));
        if (c.state == "A") {
            EXPECT_EQ(b["before"], "post_fader");
            EXPECT_EQ(b["after"], "pre_fader");
            EXPECT_EQ(b["destination_display"], sendBusOf(2));
            EXPECT_EQ(b["level_raw"], 90);
        } else {
            EXPECT_EQ(b["reason"], "readback_unavailable") << answer.text;
        }
        const json state = serve.finish();
        const json sends = dumpedSends(state, "Src");
        ASSERT_TRUE(sends.is_array() && sends.size() == 1) << sends;
        // The scene's send names no mode and the dump then has none either, so an ignored leaf
        // leaves the empty default here, although the request expects post_fader as the current
        // mode.
        EXPECT_EQ(sends[0].value("mode", ""), c.modeAfter);
        EXPECT_EQ(dumpedSends(state, "Aux A"), dumpedSends(untouched, "Aux A"));
        // The peer fault changes another strip's send by design, so Lead is compared only without
        // faults, while Aux A, which has no send in this scene, is compared in each row.
        if (c.faults.empty()) {
            EXPECT_EQ(dumpedSends(state, "Lead"), dumpedSends(untouched, "Lead")) << "other strips' sends unchanged";
        }
    }
}

// A lone empty slot is ordinal 0, while a send reads as its slot button at 0 and itself at 1. So
// the removal targets ordinal 1, and the creation targets 0 and reports 1 afterwards.
TEST(SendWriteServed, RemovalAndFreshCreationThroughAnInspectedReference) {
    {
        SCOPED_TRACE("removing the singleton send");
        corvane::testing::TempDirectory home;
        SendServe serve(home.path(), sendScene(home.path(), kSrcSend));
        ASSERT_TRUE(serve.settled());
        const auto src = serve.srcReference();
        auto answer = serve.tool("logic_mixer", "set_send_output_verified",
                                 {{"target_ref", src},
                                  {"ordinal", 1},
                                  {"destination", {{"kind", "no_send"}}},
                                  {"expected_current", sendBusOf(2)},
                                  {"replace_existing", true}});
        json b = answer.body;
        EXPECT_EQ(b["state"], "A") << answer.text;
        EXPECT_EQ(b["menu_path"], json({"No Send"}));
        // An emptied slot has no destination to report, so `after` gives a slot state in place of
        // a destination kind.
        EXPECT_EQ(b["after"], json({{"state", "observed_empty"}}));
        EXPECT_EQ(b["verify_source"], "ax_complete_send_census");
        EXPECT_EQ(b["reference_reread_required"], true);
        EXPECT_EQ(dumpedSends(serve.finish(), "Src"), json::array({nullptr})) << "one empty slot left";
    }
    struct Fresh {
        const char* name;
        int ordinal;
        bool navigate; // the census retained Src's pair
        std::string state;
        std::string error;
        bool peerGains = false; // Aux A shows one empty slot, and Logic Pro gives it a second
    };
    // The peer's extra slot appears without being asked for and must not spoil the proof, since a
    // fresh send does not need the peers' slots to stay equal. The wrong ordinal 1 points past the
    // strip's only slot, 0.
    const std::vector<Fresh> fresh = {
        {"on the sole empty slot", 0, true, "A", ""},
        {"on the sole empty slot, a peer gaining an empty slot", 0, true, "A", "", true},
        {"a wrong ordinal", 1, true, "C", "stale_snapshot"},
        {"without the retained pair", 0, false, "C", "stale_snapshot"},
    };
    for (const auto& c : fresh) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        json scene = sendScene(home.path(), json::array({nullptr}));
        if (c.peerGains) {
            // Aux A is at index 1 of the scene's strips. It gets one empty slot here so that the
            // fault has a peer to give a second one to.
            scene["mixer"]["strips"][1]["sends"] = json::array({nullptr});
            scene["mixer"]["routingPopups"]["faults"] = json::array({{{"kind", "peers_gain_empty_slot"}}});
        }
        SendServe serve(home.path(), scene);
        ASSERT_TRUE(serve.settled());
        std::string src;
        if (c.navigate) {
            src = serve.srcReference();
        } else {
            // A census without navigation still issues a reference, which makes this row test the
            // missing pair and not a missing reference.
            auto census = serve.tool("logic_project", "inspect_session", {{"allow_ui_navigation", false}});
            for (const auto& row : census.body.value("strips", json::object()).value("rows", json::array()))
                if (row.value("name", "") == "Src") src = row.value("mixer_strip_ref", "");
        }
        ASSERT_FALSE(src.empty());
        // The fresh form is an expected no_send together with replace_existing false; the same
        // false with a bus as the expected destination is refused as bad input further down.
        auto answer = serve.tool("logic_mixer", "set_send_output_verified",
                                 {{"target_ref", src},
                                  {"ordinal", c.ordinal},
                                  {"destination", {{"kind", "stereo_output"}}},
                                  {"expected_current", {{"kind", "no_send"}}},
                                  {"replace_existing", false}});
        json b = answer.body;
        EXPECT_EQ(b["state"], c.state) << answer.text;
        const json state = serve.finish();
        const json sends = dumpedSends(state, "Src");
        // Confirms that the fault took place; otherwise the row would pass without testing a
        // changed peer.
        if (c.peerGains) {
            EXPECT_EQ(dumpedSends(state, "Aux A"), json::array({nullptr, nullptr})) << "the peer's second empty slot";
        }
        if (c.state == "A") {
            EXPECT_EQ(b["menu_path"], json({"Output", "Stereo Output"}));
            EXPECT_EQ(b["pre_press_source_identifiers"], json({{"strip", "_NS:104"}, {"empty_send", "_NS:212"}}))
                << "without a send, the strip and the empty slot it fills";
            EXPECT_EQ(b["pre_press_identifier_read_status"], json({{"strip", 0}, {"empty_send", 0}}));
            EXPECT_EQ(b["after"], json({{"kind", "stereo_output"}}));
            EXPECT_EQ(b["send_ordinal_after"], 1);
            EXPECT_EQ(b["level_raw"], 0);
            EXPECT_EQ(b["bypassed"], false);
            ASSERT_TRUE(sends.is_array() && sends.size() == 1) << sends;
            EXPECT_EQ(sends[0]["destination"], "Stereo Output");
            EXPECT_EQ(sends[0]["mode"], "post_fader");
        } else {
            EXPECT_EQ(b["error"], c.error) << answer.text;
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_EQ(sends, json::array({nullptr})) << "nothing pressed";
        }
    }
}

// A removal is refused while the send still stands unless the strip carries that one send alone and
// its original-header pair was retained: a send beside an empty slot, two sends, or no retained pair.
TEST(SendWriteServed, ARemovalWithoutItsAuthorityIsRefusedBeforeThePress) {
    const json bus3 = {{"destination", "Bus 3"}, {"level", 50}};
    struct Case {
        const char* name;
        json srcSends;
        bool navigate; // the census retained Src's pair
    };
    // In the first two rows the pair is retained but the strip has the wrong shape; in the last
    // the shape is right and the pair is absent. Each condition is thus tested alone, and one
    // missing is enough to refuse.
    const std::vector<Case> cases = {
        {"a send followed by an empty slot", json::array({kSrcSend[0], nullptr}), true},
        {"two sends", json::array({kSrcSend[0], bus3}), true},
        {"the singleton send without the retained pair", kSrcSend, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        const json scene = sendScene(home.path(), c.srcSends);
        const json untouched = untouchedWith(home.path(), scene, json());
        SendServe serve(home.path(), scene);
        ASSERT_TRUE(serve.settled());
        std::string src;
        if (c.navigate) {
            src = serve.srcReference();
        } else {
            auto census = serve.tool("logic_project", "inspect_session", {{"allow_ui_navigation", false}});
            for (const auto& row : census.body.value("strips", json::object()).value("rows", json::array()))
                if (row.value("name", "") == "Src") src = row.value("mixer_strip_ref", "");
        }
        ASSERT_FALSE(src.empty());
        auto answer = serve.tool("logic_mixer", "set_send_output_verified",
                                 {{"target_ref", src},
                                  {"ordinal", 1},
                                  {"destination", {{"kind", "no_send"}}},
                                  {"expected_current", sendBusOf(2)},
                                  {"replace_existing", true}});
        json b = answer.body;
        EXPECT_TRUE(answer.isError) << answer.text;
        EXPECT_EQ(b["state"], "C") << answer.text;
        EXPECT_EQ(b["error"], "stale_snapshot");
        // A fresh send at a wrong ordinal gives the same error code, so the hint is compared to
        // tie this refusal to the removal check.
        EXPECT_EQ(b["hint"], "Removal has no complete singleton footprint and retained-original-header renewal authority.");
        EXPECT_EQ(b["write_attempted"], false);
        // Unlike the refusals under a changing Mixer, this one comes before the pop-up is opened,
        // so there is nothing to cancel.
        EXPECT_EQ(b["navigation_attempted"], false) << "the send's pop-up was never opened";
        EXPECT_FALSE(b.contains("menu_path"));
        const json state = serve.finish();
        EXPECT_EQ(dumpedSends(state, "Src"), dumpedSends(untouched, "Src")) << "the send is kept";
        EXPECT_EQ(state, untouched);
    }
}

// Logic Pro moves another strip's send, or puts up an alert, as the send's pop-up opens: a mode change
// and a fresh send on the sole empty slot are refused with only the pop-up cancelled, and the dump
// differs from an untouched session only by what Logic Pro did itself.
TEST(SendWriteServed, AMixerThatChangesUnderTheOpenPopupIsRefusedBeforeTheLeaf) {
    // `kind` is the fault given to the scene; `logicDid` must reproduce its effect by hand,
    // because the idle session opens no pop-up and so does not set the fault off.
    struct Fault {
        const char* name;
        const char* kind;
        std::function<void(json&)> logicDid; // applied to the untouched dump
    };
    const std::vector<Fault> faults = {
        {"a peer send moving", "peer_send_on_open",
         [](json& state) {
             // Lead's level starts at 40 in sendScene, so the fault's change is the single step to
             // 41.
             for (auto& strip : state["mixer"]["strips"])
                 if (strip.value("track", "") == "Lead") strip["sends"][0]["level"] = 41;
         }},
        {"an alert opening", "dialog_on_open",
         [](json& state) {
             // The alert stays in the expected dump: the refused write must leave it open and not
             // answer it with its default button.
             state["dialogs"] = json::array({{{"title", "The audio device is no longer available."},
                                              {"blocking", true},
                                              {"buttons", {"OK"}},
                                              {"default", "OK"}}});
         }},
    };
    struct Write {
        const char* name;
        json srcSends;
        std::string command;
        json params; // target_ref added
    };
    // Both requests are served in the tests above when no fault occurs, so the refusal is due to
    // the fault. One has an occupied send to protect, the other only an empty slot.
    const std::vector<Write> writes = {
        {"a mode change", kSrcSend, "set_send_mode_verified",
         {{"ordinal", 1}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}}},
        {"a fresh send", json::array({nullptr}), "set_send_output_verified",
         {{"ordinal", 0},
          {"destination", {{"kind", "stereo_output"}}},
          {"expected_current", {{"kind", "no_send"}}},
          {"replace_existing", false}}},
    };
    // Two writes by two faults give four runs, each with its own home directory and session, so
    // that one run's fault cannot reach the next.
    for (const auto& w : writes)
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(w.name) + ", " + f.name);
            corvane::testing::TempDirectory home;
            const json scene = sendScene(home.path(), w.srcSends, json::array({{{"kind", f.kind}}}));
            json expected = untouchedWith(home.path(), scene, json());
            f.logicDid(expected);
            SendServe serve(home.path(), scene);
            ASSERT_TRUE(serve.settled());
            // A copy, since the table is const and the reference exists only once this session has
            // answered its census.
            json params = w.params;
            params["target_ref"] = serve.srcReference();
            auto answer = serve.tool("logic_mixer", w.command, params);
            json b = answer.body;
            EXPECT_TRUE(answer.isError) << answer.text;
            EXPECT_EQ(b["state"], "C") << answer.text;
            EXPECT_EQ(b["error"], "readback_unavailable");
            EXPECT_EQ(b["hint"], "The exact occupied send, protected level/bypass/checkmarks or write boundary did not "
                                 "remain observed; nothing was selected.");
            EXPECT_EQ(b["write_attempted"], false);
            EXPECT_FALSE(b.contains("menu_path")) << "no leaf chosen";
            // The pop-up was already open when the change was noticed, so the refusal also has to
            // close it; otherwise Logic Pro would be left with an open menu.
            EXPECT_EQ(b["popup_cancel_succeeded"], true) << "only the pop-up cancelled";
            const json state = serve.finish();
            EXPECT_EQ(dumpedSends(state, "Src"), dumpedSends(expected, "Src")) << "Src's sends as they were";
            EXPECT_EQ(state, expected);
        }
}

// Bad input is refused by the tool before any press: the dump stays untouched.
TEST(SendWriteServed, BadInputIsRefusedBeforeAnyPress) {
    struct Case {
        const char* name;
        std::string command;
        json params; // target_ref added
    };
    const json bus4 = sendBusOf(4);
    const json bus2 = sendBusOf(2);
    // Rows have one flaw each, the rest of the request being acceptable. Ports {4, 3} are refused
    // for their order, and a mode has to be spelled pre_fader or post_fader, without spaces or
    // capitals. A replace_existing of false is refused because the send already has a destination
    // to replace.
    const std::vector<Case> cases = {
        {"destination no_output", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", {{"kind", "no_output"}}}, {"expected_current", bus2}, {"replace_existing", true}}},
        {"expected no_output", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", bus4}, {"expected_current", {{"kind", "no_output"}}}, {"replace_existing", true}}},
        {"bus 0", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", sendBusOf(0)}, {"expected_current", bus2}, {"replace_existing", true}}},
        {"bus 257", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", sendBusOf(257)}, {"expected_current", bus2}, {"replace_existing", true}}},
        {"descending ports", "set_send_output_verified",
         {{"ordinal", 1},
          {"destination", {{"kind", "physical"}, {"ports", {4, 3}}}},
          {"expected_current", bus2},
          {"replace_existing", true}}},
        {"replace_existing missing", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", bus4}, {"expected_current", bus2}}},
        {"replace_existing false outside the fresh form", "set_send_output_verified",
         {{"ordinal", 1}, {"destination", bus4}, {"expected_current", bus2}, {"replace_existing", false}}},
        {"a mode in another spelling", "set_send_mode_verified",
         {{"ordinal", 1}, {"mode", "Pre Fader"}, {"expected_current", "post_fader"}}},
        {"an expected mode in capitals", "set_send_mode_verified",
         {{"ordinal", 1}, {"mode", "pre_fader"}, {"expected_current", "POST_FADER"}}},
    };
    corvane::testing::TempDirectory home;
    const json scene = sendScene(home.path(), kSrcSend);
    const json untouched = untouchedWith(home.path(), scene, json());
    // One session serves the whole table: a refused request may not alter anything, so the rows
    // cannot disturb one another, and the single dump at the end speaks for all nine.
    SendServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    const auto src = serve.srcReference();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json params = c.params;
        // The reference was just issued by this session, so invalid_params has to come from the
        // row's own flaw.
        params["target_ref"] = src;
        auto answer = serve.tool("logic_mixer", c.command, params);
        EXPECT_TRUE(answer.isError) << answer.text;
        EXPECT_EQ(answer.body["error"], "invalid_params") << answer.text;
        // A refusal at this stage may leave these members out; absent counts as false.
        EXPECT_FALSE(answer.body.value("write_attempted", false));
        EXPECT_FALSE(answer.body.value("navigation_attempted", false)) << "nothing opened";
    }
    EXPECT_EQ(serve.finish(), untouched);
}

} // namespace
} // namespace corvane::test::sendwrites
