// The navigate tool against a scripted channel: what each command routes, which unverified answers
// carry the error flag, marker choice from the cached list, and create_marker's evidence.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Navigate/NavigateDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using json = nlohmann::json;

namespace {

// Drives NavigateDispatcher::handle through a real ChannelRouter whose two channels both end in
// one ScriptedNavigation, so a command's reads and writes land in a single ordered log whichever
// channel the router picks. The scripted application keeps a playhead position that moves change
// and reads return, and it hands out marker lists in sequence, which lets a test stage what is
// seen before and after a write. Writes are answered with this State B text unless an answer is
// scripted, so a State A in a result must come from the dispatcher's own read-back. The fixture
// joins the router, the marker cache and the last result.
const std::string kUnverified = R"({"success":true,"verified":false,"state":"B","reason":"readback_unavailable"})";

// Records every routed operation; answers the transport at `position` and the texts it is given.
class ScriptedNavigation : public Channel {
public:
    // Reads are logged here along with writes, in call order, and the log grows until a test
    // clears it; tests that index into it depend on that order.
    std::vector<std::pair<std::string, ChannelParams>> routed;
    // Replaces the default State B answer for an operation. It is looked up after the two reads
    // are handled, so an entry for transport.get_state or nav.get_markers has no effect.
    std::map<std::string, ChannelResult> answers;
    // Each read takes one list off the front. Once none is left the read fails, which is how a
    // test stages a marker list that becomes unreadable.
    std::vector<std::string> markerLists; // successive "nav.get_markers" answers
    std::string position = "1.1.1.1";

    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return ChannelHealth{true, std::nullopt, "ok", ChannelVerificationStatus::runtimeReady}; }
    // Logs first and answers second, so an operation that fails still appears in the log. The two
    // reads return early; anything else falls through to a scripted answer or the State B default.
    ChannelResult execute(const std::string& op, const ChannelParams& params) override {
        routed.emplace_back(op, params);
        // All four components are reported as observed, so a comparison with a requested bar
        // position is not weakened by a partial reading.
        if (op == "transport.get_state")
            return ChannelResult::success(json{{"isPlaying", false}, {"position", position},
                                               {"positionReadback",
                                                {{"value", position},
                                                 {"observedComponents", {"bar", "beat", "subdivision", "tick"}}}}}
                                              .dump());
        // A served list is removed, so two queued lists stand for the state before and after a
        // create.
        if (op == "nav.get_markers") {
            if (markerLists.empty()) return ChannelResult::error("Marker List rows could not be read");
            auto next = markerLists.front();
            markerLists.erase(markerLists.begin());
            return ChannelResult::success(next);
        }
        // The playhead moves before the answer is chosen, so the next get_state shows the new
        // position even though the move itself is answered as unverified. Parameters without a
        // position would throw here.
        if (op == "transport.goto_position") position = params.at("position");
        if (auto it = answers.find(op); it != answers.end()) return it->second;
        return ChannelResult::success(kUnverified);
    }
    // Filters the log down to operations other than the two reads, keeping their order. An empty
    // result therefore means nothing was changed, though reads may have happened.
    std::vector<std::string> writes() const {
        std::vector<std::string> ops;
        for (const auto& [op, params] : routed)
            if (op != "transport.get_state" && op != "nav.get_markers") ops.push_back(op);
        return ops;
    }
};

// The key-event channel of the operations the router sends there (zoom to fit, view toggles): the
// same scripted application answers.
class ScriptedKeys : public Channel {
public:
    // Shares ownership of the application with the fixture, so operations sent to the cgEvent
    // channel join the same log and the same playhead state.
    explicit ScriptedKeys(std::shared_ptr<ScriptedNavigation> app) : app_(std::move(app)) {}
    ChannelID id() const override { return ChannelID::cgEvent; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelHealth healthCheck() override { return app_->healthCheck(); }
    ChannelResult execute(const std::string& op, const ChannelParams& params) override { return app_->execute(op, params); }

private:
    std::shared_ptr<ScriptedNavigation> app_;
};

// Builds the text a nav.get_markers read returns: a JSON array with each marker written by toJSON,
// in the order given. No markers gives an empty array, which is a successful read, unlike an empty
// markerLists.
std::string markerList(const std::vector<MarkerState>& markers) {
    json list = json::array();
    for (const auto& m : markers) list.push_back(toJSON(m));
    return list.dump();
}

// The source defaults to parser; tests pass fallback or unknown when the origin of the position
// matters.
MarkerState marker(int id, std::string name, std::string position, PositionSource source = PositionSource::parser) {
    return {id, std::move(name), std::move(position), source};
}

struct Navigate : ::testing::Test {
    std::shared_ptr<ScriptedNavigation> app = std::make_shared<ScriptedNavigation>();
    ChannelRouter router;
    NavigateDispatcher::Runtime runtime;
    std::vector<MarkerState> cache;
    ToolResult last;

    // Both channels are registered before startAll. The runtime callbacks capture this fixture, so
    // they read and replace its cache directly, and the sleep does nothing so that waits in the
    // dispatcher take no real time.
    Navigate() {
        router.registerChannel(app);
        router.registerChannel(std::make_shared<ScriptedKeys>(app));
        router.startAll(true);
        runtime.transport.sleep = [](std::chrono::nanoseconds) {};
        runtime.cachedMarkers = [this] { return cache; };
        runtime.storeMarkers = [this](const std::vector<MarkerState>& list) { cache = list; };
    }
    // Returns the answer as JSON and keeps the whole result in `last` for its error flag. Text
    // that does not parse becomes a JSON string, so a plain-language refusal can be compared with
    // a string literal.
    json call(const std::string& command, const json& params = json::object()) {
        last = NavigateDispatcher::handle(command, params, router, runtime);
        auto parsed = json::parse(last.text, nullptr, false);
        return parsed.is_discarded() ? json(last.text) : parsed;
    }
};

// Each row pairs a command with the one operation it must send and the exact parameters. Values
// reach the channel as strings: "in" becomes level "8", "out" becomes "2", "+3" loses its sign and
// the number 1 becomes "1". A level of "fit" selects another operation with no parameters, and
// giving `visible` turns a mixer toggle into an explicit visibility write. The last column differs
// because an unverified answer is flagged for some commands and passed as a plain result for
// others.
TEST_F(Navigate, CommandsRouteTheirOperations) {
    struct Case {
        std::string command;
        json params;
        std::string operation;
        ChannelParams sent;
        bool unverifiedIsError;
    } cases[] = {
        {"set_zoom", {{"direction", "in"}}, "nav.set_zoom_level", {{"level", "8"}}, true},
        {"set_zoom", {{"level", "out"}, {"axis", "vertical"}}, "nav.set_vertical_zoom_level",
         {{"level", "2"}, {"axis", "vertical"}}, true},
        {"set_zoom", {{"level", "+3"}}, "nav.set_zoom_level", {{"level", "3"}}, true},
        {"set_zoom", {{"level", "fit"}}, "nav.zoom_to_fit", {}, true},
        {"zoom_to_fit", json::object(), "nav.zoom_to_fit", {}, true},
        {"capture_markers", json::object(), "nav.capture_markers", {}, true},
        {"toggle_view", {{"view", "score"}}, "view.toggle_score_editor", {}, false},
        {"toggle_view", {{"view", "automation"}}, "automation.toggle_view", {}, false},
        {"toggle_view", {{"view", "mixer"}, {"visible", false}}, "view.set_mixer_visibility", {{"visible", "false"}}, true},
        {"delete_marker", {{"index", "3"}}, "nav.delete_marker", {{"index", "3"}}, false},
        {"rename_marker", {{"index", 1}, {"name", "  "}}, "nav.rename_marker", {{"index", "1"}, {"name", "  "}}, true},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so the log must be emptied for the count below to describe
        // this row alone.
        app->routed.clear();
        auto answer = call(c.command, c.params);
        // Exactly one entry also proves that these commands read nothing before or after the
        // write. It is an ASSERT because the next lines index the first entry.
        ASSERT_EQ(app->routed.size(), 1u) << c.command << c.params;
        EXPECT_EQ(app->routed[0].first, c.operation) << c.command << c.params;
        EXPECT_EQ(app->routed[0].second, c.sent) << c.command << c.params;
        EXPECT_EQ(answer["verified"], false) << c.command << c.params;
        EXPECT_EQ(last.isError, c.unverifiedIsError) << c.command << c.params;
    }
}

TEST_F(Navigate, GotoBarMovesUnlessAlreadyThere) {
    auto moved = call("goto_bar", {{"bar", "12"}});
    ASSERT_EQ(app->writes(), std::vector<std::string>{"transport.goto_position"});
    // Index 1 is the move, since index 0 is the transport reading taken before it. Bar "12"
    // expands to the first beat, subdivision and tick: 12.1.1.1.
    EXPECT_EQ(app->routed[1].second.at("position"), "12.1.1.1");
    EXPECT_EQ(moved["state"], "A") << moved;
    EXPECT_EQ(moved["observed"], "12.1.1.1");

    app->routed.clear();
    auto unchanged = call("goto_bar", {{"bar", 12}});
    EXPECT_TRUE(app->writes().empty());
    EXPECT_EQ(unchanged["unchanged"], true) << unchanged;
    EXPECT_EQ(unchanged["write_attempted"], false);
}

TEST_F(Navigate, GotoMarkerChoosesFromTheCachedList) {
    cache = {marker(0, "Intro", "1.1.1.1"), marker(1, "Verse 2", "9.1.1.1", PositionSource::fallback),
             marker(2, "Chorus", "unreadable", PositionSource::unknown)};

    // "VERSE" finds "Verse 2", so the match ignores case and accepts part of a name. The move is
    // made although the position came from a fallback, and the answer must carry that uncertainty.
    auto byName = call("goto_marker", {{"name", "VERSE"}});
    EXPECT_EQ(app->writes(), std::vector<std::string>{"transport.goto_position"});
    EXPECT_EQ(app->position, "9.1.1.1");
    EXPECT_EQ(byName["marker_position_uncertain"], true) << byName;
    EXPECT_EQ(byName["marker_position_source"], "fallback");

    app->routed.clear();
    // An unknown position source is refused before anything is routed, not even a transport read.
    auto unreadable = call("goto_marker", {{"index", 2}});
    EXPECT_TRUE(last.isError);
    EXPECT_TRUE(app->routed.empty());
    EXPECT_EQ(unreadable, "goto_marker: the marker 'Chorus' has no position this build could read from the Marker "
                          "List, so there is nothing to navigate to. Its position_source is 'unknown'. Refusing rather "
                          "than moving the playhead to a guess.");

    // The index takes precedence: 7 is absent from a cache of three, and the valid name "Intro"
    // does not rescue the request.
    auto missing = call("goto_marker", {{"index", 7}, {"name", "Intro"}});
    EXPECT_EQ(missing["error"], "element_not_found") << missing;
    EXPECT_EQ(missing["requested_index"], "7");
    EXPECT_EQ(missing["cached_marker_count"], 3);
    auto noName = call("goto_marker", {{"name", "bridge"}});
    EXPECT_EQ(noName["requested_name"], "bridge") << noName;
    EXPECT_TRUE(app->routed.empty());
}

// Each case serves a list before and a list after the create. In the first, Bridge lands between
// Intro and Verse and shifts Verse from id 1 to 2, yet Bridge must be recognised as the new one.
// In the second, a marker did appear, but "Bridge 2" is not the requested name, so the result
// stays State B.
TEST_F(Navigate, CreateMarkerIsProvedFromTheMarkerList) {
    const auto before = markerList({marker(0, "Intro", "1.1.1.1"), marker(1, "Verse", "9.1.1.1")});
    struct Case {
        std::vector<std::string> lists;
        std::string createdName;
        std::string state;
        bool isError;
    } cases[] = {
        {{before, markerList({marker(0, "Intro", "1.1.1.1"), marker(1, "Bridge", "5.1.1.1"), marker(2, "Verse", "9.1.1.1")})},
         "Bridge", "A", false},
        {{before, markerList({marker(0, "Intro", "1.1.1.1"), marker(1, "Bridge 2", "5.1.1.1"), marker(2, "Verse", "9.1.1.1")})},
         "Bridge 2", "B", true},
        // Same length: a marker replaced another, which proves no creation.
        {{before, markerList({marker(0, "Intro", "1.1.1.1"), marker(1, "Bridge", "5.1.1.1")})}, "Bridge", "B", true},
    };
    for (const auto& c : cases) {
        app->markerLists = c.lists;
        auto answer = call("create_marker", {{"name", "Bridge"}});
        EXPECT_EQ(answer["state"], c.state) << answer;
        EXPECT_EQ(last.isError, c.isError);
        EXPECT_EQ(answer["verification_source"], "logic://markers");
        EXPECT_EQ(answer["marker_count_before"], 2);
        EXPECT_EQ(answer["requested_name"], "Bridge");
        // The differing marker's name is reported in the State B cases too, so a caller can see
        // what was found.
        EXPECT_EQ(answer["observed_marker_name"], c.createdName) << answer;
    }

    // The list cannot be read after the create: the channel's own answer, flagged, with the source named.
    app->markerLists = {before};
    // The single list is used up by the read before the create, so the read after it fails.
    auto unread = call("create_marker", json::object());
    EXPECT_TRUE(last.isError);
    EXPECT_EQ(unread["verification_source"], "logic://markers") << unread;
    // With no second list there is no comparison, so its count is left out although the first read
    // succeeded.
    EXPECT_FALSE(unread.contains("marker_count_before"));
    EXPECT_EQ(app->routed.back().first, "nav.get_markers");
    // Without a name the create carries no parameter at all.
    auto create = std::find_if(app->routed.rbegin(), app->routed.rend(),
                               [](const auto& r) { return r.first == "nav.create_marker"; });
    // The search runs from the back because the log still holds the named creates of the loop
    // above; the assertion guards the dereference that follows.
    ASSERT_NE(create, app->routed.rend());
    EXPECT_TRUE(create->second.empty());
}

// The list after comes first and the list before second. Markers match by name, position and
// source, and each earlier marker cancels one later one: two equal "A" entries against one leave
// the second, id 1, as new. A changed id alone is not new, a changed source is, and an empty
// earlier list makes the sole marker new.
TEST(NewMarker, DuplicatesCount) {
    auto a = marker(0, "A", "1.1.1.1");
    EXPECT_EQ(NavigateDispatcher::findNewMarker({a, marker(1, "A", "1.1.1.1")}, {a}), marker(1, "A", "1.1.1.1"));
    EXPECT_EQ(NavigateDispatcher::findNewMarker({marker(5, "A", "1.1.1.1")}, {a}), std::nullopt); // ids are not compared
    EXPECT_EQ(NavigateDispatcher::findNewMarker({a}, {}), a);
    EXPECT_EQ(NavigateDispatcher::findNewMarker({marker(0, "A", "1.1.1.1", PositionSource::fallback)}, {a}),
              marker(0, "A", "1.1.1.1", PositionSource::fallback));
}

} // namespace
