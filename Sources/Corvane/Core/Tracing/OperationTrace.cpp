/*
 * Turns operation traces into identifiers, text and JSON. Two constant tables pair each phase and
 * privacy class with its text form, and the lookups scan them in either direction. Attributes meet
 * the privacy table twice: classifyAttributes drops unlisted keys, and exportedTraceJSON compares
 * the stored class with the same table before rendering. traceJSON and traceSummaryJSON make no
 * such check. Nothing here locks or changes a trace.
 */
#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <array>
#include <cctype>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>

namespace corvane {
namespace {

constexpr std::string_view kTraceIDPrefix = "crvqx_";

struct PhaseEntry {
    TracePhase phase;
    std::string_view raw;
};

// Both phase lookups and allTracePhases() depend on this table, so a new enumerator needs a row
// and a larger count. Without a row its text is empty and cannot be parsed back. A count above the
// number of rows would leave entries that pair requestReceived with empty text.
constexpr std::array<PhaseEntry, 14> kPhases{{
    {TracePhase::requestReceived, "request.received"},
    {TracePhase::inputValidated, "input.validated"},
    {TracePhase::targetResolved, "target.resolved"},
    {TracePhase::mutationGateWaitStarted, "mutation_gate.wait_started"},
    {TracePhase::mutationGateAcquired, "mutation_gate.acquired"},
    {TracePhase::routeEvaluated, "route.evaluated"},
    {TracePhase::channelStarted, "channel.started"},
    {TracePhase::writeBoundaryCrossed, "write_boundary.crossed"},
    {TracePhase::scriptSegmentCompleted, "script_segment.completed"},
    {TracePhase::channelCompleted, "channel.completed"},
    {TracePhase::verificationPoll, "verification.poll"},
    {TracePhase::verificationCompleted, "verification.completed"},
    {TracePhase::compensationStarted, "compensation.started"},
    {TracePhase::resultEmitted, "result.emitted"},
}};

constexpr std::array<std::pair<TracePrivacyClass, std::string_view>, 4> kPrivacyClasses{{
    {TracePrivacyClass::publicDiagnostic, "publicDiagnostic"},
    {TracePrivacyClass::hashed, "hashed"},
    {TracePrivacyClass::presenceOnly, "presenceOnly"},
    {TracePrivacyClass::secret, "secret"},
}};

} // namespace

std::string makeRandomUUIDString() {
    std::array<unsigned char, 16> bytes{};
    // The kernel's generator first: OpenSSL's seeds itself from it on first use, which cost the server's
    // start several milliseconds for the one identifier it makes there.
    const bool fromKernel = ::getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    // A short read from getrandom counts as a failure, and RAND_bytes then refills the whole
    // array, so no partly filled result is used.
    if (!fromKernel && RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The system's random source failing is not worth an error here: fall back to the C++ engine.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    // The high four bits of byte 6 hold the version, so 0xB7 becomes 0x47 and the third group
    // starts with 4.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 hold the variant and become binary 10, so 0xF1 turns into 0xB1
    // and the fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which are text positions 8, 13, 18 and 23, the
        // same ones isUUIDText() expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

// Checks only the shape: version and variant digits are not examined, so an all-zero UUID passes.
// The cast before isxdigit is needed because a negative char is outside the range that function
// accepts.
bool isUUIDText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphenPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPosition) {
            if (text[i] != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

TraceID TraceID::generate() { return TraceID{std::string(kTraceIDPrefix) + makeRandomUUIDString()}; }

bool TraceID::isWellFormed(std::string_view text) {
    // The prefix test must come first: substr throws when its start lies past the end, and the
    // short circuit keeps texts shorter than the prefix from reaching it. A passing text has 6 +
    // 36 = 42 characters.
    return text.starts_with(kTraceIDPrefix) && isUUIDText(text.substr(kTraceIDPrefix.size()));
}

const std::vector<TracePhase>& allTracePhases() {
    static const std::vector<TracePhase> phases = [] {
        std::vector<TracePhase> all;
        for (const auto& entry : kPhases) all.push_back(entry.phase);
        return all;
    }();
    return phases;
}

std::string_view rawValue(TracePhase phase) {
    for (const auto& entry : kPhases)
        if (entry.phase == phase) return entry.raw;
    // Reached only for a value with no row in the table, such as a number cast to the enum.
    return {};
}

std::optional<TracePhase> tracePhaseFromRaw(std::string_view raw) {
    for (const auto& entry : kPhases)
        if (entry.raw == raw) return entry.phase;
    return std::nullopt;
}

std::string_view rawValue(TracePrivacyClass privacyClass) {
    for (const auto& [value, raw] : kPrivacyClasses)
        if (value == privacyClass) return raw;
    return {};
}

std::optional<TracePrivacyClass> tracePrivacyClassFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kPrivacyClasses)
        if (text == raw) return value;
    return std::nullopt;
}

// A new attribute key needs an entry here, or it is dropped before storage. The class takes effect
// at export: project_path_hash is marked hashed, so its stored value, whatever it holds, is
// replaced there by a digest.
const std::map<std::string, TracePrivacyClass>& TraceEvent::attributePrivacyClasses() {
    static const std::map<std::string, TracePrivacyClass> table = {
        {"operation_id", TracePrivacyClass::publicDiagnostic},
        {"command", TracePrivacyClass::publicDiagnostic},
        {"target_ref", TracePrivacyClass::publicDiagnostic},
        {"project_path_hash", TracePrivacyClass::hashed},
        {"readback_state", TracePrivacyClass::publicDiagnostic},
        {"error_code", TracePrivacyClass::publicDiagnostic},
        {"channel", TracePrivacyClass::publicDiagnostic},
        {"chain", TracePrivacyClass::publicDiagnostic},
        {"outcome", TracePrivacyClass::publicDiagnostic},
        {"applescript_duration_ms", TracePrivacyClass::publicDiagnostic},
        {"frontmost_preparation", TracePrivacyClass::publicDiagnostic},
        {"frontmost_reason", TracePrivacyClass::publicDiagnostic},
        {"frontmost_keyboard_owner_pid", TracePrivacyClass::publicDiagnostic},
        {"frontmost_keyboard_owner_bundle_id", TracePrivacyClass::publicDiagnostic},
        {"frontmost_keyboard_window_layer", TracePrivacyClass::publicDiagnostic},
        {"frontmost_focused_application_pid", TracePrivacyClass::publicDiagnostic},
        {"frontmost_focus_read", TracePrivacyClass::publicDiagnostic},
        {"parent_trace_id", TracePrivacyClass::publicDiagnostic},
        {"gate_mode", TracePrivacyClass::publicDiagnostic},
    };
    return table;
}

// The two returned maps hold the same keys, so each kept value has its class beside it. Given the
// keys channel and note, only channel survives, with publicDiagnostic.
std::pair<TraceAttributes, std::map<std::string, TracePrivacyClass>>
TraceEvent::classifyAttributes(const TraceAttributes& attributes) {
    const auto& table = attributePrivacyClasses();
    std::pair<TraceAttributes, std::map<std::string, TracePrivacyClass>> result;
    for (const auto& [key, value] : attributes) {
        auto found = table.find(key);
        if (found == table.end()) continue;
        result.first.emplace(key, value);
        result.second.emplace(key, found->second);
    }
    return result;
}

// Adds text lengths to fixed allowances: 64 for the trace, 96 for an event and 16 once completed.
// A 42-character trace id and a 10-character operation id start at 116. One channel.started event
// adds 15 + 96 = 111, and its attribute outcome with value ok adds 7 + 2 + 16 for
// publicDiagnostic, giving 252.
std::int64_t OperationTrace::estimatedByteCount() const {
    std::int64_t total = static_cast<std::int64_t>(traceID.rawValue.size() + operationID.size()) + 64;
    for (const auto& event : events) {
        total += static_cast<std::int64_t>(rawValue(event.phase).size()) + 96;
        for (const auto& [key, value] : event.attributes) {
            total += static_cast<std::int64_t>(key.size() + value.size());
            auto found = event.privacyClasses.find(key);
            if (found != event.privacyClasses.end())
                total += static_cast<std::int64_t>(rawValue(found->second).size());
        }
    }
    if (completedAt) total += 16;
    return total;
}

std::string iso8601UTC(WallClockInstant instant) {
    using namespace std::chrono;
    const auto millisSinceEpoch = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    auto seconds = millisSinceEpoch / 1000;
    auto millis = millisSinceEpoch % 1000;
    // Division and remainder truncate toward zero, so instants before 1970 need a borrow. For
    // -1500 ms the pair is -1 s and -500 ms, which becomes -2 s and 500 ms and renders as
    // 1969-12-31T23:59:58.500Z.
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return buffer;
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    return out;
}

// Renders attributes as stored, without classes or redaction; exportedTraceJSON() is the form that
// applies them. Only the wall clock is written, since a steady-clock instant has no calendar
// meaning.
nlohmann::json traceJSON(const OperationTrace& trace) {
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : trace.events) {
        nlohmann::json attributes = nlohmann::json::object();
        for (const auto& [key, value] : event.attributes) attributes[key] = value;
        events.push_back({{"phase", std::string(rawValue(event.phase))},
                          {"timestamp", iso8601UTC(event.wallClock)},
                          {"attributes", std::move(attributes)}});
    }
    return {{"trace_id", trace.traceID.rawValue},
            {"operation_id", trace.operationID},
            {"events", std::move(events)}};
}

// The phase count is the number of events, so a phase recorded three times counts three times.
nlohmann::json traceSummaryJSON(const OperationTrace& trace) {
    nlohmann::json summary = {{"trace_id", trace.traceID.rawValue},
                              {"operation_id", trace.operationID},
                              {"phase_count", trace.events.size()}};
    // Walks back from the newest event and stops at the first hit, so a later reading wins;
    // without one the key is absent.
    for (auto it = trace.events.rbegin(); it != trace.events.rend(); ++it) {
        auto found = it->attributes.find("readback_state");
        if (found != it->attributes.end()) {
            summary["readback_state"] = found->second;
            break;
        }
    }
    return summary;
}

nlohmann::json exportedTraceJSON(const OperationTrace& trace,
                                 const std::function<std::string(std::string_view)>& redact) {
    const auto& table = TraceEvent::attributePrivacyClasses();
    nlohmann::json events = nlohmann::json::array();
    for (const auto& event : trace.events) {
        nlohmann::json attributes = nlohmann::json::object();
        nlohmann::json classes = nlohmann::json::object();
        for (const auto& [key, value] : event.attributes) {
            auto held = event.privacyClasses.find(key);
            auto expected = table.find(key);
            // Only an attribute whose stored class agrees with the table leaves the process.
            if (held == event.privacyClasses.end() || expected == table.end() ||
                held->second != expected->second)
                continue;
            // With the present attribute table only the first two cases can be reached, because
            // the stored class must equal the table's and no key there is presenceOnly or secret.
            switch (held->second) {
            case TracePrivacyClass::publicDiagnostic:
                attributes[key] = redact ? redact(value) : value;
                break;
            case TracePrivacyClass::hashed: attributes[key] = sha256Hex(value); break;
            case TracePrivacyClass::presenceOnly: attributes[key] = "present"; break;
            case TracePrivacyClass::secret: continue;
            }
            // The continue in the secret case belongs to the loop, not the switch, so a secret
            // attribute skips this line and leaves neither its value nor its key.
            classes[key] = std::string(rawValue(held->second));
        }
        events.push_back({{"phase", std::string(rawValue(event.phase))},
                          {"timestamp", iso8601UTC(event.wallClock)},
                          {"attributes", std::move(attributes)},
                          {"privacy_classes", std::move(classes)}});
    }
    return {{"trace_id", trace.traceID.rawValue},
            {"operation_id", trace.operationID},
            {"events", std::move(events)}};
}

} // namespace corvane
