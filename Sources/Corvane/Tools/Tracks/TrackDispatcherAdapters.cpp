// The small routed steps of the tracks tool, the rule by which a routed answer counts as confirmed,
// and the searches that bind a request to a cached track.

#include <map>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"

namespace corvane::TrackDispatcher {

namespace {

using nlohmann::json;

// Turns command names into router operations, sends each write with its parameters as text, and
// reads the channel's answer back at two strengths. The lenient reading lets plain text pass as
// confirmed, while the strict one needs a JSON object that reports itself verified. The exclusive
// arm is built from the same indexed route and the lenient reading, and its three result lists are
// later folded into one JSON evidence object. The name and binding searches work on a track list
// handed in by the caller, so nothing here reads the cache or keeps state between calls.
const std::map<std::string, std::string, std::less<>>& operationTable() {
    // The transparent comparator lets a string_view be looked up without building a string first.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"select", "track.select"},
        {"create_audio", "track.create_audio"},
        {"create_instrument", "track.create_instrument"},
        {"create_drummer", "track.create_drummer"},
        {"create_external_midi", "track.create_external_midi"},
        {"delete", "track.delete"},
        {"duplicate", "track.duplicate"},
        {"rename", "track.rename"},
        {"mute", "track.set_mute"},
        {"solo", "track.set_solo"},
        {"arm", "track.set_arm"},
        {"arm_only", "track.arm_only"},
        {"record_sequence", "track.record_sequence"},
        {"sort_verified", "track.sort_verified"},
        {"set_automation", "track.set_automation"},
    };
    return table;
}

// Accepts true, 1 and 1.0. The text "true", a null or a missing key reads as not verified, so an
// oddly typed field can never count as proof.
bool verifiedReadsTrue(const json& object) {
    auto it = object.find("verified");
    if (it == object.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<std::int64_t>() == 1;
    if (it->is_number_float()) return it->get<double>() == 1.0;
    return false;
}

} // namespace

// The mapping is not always a plain prefix: "mute" gives "track.set_mute" while "delete" gives
// "track.delete". A command absent from the table, such as "set_instrument", gives nothing, so
// callers must handle the empty case.
std::optional<std::string> operationIDForCommand(std::string_view command) {
    auto it = operationTable().find(command);
    if (it == operationTable().end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> routedOperationName(std::string_view command) { return operationIDForCommand(command); }

// The "verified" field matters only beside "success": {"success":true,"verified":false} is
// unconfirmed, while {"verified":false} alone and the plain text "ok" both count as confirmed.
bool isConfirmedResult(const ChannelResult& result) {
    if (!result.isSuccess()) return false;
    auto object = parseJSONObject(result.text);
    if (!object || !object->contains("success")) return true;
    return verifiedReadsTrue(*object);
}

// Unlike the lenient form, a successful answer of plain "ok" fails here because there is no object
// to read.
bool isVerifiedResult(const ChannelResult& result) {
    if (!result.isSuccess()) return false;
    auto object = parseJSONObject(result.text);
    return object && verifiedReadsTrue(*object);
}

ChannelResult routeSelect(ChannelRouter& router, std::int64_t index) {
    return router.route("track.select", {{"index", std::to_string(index)}});
}

// Sends no parameters, so the request itself names no track.
ChannelResult routeTrackCommand(ChannelRouter& router, const std::string& command) {
    return router.route("track." + command, {});
}

ChannelResult routeIndexedEnabled(ChannelRouter& router, const std::string& operation, std::int64_t index,
                                  bool enabled) {
    return router.route(operation, {{"index", std::to_string(index)}, {"enabled", enabled ? "true" : "false"}});
}

ChannelResult routeSetAutomation(ChannelRouter& router, std::int64_t index, const std::string& mode) {
    return router.route("track.set_automation", {{"index", std::to_string(index)}, {"mode", mode}});
}

ChannelResult routeSetInstrument(ChannelRouter& router, const ChannelParams& params) {
    return router.route("track.set_instrument", params);
}

ChannelResult routeSortVerified(ChannelRouter& router, TrackSortCriterion criterion, const std::string& expectedOrder) {
    return router.route("track.sort_verified", {{"criterion", std::string(TrackSortCriteria::rawValue(criterion))},
                                                {"expected_order_json", expectedOrder}});
}

ChannelResult routeRename(ChannelRouter& router, const std::optional<AXTrackBinding::Binding>& boundHeader,
                          const json& rawParams, std::int64_t resolvedIndex, const ChannelParams& params) {
    const bool object = rawParams.is_object();
    // The override stays empty when the request named neither key, even though an index was
    // resolved by other means.
    std::optional<int> indexOverride;
    if (object && (rawParams.contains("index") || rawParams.contains("track")))
        indexOverride = static_cast<int>(resolvedIndex);
    // With a held header and params {"index":3}, the override is 3 and this flag is true; adding
    // "expected_name" turns the flag off and keeps the override.
    const bool bindingOnly = boundHeader.has_value() && !(object && rawParams.contains("expected_name"));
    // The scope must stay a named local: it has to outlive the route call in the return statement,
    // and a temporary would end before the router ran.
    AXTrackBinding::TaskLocalScope scope(boundHeader, indexOverride, bindingOnly);
    return router.route("track.rename", params);
}

std::vector<TrackState> tracksMatchingName(const std::vector<TrackState>& tracks, const std::string& query) {
    std::vector<TrackState> matches;
    for (const auto& track : tracks)
        if (TextRules::containsIgnoringCase(track.name, query)) matches.push_back(track);
    return matches;
}

std::vector<std::size_t> positionsBoundTo(const std::vector<TrackState>& tracks, std::size_t begin, std::size_t end,
                                          const AXTrackBinding::Binding& binding) {
    std::vector<std::size_t> positions;
    // The end is clamped to the list size, so a range computed against a longer list is harmless;
    // tracks without a binding never match.
    for (std::size_t i = begin; i < end && i < tracks.size(); ++i)
        if (tracks[i].physicalBinding && tracks[i].physicalBinding->equals(binding)) positions.push_back(i);
    return positions;
}

bool isReadbackMismatch(std::string_view text) {
    auto object = parseJSONObject(text);
    if (!object) return false;
    auto it = object->find("reason");
    return it != object->end() && it->is_string() && it->get<std::string>() == "readback_mismatch";
}

// With target 3 and a snapshot of track 0 armed, 1 unknown and 2 disarmed, track 0 gets a disarm
// write, 1 is listed as unverified without a write, and 2 is skipped and listed nowhere.
ArmOnlyOutcome routeArmOnly(ChannelRouter& router, const std::vector<TrackState>& tracks, std::int64_t target) {
    ArmOnlyOutcome outcome;
    for (const auto& track : tracks) {
        if (track.id == target) continue;
        // An unreadable arm state is recorded rather than written to, and one such entry is enough
        // to keep the caller from reporting a verified exclusive arm.
        if (!track.isArmed) {
            outcome.unverified.push_back(track.id);
            continue;
        }
        if (!*track.isArmed) continue;
        auto answer = routeIndexedEnabled(router, "track.set_arm", track.id, false);
        // The lenient reading is used here, so a plain-text success lands in the disarmed list.
        // That list alone is therefore no proof, and the caller takes a fresh read before claiming
        // one.
        if (!answer.isSuccess()) outcome.failed.push_back(track.id);
        else if (isConfirmedResult(answer)) outcome.disarmed.push_back(track.id);
        else outcome.unverified.push_back(track.id);
    }
    // Runs even after failed disarms, so the target can end up armed beside other armed tracks;
    // the lists tell the caller which ones.
    outcome.armResult = routeIndexedEnabled(router, "track.set_arm", target, true);
    return outcome;
}

json armOnlyEvidence(std::int64_t target, const ChannelResult& armResult, bool armedSuccess, bool verified,
                     const std::vector<std::int64_t>& disarmed, const std::vector<std::int64_t>& unverified,
                     const std::vector<std::int64_t>& failed) {
    // These defaults stand when the arm answer is not a JSON object: the request is known to be
    // true, while the observed state and its source stay null instead of being assumed.
    json evidence = {{"operation", "track.arm_only"},
                     {"armed", target},
                     {"target_track", target},
                     {"armedSuccess", armedSuccess},
                     {"verified", verified},
                     {"requested_enabled", true},
                     {"observed_enabled", nullptr},
                     {"verification_source", nullptr},
                     {"disarmed", disarmed},
                     {"unverifiedDisarm", unverified},
                     {"failedDisarm", failed},
                     {"detail", armResult.text}};
    auto object = parseJSONObject(armResult.text);
    if (!object) return evidence;
    // "requested" wins over "enabled", and below "verification_source" wins over "method", so
    // answers of either shape fill the same evidence keys.
    if (object->contains("requested")) evidence["requested_enabled"] = (*object)["requested"];
    else if (object->contains("enabled")) evidence["requested_enabled"] = (*object)["enabled"];
    if (object->contains("observed")) evidence["observed_enabled"] = (*object)["observed"];
    if (object->contains("verification_source")) evidence["verification_source"] = (*object)["verification_source"];
    else if (object->contains("method")) evidence["verification_source"] = (*object)["method"];
    // Copied only when present, so a missing key stays absent from the evidence rather than
    // appearing as null.
    for (const char* key : {"reason", "function", "button", "action", "write_source"})
        if (object->contains(key)) evidence[key] = (*object)[key];
    return evidence;
}

// One name without a trailing colon keeps the whole list: "Volume:", "Pan:", "Mute:" gives an
// empty list, but "Volume:", "Pan:", "Bass" comes back unchanged. Two rows or fewer are never
// discarded, even if both end in a colon.
std::vector<TrackState> discardColonLabelRows(std::vector<TrackState> rows) {
    if (rows.size() <= 2) return rows;
    for (const auto& row : rows)
        if (!TextRules::endsWith(TextRules::trim(row.name), ":")) return rows;
    return {};
}

} // namespace corvane::TrackDispatcher
