// The rename of Keys while Bass holds the track selection, on the simulated Logic Pro, when the
// selection cannot be moved to Keys: the rename is refused with the selection effects it had, the
// writer is never reached, and the origin's selection is proven where it was (or reported not).

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameSelection.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;
using nlohmann::json;

TEST(SelectionEffectsRefusal, ASelectionThatNeverArrivesRefusesAfterFourPasses) {
    ExactRenameSim s;
    std::string target;
    auto mirror = s.mirror("Keys", target);
    ASSERT_TRUE(mirror);
    const auto origin = *s.cached.at(0).physicalBinding; // Bass holds the selection
    // Logic Pro answers the selection write and leaves the selection where it was.
    s.sim.app().ignoreAction("rail", "set:AXSelectedChildren");
    std::vector<std::chrono::milliseconds> waits;
    N::RenameOptions options;
    options.mirror = mirror;
    s.clearCounts();
    auto receipt = N::renameWithTrackSelectionEffects(
        s.action(target, "Keys", "Keys 2"), s.services(), options, origin, [&](std::chrono::milliseconds ms) {
            waits.push_back(ms);
            s.sim.time->sleep(static_cast<std::uint32_t>(ms.count() * 1000));
        });
    EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite) << receipt.result.text;
    EXPECT_TRUE(receipt.result.isError);
    EXPECT_FALSE(receipt.inverse);
    EXPECT_FALSE(receipt.survivingReference);
    auto body = resultBody(receipt);
    EXPECT_EQ(body["error"], "stale_target_reference") << receipt.result.text;
    EXPECT_EQ(body["target_ref"], target);
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_EQ(body["track_selection_effects"],
              (json{{"attempted", {"track_selection"}}, {"changed", json::array()}, {"restoration", "restored"}}));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(80)))
        << "four passes, three waits between them";
    EXPECT_EQ(s.writerCalls, 0);
    EXPECT_EQ(s.selectedNames(), std::vector<std::string>{"Bass"});
    EXPECT_EQ(s.shownNames().at(1), "Keys");
    EXPECT_EQ(s.keysDown(), 0u);
}

// Keys loses its stable index right after the preconditions proved it (its header's shape record
// retired once the fourth focus check of those preconditions has asked which process is in front):
// nothing is pressed, and since Keys no longer resolves the origin's custody cannot be proven either.
TEST(SelectionEffectsRefusal, ATargetWithoutAStableIndexRefusesWithNothingAttempted) {
    ExactRenameSim s;
    std::string target;
    auto mirror = s.mirror("Keys", target);
    ASSERT_TRUE(mirror);
    const auto origin = *s.cached.at(0).physicalBinding;
    auto asked = std::make_shared<int>(0);
    auto& runtime = mirror->pair.track.runtime;
    // Each focus check asks twice; the preconditions run four of them.
    runtime.focusedApplicationPID = [asked, shape = mirror->pair.track.shape, honest = runtime.focusedApplicationPID] {
        auto pid = honest();
        if (++*asked == 8) shape->retire();
        return pid;
    };
    N::RenameOptions options;
    options.mirror = mirror;
    s.clearCounts();
    auto receipt = N::renameWithTrackSelectionEffects(s.action(target, "Keys", "Keys 2"), s.services(), options,
                                                      origin, [](std::chrono::milliseconds) {});
    ASSERT_GE(*asked, 8) << "the preconditions held";
    auto body = resultBody(receipt);
    EXPECT_EQ(body["track_selection_effects"],
              (json{{"attempted", json::array()}, {"changed", json::array()}, {"restoration", "not_restored"}}))
        << receipt.result.text;
    EXPECT_EQ(receipt.status, N::Status::attemptedUnverified);
    EXPECT_TRUE(receipt.result.isError);
    EXPECT_EQ(body["state"], "B");
    EXPECT_EQ(body["reason"], "readback_unavailable");
    EXPECT_EQ(body["hint"], std::string(N::kSelectionNotRestoredHint));
    EXPECT_FALSE(body.contains("error"));
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_FALSE(receipt.inverse);
    EXPECT_EQ(s.writerCalls, 0);
    EXPECT_EQ(s.platformWrites(), 0u);
    EXPECT_EQ(s.platformActions(), 0u);
    EXPECT_EQ(s.selectedNames(), std::vector<std::string>{"Bass"});
}

} // namespace
} // namespace corvane::assoctest
