/*
 * Proves a request's target in stages and ends each attempt in one Outcome. Control enters at
 * resolveAndVerify, which builds a Resolution for that one request; it checks project_ref and then
 * takes one of four roads: bare index, Mixer strip, retained header or track. The three reference
 * roads share an order: match the binding against current state, call the hook, then repeat the
 * proofs that may have changed meanwhile. They read targetRef_ and binding_, so referenceRoad must
 * fill both first. The free functions build the refusals and add a target's identity to a finished
 * result.
 */
#include "Corvane/State/TargetRefResolver.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane::TargetRefResolver {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// Sets the error flag in one place, so each refusal builder below yields a result marked as an
// error.
ToolResult refusal(FailureError code, const std::string& hint, const json& extra) {
    return makeToolResult(HonestContract::encodeFailure(code, std::nullopt, hint, extra), true);
}

// Must come before params[key]: on a const nlohmann json, operator[] with a missing key is
// undefined behaviour, not a null. A key holding null still counts as held, so {"project_ref":
// null} is checked and refused rather than treated as absent.
bool holdsKey(const json& params, const std::string& key) { return params.is_object() && params.contains(key); }

// The trimmed text of a string value; nothing for every other JSON value.
std::optional<std::string> trimmedText(const json& value) {
    // get_ref to a string throws on any other type, so the type is tested first. A blank string is
    // not nothing: it comes back as an empty text, which the callers test for separately.
    if (!value.is_string()) return std::nullopt;
    return trimWhitespaceAndNewlines(value.get_ref<const std::string&>());
}

// Whether the request's work was cancelled, as either seam reports it.
bool requestCancelled() {
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return true;
    auto context = OperationTraceContext::current();
    // Without a current trace context there is nothing to ask, and the request counts as not
    // cancelled.
    return context && context->cancellationRequested();
}

// Explicit indexes given beside a reference must agree with the bound index. No key given: agreement.
bool indexAgrees(const json& params, const std::vector<std::string>& keys, std::int64_t expected,
                 bool refuseNegative) {
    // Each key present must yield an integer, and all of them the same one. With expected 3,
    // {"index": 3, "track": 3} agrees, while {"index": 3, "track": 4} fails in the loop before
    // expected is even consulted.
    std::optional<std::int64_t> agreed;
    for (const auto& key : keys) {
        if (!holdsKey(params, key)) continue;
        auto value = intFromParamValue(params[key]);
        if (!value || (agreed && *agreed != *value)) return false;
        agreed = value;
    }
    if (!agreed) return true;
    // Makes a difference only when the expected index is itself negative: the two would be equal,
    // yet the track road still refuses.
    if (refuseNegative && *agreed < 0) return false;
    return *agreed == expected;
}

// One resolution: the values it settles on the way and its refusals.
class Resolution {
  public:
    // Keeps references to its arguments and copies none of them, so they must outlive the object.
    // resolveAndVerify uses it as a temporary within one expression, which meets this.
    Resolution(const json& params, TargetRegistry* registry, const CacheAccess& cache, const Inputs& inputs)
        : params_(params), registry_(registry), cache_(cache), inputs_(inputs) {}

    Outcome run() {
        // The project is checked before the target is looked at, so a request with both references
        // bad gets the project refusal. Each road checks it again at or near its end, because the
        // project can change during the reads between.
        if (auto refused = checkProjectRef(params_, registry_, inputs_.operation)) return Outcome::failure(*refused);
        if (!holdsKey(params_, "target_ref")) return explicitIndexRoad();
        return referenceRoad();
    }

  private:
    Outcome stale() const { return Outcome::failure(staleReferenceResult(targetRef_, inputs_.operation)); }

    // Calls the member's function unconditionally; an empty std::function would throw, so
    // explicitIndexRoad tests for it before any path leads here.
    Outcome indexRefused() const { return Outcome::failure(inputs_.indexRefusal()); }

    Outcome explicitIndexRoad() {
        // A member without an index refusal takes no bare index at all.
        if (!inputs_.indexRefusal) return stale();
        // Conflicting keys are refused rather than settled by precedence: {"index": 2, "track": 5}
        // is an index refusal, and {"index": 2, "track": 2} gives 2.
        std::optional<std::int64_t> index;
        for (const auto& key : inputs_.indexParameterKeys) {
            if (!holdsKey(params_, key)) continue;
            auto value = intFromParamValue(params_[key]);
            if (!value || (index && *index != *value)) return indexRefused();
            index = value;
        }
        // Reached with no index when none of the keys was present. Neither the cache nor a live
        // name is consulted on this road, so the number is passed on as given.
        if (!index || *index < 0) return indexRefused();
        auto finalCheck = checkProjectRef(params_, registry_, inputs_.operation);
        // Ending of the explicit index road: the project refusal unchanged, else the index alone.
        if (finalCheck) return Outcome::failure(*finalCheck);
        // Carries no reference or binding, which is how attachTargetIdentity later knows to leave
        // the result alone.
        return Outcome::success(Resolved{*index, std::nullopt, std::nullopt});
    }

    Outcome referenceRoad() {
        auto text = trimmedText(params_["target_ref"]);
        // With acceptedKinds absent the list holds just defaultKind; a list that is present
        // replaces the default instead of adding to it.
        const std::vector<TargetKind> accepted = inputs_.acceptedKinds.value_or(std::vector{inputs_.defaultKind});
        // Comes before the blank test, so without a registry even a blank or non-string target_ref
        // is reported as unavailable, not stale. The text goes in directly because targetRef_ is
        // not set yet.
        if (!registry_) return Outcome::failure(resolverUnavailableResult(text, inputs_.operation));
        targetRef_ = text.value_or("");
        if (targetRef_.empty()) return stale();

        auto binding = registry_->resolveBinding(targetRef_);
        if (!binding) return stale();
        if (std::find(accepted.begin(), accepted.end(), binding->kind) == accepted.end()) return stale();
        // Proofs that differ by kind. A project reference names no track and is refused even if a
        // member lists that kind. An insert must have a bound plug-in name. For tracks and strips
        // the descriptor must still give the fingerprint stored as observed.
        switch (binding->kind) {
        case TargetKind::project: return stale();
        case TargetKind::pluginInsert:
            if (!binding->boundPluginName()) return stale();
            break;
        case TargetKind::track:
        case TargetKind::mixerStrip:
            if (binding->descriptor.fingerprint() != binding->observedFingerprint) return stale();
            break;
        }
        // From here on the local binding is moved from; the roads and helpers read binding_ only.
        binding_ = std::move(*binding);
        // Strips leave first because they are matched by physical binding, not by track index and
        // name. A rename whose binding holds a physical track follows that header; every other
        // track reference, and every plug-in insert, takes the track road.
        if (binding_.kind == TargetKind::mixerStrip) return mixerStripRoad();
        if (binding_.physicalTrack && inputs_.operation == "track.rename") return retainedHeaderRoad();
        return trackRoad();
    }

    // Asks only whether the registry still answers for the reference. binding_ stays the one from
    // the first lookup and is the one returned on success.
    bool resolvesAgain() const { return registry_->resolveBinding(binding_.reference.rawValue).has_value(); }

    void awaitHook() const {
        if (inputs_.beforeReverification) inputs_.beforeReverification();
    }

    Outcome boundSuccess(std::int64_t index) const { return Outcome::success(Resolved{index, binding_.reference, binding_}); }

    Outcome mixerStripRoad() {
        // The project path is remembered here and compared again after the hook. A missing reader
        // or an unsaved path leaves nothing to compare, so the road refuses.
        auto before = cache_.project ? cache_.project().filePath : std::nullopt;
        if (!binding_.physicalMixerStrip || !before) return stale();
        // The strip's own document must be the project the cache shows; otherwise a reference
        // issued in one project could address a strip in another.
        auto documentPath = documentURLPath(binding_.physicalMixerStrip->document);
        if (!documentPath || *documentPath != *before) return stale();
        // A strip reference names its strip exactly; an index beside it, even an agreeing one, is refused.
        for (const auto& key : inputs_.indexParameterKeys)
            if (holdsKey(params_, key)) return stale();
        auto strips = cache_.channelStrips ? cache_.channelStrips() : std::vector<ChannelStripState>{};
        // A cached strip without a physical binding can never match, so position or name alone
        // does not identify a strip here.
        bool cached = std::any_of(strips.begin(), strips.end(), [&](const ChannelStripState& strip) {
            return strip.physicalBinding && *strip.physicalBinding == *binding_.physicalMixerStrip;
        });
        if (!cached) return stale();
        awaitHook();
        // A cancelled request ends as a stale refusal, since Outcome has no separate cancelled
        // form. Checked after the hook, so a cancellation during that wait still stops the road.
        if (requestCancelled()) return stale();
        if (!resolvesAgain()) return stale();
        // Equal paths before and after mean the strip match above was made against the project
        // that is still current.
        auto after = cache_.project ? cache_.project().filePath : std::nullopt;
        if (!after || *after != *before) return stale();
        auto finalCheck = checkProjectRef(params_, registry_, inputs_.operation);
        // Ending of the Mixer-strip road: the project refusal unchanged, else the bound target.
        if (finalCheck) return Outcome::failure(*finalCheck);
        return boundSuccess(binding_.descriptor.trackIndex);
    }

    Outcome retainedHeaderRoad() {
        const auto& header = *binding_.physicalTrack;
        // The index comes from the retained header now, not from the descriptor. If a track was
        // issued at index 2 and its header now stands at 5, live is 5: an explicit 5 agrees, an
        // explicit 2 is refused, and success carries 5.
        auto live = header.stableHeaderIndex();
        if (!live)
            return Outcome::failure(staleReferenceResult(targetRef_, inputs_.operation,
                                                         "The retained track is no longer in its issued project/window"));
        if (!indexAgrees(params_, inputs_.indexParameterKeys, *live, false)) return stale();
        auto tracks = cache_.tracks ? cache_.tracks() : std::vector<TrackState>{};
        // Points into the local tracks vector, which must stay unchanged and in scope until the
        // name comparison below.
        const TrackState* candidate = nullptr;
        int candidates = 0;
        for (const auto& track : tracks) {
            if (track.physicalBinding && track.physicalBinding->equals(header)) {
                ++candidates;
                candidate = &track;
            }
        }
        // Exactly one cached track may carry this header. Testing the count first also keeps the
        // null pointer of the zero case from being read.
        if (candidates != 1 || candidate->name != binding_.descriptor.trackName) return stale();
        // The result is an optional inside an optional; if either level is empty there is no name
        // to compare, and the road refuses just as it does for a different name.
        auto shown = AXLogicProElements::readTrackHeaderName(header.header, header.runtime.ax);
        if (!shown || !*shown || **shown != binding_.descriptor.trackName) return stale();
        awaitHook();
        if (!resolvesAgain()) return stale();
        // The header may have moved during the hook or the reads above. Comparing with live keeps
        // the returned index the same one that the explicit keys were checked against.
        if (header.stableHeaderIndex() != live) return stale();
        // Ending of the retained-header road: a project that changed meanwhile reads as a stale target.
        if (checkProjectRef(params_, registry_, inputs_.operation)) return stale();
        return boundSuccess(*live);
    }

    Outcome trackRoad() {
        const auto& descriptor = binding_.descriptor;
        // An absent header index also compares unequal to the bound number, so a header that can
        // no longer be placed refuses too. Bindings without a physical track skip this proof.
        if (binding_.physicalTrack && binding_.physicalTrack->stableHeaderIndex() != descriptor.trackIndex)
            return stale();
        if (!indexAgrees(params_, inputs_.indexParameterKeys, descriptor.trackIndex, true)) return stale();
        auto tracks = cache_.tracks ? cache_.tracks() : std::vector<TrackState>{};
        // A track's id is matched against the bound index here, so the cached row is found by
        // position and its name is proved next through the fingerprint.
        auto cached = std::find_if(tracks.begin(), tracks.end(),
                                   [&](const TrackState& track) { return track.id == descriptor.trackIndex; });
        if (cached == tracks.end()) return stale();
        // Holds only the cached index and name, so the comparison shows whether those still give
        // the issued fingerprint. A track renamed in the cache since the reference was issued is
        // refused here.
        TargetDescriptor seen;
        seen.trackIndex = cached->id;
        seen.trackName = cached->name;
        if (seen.fingerprint() != descriptor.fingerprint()) return stale();
        awaitHook();
        if (auto refused = checkProjectRef(params_, registry_, inputs_.operation)) return Outcome::failure(*refused);
        if (!resolvesAgain()) return stale();
        // Runs after the hook so that the names are read as late as possible. Members that supply
        // no name readers pass this step without a live read.
        if (auto refused = verifyLiveTrackName(targetRef_, inputs_.operation, descriptor.trackIndex,
                                               descriptor.trackName, inputs_.liveTrackName, inputs_.liveTrackNames))
            return Outcome::failure(*refused);
        // Repeats the header test from the top of the road, because the tracks may have been
        // reordered during the hook or the name reads.
        if (binding_.physicalTrack && binding_.physicalTrack->stableHeaderIndex() != descriptor.trackIndex)
            return stale();
        OperationTraceContext::recordOnCurrentTrace(TracePhase::targetResolved,
                                                    {{"target_ref", binding_.reference.rawValue},
                                                     {"outcome", "resolved"}});
        // Ending of the track road: it never refuses.
        return boundSuccess(descriptor.trackIndex);
    }

    const json& params_;
    TargetRegistry* registry_;
    const CacheAccess& cache_;
    const Inputs& inputs_;
    std::string targetRef_;
    TargetBinding binding_;
};

} // namespace

ToolResult staleReferenceResult(const std::string& targetRef, const std::string& operation, const std::string& hint) {
    return refusal(FailureError::staleTargetReference, hint,
                   json{{"operation", operation}, {"target_ref", targetRef}, {"write_attempted", false}});
}

// The builders write a missing reference as an empty string, so the key is present in the refusal
// whether or not a text was readable.
ToolResult staleProjectRefResult(const std::optional<std::string>& projectRef, const std::string& operation) {
    return refusal(FailureError::staleTargetReference, "project_ref is stale or does not identify the current project",
                   json{{"operation", operation}, {"project_ref", projectRef.value_or("")}, {"write_attempted", false}});
}

ToolResult projectRefUnavailableResult(const std::optional<std::string>& projectRef, const std::string& operation) {
    return refusal(FailureError::targetRefUnavailable,
                   "project_ref requires an active project identity and CORVANE_ADR002_TARGET_REF unset or != \"0\" "
                   "(on by default)",
                   json{{"operation", operation}, {"project_ref", projectRef.value_or("")}, {"write_attempted", false}});
}

ToolResult resolverUnavailableResult(const std::optional<std::string>& targetRef, const std::string& operation) {
    return refusal(FailureError::targetRefUnavailable,
                   "stable target reference requires an active target resolver and CORVANE_ADR002_TARGET_REF unset "
                   "or != \"0\" (on by default)",
                   json{{"operation", operation}, {"target_ref", targetRef.value_or("")}, {"write_attempted", false}});
}

ToolResult indexRefusalResult(const std::string& hint, const json& extraKeys) {
    // Anything but an object is replaced by an empty one, so the refusal always gets named keys to
    // add.
    return refusal(FailureError::invalidParams, hint, extraKeys.is_object() ? extraKeys : json::object());
}

// An empty return means the check passed; a value is the refusal to hand on. The registry is
// tested before the text, so without one a blank project_ref is unavailable rather than stale.
std::optional<ToolResult> checkProjectRef(const json& params, TargetRegistry* registry, const std::string& operation) {
    if (!holdsKey(params, "project_ref")) return std::nullopt;
    auto text = trimmedText(params["project_ref"]);
    if (!registry) return projectRefUnavailableResult(text, operation);
    // A non-string value and a blank one end alike, reported with an empty project_ref.
    if (!text || text->empty()) return staleProjectRefResult(std::string(), operation);
    if (!registry->resolveProjectReference(*text)) return staleProjectRefResult(text, operation);
    return std::nullopt;
}

ToolResult liveTrackNameRefusal(const std::optional<std::string>& targetRef, const std::string& operation,
                                std::int64_t index, const std::string& expectedName,
                                const std::optional<std::string>& observedName,
                                const std::vector<std::int64_t>& ambiguousIndices) {
    const std::string at = std::to_string(index);
    // Starts as the mismatch report. An unreadable name is given as JSON null, which a client can
    // tell apart from a header that shows an empty name.
    json extra{{"operation", operation},
               {"target_ref", targetRef.value_or("")},
               {"expected_track_name", expectedName},
               {"observed_track_name", observedName ? json(*observedName) : json(nullptr)},
               {"what_was_attempted",
                "confirm the live track at index " + at + " still matches the referenced track before writing"},
               {"what_was_observed", observedName ? "index " + at + " live track name is '" + *observedName + "'"
                                                  : "index " + at + " live track name was unreadable"},
               {"safe_to_retry", false},
               {"write_attempted", false}};
    if (ambiguousIndices.empty())
        return refusal(FailureError::staleTargetReference,
                       "target_ref no longer names the live track at its bound index (out-of-band reorder)", extra);
    std::string listed;
    // Adds the separator before every number but the first, so indices 2 and 5 read "2, 5".
    for (auto i : ambiguousIndices) listed += (listed.empty() ? "" : ", ") + std::to_string(i);
    extra["ambiguous_live_track_name"] = true;
    extra["ambiguous_track_indices"] = ambiguousIndices;
    // Replaces the text set above: the name at the bound index did match, and the trouble is the
    // other headers that share it.
    extra["what_was_observed"] = "live track name '" + expectedName + "' also appeared at indices " + listed;
    return refusal(FailureError::ambiguousTargetName,
                   "'" + expectedName +
                       "' names more than one live track, so the target cannot be identified. Rename it with rename "
                       "{name, index} \u2014 the index form is not blocked by name ambiguity \u2014 then retry with "
                       "the new name.",
                   extra);
}

std::optional<ToolResult> verifyLiveTrackName(const std::optional<std::string>& targetRef, const std::string& operation,
                                              std::int64_t index, const std::string& expectedName,
                                              const LiveTrackName& liveTrackName,
                                              const LiveTrackNames& liveTrackNames) {
    if (!liveTrackName && !liveTrackNames) return std::nullopt;
    if (liveTrackNames) {
        // Nothing means that some header was unreadable, so uniqueness cannot be shown and control
        // falls through to the single read.
        if (auto names = liveTrackNames()) {
            auto observed = names->find(index);
            if (observed == names->end())
                return liveTrackNameRefusal(targetRef, operation, index, expectedName, std::nullopt, {});
            if (observed->second != expectedName)
                return liveTrackNameRefusal(targetRef, operation, index, expectedName, observed->second, {});
            // The bound index has already matched, so it is always in this list and one entry
            // means unique. With 0 "Bass", 1 "Keys", 2 "Bass" and "Bass" expected at 0, the list
            // is 0 and 2, and the target is refused.
            std::vector<std::int64_t> sharing;
            for (const auto& [i, name] : *names)
                if (name == expectedName) sharing.push_back(i);
            if (sharing.size() > 1)
                return liveTrackNameRefusal(targetRef, operation, index, expectedName, observed->second, sharing);
            return std::nullopt;
        }
    }
    // One header's name cannot show that no other header carries it, so a single read never passes.
    std::optional<std::string> observed = liveTrackName ? liveTrackName(index) : std::nullopt;
    return liveTrackNameRefusal(targetRef, operation, index, expectedName, observed, {});
}

ToolResult attachTargetIdentity(const ToolResult& result, const std::optional<TargetReference>& reference,
                                const std::optional<std::string>& fingerprint, bool includeTrackRef) {
    // Each early return hands back the original result: no reference, text that does not decode,
    // or a state other than "A".
    if (!reference) return result;
    auto body = decodeStructuredContent(result.text);
    if (!body) return result;
    auto state = body->find("state");
    if (state == body->end() || !state->is_string() || state->get_ref<const std::string&>() != "A") return result;
    json identity{{"target_ref", reference->rawValue}};
    if (fingerprint) identity["target_fingerprint"] = *fingerprint;
    if (includeTrackRef) identity["track_ref"] = reference->rawValue;
    auto merged = HonestContract::mergeFields(identity, result.text);
    // Equal text means the merge added nothing, so the original is kept instead of being rebuilt.
    if (merged == result.text) return result;
    // Decoded from the merged text, so the structured content and the text carry the same identity
    // fields. The error flag is carried over.
    auto structured = decodeStructuredContent(merged);
    return makeToolResultWithStructuredContent(std::move(merged), structured, result.isError);
}

Outcome resolveAndVerify(const json& params, TargetRegistry* registry, const CacheAccess& cache, const Inputs& inputs) {
    return Resolution(params, registry, cache, inputs).run();
}

} // namespace corvane::TargetRefResolver
