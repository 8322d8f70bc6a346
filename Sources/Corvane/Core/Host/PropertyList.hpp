#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// A property-list value as read from an XML or binary property list.
struct PropertyListValue {
    struct Date {
        double secondsSince2001 = 0; // the property-list reference date, 2001-01-01T00:00:00Z
        friend bool operator==(const Date&, const Date&) = default;
    };
    struct Data {
        std::string bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue>;

    std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary> value;

    const std::string* string() const { return std::get_if<std::string>(&value); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
    const Array* array() const { return std::get_if<Array>(&value); }
    bool isNumber() const { return std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value); }
    // A number (integer or real) as a double.
    std::optional<double> number() const;
    // A number as an integer; a real is truncated toward zero and must be finite and in range.
    std::optional<std::int64_t> integer() const;

    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;
};

struct PropertyListError {
    std::string message;
    friend bool operator==(const PropertyListError&, const PropertyListError&) = default;
};

// Reads an XML ("<?xml"/"<plist") or binary ("bplist00") property list. A binary list whose shared
// objects would expand into more than 200,000 values is refused.
std::expected<PropertyListValue, PropertyListError> parsePropertyList(std::string_view bytes);

// The property-list files this program reads (project metadata, bundle descriptions) are small.
inline constexpr std::size_t maximumPropertyListFileBytes = 10 * 1024 * 1024;

// A file's bytes for the parser; none when it cannot be opened or read, is not a regular file (a FIFO
// is neither waited on nor read), or holds more than `maximumBytes`.
std::optional<std::string> readPropertyListFile(const std::string& path,
                                                std::size_t maximumBytes = maximumPropertyListFileBytes);

} // namespace corvane
