#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MixerNavigation/MixerNavigationFixture.hpp"

namespace corvane::mixernavtest {
namespace {

// The association's least interface: it answers whether the pair is its retained original track.
struct FakeAssociation : AccessibilityChannel::HeldSelectionAssociation {
    bool retained = true;
    int asked = 0;
    bool matchesRetainedOriginalTrack(const Pair&) override {
        ++asked;
        return retained;
    }
};

struct FocusCase {
    MixerSim s;
    std::shared_ptr<MixerNavigation> nav;
    std::shared_ptr<PassiveHeaderReadFocus> header = std::make_shared<PassiveHeaderReadFocus>();
    std::optional<AccessibilityChannel::HeldSelectionAssociation::Pair> pair;
    FakeAssociation association;

    FocusCase() {
        s.mutate([](simlogic::Model& m) { m.windows.mixer = true; });
        nav = s.acquireMixer();
        auto m = s.model();
        const auto& track = m.tracks.front();
        const AXElement headerElement = s.element("track/" + std::to_string(track.id));
        header->window = nav->window;
        header->document = nav->document;
        header->focus = nav->focus;
        header->header = headerElement;
        pair = AccessibilityChannel::HeldSelectionAssociation::Pair{AXTrackBinding::Binding(nav->window, headerElement, nav->document, s.logic, nullptr, nullptr),
                AXMixerStripBinding::Binding{nav->window, s.element("mixer"),
                                             s.element("mixer/strip/" + std::to_string(track.id)), nav->document},
                "test"};
    }
    std::optional<std::vector<AXMixerStripBinding::Binding>> run() {
        return nav->acquireMixerFocus(header, association, *pair, nullptr, &s.mouse, {}, {});
    }
};

TEST(MixerFocusAcquisition, PreconditionsRefuseWithNothingChanged) {
    struct Case {
        const char* name;
        std::function<void(FocusCase&)> arrange;
    };
    const std::vector<Case> cases = {
        {"the navigation already opened a menu", [](FocusCase& f) { f.nav->effects.navigationPerformed = true; }},
        {"the header focus is not the captured focus",
         [](FocusCase& f) { f.header->focus = f.s.element("tracks/vscroll"); }},
        {"the header focus is on another header than the pair's",
         [](FocusCase& f) { f.header->header = f.s.element("tracks/contents"); }},
        {"the header focus no longer proves", [](FocusCase&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FocusCase f;
        ASSERT_TRUE(f.nav);
        const auto effects = f.nav->effects;
        c.arrange(f);
        const bool performed = f.nav->effects.navigationPerformed;
        EXPECT_FALSE(f.run());
        EXPECT_EQ(f.nav->effects.navigationPerformed, performed);
        EXPECT_EQ(f.nav->effects.attempted, effects.attempted) << "no focus write, no click";
        EXPECT_FALSE(f.nav->effects.reason);
        EXPECT_EQ(f.association.asked, 0);
        EXPECT_EQ(*f.s.clicks, 0);
        EXPECT_FALSE(f.s.model().mixer.focusedStrip);
    }
}

} // namespace
} // namespace corvane::mixernavtest
