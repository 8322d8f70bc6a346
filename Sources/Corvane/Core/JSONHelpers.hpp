#pragma once

// One JSON dialect for the whole program: members sorted by key at every level, the solidus written
// escaped, dates as ISO 8601 text with three fractional digits in UTC, non-finite numbers refused,
// a compact and a pretty form. Documents that others digest in their own layout (unescaped "/", a
// spaced colon) ask the same writer for it through `JSONWriteOptions`. nlohmann::json is the value
// model; the writer here is our own so the dialect does not depend on the library's dump options.
//
// Callers that encode their own records include <nlohmann/json.hpp> in their .cpp and give the record
// the usual `to_json` / `from_json` functions.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace corvane {

using Date = std::chrono::system_clock::time_point;

/// The failures of the JSON helpers. `encodingFailed` and `decodingFailed` are the writer's and the
/// parser's own errors (their text is in `detail`); the other two are the helpers' own cases.
struct JSONError {
    enum class Kind { encodingFailed, decodingFailed, utf8DecodingFailed, invalidUTF8 };
    Kind kind = Kind::encodingFailed;
    std::string typeName;
    std::string detail;

    std::string description() const;
    friend bool operator==(const JSONError&, const JSONError&) = default;
};

/// Escapes text for use between the quotation marks of a JSON string (the quotation marks are not
/// added). The solidus, U+007F and every non-ASCII scalar stay unchanged.
std::string escapeJSONString(std::string_view text);

/// How the writer lays its text out. The defaults are the program's canonical dialect; documents that
/// others digest or sign in their own dialect choose theirs here, so one writer serves them all.
struct JSONWriteOptions {
    bool compact = false;      // one line; otherwise one member per line, two spaces a level
    bool escapeSolidus = true; // "/" as "\/"
    bool spacedColon = false;  // pretty form only: "key" : value rather than "key": value
    friend bool operator==(const JSONWriteOptions&, const JSONWriteOptions&) = default;
};

/// The canonical writer: keys sorted at every level (by byte, which for UTF-8 is code-point order),
/// "/" written as "\/", non-finite numbers and strings that are not UTF-8 refused, no newline after
/// the last bracket. `compact` selects the one-line form.
std::expected<std::string, JSONError> writeJSON(const nlohmann::json& value, bool compact);
/// The same writer in the layout `options` gives; the refusals are the same in every layout.
std::expected<std::string, JSONError> writeJSON(const nlohmann::json& value, const JSONWriteOptions& options);

/// Why outside input could not be read: not JSON at all, or JSON nested deeper than the reader allows.
enum class JSONInputFailure { notJSON, tooDeep };

/// Parses text from outside the process with a bound on nesting, so that no later walk over the value
/// (copy, write, compare) can recurse without limit. The top-level value is level 1; a container opened
/// beyond `maxDepth` fails the read with `tooDeep`, and only once the whole text has been checked, so that
/// text that is not JSON still fails with `notJSON`. Building the value never recurses.
std::expected<nlohmann::json, JSONInputFailure> parseJSONWithDepthLimit(std::string_view text,
                                                                        std::size_t maxDepth);

/// The bytes of the member `name` of a JSON object text exactly as written (the last one when the
/// name repeats, as the parser keeps it); nothing when the text does not start with an object or the
/// member is absent. Member names are compared after unescaping. Meant for text that is already known
/// to be well-formed; on anything else it stays within the text and answers nonsense, never crashes.
std::optional<std::string_view> rawJSONMember(std::string_view objectText, std::string_view name);

/// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

/// "2025-03-04T05:06:07.089Z": UTC, exactly three fractional digits (sub-millisecond parts truncated).
std::string formatISO8601Fractional(Date date);
/// Parses the internet date-time form; fractional seconds are required. Zone "Z" or "+hh:mm".
std::optional<Date> parseISO8601Fractional(std::string_view text);

/// The explicit JSON form of a number that may be non-finite: the number itself when finite, else the
/// strings "NaN", "Infinity" or "-Infinity". Records whose numbers can be non-finite use this so that
/// their encode never fails.
nlohmann::json explicitNumber(double value);

/// The program's name of a type, used in the helpers' failure texts ("TransportState", not
/// "corvane::TransportState"). A type may specialise `JSONTypeName` to give its own.
std::string demangledTypeName(const std::type_info& info);
template <class T> struct JSONTypeName {
    static std::string name() { return demangledTypeName(typeid(T)); }
};

/// The lock that serialises every shared encode and decode in the process. Exposed for tests.
std::mutex& sharedJSONLock();

namespace detail {
using JSONFill = std::function<void(nlohmann::json&)>;
std::expected<std::string, JSONError> encodeFilled(const std::string& typeName, bool compact, const JSONFill& fill);
std::expected<std::string, JSONError> encodeFilled(const std::string& typeName, const JSONWriteOptions& options,
                                                   const JSONFill& fill);
std::string encodeFilledNeverFailing(const std::string& typeName, bool compact, const JSONFill& fill);
using JSONRead = std::function<void(const nlohmann::json&)>;
std::expected<void, JSONError> decodeWith(std::string_view text, const JSONRead& read);
} // namespace detail

/// The UTF-8 bytes of a value's JSON form; fails with the writer's error (or the value's own
/// conversion error).
template <class T> std::expected<std::string, JSONError> encodeSharedJSON(const T& value, bool compact) {
    return detail::encodeFilled(JSONTypeName<T>::name(), compact, [&](nlohmann::json& out) { out = value; });
}

/// As above, in the layout `options` gives.
template <class T>
std::expected<std::string, JSONError> encodeSharedJSON(const T& value, const JSONWriteOptions& options) {
    return detail::encodeFilled(JSONTypeName<T>::name(), options, [&](nlohmann::json& out) { out = value; });
}

/// A JSON text that never fails: an unencodable value gives {"error":"Failed to encode <Type>: ..."}.
template <class T> std::string encodeJSONString(const T& value, bool compact) {
    return detail::encodeFilledNeverFailing(JSONTypeName<T>::name(), compact,
                                            [&](nlohmann::json& out) { out = value; });
}

/// As `encodeSharedJSON`, with the text checked for UTF-8 (`utf8DecodingFailed` otherwise).
template <class T> std::expected<std::string, JSONError> encodeJSONStringThrowing(const T& value, bool compact) {
    return encodeSharedJSON(value, compact);
}

/// Decodes a value of type T from a JSON text; `invalidUTF8` before any lock is taken, else the
/// parser's or the conversion's error.
template <class T> std::expected<T, JSONError> decodeJSONString(std::string_view text) {
    std::optional<T> out;
    auto status = detail::decodeWith(text, [&](const auto& json) { out.emplace(json.template get<T>()); });
    if (!status)
        return std::unexpected(status.error());
    return std::move(*out);
}

} // namespace corvane

namespace nlohmann {
// Dates inside records are written and read through the shared ISO 8601 form.
template <> struct adl_serializer<corvane::Date, void> {
    static void to_json(json& j, const corvane::Date& date);
    static void from_json(const json& j, corvane::Date& date);
};
} // namespace nlohmann
