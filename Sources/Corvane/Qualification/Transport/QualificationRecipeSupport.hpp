#pragma once

// What the write-and-restore recipes share: their error, the write timeout and the cut of a response
// quoted in a refusal.

#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportError.hpp"

#include <algorithm>
#include <string>

namespace corvane::QualificationRecipeSupport {

inline QualificationTransportError violation(const std::string& detail) {
    return QualificationTransportError::protocolViolation(detail);
}

/// The write requests wait by the operation's deadline class, 5 seconds beyond the server's own.
inline double writeTimeout(const OperationSpec& spec) { return deadlineSeconds(spec.deadline) + 5.0; }

/// The first `limit` characters; a cut never falls inside a UTF-8 sequence.
inline std::string firstCharacters(const std::string& text, std::size_t limit) {
    std::size_t count = 0, i = 0;
    for (; i < text.size() && count < limit; ++count) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    }
    return text.substr(0, std::min(i, text.size()));
}

/// What a refusal quotes of the response.
inline std::string first220(const std::string& text) { return firstCharacters(text, 220); }

/// The name every write-and-restore cycle gives what it makes (a track name, a marker), so that a
/// cycle touches only what carries it and refuses to start where an earlier run left one.
inline const std::string probeName = "qualification_phase_b_probe";

} // namespace corvane::QualificationRecipeSupport
