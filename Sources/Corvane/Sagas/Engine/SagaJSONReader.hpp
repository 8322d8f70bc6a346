#pragma once

// Reads one saga record from its JSON form by the model's one rule: a required key must be present
// with a value of the right kind (a null counts as missing), an optional key may be missing or null
// (both absent), unknown keys are ignored, and an enumeration text must be one of its raw texts. The
// first failure is kept, naming the member's path; later reads answer defaults and change nothing.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/SagaDecodeError.hpp"

namespace corvane {

class SagaJSONReader {
  public:
    /// Fails at once unless `value` is an object.
    explicit SagaJSONReader(const nlohmann::json& value);

    std::string text(const char* key);
    std::optional<std::string> optionalText(const char* key);
    bool boolean(const char* key);
    std::int64_t integer(const char* key);
    std::optional<std::int64_t> optionalInteger(const char* key);
    /// Any number, an integer converted.
    std::optional<double> optionalNumber(const char* key);
    /// Any value but null.
    nlohmann::json value(const char* key);
    std::optional<nlohmann::json> optionalValue(const char* key);
    /// An object whose members are any values.
    SagaParams object(const char* key);

    template <class Enum> Enum enumeration(const char* key, std::optional<Enum> (*fromRaw)(std::string_view)) {
        auto raw = text(key);
        if (failed()) return Enum{};
        if (auto parsed = fromRaw(raw)) return *parsed;
        fail(key, "is not one of its raw texts");
        return Enum{};
    }

    template <class Record> Record record(const char* key) {
        const nlohmann::json* found = member(key);
        if (!found) {
            fail(key, "is missing");
            return Record{};
        }
        return nested<Record>(key, *found);
    }

    template <class Record> std::optional<Record> optionalRecord(const char* key) {
        const nlohmann::json* found = member(key);
        if (!found) return std::nullopt;
        return nested<Record>(key, *found);
    }

    template <class Record> std::vector<Record> records(const char* key) {
        const nlohmann::json* found = member(key);
        if (!found) {
            fail(key, "is missing");
            return {};
        }
        if (!found->is_array()) {
            fail(key, "must be an array");
            return {};
        }
        std::vector<Record> decoded;
        for (std::size_t index = 0; index < found->size() && !failed(); ++index)
            decoded.push_back(nested<Record>(std::string(key) + "[" + std::to_string(index) + "]", (*found)[index]));
        return decoded;
    }

    /// Decodes `value` as a record whose errors are reported under `path`.
    template <class Record> Record nested(const std::string& path, const nlohmann::json& value) {
        if (failed()) return Record{};
        auto decoded = Record::fromJSON(value);
        if (!decoded) {
            error_ = SagaDecodeError{path + "." + decoded.error().message};
            return Record{};
        }
        return std::move(*decoded);
    }

    bool failed() const { return error_.has_value(); }
    void fail(const std::string& path, const std::string& what);

    template <class Record> std::expected<Record, SagaDecodeError> finish(Record record) const {
        if (error_) return std::unexpected(*error_);
        return record;
    }

  private:
    // The member under `key`, or nothing when it is missing or null (or after a failure).
    const nlohmann::json* member(const char* key) const;

    const nlohmann::json& value_;
    std::optional<SagaDecodeError> error_;
};

/// Sets `key` in `object` to the value when present; an absent optional is left out, never null.
template <class Value> void putOptional(nlohmann::json& object, const char* key, const std::optional<Value>& value) {
    if (value) object[key] = *value;
}

} // namespace corvane
