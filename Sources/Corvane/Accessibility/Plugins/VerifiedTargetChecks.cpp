/*
 * Decides whether a verified write may start on the project and track the caller named, and
 * whether a finished read still belongs to the window and document it began with. The two write
 * checks return nothing when they hold and otherwise a finished refusal text, built by one helper
 * that marks it as not retryable and as having written nothing. The read check answers only yes or
 * no, and an unreadable piece counts as no. No state is kept here between calls.
 */
#include "Corvane/Accessibility/Plugins/VerifiedTargetChecks.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"

namespace corvane::VerifiedPluginChecks {

using HonestContract::FailureError;
using json = nlohmann::json;
namespace E = AXLogicProElements;

namespace {

constexpr const char* kSupportedMode = "duplicate_applyback";

std::string refusal(FailureError error, const std::string& operation, const json& targetIdentity,
                    const std::string& attempted, const std::string& observed, json extra = json::object()) {
    json payload = {{"operation", operation},
                    {"target_identity", targetIdentity},
                    {"what_was_attempted", attempted},
                    {"what_was_observed", observed},
                    {"safe_to_retry", false},
                    {"write_attempted", false}};
    // Merged last, so a member of extra that shares a name with a standard member replaces it.
    payload.update(extra);
    return HonestContract::encodeFailureV2(error, payload);
}

std::string joinedIndices(const std::vector<int>& indices) {
    std::string text;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(indices[i]);
    }
    return text;
}

} // namespace

std::optional<std::string> verifyWriteModeAndFrontDocument(const std::string& operation, const std::string& mode,
                                                           const std::optional<std::string>& expectedPath,
                                                           const json& targetIdentity,
                                                           const FrontDocumentPathReader& readFrontDocumentPath) {
    // The mode is checked first because it needs nothing from Logic Pro. An absent mode arrives as
    // an empty string and is refused here as well.
    if (mode != kSupportedMode)
        return refusal(FailureError::unsupportedMode, operation, targetIdentity, "validate write mode '" + mode + "'",
                       "mode '" + mode + "' is not supported in Release 1 (only duplicate_applyback)");
    // Trimming serves only the blank test: a path of three spaces is refused here, while any other
    // path goes on to the comparison untrimmed.
    if (!expectedPath || TextRules::trim(*expectedPath).empty())
        return refusal(FailureError::projectPathRequired, operation, targetIdentity,
                       "verify the front document before writing",
                       "project_expected_path was not provided for a duplicate_applyback mutating op");

    // An unset reader counts as an unreadable path, so it ends in the mismatch refusal and never
    // in a pass.
    auto observed = readFrontDocumentPath ? readFrontDocumentPath() : std::nullopt;
    if (observed && AppleScriptChannel::pathsReferToSameFile(*expectedPath, *observed)) return std::nullopt;

    // The members are added to a copy. An identity that is not an object is replaced by an empty
    // one, since setting a member by name on a JSON array or string throws.
    json identity = targetIdentity.is_object() ? targetIdentity : json::object();
    identity["project_path_expected"] = *expectedPath;
    identity["project_path_observed"] = observed ? json(*observed) : json(nullptr);
    return refusal(FailureError::projectIdentityMismatch, operation, identity,
                   "verify front document is the expected duplicate before writing",
                   observed ? "front document path did not match project_expected_path"
                            : "no front document path could be read");
}

std::optional<std::string> verifyPluginTargetTrack(const std::string& operation, int trackIndex,
                                                   const std::optional<std::string>& expectedTrackName,
                                                   const json& targetIdentity, const E::Runtime& runtime) {
    if (!expectedTrackName) return std::nullopt;
    const std::string& expected = *expectedTrackName;
    const std::string index = std::to_string(trackIndex);
    // A null liveName tells the caller that no name could be read, as opposed to a name that was
    // read and differs.
    auto stale = [&](const std::string& observed, const json& liveName) {
        return refusal(FailureError::staleTargetReference, operation, targetIdentity,
                       "confirm the live track at index " + index + " still matches the referenced track before writing",
                       observed, {{"expected_track_name", expected}, {"observed_track_name", liveName}});
    };

    auto names = E::trackNamesByIndex(runtime);
    if (!names) return stale("live track headers were unreadable", nullptr);
    auto live = names->find(trackIndex);
    if (live == names->end()) return stale("index " + index + " live track name was unreadable", nullptr);
    // Bytes, as the caller wrote them: no case folding, trimming or normalisation.
    if (live->second != expected) return stale("index " + index + " live track name is '" + live->second + "'", live->second);

    std::vector<int> sharing;
    for (const auto& [i, name] : *names)
        if (name == expected) sharing.push_back(i); // the map is ordered: ascending
    // The target is itself in the list, because its name equals the expected one, so a single
    // entry means the name is unique. With live names 0 Bass, 2 Kick, 5 Bass and target index 5,
    // the list is 0 and 5, and the write is refused with both indices.
    if (sharing.size() < 2) return std::nullopt;
    return refusal(FailureError::ambiguousTargetName, operation, targetIdentity,
                   "confirm the live track at index " + index + " is uniquely identified before writing",
                   "live track name '" + expected + "' also appeared at indices " + joinedIndices(sharing),
                   {{"expected_track_name", expected},
                    {"observed_track_name", live->second},
                    {"ambiguous_live_track_name", true},
                    {"ambiguous_track_indices", sharing}});
}

bool isAcquiredProjectContextCurrent(const E::Runtime& runtime, const AXElement& acquiredWindow,
                                     const std::string& expectedDocument) {
    // A read nested in a verified saga holds the verified gate through the saga's lease until it ends:
    // once its deadline passed, its cancellation was asked or its gate was taken over, it must stop
    // pressing rather than go on holding that gate. Outside a saga this is not asked.
    if (VerifiedPluginSagaLease::current() && !operationMayContinueWriting()) return false;
    if (SessionPopulationObservation::isCurrentTaskCancelled()) return false;
    if (E::censusReasonBlocks(E::blockingWindowCensus(runtime))) return false;
    // The window must be the very element that was acquired. Another window that has become the
    // main one fails here even if it shows the same document.
    auto main = E::readArrangeWindowVerified(runtime);
    if (main.kind != E::ArrangeWindowVerifiedRead::Kind::found || !main.window || !(*main.window == acquiredWindow))
        return false;
    // An empty result means the document could not be read; a result that holds no string means
    // there is no document text to compare. Both fail, so an untitled project cannot pass for the
    // expected one.
    auto document = E::readWindowDocument(*main.window, runtime);
    if (!document) return false;
    auto* text = std::get_if<std::string>(&*document);
    return text && *text == expectedDocument;
}

} // namespace corvane::VerifiedPluginChecks
