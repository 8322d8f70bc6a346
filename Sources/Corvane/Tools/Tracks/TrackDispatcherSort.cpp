// The verified sort: the expected order the caller names (parsed, proved against the registry and
// encoded for the channel), the confirmation gate, the traced write and the retirement of every
// issued reference once the sort reached Logic Pro.

#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcherBodies.hpp"

namespace corvane::TrackDispatcher {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// A held header must still stand where the reference recorded it, in the same stack shape.
bool physicalHeaderStillRecorded(const AXTrackBinding::Binding& header, std::int64_t recordedIndex) {
    // The index is resolved on both sides of the shape check and both reads must equal the
    // recorded one. With 3 recorded, 3 and 3 pass, while 4 and 4 fail because the header has
    // moved, and 3 and 4 fail because it is moving.
    auto first = header.resolveHeaderIndex(nullptr, true, std::nullopt);
    if (!first) return false;
    if (!operationMayContinueWriting()) return false;
    auto disclosure = AXLogicProElements::readDisclosureExpanded(header.header, header.runtime.ax);
    if (!disclosure.hasDisclosure) return false;
    // Without a recorded shape there is nothing to compare with, so the header fails instead of
    // passing unchecked.
    if (!header.shape || !header.shape->stackHeader) return false;
    if (header.shape->retired()) return false;
    if (*header.shape->stackHeader != *disclosure.hasDisclosure) {
        // The mark stays on the shape, so a later check of it stops at `retired()`.
        header.shape->retire();
        return false;
    }
    auto second = header.resolveHeaderIndex(nullptr, true, std::nullopt);
    return second && *second == *first && *first == recordedIndex;
}

} // namespace

// All or nothing: a missing key, an empty array, or one element that is blank, repeated or no
// string gives nullopt. The caller's order is kept, since that order is the request itself.
std::optional<std::vector<std::string>> parseExpectedOrder(const json& params) {
    if (!params.is_object() || !params.contains("expected_order")) return std::nullopt;
    const auto& value = params["expected_order"];
    if (!value.is_array() || value.empty()) return std::nullopt;
    std::vector<std::string> references;
    std::set<std::string> seen;
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        auto text = element.get<std::string>();
        if (TextRules::isBlank(text)) return std::nullopt;
        // The set serves only to catch repeats: ["t1", "t2", "t1"] fails at the third element.
        // Texts compare exactly, without trimming.
        if (!seen.insert(text).second) return std::nullopt;
        references.push_back(std::move(text));
    }
    return references;
}

// Sorts the references into proved and stale against the registry. Without a registry the
// resolution is returned as constructed, with nothing looked up.
ExpectedOrderResolution resolveExpectedOrder(const std::vector<std::string>& references, TargetRegistry* registry) {
    ExpectedOrderResolution resolution;
    if (!registry) return resolution;
    for (const auto& reference : references) {
        auto binding = registry->resolveBinding(reference);
        // A reference counts only if it names a track and the fingerprint observed for it still
        // matches the one its descriptor gives.
        bool passes = binding && binding->kind == TargetKind::track &&
                      binding->observedFingerprint == binding->descriptor.fingerprint();
        // Bindings that hold a header must also pass the check on screen; the others rest on the
        // registry alone.
        if (passes && binding->physicalTrack)
            passes = physicalHeaderStillRecorded(*binding->physicalTrack, binding->descriptor.trackIndex);
        if (!passes) {
            resolution.unresolved.push_back(reference);
            // The loop goes on after a stale reference, so that the refusal can list all of them
            // at once.
            continue;
        }
        resolution.resolved.push_back({reference, binding->descriptor.trackIndex, binding->descriptor.trackName});
    }
    resolution.kind = resolution.unresolved.empty() ? ExpectedOrderResolution::Kind::resolved
                                                    : ExpectedOrderResolution::Kind::unresolved;
    // One stale reference voids the whole order: of three with one stale, `unresolved` holds 1 and
    // `resolved` 0, so a partial order is not sent on.
    if (!resolution.unresolved.empty()) resolution.resolved.clear();
    return resolution;
}

// The array position carries the wanted order, while `before_index` tells where the track stands
// now. A track at index 4 that is listed first becomes element 0 with `before_index` 4.
std::optional<std::string> encodeExpectedOrder(const std::vector<TrackSortExpectedTrack>& tracks) {
    json array = json::array();
    for (const auto& t : tracks)
        array.push_back({{"track_ref", t.reference}, {"before_index", t.beforeIndex}, {"before_name", t.beforeName}});
    try {
        return array.dump();
    } catch (const json::exception&) {
        // Text that is not UTF-8 cannot be encoded.
        return std::nullopt;
    }
}

// Reads back what `encodeExpectedOrder` writes. With exceptions turned off, malformed text parses
// to a discarded value, which is no array and so gives nullopt. An empty array decodes to an empty
// list, and an index such as 1.0 is refused because it is no integer.
std::optional<std::vector<TrackSortExpectedTrack>> decodeExpectedOrder(std::string_view text) {
    auto parsed = json::parse(text, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::vector<TrackSortExpectedTrack> tracks;
    for (const auto& element : parsed) {
        if (!element.is_object()) return std::nullopt;
        auto ref = element.find("track_ref");
        auto index = element.find("before_index");
        auto name = element.find("before_name");
        if (ref == element.end() || !ref->is_string() || index == element.end() || !index->is_number_integer() ||
            name == element.end() || !name->is_string())
            return std::nullopt;
        tracks.push_back({ref->get<std::string>(), index->get<std::int64_t>(), name->get<std::string>()});
    }
    return tracks;
}

namespace Bodies {

ToolResult sortVerified(const std::string& command, const json& params, const Dependencies& d,
                        TrackSortCriterion criterion, const std::vector<std::string>& requestedOrder,
                        const ExpectedOrderResolution& resolution) {
    using Kind = ExpectedOrderResolution::Kind;
    if (resolution.kind == Kind::unresolved) {
        std::string joined;
        for (const auto& r : resolution.unresolved) joined += (joined.empty() ? "" : ", ") + r;
        return makeToolResult(
            HonestContract::encodeFailure(FailureError::staleTargetReference,
                                          "sort_verified expected_order names track references that are unavailable or "
                                          "stale: " +
                                              joined + ". Re-read logic://tracks and retry with its current track_ref "
                                                       "values.",
                                          json{{"operation", "track.sort_verified"},
                                               {"reason", "expected_order_unknown_track_refs"},
                                               {"missing_track_refs", resolution.unresolved},
                                               {"write_attempted", false}}),
            true);
    }
    if (resolution.kind == Kind::registryUnavailable)
        return TargetRefResolver::resolverUnavailableResult(requestedOrder.front(), "track.sort_verified");

    // A value of the wrong kind is an error, while an absent or false one leads to the question
    // below.
    auto confirmed = readLiteralBoolParam(params, "confirmed");
    if (confirmed.kind == LiteralBoolRead::Kind::invalid)
        return makeInvalidParamsResult("sort_verified " + confirmed.message,
                                       {{"operation", "track.sort_verified"}, {"write_attempted", false}});
    if (confirmed.kind == LiteralBoolRead::Kind::absent || !confirmed.value) {
        const auto* spec = OperationRegistry::findSpec("logic_tracks", "sort_verified");
        // An operation without a spec is shown as L2.
        const bool l3 = spec && spec->confirmation == ConfirmationPolicy::l3;
        // Builds a call the caller can repeat as it stands, with the same criterion and order and
        // `confirmed` already true.
        const std::string parameters = HonestContract::encodeFields(
            {{"criterion", std::string(TrackSortCriteria::rawValue(criterion))},
             {"expected_order", requestedOrder},
             {"confirmed", true}});
        // Asking for confirmation is no failure, so the error flag is false, and no trace has been
        // opened yet.
        return makeToolResult(
            HonestContract::encodeFields({{"status", "confirmation_required"},
                                          {"command", "sort_verified"},
                                          {"level", l3 ? "L3" : "L2"},
                                          {"message", "sort_verified reorders the project's track layout. Re-call with "
                                                      "confirmed:true after reviewing the expected order."},
                                          {"confirm_command", "logic_tracks(\"sort_verified\", " + parameters + ")"}}),
            false);
    }
    // Encoded before the trace starts, so an order that cannot be encoded is refused with nothing
    // written.
    auto encoded = encodeExpectedOrder(resolution.resolved);
    if (!encoded)
        return makeInvalidParamsResult("sort_verified could not encode expected_order",
                                       {{"operation", "track.sort_verified"}, {"write_attempted", false}});
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto answer = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return routeSortVerified(*d.router, criterion, *encoded); });
    const bool failed = !answer.isSuccess();
    // Either report, verified or unverified, means the sort got as far as Logic Pro and tracks may
    // have moved, so the generation advances even when the call failed. A failure with neither
    // report leaves the issued references in force.
    if ((resultReportsVerified(answer.text, failed) || resultReportsUnverified(answer.text, failed)) && d.targetRegistry)
        d.targetRegistry->advanceTopologyGeneration();
    return CommandTraces::finish(makeVerifiedToolResult(answer.text, failed), trace);
}

} // namespace Bodies
} // namespace corvane::TrackDispatcher
