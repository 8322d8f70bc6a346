// A simulated host that serves for hours keeps no records for tests unless a test turns them on:
// what it was asked to do while they were off is gone, and reading a record then is refused.

#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane::platform;
using namespace corvane::simlogic;

namespace {

// One round of the work a served request does: a key posted to Logic Pro, an Accessibility read, a
// script, a MIDI message from another client's source and a dialog button press.
struct Work {
    SimulatedHost& host;
    MIDIEndpointRef source = 0;

    explicit Work(SimulatedHost& h) : host(h) {
        auto client = host.midi()->clientCreate("Corvane", {});
        source = host.midi()->sourceCreate(*client, "Corvane-Scripter-Internal").value_or(0);
    }
    void once() {
        const auto pid = host.logic()->pid();
        auto down = host.events()->createKeyboardEvent(nullptr, keycode::space, true);
        host.events()->postToPid(pid, *down);
        (void)host.accessibility()->copyAttributeValue(host.logic()->applicationElement(), "AXRole");
        const std::vector<std::string> args{"-e", "tell application id \"com.apple.logic10\" to get name"};
        (void)host.scriptInterpreter()->run(args, std::nullopt, std::chrono::milliseconds(1000));
        MIDIPacket packet{0, {0xBF, 0x66, 0x40}};
        host.midi()->received(source, std::span<const MIDIPacket>(&packet, 1));
        Dialog alert;
        alert.title = "Alert";
        alert.buttons = {"OK"};
        alert.defaultButton = "OK";
        host.logic()->showDialog(alert);
        auto ret = host.events()->createKeyboardEvent(nullptr, keycode::returnKey, true);
        host.events()->postToPid(pid, *ret);
    }
};

// Every record the host keeps for tests, read; each read throws while recording is off.
struct Records {
    std::size_t posted, received, dialogs, midi, scripts, calls, traffic;
};
Records read(SimulatedHost& host) {
    return {host.desktop()->postedEvents().size(), host.logic()->receivedEvents().size(),
            host.logic()->dialogButtonLog().size(), host.logic()->receivedMIDI().size(),
            host.osascript()->scripts().size(),      host.tree()->calls().size(),
            host.midiBus()->traffic().size()};
}

} // namespace

TEST(SimulatedHostRecording, OffByDefaultKeepsNothingAndRefusesReads) {
    SimulatedHost host(demoScene());
    Work work(host);
    for (int i = 0; i < 50; ++i) work.once();
    EXPECT_EQ(host.logic()->snapshot().dialogs.size(), 0u) << "the work did not run";

    EXPECT_THROW(host.desktop()->postedEvents(), std::logic_error);
    EXPECT_THROW(host.logic()->receivedEvents(), std::logic_error);
    EXPECT_THROW(host.logic()->dialogButtonLog(), std::logic_error);
    EXPECT_THROW(host.logic()->receivedMIDI(), std::logic_error);
    EXPECT_THROW(host.osascript()->scripts(), std::logic_error);
    EXPECT_THROW(host.tree()->calls(), std::logic_error);
    EXPECT_THROW(host.midiBus()->traffic(), std::logic_error);

    // Turned on afterwards: nothing of the earlier work was kept.
    host.setTestRecording(true);
    auto before = read(host);
    EXPECT_EQ(before.posted + before.received + before.dialogs + before.midi + before.scripts + before.calls +
                  before.traffic,
              0u);

    work.once();
    auto after = read(host);
    EXPECT_EQ(after.posted, 2u);
    EXPECT_EQ(after.received, 2u);
    EXPECT_EQ(after.dialogs, 1u);
    EXPECT_EQ(after.midi, 1u);
    EXPECT_EQ(after.scripts, 1u);
    EXPECT_GE(after.calls, 1u);
    EXPECT_EQ(after.traffic, 1u);

    // And off again drops them.
    host.setTestRecording(false);
    EXPECT_THROW(host.desktop()->postedEvents(), std::logic_error);
}

TEST(SimulatedHostRecording, ActivationRequestsKeepTheLastFewHundred) {
    SimulatedHost host(demoScene());
    const auto pid = host.logic()->pid();
    for (int i = 0; i < 1000; ++i) host.workspace()->activate(i == 999 ? 101 : pid, ActivationOptions::none);
    auto requests = host.desktop()->activationRequests();
    ASSERT_EQ(requests.size(), 256u);
    EXPECT_EQ(requests.back(), 101);
    EXPECT_EQ(requests.front(), pid);
}
