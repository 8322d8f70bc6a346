/*
 * Trims and lower-cases UTF-8 text through ICU. Trimming decodes whole scalars and cuts only at
 * their boundaries, so a multi-byte space is removed entirely and no character is split.
 */
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane::WorkflowText {

namespace {

// Decodes one scalar at `offset`; an ill-formed byte reads as a non-space scalar of one byte.
UChar32 scalarAt(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c;
}

// ICU reports an ill-formed sequence as a negative value, which must not reach the property lookup
// and so ends the trimming.
bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

} // namespace

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isSpace(scalarAt(text, next)))
            break;
        begin = next;
    }
    // The end moves only past non-space scalars: for " a b " begin is 1, end stops at 4, and "a b"
    // remains.
    std::size_t end = begin;
    std::size_t offset = begin;
    while (offset < text.size()) {
        UChar32 c = scalarAt(text, offset);
        if (!isSpace(c))
            end = offset;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(TextLibraries::rootLocale());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace corvane::WorkflowText
