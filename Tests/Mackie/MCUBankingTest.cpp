/*
 * Exercises moving the eight-strip window of the control surface over mixers of different lengths,
 * both as a side effect of a strip write and through mixer.bank. A command presses a bank button,
 * waits for the LCD upper row to be redrawn, and judges from the old and new rows whether the
 * window moved a full eight strips. The tests compare the JSON receipt with the messages sent, the
 * simulated window position and the channel's own bank state, which must agree. The last test
 * covers the lock that keeps bank work from overlapping.
 */
#include "MackieRig.hpp"

#include <algorithm>
#include <cmath>

using namespace mackietest;

namespace {

TEST(MCUBankWalk, TwentyFourTracksWalkTwoBanksWriteAndWalkBack) {
    Rig rig(24);
    // Index 20 lies in bank 20 / 8 = 2 on strip 20 % 8 = 4. That takes two presses to the right
    // before the write and two to the left after it, hence four presses for two banks moved.
    auto result = rig.run("mixer.set_volume", {{"index", "20"}, {"volume", "0.5"}});
    ASSERT_TRUE(result.isSuccess()) << result.text;
    auto j = body(result);
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["verify_source"], "mcu_echo");
    // 0.5 of 16383 is 8191.5, which is cut to 8191. As two seven-bit bytes that is 63 * 128 + 127,
    // so the fader message ends in 0x7F, 0x3F, low byte first.
    EXPECT_NEAR(j["observed_mcu"].get<double>(), 8191.0 / 16383.0, 1e-12);
    EXPECT_EQ(j["track"], 20);
    EXPECT_EQ(j["bank_presses_sent"], 4);
    EXPECT_EQ(j["banks_moved"], 2);
    EXPECT_EQ(j["banks_requested"], 2);
    EXPECT_EQ(j["bank_restored"], true);
    EXPECT_EQ(j["bank_step_short_of_eight"], false);
    EXPECT_EQ(j["bank_window_unaligned"], false);
    EXPECT_EQ(j["bank_bookkeeping_after"], 0);
    EXPECT_EQ(j["step_windows"].size(), 4u);
    // The fader of strip 4 moved in the third bank and Logic Pro's track 21 took the level.
    EXPECT_NE(std::find(rig.transport->sent.begin(), rig.transport->sent.end(),
                        std::vector<std::uint8_t>{0xE4, 0x7F, 0x3F}),
              rig.transport->sent.end());
    // The simulated fader maps 0...16383 evenly onto -96...+6 dB, so 8191 comes out at about -45.0
    // dB.
    EXPECT_NEAR(rig.track(20).volume, -96.0 + 102.0 * 8191.0 / 16383.0, 1e-9);
    EXPECT_EQ(rig.peer().windowStart(), 0);
    EXPECT_EQ(rig.channel->bankState().currentBank, 0);
}

TEST(MCUBankWalk, TwentyOneTracksStopAtTheShortLastBankAndWalkBack) {
    // The window can start no later than 21 - 8 = 13, so the second step slides it from 8 to 13,
    // five strips instead of eight. Strip 4 would then be index 17 and not the requested 20, and
    // the write has to be refused.
    Rig rig(21);
    const double before = rig.track(20).volume;
    auto result = rig.run("mixer.set_volume", {{"index", "20"}, {"volume", "0.5"}});
    ASSERT_FALSE(result.isSuccess());
    auto j = body(result);
    EXPECT_EQ(j["error"], "bank_walk_unverified");
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(j["bank_restored"], true);
    EXPECT_EQ(j["bank_step_short_of_eight"], true);
    // Two steps redrew the row, but the receipt is expected to count only the full one as a bank
    // moved.
    EXPECT_EQ(j["banks_moved"], 1);
    EXPECT_EQ(j["bank_bookkeeping_after"], 0);
    EXPECT_EQ(j["bank_window_unaligned"], false);
    EXPECT_EQ(j["readback_source"], "mcu_lcd_upper_row");
    EXPECT_EQ(j["hint"], "mixer.set_volume: strip 4 was not pressed for track 20: bank step 2 of 2 toward "
                         "track 20's bank redrew "
                         "the MCU LCD upper row, but the new row may be the old one slid by fewer than eight "
                         "strips: Logic stops "
                         "the last bank at the last strip, so strip 4 could name an earlier track; one more "
                         "Bank Right redrew the "
                         "same row, so this is Logic's last bank. The 2 bank step(s) that moved were walked "
                         "back. Another channel "
                         "may still do it.");
    // Walk: two steps and the probe's press; back: two.
    EXPECT_EQ(j["bank_presses_sent"], 5);
    EXPECT_EQ(rig.bankPresses(), 5u);
    // Masking the low four bits finds a fader message for whichever strip it is meant. Together
    // with the unchanged volume this shows that the refusal came before any write.
    for (const auto& m : rig.transport->sent)
        EXPECT_FALSE(m.size() == 3 && (m[0] & 0xF0) == 0xE0) << "a fader moved";
    EXPECT_EQ(rig.track(20).volume, before);
    EXPECT_EQ(rig.peer().windowStart(), 0);
}

TEST(MCUBankWalk, TwentyTracksTrackInTheShortBankIsRefusedAndAStripInTheWindowNeedsNoWalk) {
    Rig rig(20);
    // Index 19 belongs to bank 2, but with 20 tracks the last window starts at 12 and not at 16,
    // so the select is refused like the volume write with 21 tracks.
    auto refused = rig.run("track.select", {{"index", "19"}});
    ASSERT_FALSE(refused.isSuccess());
    EXPECT_EQ(body(refused)["error"], "bank_walk_unverified");
    EXPECT_EQ(body(refused)["bank_bookkeeping_after"], 0);
    const auto presses = rig.bankPresses();
    // Index 5 is already in the window at bank 0. The command needs no press, and its receipt
    // leaves out the bank fields altogether.
    auto direct = rig.run("track.select", {{"index", "5"}});
    ASSERT_TRUE(direct.isSuccess()) << direct.text;
    auto j = body(direct);
    EXPECT_EQ(j["reason"], "readback_unavailable");
    EXPECT_EQ(j["verification_source"], "mcu_led_echo");
    EXPECT_FALSE(j.contains("bank_presses_sent"));
    EXPECT_EQ(rig.bankPresses(), presses);
    EXPECT_TRUE(rig.track(5).selected);
    // 256 is the first index past the limit. The whole text is compared, so the order of the keys
    // matters too; nlohmann's json writes them alphabetically.
    EXPECT_EQ(rig.run("track.select", {{"index", "256"}}).text,
              "{\"channel\":\"MCU\",\"error\":\"invalid_params\",\"hint\":\"track.select requires 'index' as "
              "an integer in "
              "0...255\",\"operation\":\"track.select\",\"state\":\"C\",\"success\":false}");
}

TEST(MCUBankCommand, RefusedBeforeAnyUpperRowWithTheExactText) {
    // The last argument keeps the rig from starting the channel, so the surface can be marked as
    // not installed before the start. Otherwise the first dump would already have filled the upper
    // row.
    Rig rig(24, std::nullopt, false);
    rig.peer().setInstalled(false);
    ASSERT_TRUE(rig.channel->start().has_value());
    auto result = rig.run("mixer.bank", {{"direction", "right"}});
    ASSERT_FALSE(result.isSuccess());
    auto j = body(result);
    EXPECT_EQ(j["error"], "readback_unavailable");
    EXPECT_EQ(
        j["hint"],
        "mixer.bank sent nothing: the MCU LCD upper row has never been received on this server, so there is "
        "no "
        "bank window to compare a move against. Install the Mackie Control surface with both ports bound to "
        "Corvane-MCU-Internal (logic_system setup_control_surface), confirm logic://mcu/state shows "
        "display.upperRow, then retry.");
    EXPECT_EQ(j["bank_presses_sent"], 0);
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(j["banks_requested"], 1);
    EXPECT_EQ(j["mcu_connected"], false);
    EXPECT_EQ(rig.bankPresses(), 0u);
    // A strip-relative write outside the window is refused the same way, before any press.
    auto walk = rig.run("mixer.set_volume", {{"index", "9"}, {"volume", "0.5"}});
    EXPECT_NE(body(walk)["hint"].get<std::string>().find(
                  "the MCU LCD upper row has never been received on this server"),
              std::string::npos);
    EXPECT_EQ(rig.bankPresses(), 0u);
}

TEST(MCUBankCommand, ParameterRefusals) {
    Rig rig(8);
    struct Case {
        ChannelParams params;
        std::string hint;
    } cases[] = {
        {{{"direction", "Left"}}, "mixer.bank requires 'direction' as left or right"},
        {{}, "mixer.bank requires 'direction' as left or right"},
        {{{"direction", "right"}, {"count", "0"}}, "mixer.bank requires 'count' as an integer in 1...31"},
        {{{"direction", "right"}, {"count", "32"}}, "mixer.bank requires 'count' as an integer in 1...31"},
    };
    // A refused parameter still gives the full set of bank fields, with zero presses and an empty
    // array rather than a missing step_windows. The upper limit of 31 fits the index range: 31
    // steps of eight lead from bank 0 to the bank that holds index 255.
    for (const auto& c : cases) {
        auto j = body(rig.run("mixer.bank", c.params));
        EXPECT_EQ(j["error"], "invalid_params");
        EXPECT_EQ(j["hint"], c.hint);
        EXPECT_EQ(j["bank_presses_sent"], 0);
        EXPECT_EQ(j["step_windows"], nlohmann::json::array());
    }
    EXPECT_EQ(rig.bankPresses(), 0u);
}

TEST(MCUBankCommand, TwentyTracksRightThreeStopsAtTheLastBankThenLeftClearsTheOffset) {
    Rig rig(20);
    // The window starts go 0, 8, 12 and then 12 again. The third press changes nothing, so it
    // counts as sent but not as moved.
    auto j = body(rig.run("mixer.bank", {{"direction", "right"}, {"count", "3"}}));
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "readback_mismatch");
    EXPECT_EQ(j["banks_moved"], 2);
    EXPECT_EQ(j["bank_presses_sent"], 3);
    EXPECT_EQ(j["step_windows"].size(), 3u);
    // The bookkeeping says bank 2, which would start at 16, while the window really starts at 12.
    // The unaligned flag records that the bank number alone no longer tells which track a strip
    // belongs to.
    EXPECT_EQ(j["bank_bookkeeping_after"], 2);
    EXPECT_EQ(j["surface_limitation"], "the LCD upper row moved 2 of 3 requested banks, then redrew "
                                       "unchanged on the next press; an identical "
                                       "redraw is what the end of the mixer in that direction looks like (or "
                                       "eight neighbours whose truncated "
                                       "names coincide), so no further press was sent");
    EXPECT_TRUE(rig.channel->bankState().windowOffsetUnaligned);
    // Strip-relative writes refuse while the window is off the grid.
    auto refused = body(rig.run("mixer.set_volume", {{"index", "3"}, {"volume", "0.5"}}));
    EXPECT_EQ(refused["error"], "bank_walk_unverified");
    EXPECT_EQ(refused["bank_presses_sent"], 0);
    EXPECT_NE(refused["hint"].get<std::string>().find("its offset is not a multiple of eight"),
              std::string::npos);
    // Walking left to the end clears it.
    auto left = body(rig.run("mixer.bank", {{"direction", "left"}, {"count", "31"}}));
    EXPECT_EQ(left["bank_bookkeeping_after"], 0);
    EXPECT_FALSE(rig.channel->bankState().windowOffsetUnaligned);
    EXPECT_EQ(rig.peer().windowStart(), 0);
}

TEST(MCUBankCommand, CountTwoEndsAllMovedAfterTheProbe) {
    Rig rig(20);
    // The same two steps end at start 12, so the first cell is "Trk 13 ", names being counted from
    // 1. The request itself is met and reported as state A, yet the window is off the grid and
    // later strip writes must know it.
    auto j = body(rig.run("mixer.bank", {{"direction", "right"}, {"count", "2"}}));
    EXPECT_EQ(j["state"], "A");
    EXPECT_EQ(j["verify_source"], "mcu_lcd_upper_row");
    ASSERT_EQ(j["strips"].size(), 8u);
    EXPECT_EQ(j["strips"][0], "Trk 13 ");
    EXPECT_EQ(j["window_after"].get<std::string>().substr(0, 7), "Trk 13 ");
    EXPECT_TRUE(rig.channel->bankState().windowOffsetUnaligned);
}

TEST(MCUBankCommand, LeftAtBankZeroIsAnUnobservableNoop) {
    Rig rig(20);
    // The window cannot go further left, so the press leaves nothing to observe. That is reported
    // as state B with its own reason, and the bank number must not go below 0.
    auto j = body(rig.run("mixer.bank", {{"direction", "left"}}));
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "noop_unobservable");
    EXPECT_EQ(j["banks_moved"], 0);
    EXPECT_EQ(j["bank_bookkeeping_after"], 0);
    EXPECT_EQ(j["bank_bookkeeping_before"], 0);
}

TEST(MCUBankCommand, FeedbackDuringAPressIsPlacedOnTheBankTheSurfaceIsOn) {
    struct Case {
        int tracks;
        std::int64_t expectedStrip; // where strip 3's fader lands
        std::int64_t otherStrip;    // where it must not
        std::size_t maxStrips;
    };
    // Eight tracks: Bank Right at the only bank redraws the same row, the window stays on bank 0.
    // Twenty tracks: the press moves the window to bank 1.
    for (const Case c : {Case{8, 3, 11, 8}, Case{20, 11, 3, 20}}) {
        Rig rig(c.tracks);
        // Feedback from the start is used up before the strips are counted and before the hook is
        // set, so the first pause counted below belongs to the bank press.
        rig.channel->settleFeedback();
        const auto stripsBefore =
            rig.cache->isolated([](StateCache::Isolated& s) { return s.channelStrips.size(); });
        int pauses = 0;
        // The fader message arrives while the command is still waiting for the redraw, when it is
        // not yet settled which bank the surface is on. The bytes 0x00, 0x20 give 32 * 128 = 4096.
        // On strip 3 that belongs to index 3 in bank 0, or to 8 + 3 = 11 in bank 1.
        rig.duringSleep = [&] {
            if (++pauses == 1)
                rig.peer().sendFeedback({0xE3, 0x00, 0x20}); // strip 3 fader, 4096
        };
        auto j = body(rig.run("mixer.bank", {{"direction", "right"}}));
        EXPECT_EQ(j["banks_moved"], c.tracks == 8 ? 0 : 1) << j;
        auto [value, at] = rig.cache->isolated(
            [&](StateCache::Isolated& s) { return s.faderUpdatedAtIndex(c.expectedStrip); });
        ASSERT_TRUE(value) << c.tracks;
        EXPECT_NEAR(*value, 4096.0 / 16383.0, 1e-12) << c.tracks;
        auto [otherValue, otherAt] = rig.cache->isolated(
            [&](StateCache::Isolated& s) { return s.faderUpdatedAtIndex(c.otherStrip); });
        // The other strip may be absent or may hold a value of its own; it just must not hold the
        // level that was sent.
        if (otherValue) {
            EXPECT_GT(std::fabs(*otherValue - 4096.0 / 16383.0), 1e-6) << c.tracks;
        }
        const auto strips = rig.cache->isolated([](StateCache::Isolated& s) { return s.channelStrips.size(); });
        EXPECT_LE(strips, std::max(stripsBefore, c.maxStrips)) << "no placeholder strips past the mixer";
        EXPECT_EQ(rig.channel->bankState().windowBank, c.tracks == 8 ? 0 : 1);
    }
}

TEST(MCUBankCommand, NoRedrawEndsOnTheEchoTimeOut) {
    Rig rig(20);
    rig.peer().setBankRedrawSilent(true);
    // The start has already used some pauses, so the count is cleared to leave only those of this
    // command.
    rig.sleeps = 0;
    auto j = body(rig.run("mixer.bank", {{"direction", "right"}}));
    EXPECT_EQ(j["state"], "B");
    EXPECT_EQ(j["reason"], "echo_timeout_500ms");
    EXPECT_EQ(j["row_quiescent"], false);
    EXPECT_EQ(j["readback_source"], "mcu_lcd_upper_row");
    EXPECT_EQ(j["banks_moved"], 0);
    // Without a redraw the wait runs to its limit, 20 pauses for the 500 ms named in the reason,
    // and no move is assumed.
    EXPECT_EQ(rig.sleeps, 20);
}

TEST(MCUBankWalk, SlideTestAndCells) {
    // Names are padded or cut to seven characters, so eight of them make the 56 characters of an
    // LCD row.
    auto row = [](std::vector<std::string> names) {
        std::string r;
        for (auto& n : names) {
            n.resize(7, ' ');
            r += n;
        }
        return r;
    };
    const auto old = row({"A", "B", "C", "D", "E", "F", "G", "H"});
    EXPECT_TRUE(MCUChannel::mayBeSlidWindow(old, row({"D", "E", "F", "G", "H", "I", "J", "K"}), true));
    EXPECT_FALSE(MCUChannel::mayBeSlidWindow(old, row({"I", "J", "K", "L", "M", "N", "O", "P"}), true));
    EXPECT_TRUE(MCUChannel::mayBeSlidWindow(row({"D", "E", "F", "G", "H", "I", "J", "K"}), old, false));
    // Equal names fit a slide by any distance, so the answer has to be the cautious one. A row of
    // 57 characters does not divide into eight cells and is treated the same way.
    EXPECT_TRUE(MCUChannel::mayBeSlidWindow(row({"X", "X", "X", "X", "X", "X", "X", "X"}),
                                            row({"X", "X", "X", "X", "X", "X", "X", "X"}), true));
    EXPECT_TRUE(MCUChannel::mayBeSlidWindow(std::string(57, 'a'), old, true));
    // A row that is too short is padded, so callers get eight cells of seven characters without
    // checking the length.
    auto cells = MCUChannel::lcdCells("Bass");
    ASSERT_EQ(cells.size(), 8u);
    EXPECT_EQ(cells[0], "Bass   ");
    EXPECT_EQ(cells[7], "       ");
}

} // namespace

namespace {

TEST(MCUBankExclusion, HoldersRunOneAtATimeInArrivalOrder) {
    Rig rig(8);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<int> order;
    int inside = 0, most = 0;
    // The id and the hold flag are captured by value because the returned closure outlives this
    // call. The rest is captured by reference, which is sound because the threads are joined
    // before the locals go away.
    auto body = [&](int id, bool hold) {
        return [&, id, hold] {
            std::unique_lock lock(m);
            // Waiting on cv gives up m while inside stays raised. A second holder let in too early
            // would therefore get m, raise inside to 2 and show up in most.
            most = std::max(most, ++inside);
            order.push_back(id);
            if (hold)
                cv.wait(lock, [&] { return release; });
            --inside;
            return ChannelResult::success("{}");
        };
    };
    std::thread first([&] { rig.channel->withBankExclusion(body(1, true)); });
    // Polls for about two seconds and then gives up without an error; the checks on order further
    // down would catch it.
    auto waitFor = [&](std::size_t n) {
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(m);
                if (order.size() >= n)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    waitFor(1);
    std::thread second([&] { rig.channel->withBankExclusion(body(2, false)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the second queue up first
    std::thread third([&] { rig.channel->withBankExclusion(body(3, false)); });
    // The third thread gets the same time, so a lock that failed to hold would let it into order
    // before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, std::vector<int>{1}); // the others wait while the first holds it
        // Set under m so that the first holder cannot test the flag, miss the change and then
        // sleep through the notification.
        release = true;
    }
    cv.notify_all();
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(most, 1);
}

} // namespace
