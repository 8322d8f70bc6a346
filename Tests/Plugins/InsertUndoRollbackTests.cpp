// The own-insert Undo through Logic Pro's Edit menu and the stray rollback built on it, against the
// simulated Logic Pro on virtual time.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {
namespace {

namespace I = VerifiedPluginInsert;

constexpr const char* kOurInsert = "Insert Plug-in in Channel Strip";

// Keys (track 1) holds a Channel EQ and, above it, the stray Compressor an insert left behind.
simlogic::Model strayScene() {
    auto m = insertsScene();
    simlogic::StripSlots keys;
    keys.inserts = {simlogic::SimPlugin{"Channel EQ", false, {}}, simlogic::SimPlugin{"Compressor", false, {}}};
    m.mixer.slots[m.tracks[1].id] = keys;
    return m;
}

std::vector<std::string> keysInserts(InventorySim& sim) {
    std::vector<std::string> names;
    auto model = sim.app().snapshot();
    for (const auto& p : model.mixer.slots[model.tracks[1].id].inserts) names.push_back(p.name);
    return names;
}

TEST(InsertOwnUndo, OnlyAnUndoNamingThePluginInsertIsPressed) {
    struct Case {
        const char* name;
        std::vector<std::string> undo;
        simlogic::UndoFault fault;
        I::EditUndoOutcome outcome;
        std::size_t undoLeft; // entries left on the undo history: one fewer only when Undo was pressed
    };
    const std::vector<Case> cases{
        {"our insert on top", {"Delete Track", kOurInsert}, simlogic::UndoFault::none, I::EditUndoOutcome::pressed, 1},
        {"in another letter case", {"insert plug-in in channel strip"}, simlogic::UndoFault::none,
         I::EditUndoOutcome::pressed, 0},
        {"another action on top", {kOurInsert, "Delete Track"}, simlogic::UndoFault::none,
         I::EditUndoOutcome::notOurs, 2},
        {"another action shown", {kOurInsert}, simlogic::UndoFault::otherAction, I::EditUndoOutcome::notOurs, 1},
        {"disabled", {kOurInsert}, simlogic::UndoFault::disabled, I::EditUndoOutcome::disabled, 1},
        {"no Undo item", {kOurInsert}, simlogic::UndoFault::missing, I::EditUndoOutcome::missing, 1},
        // An empty history shows a bare "Undo", which names nothing.
        {"nothing to undo", {}, simlogic::UndoFault::none, I::EditUndoOutcome::missing, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = strayScene();
        scene.menus.undo = c.undo;
        scene.menus.undoFault = c.fault;
        InventorySim sim(std::move(scene));
        sim.forget();
        const auto outcome = I::undoOwnInsertViaEditMenu(*sim.logic, *sim.channel->runtime().mixerReveal);
        EXPECT_EQ(outcome, c.outcome);
        auto model = sim.app().snapshot();
        EXPECT_EQ(model.menus.undo.size(), c.undoLeft);
        // A menu this opened is closed: by the Undo press, else by Escape sent to Logic Pro.
        EXPECT_TRUE(model.menus.openMenu.empty()) << model.menus.openMenu;
        const bool escaped = !sim.keysReceived().empty();
        EXPECT_EQ(escaped, c.outcome != I::EditUndoOutcome::pressed);
    }
}

TEST(InsertOwnUndo, WithoutLogicProNothingIsOpenedOrPosted) {
    auto scene = strayScene();
    scene.menus.undo = {kOurInsert};
    InventorySim sim(std::move(scene));
    auto runtime = *sim.logic;
    runtime.logicProPID = [] { return std::optional<std::int32_t>(); };
    sim.forget();
    EXPECT_EQ(I::undoOwnInsertViaEditMenu(runtime, *sim.channel->runtime().mixerReveal), I::EditUndoOutcome::missing);
    EXPECT_EQ(sim.calls(platform::AXCall::performAction), 0u);
    EXPECT_TRUE(sim.app().receivedEvents().empty());
    EXPECT_EQ(I::editUndoAttemptText(I::EditUndoOutcome::missing), "missing");
    EXPECT_EQ(I::editUndoAttemptText(I::EditUndoOutcome::notOurs), "not_ours");
}

// The rollback's retries and giving up, over undo attempts that answer as scripted and remove the
// stray from the simulated strip on the attempt named.
TEST(InsertStrayRollback, RetriesOnlyAfterAPressedUndoAndGivesUpAtTheBudget) {
    struct Case {
        const char* name;
        std::vector<std::string> answers; // per attempt; the last repeats
        int removeOn;                     // the attempt (from 1) whose undo takes the stray out; 0: never
        int budget;
        I::RollbackResult result;
        int attempts;
        bool anySlot = false;
        std::optional<std::string> pluginID = std::string("logic.stock.effect.compressor");
    };
    const std::vector<Case> cases{
        {"removed at once", {"ok"}, 1, 4, {true, true, 0, "ok"}, 1},
        {"removed by the third undo", {"ok"}, 3, 4, {true, true, 2, "ok"}, 3},
        {"never removed", {"ok"}, 0, 4, {true, false, 4, "ok"}, 4},
        {"not ours", {"not_ours"}, 0, 4, {false, false, 4, "not_ours"}, 1},
        {"disabled", {"disabled"}, 0, 4, {false, false, 4, "disabled"}, 1},
        {"missing", {"missing"}, 0, 4, {false, false, 4, "missing"}, 1},
        {"pressed once, then disabled", {"ok", "disabled"}, 0, 4, {true, false, 4, "disabled"}, 2},
        {"no budget", {"ok"}, 1, 0, {false, false, 0, "missing"}, 0},
        {"a budget of two", {"ok"}, 0, 2, {true, false, 2, "ok"}, 2},
        // Without a plug-in id an any-slot stray can never be told gone: one attempt, then give up.
        {"any slot without an id", {"ok"}, 1, 4, {true, false, 4, "ok"}, 1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InventorySim sim(strayScene());
        int attempts = 0;
        I::UndoAttempt undo = [&](const AXLogicProElements::Runtime&) {
            ++attempts;
            if (attempts == c.removeOn)
                sim.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.tracks[1].id].inserts.pop_back(); });
            return c.answers[std::min<std::size_t>(static_cast<std::size_t>(attempts), c.answers.size()) - 1];
        };
        const double start = sim.seconds();
        auto result = I::rollbackStrayInsert(1, c.pluginID, 1, c.anySlot, std::nullopt, *sim.logic, c.budget, undo);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(attempts, c.attempts);
        // Each attempt that did not see the stray go was watched for about 1.5 s.
        const int watched = c.result.succeeded ? c.attempts - 1 : c.attempts;
        EXPECT_NEAR(sim.seconds() - start, 1.5 * watched, 0.15 * watched + 0.01);
    }
}

TEST(InsertStrayRollback, ThroughTheEditMenuTheStrayLeavesOnlyWhenOurInsertIsOnTop) {
    struct Case {
        const char* name;
        std::vector<std::string> undo;
        simlogic::UndoFault fault;
        bool succeeded;
        const char* lastClick;
        std::size_t left;
    };
    const std::vector<Case> cases{
        {"our insert on top", {kOurInsert}, simlogic::UndoFault::none, true, "ok", 1},
        {"another action on top", {kOurInsert, "Move Region"}, simlogic::UndoFault::none, false, "not_ours", 2},
        {"an undo without effect", {kOurInsert}, simlogic::UndoFault::noEffect, false, "ok", 2},
        {"no Undo item", {kOurInsert}, simlogic::UndoFault::missing, false, "missing", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = strayScene();
        scene.menus.undo = c.undo;
        scene.menus.undoFault = c.fault;
        // The undo record of the stray's mount, as Logic Pro keeps it.
        scene.mixer.insertPopup.mounted.push_back({0, scene.tracks[1].id, 1, "Compressor"});
        InventorySim sim(std::move(scene));
        auto rollback = I::strayRollbackThroughUndo(*sim.channel->runtime().mixerReveal);
        sim.forget();
        auto result = rollback(1, std::string("logic.stock.effect.compressor"), 1, false, std::nullopt, *sim.logic);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_EQ(result.lastClickResult, c.lastClick);
        EXPECT_EQ(keysInserts(sim).size(), c.left);
        // Never a Command-Z: no Z key reached Logic Pro, whatever the Edit menu offered.
        for (const auto& key : sim.keysReceived()) EXPECT_EQ(key.rfind("key 6 ", 0), std::string::npos) << key;
    }
}

// The user inserted the Channel EQ before, so the next Undo item down bears the same title as the
// stray's. An Undo that worked while the strip still reads as before must not be followed by one.
TEST(InsertStrayRollback, AnUndoThatWorkedBehindALaggingReadIsPressedOnce) {
    struct Case {
        const char* name;
        double readLag;
        bool succeeded;
    };
    const std::vector<Case> cases{
        {"a read that keeps up", 0, true},
        {"a read that catches up within the watch", 0.6, true},
        {"a read that lags past the watch", 2.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = strayScene();
        const auto keys = scene.tracks[1].id;
        scene.menus.undo = {kOurInsert, kOurInsert};
        scene.mixer.insertPopup.mounted = {{0, keys, 0, "Channel EQ"}, {0, keys, 1, "Compressor"}};
        scene.mixer.insertPopup.readLag = c.readLag;
        InventorySim sim(std::move(scene));
        auto rollback = I::strayRollbackThroughUndo(*sim.channel->runtime().mixerReveal);
        sim.forget();
        auto result = rollback(1, std::string("logic.stock.effect.compressor"), 1, false, std::nullopt, *sim.logic);
        EXPECT_EQ(result.succeeded, c.succeeded);
        EXPECT_TRUE(result.attempted);
        EXPECT_EQ(result.lastClickResult, "ok");
        EXPECT_EQ(sim.presses("menubar/Edit/menu/Undo"), 1u);
        sim.time->sleep(3'000'000); // every lag over
        EXPECT_EQ(keysInserts(sim), (std::vector<std::string>{"Channel EQ"}));
        const auto model = sim.app().snapshot();
        EXPECT_EQ(model.menus.undo, (std::vector<std::string>{kOurInsert}));
        EXPECT_EQ(model.menus.redo.size(), 1u);
    }
}

} // namespace
} // namespace corvane::pluginstest
