/*
 * Judges whether a readback payload is live and recent enough to count as evidence. The URI
 * selects which keys to look at, the parser lifts the few members needed into an envelope, and a
 * fixed chain of checks returns at the first one that decides. The verdict can then be turned into
 * a rejection code, and an operation's spec yields whether a readback is required and a limit in
 * seconds.
 */
#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json.hpp>

namespace corvane::QualificationReadbackFreshness {

namespace {

// Deeper payloads are not JSON to the reader (its bound on nesting), as to the platform's own.
constexpr std::size_t payloadDepthLimit = 512;

// The pointer leads into object and is valid only while that object lives unchanged.
const nlohmann::json* memberOf(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(std::string(key));
    return found == object.end() ? nullptr : &*found;
}

std::optional<bool> booleanMember(const nlohmann::json& object, std::string_view key) {
    const auto* value = memberOf(object, key);
    // An absent member and one of another type, such as 1 or "true", both give nothing, so neither
    // is taken for a stated true or false.
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

} // namespace

KeyProfile keyProfile(const std::optional<std::string>& uri) {
    return uri && uri->starts_with("logic://mixer") ? mixerProfile : defaultProfile;
}

Envelope Envelope::parse(std::string_view payload, std::string_view sourceKey, std::string_view dataKey) {
    Envelope envelope;
    auto parsed = parseJSONWithDepthLimit(payload, payloadDepthLimit);
    // Only an object states anything; the reader's complaint is not evidence either way.
    if (!parsed || !parsed->is_object())
        return envelope;
    const auto& object = *parsed;
    if (const auto* source = memberOf(object, sourceKey); source && source->is_string())
        envelope.source = source->get<std::string>();
    envelope.readable = booleanMember(object, "readable");
    envelope.axOccluded = booleanMember(object, "ax_occluded");
    envelope.verifiedEmpty = booleanMember(object, "verified_empty");
    // An absent data key gives a null pointer, which counts as empty.
    envelope.dataIsEmpty = isEmptyValue(memberOf(object, dataKey));
    // A number written as text, such as "3", leaves the age unset, and a required readback can
    // then not be admissible.
    if (const auto* age = memberOf(object, "cache_age_sec"); age && age->is_number())
        envelope.cacheAgeSeconds = age->get<double>();
    return envelope;
}

bool isEmptyValue(const nlohmann::json* value) {
    if (!value || value->is_null())
        return true;
    if (value->is_array() || value->is_object())
        return value->empty();
    // Other values count as data, even 0, false or an empty string.
    return false;
}

bool allDataKeysEmpty(const nlohmann::json& object) {
    if (!object.is_object())
        return true;
    // No URI is known here, so the data keys of both profiles must be empty.
    return isEmptyValue(memberOf(object, defaultProfile.dataKey)) && isEmptyValue(memberOf(object, mixerProfile.dataKey));
}

Verdict verdict(const std::optional<std::string>& payload, const std::optional<std::string>& uri, bool required,
                double maximumAgeSeconds) {
    using Kind = Verdict::Kind;
    // Tested before required, so an absent payload is turned down even when no readback is
    // required.
    if (!payload)
        return Verdict::of(Kind::cacheAgeUnknown);
    const KeyProfile profile = keyProfile(uri);
    const Envelope envelope = Envelope::parse(*payload, profile.sourceKey, profile.dataKey);
    if (!required)
        return Verdict::of(Kind::admissible);
    // Comparing the optional with false holds only when the payload states false; an absent
    // "readable" goes on to the next check. The occlusion test likewise needs a stated true.
    if (envelope.readable == false)
        return Verdict::of(Kind::unreadable);
    if (envelope.axOccluded == true)
        return Verdict::of(Kind::axOccluded);
    if (!envelope.source || *envelope.source != profile.liveSource)
        return Verdict::notAXLive(envelope.source);
    // Here silence counts against the payload: empty data passes only with a stated
    // "verified_empty" of true.
    if (envelope.dataIsEmpty && envelope.verifiedEmpty != true)
        return Verdict::of(Kind::emptyUnverified);
    if (!envelope.cacheAgeSeconds || *envelope.cacheAgeSeconds < 0)
        return Verdict::of(Kind::cacheAgeUnknown);
    // The limit itself is still admissible: with a maximum of 5, an age of 5 passes and 5.1 is
    // exceeded.
    if (*envelope.cacheAgeSeconds <= maximumAgeSeconds)
        return Verdict::of(Kind::admissible);
    return Verdict::cacheAgeExceeded(*envelope.cacheAgeSeconds, maximumAgeSeconds);
}

std::optional<std::string> rejectionCode(const Verdict& verdict) {
    // A kind without a case would reach the last return and read as admissible, so a new kind
    // needs its own case.
    switch (verdict.kind) {
    case Verdict::Kind::admissible: return std::nullopt;
    case Verdict::Kind::unreadable: return "readback_unreadable";
    case Verdict::Kind::axOccluded: return "readback_ax_occluded";
    case Verdict::Kind::emptyUnverified: return "readback_empty_unverified";
    case Verdict::Kind::cacheAgeUnknown: return "readback_cache_age_unknown";
    case Verdict::Kind::notAXLive: return "readback_not_ax_live";
    case Verdict::Kind::cacheAgeExceeded: return "readback_cache_age_exceeded";
    }
    return std::nullopt;
}

Requirement requirementFor(const OperationSpec& spec) {
    // The operation's deadline in seconds becomes a double, the type verdict takes for its maximum
    // age.
    return {spec.verification == VerificationPolicy::readbackRequired,
            static_cast<double>(deadlineSeconds(spec.deadline))};
}

} // namespace corvane::QualificationReadbackFreshness
