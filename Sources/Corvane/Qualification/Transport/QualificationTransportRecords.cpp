/*
 * Converts wire frames and mutation records to JSON objects and back. Encoding writes the members
 * directly, while decoding checks each key through two small helpers, one for required text and
 * one for optional text. A decoder hands out a value only when every check has passed; otherwise
 * it returns nothing and does not say which key was at fault. Keys it does not know are ignored.
 */
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

// Both lookups below read this one table, so the two directions cannot drift apart. A new
// enumerator needs a row here: without one it would be written as "request".
constexpr std::pair<QualificationWireFrame::Direction, std::string_view> kDirections[] = {
    {QualificationWireFrame::Direction::request, "request"},
    {QualificationWireFrame::Direction::response, "response"},
    {QualificationWireFrame::Direction::notification, "notification"},
};

// A required string member: present, not null, a string.
std::optional<std::string> requiredText(const nlohmann::json& object, const char* key) {
    // A null value is not a string, so the type test also covers null.
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An optional string member: absent or null give nothing; any other type fails the whole decode.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    // The output is left untouched here, so it keeps whatever the caller had put in it.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view rawValue(QualificationWireFrame::Direction direction) {
    for (const auto& [value, text] : kDirections)
        if (value == direction) return text;
    return "request";
}

std::optional<QualificationWireFrame::Direction> wireFrameDirectionFromRawValue(std::string_view text) {
    for (const auto& [value, raw] : kDirections)
        if (raw == text) return value;
    return std::nullopt;
}

nlohmann::json encodeWireFrame(const QualificationWireFrame& frame) {
    // Every inner pair starts with a string, which is what makes the JSON library build an object
    // here instead of an array.
    return {{"sequence", frame.sequence},
            {"direction", std::string(rawValue(frame.direction))},
            {"operation_id", frame.operationID},
            {"payload", frame.payload}};
}

std::optional<QualificationWireFrame> decodeWireFrame(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto sequence = value.find("sequence");
    // A number with a fraction part, even 3.0, is refused; negative integers are accepted.
    if (sequence == value.end() || !sequence->is_number_integer()) return std::nullopt;
    auto direction = requiredText(value, "direction");
    auto operationID = requiredText(value, "operation_id");
    auto payload = requiredText(value, "payload");
    if (!direction || !operationID || !payload) return std::nullopt;
    auto parsed = wireFrameDirectionFromRawValue(*direction);
    if (!parsed) return std::nullopt;
    // The library keeps large positive integers as unsigned, and the conversion below would wrap
    // them: 9223372036854775807 passes, while 9223372036854775808 would turn negative and is
    // refused.
    if (sequence->is_number_unsigned() && sequence->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return std::nullopt;
    return QualificationWireFrame{sequence->get<std::int64_t>(), *parsed, *operationID, *payload};
}

nlohmann::json encodeMutationRestoreRecord(const QualificationMutationRestoreRecord& record) {
    nlohmann::json out = {{"operation_id", record.operationID}, {"pre_state", record.preState},
                          {"mutation", record.mutation},        {"readback", record.readback},
                          {"restore", record.restore},          {"restore_readback", record.restoreReadback}};
    // An empty string still counts as present and is written; only an absent value drops its key.
    if (record.stagingMutation) out["staging_mutation"] = *record.stagingMutation;
    if (record.stagingReadback) out["staging_readback"] = *record.stagingReadback;
    return out;
}

std::optional<QualificationMutationRestoreRecord> decodeMutationRestoreRecord(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    QualificationMutationRestoreRecord record;
    // The pointers lead into the local record, so the loop fills it in place. If a later key
    // fails, the half-filled record is discarded with the function.
    const std::pair<const char*, std::string*> required[] = {
        {"operation_id", &record.operationID}, {"pre_state", &record.preState}, {"mutation", &record.mutation},
        {"readback", &record.readback},        {"restore", &record.restore},    {"restore_readback", &record.restoreReadback},
    };
    for (const auto& [key, field] : required) {
        auto text = requiredText(value, key);
        if (!text) return std::nullopt;
        *field = std::move(*text);
    }
    // The two staging keys are checked independently, so a record may carry one without the other.
    if (!optionalText(value, "staging_mutation", record.stagingMutation)) return std::nullopt;
    if (!optionalText(value, "staging_readback", record.stagingReadback)) return std::nullopt;
    return record;
}

} // namespace corvane
