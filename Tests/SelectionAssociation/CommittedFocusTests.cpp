// The committed focus after a verified rename that renews its own held association, on the simulated
// Logic Pro: Bass renamed to "Bass 2" under its mirror with the Mixer focus to restore. Whatever a hand
// changes once the writer has answered, the rename never claims the name when the baseline, the mirror
// re-check or the focus restoration cannot be proven, and it says which one refused.

#include "SelectionAssociation/ExactRenameFixture.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"

namespace corvane::assoctest {
namespace {

namespace N = ExactTrackNameAdapter;

// The rename's refusal lines of the "ax" subsystem while it lives, in order.
struct CommittedFocusLog {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    CommittedFocusLog() {
        Log::resetRateTableForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([l = lines](std::string_view line) { l->emplace_back(line); });
    }
    ~CommittedFocusLog() {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        Log::resetRateTableForTesting();
    }
    std::vector<std::string> refusals() const {
        std::vector<std::string> out;
        for (const auto& l : *lines)
            for (const char* prefix : {"Owned name renewal refused: ", "Owned name mirror refused: "})
                if (auto at = l.find(prefix); at != std::string::npos) {
                    auto text = l.substr(at);
                    out.push_back(text.substr(0, text.rfind(" (")));
                }
        return out;
    }
};

TEST(CommittedFocus, AFocusThatCannotBeProvenRestoredNeverClaimsTheName) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> afterWrite; // what a hand changes once the writer answered
        std::vector<std::string> refusals;
    };
    const std::string baseline = "Owned name renewal refused: committed-focus baseline";
    const std::string restoration = "Owned name renewal refused: committed-focus restoration";
    const std::vector<Case> cases{
        {"nothing changes", {}, {}},
        {"another track selected by hand",
         [](simlogic::Model& m) {
             for (auto& t : m.tracks) t.selected = t.name == "Keys";
         },
         {baseline}},
        {"another header renamed by hand", [](simlogic::Model& m) { m.trackByName("Keys")->name = "Piano"; },
         {"Owned name mirror refused: native names or membership",
          "Owned name mirror refused: final name or registry bookend", restoration}},
        {"the transport started", [](simlogic::Model& m) { m.transport.playing = true; }, {baseline}},
        {"the arrange scrolled by hand", [](simlogic::Model& m) { m.trackStacks.verticalScroll = 0.5; }, {baseline}},
        {"the keyboard focus moved to another strip",
         [](simlogic::Model& m) { m.mixer.focusedStrip = m.trackByName("Keys")->id; }, {restoration}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactRenameSim s;
        std::string target;
        auto mirror = s.mirror("Bass", target);
        ASSERT_TRUE(mirror);
        auto services = s.services();
        services.trackRename = [&, write = services.trackRename](const nlohmann::json& params) {
            auto answer = write(params);
            if (c.afterWrite) s.mutate(c.afterWrite);
            return answer;
        };
        N::RenameOptions options;
        options.mirror = mirror;
        options.restoresMixerFocus = true;
        CommittedFocusLog log;
        auto receipt = N::rename(s.action(target, "Bass", "Bass 2"), services, options);
        EXPECT_EQ(log.refusals(), c.refusals);
        EXPECT_EQ(s.writerCalls, 1) << "never retried";
        EXPECT_EQ(s.shownNames().at(0), "Bass 2") << "the write itself landed";
        if (c.refusals.empty()) {
            EXPECT_EQ(receipt.status, N::Status::applied) << receipt.result.text;
            EXPECT_TRUE(receipt.inverse);
            continue;
        }
        EXPECT_EQ(receipt.status, N::Status::attemptedUnverified) << receipt.result.text;
        EXPECT_FALSE(receipt.inverse);
        EXPECT_FALSE(receipt.survivingReference);
        EXPECT_TRUE(receipt.result.isError);
        auto body = resultBody(receipt);
        EXPECT_EQ(body["state"], "B") << receipt.result.text;
        EXPECT_EQ(body["verified"], false);
        EXPECT_EQ(body["reason"], "readback_unavailable");
        EXPECT_FALSE(body.contains("error"));
        EXPECT_EQ(body["hint"], std::string(N::kRereadHint));
        EXPECT_EQ(body["observed"], "Bass 2") << "the writer's keys are kept";
        EXPECT_EQ(body["write_attempted"], true);
    }
}

} // namespace
} // namespace corvane::assoctest
