/*
 * Normalises catalogue text through ICU's UTF-16 strings and returns UTF-8, so that names and
 * queries can be compared after the same treatment.
 */
#include "Corvane/Core/Catalogs/CatalogText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane::CatalogText {

std::string trimmed(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    int32_t begin = 0;
    int32_t end = unicode.length();
    // Indexes count UTF-16 units, so moveIndex32 is used to step over a surrogate pair as one code
    // point. Text made of white space alone ends with begin equal to end and gives an empty
    // string.
    while (begin < end && u_isUWhiteSpace(unicode.char32At(begin)))
        begin = unicode.moveIndex32(begin, 1);
    while (end > begin) {
        int32_t previous = unicode.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(unicode.char32At(previous)))
            break;
        end = previous;
    }
    std::string out;
    icu::UnicodeString(unicode, begin, end - begin).toUTF8String(out);
    return out;
}

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless i.
    unicode.toLower(TextLibraries::rootLocale());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? " " : "") + items[i];
    return out;
}

} // namespace corvane::CatalogText
