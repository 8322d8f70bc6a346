// The Mixer's "editors" scene member: a scene sets the slot helps, whether a new editor takes the
// front, the open delay and the project a shown editor brings forward; the dump carries them back,
// and unknown or mistyped members are refused.

#include "SimFixture.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

TEST(PluginEditorScene, TheEditorsMemberRoundTripsAndRefusesWhatItDoesNotKnow) {
    Model m = demoScene();
    m.windows.mixer = true;
    m.mixer.editorBehaviour.slotHelps = true;
    m.mixer.editorBehaviour.newEditorsTakeFront = true;
    m.mixer.editorBehaviour.openDelay = 0.25;
    m.mixer.editorBehaviour.frontProjectOnOpen = "/home/user/Music/Other.logicx";
    StripSlots slots;
    // Two inserts are needed because the editor below is opened on index 1, and the loader refuses
    // an editor whose insert is not occupied.
    slots.inserts = {SimPlugin{"Channel EQ", false, {}}, SimPlugin{"Compressor", false, {}}};
    m.mixer.slots[m.tracks.at(0).id] = slots;
    // Taking the id from the model's counter and advancing it keeps a later editor from getting
    // the same one.
    m.mixer.editors.push_back(SimEditorWindow{m.mixer.nextEditorId++, m.tracks.at(0).id, 1});
    auto reloaded = loadScene(dumpScene(m));
    ASSERT_TRUE(reloaded.has_value());
    ASSERT_EQ(reloaded->mixer.editors.size(), 1u) << "the open editor comes back";
    // A scene refers to tracks by name, so the editor is compared with the reloaded model's own
    // track id and not with the id in m.
    EXPECT_EQ(reloaded->mixer.editors[0].track, reloaded->tracks.at(0).id);
    EXPECT_EQ(reloaded->mixer.editors[0].insert, 1);
    EXPECT_TRUE(reloaded->mixer.editorBehaviour.slotHelps);
    EXPECT_TRUE(reloaded->mixer.editorBehaviour.newEditorsTakeFront);
    // 0.25 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(reloaded->mixer.editorBehaviour.openDelay, 0.25);
    EXPECT_EQ(reloaded->mixer.editorBehaviour.frontProjectOnOpen, std::optional<std::string>("/home/user/Music/Other.logicx"));
    EXPECT_FALSE(nlohmann::json::parse(dumpScene(demoScene()))["mixer"].contains("editors"))
        << "the defaults are not dumped";

    struct Case {
        const char* name;
        nlohmann::json editors;
        // A part of the message that identifies the refusal; the check searches for it and does
        // not compare the whole text.
        const char* error;
    };
    // The last two cases differ in how far the lookup gets: "Nobody" is no track at all, while
    // "Bass" is found but has nothing in insert 0.
    for (const auto& c :
         {Case{"unknown member", {{"raise", true}}, "unknown member \"raise\""},
          Case{"a text for a flag", {{"takeFront", "yes"}}, "takeFront: must be true or false"},
          Case{"a negative delay", {{"openDelay", -1}}, "openDelay: must be a number"},
          Case{"a project that is no package", {{"frontProjectOnOpen", "/home/user/Music/Other"}},
               "frontProjectOnOpen: must be the absolute path of a .logicx package"},
          Case{"a relative project path", {{"frontProjectOnOpen", "Other.logicx"}},
               "frontProjectOnOpen: must be the absolute path"},
          Case{"an editor of no track",
               {{"open", {{{"track", "Nobody"}, {"insert", 0}}}}},
               "names no track \"Nobody\""},
          Case{"an editor of an empty strip",
               {{"open", {{{"track", "Bass"}, {"insert", 0}}}}},
               "names no occupied insert"}}) {
        SCOPED_TRACE(c.name);
        // The scene holds nothing but the editors member, so a refusal can only come from it.
        auto loaded = loadScene(nlohmann::json{{"mixer", {{"editors", c.editors}}}}.dump());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_NE(loaded.error().message.find(c.error), std::string::npos) << loaded.error().message;
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class PluginEditorFrontProject : public SimHostTest {};

// An editor that shows brings the configured project to the front, whether it shows at once or
// after its delay; without the knob the project stays.
TEST_F(PluginEditorFrontProject, AShownEditorBringsTheConfiguredProjectForward) {
    struct Case {
        const char* name;
        // No value leaves the behaviour unset, which is the case where the project must stay.
        std::optional<std::string> project;
        double delay;
        const char* frontAfter;
    };
    for (const auto& c : {Case{"at once", "/home/user/Music/Other.logicx", 0, "Other"},
                          Case{"after the open delay", "/home/user/Music/Other.logicx", 0.5, "Other"},
                          Case{"no other project", std::nullopt, 0, "Demo"}}) {
        SCOPED_TRACE(c.name);
        // A fresh model is started for each case, so neither the front project nor an open editor
        // carries over.
        Model m = demoScene();
        m.windows.mixer = true;
        StripSlots slots;
        slots.inserts = {SimPlugin{"Channel EQ", false, {}}, SimPlugin{"Compressor", false, {}}};
        m.mixer.slots[m.tracks.at(0).id] = slots;
        m.mixer.editorBehaviour.frontProjectOnOpen = c.project;
        m.mixer.editorBehaviour.openDelay = c.delay;
        start(m);
        // Insert indexes count from 0, so this opens the Compressor, the second plug-in of the
        // strip.
        const std::string open = "mixer/strip/" + std::to_string(m.tracks.at(0).id) + "/insert/1/open";
        ASSERT_EQ(press(open), AXError::success);
        // The press already reports success while the editor is still waiting, so the document
        // must not have changed yet.
        if (c.delay > 0) {
            EXPECT_EQ(text("main", "AXDocument"), "file://" + demoProjectPath() + "/")
                << "no editor has shown yet";
            // Goes 0.1 s past the delay, 0.6 s in all for the 0.5 s case, so that the editor is
            // clearly due and not just on the boundary.
            clock.advance(c.delay + 0.1);
        }
        // Looking at the application's state shows what became due.
        const Model after = logic().snapshot();
        const std::string front = c.frontAfter;
        EXPECT_EQ(after.project.name, front);
        // Holds for the case without a project too: the editor opens there and only the switch of
        // project is absent.
        EXPECT_EQ(after.mixer.editors.size(), 1u);
        // Rebuilds the package path from the project name: "Other" gives
        // /home/user/Music/Other.logicx. AXDocument is a file URL and ends in a slash because a
        // package is a directory.
        const std::string package = front == "Demo" ? demoProjectPath() : "/home/user/Music/" + front + ".logicx";
        EXPECT_EQ(text("main", "AXDocument"), "file://" + package + "/");
    }
}

} // namespace
} // namespace simtest
