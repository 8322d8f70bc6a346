/*
 * Drives the MCU and key-command transports, the feedback decoder, the packet sink and the write
 * checkpoint without a MIDI service. A fake port manager hands out endpoint numbers and keeps the
 * read handler it was given, so a test delivers incoming packets by calling that handler itself.
 * Outgoing bytes, warnings and trace text are collected in the fixture, through closures that
 * capture it by pointer. The transports are locals of the test bodies, so they end before the
 * fixture those closures point to.
 */
#include "Corvane/Core/Host/ProductionMIDITransports.hpp"

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace corvane;

namespace {

// An in-process port manager: hands out pairs by name, remembers the read handler, can be made to fail.
struct FakePortManager : VirtualPortManaging {
    // Keyed by port name, so asking again for a name gives back the first pair with the same
    // endpoints.
    std::map<std::string, MIDIPortPair> pairs;
    MIDIReadHandler readHandler;
    // Works once: create clears it as it fails, so the next call succeeds unless a test sets it
    // again.
    std::optional<MIDITransportError> failNext;
    int creations = 0;
    MIDIEndpointRef nextEndpoint = 100;

    std::expected<MIDIPortPair, MIDITransportError> create(const std::string& name, MIDIPortMode mode) {
        // Counts every attempt, also one that fails or finds an existing pair, so an unchanged
        // count proves the manager was not asked.
        ++creations;
        // Comes before the lookup, so a forced failure also hits a name that already has a pair.
        if (failNext) {
            auto error = *failNext;
            failNext.reset();
            return std::unexpected(error);
        }
        if (auto it = pairs.find(name); it != pairs.end()) return it->second;
        // A first bidirectional port gets source 100 and destination 101; a send-only port takes
        // one number and has no destination.
        MIDIPortPair pair{name, nextEndpoint++, std::nullopt, mode};
        if (mode == MIDIPortMode::bidirectional) pair.destination = nextEndpoint++;
        pairs[name] = pair;
        return pair;
    }
    std::expected<MIDIPortPair, MIDITransportError> createBidirectionalPort(const std::string& name,
                                                                           MIDIReadHandler handler) override {
        // Stored before the result is known, and each call replaces the handler before it. Packets
        // therefore go to the latest start.
        readHandler = std::move(handler);
        return create(name, MIDIPortMode::bidirectional);
    }
    std::expected<MIDIPortPair, MIDITransportError> createSendOnlyPort(const std::string& name) override {
        return create(name, MIDIPortMode::sendOnly);
    }
};

struct Sent {
    MIDIEndpointRef endpoint;
    std::vector<std::uint8_t> bytes;
};

struct TransportFixture : ::testing::Test {
    std::shared_ptr<FakePortManager> manager = std::make_shared<FakePortManager>();
    std::vector<Sent> sent;
    std::vector<std::string> warnings;
    std::string stderrText;
    bool tracing = false;
    bool mayWrite = true;

    MIDIPacketSink sink() {
        // The span only borrows the sender's bytes, so they are copied for checks made after the
        // send returns.
        return [this](MIDIEndpointRef e, std::span<const std::uint8_t> b) -> std::expected<void, MIDITransportError> {
            sent.push_back({e, {b.begin(), b.end()}});
            return {};
        };
    }
    // The closures read mayWrite and tracing when they are called, not when the runtime is built,
    // so a test can flip either one after the transport exists.
    MIDITransportRuntime runtime() {
        MIDITransportRuntime r;
        r.writeMayProceed = [this] { return mayWrite; };
        r.traceEnabled = [this] { return tracing; };
        r.writeStandardError = [this](std::string_view t) { stderrText += t; };
        r.warn = [this](std::string_view s, std::string_view m) { warnings.push_back(std::string(s) + ": " + std::string(m)); };
        r.decoder = MIDIFeedbackDecoder::standard();
        return r;
    }
};

// Builds an event list: each packet is (time stamp, word count, words); `claimed` overrides counts.
struct EventList {
    std::vector<std::uint32_t> storage;
    std::uint32_t packets = 0;
    // Lays out two zero words for the time stamp, one for the count, then the words. The claimed
    // value changes only the count: add({noteOn}, 40) stores four words in all while its header
    // promises 40.
    void add(std::vector<std::uint32_t> words, std::optional<std::uint32_t> claimed = std::nullopt) {
        storage.push_back(0);
        storage.push_back(0);
        storage.push_back(claimed.value_or(static_cast<std::uint32_t>(words.size())));
        storage.insert(storage.end(), words.begin(), words.end());
        ++packets;
    }
    // The packet count is kept apart from the storage, so a test can raise it above what was
    // added.
    MIDIEventListView view() const { return {packets, storage}; }
};

constexpr std::uint32_t noteOn = 0x20905E7F; // MIDI 1.0 channel voice: 90 5e 7f

} // namespace

TEST_F(TransportFixture, SendBeforeStartIsDroppedWithWarning) {
    ProductionMCUTransport t(manager, sink(), runtime());
    const std::uint8_t bytes[] = {0x90, 0x5E, 0x7F};
    t.send(bytes);
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(warnings.size(), 1u);
    // The escaped bytes are the UTF-8 form of a long dash. The part before the first colon is the
    // category, joined on by the fixture's warn closure.
    EXPECT_EQ(warnings[0], "mcu: MCU port not started \xE2\x80\x94 dropping 3 bytes");
}

TEST_F(TransportFixture, StartTwiceReplacesSinksAndReusesThePair) {
    ProductionMCUTransport t(manager, sink(), runtime());
    std::vector<int> first, second;
    ASSERT_TRUE(t.start([&](const MIDIFeedbackEvent&) { first.push_back(1); }, nullptr, nullptr));
    auto pair = t.port();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->name, "Corvane-MCU-Internal");
    // The fake finds the name in its map and returns the stored pair, so the source stays the same
    // while the sinks change.
    ASSERT_TRUE(t.start([&](const MIDIFeedbackEvent&) { second.push_back(1); }, nullptr, nullptr));
    EXPECT_EQ(t.port()->source, pair->source);
    EventList list;
    list.add({noteOn});
    manager->readHandler(list.view());
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.size(), 1u);

    // Switched on only after the transport was built: the trace setting is asked for at the time
    // of the send.
    tracing = true;
    const std::uint8_t bytes[] = {0x90, 0x5E, 0x7F};
    t.send(bytes);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].endpoint, pair->source);
    EXPECT_EQ(stderrText, "MCU TX: 90 5e 7f\n");

    t.stop();
    // The fake still holds the read handler after stop, so a late packet can reach the transport
    // and must find no sink to call.
    EXPECT_FALSE(t.port());
    manager->readHandler(list.view()); // sinks are gone after stop
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(TransportFixture, StartFailuresWarnAndKeepNoPort) {
    ProductionMCUTransport t(manager, sink(), runtime());
    manager->failNext = MIDITransportError{"MIDIPortError", 3, "lock held by pid 42"};
    auto failed = t.start(nullptr, nullptr, nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, "lock held by pid 42");
    EXPECT_EQ(warnings.back(), "mcu: MCU port creation failed: lock held by pid 42");
    EXPECT_FALSE(t.port());

    mayWrite = false; // a request that lost its gate or deadline creates nothing
    // Taken here because the forced failure above has already counted one creation.
    int before = manager->creations;
    EXPECT_FALSE(t.start(nullptr, nullptr, nullptr));
    EXPECT_EQ(manager->creations, before);
    // rfind from position 0 tests for a prefix; the reason that follows it is left open.
    EXPECT_EQ(warnings.back().rfind("mcu: MCU port creation failed: ", 0), 0u);
}

TEST_F(TransportFixture, FeedbackBudgetAndMalformedPackets) {
    struct Case {
        const char* what;
        EventList list;
        std::size_t delivered;
        // Each call of a drop sink adds one entry, so {6} means a single call reporting six, not
        // six calls, and an empty list means the sink was not called.
        std::vector<std::int64_t> ingressDrops;
        std::vector<std::int64_t> budgetDrops;
    };
    std::vector<Case> cases;
    {
        // The budget is 64 packets for one list. The other 70 - 64 = 6 are reported together to
        // the budget sink and not to the ingress sink.
        Case c{"70 packets: 64 handled, 6 counted", {}, 64, {}, {6}};
        for (int i = 0; i < 70; ++i) c.list.add({noteOn});
        cases.push_back(std::move(c));
    }
    {
        // The 65 words are really stored, so this packet fails on its size and not on running past
        // the storage. Two packets came before it; it and the seven after it make the 8 dropped.
        Case c{"third of ten claims 65 words", {}, 2, {8}, {}};
        for (int i = 0; i < 10; ++i) c.list.add(i == 2 ? std::vector<std::uint32_t>(65, noteOn) : std::vector<std::uint32_t>{noteOn});
        cases.push_back(std::move(c));
    }
    {
        // After the second header only five words are left: its own one and the four of the third
        // packet. With a false count the start of the third packet cannot be found either, so both
        // are dropped.
        Case c{"word count beyond the list's storage", {}, 1, {2}, {}};
        c.list.add({noteOn});
        c.list.add({noteOn}, 40); // claims 40 words, holds 1
        c.list.add({noteOn});
        cases.push_back(std::move(c));
    }
    {
        // Two packets are read before the storage ends, and the missing 5 - 2 = 3 count as ingress
        // drops.
        Case c{"list claims more packets than it holds", {}, 2, {3}, {}};
        c.list.add({noteOn});
        c.list.add({noteOn});
        c.list.packets = 5;
        cases.push_back(std::move(c));
    }
    {
        // A count of zero is valid: the packet yields no event, is not counted as a drop, and
        // reading goes on with the next.
        Case c{"empty packets are skipped", {}, 1, {}, {}};
        c.list.add({});
        c.list.add({noteOn});
        cases.push_back(std::move(c));
    }
    {
        Case c{"no packets", {}, 0, {}, {}};
        cases.push_back(std::move(c));
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductionMCUTransport::FeedbackSink sink;
        std::size_t delivered = 0;
        std::vector<std::int64_t> ingress, budget;
        sink.eventSink = [&](const MIDIFeedbackEvent& e) {
            EXPECT_EQ(e.bytes, (std::vector<std::uint8_t>{0x90, 0x5E, 0x7F}));
            ++delivered;
        };
        sink.ingressDropSink = [&](std::int64_t n) { ingress.push_back(n); };
        sink.callbackWorkBudgetDropSink = [&](std::int64_t n) { budget.push_back(n); };
        // The static handler is called directly, so no port or started transport is needed.
        ProductionMCUTransport::handleIncoming(c.list.view(), sink, runtime());
        EXPECT_EQ(delivered, c.delivered);
        EXPECT_EQ(ingress, c.ingressDrops);
        EXPECT_EQ(budget, c.budgetDrops);
    }
}

TEST_F(TransportFixture, IncomingTraceNotesUnconvertedWords) {
    tracing = true;
    ProductionMCUTransport::FeedbackSink sink;
    EventList list;
    // The utility word is counted as not read but does not stop the note behind it. The trace is
    // written even though this sink has no callbacks set.
    list.add({0x00100000, noteOn}); // a utility word, then a note
    ProductionMCUTransport::handleIncoming(list.view(), sink, runtime());
    EXPECT_EQ(stderrText, "MCU NOTE: 1 word(s) not read\nMCU RX: 90 5e 7f\n");
}

TEST(MIDIFeedbackDecoder, ConvertsSystemChannelAndSysExPackets) {
    auto d = MIDIFeedbackDecoder::standard();
    // Pitch bend, program change, clock, and one complete 7-bit SysEx of four bytes.
    std::vector<std::uint32_t> words = {0x20E01234, 0x20C00500, 0x10F80000, 0x30047E00, 0x09010000};
    // The program change has one data byte, so its trailing zero is not output, and the clock
    // becomes F8 alone. In 0x30047E00 the 3 marks 7-bit SysEx, the next 0 a complete message and
    // the 4 its length, so 7E 00 09 01 are taken from the two words. The decoder adds the F0 and
    // F7 around them, as the packet does not carry them.
    auto converted = d.bytesFromEventWords(words);
    EXPECT_EQ(converted.unconvertedWords, 0u);
    EXPECT_EQ(converted.bytes, (std::vector<std::uint8_t>{0xE0, 0x12, 0x34, 0xC0, 0x05, 0xF8, 0xF0, 0x7E, 0x00, 0x09, 0x01, 0xF7}));
    auto events = d.parse(converted.bytes);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].bytes, (std::vector<std::uint8_t>{0xF0, 0x7E, 0x00, 0x09, 0x01, 0xF7}));
    // A message cut off at the end of the packet is counted, not read past.
    EXPECT_EQ(d.bytesFromEventWords(std::vector<std::uint32_t>{0x30047E00}).unconvertedWords, 1u);
}

TEST_F(TransportFixture, KeyCommandTransportPreparesLazilyAndReportsStatus) {
    ProductionKeyCmdTransport t(manager, ProductionKeyCmdTransport::keyCommandPortName, sink(), runtime());
    // Asking for the status creates no port; it only tells what has happened so far.
    auto status = t.status();
    EXPECT_FALSE(status.ready);
    EXPECT_EQ(status.text, "Virtual MIDI port 'Corvane-KeyCmd-Internal' has not been prepared");

    // The reason for the failure is kept, so a later status call can still give it.
    manager->failNext = MIDITransportError{"MIDIPortError", 1, "manager not running"};
    EXPECT_FALSE(t.prepare());
    EXPECT_EQ(t.status().text, "Failed to create virtual MIDI port 'Corvane-KeyCmd-Internal': manager not running");
    EXPECT_EQ(warnings.back(), "keycmd: KeyCmd port creation failed: manager not running");

    const std::uint8_t cc[] = {0xBF, 0x10, 0x7F};
    // An earlier failure does not block the transport: the send tries again, and succeeds because
    // the fake's error was used up.
    ASSERT_TRUE(t.send(cc)); // the first send prepares
    EXPECT_TRUE(t.status().ready);
    EXPECT_EQ(t.status().text, "Virtual MIDI port 'Corvane-KeyCmd-Internal' is ready");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0xBF, 0x10, 0x7F}));
    EXPECT_EQ(sent[0].endpoint, manager->pairs.at("Corvane-KeyCmd-Internal").source);

    // A different port name means this transport cannot reuse the pair made above and must create
    // its own. When that fails, the error goes back to the caller and nothing reaches the packet
    // sink.
    ProductionKeyCmdTransport scripter(manager, ProductionKeyCmdTransport::scripterPortName, sink(), runtime());
    manager->failNext = MIDITransportError{"MIDIPortError", 1, "foreign endpoint"};
    auto failed = scripter.send(cc);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, "foreign endpoint");
    EXPECT_EQ(sent.size(), 1u);
}

TEST(ProductionPacketSink, HandsOneImmediatePacketToTheEndpoint) {
    std::vector<std::pair<MIDIEndpointRef, MIDIPacketList>> received;
    auto sink = makeProductionPacketSink(
        [&](MIDIEndpointRef e, const MIDIPacketList& l) -> std::expected<void, MIDITransportError> {
            received.emplace_back(e, l);
            return {};
        });
    const std::uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    EXPECT_TRUE(sink(7, bytes));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, 7u);
    ASSERT_EQ(received[0].second.packets.size(), 1u);
    // A time stamp of zero asks Core MIDI to send at once.
    EXPECT_EQ(received[0].second.packets[0].timeStamp, 0u);
    EXPECT_EQ(received[0].second.packets[0].bytes, (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
}

TEST(RequestWriteCheckpoint, FollowsTheRequestContext) {
    EXPECT_TRUE(requestMayStillWrite()); // no request: nothing stops the write
    struct Case {
        const char* what;
        OperationTraceContext::Fields fields;
        bool expected;
    };
    // One clock reading serves both deadline cases, and the hour of margin keeps a slow run from
    // turning the valid one into an expired one.
    const auto now = std::chrono::steady_clock::now();
    std::vector<Case> cases;
    cases.push_back({"holds the gate", {}, true});
    cases.back().fields.mutationGateAcquired = true;
    // The fields are left at their defaults, which shows that the gate counts as not held until a
    // request says so.
    cases.push_back({"never took the gate", {}, false});
    cases.push_back({"lost the gate", {}, false});
    // The gate was taken, yet the live ownership check overrules that record. This and the next
    // cases change one field at a time on top of a held gate.
    cases.back().fields.mutationGateAcquired = true;
    cases.back().fields.ownsGate = [] { return false; };
    cases.push_back({"asked to stop", {}, false});
    cases.back().fields.mutationGateAcquired = true;
    cases.back().fields.cancellationRequested = [] { return true; };
    cases.push_back({"past its deadline", {}, false});
    cases.back().fields.mutationGateAcquired = true;
    cases.back().fields.deadline = now - std::chrono::seconds(1);
    cases.push_back({"within its deadline", {}, true});
    cases.back().fields.mutationGateAcquired = true;
    cases.back().fields.deadline = now + std::chrono::hours(1);
    for (auto& c : cases) {
        // Binds the context for this pass of the loop only, so a case does not see the one before
        // it.
        OperationTraceContext::Binding bound(OperationTraceContext::make(c.fields));
        EXPECT_EQ(requestMayStillWrite(), c.expected) << c.what;
    }
}
