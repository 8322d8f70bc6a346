// The bus loop and receiver check against the simulated Mixer: a loop through aux strips, no
// receiver, an unreadable strip on the way, the receivers list. The check reads only.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/BusLoopCheck.hpp"
#include "Mixer/MixerFixture.hpp"

namespace corvane::mixertest {
namespace {

using AC = AccessibilityChannel;
using simlogic::TrackType;

// One strip of a scene. Its position in the list becomes the strip index that the check reports,
// so the order of entries matters. The constructor gives the last two arguments defaults, which
// lets a table entry stop after the output.
struct Strip {
    Strip(std::string n, TrackType t, std::string in, std::string out, bool cannotRead = false,
          std::optional<std::string> occupied = std::nullopt)
        : name(std::move(n)), type(t), input(std::move(in)), output(std::move(out)), unreadable(cannotRead),
          send(std::move(occupied)) {}
    std::string name;
    TrackType type;
    std::string input;  // "" : the track type's default
    std::string output; // "" : the track type's default
    bool unreadable;
    std::optional<std::string> send; // an occupied send slot's destination
};

// Builds a scene whose Mixer holds exactly the listed strips, in list order. It takes two passes
// because routing, faults and send slots are keyed by track id, and the second pass needs the ids
// that assignIds gives once the tracks are in place. An empty input or output writes no routing
// entry.
simlogic::Model busScene(const std::vector<Strip>& strips) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    for (const auto& s : strips) {
        simlogic::Track t;
        t.name = s.name;
        t.type = s.type;
        m.tracks.push_back(t);
    }
    m.assignIds();
    m.windows.mixer = true;
    for (std::size_t i = 0; i < strips.size(); ++i) {
        const auto id = m.tracks[i].id;
        if (!strips[i].input.empty()) m.mixer.routing[id].input = strips[i].input;
        if (!strips[i].output.empty()) m.mixer.routing[id].output = strips[i].output;
        // A strip whose children do not read cannot show its input slot. The cases expect such a
        // strip to be named with input as the unread part.
        if (strips[i].unreadable) m.mixer.faults.push_back({simlogic::MixerFaultKind::childrenUnreadable, id});
        if (strips[i].send) m.mixer.slots[id].sends = {simlogic::SimSend{*strips[i].send, 0, "", false}};
    }
    return m;
}

struct BusCheck {
    SimMixer s;
    std::vector<AXElement> strips;
    explicit BusCheck(const std::vector<Strip>& list) : s(busScene(list)) {
        auto area = AXLogicProElements::findMixerGroup(s.window(), s.logic->ax, false);
        EXPECT_EQ(area.kind, Kind::found);
        // A failed lookup falls back to an empty element and an empty list, so construction goes
        // on and the size check below records the failure instead of dereferencing an empty
        // optional.
        auto children = AXLogicProElements::readChildren(area.mixer.value_or(AXElement()), s.logic->ax);
        strips = AXLogicProElements::filterLayoutItems(children.value_or(std::vector<AXElement>{}), s.logic->ax).items;
        EXPECT_EQ(strips.size(), list.size());
    }
};

// The check follows the bus from strip to strip: whoever reads it is a receiver, and that
// receiver's output is the next bus. With the source reading Bus 5 and asked for Bus 7, Aux A
// turns 7 into 8 and Aux B turns 8 into 5, which is the source's own input, so the assignment is
// refused. With Aux B going to the stereo output, the walk ends there and receiver 1 is reported.
TEST(BusLoopCheck, RefusalsAndReceivers) {
    using FE = HonestContract::FailureError;
    // A refused case compares code, message and details; an accepted one compares the receivers
    // instead, so its code and empty message play no part.
    struct Case {
        const char* name;
        std::vector<Strip> strips; // the written strip is the first
        std::int64_t bus;
        bool refused;
        FE code;
        std::string message;
        json details;
        std::vector<std::size_t> receivers;
    };
    // src reads a bus, so a loop is possible and an unread strip or an occupied send on the path
    // causes a refusal. plain reads no bus, so no loop can close through it, and an unread strip
    // is at most listed in the details of a missing receiver.
    const Strip src{"Src", TrackType::audio, "Bus 5", ""};
    const Strip plain{"Src", TrackType::audio, "", ""};
    const std::vector<Case> cases = {
        {"asked for the bus it reads",
         {src, {"Aux A", TrackType::aux, "Bus 5", "Stereo Output"}},
         5, true, FE::routingCycle,
         "This strip reads Bus 5 as its input, and that is the bus it was asked to output to, so the assignment would "
         "close a loop",
         {{"input_bus", 5}}, {}},
        {"a loop through two aux strips",
         {src, {"Aux A", TrackType::aux, "Bus 7", "Bus 8"}, {"Aux B", TrackType::aux, "Bus 8", "Bus 5"}},
         7, true, FE::routingCycle,
         "This strip reads Bus 5 as its input, and Bus 7 reaches Bus 5 through the strips that receive it, so the "
         "assignment would close a loop",
         {{"input_bus", 5}}, {}},
        {"a path that ends at the stereo output",
         {src, {"Aux A", TrackType::aux, "Bus 7", "Bus 8"}, {"Aux B", TrackType::aux, "Bus 8", "Stereo Output"}},
         7, false, FE::routingCycle, "", json(), {1}},
        {"a bus visited twice ends the walk",
         {src, {"Aux A", TrackType::aux, "Bus 7", "Bus 8"}, {"Aux B", TrackType::aux, "Bus 8", "Bus 7"}},
         7, false, FE::routingCycle, "", json(), {1}},
        {"no receiver",
         {plain, {"Aux A", TrackType::aux, "Bus 2", ""}},
         9, true, FE::busHasNoReceiver,
         "No other strip in the Mixer reads Bus 9 as its input. Logic creates an aux when a strip is sent to an unused "
         "bus, and this operation may not create one (#967)",
         {{"bus", 9}, {"strips_with_input_not_read", json::array()}}, {}},
        {"no receiver, two strips unread",
         {plain, {"A", TrackType::aux, "Bus 2", "", true}, {"B", TrackType::aux, "Bus 3", "", true}},
         9, true, FE::busHasNoReceiver,
         "No other strip in the Mixer reads Bus 9 as its input. Logic creates an aux when a strip is sent to an unused "
         "bus, and this operation may not create one (#967)",
         {{"bus", 9}, {"strips_with_input_not_read", {1, 2}}}, {}},
        {"one strip's input unreadable while this strip reads a bus",
         {src, {"A", TrackType::aux, "Bus 7", ""}, {"B", TrackType::aux, "Bus 3", "", true},
          {"C", TrackType::aux, "Bus 4", "", true}},
         7, true, FE::routingDependencyUnknown,
         "This strip reads a bus as its input, and the strip at index 2, which the check had to follow from Bus 7, did "
         "not say where its signal goes (input). A loop cannot be ruled out",
         {{"dependency_strip", 2}, {"dependency_unread", "input"}}, {}},
        {"an occupied send on the path",
         {src, {"Aux A", TrackType::aux, "Bus 7", "Stereo Output", false, "Bus 9"}},
         7, true, FE::routingDependencyUnknown,
         "This strip reads a bus as its input, and the strip at index 1, which the check had to follow from Bus 7, did "
         "not say where its signal goes (send). A loop cannot be ruled out",
         {{"dependency_strip", 1}, {"dependency_unread", "send"}}, {}},
        {"this strip's own input unread",
         {{"Src", TrackType::audio, "", "", true}, {"Aux A", TrackType::aux, "Bus 7", ""}},
         7, true, FE::routingDependencyUnknown, "This strip's input did not read. A loop cannot be ruled out",
         {{"dependency_strip", 0}, {"dependency_unread", "input"}}, {}},
        {"receivers in order, unread strips not reported",
         {plain, {"A", TrackType::aux, "Bus 7", ""}, {"B", TrackType::aux, "", "", true},
          {"C", TrackType::aux, "Bus 7", ""}},
         7, false, FE::routingCycle, "", json(), {1, 3}},
    };
    for (const auto& c : cases) {
        BusCheck f(c.strips);
        const auto pressesBefore = f.s.presses();
        // The 0 is the index of the written strip, matching the rule that it comes first in the
        // list; receivers are indexes into the same list.
        auto check = AC::checkBusLoopAndReceiver(c.bus, 0, f.strips, f.s.logic->ax);
        EXPECT_EQ(check.refused, c.refused) << c.name << ": " << check.message;
        EXPECT_EQ(f.s.presses(), pressesBefore) << c.name << ": the check reads only";
        if (c.refused) {
            EXPECT_EQ(check.code, c.code) << c.name;
            EXPECT_EQ(check.message, c.message) << c.name;
            EXPECT_EQ(check.details, c.details) << c.name;
        } else {
            EXPECT_EQ(check.receivers, c.receivers) << c.name;
        }
    }
}

// The first two arguments bound the search, and the result gives positions in the whole list, not
// offsets from the start: starting at 1, the second a is still reported as 2. A bound of 9 on
// three strips is accepted and yields just position 1 for b.
TEST(BusLoopCheck, PositionsOfElement) {
    TreeFixture f;
    auto a = f.node("AXLayoutItem"), b = f.node("AXLayoutItem");
    const std::vector<AXElement> strips{a, b, a};
    EXPECT_EQ(AC::positionsOfElement(0, 3, strips, a), (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(AC::positionsOfElement(1, 3, strips, a), (std::vector<std::size_t>{2}));
    EXPECT_EQ(AC::positionsOfElement(0, 9, strips, b), (std::vector<std::size_t>{1}));
}

} // namespace
} // namespace corvane::mixertest
