/*
 * Reads typed members out of one JSON object and remembers the first error. Each read looks its
 * key up through member(), which answers nothing once an error is set, so a caller can read all
 * its fields in a row and check for failure once at the end.
 */
#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"

namespace corvane {

// Only a reference to the value is kept, so the JSON must outlive the reader.
SagaJSONReader::SagaJSONReader(const nlohmann::json& value) : value_(value) {
    if (!value_.is_object()) error_ = SagaDecodeError{"record must be an object"};
}

void SagaJSONReader::fail(const std::string& path, const std::string& what) {
    // Keeping the first error matters because, after a failure, required reads find no member and
    // report "is missing" again; those later reports are dropped here.
    if (!error_) error_ = SagaDecodeError{path + " " + what};
}

const nlohmann::json* SagaJSONReader::member(const char* key) const {
    if (error_) return nullptr;
    auto found = value_.find(key);
    if (found == value_.end() || found->is_null()) return nullptr;
    return &*found;
}

std::string SagaJSONReader::text(const char* key) {
    auto found = optionalText(key);
    // An optional read also answers nothing for a wrong kind, but then it has already failed; only
    // a truly absent member is reported as missing.
    if (!found && !failed()) fail(key, "is missing");
    return found.value_or(std::string());
}

std::optional<std::string> SagaJSONReader::optionalText(const char* key) {
    const auto* found = member(key);
    if (!found) return std::nullopt;
    if (!found->is_string()) {
        fail(key, "must be a string");
        return std::nullopt;
    }
    return found->get<std::string>();
}

bool SagaJSONReader::boolean(const char* key) {
    const auto* found = member(key);
    if (!found) {
        fail(key, "is missing");
        return false;
    }
    if (!found->is_boolean()) {
        fail(key, "must be a Boolean");
        return false;
    }
    return found->get<bool>();
}

std::int64_t SagaJSONReader::integer(const char* key) {
    auto found = optionalInteger(key);
    if (!found && !failed()) fail(key, "is missing");
    return found.value_or(0);
}

std::optional<std::int64_t> SagaJSONReader::optionalInteger(const char* key) {
    const auto* found = member(key);
    if (!found) return std::nullopt;
    // Unsigned values are checked before conversion: 9223372036854775807 is accepted and
    // 9223372036854775808 is refused. A number stored as floating point, such as 3.0, is refused
    // too.
    if (!found->is_number_integer() ||
        (found->is_number_unsigned() &&
         found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
        fail(key, "must be a 64-bit integer");
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

std::optional<double> SagaJSONReader::optionalNumber(const char* key) {
    const auto* found = member(key);
    if (!found) return std::nullopt;
    if (!found->is_number()) {
        fail(key, "must be a number");
        return std::nullopt;
    }
    return found->get<double>();
}

nlohmann::json SagaJSONReader::value(const char* key) {
    const auto* found = member(key);
    if (!found) {
        fail(key, "is missing");
        return nullptr;
    }
    return *found;
}

std::optional<nlohmann::json> SagaJSONReader::optionalValue(const char* key) {
    const auto* found = member(key);
    if (!found) return std::nullopt;
    return *found;
}

SagaParams SagaJSONReader::object(const char* key) {
    const auto* found = member(key);
    if (!found) {
        fail(key, "is missing");
        return {};
    }
    if (!found->is_object()) {
        fail(key, "must be an object");
        return {};
    }
    SagaParams members;
    // Members are copied, nulls included, so the map does not depend on the source JSON.
    for (auto it = found->begin(); it != found->end(); ++it) members.emplace(it.key(), *it);
    return members;
}

} // namespace corvane
