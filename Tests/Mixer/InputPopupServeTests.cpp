// The verified input read served through the strip reference a navigating inspect_session issued,
// against the simulated Logic Pro: an input pop-up shown natively is read and cancelled, one whose
// cancel Logic Pro ignores is reported, and a strip Logic Pro rebuilds while the pop-up closes is
// renewed through the header the census retained, or refused without one.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test::inputpopupserve {
namespace {

namespace fs = std::filesystem;

using InputServe = SceneServe;

// Src on Stereo Output and Aux A reading Bus 2, saved, a labelled Mixer on show with keyboard focus
// on Src's strip; `inputPopup` is the scene's input pop-up member.
json inputServeScene(const fs::path& home, const json& inputPopup) {
    const fs::path data = home / "Song.logicx" / "Alternatives" / "000";
    fs::create_directories(data);
    std::ofstream(data / "MetaData.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                           << "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
            {"tracks", {{{"name", "Src"}, {"type", "audio"}, {"selected", true}}, {{"name", "Aux A"}, {"type", "aux"}}}},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}, {"mode", "all"}}},
              {"strips", {{{"track", "Src"}, {"output", "Stereo Output"}}, {{"track", "Aux A"}, {"input", "Bus 2"}}}},
              {"navigation", {{"focus", "strip:Src"}}},
              {"inputPopup", inputPopup}}}};
}

std::string inputServeReference(const json& report, const std::string& name) {
    for (const auto& row : report.value("strips", json::object()).value("rows", json::array()))
        if (row.value("name", "") == name && row.contains("mixer_strip_ref"))
            return row["mixer_strip_ref"].get<std::string>();
    return "";
}

bool inputServePairRetained(const json& report, const std::string& reference) {
    for (const auto& row : report.value("associations", json::object()).value("rows", json::array()))
        if (row.value("mixer_strip_ref", "") == reference) return true;
    return false;
}

TEST(InputPopupServed, TheVerifiedInputReadCancelsItsPopupOrSaysWhatItLeft) {
    struct Case {
        const char* name;
        json inputPopup;
        bool navigate;         // the census navigates, retaining Aux A's pair
        bool answered;         // State A with Bus 2
        const char* menuState; // "popup_menu_state"
        const char* focus;     // "focus_restoration"
        bool renewed;          // the answer carries "source_renewal"
        bool leftOpen;         // the pop-up is still open when the session ends
    };
    const std::vector<Case> cases = {
        {"a native pop-up, cancelled", {{"native", true}}, true, true, "closed", "restored", false, false},
        {"a native pop-up whose cancel is ignored", {{"native", true}, {"faults", {"cancel_ignored"}}}, true, false,
         "not_restored", "not_restored", false, true},
        {"the strip rebuilt as the pop-up closes, the pair retained", {{"faults", {"strip_rebuilt_on_cancel"}}}, true,
         true, "closed", "restored", true, false},
        {"the strip rebuilt as the pop-up closes, no pair retained", {{"faults", {"strip_rebuilt_on_cancel"}}}, false,
         false, "closed", "restored", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corvane::testing::TempDirectory home;
        InputServe serve(home.path(), inputServeScene(home.path(), c.inputPopup));
        ASSERT_TRUE(serve.settled());
        // The census proves strips and pairs only: it opens no input pop-up of its own.
        auto census = serve.tool("logic_project", "inspect_session",
                                 {{"allow_ui_navigation", c.navigate}, {"domains", {"tracks", "strips", "associations"}}});
        ASSERT_FALSE(census.isError) << census.text;
        const auto aux = inputServeReference(census.body, "Aux A");
        ASSERT_EQ(aux.rfind("mix_", 0), 0u) << census.text;
        EXPECT_EQ(inputServePairRetained(census.body, aux), c.navigate) << census.body["associations"];
        auto answer = serve.tool("logic_mixer", "get_input_bus_verified", {{"target_ref", aux}});
        json body = answer.body; // a copy: a member a faulty answer left out reads as null
        EXPECT_EQ(body["navigation_attempted"], true) << answer.text;
        EXPECT_EQ(body["write_attempted"], false);
        if (c.answered) {
            EXPECT_FALSE(answer.isError) << answer.text;
            EXPECT_EQ(body["state"], "A") << answer.text;
            EXPECT_EQ(body["current_input"], json({{"kind", "bus"}, {"number", 2}})) << answer.text;
            EXPECT_EQ(body["input_scope"], "bus_only") << answer.text;
            EXPECT_EQ(body["popup_menu_state"], c.menuState) << answer.text;
            EXPECT_EQ(body["focus_restoration"], c.focus) << answer.text;
        } else {
            EXPECT_TRUE(answer.isError) << answer.text;
            EXPECT_EQ(body["error"], "readback_unavailable") << answer.text;
            EXPECT_FALSE(body.contains("current_input")) << answer.text;
            // Its input control counts again only once its pop-up was seen closed.
            if (c.leftOpen) {
                EXPECT_EQ(body["hint"], "The checked input's original control did not survive cleanup.") << answer.text;
                EXPECT_EQ(body["popup_menu_state"], c.menuState) << answer.text;
                EXPECT_NE(body.value("recovery_hint", "").find("Dismiss it with Escape"), std::string::npos)
                    << answer.text;
            }
        }
        EXPECT_EQ(body.contains("source_renewal"), c.renewed) << answer.text;
        if (c.renewed) {
            EXPECT_EQ(body["reference_reread_required"], true) << answer.text;
            EXPECT_EQ(body["ui_effects"]["restoration"], "restored") << body["ui_effects"];
        }
        if (c.leftOpen) {
            // The pop-up left open blocks the next read, which presses nothing.
            auto next = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", aux}});
            EXPECT_TRUE(next.isError) << next.text;
            EXPECT_EQ(next.body["error"], "readback_unavailable") << next.text;
            EXPECT_EQ(next.body["hint"], "A unique output slot and absence of existing popups must be observed; "
                                         "nothing was pressed.")
                << next.text;
            EXPECT_EQ(next.body["popup_menu_state"], "not_opened") << next.text;
        }
        const json state = serve.finish();
        EXPECT_EQ(dumpedStripRouting(state, "Aux A", "input"), "Bus 2") << "a read changes no routing";
    }
}

} // namespace
} // namespace corvane::test::inputpopupserve
