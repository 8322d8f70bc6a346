/*
 * Checks a proposed track name and measures or cuts text in user-perceived characters. The
 * validator tests for emptiness, then length, then control characters, and reports the first
 * failure as a finished error result; an acceptable name gives nothing. Counting and cutting both
 * walk character breaks over a UTF-16 copy of the text.
 */
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"

#include <memory>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/TextLibraries.hpp"

namespace corvane::TrackDispatcher {

namespace {

ToolResult refusal(const std::string& message, const nlohmann::json& extra) {
    return makeToolResult(
        HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, message, extra), true);
}

} // namespace

// C0, DEL and C1; an invalid UTF-8 sequence counts as a control character too, since its bytes
// cannot be a name Logic Pro shows.
bool holdsControlCharacter(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Advances i past the whole sequence and sets c negative when it is ill-formed, so the
        // loop always moves forward.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return true;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return true;
    }
    return false;
}

std::size_t graphemeCount(std::string_view text) {
    auto it = TextLibraries::characterBreaks();
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Without a break iterator code points are counted instead: "e" followed by U+0301 gives 2
    // here, but 1 below.
    if (!it)
        return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    for (std::int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++count;
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    auto it = TextLibraries::characterBreaks();
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (!it) return std::string(text);
    it->setText(u);
    std::int32_t end = 0;
    std::size_t taken = 0;
    for (std::int32_t p = it->next(); p != icu::BreakIterator::DONE && taken < count; p = it->next()) {
        // Boundaries are UTF-16 offsets, as the substring call expects: "abc" with count 2 stops
        // at end = 2 and gives "ab", and count 0 leaves end at 0 for an empty result.
        end = p;
        ++taken;
    }
    // Text shorter than the limit goes back with its original bytes, not through the UTF-16 round
    // trip.
    if (taken < count) return std::string(text);
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<ToolResult> validateRenameName(std::string_view name) {
    if (name.empty())
        return refusal("rename requires 'name' parameter", {{"operation", "track.rename"}});
    const std::size_t count = graphemeCount(name);
    if (count > kMaxRenameLength)
        return refusal(
            "rename 'name' must be " + std::to_string(kMaxRenameLength) + " characters or fewer",
            {{"operation", "track.rename"}, {"max_length", kMaxRenameLength}, {"actual_length", count}});
    if (holdsControlCharacter(name))
        return refusal("rename 'name' must not contain C0 or C1 control characters",
                       {{"operation", "track.rename"}, {"write_attempted", false}});
    return std::nullopt;
}

} // namespace corvane::TrackDispatcher
