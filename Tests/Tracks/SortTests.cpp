// "track.sort_verified" through the router on a simulated Logic Pro, and the pieces it proves with:
// the expected-order rules, the before order and the mapping of the order read after the press.

#include "TracksFixture.hpp"

#include "Corvane/Accessibility/Tracks/TrackSort.hpp"

namespace corvane::trackstest {
namespace {

// One bad entry refuses the whole array. Some rows hold entries that are fine by themselves, such
// as the two sharing the reference "a", where only the repetition is wrong.
TEST(TrackSortExpectedOrder, OnlyANonEmptyArrayOfDistinctCompleteEntriesIsAccepted) {
    // Unknown keys are ignored, and references are kept exactly as written: " a" with its leading
    // blank is a different reference from "a", so the pair is not a duplicate.
    const auto good = R"([{"track_ref":"a","before_index":0,"before_name":"A","extra":1},
                          {"track_ref":" a","before_index":1,"before_name":"B"}])";
    auto parsed = AccessibilityChannel::parseExpectedSortOrder(std::string(good));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<TrackSortExpectedTrack>{{"a", 0, "A"}, {" a", 1, "B"}}));
    // Blank text counts as missing for references and names alike, an index must be a whole number
    // from 0 up, and the byte \xff makes the text invalid UTF-8, which is refused like any other
    // text that is not JSON.
    const std::vector<std::optional<std::string>> bad{
        std::nullopt,
        "[]",
        R"({"track_ref":"a","before_index":0,"before_name":"A"})",
        R"([{"track_ref":"a","before_index":-1,"before_name":"A"}])",
        R"([{"track_ref":"   ","before_index":0,"before_name":"A"}])",
        R"([{"track_ref":"a","before_index":0,"before_name":" \n"}])",
        R"([{"track_ref":"a","before_index":0,"before_name":"A"},{"track_ref":"a","before_index":1,"before_name":"B"}])",
        R"([{"track_ref":"a","before_index":0.5,"before_name":"A"}])",
        R"([{"track_ref":"a","before_name":"A"}])",
        "[{\"track_ref\":\"a\",\"before_index\":0,\"before_name\":\"\xff\"}]",
        "not json",
    };
    for (const auto& text : bad) EXPECT_FALSE(AccessibilityChannel::parseExpectedSortOrder(text)) << text.value_or("absent");
}

// Each entry has to match the live track at its index with exactly the same name. The answer is
// either the references in live order or the references at fault, with the kind saying which.
TEST(TrackSortBeforeOrder, ReferencesResolveByIndexAndExactName) {
    auto tracks = [](std::vector<std::string> names) {
        std::vector<TrackState> out;
        for (std::size_t i = 0; i < names.size(); ++i) {
            TrackState t;
            // The id equals the position in the list, so the entries' indices refer to the order
            // written in the row.
            t.id = static_cast<int>(i);
            t.name = names[i];
            out.push_back(t);
        }
        return out;
    };
    using Kind = AccessibilityChannel::SortBeforeOrder::Kind;
    struct Case {
        std::string name;
        std::vector<std::string> live;
        std::vector<TrackSortExpectedTrack> expected;
        AccessibilityChannel::SortBeforeOrder answer;
    };
    // In the first row the live order is B, A: "rb" claims slot 0 and "ra" slot 1, so the answer
    // is rb, ra although the entries came the other way round. Names are compared byte for byte,
    // without folding case or accents. When two entries claim one slot, the later one is reported.
    // Repeated live names outweigh entries that match nothing: A, A, C is ambiguous even though r2
    // and r3 fit no track, and its list is empty because no entry names A.
    const std::vector<Case> cases{
        {"placed by index", {"B", "A"}, {{"ra", 1, "A"}, {"rb", 0, "B"}}, {Kind::order, {"rb", "ra"}}},
        {"fewer entries than tracks", {"B", "A"}, {{"ra", 1, "A"}}, {Kind::missing, {"ra"}}},
        {"name differs in case", {"B", "A"}, {{"ra", 1, "a"}, {"rb", 0, "B"}}, {Kind::missing, {"ra"}}},
        {"name differs in normalisation", {"e\xCC\x81", "A"}, {{"re", 0, "\xC3\xA9"}, {"ra", 1, "A"}},
         {Kind::missing, {"re"}}},
        {"two entries for one slot", {"B", "A"}, {{"ra", 1, "A"}, {"rx", 1, "A"}}, {Kind::missing, {"rx"}}},
        {"duplicate names not named", {"A", "A", "C"}, {{"r1", 2, "C"}, {"r2", 9, "Q"}, {"r3", 8, "Z"}},
         {Kind::ambiguous, {}}},
        {"duplicate names named", {"A", "A"}, {{"r1", 0, "A"}, {"r2", 1, "A"}}, {Kind::ambiguous, {"r1", "r2"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilityChannel::resolveSortBeforeOrder(tracks(c.live), c.expected), c.answer) << c.name;

    using V = std::vector<std::string>;
    // The arguments are the names after the sort, the names before it and the references before
    // it. A was "ra" and B was "rb", so the order A, B maps to ra, rb.
    EXPECT_EQ(AccessibilityChannel::mapSortAfterOrder({"A", "B"}, {"B", "A"}, {"rb", "ra"}), V({"ra", "rb"}));
    // There is no mapping when a name was not there before or when the number of tracks changed.
    EXPECT_FALSE(AccessibilityChannel::mapSortAfterOrder({"A", "C"}, {"B", "A"}, {"rb", "ra"}));
    EXPECT_FALSE(AccessibilityChannel::mapSortAfterOrder({"A"}, {"B", "A"}, {"rb", "ra"}));
    // Two tracks called A cannot be told apart by name, so no mapping is given even though the
    // list looks unchanged.
    EXPECT_FALSE(AccessibilityChannel::mapSortAfterOrder({"A", "A"}, {"A", "A"}, {"r1", "r2"}));
}

// Three plain tracks in an order no criterion keeps: Charlie, Alpha, Bravo.
simlogic::Model sortScene() {
    // The demo scene supplies everything but the tracks. The new ones get their ids later, when
    // the fixture's constructor assigns them.
    simlogic::Model m = simlogic::demoScene();
    m.tracks.clear();
    for (const char* name : {"Charlie", "Alpha", "Bravo"}) {
        simlogic::Track t;
        t.name = name;
        t.type = simlogic::TrackType::audio;
        m.tracks.push_back(t);
    }
    return m;
}

// The expected order naming each current track by its present index and name.
std::string expectedOrder(SimTracks& s, const std::vector<std::string>& order) {
    // The array follows the wanted order, while each index tells where the track stands now. For
    // Alpha, Bravo, Charlie on the scene above, the indices are 1, 2, 0. A name that is not shown
    // adds no entry.
    json entries = json::array();
    auto model = s.model();
    auto shown = model.visibleTracks();
    for (const auto& name : order)
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i]->name == name) entries.push_back({{"track_ref", "ref-" + name}, {"before_index", i}, {"before_name", name}});
    return entries.dump();
}

// Reads the order from the application itself, so a test can check what happened apart from what
// the answer claims.
std::vector<std::string> modelOrder(SimTracks& s) {
    std::vector<std::string> names;
    auto model = s.model();
    for (const auto* t : model.visibleTracks()) names.push_back(t->name);
    return names;
}

// Both languages use the same request and must give the same answer: the criterion is a fixed
// word, and only the menu it leads to is localised.
TEST(TrackSortVerified, SortsByTheMeasuredLeafAndProvesTheOrder) {
    struct Case {
        std::string name, locale, criterion;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"by name, English", "en", "track_name", {"Alpha", "Bravo", "Charlie"}},
        {"by name, Korean", "ko", "track_name", {"Alpha", "Bravo", "Charlie"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s(sortScene());
        // The language changes after the host is built and before the request, so the menu is
        // looked up in the new language.
        s.app().setLanguage(c.locale);
        auto r = s.route("track.sort_verified",
                         {{"criterion", c.criterion}, {"expected_order_json", expectedOrder(s, c.expected)}});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "A") << r.dump();
        EXPECT_EQ(r["write_attempted"], true);
        EXPECT_EQ(r["menu_press_reported_success"], true);
        EXPECT_EQ(r["actuated_criterion"], c.criterion);
        // The before order is Charlie, Alpha, Bravo although the request listed the tracks sorted:
        // it is rebuilt from the indices, not taken from the order of the array.
        EXPECT_EQ(r["before_order"], json({"ref-Charlie", "ref-Alpha", "ref-Bravo"}));
        EXPECT_EQ(r["after_order"], json({"ref-Alpha", "ref-Bravo", "ref-Charlie"}));
        // Compares the model as well, so an answer that merely repeated the expected order would
        // not pass.
        EXPECT_EQ(modelOrder(s), c.expected);
    }
}

// All rows get as far as the press, so they are success results with an attempted write, yet none
// may claim a proven order.
TEST(TrackSortVerified, UnprovenSortsAreNeverStateA) {
    struct Case {
        std::string name;
        std::function<void(SimTracks&)> arrange;
        std::vector<std::string> expected;
        std::string reason, detail;
    };
    // With the tracks already sorted, a press that worked and one that did nothing leave the same
    // order, so nothing is proven. In the last row the sort does work, but Alpha, Bravo, Charlie
    // is not the Bravo, Alpha, Charlie that was expected.
    const std::vector<Case> cases{
        {"already sorted", [](SimTracks& s) {
             s.app().mutate([](simlogic::Model& m) {
                 std::sort(m.tracks.begin(), m.tracks.end(),
                           [](const simlogic::Track& a, const simlogic::Track& b) { return a.name < b.name; });
             });
         },
         {"Alpha", "Bravo", "Charlie"}, "noop_unobservable", "already_sorted_command_unobservable"},
        {"press ignored",
         [](SimTracks& s) {
             s.app().ignoreAction("menubar/Track/menu/Sort Tracks by/menu/Track Name", "AXPress");
         },
         {"Alpha", "Bravo", "Charlie"}, "readback_mismatch", "after_order_did_not_match_requested_criterion"},
        {"another order expected", [](SimTracks&) {}, {"Bravo", "Alpha", "Charlie"}, "readback_mismatch",
         "after_order_did_not_match_requested_criterion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s(sortScene());
        // Has to run before the expected order is built, because the first row reorders the tracks
        // and the indices must describe that new order.
        c.arrange(s);
        auto r = s.route("track.sort_verified",
                         {{"criterion", "track_name"}, {"expected_order_json", expectedOrder(s, c.expected)}});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "B") << r.dump();
        EXPECT_EQ(r["reason"], c.reason);
        EXPECT_EQ(r["detail"], c.detail);
        EXPECT_EQ(r["write_attempted"], true);
        // Even the row where nothing moved is not safe to retry, as the press was sent.
        EXPECT_EQ(r["safe_to_retry"], false);
    }
}

// Every refusal here must come before the menu is pressed: state C, no attempted write, an
// unchanged press count and the old order still in place.
TEST(TrackSortVerified, RefusalsBeforeAnyPress) {
    struct Case {
        std::string name;
        std::function<void(SimTracks&)> arrange;
        ChannelParams params; // "expected_order_json" filled with the present order when absent
        std::string error, reason;
    };
    // Criteria are matched with their case, so "Track_Name" is unknown while "track_name" is
    // accepted.
    const std::vector<Case> cases{
        {"unknown criterion", [](SimTracks&) {}, {{"criterion", "Track_Name"}}, "invalid_params",
         "unknown_sort_criterion"},
        {"malformed order", [](SimTracks&) {}, {{"criterion", "track_name"}, {"expected_order_json", "[]"}},
         "invalid_params", "expected_order_invalid"},
        {"disabled leaf",
         [](SimTracks& s) { s.app().mutate([](simlogic::Model& m) { m.ui.disabledTrackMenuItems = {"Track Name"}; }); },
         {{"criterion", "track_name"}}, "ax_write_failed", "sort_menu_item_disabled"},
        {"unmeasured locale",
         [](SimTracks& s) { s.app().setLanguage("de"); },
         {{"criterion", "track_name"}}, "element_not_found", "unmeasured_locale_missing_sort_menu_measurement"},
        {"collapsed stack",
         [](SimTracks& s) {
             // The stack joins the scene after the fixture was built, so its id has to be assigned
             // here; the constructor's own pass is already over.
             s.app().mutate([](simlogic::Model& m) {
                 simlogic::Track stack;
                 stack.name = "Group";
                 stack.type = simlogic::TrackType::stack;
                 m.tracks.push_back(stack);
                 m.assignIds();
             });
         },
         {{"criterion", "track_name"}}, "invalid_params", "collapsed_track_stack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s(sortScene());
        c.arrange(s);
        auto params = c.params;
        // The indices can only be known once the scene is arranged, so the order is filled in
        // here. It is valid for the present tracks, which leaves the row's own condition as the
        // only reason to refuse.
        if (!params.contains("expected_order_json")) params["expected_order_json"] = expectedOrder(s, modelOrder(s));
        const auto order = modelOrder(s);
        // Counted after the arranging, so only presses made by the request itself can change the
        // number.
        const auto presses = s.presses();
        auto r = s.route("track.sort_verified", params);
        EXPECT_TRUE(!s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "C");
        EXPECT_EQ(r["error"], c.error);
        EXPECT_EQ(r["reason"], c.reason);
        EXPECT_EQ(r["write_attempted"], false);
        EXPECT_EQ(s.presses(), presses) << "nothing was pressed";
        EXPECT_EQ(modelOrder(s), order);
    }
}

// The criterion and the expected order are the ones that reach state A without a repair, so the
// refusal comes from the repair bound around the request.
TEST(TrackSortVerified, AnApprovedRepairSortsOnlyTheOrderItPlannedFor) {
    SimTracks s(sortScene());
    ApprovedSessionRepair::Repair repair;
    // The plan is for charlie, alpha, bravo while the reader returns alpha, charlie, bravo, so the
    // two disagree about the first two tracks.
    repair.sortLeafOrder = std::vector<std::string>{"charlie", "alpha", "bravo"};
    repair.readTrackLeafOrder = [] { return std::pair{true, std::vector<std::string>{"alpha", "charlie", "bravo"}}; };
    // The binding lasts until the end of the test and must be alive while the request runs, since
    // the request receives the repair through it and not as a parameter.
    ApprovedSessionRepair::Binding bound(repair);
    auto r = s.route("track.sort_verified", {{"criterion", "track_name"},
                                             {"expected_order_json", expectedOrder(s, {"Alpha", "Bravo", "Charlie"})}});
    EXPECT_TRUE(!s.last.isSuccess());
    EXPECT_EQ(r["reason"], "sort_menu_read_failed");
    EXPECT_EQ(r["hint"], "sort_verified refused because approved_sort_scope could not be read (unavailable); no AXPress "
                         "was sent.");
    EXPECT_EQ(modelOrder(s), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
}

} // namespace
} // namespace corvane::trackstest
