// The simulated regions on their own: the track content's layout area names its selected regions in
// AXSelectedChildren, unless the scene arms the fault that leaves them out (each region's own
// AXSelected still reads true).

#include "SimFixture.hpp"

namespace simtest {
namespace {

class RegionsModule : public SimHostTest {
  protected:
    void startWith(bool unlisted) {
        auto m = loadScene(std::string(R"({"tracks": [{"name": "Keys", "type": "software_instrument"}],
            "regions": {"items": [{"track": "Keys", "name": "Chords", "start": 1, "end": 3, "selected": true},
                                  {"track": "Keys", "name": "Fill", "start": 4, "end": 5}],
                        "faults": {"selectionUnlisted": )") +
                           (unlisted ? "true" : "false") + "}}}");
        ASSERT_TRUE(m) << m.error().message;
        ASSERT_EQ(m->regions.faults.selectionUnlisted, unlisted);
        start(*m);
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const auto& e : attr("regions/area", "AXSelectedChildren").elementArray().value_or(std::vector<AXElement>{}))
            out.push_back(logic().keyOf(e).value_or("?"));
        return out;
    }
    std::string chords() { return "region/" + std::to_string(logic().snapshot().regions.items.front().id); }
};

TEST_F(RegionsModule, TheLayoutAreaListsItsSelectedRegionsUnlessArmedNotTo) {
    startWith(false);
    EXPECT_EQ(listed(), std::vector<std::string>{chords()});
    startWith(true);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(attr(chords(), "AXSelected").boolean(), true) << "the region itself still reads selected";
}

} // namespace
} // namespace simtest
