// What the verified plug-in operations meet in the simulated application, module by module: a
// header selection that shows late or never, the Mixer's key X and View item, an occupied insert
// labelled like an empty one, and a menu that AXCancel leaves open.

#include "SimFixture.hpp"

namespace simtest {
namespace {

class HeaderSelectionReadback : public SimHostTest {
  protected:
    // Selects the track through the rail, as a selection write does.
    void selectThroughRail(const std::string& name) {
        ASSERT_EQ(tree().setAttributeValue(el("rail"), "AXSelectedChildren", AXValue::elements({el(trackKey(name))})),
                  AXError::success);
    }
    std::vector<bool> reads(const std::string& name, int count) {
        std::vector<bool> out;
        for (int i = 0; i < count; ++i) out.push_back(attr(trackKey(name), "AXSelected").boolean().value_or(false));
        return out;
    }
};

TEST_F(HeaderSelectionReadback, ShowsAfterTheGivenReadsOrNever) {
    struct Case {
        int lag;
        std::vector<bool> seen;
    };
    for (const Case& c : {Case{0, {true, true, true, true}}, Case{2, {false, false, true, true}},
                          Case{-1, {false, false, false, false}}}) {
        SCOPED_TRACE(c.lag);
        start(demoScene());
        logic().mutate([&](Model& m) { m.ui.headerSelectionReadLag = c.lag; });
        selectThroughRail("Keys");
        EXPECT_EQ(reads("Keys", 4), c.seen);
        EXPECT_EQ(reads("Bass", 1), std::vector<bool>{false}) << "an unselected header never reads selected";
    }
}

TEST_F(HeaderSelectionReadback, ASelectionMadeAgainCountsAfresh) {
    logic().mutate([](Model& m) { m.ui.headerSelectionReadLag = 1; });
    selectThroughRail("Keys");
    EXPECT_EQ(reads("Keys", 2), (std::vector<bool>{false, true}));
    selectThroughRail("Bass");
    EXPECT_EQ(reads("Keys", 1), std::vector<bool>{false});
    selectThroughRail("Keys");
    EXPECT_EQ(reads("Keys", 2), (std::vector<bool>{false, true})) << "the selection lags again once it moved away";
}

} // namespace
} // namespace simtest
