/*
 * Exercises an in-process MIDI bus and the conversion between MIDI 1 bytes and 32-bit Universal
 * MIDI Packet words. A client is created first, and its handle is then needed to make endpoints
 * and ports; those handles go into the property, send and connect calls. Failures come back as
 * status values. Callbacks are expected to have run by the time the call that triggers them
 * returns, so the tests read the captured vectors at once, without waiting.
 */
#include "Platform/MIDI/MIDIBus.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace corvane::platform;

TEST(MIDIBus, CreateEnumerateAndName) {
    MIDIBus bus;
    std::vector<MIDINotification> seen;
    // The observer is created before any endpoint so that it is notified of both.
    auto observer = bus.clientCreate("Observer", [&](const MIDINotification& n) { seen.push_back(n); });
    ASSERT_TRUE(observer);
    auto client = bus.clientCreate("Corvane", {});
    ASSERT_TRUE(client);
    auto src = bus.sourceCreate(*client, "Corvane-MIDI-Internal");
    auto dst = bus.destinationCreate(*client, "Corvane-KeyCmd-Internal", MIDIProtocol::midi1, {});
    ASSERT_TRUE(src && dst);
    ASSERT_EQ(bus.numberOfSources(), 1u);
    ASSERT_EQ(bus.numberOfDestinations(), 1u);
    EXPECT_EQ(bus.source(0), *src);
    EXPECT_EQ(bus.destination(0), *dst);
    // An index past the end gives 0, the null reference, and not an error.
    EXPECT_EQ(bus.source(1), 0u);
    EXPECT_EQ(bus.stringProperty(*src, midiproperty::name), "Corvane-MIDI-Internal");
    EXPECT_EQ(bus.stringProperty(*dst, midiproperty::displayName), "Corvane-KeyCmd-Internal");
    // Three failures are kept apart: the property exists but is not a string, the object lacks the
    // property, and the object itself does not exist.
    EXPECT_EQ(bus.stringProperty(*src, midiproperty::uniqueID).error(), MIDIStatus::wrongPropertyType);
    EXPECT_EQ(bus.stringProperty(*src, "model").error(), MIDIStatus::unknownProperty);
    EXPECT_EQ(bus.stringProperty(0xDEAD, midiproperty::name).error(), MIDIStatus::objectNotFound);
    // Two endpoints at two notifications each, objectAdded then setupChanged, make four. Creating
    // the second client adds none.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].kind, MIDINotificationKind::objectAdded);
    EXPECT_EQ(seen[0].object, *src);
    EXPECT_EQ(seen[1].kind, MIDINotificationKind::setupChanged);

    EXPECT_EQ(bus.setStringProperty(*src, midiproperty::name, "Renamed"), MIDIStatus::noError);
    EXPECT_EQ(bus.stringProperty(*src, midiproperty::name), "Renamed");
    EXPECT_EQ(seen.back().kind, MIDINotificationKind::propertyChanged);

    EXPECT_EQ(bus.endpointDispose(*src), MIDIStatus::noError);
    EXPECT_EQ(bus.numberOfSources(), 0u);
    // A disposed handle stays invalid, so disposing it twice is reported as an error.
    EXPECT_EQ(bus.endpointDispose(*src), MIDIStatus::unknownEndpoint);
    EXPECT_EQ(bus.clientDispose(*client), MIDIStatus::noError);
    // The destination was not disposed by hand; it went away with the client that owned it.
    EXPECT_EQ(bus.numberOfDestinations(), 0u);
    EXPECT_EQ(bus.sourceCreate(*client, "x").error(), MIDIStatus::invalidClient);
    bus.setServerAvailable(false);
    EXPECT_EQ(bus.clientCreate("late", {}).error(), MIDIStatus::serverStartErr);
}

TEST(MIDIBus, UniqueIDsAreDistinctAndConflictsAreRefused) {
    MIDIBus bus;
    auto client = bus.clientCreate("Corvane", {});
    std::set<std::int32_t> ids;
    std::vector<MIDIEndpointRef> eps;
    for (int i = 0; i < 8; ++i) {
        auto ep = bus.sourceCreate(*client, "S" + std::to_string(i));
        auto id = bus.integerProperty(*ep, midiproperty::uniqueID);
        ASSERT_TRUE(id);
        EXPECT_NE(*id, 0);
        ids.insert(*id);
        eps.push_back(*ep);
    }
    // Eight entries in the set mean that no ID was given out twice, since a set drops duplicates.
    EXPECT_EQ(ids.size(), 8u);
    auto other = *bus.integerProperty(eps[1], midiproperty::uniqueID);
    // The ID already belongs to eps[1], so the change is refused.
    EXPECT_EQ(bus.setIntegerProperty(eps[0], midiproperty::uniqueID, other), MIDIStatus::idNotUnique);
    EXPECT_EQ(bus.setIntegerProperty(eps[0], midiproperty::uniqueID, 123456), MIDIStatus::noError);
    EXPECT_EQ(bus.integerProperty(eps[0], midiproperty::uniqueID), 123456);
    EXPECT_EQ(bus.findByUniqueID(123456), eps[0]);
    EXPECT_EQ(bus.findByUniqueID(42).error(), MIDIStatus::objectNotFound);
    // Setting an endpoint's own ID again is no conflict.
    EXPECT_EQ(bus.setIntegerProperty(eps[0], midiproperty::uniqueID, 123456), MIDIStatus::noError);
}

TEST(MIDIBus, SendAndReceiveAsUniversalPackets) {
    MIDIBus bus;
    // Recording is switched on before the first send because the count at the end covers the whole
    // test.
    bus.setTrafficRecording(true);
    auto client = bus.clientCreate("App", {});
    std::vector<std::pair<MIDIEventList, MIDIEndpointRef>> atDestination, atPort;
    auto dst = bus.destinationCreate(*client, "Dest", MIDIProtocol::midi1,
                                     [&](const MIDIEventList& l, MIDIEndpointRef s) { atDestination.push_back({l, s}); });
    auto out = bus.outputPortCreate(*client, "Out");
    MIDIPacket noteOn{0, {0x90, 0x3C, 0x64}};
    ASSERT_EQ(bus.send(*out, *dst, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::noError);
    ASSERT_EQ(atDestination.size(), 1u);
    // The first hex digit, 2, marks a MIDI 1 channel voice message and the next, 0, is the group;
    // the three bytes 90 3C 64 follow, giving 0x20903C64.
    EXPECT_EQ(atDestination[0].first.packets[0].words, std::vector<std::uint32_t>{0x20903C64u});
    // A destination is passed where an output port is needed, so the handle is refused by kind.
    EXPECT_EQ(bus.send(*dst, *dst, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::invalidPort);

    auto src = bus.sourceCreate(*client, "Src");
    auto in = bus.inputPortCreate(*client, "In", MIDIProtocol::midi1,
                                  [&](const MIDIEventList& l, MIDIEndpointRef s) { atPort.push_back({l, s}); });
    EXPECT_EQ(bus.send(*out, *src, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::wrongEndpointType);
    // With no port connected the call still succeeds; the packet just reaches nobody.
    EXPECT_EQ(bus.received(*src, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::noError);
    EXPECT_TRUE(atPort.empty()); // not connected yet
    ASSERT_EQ(bus.portConnectSource(*in, *src), MIDIStatus::noError);
    EXPECT_EQ(bus.received(*src, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::noError);
    ASSERT_EQ(atPort.size(), 1u);
    EXPECT_EQ(atPort[0].second, *src);
    EXPECT_EQ(bus.portDisconnectSource(*in, *src), MIDIStatus::noError);
    EXPECT_EQ(bus.portDisconnectSource(*in, *src), MIDIStatus::noConnection);
    // The three entries are the send to the destination and both received calls, including the one
    // nobody heard. The two refused sends are not counted.
    EXPECT_EQ(bus.traffic().size(), 3u);
}

TEST(MIDIBus, MIDI1BytesAndUniversalPacketsConvertBothWays) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> words;
        std::vector<std::uint8_t> back; // empty: the same bytes
    };
    // In the second case 0x40 and 0x50 arrive without a status byte and reuse 0x90; converting
    // back writes the status out, so the bytes differ. In the last case F0 and F7 are dropped and
    // seven data bytes remain. A packet carries six at most, so 0x3016 starts the message with six
    // bytes and 0x3031 ends it with one, 07, the rest being zero. Four bytes fit in one complete
    // packet, 0x3004.
    const Case cases[] = {
        {{0x90, 0x3C, 0x64}, {0x20903C64u}, {}},
        {{0x90, 0x3C, 0x64, 0x40, 0x50}, {0x20903C64u, 0x20904050u}, {0x90, 0x3C, 0x64, 0x90, 0x40, 0x50}},
        {{0xC1, 0x05}, {0x20C10500u}, {}},
        {{0xBF, 0x07, 0x7F}, {0x20BF077Fu}, {}},
        {{0xE0, 0x00, 0x40}, {0x20E00040u}, {}},
        {{0xF8}, {0x10F80000u}, {}},
        {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, {0x30047F7Fu, 0x06020000u}, {}},
        {{0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7}, {0x30160102u, 0x03040506u, 0x30310700u, 0x00000000u}, {}},
    };
    for (const auto& c : cases) {
        auto words = umpWordsFromMIDI1Bytes(c.bytes);
        EXPECT_EQ(words, c.words);
        // The words just produced are the input here, so an error in the first conversion can make
        // this check fail as well.
        EXPECT_EQ(midi1BytesFromUMPWords(words), c.back.empty() ? c.bytes : c.back);
    }
}
