#pragma once

// How the audio tool writes its records: pretty-printed through the shared encoder, and never an
// encoder failure dressed as a success.

#include <string>
#include <utility>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

/// A record's text, and whether that text is the encoder's own failure object rather than the record:
/// such an answer must carry the error flag.
template <class Record> std::pair<std::string, bool> audioEncoded(const Record& record) {
    auto encoded = encodeSharedJSON(record, false);
    if (encoded) return {std::move(*encoded), false};
    return {encodeJSONString(record, false), true};
}

/// An answer that is the record itself: no error flag unless the encoder could not write it.
template <class Record> ToolResult audioRecordResult(const Record& record) {
    auto [text, failed] = audioEncoded(record);
    return makeToolResult(std::move(text), failed);
}

} // namespace corvane
