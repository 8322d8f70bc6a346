/*
 * Decides whether a request that names a track by index may proceed, returning a refusal or
 * nothing. enforceIndexBindingPolicy chooses by policy: it lets a target_ref through, refuses a
 * bare index, or hands an expected name to corroborateIndexBinding. That function reads the live
 * names once and requires the name at the index to match and to be unique. Refusals share one
 * encoder and carry machine-readable fields beside the hint. Those about the shape of the params
 * are marked retryable, while those that depend on the live tracks are not.
 */
#include "Corvane/Tools/Registry/TrackTargetBinding.hpp"

#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Corvane/Core/TextLibraries.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::TrackTargetBinding {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// The final true marks the result as an error, so each refusal built here reaches the caller as a
// failed call.
ToolResult refuse(FailureError code, const std::string& hint, const json& extra) {
    return makeToolResult(HonestContract::encodeFailure(code, hint, extra), true);
}

// Normalizes to NFC so that composed and decomposed spellings become the same bytes. If the
// normalizer is missing or fails, the text comes back unchanged, and the comparison falls back to
// plain byte equality instead of failing.
std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = TextLibraries::nfc();
    if (normalizer == nullptr) return text;
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

} // namespace

// The cheap byte comparison comes first, so identical names skip normalization. An "é" stored as
// one code point equals an "e" followed by a combining acute accent, but case still counts: "Bass"
// and "bass" differ.
bool namesEqual(const std::string& a, const std::string& b) { return a == b || nfc(a) == nfc(b); }

// A missing key, a non-string value and a blank string are all treated as no name given. For
// example, "  Lead Vox " yields "Lead Vox", while "   " or the number 5 yields nothing.
std::optional<std::string> expectedName(const json& params) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find("expected_name");
    if (it == params.end() || !it->is_string()) return std::nullopt;
    auto trimmed = trimWhitespaceAndNewlines(it->get<std::string>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<ToolResult> checkSingleTargetBinding(std::optional<IndexBindingPolicy> policy, const std::string& operation,
                                                   const json& params) {
    // An operation without a policy passes too, since an empty optional never equals a value.
    if (policy != IndexBindingPolicy::corroborated) return std::nullopt;
    // target_ref counts by the presence of its key, whatever its value, whereas expected_name
    // counts only when it is usable. A target_ref next to a blank expected_name is therefore not a
    // conflict.
    if (!params.is_object() || !params.contains("target_ref") || !expectedName(params)) return std::nullopt;
    return refuse(FailureError::invalidParams,
                  "expected_name cannot be combined with target_ref \u2014 supply exactly one binding: target_ref "
                  "(stable identity) or expected_name (index corroboration)",
                  json{{"operation", operation}, {"write_attempted", false}, {"safe_to_retry", true}});
}

std::optional<ToolResult> enforceIndexBindingPolicy(std::optional<IndexBindingPolicy> policy, const std::string& operation,
                                                    const json& params, std::int64_t requestedIndex,
                                                    const std::optional<HandlerDependencies::LiveTrackNames>& liveNames) {
    // The target_ref key alone ends the index checks, even if its value is null; the value is not
    // examined here. This must precede the refRequired branch, which would otherwise refuse the
    // very requests it asks for.
    if (params.is_object() && params.contains("target_ref")) return std::nullopt;
    auto expected = expectedName(params);
    std::string index = std::to_string(requestedIndex);
    // A usable expected_name does not help under this policy: the refusal is issued without
    // looking at it.
    if (policy == IndexBindingPolicy::refRequired) {
        return refuse(FailureError::stableTargetRequired,
                      operation +
                          " accepts only a stable target_ref \u2014 a bare index cannot be bound to a track identity "
                          "for this operation",
                      json{{"operation", operation},
                           {"requested_index", requestedIndex},
                           {"write_attempted", false},
                           {"safe_to_retry", true}});
    }
    if (policy == IndexBindingPolicy::corroborated) {
        // The trimmed name is passed on, not the raw param, and the outcome of the live check
        // becomes the outcome of the policy.
        if (expected) return corroborateIndexBinding(operation, requestedIndex, *expected, liveNames);
        return refuse(FailureError::indexBindingCorroborationRequired,
                      operation + " will not write to a bare index: supply expected_name (the track name you expect "
                                  "at index " +
                          index +
                          ") so the target can be corroborated against the live surface, or supply target_ref to bind "
                          "by stable identity instead",
                      json{{"operation", operation},
                           {"requested_index", requestedIndex},
                           {"what_was_attempted", "bind " + operation + " to index " + index},
                           {"what_was_observed", "no expected_name and no target_ref \u2014 the index is an unproven ordinal"},
                           {"write_attempted", false},
                           {"safe_to_retry", true}});
    }
    // With another policy, or with none, a bare index goes on without being compared to the live
    // tracks.
    return std::nullopt;
}

// Returns nothing only if the live names are readable, the name at the index matches and no other
// track shares it. The checks run in that order, so a mismatch is reported before any ambiguity.
std::optional<ToolResult> corroborateIndexBinding(const std::string& operation, std::int64_t requestedIndex,
                                                  const std::string& expected,
                                                  const std::optional<HandlerDependencies::LiveTrackNames>& liveNames) {
    std::optional<HandlerDependencies::TrackNames> names;
    // Two things can be missing: the optional itself, or a callable inside it. Both are tested
    // because invoking an empty std::function throws.
    if (liveNames && *liveNames) names = (*liveNames)();
    // An empty map is handled like an unreadable one, so having no names is never taken as
    // agreement.
    if (!names || names->empty()) {
        return indexIdentityMismatchResult(operation, requestedIndex, expected, std::nullopt, "header_unreadable");
    }
    // The expected name was trimmed when it came from the params, so the live names are trimmed as
    // well. Otherwise a track called "Vox " could never be matched. This changes the local map
    // only.
    for (auto& [index, name] : *names) name = trimWhitespaceAndNewlines(name);
    auto atIndex = names->find(requestedIndex);
    // Other headers were read but this index has no entry, so it is reported as unreadable with no
    // observed name.
    if (atIndex == names->end()) {
        return indexIdentityMismatchResult(operation, requestedIndex, expected, std::nullopt, "header_unreadable");
    }
    if (!namesEqual(atIndex->second, expected)) {
        return indexIdentityMismatchResult(operation, requestedIndex, expected, atIndex->second, "name_mismatch");
    }
    // The requested index is always among the matches, because its name has just been found equal.
    // One match therefore means the name is unique. With names 0 "Drums", 1 "Vox" and 4 "Vox", a
    // request for index 1 expecting "Vox" collects 1 and 4 and is refused.
    std::vector<std::int64_t> matching;
    for (const auto& [index, name] : *names) {
        if (namesEqual(name, expected)) matching.push_back(index);
    }
    if (matching.size() < 2) return std::nullopt;
    std::string index = std::to_string(requestedIndex);
    std::string listed;
    // Joins the indices for the readable message, such as "1, 4"; the payload carries the same
    // indices as an array.
    for (auto match : matching) {
        if (!listed.empty()) listed += ", ";
        listed += std::to_string(match);
    }
    return refuse(FailureError::ambiguousTargetName,
                  operation + " refused: '" + expected + "' names " + std::to_string(matching.size()) +
                      " live tracks, so matching it at index " + index +
                      " does not prove which one this is (same-named tracks can swap and stay self-consistent) "
                      "\u2014 supply target_ref to bind by stable identity",
                  json{{"operation", operation},
                       {"requested_index", requestedIndex},
                       {"expected_track_name", expected},
                       {"ambiguous_track_indices", matching},
                       {"what_was_attempted", "corroborate index " + index + " against expected_name '" + expected + "'"},
                       {"what_was_observed", "live track name '" + expected + "' appeared at indices " + listed},
                       {"write_attempted", false},
                       {"safe_to_retry", false}});
}

// The presence of an observed name selects the wording: with one, the hint says the ordinal moved,
// and without one, that the header could not be read. The reason is copied as given, so a caller
// must keep it consistent with the observed name, as corroborateIndexBinding does.
ToolResult indexIdentityMismatchResult(const std::string& operation, std::int64_t requestedIndex,
                                       const std::string& expected, const std::optional<std::string>& observed,
                                       const std::string& reason) {
    std::string index = std::to_string(requestedIndex);
    std::string hint =
        observed ? operation + " refused: index " + index + " is live track '" + *observed + "', not expected_name '" +
                       expected +
                       "' \u2014 the ordinal moved (out-of-band reorder); re-read logic://tracks, or supply target_ref "
                       "to bind by stable identity"
                 : operation + " refused: the live track header at index " + index +
                       " could not be read, so expected_name '" + expected +
                       "' could not be corroborated \u2014 an unreadable surface is never treated as agreement";
    // observed_track_name is always present and is null when nothing was read, so a consumer can
    // tell an unreadable header from a different name.
    return refuse(FailureError::targetIdentityMismatch, hint,
                  json{{"operation", operation},
                       {"requested_index", requestedIndex},
                       {"reason", reason},
                       {"expected_track_name", expected},
                       {"observed_track_name", observed ? json(*observed) : json(nullptr)},
                       {"what_was_attempted",
                        "corroborate index " + index + " against expected_name '" + expected + "' before writing"},
                       {"what_was_observed", observed ? "index " + index + " live track name is '" + *observed + "'"
                                                      : "index " + index + " live track name was unreadable"},
                       {"write_attempted", false},
                       {"safe_to_retry", false}});
}

} // namespace corvane::TrackTargetBinding
