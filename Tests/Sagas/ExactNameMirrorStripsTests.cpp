// The mirror's population counts the Mixer's strips only while every child of the Mixer area has a
// readable role: a child whose role cannot be read may be a strip, so the population does not hold
// even where the strip count still agrees. The Mixer area here sits outside the window's header
// walk, so that only the strip read meets the unreadable role.

#include <gtest/gtest.h>

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;
using platform::AXCall;

struct StripAreaScene : AXFixture {
    const std::string document = "file:///Users/me/Song.logicx/";
    std::vector<AXElement> headers{node("AXLayoutItem"), node("AXLayoutItem")};
    AXElement list = node("AXList", {{"AXIdentifier", AXValue("Track Headers")}}, headers);
    AXElement window = node("AXWindow", {{"AXTitle", AXValue("Song - Tracks")}}, {list});
    std::vector<AXElement> strips{node("AXLayoutItem"), node("AXLayoutItem")};
    AXElement stray = node("AXGroup");
    AXElement mixer = node("AXGroup", {}, {strips[0], strips[1], stray});
    AXLogicProElements::Runtime logic;

    StripAreaScene() { logic.ax = runtime; }
    N::CoupledMirror mirror() const {
        auto bind = [&](std::size_t i) { return AXTrackBinding::Binding::make(window, headers[i], document, logic, headers); };
        N::CoupledMirror m{{bind(0), {window, mixer, strips[0], document}, "test"},
                           {}, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt};
        TrackState other;
        other.physicalBinding = bind(1);
        m.preservedTracks.push_back(other);
        ChannelStripState otherStrip;
        otherStrip.physicalBinding = AXMixerStripBinding::Binding{window, mixer, strips[1], document};
        m.preservedStrips.push_back(otherStrip);
        return m;
    }
};

TEST(MirrorStripPopulation, AChildWhoseRoleCannotBeReadFailsItWhileTheCountsAgree) {
    StripAreaScene s;
    EXPECT_TRUE(s.mirror().populationHolds(std::nullopt)) << "a readable child that is no strip is passed over";
    s.force(AXCall::copyAttributeValue, s.stray, "AXRole", -25204);
    EXPECT_FALSE(s.mirror().populationHolds(std::nullopt));
}

} // namespace
} // namespace corvane::testing
