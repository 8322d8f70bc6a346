#pragma once

// The byte forms of the qualification documents and how they are read back. Digests and signatures
// are taken over writer output, so a record always yields the same bytes and a decoded record
// re-encodes to the bytes it was read from.
//
// Callers that encode or decode include <nlohmann/json.hpp> in their .cpp, as for every record.

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// An instant of the documents: seconds since 2001-01-01T00:00:00Z, held as the number that is
/// written, so that reading and writing again gives the same bytes.
using QualificationInstant = double;
/// Seconds between 1970-01-01T00:00:00Z and 2001-01-01T00:00:00Z.
inline constexpr double qualificationEpochUnixSeconds = 978307200.0;
QualificationInstant qualificationInstant(Date date);

/// Why a qualification document could not be read. `key` is the path of the offending key
/// ("cases[2].axis.fixture"), empty when the text as a whole is at fault.
struct QualificationDecodingError {
    enum class Kind {
        notUTF8,       // the bytes are not UTF-8 text
        notJSON,       // not a JSON text
        tooDeep,       // nested past QualificationJSON::maximumDepth
        keyNotFound,   // a required key is missing
        valueNotFound, // a required key holds null
        typeMismatch,  // a value of the wrong JSON type (`detail` names the expected one)
        dataCorrupted  // a text outside its vocabulary, or a value no record can hold (`detail` says which)
    };
    Kind kind = Kind::notJSON;
    std::string key;
    std::string detail;

    std::string description() const;
    friend bool operator==(const QualificationDecodingError&, const QualificationDecodingError&) = default;
};

namespace QualificationJSON {

/// Nesting bound of every document read (the top-level value is level 1).
inline constexpr std::size_t maximumDepth = 64;

/// The runner's documents: pretty, two spaces a level, " : " between key and value, keys sorted by
/// code point, "/" unescaped, no newline at the end.
JSONWriteOptions evidenceForm();
/// The transport's artifacts: compact, keys sorted, "/" unescaped.
JSONWriteOptions artifactForm();

/// What the records' readers throw; `decode` turns it into the error.
struct Failure {
    QualificationDecodingError error;
};

namespace detail {
std::expected<void, QualificationDecodingError> decodeWith(std::string_view text,
                                                           const std::function<void(const nlohmann::json&)>& read);
}

/// A record in the evidence form (refuses a non-finite number, as the writer does).
template <class T> std::expected<std::string, JSONError> encodeEvidence(const T& value) {
    return encodeSharedJSON(value, evidenceForm());
}
/// A record in the artifact form.
template <class T> std::expected<std::string, JSONError> encodeArtifact(const T& value) {
    return encodeSharedJSON(value, artifactForm());
}

/// Reads a record (or a list of them) from a document's text.
template <class T> std::expected<T, QualificationDecodingError> decode(std::string_view text) {
    std::optional<T> out;
    auto status = detail::decodeWith(text, [&](const nlohmann::json& json) {
        T value{};
        from_json(json, value);
        out.emplace(std::move(value));
    });
    if (!status)
        return std::unexpected(status.error());
    return std::move(*out);
}

} // namespace QualificationJSON

} // namespace corvane
