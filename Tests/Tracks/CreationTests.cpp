// The four track creation operations through the router on a simulated Logic Pro: the New Track
// sheet is answered with Create and the new track is proven by the header count; an unknown sheet is
// never pressed; a press without effect, two new tracks and a sheet that stays are never State A.

#include "TracksFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"

namespace corvane::trackstest {
namespace {

// Counts the tracks in the scene the simulated app writes out, not in the router's answer, so a
// test can hold the reported delta against what really happened in the model.
std::size_t dumpedTracks(SimTracks& s) { return json::parse(s.app().dumpState()).at("tracks").size(); }

// Makes one entry of the Track menu swallow its presses. The item is looked up through the same
// accessibility lookup the product code has, and its simulator key is then marked. The ASSERT
// leaves only this helper, so a failed lookup fails the test but does not stop the caller.
void ignoreMenuItem(SimTracks& s, const std::string& item) {
    auto element = AXLogicProElements::findMenuItemByTitles({"Track", item}, *s.logic);
    ASSERT_TRUE(element) << item;
    s.app().ignoreAction(s.app().keyOf(*element).value_or("?"), "AXPress");
}

// Runs each operation on its own fresh simulator, so a track added by one case cannot shift the
// counts of the next. The answer's delta, the dumped scene and the type of the named track must
// all agree.
TEST(TrackCreate, EachOperationAddsOneTrackOfItsType) {
    struct Case {
        std::string operation, menuItem, requestedType;
        simlogic::TrackType modelType;
    };
    const std::vector<Case> cases{
        {"track.create_audio", "New Audio Track", "audio", simlogic::TrackType::audio},
        {"track.create_instrument", "New Software Instrument Track", "software_instrument",
         simlogic::TrackType::softwareInstrument},
        {"track.create_drummer", "New Session Player SI Track\u2026", "drummer", simlogic::TrackType::drummer},
        {"track.create_external_midi", "New External MIDI Track", "external_midi", simlogic::TrackType::externalMIDI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        SimTracks s;
        // Taken before the route call, since the dump afterwards has to show exactly one more.
        const auto before = dumpedTracks(s);
        auto r = s.route(c.operation, {});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "A") << r.dump();
        EXPECT_EQ(r["menu_clicked"], c.menuItem);
        EXPECT_EQ(r["requested_track_type"], c.requestedType);
        EXPECT_EQ(r["observed_delta"], 1);
        // The answer's two counts are checked against each other and not only through the delta,
        // so an answer saying 3 before and 3 after with a delta of 1 would fail.
        EXPECT_EQ(r["track_count_after"], r["track_count_before"].get<int>() + 1);
        EXPECT_FALSE(r.contains("reconciled_modal_kind")) << "nothing modal was in the way";
        ASSERT_EQ(dumpedTracks(s), before + 1);
        ASSERT_TRUE(r.contains("observed_track_name"));
        // model() hands back a copy: hold it, or the pointer below would outlive it.
        auto model = s.model();
        const auto* created = model.trackByName(r["observed_track_name"].get<std::string>());
        // Stops the case on a null lookup, because the next line dereferences the pointer.
        ASSERT_TRUE(created);
        EXPECT_EQ(created->type, c.modelType);
    }
}

TEST(TrackCreate, TheNewTrackSheetIsAnsweredWithCreateAndTheLateTrackProven) {
    SimTracks s;
    // Both switches have to be in the model before the route call, since the sheet opens in
    // response to the menu press. With the delay a first count still shows the old number, so
    // State A here also proves that the count is read again.
    s.app().mutate([](simlogic::Model& m) {
        m.ui.newTrackSheet = true;
        m.ui.newTrackCreateDelay = 0.5; // the track shows up only after the first count read
    });
    const auto before = dumpedTracks(s);
    auto r = s.route("track.create_audio", {});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "A") << r.dump();
    EXPECT_EQ(r["reconciled_modal_kind"], "mandatory_new_track");
    EXPECT_EQ(r["reconciled_action"], "click_create");
    EXPECT_EQ(r["new_track_dialog_auto_confirmed"], true);
    EXPECT_EQ(r["dialog_confirmation_attempted"], true);
    EXPECT_EQ(r["observed_delta"], 1);
    // The whole log is compared, so a second press of Create would fail the test just as a missing
    // one would.
    EXPECT_EQ(s.app().dialogButtonLog(), std::vector<std::string>({"New Track: Create"}));
    EXPECT_EQ(dumpedTracks(s), before + 1);
}

// Runs one operation against four disturbances. State C comes as an error result, while State B is
// a success result whose reason says why the creation is not proven. The added column holds what
// really happened in the scene, which may be a created track even when the state is B.
TEST(TrackCreate, UnprovenCreationsAreNeverStateA) {
    struct Case {
        std::string name;
        std::function<void(SimTracks&)> arrange;
        std::string state, reason;
        bool error;
        std::size_t added;
        std::vector<std::string> pressedDialogButtons;
    };
    // An empty reason means that the field is not checked for that row. The last column is empty
    // in all four rows, so none of them may leave a dialog button press in the log.
    const std::vector<Case> cases{
        {"press without effect", [](SimTracks& s) { ignoreMenuItem(s, "New Audio Track"); }, "C", "", true, 0, {}},
        {"another hand adds a second track",
         [](SimTracks& s) {
             // Lands during the pause right after the press.
             s.time->at(s.time->micros + 1, [&s] {
                 // This track comes on top of the one the menu press creates. The scene therefore
                 // grows by 1 + 1 = 2, and a delta of 2 does not prove which track belongs to the
                 // request.
                 s.app().mutate([](simlogic::Model& m) {
                     simlogic::Track extra;
                     extra.name = "Someone Else";
                     m.tracks.push_back(extra);
                 });
             });
         },
         "B", "readback_mismatch", false, 2, {}},
        {"an unknown sheet stays open",
         [](SimTracks& s) {
             // The sheet is open before the menu press. The track is still created, so the scene
             // grows by one, yet the answer stays at B because the sheet never goes away.
             simlogic::Dialog d;
             d.title = "Something Else";
             d.buttons = {"OK", "Later"};
             d.sheet = true;
             s.app().showDialog(d);
         },
         "B", "retry_exhausted", false, 1, {}},
        {"the New Track sheet ignores Create",
         [](SimTracks& s) {
             // Create is pressed here but swallowed, so nothing reaches the button log and no
             // track is added. The id is read from the model instead of being written as a number,
             // so it follows whatever the fixture has already used up.
             s.app().mutate([](simlogic::Model& m) { m.ui.newTrackSheet = true; });
             // The sheet takes the next id; its buttons are Cancel (disabled) then Create.
             s.app().ignoreAction("dialog/" + std::to_string(s.model().nextId) + "/button/1", "AXPress");
         },
         "B", "retry_exhausted", false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        // The arrangement runs before the count is taken, so the baseline already includes
        // anything it changes at once. A scheduled change lands later, during the route call, and
        // counts as added.
        c.arrange(s);
        const auto before = dumpedTracks(s);
        auto r = s.route("track.create_audio", {});
        // Only the press without effect is an error result; the three B rows must come back as
        // successes.
        EXPECT_EQ(!s.last.isSuccess(), c.error) << s.last.text;
        EXPECT_EQ(r["state"], c.state) << r.dump();
        if (!c.reason.empty()) {
            EXPECT_EQ(r["reason"], c.reason);
        }
        if (c.error) {
            EXPECT_EQ(r["error"], "ax_write_failed");
            EXPECT_EQ(r["fallback_unsafe"], true) << "the menu was pressed: no other channel may try again";
            EXPECT_EQ(r["hint"], "track count did not increase after 'New Audio Track' click within 4\u00d71s budget");
        }
        EXPECT_EQ(s.app().dialogButtonLog(), c.pressedDialogButtons) << "an unexpected sheet is never pressed";
        EXPECT_EQ(dumpedTracks(s), before + c.added);
    }
}

// Checks what the answer tells the client about a foreign sheet: its kind, that nothing was done
// to it, and that the user has to act. State B is still a success result, hence the ASSERT on
// isSuccess.
TEST(TrackCreate, AnUnknownSheetIsReportedAndLeftForTheUser) {
    SimTracks s;
    simlogic::Dialog d;
    d.title = "Something Else";
    d.buttons = {"OK", "Later"};
    d.sheet = true;
    s.app().showDialog(d);
    auto r = s.route("track.create_instrument", {});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "B");
    EXPECT_EQ(r["reconciled_modal_kind"], "unknown_sheet");
    EXPECT_EQ(r["reconciled_action"], "none");
    EXPECT_EQ(r["dialog_present"], true);
    EXPECT_EQ(r["waiting_for_user"], true);
    EXPECT_FALSE(r.contains("new_track_sheet_cleanup")) << "a sheet open before the press is not cleaned up";
}

TEST(TrackCreate, WithoutAProjectNothingIsPressed) {
    SimTracks s;
    s.app().mutate([](simlogic::Model& m) { m.project.open = false; });
    // A baseline is compared instead of zero, so only presses made by the route call itself count.
    const auto pressesBefore = s.presses();
    s.route("track.create_audio", {});
    EXPECT_FALSE(s.last.isSuccess());
    EXPECT_EQ(json::parse(s.last.text)["last_error"], "No document open for track creation");
    EXPECT_EQ(s.presses(), pressesBefore);
}

// Calls the two helpers directly on hand-made track lists, with no simulator involved. Only the
// mute flag is filled in by the lambda; the fingerprint must show the flags left alone as unread
// and not as false.
TEST(TrackCreate, FingerprintsAndIdentification) {
    auto track = [](int id, std::string name) {
        TrackState t;
        t.id = id;
        t.name = std::move(name);
        t.type = TrackType::audio;
        t.isMuted = false;
        return t;
    };
    auto audio = track(0, "Audio 1");
    // The id is not part of the fingerprint. That matters because an inserted track shifts the ids
    // of those below it, while their fingerprints stay the same.
    EXPECT_EQ(AccessibilityChannel::trackCreationFingerprint(audio), "Audio 1|audio|false|unread|unread|");
    struct Case {
        std::string name;
        std::vector<TrackState> before, after;
        std::optional<int> identified;
    };
    // In the third row B moves from id 1 to id 2 and a second A appears, so the new track must be
    // found at id 1 although its fingerprint is not unique. With two newcomers there is no single
    // answer, and the result is empty.
    const std::vector<Case> cases{
        {"empty project", {}, {track(0, "A")}, 0},
        {"new name at the end", {track(0, "A"), track(1, "B")}, {track(0, "A"), track(1, "B"), track(2, "C")}, 2},
        {"same fingerprint inserted between", {track(0, "A"), track(1, "B")},
         {track(0, "A"), track(1, "A"), track(2, "B")}, 1},
        {"two new tracks", {track(0, "A")}, {track(0, "A"), track(1, "B"), track(2, "C")}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = AccessibilityChannel::identifyCreatedTrack(c.before, c.after);
        // Both sides must be present or both absent. Stopping here keeps the dereference of the
        // expected id below from touching an empty optional.
        ASSERT_EQ(found.has_value(), c.identified.has_value());
        if (found) {
            EXPECT_EQ(found->id, *c.identified);
        }
    }
}

} // namespace
} // namespace corvane::trackstest
