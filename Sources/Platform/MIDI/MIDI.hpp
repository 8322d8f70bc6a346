#pragma once
// MIDI services (the platform's CoreMIDI): clients, virtual sources and destinations, ports,
// endpoint enumeration and properties, MIDI 1.0 packet sending and Universal MIDI Packet event
// lists on receive, setup notifications.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

using MIDIObjectRef = std::uint32_t;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;
using MIDIUniqueID = std::int32_t;

// OSStatus values of the platform's MIDI services.
enum class MIDIStatus : std::int32_t {
    noError = 0,
    invalidClient = -10830,
    invalidPort = -10831,
    wrongEndpointType = -10832,
    noConnection = -10833,
    unknownEndpoint = -10834,
    unknownProperty = -10835,
    wrongPropertyType = -10836,
    noCurrentSetup = -10837,
    messageSendErr = -10838,
    serverStartErr = -10839,
    setupFormatErr = -10840,
    wrongThread = -10841,
    objectNotFound = -10842,
    idNotUnique = -10843,
    notPermitted = -10844,
    unknownError = -10845,
};
std::string_view midiStatusName(MIDIStatus status);

// Property names (kMIDIPropertyName...).
namespace midiproperty {
inline constexpr std::string_view name = "name";
inline constexpr std::string_view displayName = "displayName";
inline constexpr std::string_view uniqueID = "uniqueID";
inline constexpr std::string_view manufacturer = "manufacturer";
inline constexpr std::string_view model = "model";
inline constexpr std::string_view offline = "offline";
inline constexpr std::string_view privateEndpoint = "private";
} // namespace midiproperty

// One MIDI 1.0 packet as sent: a timestamp (0: now) and whole messages.
struct MIDIPacket {
    std::uint64_t timeStamp = 0;
    std::vector<std::uint8_t> data;
    friend bool operator==(const MIDIPacket&, const MIDIPacket&) = default;
};

enum class MIDIProtocol : std::int32_t { midi1 = 1, midi2 = 2 };

// One Universal MIDI Packet event as received: 32-bit words.
struct MIDIEventPacket {
    std::uint64_t timeStamp = 0;
    std::vector<std::uint32_t> words;
    friend bool operator==(const MIDIEventPacket&, const MIDIEventPacket&) = default;
};
struct MIDIEventList {
    MIDIProtocol protocol = MIDIProtocol::midi1;
    std::vector<MIDIEventPacket> packets;
    friend bool operator==(const MIDIEventList&, const MIDIEventList&) = default;
};

// Setup notifications (MIDINotificationMessageID).
enum class MIDINotificationKind : std::int32_t {
    setupChanged = 1,
    objectAdded = 2,
    objectRemoved = 3,
    propertyChanged = 4,
    thruConnectionsChanged = 5,
    serialPortOwnerChanged = 6,
    ioError = 7,
};
struct MIDINotification {
    MIDINotificationKind kind = MIDINotificationKind::setupChanged;
    MIDIObjectRef object = 0; // the object added, removed or changed; 0 for setupChanged
    std::string property;      // for propertyChanged
};

using MIDINotifyHandler = std::function<void(const MIDINotification&)>;
// Receives the event list and the source the data came from (0 for a virtual destination).
using MIDIReceiveHandler = std::function<void(const MIDIEventList&, MIDIEndpointRef source)>;

class MIDIServices {
public:
    virtual ~MIDIServices() = default;

    virtual std::expected<MIDIClientRef, MIDIStatus> clientCreate(const std::string& name, MIDINotifyHandler notify) = 0;
    virtual MIDIStatus clientDispose(MIDIClientRef client) = 0;

    // Virtual endpoints owned by a client, seen by every other client.
    virtual std::expected<MIDIEndpointRef, MIDIStatus> sourceCreate(MIDIClientRef client, const std::string& name) = 0;
    virtual std::expected<MIDIEndpointRef, MIDIStatus> destinationCreate(MIDIClientRef client, const std::string& name,
                                                                         MIDIProtocol protocol,
                                                                         MIDIReceiveHandler receive) = 0;
    virtual MIDIStatus endpointDispose(MIDIEndpointRef endpoint) = 0;

    virtual std::expected<MIDIPortRef, MIDIStatus> outputPortCreate(MIDIClientRef client, const std::string& name) = 0;
    virtual std::expected<MIDIPortRef, MIDIStatus> inputPortCreate(MIDIClientRef client, const std::string& name,
                                                                   MIDIProtocol protocol, MIDIReceiveHandler receive) = 0;
    virtual MIDIStatus portDispose(MIDIPortRef port) = 0;
    virtual MIDIStatus portConnectSource(MIDIPortRef port, MIDIEndpointRef source) = 0;
    virtual MIDIStatus portDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) = 0;

    // Enumeration of every source and destination of the system, in creation order.
    virtual std::size_t numberOfSources() = 0;
    virtual MIDIEndpointRef source(std::size_t index) = 0;           // 0 when out of range
    virtual std::size_t numberOfDestinations() = 0;
    virtual MIDIEndpointRef destination(std::size_t index) = 0;      // 0 when out of range

    virtual std::expected<std::string, MIDIStatus> stringProperty(MIDIObjectRef object, std::string_view property) = 0;
    virtual std::expected<std::int32_t, MIDIStatus> integerProperty(MIDIObjectRef object, std::string_view property) = 0;
    virtual MIDIStatus setStringProperty(MIDIObjectRef object, std::string_view property, const std::string& value) = 0;
    // Setting uniqueID to a value another object holds answers idNotUnique.
    virtual MIDIStatus setIntegerProperty(MIDIObjectRef object, std::string_view property, std::int32_t value) = 0;
    // The object that holds a unique ID (MIDIObjectFindByUniqueID).
    virtual std::expected<MIDIObjectRef, MIDIStatus> findByUniqueID(MIDIUniqueID id) = 0;

    // MIDISend: from an output port to a destination.
    virtual MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination, std::span<const MIDIPacket> packets) = 0;
    // MIDIReceived: a virtual source emits data to every input port connected to it.
    virtual MIDIStatus received(MIDIEndpointRef source, std::span<const MIDIPacket> packets) = 0;
};

// Converts MIDI 1.0 bytes (whole messages, running status allowed, system exclusive in one piece or
// several) into MIDI 1.0 Universal MIDI Packets of group 0: channel voice as type 2, system common
// and real time as type 1, system exclusive as type 3 seven-byte chunks.
std::vector<std::uint32_t> umpWordsFromMIDI1Bytes(std::span<const std::uint8_t> bytes);
// The reverse, for receivers that want bytes again.
std::vector<std::uint8_t> midi1BytesFromUMPWords(std::span<const std::uint32_t> words);

} // namespace corvane::platform
