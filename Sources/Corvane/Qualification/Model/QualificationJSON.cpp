/*
 * Converts between document text and records, turning whatever a reader finds wrong into a typed
 * error. decodeWith checks the encoding, parses under the depth bound and then runs the reader.
 * Readers throw Failure, every enclosing within call adds its path component as the exception
 * passes, and decodeWith catches it and returns the finished error.
 */
#include "Corvane/Qualification/Model/QualificationJSON.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

#include <chrono>

namespace corvane {

QualificationInstant qualificationInstant(Date date) {
    using namespace std::chrono;
    // A date 978307260.5 seconds after the Unix epoch becomes 60.5; dates before 2001 come out
    // negative.
    return duration<double>(date.time_since_epoch()).count() - qualificationEpochUnixSeconds;
}

std::string QualificationDecodingError::description() const {
    const std::string at = "\"" + key + "\"";
    switch (kind) {
    case Kind::notUTF8: return "the document is not UTF-8 text";
    case Kind::notJSON: return "the document is not JSON";
    case Kind::tooDeep:
        return "the document nests deeper than " + std::to_string(QualificationJSON::maximumDepth) + " levels";
    case Kind::keyNotFound: return "the required key " + at + " is missing";
    case Kind::valueNotFound: return "the required key " + at + " is null";
    case Kind::typeMismatch: return (key.empty() ? std::string("the document") : "the key " + at) + " is not " + detail;
    case Kind::dataCorrupted: return (key.empty() ? std::string("the document") : "the key " + at) + " holds " + detail;
    }
    return detail;
}

namespace QualificationJSON {

JSONWriteOptions evidenceForm() { return {.compact = false, .escapeSolidus = false, .spacedColon = true}; }

JSONWriteOptions artifactForm() { return {.compact = true, .escapeSolidus = false, .spacedColon = false}; }

void fail(QualificationDecodingError::Kind kind, std::string detail) {
    throw Failure{QualificationDecodingError{kind, {}, std::move(detail)}};
}

void within(const std::string& component, const std::function<void()>& read) {
    try {
        read();
    } catch (Failure& failure) {
        auto& key = failure.error.key;
        // The path grows from the inside out: "fixture", then "axis.fixture", "[2].axis.fixture"
        // and "cases[2].axis.fixture". An index follows its list's key without a dot. The
        // reference matters, as the rethrow passes on this same, now modified, object.
        if (key.empty())
            key = component;
        else
            key = component + (key.front() == '[' ? "" : ".") + key;
        throw;
    }
}

void requireObject(const json& value) {
    if (!value.is_object())
        fail(QualificationDecodingError::Kind::typeMismatch, "an object");
}

namespace detail {

std::expected<void, QualificationDecodingError> decodeWith(std::string_view text,
                                                           const std::function<void(const nlohmann::json&)>& read) {
    using Kind = QualificationDecodingError::Kind;
    // Checked before parsing, so that bad bytes are reported as notUTF8 and not as notJSON.
    if (!isValidUTF8(text))
        return std::unexpected(QualificationDecodingError{Kind::notUTF8, {}, {}});
    auto parsed = parseJSONWithDepthLimit(text, maximumDepth);
    if (!parsed)
        return std::unexpected(QualificationDecodingError{
            parsed.error() == JSONInputFailure::tooDeep ? Kind::tooDeep : Kind::notJSON, {}, {}});
    try {
        read(*parsed);
    } catch (const Failure& failure) {
        // Only Failure becomes a returned error; an exception of another type passes through to
        // the caller.
        return std::unexpected(failure.error);
    }
    return {};
}

} // namespace detail

} // namespace QualificationJSON

} // namespace corvane
