// The verified parameter operations against an interface that changes between their proofs, over a
// simulated Logic Pro bound as the Accessibility channel's rows bind them: the driver's binding
// re-proven before a read and after a write's selection, the selection write itself, the insert
// slot re-proven immediately before a slider write, and the reads' project check, which takes only
// the expected project.

#include "Plugins/VerifiedOperationsFixture.hpp"

namespace corvane::pluginstest {
namespace {

// The fixture with every attribute read and value write of the operation passing through `onRead`
// and `onWrite` (the element's view key and the attribute), so that a test can change the
// application at one exact read.
struct GuardedVerifiedSim : VerifiedOperationsSim {
    std::function<void(const std::string& key, std::string_view attribute)> onRead;
    std::vector<std::string> trail; // "read KEY ATTRIBUTE" and "write KEY ATTRIBUTE", in order

    GuardedVerifiedSim() {
        auto note = [this](const char* kind, const AXElement& e, std::string_view attribute) {
            const std::string key = app().keyOf(e).value_or("?");
            trail.push_back(std::string(kind) + " " + key + " " + std::string(attribute));
            if (std::string_view(kind) == "read" && onRead) onRead(key, attribute);
        };
        auto value = logic->ax.attributeValue;
        logic->ax.attributeValue = [note, value](const AXElement& e, std::string_view attribute) {
            auto v = value(e, attribute);
            note("read", e, attribute);
            return v;
        };
        auto result = logic->ax.attributeValueResult;
        logic->ax.attributeValueResult = [note, result](const AXElement& e, std::string_view attribute) {
            auto v = result(e, attribute);
            note("read", e, attribute);
            return v;
        };
        auto set = logic->ax.setAttributeValue;
        logic->ax.setAttributeValue = [note, set](const AXElement& e, std::string_view attribute, const AXValue& v) {
            note("write", e, attribute);
            return set(e, attribute, v);
        };
    }
    std::string strip(std::size_t track) { return "mixer/strip/" + std::to_string(trackId(track)); }
    // Runs `change` once, right after the `nth` read of `attribute` of the element `key`.
    void changeAtRead(std::string key, std::string attribute, int nth, std::function<void()> change) {
        auto count = std::make_shared<int>(0);
        onRead = [=](const std::string& k, std::string_view a) {
            if (k == key && a == attribute && ++*count == nth) change();
        };
    }
};

// The first read of Bass's strip name comes while the driver binds Vocal (every strip's name is
// read to find the one strip of that name), after Vocal's strip was matched.
TEST(VerifiedDriverRefusals, AReadWhoseBindingChangedBeforeTheReadIsRefused) {
    for (bool eqState : {false, true}) {
        SCOPED_TRACE(eqState ? "the Channel EQ state" : "a parameter read");
        GuardedVerifiedSim sim;
        sim.changeAtRead(sim.strip(1) + "/name", "AXDescription", 1, [&sim] { sim.app().replace(sim.strip(0)); });
        auto j = eqState ? sim.getEQState(verifiedEQReadParams()) : sim.getParam(verifiedReadParams());
        EXPECT_EQ(j["state"], "C") << j.dump();
        EXPECT_EQ(j["error"], "incomplete_inventory") << j.dump();
        EXPECT_EQ(j["what_was_observed"], "the acquired Arrange/Mixer target changed before the read") << j.dump();
        EXPECT_EQ(j["safe_to_retry"], true);
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_TRUE(sim.actions->empty()) << "nothing pressed: " << sim.actions->front();
        EXPECT_EQ(sim.editorCount(), 0u);
    }
}

TEST(VerifiedDriverRefusals, AWriteWhoseTrackCannotBeSelectedIsRefusedWithNothingElsePressed) {
    GuardedVerifiedSim sim;
    const std::string header = "track/" + std::to_string(sim.trackId(0));
    for (const char* action : {"set:AXSelected", "AXPress"})
        sim.app().refuseAction(header, action, platform::AXError::cannotComplete);
    sim.app().refuseAction(header + "/name", "AXPress", platform::AXError::cannotComplete);
    sim.app().refuseAction("rail", "set:AXSelectedChildren", platform::AXError::cannotComplete);
    bool isError = false;
    auto j = sim.setParam(verifiedWriteParams("42"), &isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(j["error"], "track_selection_failed") << j.dump();
    EXPECT_EQ(j["what_was_observed"], "AX track selection write failed for track 0") << j.dump();
    EXPECT_EQ(j["write_attempted"], false);
    EXPECT_EQ(sim.editorCount(), 0u);
    EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
    EXPECT_EQ(sim.selection(), (std::vector<bool>{false, true})) << "Bass stays selected";
}

// Vocal is renamed right after the write selected it: its binding never holds again within the
// 1.2 s the driver waits for it.
TEST(VerifiedDriverRefusals, ABindingThatDriftsDuringTheSelectionRefusesTheWrite) {
    struct Case {
        const char* name;
        bool referenced; // the request names the track it expects
        const char* error;
    };
    for (const auto& c : {Case{"by index", false, "incomplete_inventory"},
                          Case{"by the referenced name", true, "stale_target_reference"}}) {
        SCOPED_TRACE(c.name);
        GuardedVerifiedSim sim;
        const auto vocal = sim.trackId(0);
        sim.onRead = [&sim, vocal, done = false](const std::string&, std::string_view) mutable {
            if (done || !sim.app().snapshot().tracks.at(0).selected) return;
            done = true;
            sim.app().mutate([vocal](simlogic::Model& m) {
                for (auto& t : m.tracks)
                    if (t.id == vocal) t.name = "Lead";
            });
        };
        auto params = verifiedWriteParams("42");
        if (c.referenced) params["expected_track_name"] = "Vocal";
        const double start = sim.seconds();
        auto j = sim.setParam(params);
        EXPECT_EQ(j["error"], c.error) << j.dump();
        EXPECT_EQ(j["what_was_attempted"], "retain the acquired track identity through selection") << j.dump();
        EXPECT_EQ(j["what_was_observed"], "the acquired track or Mixer binding changed during selection");
        EXPECT_EQ(j["safe_to_retry"], false);
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_GE(sim.seconds() - start, 1.2) << "the binding was polled for its whole 1.2 s";
        EXPECT_EQ(sim.editorCount(), 0u) << "no editor was opened";
        EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
        EXPECT_EQ(sim.selection(), (std::vector<bool>{true, false})) << "the selection is not undone";
    }
}

// The insert slot is rebuilt at the read of the slider's before-value, the last read before the
// write's own proofs (the value is read once more, by the proof that it has not moved, right before
// the AXValue write): every earlier proof held, and only the slot's re-check can see the change.
TEST(VerifiedSliderWrite, AnInsertSlotRebuiltJustBeforeTheWriteIsNeverWritten) {
    // Where the before-value read comes: the last read of the slider's value before its first write.
    std::string sliderKey;
    int beforeRead = 0;
    {
        GuardedVerifiedSim probe;
        auto j = probe.setParam(verifiedWriteParams("42"));
        ASSERT_EQ(j["state"], "A") << j.dump();
        for (const auto& entry : probe.trail) {
            if (entry.starts_with("write ") && entry.ends_with(" AXValue")) {
                sliderKey = entry.substr(6, entry.size() - 6 - 8);
                break;
            }
        }
        ASSERT_FALSE(sliderKey.empty());
        for (const auto& entry : probe.trail) {
            if (entry == "write " + sliderKey + " AXValue") break;
            if (entry == "read " + sliderKey + " AXValue") ++beforeRead;
        }
        ASSERT_GT(beforeRead, 1);
    }
    GuardedVerifiedSim sim;
    const std::string slot = sim.strip(0) + "/insert/1";
    sim.changeAtRead(sliderKey, "AXValue", beforeRead - 1, [&sim, slot] { sim.app().replace(slot); });
    bool isError = false;
    auto j = sim.setParam(verifiedWriteParams("42"), &isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(j["state"], "C") << j.dump();
    EXPECT_EQ(j["write_attempted"], false) << j.dump();
    EXPECT_EQ(j["what_was_observed"], "the target plugin slot identity was not stable immediately before the write")
        << j.dump();
    EXPECT_EQ(std::count(sim.trail.begin(), sim.trail.end(), "write " + sliderKey + " AXValue"), 0);
    EXPECT_EQ(sim.parameter(0, 1, "Threshold"), 30.0);
}

// A saved project in front that is not the one the request expects: neither read opens anything.
TEST(VerifiedReadProject, OnlyTheExpectedProjectIsRead) {
    struct Case {
        const char* name;
        std::string expected;
        bool read;
    };
    const std::vector<Case> cases{
        {"the project in front", kVerifiedProject, true},
        {"another saved project", "/tmp/corvane-verified-tests/Other.logicx", false},
        {"a project in another folder", "/tmp/corvane-verified-tests/Old/Song.logicx", false},
    };
    for (const auto& c : cases) {
        for (bool eqState : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (eqState ? ", Channel EQ state" : ", parameter"));
            VerifiedOperationsSim sim;
            auto params = eqState ? verifiedEQReadParams() : verifiedReadParams();
            params["project_expected_path"] = c.expected;
            auto j = eqState ? sim.getEQState(params) : sim.getParam(params);
            if (c.read) {
                EXPECT_EQ(j["state"], "A") << j.dump();
                continue;
            }
            EXPECT_EQ(j["state"], "C") << j.dump();
            EXPECT_EQ(j["error"], "project_identity_mismatch") << j.dump();
            EXPECT_EQ(j["write_attempted"], false);
            EXPECT_TRUE(sim.actions->empty()) << "nothing pressed: " << sim.actions->front();
            EXPECT_EQ(sim.editorCount(), 0u);
        }
    }
}

} // namespace
} // namespace corvane::pluginstest
