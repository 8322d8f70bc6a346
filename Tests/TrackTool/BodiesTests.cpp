// The command bodies against a scripted router: what each routes, how it judges the channel's answer,
// and when the issued target references go stale.

#include "TrackTool/TrackToolFixture.hpp"

#include "Corvane/State/ProjectIssuance.hpp"

namespace corvane::tracktool {
namespace {

// True once the registry no longer resolves the reference. It cannot tell why, so tests ask it
// about references they issued themselves.
bool stale(TargetRegistry& registry, const std::string& reference) { return !registry.resolveBinding(reference); }

TEST_F(TrackToolTest, ToggleReadsEnabledStrictly) {
    setTracks({"Bass", "Drums"});
    struct Case {
        json enabled; // null member: absent
        // Separates a missing key from an explicit null, since both rows hold nullptr: the missing
        // key routes "true", the null is refused.
        bool present;
        std::string routed; // empty: refused
    };
    // Booleans, the numbers 0 and 1, and the words "YES" and "No" are accepted. 2, 1.5 and "off"
    // are refused instead of being taken as true or false by their general meaning.
    const std::vector<Case> cases = {
        {nullptr, false, "true"}, {true, true, "true"},   {false, true, "false"}, {"No", true, "false"},
        {"YES", true, "true"},    {0, true, "false"},     {1, true, "true"},      {2, true, ""},
        {1.5, true, ""},          {"off", true, ""},      {nullptr, true, ""},    {json::array(), true, ""},
    };
    for (const auto& c : cases) {
        json params = {{"index", 1}};
        if (c.present) params["enabled"] = c.enabled;
        // The script keeps the calls of earlier rows, so a refusal is shown by an unchanged count
        // and a routed toggle by exactly one more.
        std::size_t before = calls().size();
        auto r = call("mute", params);
        if (c.routed.empty()) {
            EXPECT_EQ(calls().size(), before) << params;
            EXPECT_EQ(body(r)["hint"], "mute 'enabled' must be boolean true/false");
            EXPECT_EQ(body(r)["error"], "invalid_params");
        } else {
            ASSERT_EQ(calls().size(), before + 1) << params;
            // Index and state reach the channel as text: the number 1 becomes "1", and "YES"
            // becomes "true".
            EXPECT_EQ(calls().back(), (Call{"track.set_mute", {{"index", "1"}, {"enabled", c.routed}}}));
        }
    }
}

TEST_F(TrackToolTest, ToggleJudgesTheAnswer) {
    setTracks({"Bass", "Drums"});
    auto reference = issue(1);
    struct Case {
        ChannelResult answer;
        bool isError;
        bool identity;
    };
    // Plain text such as "muted" passes as a success but gains no target_ref. An object whose
    // "verified" is the string "true" is an error, so the flag has to be a real Boolean.
    const std::vector<Case> cases = {
        {ChannelResult::success(kStateA), false, true},
        {ChannelResult::success(kStateB), true, false},
        {ChannelResult::success("muted"), false, false},
        {ChannelResult::success(R"({"success":true,"verified":"true"})"), true, false},
        {ChannelResult::error("no header"), true, false},
    };
    for (const auto& c : cases) {
        answer("track.set_solo", c.answer);
        auto r = call("solo", {{"target_ref", reference}});
        EXPECT_EQ(r.isError, c.isError) << c.answer.text;
        auto b = body(r);
        // The type is checked before contains, because the body of a plain-text answer need not be
        // an object.
        EXPECT_EQ(b.is_object() && b.contains("target_ref"), c.identity) << r.text;
        // Only a rename names the track reference beside the target reference.
        EXPECT_FALSE(b.is_object() && b.contains("track_ref")) << r.text;
    }
    // The caller gave only a reference, so this index shows that it was resolved to the row it was
    // issued for.
    EXPECT_EQ(calls().back().second.at("index"), "1");
}

TEST_F(TrackToolTest, ArmOnlyWalksTheSnapshotAndProvesWithAFreshRead) {
    setTracks({"A", "B", "C", "D"});
    tracks[0].isArmed = true;
    // No value means the armed state could not be read. Such a track gets no disarm call; it is
    // listed in unverifiedDisarm and the result is B.
    tracks[1].isArmed = std::nullopt;
    tracks[2].isArmed = true; // the target
    // Builds a get_tracks answer whose names match the tracks set above: row 2 is 'A' + 2, which
    // is "C".
    auto fresh = [](std::vector<bool> armed) {
        json rows = json::array();
        for (std::size_t i = 0; i < armed.size(); ++i)
            rows.push_back({{"id", i}, {"name", std::string(1, static_cast<char>('A' + i))}, {"isArmed", armed[i]}});
        return ChannelResult::success(rows.dump());
    };
    auto r = call("arm_only", {{"index", 2}});
    auto b = body(r);
    // Two calls for four tracks: track 0 is disarmed first, then the target is armed although the
    // snapshot already shows it armed. Tracks 1 and 3 are left alone.
    EXPECT_EQ(operations(), (std::vector<std::string>{"track.set_arm", "track.set_arm"}));
    EXPECT_EQ(calls()[0].second, (ChannelParams{{"index", "0"}, {"enabled", "false"}}));
    EXPECT_EQ(calls()[1].second, (ChannelParams{{"index", "2"}, {"enabled", "true"}}));
    EXPECT_EQ(b["state"], "B");
    EXPECT_EQ(b["unverifiedDisarm"], json::array({1}));
    EXPECT_EQ(b["disarmed"], json::array({0}));
    EXPECT_FALSE(r.isError);

    // Every state readable: State A only when a fresh read shows the target alone armed.
    tracks[1].isArmed = false;
    struct Case {
        std::vector<ChannelResult> answers; // disarm of 0, arm of 2
        ChannelResult freshRead;
        std::string state;
        bool isError;
        std::string reason;
    };
    // A channel error on either call gives C and an error result, while mere doubt gives B without
    // one. In the readback_mismatch row the fresh read shows the target alone armed, yet the
    // result stays B, so a good fresh read does not override an unverified arm.
    const std::vector<Case> cases = {
        {{ChannelResult::success(kStateA), ChannelResult::success(kStateA)}, fresh({false, false, true, false}), "A", false, ""},
        // A plain-text answer is not proof; the fresh read still shows track 0 armed.
        {{ChannelResult::success("ok"), ChannelResult::success("ok")}, fresh({true, false, true, false}), "B", false,
         "readback_unavailable"},
        {{ChannelResult::success(kStateA), ChannelResult::success(kStateA)}, ChannelResult::error("unreadable"), "B",
         false, "readback_unavailable"},
        {{ChannelResult::error("rejected"), ChannelResult::success(kStateA)}, fresh({true, false, true, false}), "C", true, ""},
        {{ChannelResult::success(kStateA),
          ChannelResult::success(R"({"success":true,"verified":false,"reason":"readback_mismatch"})")},
         fresh({false, false, true, false}), "B", false, "readback_mismatch"},
        {{ChannelResult::success(kStateA), ChannelResult::error("arm refused")}, fresh({false, false, false, false}), "C",
         true, ""},
    };
    for (const auto& c : cases) {
        // Two answers queued for one operation are used in call order: first the disarm of track
        // 0, then the arm of track 2.
        answer("track.set_arm", c.answers[0]);
        answer("track.set_arm", c.answers[1]);
        answer("track.get_tracks", c.freshRead);
        auto result = call("arm_only", {{"index", 2}});
        auto out = body(result);
        EXPECT_EQ(out["state"], c.state) << result.text;
        EXPECT_EQ(result.isError, c.isError) << result.text;
        if (!c.reason.empty()) {
            EXPECT_EQ(out["reason"], c.reason) << result.text;
        }
        EXPECT_EQ(out["operation"], "track.arm_only");
        EXPECT_EQ(out["target_track"], 2);
        EXPECT_EQ(out["verified"], c.state == "A");
        // Clears what is left in the queue, so an answer that a row did not use cannot reach the
        // next one.
        script->answers.clear();
    }
}

TEST_F(TrackToolTest, CreateRetiresReferencesOnEveryNonErrorAnswer) {
    setTracks({"Bass"});
    struct Case {
        ChannelResult answer;
        bool isError;
        bool retired;
    };
    // Retirement follows the channel's answer and not the tool's verdict. kStateB is reported as
    // an error and still retires the reference; only ChannelResult::error keeps it.
    const std::vector<Case> cases = {
        {ChannelResult::success(kStateA), false, true},
        {ChannelResult::success("created"), false, true},
        {ChannelResult::success(kStateB), true, true},
        {ChannelResult::error("menu item missing"), true, false},
    };
    for (const auto& c : cases) {
        // Issued inside the loop, because the previous row may have retired its reference.
        auto reference = issue(0);
        answer("track.create_audio", c.answer);
        auto r = call("create_audio");
        EXPECT_EQ(r.isError, c.isError) << c.answer.text;
        EXPECT_EQ(stale(*registry, reference), c.retired) << c.answer.text;
        EXPECT_EQ(calls().back(), (Call{"track.create_audio", {}}));
    }
}

TEST_F(TrackToolTest, DeleteAndDuplicateSelectFirstAndNeedACorroboratedTarget) {
    setTracks({"Bass", "Drums", "Keys"});
    // A bare index is refused before anything is routed.
    auto bare = body(call("delete", {{"index", 1}}));
    EXPECT_EQ(bare["error"], "index_binding_corroboration_required");
    EXPECT_EQ(bare["write_attempted"], false);
    // expected_name with target_ref is refused at the single-binding check.
    auto both = body(call("duplicate", {{"target_ref", issue(1)}, {"expected_name", "Drums"}}));
    EXPECT_EQ(both["error"], "invalid_params");
    // A name that does not match the live header.
    EXPECT_TRUE(call("delete", {{"index", 1}, {"expected_name", "Keys"}}).isError);
    // None of the three refusals above, a bare index, a doubled binding and a wrong name, may even
    // select a track.
    EXPECT_TRUE(calls().empty());

    // An unverified select stops before the write.
    answer("track.select", ChannelResult::success(kStateB));
    auto refused = body(call("delete", {{"index", 1}, {"expected_name", "Drums"}}));
    EXPECT_EQ(refused["error"], "readback_mismatch");
    // The channel's own answer is handed on unchanged beside the refusal, so the caller can see
    // why the selection was doubted.
    EXPECT_EQ(refused["select_response"], kStateB);
    EXPECT_EQ(refused["requested_index"], 1);
    EXPECT_TRUE(refused["hint"].get<std::string>().starts_with("track.delete refused: track 1 selection unverified"));
    // The delete must not follow: its call carries no index, so after a doubtful selection it
    // could reach another track.
    EXPECT_EQ(operations(), (std::vector<std::string>{"track.select"}));

    for (const std::string command : {"delete", "duplicate"}) {
        auto reference = issue(2);
        answer("track.select", ChannelResult::success(kStateA));
        answer("track." + command, ChannelResult::success(kStateB));
        auto r = call(command, {{"index", 2}, {"expected_name", "Keys"}});
        // The write answered kStateB, which create reports as an error but these two commands do
        // not. The reference is retired all the same.
        EXPECT_FALSE(r.isError) << r.text;
        auto last = calls();
        // Guards the next index: on an unsigned size, size() - 2 would wrap round for fewer than
        // two calls.
        ASSERT_GE(last.size(), 2u);
        // The select comes directly before the write and is the only call that names the track,
        // since the write's parameters are empty.
        EXPECT_EQ(last[last.size() - 2], (Call{"track.select", {{"index", "2"}}}));
        EXPECT_EQ(last.back(), (Call{"track." + command, {}}));
        EXPECT_TRUE(stale(*registry, reference)) << command;
    }
}

TEST_F(TrackToolTest, SortVerifiedConfirmationAndWrite) {
    setTracks({"Bass", "Drums"});
    auto r0 = issue(0), r1 = issue(1);
    // Parameter refusals come before any resolution or write.
    struct Refusal {
        json params;
        std::string reason;
    };
    // The criterion is matched exactly: "Track_Name" and "track name" fail where "track_name"
    // passes. The order has to be a non-empty array of distinct, non-blank strings, so a repeated
    // reference, a bare string and the number 3 are all refused.
    const std::vector<Refusal> refusals = {
        {{{"criterion", "Track_Name"}, {"expected_order", {r0}}}, "unknown_sort_criterion"},
        {{{"criterion", "track name"}, {"expected_order", {r0}}}, "unknown_sort_criterion"},
        {{{"criterion", "track_name"}, {"expected_order", json::array()}}, "expected_order_invalid"},
        {{{"criterion", "track_name"}, {"expected_order", {r0, r0}}}, "expected_order_invalid"},
        {{{"criterion", "track_name"}, {"expected_order", {r0, "  "}}}, "expected_order_invalid"},
        {{{"criterion", "track_name"}, {"expected_order", r0}}, "expected_order_invalid"},
        {{{"criterion", "track_name"}, {"expected_order", {r0, 3}}}, "expected_order_invalid"},
    };
    for (const auto& c : refusals) {
        auto b = body(call("sort_verified", c.params));
        EXPECT_EQ(b["reason"], c.reason) << c.params;
        EXPECT_EQ(b["write_attempted"], false);
    }
    // Without "confirmed" (or with false): the five-key confirmation, nothing written.
    for (const json& confirmed : {json(nullptr), json(false)}) {
        json params = {{"criterion", "track_name"}, {"expected_order", {r1, r0}}};
        // A null here stands for a call without the key. An explicit false has to lead to the same
        // confirmation.
        if (!confirmed.is_null()) params["confirmed"] = confirmed;
        auto r = call("sort_verified", params);
        auto b = body(r);
        EXPECT_FALSE(r.isError);
        EXPECT_EQ(b.size(), 5u) << r.text;
        EXPECT_EQ(b["status"], "confirmation_required");
        EXPECT_EQ(b["level"], "L2");
        // The command repeats the criterion and order with "confirmed" set to true, so it can be
        // sent back as it stands. The whole text is compared, so key order and spacing count.
        auto expected = "logic_tracks(\"sort_verified\", " +
                        json{{"confirmed", true}, {"criterion", "track_name"}, {"expected_order", {r1, r0}}}.dump() + ")";
        EXPECT_EQ(b["confirm_command"], expected);
    }
    // The text "true" is refused outright instead of leading to the confirmation or the write.
    // This is stricter than the toggles, whose 'enabled' accepts "YES".
    EXPECT_EQ(body(call("sort_verified", {{"criterion", "used"}, {"expected_order", {r0}}, {"confirmed", "true"}}))["hint"],
              "sort_verified 'confirmed' must be a literal boolean true or false");
    EXPECT_TRUE(calls().empty());

    // Confirmed: routed with the encoded order; a Boolean "verified" retires every reference.
    answer("track.sort_verified", ChannelResult::success(kStateB));
    auto r = call("sort_verified", {{"criterion", "track_name"}, {"expected_order", {r1, r0}}, {"confirmed", true}});
    EXPECT_TRUE(r.isError);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].second.at("criterion"), "track_name");
    // The order travels as encoded text inside a channel parameter, so it is decoded before it is
    // compared.
    auto order = TrackDispatcher::decodeExpectedOrder(calls()[0].second.at("expected_order_json"));
    ASSERT_TRUE(order);
    // The requested sequence is kept, and each reference gains its current index and name: r1 was
    // given first, so Drums at 1 comes before Bass at 0.
    EXPECT_EQ(*order, (std::vector<TrackSortExpectedTrack>{{r1, 1, "Drums"}, {r0, 0, "Bass"}}));
    // The sort was reported as an error above, yet the references are retired, because the tracks
    // may already have moved.
    EXPECT_TRUE(stale(*registry, r0));
    // Now stale: refused naming only the stale reference.
    auto r2 = issue(0);
    auto b = body(call("sort_verified", {{"criterion", "track_name"}, {"expected_order", {r2, r1}}, {"confirmed", true}}));
    EXPECT_EQ(b["error"], "stale_target_reference");
    EXPECT_EQ(b["missing_track_refs"], json::array({r1}));
    // Still the one call from the confirmed sort: a single stale reference stops the whole request
    // before routing.
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(TrackToolTest, AutomationAndInstrumentChecks) {
    setTracks({"Bass", "Drums"});
    // Mode names are compared with their case: "Read" is refused here, while "latch" is routed
    // below.
    auto mode = body(call("set_automation", {{"index", 1}, {"mode", "Read"}}));
    EXPECT_EQ(mode["hint"], "set_automation 'mode' must be one of read, write, touch, latch, trim (got 'Read')");
    EXPECT_EQ(body(call("set_automation", {{"index", 1}}))["hint"], "set_automation requires explicit 'mode'");
    // The resolver refuses first when the target is bad.
    auto unresolved = body(call("set_automation", {{"index", -3}, {"mode", "Read"}}));
    // rfind with position 0 can match only at the very start, so any result but 0 means the hint
    // does not begin with the mode complaint. Index and mode are both bad here, and the target is
    // reported first.
    EXPECT_NE(unresolved["hint"].get<std::string>().rfind("set_automation 'mode'", 0), 0u);
    EXPECT_TRUE(calls().empty());
    answer("track.set_automation", ChannelResult::success(R"({"success":true,"verified":false,"state":"B"})"));
    auto routed = call("set_automation", {{"index", 1}, {"mode", "latch"}});
    EXPECT_TRUE(routed.isError);
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls().back(), (Call{"track.set_automation", {{"index", "1"}, {"mode", "latch"}}}));

    // A category without a preset does not name an instrument. The matching expected_name keeps
    // the target from being the reason for the refusal.
    EXPECT_EQ(body(call("set_instrument", {{"index", 0}, {"category", "Bass"}, {"expected_name", "Bass"}}))["hint"],
              "set_instrument requires 'path' or both 'category' + 'preset'");
    // The reverse case: the path is complete, but a bare index is not enough to name the track.
    EXPECT_EQ(body(call("set_instrument", {{"index", 0}, {"path", "Bass/Sub"}}))["error"],
              "index_binding_corroboration_required");
    std::size_t before = calls().size();
    auto reference = issue(0);
    answer("track.set_instrument", ChannelResult::success(R"({"success":true,"verified":false,"state":"B"})"));
    auto unverified = call("set_instrument", {{"index", 0}, {"path", "Bass/Sub"}, {"category", "Bass"}, {"expected_name", "Bass"}});
    // The same answer text made set_automation an error above; set_instrument passes it on without
    // one.
    EXPECT_FALSE(unverified.isError);
    EXPECT_EQ(calls().back(), (Call{"track.set_instrument", {{"index", "0"}, {"path", "Bass/Sub"}, {"category", "Bass"}}}));
    // An unverified answer keeps the reference, unlike delete and duplicate, which retire it after
    // kStateB.
    EXPECT_FALSE(stale(*registry, reference));
    // No answer is queued for this call, so the script's default applies, and after it the
    // reference is retired.
    call("set_instrument", {{"index", 0}, {"path", "Bass/Sub"}, {"expected_name", "Bass"}});
    EXPECT_TRUE(stale(*registry, reference));
    // Exactly two calls for two commands: the index goes with the write, so no select is routed
    // before it.
    EXPECT_EQ(calls().size(), before + 2);
}

TEST_F(TrackToolTest, RenameWays) {
    setTracks({"Bass", "Drums"});
    // Unbound by index: the channel's text as it came, nothing published.
    answer("track.rename", ChannelResult::success("renamed"));
    auto plain = call("rename", {{"index", 1}, {"name", "Kit"}});
    EXPECT_FALSE(plain.isError);
    EXPECT_EQ(plain.text, "renamed");
    EXPECT_EQ(calls().back(), (Call{"track.rename", {{"index", "1"}, {"name", "Kit"}}}));
    EXPECT_EQ(tracks[1].name, "Drums");

    // Refusals before the write.
    EXPECT_EQ(body(call("rename", {{"index", 1}, {"name", ""}}))["hint"], "rename requires 'name' parameter");
    // Giving expected_name at all asks for an exact rename, which also needs project_ref and
    // target_ref. The wrong type 3 and the correct name "Drums" therefore get the same refusal.
    EXPECT_EQ(body(call("rename", {{"index", 1}, {"name", "Kit"}, {"expected_name", 3}}))["hint"],
              "Exact rename requires current project_ref, target_ref and live readers");
    EXPECT_EQ(body(call("rename", {{"index", 1}, {"name", "Kit"}, {"expected_name", "Drums"}}))["hint"],
              "Exact rename requires current project_ref, target_ref and live readers");
    // Only the first, unbound rename was routed.
    EXPECT_EQ(calls().size(), 1u);

    // By a reference without a physical binding: the one cache row and the registry take the new name,
    // and the same reference renames again.
    auto reference = issue(1);
    answer("track.rename", ChannelResult::success(kStateA));
    auto byRef = call("rename", {{"target_ref", reference}, {"name", "Kit"}});
    EXPECT_FALSE(byRef.isError) << byRef.text;
    EXPECT_EQ(body(byRef)["target_ref"], reference);
    EXPECT_EQ(body(byRef)["track_ref"], reference);
    EXPECT_EQ(tracks[1].name, "Kit");
    EXPECT_EQ(registry->resolveBinding(reference)->descriptor.trackName, "Kit");
    answer("track.rename", ChannelResult::success(kStateA));
    // The reference is used again without being reissued, so a rename must update its registry
    // entry and not retire it, as create and delete do.
    auto again = call("rename", {{"target_ref", reference}, {"name", "Perc"}});
    EXPECT_FALSE(again.isError) << again.text;
    EXPECT_EQ(tracks[1].name, "Perc");

    // A channel answer with "verified": false is flagged and publishes nothing.
    answer("track.rename", ChannelResult::success(kStateB));
    EXPECT_TRUE(call("rename", {{"target_ref", reference}, {"name", "Loop"}}).isError);
    // The cache keeps "Perc" and does not take "Loop".
    EXPECT_EQ(tracks[1].name, "Perc");
}

TEST_F(TrackToolTest, AGuardedRenameIsConfirmedOnlyWhenTheChannelObservedTheNewName) {
    setTracks({"Bass", "Drums"});
    // Issued under the registry's present project epoch, because an exact rename asks for a
    // current project reference.
    auto song = *ProjectIssuance::issueProjectReference("Song", "/tmp/Song.logicx", registry->projectEpoch());
    const auto project = registry->issueReference(TargetKind::project, song, song.fingerprint()).rawValue;
    // The answer claims success and a verified state A in all rows; only "observed" varies, so
    // only that can change the outcome.
    auto answerWith = [](json observed) {
        json text{{"success", true}, {"verified", true}, {"state", "A"}, {"before", "Drums"}, {"write_attempted", true}};
        // A discarded value marks the key as absent, which leaves real JSON values, such as the
        // number 7, free to be sent.
        if (!observed.is_discarded()) text["observed"] = std::move(observed);
        return ChannelResult::success(text.dump());
    };
    struct Case {
        const char* name;
        std::string newName;
        json observed; // discarded: the key is absent
        bool confirmed;
    };
    // The normalisation row asks for é as U+00E9 and observes e followed by U+0301. The two look
    // alike but differ in bytes, so the rename stays unconfirmed.
    const Case cases[] = {
        {"the new name", "Kit", "Kit", true},
        {"the old name", "Kit", "Drums", false},
        {"the new name in another normalisation form", "Caf\u00e9", "Cafe\u0301", false},
        {"no observed name", "Kit", json(json::value_t::discarded), false},
        {"an observed name that is not text", "Kit", 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row renames the cached track to "Kit", so the next rows need the original
        // names back.
        setTracks({"Bass", "Drums"});
        const auto reference = issue(1);
        const std::string newName = c.newName;
        // Whatever the channel says, the live header shows the new name once the rename was routed.
        auto d = deps();
        // Before the rename is routed this reads "Drums" from the cache, which satisfies
        // expected_name. Afterwards it reports the new name for index 1, so the live header agrees
        // in all rows and cannot explain a refusal.
        auto live = [this, newName](std::int64_t index) -> std::optional<std::string> {
            bool routed = false;
            for (const auto& made : calls()) routed = routed || made.first == "track.rename";
            if (index == 1 && routed) return newName;
            for (const auto& t : tracks)
                if (t.id == index) return t.name;
            return std::nullopt;
        };
        d.liveTrackName = live;
        d.liveTrackNames = [live]() -> std::optional<TargetRefResolver::TrackNames> {
            TargetRefResolver::TrackNames names;
            // The bound 2 matches the two tracks set for the row.
            for (std::int64_t i = 0; i < 2; ++i) names[i] = live(i).value_or("");
            return names;
        };
        {
            std::lock_guard lock(script->mutex);
            // The live closure looks for a rename among the recorded calls. With the previous
            // row's call still there, it would report the new name before this row's write, and
            // expected_name "Drums" would not match.
            script->calls.clear();
        }
        answer("track.rename", answerWith(c.observed));
        // Calls the dispatcher directly, so that the dependencies with the replaced live readers
        // are used.
        auto r = TrackDispatcher::handle(
            "rename", {{"target_ref", reference}, {"project_ref", project}, {"name", newName}, {"expected_name", "Drums"}},
            d);
        ASSERT_EQ(operations(), std::vector<std::string>{"track.rename"}) << r.text;
        EXPECT_EQ(calls().back().second.at("expected_name"), "Drums");
        EXPECT_EQ(r.isError, !c.confirmed) << r.text;
        if (c.confirmed) {
            EXPECT_EQ(body(r)["target_ref"], reference);
            EXPECT_EQ(tracks[1].name, newName);
        } else {
            // The channel's own claim of state A is lowered to B when the observed name does not
            // bear it out.
            EXPECT_EQ(body(r)["state"], "B") << r.text;
            EXPECT_EQ(body(r)["reason"], "readback_unavailable");
            EXPECT_EQ(tracks[1].name, "Drums") << "the cache took a rename that was not confirmed";
            EXPECT_EQ(registry->resolveBinding(reference)->descriptor.trackName, "Drums");
        }
    }
}

} // namespace
} // namespace corvane::tracktool
