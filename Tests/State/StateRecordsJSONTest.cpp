// The JSON forms of the state records: exact keys, optional keys left out, strict decoding with
// the documented fallbacks, and the records' own small algorithms.

#include <cmath>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

using namespace corvane;
using json = nlohmann::json;

namespace {

// Collects the top-level keys into a set, so comparisons ignore order and a missing key fails as
// surely as an extra one. Keys of nested objects are not included. A JSON null gives an empty set,
// while an array would make key() throw.
std::set<std::string> keysOf(const json& j) {
    std::set<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
    return keys;
}

// Holds the seven required keys and no optional one, so a test that erases or replaces one key
// knows what made decoding fail. The numbers -3.5 and 0.25 are exact in binary and survive a round
// trip unchanged.
json minimalTrack() {
    return json{{"id", 0},        {"name", "Bass"}, {"type", "audio"},          {"isSelected", false},
                {"volume", -3.5}, {"pan", 0.25},    {"automationMode", "read"}};
}

// The plugins array is empty but present: an empty list is accepted, while leaving the key out
// makes decoding fail.
json minimalStrip() {
    return json{{"trackIndex", 2}, {"volume", 0.7}, {"pan", -0.1}, {"eqEnabled", true}, {"plugins", json::array()}};
}

// Must stay free of optional keys and keep its date in whole seconds with a Z, because later tests
// expect toJSON() to give back exactly this object.
json minimalTransport() {
    return json{{"isPlaying", true},   {"isRecording", false},          {"isCycleEnabled", false},
                {"tempo", 98.5},       {"position", "3.2.1.1"},        {"timePosition", "00:00:05.000"},
                {"sampleRate", 48000}, {"lastUpdated", "2024-05-06T07:08:09Z"}};
}

} // namespace

TEST(StateRecordsJSON, DefaultRecordsWriteExactlyTheirRequiredKeys) {
    TrackState track;
    EXPECT_EQ(keysOf(toJSON(track)),
              (std::set<std::string>{"id", "name", "type", "isSelected", "volume", "pan", "automationMode"}));
    track.selectionReadback = true;
    track.hideButtonReadback = false;
    track.liveIdentityBacked = true;
    EXPECT_EQ(toJSON(track).size(), 7u) << "read-backs and the live flag are never written";

    EXPECT_EQ(keysOf(toJSON(TransportState{})),
              (std::set<std::string>{"isPlaying", "isRecording", "isCycleEnabled", "tempo", "position",
                                     "timePosition", "sampleRate", "lastUpdated"}));
    // A record that was never updated carries distantPast, which is written as a real date and not
    // left out or set to null.
    EXPECT_EQ(toJSON(TransportState{})["lastUpdated"], "0001-01-01T00:00:00Z");
    EXPECT_EQ(keysOf(toJSON(ProjectInfo{})), (std::set<std::string>{"name", "sampleRate", "bitDepth", "tempo",
                                                                   "timeSignature", "trackCount", "lastUpdated"}));
    EXPECT_EQ(keysOf(toJSON(MCUConnectionState{})),
              (std::set<std::string>{"isConnected", "registeredAsDevice", "portName", "portCensus"}));
    // The default census counts as observed with zero endpoints, which differs from an unknown
    // census: that one has a reason and no counts.
    EXPECT_EQ(toJSON(MCUConnectionState{})["portCensus"],
              (json{{"state", "observed"}, {"endpoint_count", 0}, {"has_foreign_endpoint", false}}));
    const auto strip = toJSON(ChannelStripState{});
    EXPECT_EQ(strip["plugins"], json::array());
    EXPECT_EQ(keysOf(strip), (std::set<std::string>{"trackIndex", "volume", "pan", "eqEnabled", "plugins"}));
    MCUDisplayState display;
    EXPECT_EQ(display.upperRow, std::string(56, ' '));
    EXPECT_EQ(display.lowerRow, std::string(56, ' '));
    // Comparing the whole object shows that an absent source leaves its key out instead of writing
    // null.
    EXPECT_EQ(toJSON(InputSlotObservation{InputSlotObservationState::noSlot, std::nullopt}), (json{{"state", "no_slot"}}));
}

TEST(StateRecordsJSON, KeysThatDifferFromTheirFieldNames) {
    TrackState track;
    track.isStackHeader = true;
    // A present false must be written too. Only an empty optional is left out, so code that tests
    // the value instead of its presence would lose this key.
    track.stackCollapsed = false;
    auto t = toJSON(track);
    EXPECT_EQ(t["is_stack_header"], true);
    EXPECT_EQ(t["stack_collapsed"], false);

    ChannelStripState strip;
    strip.typeLabelObservation = StripTypeLabelObservation{"Audio 3", "ax_type_number_label"};
    strip.nameReadError = "unreadable";
    // Creates a list with one default slot, which the front() calls below need.
    strip.sendSlots = std::vector<SendSlotObservation>{{}};
    strip.sendSlots->front().state = SendSlotState::occupiedKnownDestination;
    strip.sendSlots->front().checkedNonRoutingTitles = std::vector<std::string>{"Post Pan"};
    strip.inputObservation = InputSlotObservation{InputSlotObservationState::observedSource, std::string("Input 1")};
    strip.pluginsSource = "ax";
    strip.pluginsReadError = "x";
    strip.pluginsFullyObserved = false;
    auto s = toJSON(strip);
    EXPECT_EQ(s["observed_type_label"], (json{{"label", "Audio 3"}, {"source", "ax_type_number_label"}}));
    // Checks that the field is not written a second time under its C++ name.
    EXPECT_FALSE(s.contains("typeLabelObservation"));
    EXPECT_EQ(s["name_read_error"], "unreadable");
    EXPECT_EQ(s["send_slots"][0]["state"], "occupied_known_destination");
    EXPECT_EQ(s["send_slots"][0]["checked_nonrouting_titles"], json::array({"Post Pan"}));
    EXPECT_EQ(s["input_observation"]["state"], "observed_source");
    EXPECT_EQ(s["plugins_source"], "ax");
    // Whether the plugins were fully observed stays in memory, even when it is set as here. A
    // reader of the JSON sees the source and the error but not this flag.
    EXPECT_FALSE(s.contains("pluginsFullyObserved"));

    RegionInventoryPayload payload;
    payload.returnedCount = 0;
    payload.debug = RegionInventoryPayload::Debug{3, 1, 2, 2};
    auto p = toJSON(payload);
    EXPECT_EQ(p["returned_count"], 0);
    // The debug object mixes two spellings, camel case for two keys and snake case for the other
    // two, so a uniform renaming would break its readers.
    EXPECT_EQ(keysOf(p["_debug"]),
              (std::set<std::string>{"layoutItems", "nonRegion", "track_headers", "track_headers_in_viewport"}));
}

TEST(StateRecordsJSON, StrictDecodingTable) {
    // The decoder is a std::function returning bool, which lets one table mix records of different
    // types. Each lambda below reduces its result to success or failure; error texts are checked
    // in the next test.
    struct Case {
        const char* what;
        std::function<bool(const json&)> decodes;
        json value;
        bool ok;
    };
    auto track = [](const json& j) { return decodeRecord<TrackState>(j).has_value(); };
    auto strip = [](const json& j) { return decodeRecord<ChannelStripState>(j).has_value(); };
    auto transport = [](const json& j) { return decodeRecord<TransportState>(j).has_value(); };
    auto marker = [](const json& j) { return decodeRecord<MarkerState>(j).has_value(); };
    auto tracks = [](const json& j) { return decodeRecord<std::vector<TrackState>>(j).has_value(); };
    // Takes the object by value, so the change stays in a copy. Assigning through the key replaces
    // an existing entry or adds a new one, which is how the unknown key "mutee" gets in.
    auto with = [](json j, const char* key, json v) {
        j[key] = std::move(v);
        return j;
    };
    auto without = [](json j, const char* key) {
        j.erase(key);
        return j;
    };
    // The rules the rows pin down: a required key that is missing or null fails, a null optional
    // counts as absent, and an unknown key is ignored. A present value of the wrong type fails
    // even for an optional key. Whole numbers may be written as 3.0, but 3.5 is refused and not
    // rounded. One bad element fails the whole list, and so does a bad value in a nested record.
    const std::vector<Case> cases{
        {"a minimal track", track, minimalTrack(), true},
        {"track without isSelected", track, without(minimalTrack(), "isSelected"), false},
        {"track without volume", track, without(minimalTrack(), "volume"), false},
        {"track without automationMode", track, without(minimalTrack(), "automationMode"), false},
        {"track with a null required key", track, with(minimalTrack(), "pan", nullptr), false},
        {"track type spelt with a capital", track, with(minimalTrack(), "type", "Audio"), false},
        {"track type unknown is a value", track, with(minimalTrack(), "type", "unknown"), true},
        {"track with a string for a flag", track, with(minimalTrack(), "isMuted", "true"), false},
        {"track with a null optional", track, with(minimalTrack(), "isMuted", nullptr), true},
        {"track with an unknown key", track, with(minimalTrack(), "mutee", true), true},
        {"track id written as 3.0", track, with(minimalTrack(), "id", 3.0), true},
        {"track id written as 3.5", track, with(minimalTrack(), "id", 3.5), false},
        {"a list with one bad track", tracks, json::array({minimalTrack(), with(minimalTrack(), "type", "bogus")}),
         false},
        {"a minimal strip", strip, minimalStrip(), true},
        {"strip without plugins", strip, without(minimalStrip(), "plugins"), false},
        {"strip with a bad send slot state", strip,
         with(minimalStrip(), "send_slots", json::array({json{{"ordinal", 0}, {"state", "empty"}}})), false},
        {"strip with an input observation without state", strip,
         with(minimalStrip(), "input_observation", json{{"source", "x"}}), false},
        {"a minimal transport", transport, minimalTransport(), true},
        {"transport without sampleRate", transport, without(minimalTransport(), "sampleRate"), false},
        {"transport with a fractional date", transport,
         with(minimalTransport(), "lastUpdated", "2024-05-06T07:08:09.500Z"), false},
        {"transport with an offset date", transport, with(minimalTransport(), "lastUpdated", "2024-05-06T09:08:09+02:00"),
         true},
        {"transport with a bad position component", transport,
         with(minimalTransport(), "positionReadback", json{{"value", "1 1"}, {"observedComponents", {"bar", "beats"}}}),
         false},
        {"marker with an unknown position source", marker,
         json{{"id", 1}, {"name", "A"}, {"position", "1 1 1 1"}, {"positionSource", "guess"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decodes(c.value), c.ok) << c.what;
}

TEST(StateRecordsJSON, DecodingKeepsValuesLeavesEvidenceOutAndNamesTheFailingKey) {
    auto j = minimalTrack();
    j["isStackHeader"] = true; // the camel-case spelling is not the key
    // The two spellings get opposite values, so the decoded result shows which one was read: false
    // can come only from the snake-case key.
    j["is_stack_header"] = false;
    j["selectionReadback"] = true;
    j["liveIdentityBacked"] = true;
    auto track = decodeRecord<TrackState>(j);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->name, "Bass");
    EXPECT_EQ(track->type, TrackType::audio);
    EXPECT_EQ(track->automationMode, AutomationMode::read);
    EXPECT_DOUBLE_EQ(track->volume, -3.5);
    // Comparing an optional with false holds only when it is present and false; an absent value
    // would fail here.
    EXPECT_EQ(track->isStackHeader, false);
    // On an optional this tests presence, not the value: the key was not in the input, so the
    // field must stay empty instead of becoming false.
    EXPECT_FALSE(track->isMuted);
    EXPECT_FALSE(track->selectionReadback);
    EXPECT_FALSE(track->liveIdentityBacked);
    EXPECT_FALSE(track->physicalBinding);
    // Writing the record back must drop both evidence keys and the camel-case spelling put in
    // above. nlohmann::json sorts object keys by default, so adding is_stack_header last does not
    // alter the expected text.
    EXPECT_EQ(toJSON(*track).dump(), ([&] {
                  auto expected = minimalTrack();
                  expected["is_stack_header"] = false;
                  return expected.dump();
              }()));

    auto list = json::array({minimalTrack(), minimalTrack()});
    // Only the second element is spoilt, so the error has to carry the index as well as the key:
    // "[1].type" together with the refused value.
    list[1]["type"] = "midi";
    auto failed = decodeRecord<std::vector<TrackState>>(list);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("[1].type"), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find("\"midi\""), std::string::npos) << failed.error();

    auto strip = decodeRecord<ChannelStripState>(
        json{{"trackIndex", 1}, {"volume", 0.5}, {"pan", 0.0}, {"eqEnabled", false},
             {"typeLabelObservation", {{"label", "x"}, {"source", "y"}}},
             {"plugins", json::array({json{{"index", 0}, {"name", "Channel EQ"}, {"isBypassed", true}}})}});
    ASSERT_TRUE(strip);
    EXPECT_FALSE(strip->typeLabelObservation) << "only observed_type_label is read";
    ASSERT_EQ(strip->plugins.size(), 1u);
    EXPECT_TRUE(strip->plugins[0].isBypassed);
    EXPECT_FALSE(strip->physicalBinding);
    EXPECT_FALSE(strip->volumeReadback);
    EXPECT_FALSE(strip->pluginsFullyObserved);

    auto transport = decodeRecord<TransportState>(minimalTransport());
    ASSERT_TRUE(transport);
    EXPECT_FALSE(transport->isMetronomeEnabled);
    // Equality of the whole object shows that nothing was lost and that no absent optional, such
    // as the metronome flag, was added.
    EXPECT_EQ(toJSON(*transport), minimalTransport());
}

TEST(StateRecordsJSON, IdsAndSampleRatesAreSixtyFourBit) {
    // Values past 32 bits keep every bit through a write and a read.
    const std::int64_t big = (std::int64_t{1} << 40) + 7;
    // The value is 1099511627783. Cut to 32 bits it would become 7, so any narrow integer on the
    // way in or out shows up at once.
    auto trackJSON = minimalTrack();
    trackJSON["id"] = big;
    auto track = decodeRecord<TrackState>(trackJSON);
    ASSERT_TRUE(track) << track.error();
    EXPECT_EQ(track->id, big);
    EXPECT_EQ(toJSON(*track)["id"], big);

    // The negative value checks that the sign survives as well, and that ids below zero are not
    // refused.
    auto marker = decodeRecord<MarkerState>(json{{"id", -big}, {"name", "Far"}, {"position", "1 1 1 1"}});
    ASSERT_TRUE(marker) << marker.error();
    EXPECT_EQ(marker->id, -big);
    EXPECT_EQ(toJSON(*marker)["id"], -big);

    auto transportJSON = minimalTransport();
    transportJSON["sampleRate"] = big;
    auto transport = decodeRecord<TransportState>(transportJSON);
    ASSERT_TRUE(transport) << transport.error();
    EXPECT_EQ(transport->sampleRate, big);
    EXPECT_EQ(toJSON(*transport), transportJSON);

    // Beyond 64 bits is still out of range.
    trackJSON["id"] = std::uint64_t{1} << 63;
    // 2 to the power 63 is one more than the largest signed 64-bit integer. Decoding must fail
    // here and not wrap round to a negative id.
    EXPECT_FALSE(decodeRecord<TrackState>(trackJSON));
}

TEST(StateRecordsJSON, FallbacksOfMarkersAndTheControlSurface) {
    // A missing position source falls back to unknown, and so does the null one below. An
    // unrecognised word, such as "guess" in the table above, is still an error.
    auto marker = decodeRecord<MarkerState>(json{{"id", 4}, {"name", "Verse"}, {"position", "9 1 1 1"}});
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->positionSource, PositionSource::unknown);
    auto nullSource =
        decodeRecord<MarkerState>(json{{"id", 4}, {"name", "V"}, {"position", "9"}, {"positionSource", nullptr}});
    ASSERT_TRUE(nullSource);
    EXPECT_EQ(nullSource->positionSource, PositionSource::unknown);

    // Unlike the other records, this one has no required key: an empty object or null values give
    // the defaults.
    auto empty = decodeRecord<MCUConnectionState>(json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, MCUConnectionState{});
    auto nulls = decodeRecord<MCUConnectionState>(json{{"isConnected", nullptr}, {"portCensus", nullptr}});
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, MCUConnectionState{});
    EXPECT_FALSE(decodeRecord<MCUConnectionState>(json{{"isConnected", "yes"}})) << "a wrong type still fails";
    // The count of 3 contradicts the unknown state, and the state wins: the count is dropped and a
    // standard reason is filled in, as the input has none.
    auto unobserved = decodeRecord<MCUConnectionState>(
        json{{"portCensus", {{"state", "unknown"}, {"endpoint_count", 3}}}, {"lastFeedbackAt", "2024-01-01T00:00:00Z"}});
    ASSERT_TRUE(unobserved);
    EXPECT_FALSE(unobserved->portCensus.endpointCount) << "an unobserved census keeps no counts";
    EXPECT_EQ(unobserved->portCensus.reason, "CoreMIDI endpoint census was not observed");
    EXPECT_EQ(toJSON(*unobserved)["lastFeedbackAt"], "2024-01-01T00:00:00Z");
    // A cached record whose census carries no state but both the count and the flag reads whole.
    auto stateless = decodeRecord<MCUConnectionState>(
        json{{"isConnected", true}, {"portCensus", {{"endpoint_count", 2}, {"has_foreign_endpoint", false}}}});
    ASSERT_TRUE(stateless) << stateless.error();
    EXPECT_TRUE(stateless->isConnected);
    EXPECT_EQ(stateless->portCensus, VirtualMIDIEndpointCensus::observed(2, false));

    auto payload = decodeRecord<RegionInventoryPayload>(json{{"regions", json::array()}});
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->complete);
    EXPECT_FALSE(payload->debug);
    // Fields that were absent on reading stay absent on writing, so the payload comes back with
    // its one key.
    EXPECT_EQ(toJSON(*payload), (json{{"regions", json::array()}}));
}

TEST(StateRecordsJSON, RegionsFromTheArrangementReader) {
    // Pairs a region from the reader with the texts expected from it. The source begins with the
    // name, the track index, the start bar and the end bar.
    struct Case {
        RegionInfo source;
        const char* id;
        const char* name;
        const char* start;
        const char* end;
        const char* length;
    };
    // The id joins track, start bar, end bar and name with colons. An empty name becomes "region"
    // in both name and id, but a single space is kept as it is. Length is end minus start in bars,
    // 9 - 5 = 4, and never below zero: a region from 9 to 5 gets 0, not -4. Bars of -1 pass
    // through unchanged. A colon in the name is not escaped, so whoever splits an id must stop
    // after the third colon.
    const std::vector<Case> cases{
        {{"", 2, 5, 9, "audio", std::nullopt}, "2:5:9:region", "region", "5 1 1 1", "9 1 1 1", "4 0 0 0"},
        {{"Pad", 0, 9, 5, "midi", std::nullopt}, "0:9:5:Pad", "Pad", "9 1 1 1", "5 1 1 1", "0 0 0 0"},
        {{"a:b", 1, 3, 4, "midi", std::string("help")}, "1:3:4:a:b", "a:b", "3 1 1 1", "4 1 1 1", "1 0 0 0"},
        {{" ", -1, -1, -1, "unknown", std::nullopt}, "-1:-1:-1: ", " ", "-1 1 1 1", "-1 1 1 1", "0 0 0 0"},
    };
    for (const auto& c : cases) {
        auto r = RegionState::fromRegionInfo(c.source);
        EXPECT_EQ(r.id, c.id);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.trackIndex, c.source.trackIndex);
        EXPECT_EQ(r.startPosition, c.start);
        EXPECT_EQ(r.endPosition, c.end);
        EXPECT_EQ(r.length, c.length);
        EXPECT_FALSE(r.isSelected);
        EXPECT_FALSE(r.isLooped);
    }
}

TEST(StateRecordsJSON, SmallAlgorithmsAndEqualities) {
    // The accepted form is "Aux", one space, then a number without a leading zero and nothing
    // after it. Case counts, and so does each space: a doubled or trailing one is refused.
    for (auto [name, aux] : std::vector<std::pair<const char*, bool>>{{"Aux 1", true},
                                                                      {"Aux 12", true},
                                                                      {"Aux 907", true},
                                                                      {"Aux ", false},
                                                                      {"Aux 0", false},
                                                                      {"Aux 01", false},
                                                                      {"Aux  1", false},
                                                                      {"Aux 1 ", false},
                                                                      {"Aux 1a", false},
                                                                      {"aux 1", false},
                                                                      {"Bus 1", false}})
        EXPECT_EQ(isAuxBusName(name), aux) << name;

    const Date reference = dateFromSeconds(1'700'000'000);
    MCUConnectionState c;
    // With no feedback received there is no age at all, which callers can tell apart from an age
    // of zero.
    EXPECT_FALSE(c.lastFeedbackAgeMilliseconds(reference));
    // Ages are whole milliseconds, cut off and not rounded up: 1.5 s gives 1500 and 0.9 ms gives
    // 0. A time of -2.0 puts the feedback two seconds after the reference, and the age is held at
    // 0 instead of going negative.
    for (auto [before, age] : std::vector<std::pair<double, std::int64_t>>{{1.5, 1500}, {0.0009, 0}, {-2.0, 0}}) {
        c.lastFeedbackAt = dateFromSeconds(1'700'000'000 - before);
        EXPECT_EQ(c.lastFeedbackAgeMilliseconds(reference), age) << before;
    }

    using R = ChannelStripState::ScalarReadback;
    EXPECT_EQ(R::noControl(), R::noControl());
    EXPECT_EQ(R::observed(1, 0, 2), R::observed(1, 0, 2));
    EXPECT_NE(R::observed(1, 0, 2), R::noControl());
    const auto nan = R::observed(std::nan(""), 0, 1);
    // Equality compares the numbers themselves, and NaN is not equal to itself. A readback holding
    // NaN therefore looks changed at each comparison, even with its own copy.
    EXPECT_FALSE(nan == nan);

    SendSlotObservation a, b;
    // The same titles in another order count as a different observation, so a comparison reports a
    // change when only the order moved.
    a.checkedNonRoutingTitles = std::vector<std::string>{"x", "y"};
    b.checkedNonRoutingTitles = std::vector<std::string>{"y", "x"};
    EXPECT_FALSE(a == b);
    // An absent source and an empty one are different, although neither shows any text.
    EXPECT_FALSE((InputSlotObservation{InputSlotObservationState::noSlot, std::nullopt} ==
                  InputSlotObservation{InputSlotObservationState::noSlot, std::string()}));
    // The text "1 1" is equal on both sides; the list of observed components alone makes the two
    // differ.
    EXPECT_NE((TransportPositionReadback{"1 1", {TransportPositionComponent::bar, TransportPositionComponent::beat}}),
              (TransportPositionReadback{"1 1",
                                         {TransportPositionComponent::bar, TransportPositionComponent::beat,
                                          TransportPositionComponent::subdivision}}));
}

TEST(StateRecordsJSON, DatesWithoutFractionalSeconds) {
    EXPECT_EQ(formatRecordDate(distantPast), "0001-01-01T00:00:00Z");
    EXPECT_EQ(parseRecordDate("0001-01-01T00:00:00Z"), distantPast);
    EXPECT_EQ(formatRecordDate(dateFromSeconds(0)), "1970-01-01T00:00:00Z");
    // This is day 11016 after the epoch, a leap day in a century year, which exists because 2000
    // is divisible by 400.
    EXPECT_EQ(formatRecordDate(dateFromSeconds(951782400)), "2000-02-29T00:00:00Z");
    // One second before the epoch must fall on the day before. Division that rounds towards zero
    // would put it on the wrong day.
    EXPECT_EQ(formatRecordDate(dateFromSeconds(-1)), "1969-12-31T23:59:59Z");
    // The offset is subtracted to reach UTC: 01:00 at +01:00 is midnight, the same instant as in
    // the leap-day check above.
    EXPECT_EQ(parseRecordDate("2000-02-29T01:00:00+01:00"), dateFromSeconds(951782400));
    // One fault each: a fraction of a second, a space in place of the T, month 13, no time zone,
    // and text that is no date.
    for (const char* bad : {"2024-05-06T07:08:09.1Z", "2024-05-06 07:08:09Z", "2024-13-06T07:08:09Z", "2024-05-06T07:08:09",
                            "yesterday"})
        EXPECT_FALSE(parseRecordDate(bad)) << bad;
    // 719162 days of 86400 seconds lie between the two dates. A double holds this number exactly,
    // so no tolerance is needed.
    EXPECT_DOUBLE_EQ(secondsBetween(distantPast, dateFromSeconds(0)), 62135596800.0);
}
