// The completion of a verified operation on a simulated Logic Pro: which answers it stands by and
// which it replaces once the acquisition and the core are done, and the editors it closes last.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Plugins/VerifiedOperationDriver.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Plugins/EditorOpeningFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using nlohmann::json;

// What a read or write that went through its closing steps answered.
std::pair<std::string, bool> completionClosedAnswer() {
    // The two keys that matter later are `observed_raw`, which must vanish when a read's answer is
    // replaced, and `editor_close_observed`, which must survive the replacement. The `false` marks
    // the answer as no error.
    return {HonestContract::encodeVerifiedV2(json{{"operation", "logic_plugins.get_param_verified"},
                                                  {"observed_raw", 0.2},
                                                  {"editor_close_observed", true},
                                                  {"write_attempted", false}}),
            false};
}

// Every row hands the completion the same closed answer, so a different result can come only from
// the access kind, the context or the change made to the model.
TEST(VerifiedCompletion, OnlyAReadWhoseTargetNoLongerHoldsLosesItsAnswer) {
    using Kind = VerifiedParameterAccess::Kind;
    using Change = std::function<void(simlogic::Model&, std::uint64_t)>;
    // `renamed` touches the track and ignores the id. `replaced` finds the strip by track id and
    // swaps insert 1, the insert that `held` is taken for below.
    const Change renamed = [](simlogic::Model& m, std::uint64_t) { m.tracks[0].name = "Lead"; };
    const Change replaced = [](simlogic::Model& m, std::uint64_t t) { m.mixer.slots[t].inserts[1].name = "Gain"; };
    struct Case {
        const char* name;
        Kind access;
        bool controlsViewKind;
        bool contextCurrent; // the read's own test at the end
        bool contextEnded;   // set during the acquisition
        Change change;
        const char* error;   // none: the closed answer stands
    };
    // The second and third rows differ only in `controlsViewKind`: after the same rename the
    // slider read keeps its answer and the Controls-view read loses it. The last row combines an
    // ended context with a rename and still keeps its answer, because a write may already have
    // changed the plug-in.
    const std::vector<Case> cases{
        {"a Controls-view read, nothing changed", Kind::read, true, true, false, {}, nullptr},
        {"a slider read after the track was renamed", Kind::read, false, true, false, renamed, nullptr},
        {"a Controls-view read after the track was renamed", Kind::read, true, true, false, renamed,
         "stale_target_reference"},
        {"a Controls-view read whose insert now holds another plug-in", Kind::read, true, true, false, replaced,
         "stale_target_reference"},
        {"a Channel EQ read whose context no longer holds", Kind::readEQState, false, false, false, {},
         "stale_target_reference"},
        {"a read whose context ended during the acquisition", Kind::read, false, true, true, {},
         "window_identity_unresolved"},
        {"a write whose context ended", Kind::write, false, true, true, renamed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        VerifiedCompletion completion;
        completion.operationName = "logic_plugins.get_param_verified";
        // This result reaches the completion only through the two read accesses. `write()` takes
        // no context test, so `contextCurrent` has no effect in the write row.
        const bool current = c.contextCurrent;
        auto context = [current] { return current; };
        completion.access = c.access == Kind::write         ? VerifiedParameterAccess::write()
                            : c.access == Kind::readEQState ? VerifiedParameterAccess::readEQState(context)
                                                            : VerifiedParameterAccess::read(context);
        // The Channel EQ row leaves this unset, so its refusal must come from its context test,
        // which answers false.
        if (c.controlsViewKind) completion.controlsViewKind = ControlsViewParameterReader::NumericDisplay{};
        completion.held = sim.held(1, kCompressor);
        completion.runtime = sim.logic;
        // The change is made after `held` was taken, so the completion meets an application that
        // has moved on from its target. The track id is read in the capture, before `mutate` runs
        // the change.
        if (c.change) sim.app().mutate([&, t = sim.trackId()](simlogic::Model& m) { c.change(m, t); });
        VerifiedRequestCells cells;
        cells.contextEnded = c.contextEnded;

        const auto closed = completionClosedAnswer();
        auto [text, isError] = completeVerifiedOperation(closed, completion, cells);
        // A null `error` means the closed text must come back unchanged, character for character.
        if (!c.error) {
            EXPECT_EQ(text, closed.first);
            EXPECT_FALSE(isError);
            continue;
        }
        EXPECT_TRUE(isError);
        // With exceptions off, text that is not JSON gives a discarded value. The assertion below
        // then prints the text instead of the parse throwing.
        auto j = json::parse(text, nullptr, false);
        ASSERT_TRUE(j.is_object()) << text;
        EXPECT_EQ(j["state"], "C") << text;
        EXPECT_EQ(j["error"], c.error) << text;
        EXPECT_FALSE(j.contains("observed_raw")) << "no read value survives: " << text;
        EXPECT_EQ(j["editor_close_observed"], true) << "the cleanup evidence is kept: " << text;
        EXPECT_TRUE(sim.actions->empty()) << "nothing was pressed";
    }
}

// An editor the request opened and still lists is closed once, after the answer was decided.
TEST(VerifiedCompletion, AnEditorStillListedAsOpenedIsClosedOnce) {
    OpenerSim sim;
    // The key returned here names the editor in the simulated application. It serves both to find
    // the element and to recognise the press that closes it.
    const std::string key = sim.openEditor(1);
    VerifiedCompletion completion;
    completion.operationName = "logic_plugins.set_param_verified";
    completion.access = VerifiedParameterAccess::write();
    completion.held = sim.held(1, kCompressor);
    completion.runtime = sim.logic;
    VerifiedRequestCells cells;
    // Listing the element makes this editor the request's own to close, which the completion does
    // although the answer is a write's and stands as it was.
    cells.openedEditors = {sim.el(key)};
    const auto closed = completionClosedAnswer();
    auto [text, isError] = completeVerifiedOperation(closed, completion, cells);
    EXPECT_EQ(text, closed.first);
    EXPECT_FALSE(isError);
    EXPECT_EQ(sim.editorCount(), 0u);
    // Comparing the whole list rather than searching it proves both that the close button was
    // pressed and that nothing else was, a second close included.
    EXPECT_EQ(sim.presses(), std::vector<std::string>{key + "/close"});
    // The completion changes the caller's cells, and a closed editor must not stay listed there.
    EXPECT_TRUE(cells.openedEditors.empty());
}

} // namespace
} // namespace corvane::openertest
