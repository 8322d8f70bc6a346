/*
 * Turns nlohmann::json values into text, reads text back, and converts dates to and from ISO 8601.
 * Encoding starts with a fill callback that builds the value outside the lock, then passes it to
 * the recursive Writer; decoding checks UTF-8, parses, and hands the value to a read callback. The
 * writer call in encodeFilled, and both parse and read in decodeWith, run under one process-wide
 * mutex. Date conversion takes a second mutex, sometimes while the first is held, so code under
 * the date mutex must not take the shared one. Depth-limited parsing and raw member lookup use no
 * lock.
 */
#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane {

namespace {

// The function-local static is built on first use, so date conversion also works during another
// file's static initialisation.
std::mutex& iso8601FormatterLock() {
    static std::mutex lock;
    return lock;
}

void appendHex4(std::string& out, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
}

// Works on single bytes. Every byte of a multi-byte UTF-8 sequence is 0x80 or higher, so it
// matches no case and is copied unchanged.
void appendEscaped(std::string& out, std::string_view text, bool escapeSolidus) {
    for (char c : text) {
        // Plain char may be signed; without this cast a byte such as 0xC3 would be negative, pass
        // the test below 0x20 and be escaped as a control character.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '/':
            if (escapeSolidus)
                out += "\\/";
            else
                out += '/';
            break;
        default:
            if (byte < 0x20)
                appendHex4(out, byte);
            else
                out += c;
        }
    }
}

// Without a precision argument to_chars gives the shortest text that reads back to the same
// double, which fits well inside the buffer. 2.0 comes out as "2" and becomes "2.0", while 0.5 and
// 1e+30 already show that they are floating-point.
void appendNumber(std::string& out, double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    out += text;
    // Keep a floating-point value recognisable as such when it reads back.
    if (text.find_first_of(".eEn") == std::string_view::npos)
        out += ".0";
}

// Serves one document. After a failure out holds partial text and path still points at the failing
// place, so a Writer is not reused; writeJSON makes a new one for each call.
struct Writer {
    JSONWriteOptions options;
    std::string out;
    // Where the walk currently stands, used only in error texts, for example $.tracks[2].name.
    std::string path = "$";

    // The type name stays empty because the writer sees only a JSON value; encodeFilled adds it
    // afterwards.
    std::expected<void, JSONError> fail(std::string detail) {
        return std::unexpected(JSONError{JSONError::Kind::encodingFailed, {}, std::move(detail)});
    }

    void newline(int depth) {
        if (options.compact)
            return;
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    // Appends one value to out and calls itself for nested ones, so stack use grows with nesting.
    // The depth argument affects only indentation.
    std::expected<void, JSONError> write(const nlohmann::json& value, int depth) {
        using T = nlohmann::json::value_t;
        switch (value.type()) {
        case T::null:
        case T::discarded: out += "null"; return {};
        case T::boolean: out += value.get<bool>() ? "true" : "false"; return {};
        // Signed and unsigned integers are read through their own types, so values above the
        // signed 64-bit maximum keep their digits.
        case T::number_integer: out += std::to_string(value.get<std::int64_t>()); return {};
        case T::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return {};
        case T::number_float: {
            double number = value.get<double>();
            // JSON has no token for NaN or infinity. Records that may hold them pass the number
            // through explicitNumber first.
            if (!std::isfinite(number))
                return fail("Non-finite number " + std::string(std::isnan(number) ? "NaN" : "infinity") + " at " +
                            path + " cannot be written as JSON");
            appendNumber(out, number);
            return {};
        }
        case T::string: {
            const auto& text = value.get_ref<const std::string&>();
            // Must come before escaping, because appendEscaped would copy malformed bytes straight
            // into the output.
            if (!isValidUTF8(text))
                return fail("String at " + path + " is not valid UTF-8");
            out += '"';
            appendEscaped(out, text, options.escapeSolidus);
            out += '"';
            return {};
        }
        case T::binary: return fail("Binary value at " + path + " cannot be written as JSON");
        case T::array: {
            // Empty containers stay on one line in the pretty form too; without this branch the
            // closing newline would split the brackets.
            if (value.empty()) {
                out += "[]";
                return {};
            }
            out += '[';
            size_t index = 0;
            for (const auto& element : value) {
                if (index > 0)
                    out += ',';
                newline(depth + 1);
                // The path grows in place and is cut back to its old length after each element:
                // $.a becomes $.a[2] and then $.a again. An early return skips the cut, which is
                // harmless since the message is already built.
                auto saved = path.size();
                path += "[" + std::to_string(index) + "]";
                if (auto r = write(element, depth + 1); !r)
                    return r;
                path.resize(saved);
                ++index;
            }
            newline(depth);
            out += ']';
            return {};
        }
        case T::object: {
            if (value.empty()) {
                out += "{}";
                return {};
            }
            out += '{';
            bool first = true;
            // The object type is an ordered map by key, so iteration is already in sorted key order.
            for (const auto& [key, element] : value.items()) {
                if (!first)
                    out += ',';
                first = false;
                newline(depth + 1);
                // Checked before the key joins the path, so the error names the enclosing object
                // and the message never carries the malformed key.
                if (!isValidUTF8(key))
                    return fail("Key at " + path + " is not valid UTF-8");
                out += '"';
                appendEscaped(out, key, options.escapeSolidus);
                // The first character closes the key's quotation mark. Compact wins over
                // spacedColon, so the spaced form appears only in pretty output.
                out += options.compact ? "\":" : options.spacedColon ? "\" : " : "\": ";
                auto saved = path.size();
                path += "." + key;
                if (auto r = write(element, depth + 1); !r)
                    return r;
                path.resize(saved);
            }
            newline(depth);
            out += '}';
            return {};
        }
        }
        return fail("Unknown JSON value at " + path);
    }
};

// Inserts the text as it is, so callers must escape anything that may hold quotation marks or
// control characters.
std::string errorObject(std::string_view value) {
    return "{\"error\":\"" + std::string(value) + "\"}";
}

int digit(char c) { return (c >= '0' && c <= '9') ? c - '0' : -1; }

// Reads exactly count digits and moves pos past them. On failure pos and value are left part-way,
// so callers must give up. Counts here are at most four, which cannot overflow an int.
bool readDigits(std::string_view text, size_t& pos, size_t count, int& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pos >= text.size() || digit(text[pos]) < 0)
            return false;
        value = value * 10 + digit(text[pos++]);
    }
    return true;
}

// Moves pos only on a match, so it can also step over an optional character.
bool expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

std::string JSONError::description() const {
    switch (kind) {
    case Kind::utf8DecodingFailed: return "UTF-8 decode failed for " + typeName;
    case Kind::invalidUTF8: return "Input string is not valid UTF-8";
    case Kind::encodingFailed:
    case Kind::decodingFailed: return detail;
    }
    return detail;
}

std::string escapeJSONString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text, false);
    return out;
}

// Decodes each sequence to its scalar value and then checks the range. Lead bytes C0 and C1 could
// only start overlong forms, and F5 and above would exceed U+10FFFF, so they fall to the final
// else together with stray continuation bytes.
bool isValidUTF8(std::string_view bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        std::uint32_t scalar;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            scalar = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            scalar = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            scalar = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below would
        // read past it.
        if (i + length > n)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            scalar = (scalar << 6) | (c & 0x3F);
        }
        // Catches what the lead byte alone does not show: E0 80 80 decodes to 0 and is overlong,
        // ED A0 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000. Two-byte forms need
        // no test since C2 already starts at 0x80.
        if ((length == 3 && scalar < 0x800) || (length == 4 && scalar < 0x10000) || scalar > 0x10FFFF ||
            (scalar >= 0xD800 && scalar <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::expected<std::string, JSONError> writeJSON(const nlohmann::json& value, bool compact) {
    return writeJSON(value, JSONWriteOptions{.compact = compact});
}

std::expected<std::string, JSONError> writeJSON(const nlohmann::json& value, const JSONWriteOptions& options) {
    Writer writer{options, {}};
    if (auto r = writer.write(value, 0); !r)
        return std::unexpected(r.error());
    // A member of a local object is not moved implicitly, so without the move the whole text would
    // be copied.
    return std::move(writer.out);
}

namespace {

// Builds the value from the parser's events with an explicit stack (the parser itself is iterative).
// Past the depth bound it stops building and only counts, so the rest of the text is still checked.
class BoundedBuilder {
  public:
    using json = nlohmann::json;
    // With a bound of 0 a lone scalar is still accepted, but the first container is already too
    // deep.
    explicit BoundedBuilder(std::size_t maxDepth) : maxDepth_(maxDepth) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(json::number_integer_t value) { return put(value); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
    // The parser lends its own string buffer and allows it to be moved from, which saves a copy.
    bool string(json::string_t& value) { return put(std::move(value)); }
    bool binary(json::binary_t& value) { return put(json(std::move(value))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // Indexing creates the member or finds the existing one, so a repeated name is overwritten and
    // the last value wins. Within skipped containers no slot is set, because the innermost open
    // container is not the key's owner.
    bool key(json::string_t& name) {
        if (skipped_ == 0)
            slot_ = &(*open_.back())[name];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        failed_ = true;
        return false;
    }

    // Moves the root out, so it may be called only once. A parse failure is reported ahead of
    // excess depth.
    std::expected<json, JSONInputFailure> result(bool parsed) {
        if (!parsed || failed_)
            return std::unexpected(JSONInputFailure::notJSON);
        if (tooDeep_)
            return std::unexpected(JSONInputFailure::tooDeep);
        return std::move(root_);
    }

  private:
    // Stores a value as the root, as the next array element or in the slot the last key chose, and
    // returns its final address so that open can push it.
    json* place(json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_.back()->is_array())
            return &open_.back()->emplace_back(std::move(value));
        *slot_ = std::move(value);
        return slot_;
    }
    bool put(json value) {
        if (skipped_ == 0)
            place(std::move(value));
        return true;
    }
    // With a bound of 2, [[[1]]] pushes two arrays; the third sets tooDeep_ and raises skipped_ to
    // 1, and the 1 is dropped. The first closing bracket brings skipped_ back to 0 and the other
    // two pop open_.
    bool open(json container) {
        if (skipped_ > 0 || open_.size() >= maxDepth_) {
            tooDeep_ = true;
            ++skipped_;
            return true;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    // Skipped containers are the innermost, so they are closed first. The parser reports only
    // balanced ends, so open_ is not empty when it is popped.
    bool close() {
        if (skipped_ > 0)
            --skipped_;
        else
            open_.pop_back();
        return true;
    }

    std::size_t maxDepth_;
    json root_;
    // The containers being filled, outermost first. A pointer stays valid while its container is
    // open: only the innermost container grows.
    std::vector<json*> open_;
    // Holds good only from a key to the value right after it. A nested object may overwrite it
    // freely, since the outer object sets it again at its next key.
    json* slot_ = nullptr;
    std::size_t skipped_ = 0; // containers open beyond the bound
    bool tooDeep_ = false;
    bool failed_ = false;
};

// Just the four characters JSON allows between tokens; isspace would also accept vertical tab and
// form feed.
bool isJSONSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipJSONSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isJSONSpace(text[pos]))
        ++pos;
    return pos;
}

// From the opening quotation mark to one past the closing one.
std::size_t skipJSONString(std::string_view text, std::size_t pos) {
    for (++pos; pos < text.size(); ++pos) {
        // The character after a backslash is passed over unseen, so an escaped quotation mark does
        // not end the string.
        if (text[pos] == '\\')
            ++pos;
        else if (text[pos] == '"')
            return pos + 1;
    }
    // Reached when the string is unterminated. A final backslash can push pos one past the end, so
    // the size is returned and not pos.
    return text.size();
}

// One past the value starting at `pos`; containers by counting brackets, never by recursion.
std::size_t skipJSONValue(std::string_view text, std::size_t pos) {
    if (pos >= text.size())
        return pos;
    if (text[pos] == '"')
        return skipJSONString(text, pos);
    if (text[pos] == '{' || text[pos] == '[') {
        // Both bracket kinds share one counter, which is enough for well-formed text. Strings are
        // skipped whole, so the brace inside {"a":"}"} is not counted. The first character is an
        // opening bracket, so depth is at least 1 before any decrement.
        std::size_t depth = 0;
        while (pos < text.size()) {
            char c = text[pos];
            if (c == '"') {
                pos = skipJSONString(text, pos);
                continue;
            }
            ++pos;
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return pos;
        }
        return pos;
    }
    while (pos < text.size() && !isJSONSpace(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
           text[pos] != ']')
        ++pos;
    return pos;
}

} // namespace

std::expected<nlohmann::json, JSONInputFailure> parseJSONWithDepthLimit(std::string_view text,
                                                                        std::size_t maxDepth) {
    // sax_parse insists on consuming the whole text by default, so anything but whitespace after
    // the value fails the read.
    BoundedBuilder builder(maxDepth);
    bool parsed = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    return builder.result(parsed);
}

// The returned view points into objectText and must not outlive it. Only the top level is
// examined, because nested values are stepped over whole.
std::optional<std::string_view> rawJSONMember(std::string_view objectText, std::string_view name) {
    auto pos = skipJSONSpace(objectText, 0);
    if (pos >= objectText.size() || objectText[pos] != '{')
        return std::nullopt;
    std::optional<std::string_view> found;
    pos = skipJSONSpace(objectText, pos + 1);
    while (pos < objectText.size() && objectText[pos] == '"') {
        auto keyEnd = skipJSONString(objectText, pos);
        // The slice keeps both quotation marks, hence the size + 2 and the offset of 1 in the
        // comparison below.
        auto key = objectText.substr(pos, keyEnd - pos);
        // Most names carry no escapes; the others are decoded by the parser.
        bool matches = key.find('\\') == std::string_view::npos
                           ? key.size() == name.size() + 2 && key.substr(1, name.size()) == name
                           : [&] {
                                 // With exceptions turned off, a malformed key yields a discarded
                                 // value, which is not a string and so does not match.
                                 auto decoded = nlohmann::json::parse(key, nullptr, false);
                                 return decoded.is_string() && decoded.get_ref<const std::string&>() == name;
                             }();
        pos = skipJSONSpace(objectText, keyEnd);
        if (pos >= objectText.size() || objectText[pos] != ':')
            return found;
        auto valueBegin = skipJSONSpace(objectText, pos + 1);
        auto valueEnd = skipJSONValue(objectText, valueBegin);
        // Overwrites an earlier match and carries on, which is how the last of several equal names
        // wins.
        if (matches)
            found = objectText.substr(valueBegin, valueEnd - valueBegin);
        pos = skipJSONSpace(objectText, valueEnd);
        if (pos >= objectText.size() || objectText[pos] != ',')
            break;
        pos = skipJSONSpace(objectText, pos + 1);
    }
    return found;
}

std::string formatISO8601Fractional(Date date) {
    using namespace std::chrono;
    std::lock_guard guard(iso8601FormatterLock());
    // Rounds towards the past, not towards zero, so times before 1970 keep non-negative fields:
    // one millisecond before the epoch prints as 1969-12-31T23:59:59.999Z.
    auto ms = floor<milliseconds>(date);
    auto days = floor<std::chrono::days>(ms);
    year_month_day ymd{days};
    hh_mm_ss hms{ms - days};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buffer;
}

// Accepts one fixed layout, with an upper-case T and full field widths, and returns nothing on any
// deviation, including text left over after the zone.
std::optional<Date> parseISO8601Fractional(std::string_view text) {
    using namespace std::chrono;
    std::lock_guard guard(iso8601FormatterLock());
    size_t pos = 0;
    int y, mo, d, h, mi, s;
    if (!readDigits(text, pos, 4, y) || !expect(text, pos, '-') || !readDigits(text, pos, 2, mo) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, d) || !expect(text, pos, 'T') ||
        !readDigits(text, pos, 2, h) || !expect(text, pos, ':') || !readDigits(text, pos, 2, mi) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, s) || !expect(text, pos, '.'))
        return std::nullopt;
    std::int64_t nanos = 0;
    int fractionDigits = 0;
    while (pos < text.size() && digit(text[pos]) >= 0) {
        // Digits after the ninth are read but dropped, so a longer fraction is accepted without
        // overflowing.
        if (fractionDigits < 9) {
            nanos = nanos * 10 + digit(text[pos]);
            ++fractionDigits;
        }
        ++pos;
    }
    if (fractionDigits == 0)
        return std::nullopt;
    // Scales the fraction to nanoseconds: .089 is read as 89 with three digits and multiplied by
    // ten six times, giving 89000000.
    for (int k = fractionDigits; k < 9; ++k)
        nanos *= 10;
    int offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos++] == '-' ? -1 : 1;
        int oh, om;
        if (!readDigits(text, pos, 2, oh))
            return std::nullopt;
        // The result is ignored, so both +05:30 and +0530 are accepted.
        expect(text, pos, ':');
        if (!readDigits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = sign * (oh * 60 + om);
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // The calendar check refuses dates such as 30 February. Second 60 is allowed for leap seconds
    // and runs on into the next minute through the sum below.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60)
        return std::nullopt;
    // The offset is subtracted to reach UTC: 05:30 at +05:30 has an offset of 330 minutes and
    // becomes 00:00.
    auto tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos} - minutes{offsetMinutes};
    return time_point_cast<Date::duration>(tp);
}

nlohmann::json explicitNumber(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

std::string demangledTypeName(const std::type_info& info) {
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with free. If
    // demangling fails, the raw name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = (status == 0 && demangled) ? demangled.get() : info.name();
    // Drop namespace qualifiers outside template arguments: "corvane::TransportState" -> "TransportState".
    int depth = 0;
    // Index just past the last separator found outside angle brackets. For
    // "corvane::Box<corvane::Item>" it is 9, which leaves "Box<corvane::Item>".
    size_t cut = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':')
            cut = i + 2;
    }
    return name.substr(cut);
}

std::mutex& sharedJSONLock() {
    static std::mutex lock;
    return lock;
}

namespace detail {

std::expected<std::string, JSONError> encodeFilled(const std::string& typeName, bool compact, const JSONFill& fill) {
    return encodeFilled(typeName, JSONWriteOptions{.compact = compact}, fill);
}

// The fill callback runs before the lock is taken, so a record's conversion may itself encode
// other records without deadlock.
std::expected<std::string, JSONError> encodeFilled(const std::string& typeName, const JSONWriteOptions& options,
                                                   const JSONFill& fill) {
    nlohmann::json value;
    try {
        fill(value);
    } catch (const std::exception& error) {
        return std::unexpected(JSONError{JSONError::Kind::encodingFailed, typeName, error.what()});
    }
    std::expected<std::string, JSONError> written;
    {
        // writeJSON takes no lock of its own, which is why it can be called while this one is
        // held.
        std::lock_guard guard(sharedJSONLock());
        written = writeJSON(value, options);
    }
    if (!written) {
        written.error().typeName = typeName;
        return written;
    }
    if (!isValidUTF8(*written))
        return std::unexpected(JSONError{JSONError::Kind::utf8DecodingFailed, typeName, {}});
    return written;
}

// Replaces every reported failure with a small error object, for example {"error":"Failed to
// encode TransportState: Non-finite number NaN at $.tempo cannot be written as JSON"}. The type
// name and description are escaped because exception texts may contain quotation marks.
std::string encodeFilledNeverFailing(const std::string& typeName, bool compact, const JSONFill& fill) {
    auto encoded = encodeFilled(typeName, compact, fill);
    if (encoded)
        return std::move(*encoded);
    if (encoded.error().kind == JSONError::Kind::utf8DecodingFailed)
        return errorObject("UTF-8 decode failed for " + escapeJSONString(typeName));
    return errorObject("Failed to encode " + escapeJSONString(typeName) + ": " +
                       escapeJSONString(encoded.error().description()));
}

std::expected<void, JSONError> decodeWith(std::string_view text, const JSONRead& read) {
    if (!isValidUTF8(text))
        return std::unexpected(JSONError{JSONError::Kind::invalidUTF8, {}, {}});
    // Held until read returns. The mutex is not recursive, so read must not call decodeWith or
    // encodeFilled.
    std::lock_guard guard(sharedJSONLock());
    try {
        auto value = nlohmann::json::parse(text);
        // Exceptions from the record's conversion, such as a missing key or a wrong type, end up
        // in the same handler as syntax errors.
        read(value);
    } catch (const std::exception& error) {
        return std::unexpected(JSONError{JSONError::Kind::decodingFailed, {}, error.what()});
    }
    return {};
}

} // namespace detail

} // namespace corvane

namespace nlohmann {

void adl_serializer<corvane::Date, void>::to_json(json& j, const corvane::Date& date) {
    j = corvane::formatISO8601Fractional(date);
}

// Throws when the value is not a string or not a valid date, leaving date untouched; under
// decodeWith this becomes a decodingFailed error carrying the message.
void adl_serializer<corvane::Date, void>::from_json(const json& j, corvane::Date& date) {
    const auto& text = j.get_ref<const std::string&>();
    auto parsed = corvane::parseISO8601Fractional(text);
    if (!parsed)
        throw std::invalid_argument("Expected ISO8601 with fractional seconds, got " + text);
    date = *parsed;
}

} // namespace nlohmann
