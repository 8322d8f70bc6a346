// The simulated strips' slot members on their own (and the send level knob's editor): they load, dump
// and load back the same, and bad members are refused by name.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Runs scene JSON through loadScene and checks the typed mixer state that comes out, then dumps
// that state and loads the dump again. The first test reads this scene. The second writes its own
// small scenes inline. Each test ends with a table of scenes broken in one place, where loading
// must fail with an error that names the offending member.
constexpr const char* kScene = R"({"windows": {"mixer": true},
    "mixer": {"area": "labelled",
              "strips": [{"track": "Bass", "inserts": [{"name": "Compressor", "bypassed": true,
                                                       "parameters": {"Ratio": 0.25}}],
                          "sends": [null, {"destination": "Bus 2", "level": 90, "levelText": "-3.0 dB"}]},
                         {"track": "Keys", "midiEffects": ["Arpeggiator"], "instrument": {"name": "Alchemy"}}],
              "presentation": {"shown": true, "mode": "tracks", "filters": {"bus": false}},
              "inspector": true,
              "faults": [{"kind": "slot_off_column", "track": "Bass"}, {"kind": "presentation_overflow"}]}})";

TEST(MixerSlotsScene, MembersLoadDumpAndRefuseBadValues) {
    auto loaded = loadScene(kScene);
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto& slots = loaded->mixer.slots;
    // One slot entry per strip in the scene. The map is keyed by track id, not by name or
    // position, so the Bass entry is found through the first loaded track.
    ASSERT_EQ(slots.size(), 2u);
    const auto& bass = slots.at(loaded->tracks[0].id);
    ASSERT_EQ(bass.inserts.size(), 1u);
    EXPECT_TRUE(bass.inserts[0].bypassed);
    EXPECT_EQ(bass.inserts[0].parameters.at("Ratio"), 0.25);
    ASSERT_EQ(bass.sends.size(), 2u);
    // A null send keeps its position as an empty entry. Bus 2 therefore stays at index 1 instead
    // of sliding up to 0.
    EXPECT_FALSE(bass.sends[0]);
    EXPECT_EQ(bass.sends[1]->destination, "Bus 2");
    EXPECT_EQ(loaded->mixer.presentation.mode, "tracks");
    EXPECT_FALSE(loaded->mixer.presentation.filters.at("bus"));
    EXPECT_TRUE(loaded->mixer.inspector);
    // Comparing two dumps spares a field by field comparison of the models. The checks above cover
    // the values that the first load produced.
    auto again = loadScene(dumpScene(*loaded));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(dumpScene(*again), dumpScene(*loaded)) << "the dump loads back to the same state";

    struct Case {
        const char* scene;
        const char* error;
    };
    // The first scene leaves out a required member, the second and fourth use unknown names, the
    // third an unknown mode and the last a string where a boolean belongs.
    const Case cases[] = {
        {R"({"mixer": {"strips": [{"track": "Bass", "sends": [{"level": 3}]}]}})", "sends[0].destination"},
        {R"({"mixer": {"strips": [{"track": "Bass", "inserts": [{"name": "Gain", "wet": 1}]}]}})",
         "inserts[0].wet: unknown member"},
        {R"({"mixer": {"presentation": {"mode": "some"}}})", "mixer.presentation.mode"},
        {R"({"mixer": {"presentation": {"filters": {"video": true}}}})", "unknown filter \"video\""},
        {R"({"mixer": {"inspector": "yes"}})", "mixer.inspector"},
    };
    for (const auto& c : cases) {
        auto bad = loadScene(c.scene);
        ASSERT_FALSE(bad) << c.scene;
        // Only a fragment is matched, so the message may carry a longer path or more wording
        // around it.
        EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
    }
}

TEST(MixerSlotsScene, TheSendLevelEditorMemberLoadsDumpsAndRefusesBadValues) {
    auto loaded = loadScene(
        R"({"mixer": {"sendLevelEditor": {"focusStrip": true, "faults": ["two_fields", "knob_moves"]}}})");
    ASSERT_TRUE(loaded) << loaded.error().message;
    const auto& editor = loaded->mixer.sendLevelEditor;
    EXPECT_TRUE(editor.focusStrip);
    EXPECT_TRUE(editor.hasFault(corvane::simlogic::SendLevelEditorFault::twoFields));
    EXPECT_TRUE(editor.hasFault(corvane::simlogic::SendLevelEditorFault::knobMoves));
    // A fault that the scene did not list must read as unset, so hasFault cannot simply answer
    // true once the list is non-empty.
    EXPECT_FALSE(editor.hasFault(corvane::simlogic::SendLevelEditorFault::noEditor));
    auto dumped = nlohmann::json::parse(dumpScene(*loaded));
    // JSON arrays compare in order, so the dump has to keep the faults in the order the scene gave
    // them.
    EXPECT_EQ(dumped["mixer"]["sendLevelEditor"]["faults"], nlohmann::json({"two_fields", "knob_moves"}));
    auto again = loadScene(dumped.dump());
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(dumpScene(*again), dumpScene(*loaded));
    // An editor left at its defaults is omitted from the dump altogether, not written out as an
    // empty object.
    auto plain = loadScene(R"({"mixer": {}})");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(*plain))["mixer"].contains("sendLevelEditor")) << "nothing armed";

    struct Case {
        const char* scene;
        const char* error;
    };
    // In order: an unknown fault name, a string in place of the fault list, a string in place of a
    // boolean, and an unknown member.
    const Case cases[] = {
        {R"({"mixer": {"sendLevelEditor": {"faults": ["slow"]}}})", "unknown fault \"slow\""},
        {R"({"mixer": {"sendLevelEditor": {"faults": "two_fields"}}})", "mixer.sendLevelEditor.faults"},
        {R"({"mixer": {"sendLevelEditor": {"focusStrip": "yes"}}})", "mixer.sendLevelEditor.focusStrip"},
        {R"({"mixer": {"sendLevelEditor": {"window": 1}}})", "unknown member \"window\""},
    };
    for (const auto& c : cases) {
        auto bad = loadScene(c.scene);
        ASSERT_FALSE(bad) << c.scene;
        EXPECT_NE(bad.error().message.find(c.error), std::string::npos) << bad.error().message;
    }
}

} // namespace
} // namespace simtest
