#include "SimFixture.hpp"

#include <atomic>
#include <thread>

using namespace simtest;

// Readers, writers and event posters at once: the application, the tree and the desktop take their
// locks in one order only, so this finishes (a deadlock would hang the test run).
TEST_F(SimHostTest, ConcurrentReadsActionsAndEventsDoNotDeadlock) {
    AXElement bar = el("controlbar/position/bar");
    AXElement play = el("controlbar/play");
    AXElement stop = el("controlbar/stop");
    std::atomic<int> reads{0};
    std::thread reader([&] {
        for (int i = 0; i < 400; ++i) {
            if (tree().copyAttributeValue(bar, "AXValue")) ++reads;
            std::vector<std::string> names{"AXRole", "AXValue"};
            (void)tree().copyMultipleAttributeValues(bar, names, AXCopyMultipleOptions::none);
        }
    });
    std::thread presser([&] {
        for (int i = 0; i < 200; ++i) {
            tree().performAction(play, "AXPress");
            tree().performAction(stop, "AXPress");
        }
    });
    std::thread poster([&] {
        auto& events = *host->events();
        for (int i = 0; i < 200; ++i) {
            auto e = events.createKeyboardEvent(nullptr, keycode::c, true);
            events.post(EventTapLocation::hid, *e);
            (void)host->windowList()->copyWindowInfo(WindowListOption::onScreenOnly);
            (void)host->workspace()->frontmostApplication();
        }
    });
    reader.join();
    presser.join();
    poster.join();
    EXPECT_EQ(reads.load(), 400);
    EXPECT_FALSE(logic().snapshot().transport.playing);
    EXPECT_FALSE(logic().snapshot().transport.cycle); // toggled an even number of times
}
