#pragma once

// Whether a resource read back after an operation counts as evidence: taken live from the
// accessibility interface, readable, not occluded, not an unproven empty result, and no older than
// the operation's own deadline. Pure functions over the payload's JSON text; the two key profiles are
// constants.

#include "Corvane/Core/Registry/OperationSpec.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::QualificationReadbackFreshness {

/// Under which keys a resource states its source and its data, and which source is live.
struct KeyProfile {
    std::string_view sourceKey;
    std::string_view liveSource;
    std::string_view dataKey;
    friend bool operator==(const KeyProfile&, const KeyProfile&) = default;
};

inline constexpr KeyProfile mixerProfile{"data_source", "ax_poll", "strips"};
inline constexpr KeyProfile defaultProfile{"source", "ax_live", "data"};

/// The mixer profile for a URI that begins with "logic://mixer" (a plain prefix test), else the default.
KeyProfile keyProfile(const std::optional<std::string>& uri);

/// What a payload says of its own provenance. A field is absent when its key is missing or holds a
/// value of another JSON type (null included).
struct Envelope {
    std::optional<std::string> source;
    std::optional<bool> readable;
    std::optional<bool> axOccluded;
    std::optional<bool> verifiedEmpty;
    bool dataIsEmpty = false;
    std::optional<double> cacheAgeSeconds;
    friend bool operator==(const Envelope&, const Envelope&) = default;

    /// Never fails: a payload that is not a JSON object gives every optional field absent and
    /// `dataIsEmpty` false, while an object without the data key gives `dataIsEmpty` true.
    static Envelope parse(std::string_view payload, std::string_view sourceKey, std::string_view dataKey);
};

/// Missing (null pointer), JSON null, an empty array and an empty object are empty; every string
/// (the empty one too), number and boolean is not.
bool isEmptyValue(const nlohmann::json* value);
/// Whether both "data" and "strips" are empty in the object, whichever resource it came from.
bool allDataKeysEmpty(const nlohmann::json& object);

struct Verdict {
    enum class Kind { admissible, unreadable, axOccluded, emptyUnverified, cacheAgeUnknown, notAXLive, cacheAgeExceeded };
    Kind kind = Kind::admissible;
    std::optional<std::string> observedSource; // notAXLive: the source the payload stated, if any
    double observedAgeSeconds = 0;             // cacheAgeExceeded
    double maximumAgeSeconds = 0;              // cacheAgeExceeded
    friend bool operator==(const Verdict&, const Verdict&) = default;

    static Verdict of(Kind kind) { return {kind, std::nullopt, 0, 0}; }
    static Verdict notAXLive(std::optional<std::string> source) { return {Kind::notAXLive, std::move(source), 0, 0}; }
    static Verdict cacheAgeExceeded(double age, double maximum) { return {Kind::cacheAgeExceeded, std::nullopt, age, maximum}; }
};

/// The judgement of one readback, the first deciding step ending it: no payload (whether or not one
/// is required), not required, unreadable, occluded, not live, empty unverified, age unknown or
/// negative, then the age against the maximum (equal passes).
Verdict verdict(const std::optional<std::string>& payload, const std::optional<std::string>& uri, bool required,
                double maximumAgeSeconds);

/// The verdict's reason code; absent exactly for an admissible readback.
std::optional<std::string> rejectionCode(const Verdict& verdict);

/// How the readback after an operation is judged: required exactly for `readbackRequired`, and no
/// older than the seconds of the operation's deadline class.
struct Requirement {
    bool required = false;
    double maximumAgeSeconds = 0;
    friend bool operator==(const Requirement&, const Requirement&) = default;
};
Requirement requirementFor(const OperationSpec& spec);

} // namespace corvane::QualificationReadbackFreshness
