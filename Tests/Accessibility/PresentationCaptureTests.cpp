// The presentation capture on a small window: which of the layout walk's Mixer-area candidates the
// population is bound to, what an empty walk says about the Mixer's visibility, and that only what
// both environment readings agree on (the interface language, Logic Pro's version and build) is kept.

#include <gtest/gtest.h>

#include "AXFixture.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing {
namespace {

using Ch = AccessibilityChannel;
using Host = ProcessUtils::LogicHostObservation;

// Logic Pro's main window with its title and document, an English menu bar, and a channel whose
// layout walk and host reading answer from the test.
struct PresentationWindow : AXFixture {
    // Held as a member, so the request is in place for the fixture's whole life, including the
    // reads made inside capture().
    corvane::testsupport::GateHoldingRequest census;
    AXElement window = node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")},
                                         {"AXDocument", AXValue("file:///home/user/Music/Demo.logicx")}});
    // Kept as a member, and declared before the menu bar that takes the items as children, so a
    // test can retitle these same items while a capture is running.
    std::vector<AXElement> menus{node("AXMenuBarItem", {{"AXTitle", AXValue("File")}}),
                                 node("AXMenuBarItem", {{"AXTitle", AXValue("Edit")}}),
                                 node("AXMenuBarItem", {{"AXTitle", AXValue("Track")}})};
    AXElement menuBar = node("AXMenuBar", {}, menus);
    AXLogicProElements::Runtime logic;
    Ch::PopulationReaders::StripLayout layout;
    // A reading beyond the end of this list is answered with nothing, so tests that leave it empty
    // run without any host information.
    std::vector<std::optional<Host>> hosts; // one per environment reading, in order
    std::size_t hostReadings = 0;
    std::function<void(std::size_t reading)> afterHostReading;

    PresentationWindow() {
        auto application = app();
        tree->setAttribute(application, "AXWindows", AXValue::elements({window}));
        tree->setAttribute(application, "AXMainWindow", AXValue(window));
        tree->setAttribute(application, "AXFocusedWindow", AXValue(window));
        tree->setAttribute(application, "AXMenuBar", AXValue(menuBar));
        logic = AXLogicProElements::Runtime::make([] { return std::optional<std::int32_t>(pid); }, runtime);
    }
    AXElement area(const std::string& role) { return node(role); }
    // Both element lists differ from one candidate to the next: one holds a newly made group, the
    // other includes the candidate's own element. Comparing the owners therefore also tells which
    // candidate was chosen.
    MixerAreaCandidate candidate(const AXElement& element, int strips, int children,
                                 std::optional<std::string> legacyRole = std::nullopt) {
        return {element, strips, children, {node("AXGroup")}, {window, element}, std::move(legacyRole)};
    }
    // Builds a channel over this fixture and runs one presentation read, with a probe that never
    // interrupts and a clock that stands still. A failed read is recorded as a test failure and
    // returned as nullopt, so the caller's own assertion then ends the test. The layout and hosts
    // must be set before the call.
    std::optional<SessionPopulationObservation::FreshPopulation> capture() {
        Ch::Runtime r;
        r.isLogicProRunning = [] { return true; };
        r.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(logic);
        r.population.stripLayout = [this](const AXElement&, const AXLogicProElements::Runtime&, const Ch::ExposurePtr&,
                                          const Ch::Probe&) -> Ch::Checked<Ch::PopulationReaders::StripLayout> {
            return layout;
        };
        r.population.observeHost = [this](std::int32_t) -> std::optional<Host> {
            // The count goes up before anything else, so the first reading has index 0 and
            // hostReadings ends as the number of readings made.
            const auto reading = hostReadings++;
            auto answer = reading < hosts.size() ? hosts[reading] : std::nullopt;
            // The answer is already chosen when the callback runs, so whatever the callback
            // changes affects only what is read after this point.
            if (afterHostReading) afterHostReading(reading);
            return answer;
        };
        Ch channel(r);
        auto captured = FreshPopulation::readPopulationPresentation(channel, [] { return false; }, [] { return 1.0e9; });
        EXPECT_TRUE(captured.has_value());
        return captured ? *captured : std::nullopt;
    }
};

TEST(PresentationCapture, TheMixerAreaIsTheLegacyGroupThenTheLegacyScrollAreaThenTheMostStrips) {
    struct Case {
        const char* name;
        // The candidates, in the walk's order, as (legacy role, strips, children).
        std::vector<std::tuple<std::optional<std::string>, int, int>> candidates;
        std::size_t chosen;
    };
    // A legacy role decides before any count. Among two groups the earlier wins with 1 strip
    // against 8. Without a legacy group or scroll area, strips are compared before children: 4
    // strips with 4 children beat 3 strips with 10. An AXList label gives no advantage, so its 2
    // strips lose to 3.
    const std::vector<Case> cases{
        {"a scroll area before a group", {{"AXScrollArea", 9, 9}, {"AXGroup", 1, 1}}, 1},
        {"a scroll area before an unlabelled area with more strips", {{std::nullopt, 9, 9}, {"AXScrollArea", 1, 1}}, 1},
        {"the first of two groups", {{"AXGroup", 1, 1}, {std::nullopt, 5, 5}, {"AXGroup", 8, 8}}, 0},
        {"the most strips", {{std::nullopt, 3, 10}, {std::nullopt, 4, 4}}, 1},
        {"equal strips, more children", {{std::nullopt, 4, 5}, {std::nullopt, 4, 6}}, 1},
        {"equal strips and children, the earlier", {{std::nullopt, 4, 6}, {std::nullopt, 4, 6}}, 0},
        {"another role counts as none", {{"AXList", 2, 2}, {std::nullopt, 3, 3}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresentationWindow w;
        // A candidate without a legacy role still needs an element, so it gets one with the role
        // AXLayoutArea while its legacy role stays empty.
        for (const auto& [role, strips, children] : c.candidates)
            w.layout.candidates.push_back(w.candidate(w.node(role.value_or("AXLayoutArea")), strips, children, role));
        auto population = w.capture();
        ASSERT_TRUE(population);
        ASSERT_TRUE(population->presentationBinding);
        const auto& chosen = w.layout.candidates.at(c.chosen);
        EXPECT_EQ(population->presentationBinding->mixer, std::optional<AXElement>(chosen.element));
        EXPECT_EQ(population->presentationBinding->mixerOwners, chosen.owners);
        ASSERT_TRUE(population->presentationObservation);
        // A chosen area is itself the evidence that the Mixer is visible, whichever rule picked
        // it.
        EXPECT_EQ(population->presentationObservation->mixerVisible, std::optional<bool>(true));
    }
}

TEST(PresentationCapture, WithoutACandidateTheMixerIsHiddenOnlyWhenTheWalkWasComplete) {
    // A walk that stopped early may have missed the Mixer, so finding no candidate proves nothing
    // and the visibility stays absent. After a complete walk the same empty list means false. The
    // binding has no area and no owners either way.
    for (bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "the walk was cut short" : "the walk was complete");
        PresentationWindow w;
        w.layout.cutShort = cutShort;
        auto population = w.capture();
        ASSERT_TRUE(population && population->presentationBinding && population->presentationObservation);
        EXPECT_FALSE(population->presentationBinding->mixer);
        EXPECT_TRUE(population->presentationBinding->mixerOwners.empty());
        EXPECT_EQ(population->presentationObservation->mixerVisible,
                  cutShort ? std::nullopt : std::optional<bool>(false));
    }
}

TEST(PresentationCapture, OnlyWhatBothEnvironmentReadingsAgreeOnIsKept) {
    const Host build1{"11.1", "6012"};
    struct Case {
        const char* name;
        std::vector<std::optional<Host>> hosts;
        bool localeChangesBetween; // the menu bar reads German at the second reading
        std::optional<Host> host;
        std::optional<std::string> locale;
    };
    // The host is kept or dropped as a whole: 11.1 with another build loses the version too,
    // although both readings agree on it. A build missing both times is still agreement and is
    // kept as it is. Host and language are judged separately, so the last row keeps the host and
    // loses only the language.
    const std::vector<Case> cases{
        {"both agree", {build1, build1}, false, build1, "en-US"},
        {"another build the second time", {build1, Host{"11.1", "6013"}}, false, std::nullopt, "en-US"},
        {"another version the second time", {build1, Host{"11.2", "6012"}}, false, std::nullopt, "en-US"},
        {"the build read only once", {build1, Host{"11.1", std::nullopt}}, false, std::nullopt, "en-US"},
        {"no build either time", {Host{"11.1", std::nullopt}, Host{"11.1", std::nullopt}}, false,
         Host{"11.1", std::nullopt}, "en-US"},
        {"the host read only the first time", {build1, std::nullopt}, false, std::nullopt, "en-US"},
        {"the language changed between", {build1, build1}, true, build1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresentationWindow w;
        w.hosts = c.hosts;
        if (c.localeChangesBetween)
            w.afterHostReading = [&w](std::size_t reading) {
                // The titles change once, after the first host reading. The expected empty
                // language relies on the first reading having taken the menu titles before it
                // asked for the host; otherwise both readings would see the German titles and
                // agree.
                if (reading != 0) return;
                const std::vector<std::string> german{"Ablage", "Bearbeiten", "Spur"};
                for (std::size_t i = 0; i < w.menus.size(); ++i)
                    w.tree->setAttribute(w.menus[i], "AXTitle", AXValue(german[i]));
            };
        auto population = w.capture();
        ASSERT_TRUE(population && population->presentationBinding && population->presentationObservation);
        EXPECT_EQ(w.hostReadings, 2u) << "read once per proof of the window";
        EXPECT_EQ(population->hostObservation, c.host);
        // The observation and the binding both carry the language, and both must drop it when the
        // readings differ.
        EXPECT_EQ(population->presentationObservation->uiLocale, c.locale);
        EXPECT_EQ(population->presentationBinding->uiLocale, c.locale);
    }
}

} // namespace
} // namespace corvane::testing
