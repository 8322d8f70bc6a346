// The JSON forms of the state records. Writing emits required fields always and optional ones only
// when present; reading is strict and names the key path of the first thing that does not fit.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;

namespace {

// ---- Writing ----

template <class T> void putOptional(json& j, const char* key, const std::optional<T>& value) {
    // An absent value leaves the key out instead of writing null. This suits values the JSON
    // library converts itself; nested records need their toJSON and are therefore handled by
    // explicit tests in the writers.
    if (value) j[key] = *value;
}

// Dates need their own helper because the stored form is the text from formatRecordDate, which
// drops fractions of a second.
void putOptionalDate(json& j, const char* key, const std::optional<Date>& value) {
    if (value) j[key] = formatRecordDate(*value);
}

template <class T> json arrayOf(const std::vector<T>& records) {
    // Starts from an explicit array so that an empty vector is written as [] and not as null,
    // which the strict readers would refuse for a required key.
    json out = json::array();
    for (const auto& r : records) out.push_back(toJSON(r));
    return out;
}

// ---- Reading ----

// Thrown inside this file only and turned into the decode error at the entry points.
struct DecodeFailure {
    std::string message;
};

// Builds messages such as "ProjectInfo.tempo: expected a number". The noreturn mark lets
// value-returning functions end in a call to fail without a return statement.
[[noreturn]] void fail(const std::string& path, const std::string& what) { throw DecodeFailure{path + ": " + what}; }

std::string asString(const json& v, const std::string& path) {
    if (!v.is_string()) fail(path, "expected a string");
    return v.get<std::string>();
}

std::int64_t asInteger(const json& v, const std::string& path) {
    // Unsigned values must be tested first, because the library's integer test is true for them
    // too and a value above the signed maximum would then convert to a wrong number.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(path, "integer out of range");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // A number written with a fraction part still reads as an integer when it is one.
        const double d = v.get<double>();
        // The limits are plus and minus 2^63 as doubles. The lower one fits a signed 64-bit
        // integer and is included; the upper one does not and is excluded. So 48000.0 reads as
        // 48000, while 1.5 fails.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
        fail(path, "expected an integer");
    }
    fail(path, "expected an integer");
}

// Accepts integers as well, so a tempo written as 120 reads as 120.0.
double asNumber(const json& v, const std::string& path) {
    if (!v.is_number()) fail(path, "expected a number");
    return v.get<double>();
}

bool asBool(const json& v, const std::string& path) {
    // No coercion takes place: 0, 1 and "true" all fail.
    if (!v.is_boolean()) fail(path, "expected a boolean");
    return v.get<bool>();
}

Date asDate(const json& v, const std::string& path) {
    auto text = asString(v, path);
    auto date = parseRecordDate(text);
    // The rejected text is quoted in the message, since the path alone would not show which part
    // of the format was wrong.
    if (!date) fail(path, "expected an ISO 8601 date-time without fractional seconds, got \"" + text + "\"");
    return *date;
}

// Takes the matching FromRaw function as a pointer. The comparison there is exact, so a different
// letter case fails with the offending text in the message.
template <class E> E asEnum(const json& v, const std::string& path, std::optional<E> (*fromRaw)(std::string_view)) {
    auto text = asString(v, path);
    auto value = fromRaw(text);
    if (!value) fail(path, "unknown value \"" + text + "\"");
    return *value;
}

template <class T, class Read> std::vector<T> asArray(const json& v, const std::string& path, Read read) {
    if (!v.is_array()) fail(path, "expected an array");
    std::vector<T> out;
    out.reserve(v.size());
    // Each element gets its position in the path, such as "RegionInventoryPayload.regions[3]". The
    // first one that fails throws, so no shortened list is ever returned.
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(read(v[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

// One JSON object being read: required members must be present and not null; optional members
// read as absent when missing or null, but a present value of the wrong type still fails.
class Members {
  public:
    // Keeps a reference to the object, which must outlive this reader; the read functions meet
    // that by using a local Members on their own argument. The object test comes first because the
    // lookups below rely on it.
    Members(const json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) fail(path_, "expected an object");
    }
    std::string at(const char* key) const { return path_ + "." + key; }
    // Treats a missing key and a null alike by returning a null pointer for both. Otherwise the
    // pointer leads into the object being read and stays valid as long as that object is
    // unchanged.
    const json* find(const char* key) const {
        auto it = j_.find(key);
        return it == j_.end() || it->is_null() ? nullptr : &*it;
    }
    const json& required(const char* key) const {
        const json* v = find(key);
        if (!v) fail(at(key), "required key is missing or null");
        return *v;
    }
    // Passes the extended path along with the value, so a nested reader reports the full route to
    // its own failure.
    template <class R> auto req(const char* key, R read) const { return read(required(key), at(key)); }
    // The return type is worked out from a call that is never executed. Absence gives nullopt
    // without running the reader; a failure inside the reader still propagates instead of turning
    // into nullopt.
    template <class R> auto opt(const char* key, R read) const -> std::optional<decltype(read(json(), std::string()))> {
        const json* v = find(key);
        if (!v) return std::nullopt;
        return read(*v, at(key));
    }

  private:
    const json& j_;
    std::string path_;
};

// Wraps a FromRaw function as a reader with the value-and-path signature that req, opt and asArray
// expect.
template <class E> auto enumReader(std::optional<E> (*fromRaw)(std::string_view)) {
    return [fromRaw](const json& v, const std::string& p) { return asEnum<E>(v, p, fromRaw); };
}

// The keys mix two spellings, "isMuted" beside "is_stack_header", and have to match the TrackState
// writer letter for letter. Since unknown keys are ignored, a misspelt optional key would go
// unnoticed and just read as absent.
TrackState readTrack(const json& v, const std::string& path) {
    Members m(v, path);
    TrackState t;
    t.id = m.req("id", asInteger);
    t.name = m.req("name", asString);
    t.type = m.req("type", enumReader(trackTypeFromRaw));
    // Mute, solo, arm and input monitoring stay nullopt when missing, which keeps "not known"
    // apart from false. Selection, by contrast, must be stated.
    t.isMuted = m.opt("isMuted", asBool);
    t.isSoloed = m.opt("isSoloed", asBool);
    t.isArmed = m.opt("isArmed", asBool);
    t.isInputMonitoring = m.opt("isInputMonitoring", asBool);
    t.isSelected = m.req("isSelected", asBool);
    t.volume = m.req("volume", asNumber);
    t.pan = m.req("pan", asNumber);
    t.automationMode = m.req("automationMode", enumReader(automationModeFromRaw));
    t.color = m.opt("color", asString);
    t.placeholder = m.opt("placeholder", asBool);
    t.isStackHeader = m.opt("is_stack_header", asBool);
    t.stackCollapsed = m.opt("stack_collapsed", asBool);
    return t;
}

InputSlotObservation readInputObservation(const json& v, const std::string& path) {
    Members m(v, path);
    // The braces fill the members by position, so the calls follow the declaration order of the
    // struct. They are also evaluated left to right, which makes the state the first thing
    // reported when both are bad.
    return {m.req("state", enumReader(inputSlotObservationStateFromRaw)), m.opt("source", asString)};
}

StripTypeLabelObservation readTypeLabel(const json& v, const std::string& path) {
    Members m(v, path);
    return {m.req("label", asString), m.req("source", asString)};
}

SendState readSend(const json& v, const std::string& path) {
    Members m(v, path);
    // Four positional members again: reordering SendState without reordering these calls would put
    // values into the wrong fields wherever the types convert.
    return {m.req("index", asInteger), m.req("destination", asString), m.req("level", asNumber),
            m.req("isPreFader", asBool)};
}

// Gives a string list the plain reader signature, so it can be passed to opt by name.
std::vector<std::string> asStrings(const json& v, const std::string& path) {
    return asArray<std::string>(v, path, asString);
}

SendSlotObservation readSendSlot(const json& v, const std::string& path) {
    Members m(v, path);
    SendSlotObservation s;
    // Ordinal and state are the two facts a slot must carry; the remaining evidence may be
    // partial, since an unreadable slot can have none of it.
    s.ordinal = m.req("ordinal", asInteger);
    s.state = m.req("state", enumReader(sendSlotStateFromRaw));
    s.levelRaw = m.opt("level_raw", asNumber);
    s.levelDescription = m.opt("level_description", asString);
    s.bypassed = m.opt("bypassed", asBool);
    s.destinationDisplay = m.opt("destination_display", asString);
    s.checkedDestination = m.opt("checked_destination", asString);
    s.destinationSource = m.opt("destination_source", asString);
    // An empty array gives a present but empty list, which stays distinct from a missing key.
    s.checkedNonRoutingTitles = m.opt("checked_nonrouting_titles", asStrings);
    s.nonRoutingSource = m.opt("nonrouting_source", asString);
    s.mode = m.opt("mode", asString);
    s.independentPan = m.opt("independent_pan", asBool);
    s.modeSource = m.opt("mode_source", asString);
    return s;
}

PluginSlotState readPlugin(const json& v, const std::string& path) {
    Members m(v, path);
    return {m.req("index", asInteger), m.req("name", asString), m.req("isBypassed", asBool)};
}

// Leaves the three bindings, both fader read-backs and pluginsFullyObserved at nullopt, as they
// have no keys. A strip that held any of these therefore compares unequal to itself after a round
// trip through JSON.
ChannelStripState readStrip(const json& v, const std::string& path) {
    Members m(v, path);
    ChannelStripState s;
    s.trackIndex = m.req("trackIndex", asInteger);
    s.typeLabelObservation = m.opt("observed_type_label", readTypeLabel);
    s.name = m.opt("name", asString);
    s.nameReadError = m.opt("name_read_error", asString);
    s.volume = m.req("volume", asNumber);
    s.pan = m.req("pan", asNumber);
    // Absent sends stay nullopt, while [] becomes an empty vector: the first says nothing about
    // the sends, the second says there are none listed.
    s.sends = m.opt("sends", [](const json& a, const std::string& p) { return asArray<SendState>(a, p, readSend); });
    s.sendSlots = m.opt("send_slots", [](const json& a, const std::string& p) {
        return asArray<SendSlotObservation>(a, p, readSendSlot);
    });
    s.input = m.opt("input", asString);
    s.inputObservation = m.opt("input_observation", readInputObservation);
    s.output = m.opt("output", asString);
    s.eqEnabled = m.req("eqEnabled", asBool);
    // Unlike the sends, the plug-in list is required. An empty strip has to say [], and leaving
    // the key out fails the strip.
    s.plugins = m.req("plugins",
                      [](const json& a, const std::string& p) { return asArray<PluginSlotState>(a, p, readPlugin); });
    s.pluginsSource = m.opt("plugins_source", asString);
    s.pluginsReadError = m.opt("plugins_read_error", asString);
    return s;
}

TransportPositionReadback readPositionReadback(const json& v, const std::string& path) {
    Members m(v, path);
    TransportPositionReadback r;
    r.value = m.req("value", asString);
    // Each component goes through the enumeration reader, so one unknown text fails the whole
    // read-back, for instance at "TransportState.positionReadback.observedComponents[1]".
    r.observedComponents = m.req("observedComponents", [](const json& a, const std::string& p) {
        return asArray<TransportPositionComponent>(a, p, enumReader(transportPositionComponentFromRaw));
    });
    return r;
}

TransportState readTransport(const json& v, const std::string& path) {
    Members m(v, path);
    TransportState t;
    t.isPlaying = m.req("isPlaying", asBool);
    t.isRecording = m.req("isRecording", asBool);
    t.isCycleEnabled = m.req("isCycleEnabled", asBool);
    // Separate from the required isCycleEnabled above: this one may be absent, and neither value
    // is derived from the other.
    t.observedCycleEnabled = m.opt("observedCycleEnabled", asBool);
    t.isMetronomeEnabled = m.opt("isMetronomeEnabled", asBool);
    t.isCountInEnabled = m.opt("isCountInEnabled", asBool);
    t.isAutopunchEnabled = m.opt("isAutopunchEnabled", asBool);
    t.tempo = m.req("tempo", asNumber);
    t.keySignature = m.opt("keySignature", asString);
    t.position = m.req("position", asString);
    t.positionReadback = m.opt("positionReadback", readPositionReadback);
    t.timePosition = m.req("timePosition", asString);
    t.sampleRate = m.req("sampleRate", asInteger);
    // Must be a valid date text. A transport that was never read still has one, the year 1 text
    // that parseRecordDate takes back to distantPast.
    t.lastUpdated = m.req("lastUpdated", asDate);
    return t;
}

ProjectInfo readProject(const json& v, const std::string& path) {
    Members m(v, path);
    // The defaults of ProjectInfo, such as 44100 and "4/4", do not stand in for missing keys here:
    // each of those fields is required, so an incomplete project fails instead of looking
    // plausible.
    ProjectInfo p;
    p.name = m.req("name", asString);
    p.sampleRate = m.req("sampleRate", asInteger);
    p.bitDepth = m.req("bitDepth", asInteger);
    p.tempo = m.req("tempo", asNumber);
    p.timeSignature = m.req("timeSignature", asString);
    p.trackCount = m.req("trackCount", asInteger);
    p.filePath = m.opt("filePath", asString);
    p.lastUpdated = m.req("lastUpdated", asDate);
    p.source = m.opt("source", asString);
    p.lastSavedAgeSec = m.opt("lastSavedAgeSec", asNumber);
    return p;
}

// The position source is the one lenient field, and just for a missing or null key; a present but
// unknown text still fails the marker.
MarkerState readMarker(const json& v, const std::string& path) {
    Members m(v, path);
    MarkerState marker;
    marker.id = m.req("id", asInteger);
    marker.name = m.req("name", asString);
    marker.position = m.req("position", asString);
    // A marker read without its source is not guessed to be parsed.
    marker.positionSource = m.opt("positionSource", enumReader(positionSourceFromRaw)).value_or(PositionSource::unknown);
    return marker;
}

RegionState readRegion(const json& v, const std::string& path) {
    Members m(v, path);
    RegionState r;
    // The id is taken as written and is not rebuilt from track, positions and name, even though
    // fromRegionInfo composes it from such values.
    r.id = m.req("id", asString);
    r.name = m.req("name", asString);
    r.trackIndex = m.req("trackIndex", asInteger);
    r.startPosition = m.req("startPosition", asString);
    r.endPosition = m.req("endPosition", asString);
    r.length = m.req("length", asString);
    r.isSelected = m.req("isSelected", asBool);
    r.isLooped = m.req("isLooped", asBool);
    return r;
}

RegionInfo readRegionInfo(const json& v, const std::string& path) {
    Members m(v, path);
    RegionInfo r;
    r.name = m.req("name", asString);
    r.trackIndex = m.req("trackIndex", asInteger);
    // Bars are plain integers here, whereas RegionState carries positions as text. The order of
    // start and end is not checked; fromRegionInfo turns a reversed pair into length 0.
    r.startBar = m.req("startBar", asInteger);
    r.endBar = m.req("endBar", asInteger);
    r.kind = m.req("kind", asString);
    r.rawHelp = m.opt("rawHelp", asString);
    return r;
}

RegionInventoryPayload::Debug readRegionDebug(const json& v, const std::string& path) {
    Members m(v, path);
    RegionInventoryPayload::Debug d;
    d.layoutItems = m.req("layoutItems", asInteger);
    d.nonRegion = m.req("nonRegion", asInteger);
    // The header counts are optional, so a missing count is not mistaken for a count of zero.
    d.trackHeaders = m.opt("track_headers", asInteger);
    d.trackHeadersInViewport = m.opt("track_headers_in_viewport", asInteger);
    return d;
}

RegionInventoryPayload readRegionPayload(const json& v, const std::string& path) {
    Members m(v, path);
    RegionInventoryPayload p;
    p.regions = m.req("regions",
                      [](const json& a, const std::string& q) { return asArray<RegionInfo>(a, q, readRegionInfo); });
    p.complete = m.opt("complete", asBool);
    p.scope = m.opt("scope", asString);
    p.reason = m.opt("reason", asString);
    // Taken as stated and not compared with the number of regions read.
    p.returnedCount = m.opt("returned_count", asInteger);
    // A failure in here is reported under "RegionInventoryPayload._debug", the same root the debug
    // record uses when it is decoded alone.
    p.debug = m.opt("_debug", readRegionDebug);
    return p;
}

VirtualMIDIEndpointCensus readCensus(const json& v, const std::string& path) {
    // The census has its own parser, which returns an error instead of throwing. Rethrowing that
    // error through fail puts the path in front and lets it leave by the same route as the others.
    auto census = VirtualMIDIEndpointCensus::fromJSON(v);
    if (!census) fail(path, census.error());
    return *census;
}

MCUConnectionState readMCUConnection(const json& v, const std::string& path) {
    // Lenient: every member may be missing or null and then reads as the default.
    Members m(v, path);
    MCUConnectionState c;
    // value_or covers absence alone. A present value of the wrong type, such as 1 for isConnected,
    // still throws, and so does a connection that is not an object.
    c.isConnected = m.opt("isConnected", asBool).value_or(false);
    c.registeredAsDevice = m.opt("registeredAsDevice", asBool).value_or(false);
    // Has no fallback date: nullopt is what makes lastFeedbackAgeMilliseconds return nothing.
    c.lastFeedbackAt = m.opt("lastFeedbackAt", asDate);
    c.portName = m.opt("portName", asString).value_or("");
    c.portCensus = m.opt("portCensus", readCensus).value_or(VirtualMIDIEndpointCensus{});
    return c;
}

MCUDisplayState readMCUDisplay(const json& v, const std::string& path) {
    Members m(v, path);
    MCUDisplayState d;
    // Both rows are required, so the blank default rows never hide a missing one.
    d.upperRow = m.req("upperRow", asString);
    d.lowerRow = m.req("lowerRow", asString);
    return d;
}

// The boundary between exceptions and results: readers throw DecodeFailure from any depth and
// callers receive the message as an unexpected value. The record is built inside the reader, so a
// failure leaves nothing half filled. Exceptions of other types, such as a failed allocation, pass
// through.
template <class T, class Read> std::expected<T, std::string> guarded(const json& v, const char* root, Read read) {
    try {
        return read(v, std::string(root));
    } catch (const DecodeFailure& failure) {
        return std::unexpected(failure.message);
    }
}

template <class T, class Read> std::expected<std::vector<T>, std::string> guardedArray(const json& v, Read read) {
    try {
        // The root path is empty, so messages start at the index: a third track without a name
        // gives "[2].name: required key is missing or null".
        return asArray<T>(v, std::string(), read);
    } catch (const DecodeFailure& failure) {
        return std::unexpected(failure.message);
    }
}

} // namespace

// ---- Writers ----

json toJSON(const TrackState& t) {
    // Pairs that begin with a string make the library build an object. The enumeration texts are
    // copied into strings, and they are the ones trackTypeFromRaw and automationModeFromRaw look
    // up when reading.
    json j{{"id", t.id},
           {"name", t.name},
           {"type", std::string(AXLogicProElements::trackTypeText(t.type))},
           {"isSelected", t.isSelected},
           {"volume", t.volume},
           {"pan", t.pan},
           {"automationMode", std::string(AXLogicProElements::automationModeText(t.automationMode))}};
    putOptional(j, "isMuted", t.isMuted);
    putOptional(j, "isSoloed", t.isSoloed);
    putOptional(j, "isArmed", t.isArmed);
    putOptional(j, "isInputMonitoring", t.isInputMonitoring);
    putOptional(j, "color", t.color);
    putOptional(j, "placeholder", t.placeholder);
    putOptional(j, "is_stack_header", t.isStackHeader);
    putOptional(j, "stack_collapsed", t.stackCollapsed);
    return j;
}

json toJSON(const InputSlotObservation& o) {
    // The double braces matter: the inner pair is one key with its value, and with a single level
    // the library would build an array of two strings instead.
    json j{{"state", std::string(rawValue(o.state))}};
    putOptional(j, "source", o.source);
    return j;
}

json toJSON(const StripTypeLabelObservation& o) { return json{{"label", o.label}, {"source", o.source}}; }

json toJSON(const SendState& s) {
    return json{{"index", s.index}, {"destination", s.destination}, {"level", s.level}, {"isPreFader", s.isPreFader}};
}

json toJSON(const SendSlotObservation& s) {
    // Ordinal and state are written even for an unreadable slot, because readSendSlot refuses a
    // slot lacking either.
    json j{{"ordinal", s.ordinal}, {"state", std::string(rawValue(s.state))}};
    putOptional(j, "level_raw", s.levelRaw);
    putOptional(j, "level_description", s.levelDescription);
    putOptional(j, "bypassed", s.bypassed);
    putOptional(j, "destination_display", s.destinationDisplay);
    putOptional(j, "checked_destination", s.checkedDestination);
    putOptional(j, "destination_source", s.destinationSource);
    putOptional(j, "checked_nonrouting_titles", s.checkedNonRoutingTitles);
    putOptional(j, "nonrouting_source", s.nonRoutingSource);
    putOptional(j, "mode", s.mode);
    putOptional(j, "independent_pan", s.independentPan);
    putOptional(j, "mode_source", s.modeSource);
    return j;
}

json toJSON(const PluginSlotState& p) {
    return json{{"index", p.index}, {"name", p.name}, {"isBypassed", p.isBypassed}};
}

// The fields that readStrip leaves unset are left out here too. If one of them is to travel, the
// writer and the reader have to change together.
json toJSON(const ChannelStripState& s) {
    json j{{"trackIndex", s.trackIndex}, {"volume", s.volume}, {"pan", s.pan}, {"eqEnabled", s.eqEnabled},
           {"plugins", arrayOf(s.plugins)}};
    // Nested records are tested and converted explicitly, as putOptional would assign the struct
    // itself, for which the library has no conversion here.
    if (s.typeLabelObservation) j["observed_type_label"] = toJSON(*s.typeLabelObservation);
    putOptional(j, "name", s.name);
    putOptional(j, "name_read_error", s.nameReadError);
    // Present but empty sends are written as [], which keeps them apart from sends that are
    // absent.
    if (s.sends) j["sends"] = arrayOf(*s.sends);
    if (s.sendSlots) j["send_slots"] = arrayOf(*s.sendSlots);
    putOptional(j, "input", s.input);
    if (s.inputObservation) j["input_observation"] = toJSON(*s.inputObservation);
    putOptional(j, "output", s.output);
    putOptional(j, "plugins_source", s.pluginsSource);
    putOptional(j, "plugins_read_error", s.pluginsReadError);
    return j;
}

json toJSON(const TransportPositionReadback& r) {
    // Begun as an array so that a read-back without components still satisfies the required key on
    // reading.
    json components = json::array();
    for (auto c : r.observedComponents) components.push_back(std::string(rawValue(c)));
    return json{{"value", r.value}, {"observedComponents", components}};
}

json toJSON(const TransportState& t) {
    // These eight keys are the ones readTransport demands. The date is cut to whole seconds, so a
    // decoded transport can be up to a second older than the one written.
    json j{{"isPlaying", t.isPlaying},     {"isRecording", t.isRecording}, {"isCycleEnabled", t.isCycleEnabled},
           {"tempo", t.tempo},             {"position", t.position},       {"timePosition", t.timePosition},
           {"sampleRate", t.sampleRate},   {"lastUpdated", formatRecordDate(t.lastUpdated)}};
    putOptional(j, "observedCycleEnabled", t.observedCycleEnabled);
    putOptional(j, "isMetronomeEnabled", t.isMetronomeEnabled);
    putOptional(j, "isCountInEnabled", t.isCountInEnabled);
    putOptional(j, "isAutopunchEnabled", t.isAutopunchEnabled);
    putOptional(j, "keySignature", t.keySignature);
    if (t.positionReadback) j["positionReadback"] = toJSON(*t.positionReadback);
    return j;
}

// A project that was never read is still written in full, with its defaults and the year 1 date,
// because the reader requires all of those keys.
json toJSON(const ProjectInfo& p) {
    json j{{"name", p.name},
           {"sampleRate", p.sampleRate},
           {"bitDepth", p.bitDepth},
           {"tempo", p.tempo},
           {"timeSignature", p.timeSignature},
           {"trackCount", p.trackCount},
           {"lastUpdated", formatRecordDate(p.lastUpdated)}};
    putOptional(j, "filePath", p.filePath);
    putOptional(j, "source", p.source);
    putOptional(j, "lastSavedAgeSec", p.lastSavedAgeSec);
    return j;
}

json toJSON(const MarkerState& m) {
    // The source is always written, including "unknown", so a marker written here never depends on
    // the reader's fallback.
    return json{{"id", m.id},
                {"name", m.name},
                {"position", m.position},
                {"positionSource", std::string(rawValue(m.positionSource))}};
}

json toJSON(const RegionState& r) {
    // Both flags are written even when false, as the reader requires them.
    return json{{"id", r.id},
                {"name", r.name},
                {"trackIndex", r.trackIndex},
                {"startPosition", r.startPosition},
                {"endPosition", r.endPosition},
                {"length", r.length},
                {"isSelected", r.isSelected},
                {"isLooped", r.isLooped}};
}

json toJSON(const RegionInfo& r) {
    json j{{"name", r.name}, {"trackIndex", r.trackIndex}, {"startBar", r.startBar}, {"endBar", r.endBar},
           {"kind", r.kind}};
    // The help text is the one optional field of a region and disappears from the output when
    // absent.
    putOptional(j, "rawHelp", r.rawHelp);
    return j;
}

json toJSON(const RegionInventoryPayload::Debug& d) {
    json j{{"layoutItems", d.layoutItems}, {"nonRegion", d.nonRegion}};
    putOptional(j, "track_headers", d.trackHeaders);
    putOptional(j, "track_headers_in_viewport", d.trackHeadersInViewport);
    return j;
}

json toJSON(const RegionInventoryPayload& p) {
    // An inventory without regions is written as "regions": []. Whether that means none exist or
    // the read was cut short is left to the optional fields that follow.
    json j{{"regions", arrayOf(p.regions)}};
    putOptional(j, "complete", p.complete);
    putOptional(j, "scope", p.scope);
    putOptional(j, "reason", p.reason);
    putOptional(j, "returned_count", p.returnedCount);
    // The leading underscore is part of the key and must match readRegionPayload.
    if (p.debug) j["_debug"] = toJSON(*p.debug);
    return j;
}

json toJSON(const MCUConnectionState& c) {
    json j{{"isConnected", c.isConnected},
           {"registeredAsDevice", c.registeredAsDevice},
           {"portName", c.portName},
           {"portCensus", c.portCensus.toJSON()}};
    // Flooring to whole seconds moves the feedback time back by less than a second, so an age
    // computed from a decoded record can come out that much larger.
    putOptionalDate(j, "lastFeedbackAt", c.lastFeedbackAt);
    return j;
}

json toJSON(const MCUDisplayState& d) { return json{{"upperRow", d.upperRow}, {"lowerRow", d.lowerRow}}; }

// The header only declares this template, so other source files depend on the explicit
// instantiations that follow. Using it with a further record type needs another line here, or
// linking fails.
template <class T> json toJSONArray(const std::vector<T>& records) { return arrayOf(records); }
template json toJSONArray(const std::vector<TrackState>&);
template json toJSONArray(const std::vector<ChannelStripState>&);
template json toJSONArray(const std::vector<MarkerState>&);
template json toJSONArray(const std::vector<RegionState>&);
template json toJSONArray(const std::vector<RegionInfo>&);

// ---- Readers ----

#define CORVANE_DECODE_RECORD(Type, Root, Read)                                                                        \
    template <> std::expected<Type, std::string> decodeRecord<Type>(const json& v) {                                   \
        return guarded<Type>(v, Root, Read);                                                                           \
    }

// The second argument becomes the first part of each error path, as in "TrackState.id", and the
// third is the reader that guarded runs. Each line defines one specialisation declared in the
// header; a new record needs its declaration there as well as a line here.
CORVANE_DECODE_RECORD(TrackState, "TrackState", readTrack)
CORVANE_DECODE_RECORD(InputSlotObservation, "InputSlotObservation", readInputObservation)
CORVANE_DECODE_RECORD(StripTypeLabelObservation, "StripTypeLabelObservation", readTypeLabel)
CORVANE_DECODE_RECORD(SendState, "SendState", readSend)
CORVANE_DECODE_RECORD(SendSlotObservation, "SendSlotObservation", readSendSlot)
CORVANE_DECODE_RECORD(PluginSlotState, "PluginSlotState", readPlugin)
CORVANE_DECODE_RECORD(ChannelStripState, "ChannelStripState", readStrip)
CORVANE_DECODE_RECORD(TransportPositionReadback, "TransportPositionReadback", readPositionReadback)
CORVANE_DECODE_RECORD(TransportState, "TransportState", readTransport)
CORVANE_DECODE_RECORD(ProjectInfo, "ProjectInfo", readProject)
CORVANE_DECODE_RECORD(MarkerState, "MarkerState", readMarker)
CORVANE_DECODE_RECORD(RegionState, "RegionState", readRegion)
CORVANE_DECODE_RECORD(RegionInfo, "RegionInfo", readRegionInfo)
CORVANE_DECODE_RECORD(RegionInventoryPayload::Debug, "RegionInventoryPayload._debug", readRegionDebug)
CORVANE_DECODE_RECORD(RegionInventoryPayload, "RegionInventoryPayload", readRegionPayload)
CORVANE_DECODE_RECORD(MCUConnectionState, "MCUConnectionState", readMCUConnection)
CORVANE_DECODE_RECORD(MCUDisplayState, "MCUDisplayState", readMCUDisplay)

#undef CORVANE_DECODE_RECORD

#define CORVANE_DECODE_RECORDS(Type, Read)                                                                             \
    template <> std::expected<std::vector<Type>, std::string> decodeRecord<std::vector<Type>>(const json& v) {         \
        return guardedArray<Type>(v, Read);                                                                            \
    }

CORVANE_DECODE_RECORDS(TrackState, readTrack)
CORVANE_DECODE_RECORDS(ChannelStripState, readStrip)
CORVANE_DECODE_RECORDS(MarkerState, readMarker)
CORVANE_DECODE_RECORDS(RegionState, readRegion)
CORVANE_DECODE_RECORDS(RegionInfo, readRegionInfo)

#undef CORVANE_DECODE_RECORDS

} // namespace corvane
