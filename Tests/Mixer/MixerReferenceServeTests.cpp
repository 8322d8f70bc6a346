// The verified Mixer commands addressed by the strip references a navigating inspect_session issued,
// served with the full tool set against the simulated Logic Pro: the output write through the pair
// the census retained (and through a strip Logic Pro rebuilt), the three verified routing reads, the
// routing the census itself proved, the input-bus and send-level writes, and a Logic Pro that ignores
// a pick, a pop-up's cancel or a typed level, or leaves the input pop-up open after its pick.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace corvane::test::mixerrefs {
namespace {

namespace fs = std::filesystem;

// A served session over `scene`, with a census helper.
class RefServe : public SceneServe {
  public:
    using SceneServe::SceneServe;

    // A census of the session, navigating when `navigate`; the domains as given (defaults when empty).
    Answer inspect(bool navigate, const json& domains = json()) {
        json params = {{"allow_ui_navigation", navigate}};
        if (!domains.is_null()) params["domains"] = domains;
        return tool("logic_project", "inspect_session", params);
    }
};

// The saved package the scenes' project names, stating `tracks` tracks: references are issued only for
// a project bound to its file.
void refWritePackage(const fs::path& home, int tracks) {
    const fs::path data = home / "Song.logicx" / "Alternatives" / "000";
    fs::create_directories(data);
    std::ofstream(data / "MetaData.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                           << "<key>NumberOfTracks</key><integer>" << tracks
                                           << "</integer>\n</dict>\n</plist>\n";
}

// Src (audio, selected, keyboard focus on its strip) on Stereo Output and Aux A reading Bus 2, in a
// saved project with a labelled Mixer on show; `popups` is the scene's routing pop-up member.
json refWriteScene(const fs::path& home, const json& popups) {
    refWritePackage(home, 2);
    json scene = {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
                  {"tracks", {{{"name", "Src"}, {"type", "audio"}, {"selected", true}}, {{"name", "Aux A"}, {"type", "aux"}}}},
                  {"windows", {{"mixer", true}}},
                  {"mixer",
                   {{"area", "labelled"},
                    {"presentation", {{"shown", true}, {"mode", "all"}}},
                    {"strips", {{{"track", "Src"}, {"output", "Stereo Output"}}, {{"track", "Aux A"}, {"input", "Bus 2"}}}},
                    {"navigation", {{"focus", "strip:Src"}}}}}};
    if (!popups.is_null()) scene["mixer"]["routingPopups"] = popups;
    return scene;
}

// The routing scene: Src on Stereo Output with one send to Bus 2, Aux A reading Bus 2, Lead on Bus 3.
json refRoutingScene(const fs::path& home, const json& faults = json::array()) {
    auto scene = refWriteScene(home, {{"faults", faults}});
    refWritePackage(home, 3);
    scene["tracks"].push_back({{"name", "Lead"}, {"type", "audio"}});
    scene["mixer"]["strips"] = {
        {{"track", "Src"}, {"output", "Stereo Output"}, {"sends", {{{"destination", "Bus 2"}, {"level", 90}, {"levelText", "-3.0 dB"}}}}},
        {{"track", "Aux A"}, {"input", "Bus 2"}},
        {{"track", "Lead"}, {"output", "Bus 3"}}};
    return scene;
}

// The reference the report gave the strip of the track named `name`; empty when it gave none.
std::string refStripReference(const json& report, const std::string& name) {
    for (const auto& row : report.value("strips", json::object()).value("rows", json::array()))
        if (row.value("name", "") == name && row.contains("mixer_strip_ref"))
            return row["mixer_strip_ref"].get<std::string>();
    return "";
}

// Whether the report's associations pair the track at `trackIndex` with the strip `reference`.
bool refPairRetained(const json& report, int trackIndex, const std::string& reference) {
    for (const auto& row : report.value("associations", json::object()).value("rows", json::array()))
        if (row.value("track_index", -1) == trackIndex && row.value("mixer_strip_ref", "") == reference) return true;
    return false;
}

const json refStereo = {{"kind", "stereo_output"}};
json refBus(int n) { return {{"kind", "bus"}, {"number", n}}; }

TEST(MixerReferenceServed, AnOutputWriteThroughAnInspectedReferenceAndItsRetainedPair) {
    struct Case {
        const char* name;
        json popups;      // the routing pop-up scene member
        bool navigate;    // the census navigates and so retains Src's pair
        std::string state;
        std::string reason; // State B's reason
        std::string output; // Src's output in the dumped scene
        std::function<void(json)> more = {}; // given a copy: a missing member reads as null
        bool renewalRefused = false;         // the server logs the renewal's refusal line
    };
    const std::vector<Case> cases = {
        {"a received bus", json(), true, "A", "", "Bus 2",
         [](json b) {
             EXPECT_EQ(b["before"], refStereo);
             EXPECT_EQ(b["after"], refBus(2));
             EXPECT_EQ(b["menu_path"], json({"Bus", "Bus 2 \u2192 Aux A"}));
             EXPECT_EQ(b["popup_menu_state"], "closed");
             EXPECT_EQ(b["strip_count_before"], b["strip_count_after"]);
             EXPECT_FALSE(b.contains("source_renewal")) << "the strip stood as it was";
         }},
        {"the strip rebuilt by the pick, renewed through its original header",
         {{"faults", {{{"kind", "strip_rebuilt"}}}}}, true, "A", "", "Bus 2",
         [](json b) {
             EXPECT_EQ(b["after"], refBus(2));
             EXPECT_EQ(b["source_renewal"], "held_exclusive_selection_selected_child");
             EXPECT_EQ(b["reference_reread_required"], true);
             EXPECT_EQ(b["source_index_after"], 0);
             EXPECT_EQ(b["ui_effects"]["restoration"], "restored") << b["ui_effects"];
             EXPECT_EQ(b["ui_effects"]["changed"], json({"track_selection"}));
         }},
        {"the strip rebuilt, its label lagging", {{"faults", {{{"kind", "strip_rebuilt"}}}}, {"labelLag", 3}}, true,
         "A", "", "Bus 2",
         [](json b) {
             EXPECT_EQ(b["after"], refBus(2));
             EXPECT_TRUE(b.contains("source_renewal"));
         }},
        {"the strip rebuilt, addressed by a reference without a retained pair",
         {{"faults", {{{"kind", "strip_rebuilt"}}}}}, false, "B", "readback_unavailable", "Bus 2",
         [](json b) {
             EXPECT_EQ(b["write_attempted"], true);
             EXPECT_FALSE(b.contains("source_renewal")) << "nothing held the original header";
         }},
        {"the strip rebuilt, the header walk of its renewal ignored",
         {{"faults", {{{"kind", "strip_rebuilt"}}, {{"kind", "rail_ignored_after_pick"}}}}}, true, "B",
         "readback_unavailable", "Bus 2",
         [](json b) {
             EXPECT_EQ(b["write_attempted"], true);
             EXPECT_FALSE(b.contains("source_renewal")) << "the renewal was refused";
             EXPECT_EQ(b["ui_effects"]["navigation_performed"], true) << b["ui_effects"];
             EXPECT_EQ(b["ui_effects"]["changed"], json::array()) << "the ignored selections changed nothing";
             EXPECT_EQ(b["ui_effects"]["reason"], "association_selection_unverified") << b["ui_effects"];
         },
         true},
        {"the pick ignored", {{"faults", {{{"kind", "leaf_ignored"}}}}}, true, "B", "readback_mismatch",
         "Stereo Output",
         [](json b) {
             EXPECT_EQ(b["observed_label"], "Stereo Output");
             EXPECT_EQ(b["write_attempted"], true);
             EXPECT_EQ(b["changed"], false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        RefServe serve(home.path(), refWriteScene(home.path(), c.popups));
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(c.navigate);
        ASSERT_FALSE(census.isError) << census.text;
        const auto reference = refStripReference(census.body, "Src");
        ASSERT_EQ(reference.rfind("mix_", 0), 0u) << census.text;
        EXPECT_EQ(refPairRetained(census.body, 0, reference), c.navigate) << census.body["associations"];
        auto answer = serve.tool("logic_mixer", "set_output_verified",
                                 {{"target_ref", reference}, {"destination", refBus(2)}, {"expected_current", refStereo}});
        EXPECT_EQ(answer.body["state"], c.state) << answer.text;
        if (c.state == "A") {
            EXPECT_EQ(answer.body["target_ref"], reference);
        }
        if (c.state == "B") {
            EXPECT_EQ(answer.body["reason"], c.reason) << answer.text;
            EXPECT_EQ(answer.body["verified"], false);
        }
        if (c.more) c.more(answer.body);
        EXPECT_EQ(dumpedStripOutput(serve.finish(), "Src"), c.output);
        EXPECT_EQ(slurp(home.path() / "stderr.log").find("Original-header source renewal refused: ") != std::string::npos,
                  c.renewalRefused);
    }
}

// No Output is reached only through a reference the census issued (a held source) with the current
// output named; the way back goes through the native pop-up a No Output strip shows.
TEST(MixerReferenceServed, NoOutputAndBackThroughAnInspectedReference) {
    const json noOutput = {{"kind", "no_output"}};
    corvane::testing::TempDirectory home;
    RefServe serve(home.path(), refWriteScene(home.path(), json()));
    ASSERT_TRUE(serve.settled());
    auto census = serve.inspect(true);
    ASSERT_FALSE(census.isError) << census.text;
    const auto reference = refStripReference(census.body, "Src");
    ASSERT_EQ(reference.rfind("mix_", 0), 0u) << census.text;

    auto byIndex = serve.tool("logic_mixer", "set_output_verified",
                              {{"track", 0}, {"destination", noOutput}, {"expected_current", refStereo}});
    EXPECT_EQ(byIndex.body["state"], "C") << byIndex.text;
    EXPECT_EQ(byIndex.body["error"], "invalid_params") << byIndex.text;

    auto off = serve.tool("logic_mixer", "set_output_verified",
                          {{"target_ref", reference}, {"destination", noOutput}, {"expected_current", refStereo}});
    EXPECT_EQ(off.body["state"], "A") << off.text;
    EXPECT_EQ(off.body["after"], noOutput) << off.text;
    EXPECT_EQ(off.body["menu_path"], json({"No Output"})) << off.text;

    auto back = serve.tool("logic_mixer", "set_output_verified",
                           {{"target_ref", reference}, {"destination", refStereo}, {"expected_current", noOutput}});
    EXPECT_EQ(back.body["state"], "A") << back.text;
    EXPECT_EQ(back.body["after"], refStereo) << back.text;
    EXPECT_EQ(back.body["menu_path"], json({"Output", "Stereo Output"})) << "chosen in the native pop-up: " << back.text;
    EXPECT_EQ(back.body["popup_menu_state"], "closed") << back.text;
    EXPECT_EQ(dumpedStripOutput(serve.finish(), "Src"), "Stereo Output");
}

TEST(MixerReferenceServed, TheVerifiedRoutingReadsAnswerWhatTheCensusProved) {
    corvane::testing::TempDirectory home;
    const json scene = refRoutingScene(home.path());
    json untouched;
    {
        RefServe idle(home.path(), scene);
        ASSERT_TRUE(idle.initialized());
        untouched = idle.finish();
    }
    RefServe serve(home.path(), scene);
    ASSERT_TRUE(serve.settled());
    auto census = serve.inspect(true, {"tracks", "strips", "associations", "routing"});
    ASSERT_FALSE(census.isError) << census.text;
    json report = census.body; // a copy: a member a faulty report left out reads as null
    EXPECT_EQ(report["ui_effects"]["restoration"], "restored") << report["ui_effects"];
    EXPECT_EQ(report["ui_effects"]["changed"], json({"track_selection", "routing_popup"}));
    const auto src = refStripReference(report, "Src");
    const auto aux = refStripReference(report, "Aux A");
    const auto lead = refStripReference(report, "Lead");
    ASSERT_FALSE(src.empty() || aux.empty() || lead.empty()) << report["strips"].dump();

    // The edges the census proved from each strip's own pop-ups, with their checkmark provenance.
    std::set<std::string> edges;
    for (const auto& e : report["routing"]["edges"])
        edges.insert(e.value("kind", "?") + " " + e.value("source", "?") + " > " + e.value("destination", "?") + " " +
                     e.value("provenance", "?"));
    const std::set<std::string> expected = {
        "mainOutput " + src + " > output_stereo axOutputMenuCheckmark",
        "send " + src + " > bus_2 axSendMenuCheckmark",
        "inputAssignment bus_2 > " + aux + " axInputMenuCheckmark",
        "mainOutput " + aux + " > output_stereo axOutputMenuCheckmark",
        "mainOutput " + lead + " > bus_3 axOutputMenuCheckmark",
    };
    EXPECT_EQ(edges, expected) << report["routing"].dump();

    struct Read {
        const char* name;
        std::string command;
        json params;
        json destination; // State A's current output, input or destination; null: refused with `error`
        std::string error;
    };
    // A census reads an occupied send as its slot button followed by the occupied slot: Src's one
    // send stands at ordinal 1.
    const std::vector<Read> reads = {
        {"a Stereo Output strip", "get_output_verified", {{"target_ref", src}}, refStereo, ""},
        {"a bus strip", "get_output_verified", {{"target_ref", lead}}, refBus(3), ""},
        {"a bus input", "get_input_bus_verified", {{"target_ref", aux}}, refBus(2), ""},
        {"a physical input", "get_input_bus_verified", {{"target_ref", src}}, nullptr, "unsupported_state"},
        {"an occupied send", "get_send_destination_verified", {{"target_ref", src}, {"ordinal", 1}}, refBus(2), ""},
        {"a strip without sends", "get_send_destination_verified", {{"target_ref", aux}, {"ordinal", 1}}, nullptr,
         "readback_unavailable"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.name);
        auto answer = serve.tool("logic_mixer", r.command, r.params);
        if (r.destination.is_null()) {
            EXPECT_TRUE(answer.isError) << answer.text;
            EXPECT_EQ(answer.body["error"], r.error) << answer.text;
            EXPECT_EQ(answer.body["popup_menu_state"], "not_opened") << "nothing pressed";
            continue;
        }
        EXPECT_FALSE(answer.isError) << answer.text;
        EXPECT_EQ(answer.body["state"], "A") << answer.text;
        // Each read answers under its own key: the output, the input or the send's destination.
        const char* key = r.command == "get_output_verified"      ? "current_output"
                          : r.command == "get_input_bus_verified" ? "current_input"
                                                                  : "current_destination";
        EXPECT_EQ(answer.body[key], r.destination) << answer.text;
        EXPECT_EQ(answer.body["source_custody_after_cleanup"], true) << answer.text;
        EXPECT_EQ(answer.body["snapshot_atomic"], false) << answer.text;
        EXPECT_EQ(answer.body["target_ref"], r.params["target_ref"]);
        EXPECT_EQ(answer.body["output_checkmark_reads_agree"], true);
        EXPECT_EQ(answer.body["popup_menu_state"], "closed");
        EXPECT_EQ(answer.body["focus_restoration"], "restored");
    }
    EXPECT_EQ(serve.finish(), untouched) << "every pop-up put back, nothing changed";
}

// Logic Pro ignores the pop-up's cancel: the read still answers what it saw checked but says the menu
// stayed open, and the next read refuses while it is; a census that meets it keeps no routing.
TEST(MixerReferenceServed, APopupWhoseCancelIsIgnoredIsReportedAndBlocksTheNextRead) {
    const json faults = {{{"kind", "cancel_ignored"}}};
    {
        corvane::testing::TempDirectory home;
        RefServe serve(home.path(), refRoutingScene(home.path(), faults));
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true);
        ASSERT_FALSE(census.isError) << census.text;
        const auto src = refStripReference(census.body, "Src");
        const auto lead = refStripReference(census.body, "Lead");
        ASSERT_FALSE(src.empty() || lead.empty()) << census.text;
        auto first = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", src}});
        EXPECT_EQ(first.body["state"], "A") << first.text;
        EXPECT_EQ(first.body["current_output"], refStereo);
        EXPECT_EQ(first.body["popup_menu_state"], "not_restored") << first.text;
        EXPECT_EQ(first.body["focus_restoration"], "not_restored");
        EXPECT_EQ(first.body["recovery_hint"], "A Logic popup menu stayed open. Dismiss it with Escape before the next "
                                               "call, because an open one blocks Logic's AppleEvent handler.")
            << first.text;
        EXPECT_FALSE(first.body.contains("observed_bus_namespace")) << "no namespace from a menu left open";
        auto next = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", lead}});
        EXPECT_TRUE(next.isError) << next.text;
        EXPECT_EQ(next.body["error"], "readback_unavailable") << next.text;
        EXPECT_EQ(next.body["hint"], "A unique output slot and absence of existing popups must be observed; nothing "
                                     "was pressed.");
        EXPECT_EQ(next.body["open_popup_menu_windows"], 1);
        serve.finish();
    }
    {
        corvane::testing::TempDirectory home;
        RefServe serve(home.path(), refRoutingScene(home.path(), faults));
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true, {"tracks", "strips", "associations", "routing"});
        ASSERT_FALSE(census.isError) << census.text;
        json effects = census.body["ui_effects"];
        EXPECT_EQ(effects["restoration"], "partially_restored") << effects;
        EXPECT_EQ(effects["reason"], "routing_popup_not_restored");
        EXPECT_EQ(census.body["routing"]["coverage"], "unstable");
        EXPECT_EQ(census.body["routing"]["edges"], json::array());
        serve.finish();
    }
}

// The input-bus write through the receiver's reference from a navigating census: Aux A reads Bus 3
// and is moved to Bus 4, proved by an independent checked read; the same bus again presses nothing;
// refusals press no leaf; a Logic Pro that ignores the leaf, or adds or swaps a strip with it, never
// earns State A; a receiver it rebuilds is found again through its header and asks for a re-read.
TEST(MixerReferenceServed, AnInputBusWriteThroughAnInspectedReference) {
    struct Case {
        const char* name;
        json faults;         // the input pop-up's faults
        json params;         // beside target_ref
        std::string state;   // "" when refused before the press
        std::string code;    // State B's reason, State C's error, or the refusal's error
        std::string input;   // Aux A's input in the dumped scene
        std::size_t tracks;  // tracks in the dumped scene
        std::function<void(json&)> scene = {}; // changes to the scene's Aux A strip
    };
    const json bus3To4 = {{"destination", refBus(4)}, {"expected_current", refBus(3)}, {"replace_existing", true}};
    json stale = bus3To4;
    stale["expected_current"] = refBus(5);
    const std::vector<Case> cases = {
        {"Bus 3 to Bus 4", json::array(), bus3To4, "A", "", "Bus 4", 2},
        {"a stale expected_current", json::array(), stale, "", "stale_snapshot", "Bus 3", 2},
        {"an output that is not a physical sink", json::array(), bus3To4, "", "routing_dependency_unknown", "Bus 3", 2,
         [](json& aux) { aux["output"] = "Bus 1"; }},
        {"an occupied send", json::array(), bus3To4, "", "routing_dependency_unknown", "Bus 3", 2,
         [](json& aux) { aux["sends"] = {{{"destination", "Bus 8"}}}; }},
        {"the leaf ignored", {"leaf_ignored"}, bus3To4, "B", "readback_mismatch", "Bus 3", 2},
        {"a strip added by the press", {"strip_added"}, bus3To4, "C", "unexpected_side_effect", "Bus 4", 3},
        {"a strip swapped at the same count", {"strip_swapped"}, bus3To4, "C", "unexpected_side_effect", "Bus 4", 2},
        {"the receiver rebuilt by the press", {"strip_rebuilt"}, bus3To4, "A", "", "Bus 4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        json scene = refWriteScene(home.path(), json());
        scene["mixer"]["strips"][1]["input"] = "Bus 3";
        scene["mixer"]["inputPopup"] = {{"buses", 8}, {"faults", c.faults}};
        if (c.scene) c.scene(scene["mixer"]["strips"][1]);
        RefServe serve(home.path(), scene);
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true);
        ASSERT_FALSE(census.isError) << census.text;
        const auto aux = refStripReference(census.body, "Aux A");
        ASSERT_EQ(aux.rfind("mix_", 0), 0u) << census.text;
        json params = c.params;
        params["target_ref"] = aux;
        auto answer = serve.tool("logic_mixer", "set_input_bus_verified", params);
        json body = answer.body; // a copy: a member a faulty answer left out reads as null
        if (c.state.empty()) {
            EXPECT_TRUE(answer.isError) << answer.text;
            EXPECT_EQ(body["error"], c.code) << answer.text;
            EXPECT_NE(body["write_attempted"], true) << "no leaf pressed";
        } else {
            EXPECT_EQ(body["state"], c.state) << answer.text;
            EXPECT_EQ(body["write_attempted"], true);
            EXPECT_EQ(body["menu_path"], json({"Bus", "Bus 4"}));
            EXPECT_EQ(body[c.state == "C" ? "error" : "reason"], c.state == "A" ? json() : json(c.code)) << answer.text;
        }
        if (c.state == "A") {
            EXPECT_EQ(body["before"], refBus(3));
            EXPECT_EQ(body["after"], refBus(4));
            EXPECT_EQ(body["changed"], true);
            EXPECT_EQ(body["popup_menu_state"], "closed");
            EXPECT_EQ(body["target_ref"], aux);
        }
        if (c.state == "A" && !c.faults.empty()) {
            // Found again through its original header: the old reference is retired, so the caller
            // must read the session again before another write.
            EXPECT_TRUE(body.contains("source_renewal")) << answer.text;
            EXPECT_EQ(body["reference_reread_required"], true) << answer.text;
        }
        if (c.state == "A" && c.faults.empty()) {
            // The bus it reads now, asked again: State A unchanged, nothing pressed.
            json again = {{"target_ref", aux}, {"destination", refBus(4)}, {"expected_current", refBus(4)},
                          {"replace_existing", true}};
            auto second = serve.tool("logic_mixer", "set_input_bus_verified", again);
            json b2 = second.body;
            EXPECT_EQ(b2["state"], "A") << second.text;
            EXPECT_EQ(b2["changed"], false) << second.text;
            EXPECT_NE(b2["write_attempted"], true) << second.text;
        }
        const json state = serve.finish();
        EXPECT_EQ(dumpedStripRouting(state, "Aux A", "input"), c.input);
        EXPECT_EQ(state.value("tracks", json::array()).size(), c.tracks);
    }
}

// Logic Pro leaves the input pop-up open after a pick that took: the held control now shows the
// picked Bus, which is what custody after the pick is judged against, so the writer still owns the
// pop-up, closes it with its one AXCancel and proves the change by independent reads. Nothing is left
// open: the next verified read of the receiver answers.
TEST(MixerReferenceServed, AnInputPopupLeftOpenAfterAPickThatTookIsClosedAndTheChangeProved) {
    corvane::testing::TempDirectory home;
    json scene = refWriteScene(home.path(), json());
    scene["mixer"]["strips"][1]["input"] = "Bus 3";
    scene["mixer"]["inputPopup"] = {{"buses", 8}, {"faults", {"left_open"}}};
    RefServe serve(home.path(), scene, {}, true);
    ASSERT_TRUE(serve.initialized());
    auto census = serve.inspect(true);
    ASSERT_FALSE(census.isError) << census.text;
    const auto aux = refStripReference(census.body, "Aux A");
    ASSERT_EQ(aux.rfind("mix_", 0), 0u) << census.text;
    auto answer = serve.tool("logic_mixer", "set_input_bus_verified",
                             {{"target_ref", aux}, {"destination", refBus(4)}, {"expected_current", refBus(3)},
                              {"replace_existing", true}});
    json body = answer.body; // a copy: a member a faulty answer left out reads as null
    EXPECT_EQ(body["state"], "A") << answer.text;
    EXPECT_EQ(body["write_attempted"], true) << answer.text;
    EXPECT_EQ(body["before"], refBus(3)) << answer.text;
    EXPECT_EQ(body["after"], refBus(4)) << answer.text;
    EXPECT_EQ(body["changed"], true) << answer.text;
    EXPECT_EQ(body["verify_source"], "ax_input_menu_checkmark") << answer.text;
    EXPECT_EQ(body["popup_menu_state"], "closed") << answer.text;
    EXPECT_FALSE(body.contains("recovery_hint")) << answer.text;
    auto next = serve.tool("logic_mixer", "get_input_bus_verified", {{"target_ref", aux}});
    EXPECT_FALSE(next.isError) << next.text;
    EXPECT_EQ(next.body["current_input"], refBus(4)) << next.text;
    const json state = serve.finish();
    EXPECT_EQ(dumpedStripRouting(state, "Aux A", "input"), "Bus 4");
    for (const auto& key : serve.events().value("posted_keys", json::array()))
        EXPECT_NE(key.get<std::string>().rfind("53 ", 0), 0u) << "closed by AXCancel, no Escape: " << key;
}

// The send-level write through the source's reference from a census: Src's one send to Bus 2 reads
// -6.0. The level it already has is verified with no event; -95.0 goes through the knob's own editor
// and is read back from the same knob; an editor that keeps its old value, or a knob that commits
// another level than the one typed, is State B once the text was typed (never A, never C); refusals come before any event, and an editor with two fields is refused
// before typing and says it may have left the editor open.
TEST(MixerReferenceServed, ASendLevelWriteThroughAnInspectedReference) {
    struct Case {
        const char* name;
        json faults;            // the send level editor's faults
        std::string level;      // level_db
        std::string expected;   // expected_current
        std::string state;
        std::string code;       // State B's reason or State C's error
        bool writeAttempted;
        std::string shownAfter; // the send's level text in the dumped scene
    };
    const std::vector<Case> cases = {
        {"the level it has", json::array(), "-6", "-6.0", "A", "", false, "-6.0"},
        {"-6 to -95.0 through the editor", json::array(), "-95.0", "-6", "A", "", true, "-95.0"},
        {"the editor keeps its old value", {"keeps_old_value"}, "-95.0", "-6", "B", "readback_unavailable", true, "-6.0"},
        // The field took -95.0 and Return committed, but the knob reads back -∞: never verified.
        {"the knob commits another level", {"commits_other_level"}, "-95.0", "-6", "B", "readback_unavailable", true,
         "-\u221e"},
        {"a stale expected_current", json::array(), "-95.0", "-95", "C", "stale_snapshot", false, "-6.0"},
        {"an editor with two fields", {"two_fields"}, "-95.0", "-6", "C", "readback_unavailable", false, "-6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        json scene = refWriteScene(home.path(), json());
        scene["mixer"]["strips"][0]["sends"] = {{{"destination", "Bus 2"}, {"level", 91}, {"levelText", "-6.0"}}};
        scene["mixer"]["sendLevelEditor"] = {{"faults", c.faults}};
        RefServe serve(home.path(), scene);
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true);
        ASSERT_FALSE(census.isError) << census.text;
        const auto src = refStripReference(census.body, "Src");
        ASSERT_EQ(src.rfind("mix_", 0), 0u) << census.text;
        // A census reads an occupied send as its slot button followed by the occupied slot.
        auto answer = serve.tool("logic_mixer", "set_send_level_verified",
                                 {{"target_ref", src}, {"ordinal", 1}, {"level_db", c.level}, {"expected_current", c.expected}});
        json body = answer.body; // a copy: a member a faulty answer left out reads as null
        EXPECT_EQ(body["state"], c.state) << answer.text;
        EXPECT_EQ(answer.isError, c.state == "C") << answer.text;
        EXPECT_EQ(body["write_attempted"], c.writeAttempted) << answer.text;
        if (c.state == "A") {
            EXPECT_EQ(body["changed"], c.writeAttempted) << answer.text;
        } else {
            EXPECT_EQ(body[c.state == "B" ? "reason" : "error"], c.code) << answer.text;
        }
        if (c.faults == json({"two_fields"})) {
            EXPECT_EQ(body["numeric_editor_may_be_open"], true) << answer.text;
        }
        if (c.faults == json({"commits_other_level"})) {
            EXPECT_EQ(body["hint"], "Independent same-knob level and protected after-state were not verified; no "
                                    "inverse was guessed.")
                << answer.text;
            EXPECT_NE(body["verify_source"], "ax_owned_send_numeric_editor") << answer.text;
        }
        const json state = serve.finish();
        json shown;
        for (const auto& strip : state["mixer"]["strips"])
            if (strip.value("track", "") == "Src" && strip.contains("sends") && !strip["sends"].empty())
                shown = strip["sends"][0].value("levelText", "");
        EXPECT_EQ(shown, c.shownAfter) << state["mixer"].dump();
    }
}

// An editor whose field keeps its old value when the level is put into it: State B, as the text was
// put in, with the editor window among the interface changes; and since its focused field would refuse
// every later Mixer read, the uncommitted editor is abandoned with Escape, sent to Logic Pro's process
// only. The level is untouched and the next verified read of the send answers.
TEST(MixerReferenceServed, AnEditorThatIgnoredTheLevelIsReportedAndAbandonedWithEscape) {
    corvane::testing::TempDirectory home;
    json scene = refWriteScene(home.path(), json());
    scene["mixer"]["strips"][0]["sends"] = {{{"destination", "Bus 2"}, {"level", 91}, {"levelText", "-6.0"}}};
    scene["mixer"]["sendLevelEditor"] = {{"faults", {"keeps_old_value"}}};
    RefServe serve(home.path(), scene, {}, true);
    ASSERT_TRUE(serve.initialized());
    auto census = serve.inspect(true);
    ASSERT_FALSE(census.isError) << census.text;
    const auto src = refStripReference(census.body, "Src");
    ASSERT_EQ(src.rfind("mix_", 0), 0u) << census.text;
    auto answer = serve.tool("logic_mixer", "set_send_level_verified",
                             {{"target_ref", src}, {"ordinal", 1}, {"level_db", "-95.0"}, {"expected_current", "-6"}});
    json body = answer.body; // a copy: a member a faulty answer left out reads as null
    EXPECT_FALSE(answer.isError) << answer.text;
    EXPECT_EQ(body["state"], "B") << answer.text;
    EXPECT_EQ(body["reason"], "readback_unavailable") << answer.text;
    EXPECT_EQ(body["write_attempted"], true) << answer.text;
    EXPECT_EQ(body["hint"], "The owned editor value setter was not independently observed.") << answer.text;
    EXPECT_EQ(body["ui_effects"]["attempted"], json({"send_numeric_editor"})) << answer.text;
    EXPECT_EQ(body["ui_effects"]["changed"], json({"numeric_editor_window"})) << answer.text;
    EXPECT_EQ(body["ui_effects"]["restoration"], "restored") << answer.text;
    EXPECT_EQ(body["numeric_editor_may_be_open"], false) << answer.text;
    auto next = serve.tool("logic_mixer", "get_send_bypass_verified", {{"target_ref", src}, {"ordinal", 1}});
    EXPECT_EQ(next.body["state"], "A") << next.text;
    const json state = serve.finish();
    json shown;
    for (const auto& strip : state["mixer"]["strips"])
        if (strip.value("track", "") == "Src" && strip.contains("sends") && !strip["sends"].empty())
            shown = strip["sends"][0].value("levelText", "");
    EXPECT_EQ(shown, "-6.0") << "nothing committed";
    std::vector<std::string> escapes;
    for (const auto& key : serve.events().value("posted_keys", json::array()))
        if (key.get<std::string>().rfind("53 ", 0) == 0) escapes.push_back(key.get<std::string>());
    EXPECT_EQ(escapes, (std::vector<std::string>{"53 down to logic", "53 up to logic"}));
}

// The mouse events the application received, as the harness logged them.
std::vector<std::string> refMouseEvents(const json& events) {
    std::vector<std::string> mouse;
    for (const auto& e : events.value("events", json::array()))
        if (e.is_string() && e.get<std::string>().rfind("mouse ", 0) == 0) mouse.push_back(e.get<std::string>());
    return mouse;
}

// Refused before any mouse event reaches Logic Pro, the level untouched: playback started after the
// census, a track name taken into editing as the write reads the knob's place, and the knob given
// a new identity between its last frame read and the hit test at its centre (the point then answers
// an element that is not the knob the write holds). The census itself clicks nothing; its looks read
// the knob's frame four times (each at its first touch of the knob), so the changes are armed on the
// write's first position read and its second size read after those.
TEST(MixerReferenceServed, ASendLevelWriteRefusedBeforeAnyEvent) {
    const std::string knob = "mixer/strip/1/send/0/level"; // Src's first send, Src being the first track
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool play; // start playback through the transport tool after the census
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the level it has", {}, false, ""},
        {"playing", {}, true, "readback_unavailable"},
        {"text focus", {"CORVANE_HARNESS_PERTURB=" + knob + "|AXPosition|5|textEditing|Src"}, false, "stale_snapshot"},
        {"the knob not hit at its centre", {"CORVANE_HARNESS_PERTURB=" + knob + "|AXSize|6|stripReplaced|" + knob},
         false, "stale_snapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        json scene = refWriteScene(home.path(), json());
        scene["mixer"]["strips"][0]["sends"] = {{{"destination", "Bus 2"}, {"level", 91}, {"levelText", "-6.0"}}};
        RefServe serve(home.path(), scene, c.environment, true);
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true);
        ASSERT_FALSE(census.isError) << census.text;
        const auto src = refStripReference(census.body, "Src");
        ASSERT_EQ(src.rfind("mix_", 0), 0u) << census.text;
        if (c.play) {
            auto played = serve.transport("play");
            ASSERT_TRUE(played && !played->isError) << (played ? played->text : "(no answer)");
        }
        auto answer = serve.tool("logic_mixer", "set_send_level_verified",
                                 {{"target_ref", src}, {"ordinal", 1}, {"level_db", c.error.empty() ? "-6" : "-95.0"},
                                  {"expected_current", "-6"}});
        json body = answer.body;
        if (c.error.empty()) {
            EXPECT_EQ(body["state"], "A") << answer.text;
            EXPECT_EQ(body["changed"], false) << answer.text;
        } else {
            EXPECT_EQ(body["state"], "C") << answer.text;
            EXPECT_EQ(body["error"], c.error) << answer.text;
        }
        EXPECT_EQ(body["write_attempted"], false) << answer.text;
        const json state = serve.finish();
        EXPECT_EQ(refMouseEvents(serve.events()), std::vector<std::string>{}) << "no mouse event";
        for (const auto& strip : state["mixer"]["strips"])
            if (strip.value("track", "") == "Src") {
                EXPECT_EQ(strip["sends"][0].value("levelText", ""), "-6.0");
            }
    }
}

} // namespace
} // namespace corvane::test::mixerrefs

namespace corvane::test::mixerrefs {
namespace {

// Logic Pro misbehaving once the output slot is pressed: a press that opens nothing is refused only
// after the pop-up wait, and playback starting with the menu open answers nothing; either way the
// read leaves no menu open and changes no routing.
TEST(MixerReferenceServed, AVerifiedReadRefusesWhatThePressLeftUnproven) {
    struct Case {
        const char* name;
        const char* fault;
        const char* track;
        const char* command;
        const char* hint;
        const char* menuState;
        bool waitsOutTheSettle; // refused only once the pop-up wait has passed
    };
    const char* const unestablished = "The press did not establish one popup owned by the unchanged source; no "
                                      "destination was selected and no unowned cleanup was attempted.";
    const std::vector<Case> cases = {
        {"an output slot's press opening nothing", "slot_opens_nothing", "Lead", "get_output_verified", unestablished,
         "not_observed", true},
        {"a send slot's press opening nothing", "slot_opens_nothing", "Src", "get_send_destination_verified",
         unestablished, "not_observed", true},
        {"playback starting with the menu open", "play_on_open", "Lead", "get_output_verified",
         "The acquired popup lost original source custody; no unowned cleanup was attempted.", "closed", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        RefServe serve(home.path(), refRoutingScene(home.path(), json::array({{{"kind", c.fault}}})));
        ASSERT_TRUE(serve.settled());
        auto census = serve.inspect(true, {"tracks", "strips", "associations"});
        ASSERT_FALSE(census.isError) << census.text;
        const auto ref = refStripReference(census.body, c.track);
        ASSERT_FALSE(ref.empty()) << census.text;
        json arguments = {{"target_ref", ref}};
        if (std::string(c.command) == "get_send_destination_verified") arguments["ordinal"] = 1;
        const auto start = std::chrono::steady_clock::now();
        auto read = serve.tool("logic_mixer", c.command, arguments);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(read.isError) << read.text;
        EXPECT_EQ(read.body["error"], "readback_unavailable") << read.text;
        EXPECT_EQ(read.body["hint"], c.hint) << read.text;
        EXPECT_EQ(read.body["navigation_attempted"], true) << read.text;
        EXPECT_EQ(read.body["popup_menu_state"], c.menuState) << read.text;
        EXPECT_FALSE(read.body.contains("current_output")) << read.text;
        if (c.waitsOutTheSettle) {
            EXPECT_EQ(read.body["menus_opened"], 0) << read.text;
            EXPECT_GE(took, std::chrono::milliseconds(1400)) << "refused only after the pop-up wait";
        }
        const auto dumped = serve.finish();
        EXPECT_EQ(dumpedStripOutput(dumped, "Lead"), "Bus 3") << "a read changes no routing";
        for (const auto& strip : dumped["mixer"]["strips"]) {
            if (strip.value("track", "") == "Src") {
                EXPECT_EQ(strip["sends"][0].value("destination", ""), "Bus 2") << "a read changes no send";
            }
        }
    }
}

} // namespace
} // namespace corvane::test::mixerrefs
