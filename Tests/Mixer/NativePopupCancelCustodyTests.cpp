// The native output pop-up of a No Output strip is cancelled only while custody still holds right
// before the AXCancel: a change that lands while its action names are read leaves it alone.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

// Cancels a native output pop-up through a runtime whose action-name readers are wrapped, so that
// the scene changes at the very moment the pop-up's actions are read. The pop-up is opened and
// custody confirmed first, then the cancel runs. It must answer couldNotBeDismissed, and the
// simulator's record of actions has to stay as it was before the call.
TEST(NativePopupCancel, CustodyLostWhileTheActionsAreReadSendsNoCancel) {
    struct Case {
        const char* name;
        std::function<void(PopupSim&)> change;
    };
    const std::vector<Case> cases{
        {"the output slot rebuilt",
         [](PopupSim& f) {
             auto key = f.s.app().keyOf(f.slot);
             ASSERT_TRUE(key);
             f.s.app().replace(*key);
         }},
        {"another project document in the window",
         [](PopupSim& f) { f.s.app().mutate([](simlogic::Model& m) { m.project.path = "/tmp/corvane-other/Other.logicx"; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PopupSim f({"No Output"});
        f.press();
        auto popup = f.native();
        ASSERT_TRUE(popup);
        ASSERT_EQ(f.popupWindows(), 1);
        auto runtime = *f.s.logic;
        bool changed = false;
        auto wrap = [&](auto read) {
            return [&, read](const AXElement& e) {
                auto names = read(e);
                if (e == popup->root && !changed) {
                    // The flag is set before the change runs, so a further read of the same pop-up
                    // does not change the scene twice.
                    changed = true;
                    c.change(f);
                }
                return names;
            };
        };
        // Either reader may be the one the cancel uses, so each that is set gets wrapped; an unset
        // one stays empty.
        if (runtime.ax.actionNamesResult) runtime.ax.actionNamesResult = wrap(runtime.ax.actionNamesResult);
        if (runtime.ax.actionNames) runtime.ax.actionNames = wrap(runtime.ax.actionNames);
        auto custody = f.custody(popup->root, false, popup);
        custody.runtime = runtime;
        ASSERT_TRUE(AC::outputPopupCustodyHolds(custody)) << "custody holds until the actions are read";
        const auto before = f.actions();
        EXPECT_EQ(AC::cancelNativeOutputPopup(runtime, custody), DismissOutcome::couldNotBeDismissed(1, 1));
        EXPECT_TRUE(changed) << "the action names were read";
        EXPECT_EQ(f.actions(), before) << "no AXCancel without custody";
    }
}

} // namespace
} // namespace corvane::mixertest
