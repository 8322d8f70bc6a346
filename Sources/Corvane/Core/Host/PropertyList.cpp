/*
 * Parses property lists, in XML or binary form, into PropertyListValue trees. parsePropertyList
 * looks at the first bytes and hands the input to one of two readers, each of which descends
 * recursively and returns either a value or the first error it meets. The XML reader moves a
 * single cursor through the text, while the binary reader jumps between objects by way of an
 * offset table. Both limit nesting depth, and the binary reader also limits how many values shared
 * objects may expand into. Readers borrow the input bytes, but the values they return own their
 * data.
 */
#include "Corvane/Core/Host/PropertyList.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>
#include <unordered_map>


namespace corvane {

// Accepts only the integer and floating-point alternatives; a boolean, string or other kind gives
// nullopt. Integers beyond 2^53 in size may be rounded, since a double cannot hold them all
// exactly.
std::optional<double> PropertyListValue::number() const {
    if (auto i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&value)) return *d;
    return std::nullopt;
}

// A floating-point value is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN, infinities and
// values outside the 64-bit range give nullopt.
std::optional<std::int64_t> PropertyListValue::integer() const {
    if (auto i = std::get_if<std::int64_t>(&value)) return *i;
    if (auto d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d)) return std::nullopt;
        double t = std::trunc(*d);
        // The upper bound is 2^63 itself and is excluded, because the largest 64-bit integer has
        // no exact double. Casting a value outside these bounds would be undefined behaviour.
        if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(t);
    }
    return std::nullopt;
}

namespace {

using Result = std::expected<PropertyListValue, PropertyListError>;
// Limits the recursion of both readers, so that deeply nested input ends in an error before it can
// exhaust the stack. The root value has depth 0.
constexpr int kMaxDepth = 512;
// Values a binary list may expand into, shared objects counted at every place they appear: a few
// hundred bytes of shared references can otherwise describe a tree of billions of values.
constexpr std::uint64_t kMaxValues = 200'000;

std::unexpected<PropertyListError> fail(std::string message) { return std::unexpected(PropertyListError{std::move(message)}); }

// Does not check the code point: callers must rule out surrogates and values above 0x10FFFF first.
// As an example, U+00E9 takes the two-byte branch and becomes C3 A9.
void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Skips whitespace, since <data> content is usually wrapped and indented. Any other character
// outside the alphabet, or a digit after "=", gives nullopt.
std::optional<std::string> decodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        int v = value(c);
        if (v < 0 || padding) return std::nullopt;
        // Old bits run off the top of the 32-bit buffer harmlessly, as only the lowest `bits` bits
        // are still pending. For "TQ==", T is 19 and Q is 16, which makes 12 bits: the upper eight
        // are 0x4D, "M", and the last four are dropped.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end, so January and February
    // belong to the year before. For 2001-01-01, y becomes 2000, era 5, yoe 0 and doy 306, giving
    // 5 * 146097 + 306 - 719468 = 11323 days.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to get the floor.
    // That keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr double kSecondsFrom1970To2001 = 978307200.0;

// Returns seconds counted from 2001-01-01 UTC, the same base the binary format uses.
// "2001-01-01T00:00:00Z" is 11323 days, or 978307200 seconds, after 1970, and so becomes 0.
std::optional<PropertyListValue::Date> parseISODate(std::string_view text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    char z = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    std::string owned(text);
    int matched = std::sscanf(owned.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z);
    // Three matches mean a bare date, which is accepted with a time of 00:00:00. With seven, a
    // character follows the seconds, and it has to be "Z".
    if (matched < 3) return std::nullopt;
    if (matched == 7 && z != 'Z') return std::nullopt;
    // A seconds value of 60 is let through for leap seconds.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    double unix = static_cast<double>(daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d))) * 86400.0 +
                  h * 3600.0 + mi * 60.0 + s;
    return PropertyListValue::Date{unix - kSecondsFrom1970To2001};
}

std::string trimmedContent(std::string_view text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// ---- XML ----------------------------------------------------------------------------------------------

class XMLReader {
  public:
    // Keeps only a view, so the text must outlive the reader.
    explicit XMLReader(std::string_view text) : text_(text) {}

    // Expects one plist element with exactly one value inside and nothing but whitespace, comments
    // and the like around it. skipMisc has to run before each read, because readTag and parseValue
    // expect the cursor to stand on "<".
    Result parseDocument() {
        skipMisc();
        auto tag = readTag();
        if (!tag) return fail(tag.error());
        if (tag->name != "plist" || tag->closing) return fail("the document's root is not a plist element");
        if (tag->selfClosing) return fail("the plist element is empty");
        skipMisc();
        auto value = parseValue(0);
        if (!value) return value;
        skipMisc();
        auto end = readTag();
        // Anything other than </plist> here is refused, be it a second value, stray text or a
        // missing end tag.
        if (!end || end->name != "plist" || !end->closing) return fail("the plist element holds more than one value");
        skipMisc();
        if (pos_ != text_.size()) return fail("content after the plist element");
        return value;
    }

  private:
    struct Tag {
        std::string name;
        bool closing = false;
        bool selfClosing = false;
    };

    // Skips whitespace, comments, processing instructions and the document type declaration.
    void skipMisc() {
        // Loops because these items may follow each other in any order. strchr also matches a
        // string's terminator, so the extra test keeps a NUL byte in the input from being skipped
        // as whitespace.
        while (true) {
            while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) && text_[pos_] != 0) ++pos_;
            if (startsWith("<?")) {
                skipPast("?>");
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (startsWith("<!DOCTYPE")) {
                // The declaration is passed over without being interpreted, so no external
                // definition is loaded and no entity is declared by it.
                skipPast(">");
            } else {
                return;
            }
        }
    }

    // pos_ never exceeds text_.size(), which matters because substr would throw beyond it. At the
    // end of the text it yields an empty view, and the test is false.
    bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }
    void skipPast(std::string_view s) {
        auto found = text_.find(s, pos_);
        // An unclosed item moves the cursor to the end of the text, where the next readTag reports
        // the missing element.
        pos_ = found == std::string_view::npos ? text_.size() : found + s.size();
    }

    // Reads one tag and leaves the cursor just after its ">". Attributes are discarded: <plist
    // version="1.0"> yields the name "plist".
    std::expected<Tag, std::string> readTag() {
        if (pos_ >= text_.size() || text_[pos_] != '<') return std::unexpected("an element was expected");
        auto end = text_.find('>', pos_);
        if (end == std::string_view::npos) return std::unexpected("an element is not closed");
        std::string_view inside = text_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        Tag tag;
        if (inside.starts_with("/")) {
            tag.closing = true;
            inside.remove_prefix(1);
        }
        if (inside.ends_with("/")) {
            tag.selfClosing = true;
            inside.remove_suffix(1);
        }
        // Without whitespace find_first_of gives npos, and substr then takes the whole remainder
        // as the name.
        auto nameEnd = inside.find_first_of(" \t\r\n");
        tag.name = std::string(inside.substr(0, nameEnd));
        if (tag.name.empty()) return std::unexpected("an element has no name");
        return tag;
    }

    // The character data up to the closing tag of `name`, entities and CDATA resolved.
    std::expected<std::string, std::string> readText(const std::string& name) {
        // Called with the cursor just after the opening tag, and consumes the closing tag too.
        // Whitespace is kept, so callers that do not want it must trim. A nested element is an
        // error.
        std::string out;
        while (pos_ < text_.size()) {
            // CDATA and comments also begin with "<", so both must be tested before the branch
            // that reads a tag.
            if (startsWith("<![CDATA[")) {
                auto end = text_.find("]]>", pos_);
                if (end == std::string_view::npos) return std::unexpected("a CDATA section is not closed");
                // The 9 is the length of "<![CDATA[". The contents are copied as they are, so
                // "&amp;" inside stays five characters.
                out.append(text_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
            } else if (startsWith("<!--")) {
                skipPast("-->");
            } else if (text_[pos_] == '<') {
                auto tag = readTag();
                if (!tag) return std::unexpected(tag.error());
                if (!tag->closing || tag->name != name) return std::unexpected("unexpected element inside <" + name + ">");
                return out;
            } else if (text_[pos_] == '&') {
                auto end = text_.find(';', pos_);
                if (end == std::string_view::npos) return std::unexpected("an entity is not closed");
                std::string_view entity = text_.substr(pos_ + 1, end - pos_ - 1);
                pos_ = end + 1;
                if (entity == "lt") out += '<';
                else if (entity == "gt") out += '>';
                else if (entity == "amp") out += '&';
                else if (entity == "quot") out += '"';
                else if (entity == "apos") out += '\'';
                else if (entity.starts_with("#")) {
                    // Numeric references may be decimal or hexadecimal: "&#x41;" leaves the digits
                    // "41" in base 16 and adds "A".
                    std::string digits(entity.substr(1));
                    int base = 10;
                    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
                        base = 16;
                        digits.erase(0, 1);
                    }
                    char* endp = nullptr;
                    unsigned long cp = std::strtoul(digits.c_str(), &endp, base);
                    // Zero, surrogates and values above 0x10FFFF are refused, as appendUTF8 relies
                    // on its callers for that. Unconsumed characters in the digits are refused as
                    // well.
                    if (digits.empty() || *endp != 0 || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        return std::unexpected("an invalid character reference");
                    appendUTF8(out, static_cast<char32_t>(cp));
                } else {
                    return std::unexpected("an unknown entity");
                }
            } else {
                out.push_back(text_[pos_++]);
            }
        }
        return std::unexpected("<" + name + "> is not closed");
    }

    // The cursor must stand on the value's opening tag, and on success ends just after the value.
    // Containers call back into this method with depth + 1.
    Result parseValue(int depth) {
        if (depth > kMaxDepth) return fail("the property list nests too deeply");
        auto tag = readTag();
        if (!tag) return fail(tag.error());
        if (tag->closing) return fail("a value was expected, found </" + tag->name + ">");
        const std::string& name = tag->name;
        if (name == "true" || name == "false") {
            // The long form <true></true> is accepted too, as long as it holds only whitespace or
            // comments.
            if (!tag->selfClosing) {
                auto rest = readText(name);
                if (!rest || !trimmedContent(*rest).empty()) return fail("<" + name + "> holds content");
            }
            return PropertyListValue{name == "true"};
        }
        if (name == "dict") return tag->selfClosing ? PropertyListValue{PropertyListValue::Dictionary{}} : parseDictionary(depth);
        if (name == "array") return tag->selfClosing ? PropertyListValue{PropertyListValue::Array{}} : parseArray(depth);
        std::string text;
        if (!tag->selfClosing) {
            auto read = readText(name);
            if (!read) return fail(read.error());
            text = std::move(*read);
        }
        // Strings are not trimmed, since their whitespace is part of the value. A self-closing
        // <string/> gives an empty string.
        if (name == "string") return PropertyListValue{std::move(text)};
        if (name == "integer") {
            std::string t = trimmedContent(text);
            if (t.empty()) return fail("an empty <integer>");
            // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE
            // would reject a valid number.
            errno = 0;
            char* end = nullptr;
            // Naming the base prevents a leading zero from meaning octal: "010" is 10, while
            // "0x1F" is 31.
            long long v = std::strtoll(t.c_str(), &end, t.starts_with("0x") || t.starts_with("-0x") ? 16 : 10);
            if (*end != 0 || errno == ERANGE) return fail("an invalid <integer>: " + t);
            return PropertyListValue{static_cast<std::int64_t>(v)};
        }
        if (name == "real") {
            std::string t = trimmedContent(text);
            if (t == "nan") return PropertyListValue{std::numeric_limits<double>::quiet_NaN()};
            if (t == "+infinity" || t == "infinity" || t == "inf") return PropertyListValue{std::numeric_limits<double>::infinity()};
            if (t == "-infinity" || t == "-inf") return PropertyListValue{-std::numeric_limits<double>::infinity()};
            char* end = nullptr;
            double v = std::strtod(t.c_str(), &end);
            if (t.empty() || *end != 0) return fail("an invalid <real>: " + t);
            return PropertyListValue{v};
        }
        if (name == "date") {
            auto date = parseISODate(trimmedContent(text));
            if (!date) return fail("an invalid <date>");
            return PropertyListValue{*date};
        }
        if (name == "data") {
            auto bytes = decodeBase64(text);
            if (!bytes) return fail("invalid base64 in <data>");
            return PropertyListValue{PropertyListValue::Data{std::move(*bytes)}};
        }
        return fail("an unknown element <" + name + ">");
    }

    // Entered after <dict> has been read, and consumes the matching </dict>. Keys and values must
    // alternate; a key directly followed by </dict> fails in parseValue.
    Result parseDictionary(int depth) {
        PropertyListValue::Dictionary dictionary;
        while (true) {
            skipMisc();
            auto tag = readTag();
            if (!tag) return fail(tag.error());
            if (tag->closing && tag->name == "dict") return PropertyListValue{std::move(dictionary)};
            if (tag->name != "key" || tag->closing) return fail("a <key> was expected in <dict>");
            std::string key;
            if (!tag->selfClosing) {
                auto read = readText("key");
                if (!read) return fail(read.error());
                key = std::move(*read);
            }
            skipMisc();
            auto value = parseValue(depth + 1);
            if (!value) return value;
            // If a key occurs twice, the later value replaces the earlier one.
            dictionary[key] = std::move(*value);
        }
    }

    Result parseArray(int depth) {
        PropertyListValue::Array array;
        while (true) {
            skipMisc();
            // Only peeks at the next tag, because parseValue has to read an element's opening tag
            // itself.
            if (startsWith("</")) {
                auto tag = readTag();
                if (!tag || tag->name != "array") return fail("</array> was expected");
                return PropertyListValue{std::move(array)};
            }
            auto value = parseValue(depth + 1);
            if (!value) return value;
            array.push_back(std::move(*value));
        }
    }

    std::string_view text_;
    // The one cursor shared by all the methods; each leaves it just after what it consumed.
    std::size_t pos_ = 0;
};

// ---- binary -------------------------------------------------------------------------------------------

class BinaryReader {
  public:
    // Keeps only a view, so the bytes must outlive the reader.
    explicit BinaryReader(std::string_view bytes) : data_(bytes) {}

    // The file is an 8-byte header, the objects, the offset table and a 32-byte trailer, which is
    // read first because it tells where the rest lies. Later reads rely on the sizes and counts
    // checked here.
    Result parseDocument() {
        if (data_.size() < 8 + 32) return fail("the binary property list is too short");
        const std::size_t trailer = data_.size() - 32;
        offsetSize_ = byte(trailer + 6);
        refSize_ = byte(trailer + 7);
        auto objectCount = bigEndian(trailer + 8, 8);
        auto topObject = bigEndian(trailer + 16, 8);
        auto tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail("invalid trailer sizes");
        if (objectCount == 0 || topObject >= objectCount) return fail("invalid object counts");
        // Dividing the available room by the entry size avoids a product that could overflow. The
        // check also ties objectCount to the file size, which bounds the memory countReferences
        // allocates.
        if (tableOffset < 8 || tableOffset >= trailer || objectCount > (trailer - tableOffset) / offsetSize_)
            return fail("the offset table lies outside the file");
        objectCount_ = objectCount;
        tableOffset_ = tableOffset;
        // Must run before the first parseObject, which indexes references_.
        countReferences();
        return parseObject(topObject, 0);
    }

  private:
    // Neither this nor bigEndian checks the range; the caller has to do so first. The cast keeps
    // bytes of 0x80 and above from turning negative.
    std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(data_[at]); }
    std::uint64_t bigEndian(std::size_t at, std::size_t size) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i) v = (v << 8) | byte(at + i);
        return v;
    }
    // Whether `size` bytes from `at` lie before the trailer. Comparing with the remaining room
    // rather than adding at + size keeps huge values from wrapping round. The minimum length
    // checked in parseDocument keeps the subtraction from going below zero.
    bool within(std::uint64_t at, std::uint64_t size) const {
        return at <= data_.size() - 32 && size <= data_.size() - 32 - at;
    }

    // Maps an object number to its position, which must lie after the header and before the offset
    // table. Since this ensures that at least one byte is there, callers may read the marker
    // without a further check.
    std::expected<std::uint64_t, PropertyListError> objectOffset(std::uint64_t index) const {
        if (index >= objectCount_) return fail("an object reference is out of range");
        std::uint64_t offset = bigEndian(tableOffset_ + index * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= tableOffset_) return fail("an object offset is out of range");
        return offset;
    }

    // The count that follows a marker: the low nibble, or an integer object when the nibble is 0xF.
    std::expected<std::uint64_t, PropertyListError> readCount(std::uint64_t& at, std::uint8_t marker) const {
        // Moves the caller's position past the count when it is stored separately. The bytes 5F 10
        // 14 show this: nibble F sends us to marker 10, a one-byte integer, which gives 0x14 = 20
        // and advances `at` by 2.
        std::uint64_t count = marker & 0x0F;
        if (count != 0x0F) return count;
        if (!within(at, 1)) return fail("a count lies outside the file");
        std::uint8_t intMarker = byte(at);
        if ((intMarker & 0xF0) != 0x10) return fail("a count is not an integer");
        std::uint64_t size = 1ULL << (intMarker & 0x0F);
        if (size > 8 || !within(at + 1, size)) return fail("an invalid count");
        count = bigEndian(at + 1, size);
        at += 1 + size;
        return count;
    }

    // Marks the objects that more than one container refers to: only those are worth keeping once
    // parsed, and keeping every object would copy each subtree once per level above it.
    void countReferences() {
        // Scans the objects in table order without recursion, so cycles do no harm here. Broken
        // objects are skipped, and two references from the same container count as two.
        references_.assign(objectCount_, 0);
        for (std::uint64_t index = 0; index < objectCount_; ++index) {
            auto offset = objectOffset(index);
            if (!offset) continue; // reported if the object is ever reached
            std::uint64_t at = *offset;
            const std::uint8_t marker = byte(at++);
            const std::uint8_t kind = marker >> 4;
            if (kind != 0xA && kind != 0xC && kind != 0xD) continue;
            auto count = readCount(at, marker);
            // With the count held to the number of objects, the products below stay small enough
            // not to overflow.
            if (!count || *count > objectCount_) continue;
            const std::uint64_t refs = kind == 0xD ? *count * 2 : *count;
            if (!within(at, refs * refSize_)) continue;
            for (std::uint64_t i = 0; i < refs; ++i) {
                std::uint64_t target = bigEndian(at + i * refSize_, refSize_);
                // Stopping at 2 is enough, as only "more than once" matters, and it keeps the
                // one-byte counter from wrapping.
                if (target < objectCount_ && references_[target] < 2) ++references_[target];
            }
        }
    }

    // Wraps parseObjectAt with the limits on depth and total values, the check for cycles and the
    // reuse of shared objects. An index out of range gets past the lookups here and is reported by
    // objectOffset.
    Result parseObject(std::uint64_t index, int depth) {
        if (depth > kMaxDepth) return fail("the property list nests too deeply");
        if (index < objectCount_ && references_[index] > 1) {
            if (auto found = parsed_.find(index); found != parsed_.end()) {
                // values_ never exceeds kMaxValues, so the subtraction cannot wrap. Reuse is
                // charged in full: a shared array of 10 strings costs 11 values each time it
                // appears.
                if (found->second.values > kMaxValues - values_) return fail("the property list holds too many values");
                values_ += found->second.values;
                return found->second.value;
            }
        }
        if (values_ >= kMaxValues) return fail("the property list holds too many values");
        const std::uint64_t before = values_++;
        // Holds only the objects on the current path. Meeting one again means it contains itself;
        // removing it afterwards lets the same object appear legitimately in several places.
        if (!visiting_.insert(index).second) return fail("the property list refers to itself");
        Result result = parseObjectAt(index, depth);
        visiting_.erase(index);
        // Stored only on success, and only for shared objects. values_ - before covers the object
        // itself and all it expanded into.
        if (result && index < objectCount_ && references_[index] > 1)
            parsed_.emplace(index, Parsed{*result, values_ - before});
        return result;
    }

    // The high half of the marker byte names the kind of object, and the low half holds a size, a
    // count or a detail of the kind. `at` then points to the first byte after the marker.
    Result parseObjectAt(std::uint64_t index, int depth) {
        auto offset = objectOffset(index);
        if (!offset) return std::unexpected(offset.error());
        std::uint64_t at = *offset;
        const std::uint8_t marker = byte(at++);
        const std::uint8_t kind = marker >> 4;
        switch (kind) {
        case 0x0:
            if (marker == 0x08) return PropertyListValue{false};
            if (marker == 0x09) return PropertyListValue{true};
            return fail("an unsupported singleton object");
        case 0x1: {
            std::uint64_t size = 1ULL << (marker & 0x0F);
            if (size > 16 || !within(at, size)) return fail("an invalid integer");
            if (size == 16) { // 128-bit: only values that fit in 64 bits
                std::uint64_t high = bigEndian(at, 8);
                std::uint64_t low = bigEndian(at + 8, 8);
                if (high != 0 && high != ~0ULL) return fail("an integer too large");
                return PropertyListValue{static_cast<std::int64_t>(low)};
            }
            // The result follows from the width: a single byte FF gives 255, whereas eight bytes
            // of FF give -1.
            std::uint64_t v = bigEndian(at, size);
            // Integers of 8 bytes are signed; shorter ones are unsigned.
            return PropertyListValue{static_cast<std::int64_t>(v)};
        }
        case 0x2: {
            std::uint64_t size = 1ULL << (marker & 0x0F);
            if ((size != 4 && size != 8) || !within(at, size)) return fail("an invalid real");
            // The bits are reinterpreted as a float and then widened, so 3FC00000 becomes 1.5.
            if (size == 4) return PropertyListValue{static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(at, 4))))};
            return PropertyListValue{std::bit_cast<double>(bigEndian(at, 8))};
        }
        case 0x3:
            if (marker != 0x33 || !within(at, 8)) return fail("an invalid date");
            // The stored double is already in seconds from 2001-01-01, so it needs no conversion
            // to match parseISODate.
            return PropertyListValue{PropertyListValue::Date{std::bit_cast<double>(bigEndian(at, 8))}};
        case 0x4:
        case 0x5:
        case 0x6: {
            auto count = readCount(at, marker);
            if (!count) return std::unexpected(count.error());
            // UTF-16 counts are in units of two bytes. A count large enough to make the doubling
            // wrap is refused on the next line, before the size is used.
            std::uint64_t size = kind == 0x6 ? *count * 2 : *count;
            if ((kind == 0x6 && *count > (1ULL << 62)) || !within(at, size)) return fail("a string or data object lies outside the file");
            std::string_view raw = data_.substr(at, size);
            if (kind == 0x4) return PropertyListValue{PropertyListValue::Data{std::string(raw)}};
            if (kind == 0x5) {
                std::string out;
                // Passing each byte through appendUTF8 keeps the result valid UTF-8 even for a
                // byte of 0x80 or above.
                for (unsigned char c : raw) appendUTF8(out, c); // ASCII strings hold bytes below 0x80
                return PropertyListValue{std::move(out)};
            }
            return decodeUTF16(raw);
        }
        case 0x8: {
            // The nibble stores the length minus one, so marker 0x81 is followed by two bytes. The
            // result is a plain integer, and callers cannot tell it from one.
            std::uint64_t size = (marker & 0x0F) + 1ULL;
            if (!within(at, size)) return fail("an invalid UID");
            return PropertyListValue{static_cast<std::int64_t>(bigEndian(at, size))};
        }
        case 0xA:
        case 0xC: {
            auto count = readCount(at, marker);
            if (!count) return std::unexpected(count.error());
            // Checking the count against the number of objects also limits the reserve below, so a
            // false count cannot request a huge allocation.
            if (*count > objectCount_ || !within(at, *count * refSize_)) return fail("an array lies outside the file");
            PropertyListValue::Array array;
            array.reserve(*count);
            for (std::uint64_t i = 0; i < *count; ++i) {
                auto element = parseObject(bigEndian(at + i * refSize_, refSize_), depth + 1);
                if (!element) return element;
                array.push_back(std::move(*element));
            }
            return PropertyListValue{std::move(array)};
        }
        case 0xD: {
            auto count = readCount(at, marker);
            if (!count) return std::unexpected(count.error());
            if (*count > objectCount_ || !within(at, *count * 2 * refSize_)) return fail("a dictionary lies outside the file");
            PropertyListValue::Dictionary dictionary;
            // All key references come first, followed by all value references. With 3 entries and
            // one-byte references, entry 1 has its key at at + 1 and its value at at + 4.
            for (std::uint64_t i = 0; i < *count; ++i) {
                auto key = parseObject(bigEndian(at + i * refSize_, refSize_), depth + 1);
                if (!key) return key;
                if (!key->string()) return fail("a dictionary key is not a string");
                auto value = parseObject(bigEndian(at + (*count + i) * refSize_, refSize_), depth + 1);
                if (!value) return value;
                // As in the XML reader, a repeated key takes the later value.
                dictionary[*key->string()] = std::move(*value);
            }
            return PropertyListValue{std::move(dictionary)};
        }
        default: return fail("an unknown object type");
        }
    }

    // Decodes big-endian UTF-16 and joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600. A surrogate without its partner is an error, so appendUTF8 is not handed
    // one.
    static Result decodeUTF16(std::string_view raw) {
        std::string out;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            char32_t unit = (static_cast<unsigned char>(raw[i]) << 8) | static_cast<unsigned char>(raw[i + 1]);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 3 >= raw.size()) return fail("an unpaired surrogate");
                char32_t low = (static_cast<unsigned char>(raw[i + 2]) << 8) | static_cast<unsigned char>(raw[i + 3]);
                if (low < 0xDC00 || low > 0xDFFF) return fail("an unpaired surrogate");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                // Skips the low surrogate, in addition to the loop's own step over the high one.
                i += 2;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return fail("an unpaired surrogate");
            }
            appendUTF8(out, unit);
        }
        return PropertyListValue{std::move(out)};
    }

    std::string_view data_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::set<std::uint64_t> visiting_;
    // How many containers refer to each object, saturated at 2.
    std::vector<std::uint8_t> references_;
    // A shared object parsed once, with the number of values it expands into.
    struct Parsed {
        PropertyListValue value;
        std::uint64_t values = 0;
    };
    std::unordered_map<std::uint64_t, Parsed> parsed_;
    // Running total of values produced so far, dictionary keys included, with shared objects
    // counted at each use.
    std::uint64_t values_ = 0;
};

} // namespace

std::optional<std::string> readPropertyListFile(const std::string& path, std::size_t maximumBytes) {
    // A package's Info.plist or a project's metadata can be swapped for a FIFO or a device: the read
    // neither waits on one nor reads one, and answers nothing for it.
    auto content = SecureFD::readRegularFile(path, maximumBytes);
    // Failures all become nullopt, so a caller cannot tell why a file gave no content.
    if (!content) return std::nullopt;
    return std::move(*content);
}

// A binary list is recognised by its full "bplist00" header; other input must have "<" as its
// first character after an optional UTF-8 byte order mark and whitespace. The mark is removed
// because the XML reader does not skip it. Empty input ends in the error at the bottom.
std::expected<PropertyListValue, PropertyListError> parsePropertyList(std::string_view bytes) {
    if (bytes.starts_with("bplist00")) return BinaryReader(bytes).parseDocument();
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text.substr(first).starts_with("<")) return XMLReader(text).parseDocument();
    return fail("not an XML or binary property list");
}

} // namespace corvane
