// The verified send bypass read and write over the simulated Logic Pro: requests refused before
// anything is read, the read's State A without a press, and the write's read-back after its one press
// when the first snapshot after it cannot be taken.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendBypassVerified.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

// Src carries one send to Bus 3 whose check box shows `bypassed`; the census's occupied ordinal is 1.
struct BypassSim : PopupSim {
    // Stays -1 when the census shows no occupied send, which the constructor's last check reports.
    std::int64_t ordinal = -1;

    // Src's sends are replaced before the census is read; the census then holds the slot button at
    // 0 and the send at 1.
    explicit BypassSim(bool bypassed = false, std::optional<simlogic::SendBypassFault> fault = std::nullopt) {
        s.app().mutate([&](simlogic::Model& m) {
            simlogic::SimSend send{"Bus 3", 91, "-6.0", bypassed};
            send.bypassFault = fault;
            m.mixer.slots[m.tracks[0].id].sends = {send};
        });
        auto census = AXLogicProElements::sendSlotCensus(source.strip, s.logic->ax);
        EXPECT_TRUE(census);
        if (census)
            for (const auto& slot : *census)
                if (slot.state == SendSlotState::occupiedUnknownDestination) ordinal = slot.ordinal;
        EXPECT_EQ(ordinal, 1);
    }

    // The strip comes from the binding held for the length of the call, not from the parameters; a
    // target_ref among them is refused. Each answer is also checked for agreement between its kind
    // and its state: an error exactly when the state is C.
    json run(const ChannelParams& params, bool write) {
        AXMixerStripBinding::HeldBindingScope scope(source);
        auto result = SendBypass::sendBypassVerified(params, write, s.logic);
        // Parsing without exceptions turns malformed text into a discarded value, which fails the
        // object check with the raw text shown.
        auto body = json::parse(result.text, nullptr, false);
        EXPECT_TRUE(body.is_object()) << result.text;
        EXPECT_EQ(result.kind == ChannelResult::Kind::error, body.value("state", "") == "C") << body.dump();
        return body;
    }
    // The channel takes texts, so the Booleans are spelled as the literal words true and false;
    // the ordinal is the one the constructor checked.
    json write(bool desired, bool expected) {
        return run({{"ordinal", "1"}, {"bypassed", desired ? "true" : "false"}, {"expected_current", expected ? "true" : "false"}},
                   true);
    }
    // Copied from the application's model, so it shows what the check box received and not what
    // the answer claims.
    simlogic::SimSend send() { return *s.app().snapshot().mixer.slots[s.trackId("Src")].sends[0]; }
    std::size_t reads() { return s.tree().callCount(platform::AXCall::copyAttributeValue); }
};

TEST(SendBypassVerified, RequestsOutsideTheExactFormsAreRefusedWithNothingRead) {
    struct Case {
        const char* name;
        bool write;
        ChannelParams params;
        bool refused;
    };
    const ChannelParams offToOn{{"ordinal", "1"}, {"bypassed", "true"}, {"expected_current", "false"}};
    // Works on a copy of the valid write, replacing a key it has or adding one it lacks, so each
    // row built with it differs from an accepted request in a single entry.
    auto with = [&](std::map<std::string, std::string> change) {
        ChannelParams p = offToOn;
        for (const auto& [k, v] : change) p[k] = v;
        return p;
    };
    // 99999999999999999999 lies above the signed 64-bit limit of 9223372036854775807 and must be
    // refused, not wrapped or clamped to some ordinal. A plus sign is accepted at this level, so
    // "+1" gives the ordinal 1.
    const std::vector<Case> cases = {
        {"no parameters", false, {}, true},
        {"a read given bypassed", false, {{"ordinal", "1"}, {"bypassed", "true"}}, true},
        {"a read given target_ref", false, {{"ordinal", "1"}, {"target_ref", "mix_1"}}, true},
        {"-1", false, {{"ordinal", "-1"}}, true},
        {"2.0", false, {{"ordinal", "2.0"}}, true},
        {"a leading space", false, {{"ordinal", " 1"}}, true},
        {"an empty ordinal", false, {{"ordinal", ""}}, true},
        {"beyond 64 bits", false, {{"ordinal", "99999999999999999999"}}, true},
        {"+1 reads as 1", false, {{"ordinal", "+1"}}, false},
        {"a write given an extra key", true, with({{"project_ref", "prj_1"}}), true},
        {"a write without expected_current", true, {{"ordinal", "1"}, {"bypassed", "true"}}, true},
        {"bypassed TRUE", true, with({{"bypassed", "TRUE"}}), true},
        {"bypassed 1", true, with({{"bypassed", "1"}}), true},
        {"expected_current with a blank", true, with({{"expected_current", "false "}}), true},
        {"the exact write", true, offToOn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BypassSim f;
        // Taken after the constructor, whose own census already reads attributes, so the
        // comparison covers the request alone.
        const auto reads = f.reads();
        const auto actions = f.actions();
        auto body = f.run(c.params, c.write);
        if (c.refused) {
            EXPECT_EQ(body.value("error", ""), "invalid_params") << body.dump();
            EXPECT_EQ(body.value("hint", ""), "An exact occupied-send census ordinal and literal Boolean request are required.");
            // The default is the reverse of the expected value, so an answer that leaves the
            // member out fails as well.
            EXPECT_EQ(body.value("write_attempted", true), false);
            EXPECT_FALSE(body.contains("send_ordinal"));
            EXPECT_EQ(f.reads(), reads) << "nothing read";
            EXPECT_EQ(f.actions(), actions) << "nothing pressed";
        } else {
            EXPECT_EQ(body.value("state", ""), "A") << body.dump();
            EXPECT_EQ(body.value("send_ordinal", -1), 1);
        }
    }
    // "+0" and "-0" are the ordinal 0: the census's slot button, which holds no send.
    for (const char* zero : {"+0", "-0"}) {
        // The text passes the parameter check, since send_ordinal is reported; the failure comes
        // from finding no send there, hence readback_unavailable and not invalid_params.
        BypassSim f;
        auto body = f.run({{"ordinal", zero}}, false);
        EXPECT_EQ(body.value("send_ordinal", -1), 0) << zero << ": " << body.dump();
        EXPECT_EQ(body.value("error", ""), "readback_unavailable") << zero;
    }
}

TEST(SendBypassVerified, TheReadAnswersTheSnapshotAndNeverPresses) {
    struct Case {
        const char* name;
        bool bypassed;
        std::optional<simlogic::SendBypassFault> fault;
        bool namesUnreadable; // the check box's action names cannot be read
    };
    const std::vector<Case> cases = {
        {"an active send", false, std::nullopt, false},
        {"a bypassed send", true, std::nullopt, false},
        {"a check box offering no press", false, simlogic::SendBypassFault::noPress, false},
        {"action names that cannot be read", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BypassSim f(c.bypassed, c.fault);
        if (c.namesUnreadable) {
            // Only the check box's names: the send's pop-up button must still offer its press.
            auto names = f.s.logic->ax.actionNamesResult;
            const std::string box = f.s.strip("Src") + "/send/0/bypass";
            // Fails the names of one element and passes every other query to the earlier hook, or
            // to the plain call when none was set.
            f.s.logic->ax.actionNamesResult = [names, box, &f](const AXElement& e) -> AXHelpers::Result<std::vector<std::string>> {
                if (f.s.app().keyOf(e) == std::optional(box))
                    return std::unexpected(AXHelpers::AXStatusError::status(AXHelpers::kCannotComplete));
                if (names) return names(e);
                return f.s.logic->ax.actionNames(e);
            };
        }
        auto body = f.run({{"ordinal", "1"}}, false);
        EXPECT_EQ(body.value("state", ""), "A") << body.dump();
        EXPECT_EQ(body.value("operation", ""), "mixer.get_send_bypass_verified");
        EXPECT_EQ(body.value("bypassed", !c.bypassed), c.bypassed);
        EXPECT_EQ(body.value("before", !c.bypassed), c.bypassed);
        EXPECT_EQ(body["checked_destination"], json({{"kind", "bus"}, {"number", 3}})) << body.dump();
        EXPECT_FALSE(body.value("protected_nonrouting_titles", json::array()).empty()) << body.dump();
        EXPECT_EQ(body.value("verify_source", ""), "ax_owned_send_checkbox");
        EXPECT_EQ(body.value("snapshot_atomic", true), false);
        EXPECT_FALSE(body.contains("changed"));
        if (c.namesUnreadable) {
            // An unreadable list is null beside the status of the failed read, which keeps it
            // distinct from the empty list of a box that offers nothing, whose status is 0.
            EXPECT_TRUE(body["ax_action_names"].is_null()) << body.dump();
            EXPECT_EQ(body.value("ax_action_names_status", 0), AXHelpers::kCannotComplete);
        } else {
            EXPECT_EQ(body["ax_action_names"], c.fault ? json::array() : json({"AXPress"})) << body.dump();
            EXPECT_EQ(body.value("ax_action_names_status", -1), 0);
        }
        EXPECT_EQ(f.send().bypassPresses, 0);
        // The write of the same send: refused after the transport check, nothing pressed.
        if (c.fault || c.namesUnreadable) {
            // Asks for the opposite of the current state with a correct expected_current: a
            // bypassed send gets write(false, true). Neither an already satisfied request nor a
            // stale expectation can then explain the refusal.
            auto refused = f.write(!c.bypassed, c.bypassed);
            EXPECT_EQ(refused.value("error", ""), "stale_snapshot") << refused.dump();
            EXPECT_EQ(refused.value("hint", ""), "No supported AXPress and unchanged original send survived the final protected read.");
            EXPECT_EQ(refused.value("write_attempted", true), false);
            EXPECT_EQ(f.send().bypassPresses, 0);
        }
    }
}

TEST(SendBypassVerified, AWriteWhileLogicProPlaysOpensNothingAndPressesNothing) {
    BypassSim f;
    f.s.app().mutate([](simlogic::Model& m) { m.transport.playing = true; });
    // Opening the send's pop-up would count as an action, so an unchanged total proves that the
    // refusal came before it.
    const auto actions = f.actions();
    auto body = f.write(true, false);
    EXPECT_EQ(body.value("error", ""), "readback_unavailable") << body.dump();
    EXPECT_EQ(body.value("write_attempted", true), false);
    EXPECT_EQ(f.actions(), actions) << "not even the send's pop-up";
    EXPECT_EQ(f.send().bypassPresses, 0);
    // Already in the wanted state is no exception: the snapshot itself needs a stopped transport.
    auto same = f.write(false, false);
    EXPECT_EQ(same.value("error", ""), "readback_unavailable") << same.dump();
}

// After the press: the first read-back cannot be taken (Logic Pro's process unreadable once); a second
// is taken only while the snapshot before the press still holds, and never a third.
TEST(SendBypassVerified, AMissingReadBackIsTakenOnceMoreOnlyWhileTheSendStillHolds) {
    struct Case {
        const char* name;
        int unreadablePids;  // answers of "no process" after the press
        std::string state;   // "A" or "B"
        int popupsAfterPress; // send pop-ups opened after the press (one per snapshot)
    };
    const std::vector<Case> cases = {
        {"one lost read-back", 1, "A", 1},
        {"the process lost for good", 1000, "B", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BypassSim f;
        // The flag and both counters live behind shared pointers because the hooks hold copies of
        // what they capture: what one hook sets, the other and the test must see.
        auto pressed = std::make_shared<bool>(false);
        auto left = std::make_shared<int>(c.unreadablePids);
        auto popups = std::make_shared<int>(0);
        const std::string list = f.s.strip("Src") + "/send/0/destination";
        const std::string box = f.s.strip("Src") + "/send/0/bypass";
        auto pid = f.s.logic->logicProPID;
        // Readable until the press, then missing for the given number of answers. With 1 the first
        // query after the press fails and later ones succeed; with 1000 the loss outlasts the
        // request.
        f.s.logic->logicProPID = [pid, pressed, left]() -> std::optional<std::int32_t> {
            if (*pressed && *left > 0) {
                --*left;
                return std::nullopt;
            }
            return pid();
        };
        auto perform = f.s.logic->ax.performAction;
        f.s.logic->ax.performAction = [=, &f](const AXElement& e, std::string_view action) {
            auto key = f.s.app().keyOf(e);
            // Counted only once the press has happened, so the pop-up opened for the snapshot
            // before the press is left out.
            if (key && *key == list && *pressed) ++*popups;
            const bool done = perform(e, action);
            // Set after the press returns, so the process stays readable while the press is
            // carried out.
            if (key && *key == box) *pressed = true;
            return done;
        };
        // The hook above sees the press only when it goes through performAction, so the other
        // route is cleared.
        f.s.logic->ax.performActionResult = nullptr;
        auto body = f.write(true, false);
        EXPECT_EQ(body.value("state", ""), c.state) << body.dump();
        EXPECT_EQ(body.value("write_attempted", false), true);
        // With one lost answer the first read-back ends before the pop-up and the second opens it
        // once, giving 1. With the process gone no read-back gets that far, giving 0.
        EXPECT_EQ(*popups, c.popupsAfterPress);
        EXPECT_EQ(f.send().bypassPresses, 1) << "never a second press";
        if (c.state == "A") {
            EXPECT_EQ(body.value("changed", false), true) << body.dump();
            EXPECT_EQ(body.value("bypassed", false), true);
        } else {
            EXPECT_EQ(body.value("reason", ""), "readback_unavailable") << body.dump();
            // The press was made but its effect could not be read, so the bypass is null; the
            // answer does not assume that the box toggled.
            EXPECT_TRUE(body["bypassed"].is_null()) << body.dump();
            EXPECT_EQ(body.value("hint", ""),
                      "The one attempted checkbox press lost independent protected readback; no inverse was guessed.");
        }
    }
}

} // namespace
} // namespace corvane::mixertest
