// "project.get_tempo_map" against the simulated Logic Pro: the map is answered only while the
// Arrange window and its project document stay held, and every other outcome is the refusal with
// its reason and hint.

#include "Library/SimLibraryFixture.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Regions/ProjectTempoMap.hpp"

using namespace corvane;
using namespace corvane::librarytest;

namespace {

const std::string kProjectPath = "/Users/me/Music/Song.logicx";

// The demo scene's own members with the project saved at `path` and the Tempo List as given.
json scene(const std::string& path, json tempoList) {
    // Laying members over the demo scene replaces each top-level member whole, so the demo's
    // project is copied and only its path changed. A project holding just a path would lose its
    // other fields.
    json demo = json::parse(simlogic::dumpScene(simlogic::demoScene()));
    json project = demo["project"];
    project["path"] = path;
    json members{{"project", project}};
    // A null list leaves the member out, and the demo scene's own Tempo List state then stands.
    // The "Tempo List closed" case relies on this.
    if (!tempoList.is_null()) members["tempoList"] = std::move(tempoList);
    return members;
}

// Tempi are given as the text a cell shows. The map answers them as numbers, so "90.5" here is
// compared with 90.5 below.
json openTempoList() {
    return {{"open", true},
            {"events", json::array({{{"position", "1 1 1 1"}, {"tempo", "120"}, {"smpte", "01:00:00:00.00"}},
                                    {{"position", "9 1 1 1"}, {"tempo", "90.5"}, {"smpte", "01:00:16:00.00"}}})}};
}

// Uses EXPECT because gtest's fatal assertions need a function that returns void. Parsing
// therefore goes on after an unexpected success, and the caller's checks fail on that body as
// well.
json refusal(const ChannelResult& r) {
    EXPECT_FALSE(r.isSuccess()) << r.text;
    return json::parse(r.text);
}

} // namespace

TEST(ProjectTempoMap, AnswersTheEventsOfTheHeldProjectFile) {
    SimLogic sim(scene(kProjectPath, openTempoList()));
    auto r = AccessibilityChannel::getTempoMap(*sim.logic, [] { return true; });
    ASSERT_TRUE(r.isSuccess()) << r.text;
    auto body = json::parse(r.text);
    EXPECT_EQ(body["projectFilePath"], kProjectPath);
    EXPECT_EQ(body["snapshot"]["reportedEventCount"], 2);
    EXPECT_EQ(body["snapshot"]["events"][1]["position"], "9 1 1 1");
    EXPECT_EQ(body["snapshot"]["events"][1]["tempo"], 90.5);
}

TEST(ProjectTempoMap, RefusesWhatItCannotHoldOrRead) {
    struct Case {
        const char* name;
        json members;
        // Passed to getTempoMap as its validity check and asked more than once during one request,
        // so a case can change its answer partway.
        std::function<bool()> stillValid;
        std::string reason;
        std::string hint;
    };
    const std::string held = "The current Arrange window and its project document could not be held.";
    auto always = [] { return true; };
    // The first check passes; the request is cancelled before the first custody check ends.
    auto cancelledMidway = [n = std::make_shared<int>(0)] { return ++*n <= 2; };
    // The reason tells how far the request got. Without a saved path, or with a request that is
    // invalid from the start, nothing is held and the identity reason is given. Once the project
    // is held, a closed list or a later loss of validity gives the Tempo List reason.
    const Case cases[] = {
        {"untitled project", scene("", openTempoList()), always, "project_identity_unobserved", held},
        {"request no longer valid", scene(kProjectPath, openTempoList()), [] { return false; },
         "project_identity_unobserved", held},
        {"Tempo List closed", scene(kProjectPath, nullptr), always, "tempo_list_read_unavailable",
         "Tempo List window is unavailable."},
        {"custody lost between checks", scene(kProjectPath, openTempoList()), cancelledMidway,
         "tempo_list_read_unavailable", "The chosen Tempo List window no longer belongs to the held current project."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLogic sim(c.members);
        auto body = refusal(AccessibilityChannel::getTempoMap(*sim.logic, c.stillValid));
        EXPECT_EQ(body["state"], "C");
        EXPECT_EQ(body["error"], "readback_unavailable");
        EXPECT_EQ(body["reason"], c.reason);
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["operation"], "project.get_tempo_map");
        EXPECT_EQ(body["coverage"], "unavailable");
        EXPECT_TRUE(body["data"].is_null());
        EXPECT_EQ(body["write_attempted"], false);
    }
}

// The Tempo List is read only in the interface languages it was measured in; the language is told by
// the menu bar's titles, and a menu bar that cannot be read names no language at all.
TEST(ProjectTempoMap, ReadOnlyInTheMeasuredInterfaceLanguages) {
    struct Case {
        const char* language;
        bool unreadableMenuBar;
        std::string refusedLocale; // empty: the map is answered
    };
    // Language codes given to the simulator differ from the locale named in the refusal, as with
    // "zh_TW" and "zh-TW". The last case repeats English with the menu bar unreadable: it must be
    // refused as "unknown", which shows that English is not assumed as a fallback.
    const Case cases[] = {
        {"en", false, ""}, {"ko", false, ""}, {"ja", false, "ja-JP"}, {"zh_TW", false, "zh-TW"}, {"en", true, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.unreadableMenuBar ? ", menu bar unreadable" : ""));
        SimLogic sim(scene(kProjectPath, openTempoList()));
        sim.app().setTranslator(AXLocalePolicy::labelTranslator());
        sim.app().setLanguage(c.language);
        // Only the read of AXMenuBar on the application element is made to fail. The app still
        // runs in English with its list open, so the refusal can come only from the language
        // check.
        if (c.unreadableMenuBar)
            sim.tree().forceStatus({platform::AXCall::copyAttributeValue, sim.app().applicationElement(), "AXMenuBar",
                                    platform::AXError::cannotComplete, {}});
        auto r = AccessibilityChannel::getTempoMap(*sim.logic, [] { return true; });
        if (c.refusedLocale.empty()) {
            ASSERT_TRUE(r.isSuccess()) << r.text;
            auto body = json::parse(r.text);
            EXPECT_EQ(body["projectFilePath"], kProjectPath);
            EXPECT_EQ(body["snapshot"]["reportedEventCount"], 2);
            continue;
        }
        auto body = refusal(r);
        EXPECT_EQ(body["reason"], "tempo_list_read_unavailable");
        EXPECT_EQ(body["hint"], "Tempo List is unmeasured for Logic UI locale '" + c.refusedLocale +
                                    "'; only en-US and ko-KR are allowed.");
        EXPECT_EQ(body["error"], "readback_unavailable");
        EXPECT_EQ(body["write_attempted"], false);
    }
}

// The scheme matches in either letter case, and the host may be absent, empty or "localhost".
// Escapes are decoded and a trailing slash is dropped, so "My%20Song.logicx/" gives "My
// Song.logicx", but the root stays "/". Another host, another scheme, a URL without a path and a
// bare path all give no value.
TEST(ProjectTempoMap, OnlyLocalFileURLsNameTheProject) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"file:///Users/me/Song.logicx", "/Users/me/Song.logicx"},
        {"file://localhost/Users/me/My%20Song.logicx/", "/Users/me/My Song.logicx"},
        {"file:///", "/"},
        {"FILE:///x.logicx", "/x.logicx"},
        {"file:/x.logicx", "/x.logicx"},
        {"file://server/Users/me/Song.logicx", std::nullopt},
        {"http://localhost/Song.logicx", std::nullopt},
        {"file://", std::nullopt},
        {"/Users/me/Song.logicx", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(ProjectTempoMap::localFilePath(url), path) << url;
}
