// The MIDI export panel module's scene member and the region notes it writes: both load, dump and
// load again unchanged, and bad words or values are refused by name.

#include "SimFixture.hpp"

namespace simtest {
namespace {

// Sets each fault away from a plain default-looking scene, checks the fields one by one, then
// sends the scene through dump and load and compares the faults and notes as wholes.
TEST(MIDIExportPanelModule, SceneMemberAndRegionNotesLoadDumpAndRefuseBadValues) {
    const auto loaded = loadScene(R"({
        "tracks": [{"name": "Bass", "type": "software_instrument"}],
        "regions": {"items": [{"track": "Bass", "name": "Line", "start": 2, "end": 3,
                               "notes": [{"tick": 0, "length": 240, "pitch": 36, "velocity": 90, "channel": 2}]}]},
        "midiExportPanel": {"directory": "/tmp/x", "faults": {"panel": "late", "lateSeconds": 12.5, "close": "never",
                            "nameNotReadBack": true, "fileAppearsAtDestination": true, "sheetClosingReads": 4}}})");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    const auto& faults = loaded->midiExportPanel.faults;
    EXPECT_EQ(faults.panel, "late");
    // 12.5 has an exact binary form, so comparing with equality is sound.
    EXPECT_EQ(faults.lateSeconds, 12.5);
    EXPECT_EQ(faults.close, "never");
    EXPECT_TRUE(faults.nameNotReadBack);
    EXPECT_TRUE(faults.fileAppearsAtDestination);
    EXPECT_EQ(faults.sheetClosingReads, 4);
    ASSERT_EQ(loaded->regions.items.size(), 1u);
    // The values stand in the order tick, length, pitch, velocity, channel, which differs from
    // nothing in the JSON above but must be kept when a note is added.
    EXPECT_EQ(loaded->regions.items[0].notes, (std::vector<RegionNote>{{0, 240, 36, 90, 2}}));

    const auto again = loadScene(dumpScene(*loaded));
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->midiExportPanel.faults, faults);
    EXPECT_EQ(again->midiExportPanel.directory, "/tmp/x");
    EXPECT_EQ(again->regions.items[0].notes, loaded->regions.items[0].notes);

    // Put in front of the region scenes so that their track name resolves and the note is the only
    // thing left to refuse.
    const std::string track = R"("tracks": [{"name": "Bass", "type": "software_instrument"}], )";
    // The note values sit just outside their limits: pitch 128 is one above MIDI's highest, 127,
    // channel 17 one above 16, and length 0 is a note without duration. The unknown members colour
    // and bend are refused rather than ignored.
    for (const std::string& bad : std::vector<std::string>{
             R"({"midiExportPanel": {"faults": {"panel": "sometimes"}}})",
             R"({"midiExportPanel": {"faults": {"close": "slowly"}}})",
             R"({"midiExportPanel": {"faults": {"sheetClosingReads": -1}}})",
             R"({"midiExportPanel": {"colour": 1}})",
             "{" + track + R"("regions": {"items": [{"track": "Bass", "name": "L", "start": 1, "end": 2, "notes": [{"pitch": 128}]}]}})",
             "{" + track + R"("regions": {"items": [{"track": "Bass", "name": "L", "start": 1, "end": 2, "notes": [{"length": 0}]}]}})",
             "{" + track + R"("regions": {"items": [{"track": "Bass", "name": "L", "start": 1, "end": 2, "notes": [{"channel": 17}]}]}})",
             "{" + track + R"("regions": {"items": [{"track": "Bass", "name": "L", "start": 1, "end": 2, "notes": [{"bend": 1}]}]}})",
         }) {
        EXPECT_FALSE(loadScene(bad).has_value()) << bad;
    }
}

} // namespace
} // namespace simtest
