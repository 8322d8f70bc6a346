// The verified insert's guards against a Mixer that changes under it, on the production channel
// record over a simulated Logic Pro on virtual time: every re-bind while the insert's binding is
// held refuses another track name, header or strip; the binding re-proven just before the driver;
// and the commit guard before the pick, which refuses a slot that is no longer the one the pop-up
// was opened from.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"
#include "Plugins/InventoryFixture.hpp"
#include "SimulatedLogic/Perturbations.hpp"

namespace corvane::pluginstest {
namespace {

namespace I = VerifiedPluginInsert;
namespace E = AXLogicProElements;

// The scene, the front document and the request all use this path, so that a project mismatch
// cannot be the reason for a refusal in these tests.
constexpr const char* kGuardedProject = "/tmp/corvane-insert-guards/Song.logicx";

// Keys (track 1) holds a Channel EQ, so its empty slot is insert 1.
simlogic::Model guardedInsertScene() {
    auto m = insertsScene();
    m.project.path = kGuardedProject;
    // Slots are stored by track id, not by position, so the strip is replaced through the id of
    // the track at index 1.
    simlogic::StripSlots keys;
    keys.inserts = {simlogic::SimPlugin{"Channel EQ", false, {}}};
    m.mixer.slots[m.tracks[1].id] = keys;
    return m;
}

// Sends the insert through the router, with two changes to the simulation: the front document is
// fixed, and each action passes through a wrapper that lets a test change the scene between two
// steps of the driver.
struct GuardedInsertSim : InventorySim {
    // Called with the view key and the action of every action the insert sends, after it was sent.
    std::function<void(const std::string& key, std::string_view action)> afterAction;

    explicit GuardedInsertSim(simlogic::Model model = guardedInsertScene()) : InventorySim(std::move(model)) {
        // The live services and reveal hooks are copied and only the front document is replaced,
        // so the rest of the request runs on what the channel itself uses.
        auto services = std::make_shared<I::RowServices>(*I::liveRowServices(channel->runtime()));
        services->frontDocumentPath = [] { return std::optional<std::string>(kGuardedProject); };
        auto hooks = std::make_shared<AccessibilityChannel::MixerRevealHooks>(*channel->runtime().mixerReveal);
        channel->installHandler("plugin.insert_verified", I::insertVerifiedRow(services, hooks));
        // The earlier function is saved before it is replaced, since the wrapper calls it. It runs
        // before afterAction, so a callback finds what the action opened, such as the menu's
        // items.
        auto perform = logic->ax.performAction;
        logic->ax.performAction = [this, perform](const AXElement& e, std::string_view action) {
            const bool ok = perform(e, action);
            if (afterAction) afterAction(app().keyOf(e).value_or(""), action);
            return ok;
        };
    }
    std::string keysStrip() { return "mixer/strip/" + std::to_string(app().snapshot().tracks[1].id); }
    json insert() {
        last = router->route("plugin.insert_verified", {{"track", "1"},
                                                        {"insert", "1"},
                                                        {"plugin", "Compressor"},
                                                        {"expected_track_name", "Keys"},
                                                        {"mode", "duplicate_applyback"},
                                                        {"project_expected_path", kGuardedProject}});
        auto parsed = json::parse(last.text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << last.text;
        return parsed;
    }
    // Read from the simulated model and not from the insert's answer, so it shows what is mounted
    // whatever the answer claims.
    std::vector<std::string> keysInserts() {
        std::vector<std::string> names;
        auto model = app().snapshot();
        for (const auto& p : model.mixer.slots[model.tracks[1].id].inserts) names.push_back(p.name);
        return names;
    }
};

// The re-bind compares name, header and strip with the held binding, and a difference in any one
// refuses it with a reason of its own. Reading the insert inventory is refused in the same cases.
TEST(InsertRetainedBinding, WhileABindingIsHeldOnlyTheSameTrackHeaderAndStripRebind) {
    struct Case {
        const char* name;
        std::function<void(GuardedInsertSim&)> change;
        const char* reason; // "" when the re-bind holds
    };
    const std::vector<Case> cases{
        {"nothing changed", [](GuardedInsertSim&) {}, ""},
        {"the track was renamed",
         [](GuardedInsertSim& s) { s.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Keys 2"; }); },
         "retained_track_mismatch"},
        {"the track header is a new element",
         [](GuardedInsertSim& s) { s.app().replace("track/" + std::to_string(s.app().snapshot().tracks[1].id)); },
         "retained_header_mismatch"},
        {"the strip is a new element", [](GuardedInsertSim& s) { s.app().replace(s.keysStrip()); },
         "retained_strip_mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedInsertSim s;
        auto window = E::findMainWindow(*s.logic);
        ASSERT_TRUE(window);
        auto area = E::findMixerGroup(*window, s.logic->ax, false);
        ASSERT_TRUE(area.mixer);
        // Bound before the change, so it holds the old name, header and strip for the later
        // comparison.
        auto held = AXPluginTrackBinding::bind(1, *area.mixer, *s.logic);
        ASSERT_TRUE(held);
        c.change(s);
        // The binding counts as held while this scope lives, so both calls below have to be made
        // inside it; without it they would have nothing to compare with.
        AXPluginTrackBinding::HeldBindingScope scope(held);
        std::vector<std::string> reasons;
        auto again = I::rebindRetainedPluginTrack(1, *s.logic, [&](const std::string& r) { reasons.push_back(r); });
        const auto inventory = I::readInsertInventoryMap(1, *s.logic);
        if (std::string(c.reason).empty()) {
            ASSERT_TRUE(again);
            EXPECT_TRUE(again->strip == held->strip);
            EXPECT_TRUE(reasons.empty());
            ASSERT_TRUE(inventory);
            EXPECT_EQ(inventory->size(), 1u);
        } else {
            EXPECT_FALSE(again);
            EXPECT_EQ(reasons, (std::vector<std::string>{c.reason}));
            EXPECT_FALSE(inventory) << "no inventory is read from a strip that is no longer the held one";
        }
    }
}

// No scope is opened here, so there is no earlier binding to compare with. With the Mixer closed
// there is no strip to bind to either, and the inventory is missing, not empty.
TEST(InsertRetainedBinding, WithoutAHeldBindingAHiddenMixerRefuses) {
    GuardedInsertSim s;
    s.app().mutate([](simlogic::Model& m) { m.windows.mixer = false; });
    std::vector<std::string> reasons;
    EXPECT_FALSE(I::rebindRetainedPluginTrack(1, *s.logic, [&](const std::string& r) { reasons.push_back(r); }));
    EXPECT_EQ(reasons, (std::vector<std::string>{"mixer_unavailable"}));
    EXPECT_FALSE(I::readInsertInventoryMap(1, *s.logic));
}

// How often the Keys Channel EQ slot's description has been read when the driver would start: the
// last of those reads is the request's own inventory read, after which nothing is read before the
// binding is proven once more.
int slotReadsBeforeTheDriver() {
    GuardedInsertSim probe;
    auto slot = probe.app().element(probe.keysStrip() + "/insert/0");
    // A gtest ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // and 0 returned, which the caller's own check then stops on.
    EXPECT_TRUE(slot);
    if (!slot) return 0;
    auto reads = std::make_shared<int>(0);
    auto tree = probe.host->tree();
    // The handler counts the read and answers with the stored value, so the request runs as it
    // would without it.
    tree->setReadHandler(*slot, "AXDescription",
                         [tree, reads, e = *slot]() -> std::expected<AXValue, platform::AXError> {
                             ++*reads;
                             auto value = tree->peek(e, "AXDescription");
                             if (!value) return std::unexpected(platform::AXError::noValue);
                             return *value;
                         });
    int atDriver = -1;
    // Notes the count at the moment it is called and reports a setup failure with nothing written,
    // so no insert takes place in this probe.
    I::InsertDriver driver = [&](const I::InsertTarget&, const E::Runtime&, json&) {
        atDriver = *reads;
        return I::InsertDriverOutcome::setupFailure("probe", false, true);
    };
    const ChannelParams params{{"track", "1"},
                               {"insert", "1"},
                               {"plugin", "Compressor"},
                               {"expected_track_name", "Keys"},
                               {"mode", "duplicate_applyback"},
                               {"project_expected_path", kGuardedProject}};
    I::insertPluginVerified(params, *probe.logic, [] { return std::optional<std::string>(kGuardedProject); }, driver,
                            {});
    EXPECT_GT(atDriver, 0) << "the driver was reached";
    return atDriver;
}

// A change that lands right after the request's inventory read (step 10) saw the strip: the
// request's checks all passed, and the driver has not started.
TEST(InsertBindingBeforeTheDriver, ATrackThatChangedAfterTheInventoryIsNeverHandedToTheDriver) {
    // Both simulations are built from the same scene, so the count taken in the first one points
    // to the same read in the second.
    const int nth = slotReadsBeforeTheDriver();
    ASSERT_GT(nth, 0);
    struct Case {
        const char* name;
        simlogic::Perturbation::Kind kind;
        std::function<std::string(GuardedInsertSim&)> text;
    };
    const std::vector<Case> cases{
        {"renamed", simlogic::Perturbation::Kind::trackRenamed, [](GuardedInsertSim&) { return std::string("Keys=Keys 2"); }},
        {"its strip rebuilt", simlogic::Perturbation::Kind::stripReplaced,
         [](GuardedInsertSim& s) { return s.keysStrip(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedInsertSim s;
        ASSERT_TRUE(simlogic::armPerturbation(
            *s.host, {s.keysStrip() + "/insert/0", "AXDescription", nth, c.kind, c.text(s)}));
        s.forget();
        auto r = s.insert();
        // The binding is proven again before the driver gets control, so the request fails with no
        // write attempted and may be retried; the counts of 0 for actions and set attributes
        // confirm it.
        EXPECT_EQ(r.value("error", ""), "insert_setup_failed") << r.dump();
        EXPECT_EQ(r.value("setup_stage", ""), "target_track_binding_changed") << r.dump();
        EXPECT_EQ(r.value("write_attempted", true), false);
        EXPECT_EQ(r.value("safe_to_retry", false), true);
        EXPECT_EQ(r["select_trace"], json::object()) << "the driver never ran";
        EXPECT_EQ(s.calls(platform::AXCall::performAction), 0u) << "nothing pressed, selected or opened";
        EXPECT_EQ(s.calls(platform::AXCall::setAttributeValue), 0u);
        EXPECT_EQ(s.keysInserts(), (std::vector<std::string>{"Channel EQ"}));
    }
}

// The change lands while the driver searches the open pop-up (on the first read of its Dynamics
// category's title), after the slot was proven empty three times and the menu beside it.
TEST(InsertCommitGuard, ASlotThatChangedWhileItsPopupWasOpenIsNeverPicked) {
    struct Case {
        const char* name;
        std::function<void(GuardedInsertSim&)> change;
        json evidence; // the slot-commit keys the answer's trace carries
    };
    // Three ways the target can go wrong, each with its own trace. A new element still reads as
    // empty and is caught by identity alone; a renamed track is caught before a slot is resolved;
    // a filled slot resolves but no longer reads as empty.
    const std::vector<Case> cases{
        {"the empty slot is a new element at the same place",
         [](GuardedInsertSim& s) { s.app().replace(s.keysStrip() + "/insert/empty"); },
         {{"slot_commit_target_resolved", true},
          {"slot_commit_read_status", "empty"},
          {"slot_commit_empty_observed", true},
          {"slot_commit_same_physical_element", false}}},
        {"the track was renamed",
         [](GuardedInsertSim& s) { s.app().mutate([](simlogic::Model& m) { m.tracks[1].name = "Keys 2"; }); },
         {{"slot_commit_target_resolved", false}, {"slot_commit_failure_stage", "retained_track_mismatch"}}},
        {"the strip lost its empty slot",
         [](GuardedInsertSim& s) {
             s.app().mutate([](simlogic::Model& m) {
                 // Keys has the Channel EQ in slot 0, so the Gain takes slot 1, the very slot the
                 // request is for.
                 m.mixer.slots[m.tracks[1].id].inserts.push_back(simlogic::SimPlugin{"Gain", false, {}});
             });
         },
         {{"slot_commit_target_resolved", true},
          {"slot_commit_read_status", "ok"},
          {"slot_commit_empty_observed", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedInsertSim s;
        bool armed = false;
        s.afterAction = [&](const std::string& key, std::string_view action) {
            // Only the action that opens the menu arms the change, and only once; other actions
            // pass straight through.
            if (armed || action != I::kLegacyPluginMenuAction) return;
            armed = true;
            // The menu is open now; its category items exist.
            auto dynamics = s.app().element("mixer/insertmenu/Dynamics");
            ASSERT_TRUE(dynamics) << key;
            s.host->tree()->setReadHandler(
                *dynamics, "AXTitle",
                [&s, &c, fired = std::make_shared<bool>(false),
                 e = *dynamics]() -> std::expected<AXValue, platform::AXError> {
                    // Taken before the change, so this read still answers with the old title and
                    // the search goes on to the commit guard, which has to notice.
                    auto value = s.host->tree()->peek(e, "AXTitle");
                    // The flag is shared, so copies of the handler agree on it, and it is set
                    // before the change runs, so a read caused by the change cannot start it
                    // again.
                    if (!*fired) {
                        *fired = true;
                        c.change(s);
                    }
                    if (!value) return std::unexpected(platform::AXError::noValue);
                    return *value;
                });
        };
        auto r = s.insert();
        // Without this check, a menu that did not open would leave the change unmade and the test
        // would say nothing about the guard.
        ASSERT_TRUE(armed) << r.dump();
        EXPECT_EQ(r.value("error", ""), "insert_setup_failed") << r.dump();
        EXPECT_EQ(r.value("setup_stage", ""), "target_slot_changed_before_plugin_commit") << r.dump();
        // Opening the pop-up counts as a write attempt even though nothing was picked, so the
        // answer is not safe to retry, unlike a refusal before the driver.
        EXPECT_EQ(r.value("write_attempted", false), true) << "the slot's pop-up was opened";
        EXPECT_EQ(r.value("safe_to_retry", true), false);
        const auto& trace = r["select_trace"];
        for (const auto& [key, value] : c.evidence.items()) EXPECT_EQ(trace.value(key, json()), value) << key;
        EXPECT_EQ(trace.value("slot_popup_cancel_attempted", false), true);
        EXPECT_FALSE(trace.contains("winning_strategy")) << "no leaf was picked";
        // Time moves on before the model is read, so a mount that arrives late would be seen too.
        s.time->sleep(3'000'000);
        const auto inserts = s.keysInserts();
        // Compressor is counted by name because the last case adds a Gain of its own.
        EXPECT_EQ(std::count(inserts.begin(), inserts.end(), "Compressor"), 0) << "nothing mounted";
    }
}

} // namespace
} // namespace corvane::pluginstest
