/*
 * Judges operation responses against a table of expectations. The builders make constraints and
 * oracles, the table functions assemble rows from them, all() joins the rows and registry()
 * indexes them by operation. evaluate() either hands both raw bodies to a row's custom rule or
 * parses them and runs the constraints through Checker, which finds fields with resolveKeyPath. A
 * field that is missing or of the wrong type fails the constraint that needs it. Both tables are
 * built on first use and stay unchanged for the life of the process.
 */
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Verified/ExactValueEquality.hpp"
#include "Corvane/Qualification/Oracles/OracleTables.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace corvane {

using nlohmann::json;

std::string_view rawValue(OracleStrength strength) {
    switch (strength) {
    case OracleStrength::value: return "value";
    case OracleStrength::shapeAndDomain: return "shapeAndDomain";
    case OracleStrength::custom: return "custom";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator lacks a case.
    return "custom";
}

std::string_view rawValue(JSONType type) {
    switch (type) {
    case JSONType::string: return "string";
    case JSONType::number: return "number";
    // The text is "bool", shorter than the enumerator's name.
    case JSONType::boolean: return "bool";
    case JSONType::array: return "array";
    case JSONType::object: return "object";
    case JSONType::null: return "null";
    }
    return "null";
}

// Integers and floating-point values fall together as number. The last return takes the kinds
// nlohmann::json has beyond these six, such as binary, and treats them as null.
JSONType classifyJSON(const json& value) {
    if (value.is_null()) return JSONType::null;
    if (value.is_boolean()) return JSONType::boolean;
    if (value.is_number()) return JSONType::number;
    if (value.is_string()) return JSONType::string;
    if (value.is_array()) return JSONType::array;
    if (value.is_object()) return JSONType::object;
    return JSONType::null;
}

// The alternatives must match before values are compared, so the number 1 does not equal true and
// the std::get calls cannot throw. What is left at the end is null, which equals null.
bool operator==(const JSONPrimitive& a, const JSONPrimitive& b) {
    if (a.value.index() != b.value.index()) return false;
    if (auto* text = std::get_if<std::string>(&a.value)) return canonicallyEquivalent(*text, std::get<std::string>(b.value));
    if (auto* number = std::get_if<double>(&a.value)) return *number == std::get<double>(b.value);
    if (auto* flag = std::get_if<bool>(&a.value)) return *flag == std::get<bool>(b.value);
    return true;
}

namespace OracleKinds {
// Compares the lists behind the pointers, not just the pointers. The first test also covers two
// null pointers; one null against a list is unequal.
bool operator==(const AnyOf& a, const AnyOf& b) {
    if (a.alternatives == b.alternatives) return true;
    return a.alternatives && b.alternatives && *a.alternatives == *b.alternatives;
}
bool operator==(const ArrayElements& a, const ArrayElements& b) {
    if (a.key != b.key) return false;
    if (a.constraints == b.constraints) return true;
    return a.constraints && b.constraints && *a.constraints == *b.constraints;
}
} // namespace OracleKinds

// Every number becomes a double, so 1 and 1.0 are the same value to all constraints.
std::optional<double> OperationOracle::numberValue(const json& value) {
    if (value.is_boolean() || !value.is_number()) return std::nullopt;
    return value.get<double>();
}

// The depth limit matters beyond parsing: jsonValuesEqual recurses once for each level of nesting,
// and a limit on the input bounds that recursion too.
std::optional<json> parseOracleBody(std::string_view body) {
    auto parsed = parseJSONWithDepthLimit(body, oracleJSONDepthLimit);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

namespace {

// Swift-style integer text: an optional sign and at least one decimal digit, nothing else.
std::optional<std::int64_t> parseIndex(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Accumulates without the sign and gives up on overflow, so value is at most the 64-bit
        // maximum and the negation below cannot overflow.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

// Walks a dotted path: "tracks.0.name" takes the member tracks, its first element, then that
// element's name. Empty components are skipped, so an empty path gives the root and "a..b" equals
// "a.b". Returns nullptr for a missing step, but a real pointer for a field that holds JSON null.
// The pointer leads into root and lasts only as long as root is alive and unchanged.
const json* resolveKeyPath(std::string_view keyPath, const json& root) {
    const json* current = &root;
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find('.', start);
        if (end == std::string_view::npos) end = keyPath.size();
        std::string_view component = keyPath.substr(start, end - start);
        // After the last component this passes the end of the path by one, which ends the loop.
        start = end + 1;
        if (component.empty()) continue;
        // The container decides what a component means: "0" is a member name in an object and a
        // position in an array.
        if (current->is_object()) {
            auto member = current->find(component);
            if (member == current->end()) return nullptr;
            current = &*member;
        } else if (current->is_array()) {
            auto index = parseIndex(component);
            if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= current->size()) return nullptr;
            current = &(*current)[static_cast<std::size_t>(*index)];
        } else {
            return nullptr;
        }
    }
    return current;
}

// Deep equality with no conversion between types, so "1" and 1 differ. Arrays depend on order,
// objects do not.
bool jsonValuesEqual(const json& a, const json& b) {
    JSONType type = classifyJSON(a);
    if (type != classifyJSON(b)) return false;
    switch (type) {
    case JSONType::string: return canonicallyEquivalent(a.get_ref<const std::string&>(), b.get_ref<const std::string&>());
    case JSONType::number: return *OperationOracle::numberValue(a) == *OperationOracle::numberValue(b);
    case JSONType::boolean: return a.get<bool>() == b.get<bool>();
    case JSONType::null: return true;
    case JSONType::array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!jsonValuesEqual(a[i], b[i])) return false;
        return true;
    case JSONType::object:
        // With equal sizes and unique keys, finding each member of a in b is enough; b cannot hold
        // an extra one.
        if (a.size() != b.size()) return false;
        for (auto member = a.begin(); member != a.end(); ++member) {
            auto other = b.find(member.key());
            if (other == b.end() || !jsonValuesEqual(member.value(), *other)) return false;
        }
        return true;
    }
    return false;
}

// Decodes entries written as a byte length, a colon and the bytes: "3:foo5:hello" gives "foo" and
// "hello". Empty text gives an empty list, whereas one malformed entry discards the whole result.
std::optional<std::vector<std::string>> decodeLengthPrefixedEntries(std::string_view text) {
    std::vector<std::string> entries;
    std::size_t position = 0;
    while (position < text.size()) {
        std::uint64_t length = 0;
        std::size_t digits = 0;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            auto digit = static_cast<std::uint64_t>(text[position] - '0');
            // Checked before it is computed, so the length itself can never wrap.
            if (length > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - digit) / 10)
                return std::nullopt;
            length = length * 10 + digit;
            ++position;
            ++digits;
        }
        // Refuses a length without a colon ("3"), a colon without a length (":x") and a zero
        // length ("0:").
        if (position == text.size() || text[position] != ':' || digits == 0 || length == 0) return std::nullopt;
        ++position;
        // Compared against what remains, never added to the position: a huge length cannot wrap.
        if (length > text.size() - position) return std::nullopt;
        std::string_view entry = text.substr(position, static_cast<std::size_t>(length));
        // Lengths count bytes, so a wrong one may cut through a multi-byte character; such an
        // entry is refused here.
        if (!isValidUTF8(entry)) return std::nullopt;
        entries.emplace_back(entry);
        position += static_cast<std::size_t>(length);
    }
    return entries;
}

namespace {

// Arrays and objects have no primitive view, so ValueEquals fails on them.
std::optional<JSONPrimitive> primitiveView(const json& value) {
    switch (classifyJSON(value)) {
    case JSONType::string: return JSONPrimitive(value.get<std::string>());
    case JSONType::number: return JSONPrimitive(*OperationOracle::numberValue(value));
    case JSONType::boolean: return JSONPrimitive(value.get<bool>());
    case JSONType::null: return JSONPrimitive(nullptr);
    default: return std::nullopt;
    }
}

// Lets a list of allowed texts match a boolean field as "true" or "false". Numbers get no text and
// fail the membership test.
std::optional<std::string> enumerationText(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return std::nullopt;
}

std::optional<double> numberAt(const json& root, std::string_view key) {
    const json* value = resolveKeyPath(key, root);
    return value ? OperationOracle::numberValue(*value) : std::nullopt;
}

// Points into the document instead of copying the text, so the result must not outlive root. A
// missing field and a field of another type both give nullptr.
const std::string* textAt(const json& root, std::string_view key) {
    const json* value = resolveKeyPath(key, root);
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// At least 0, no fractional part and below 2^63, so that it converts exactly.
std::optional<std::int64_t> wholeAt(const json& root, std::string_view key) {
    // The negated comparisons refuse NaN as well. The upper bound has to be tested before the
    // cast, because converting a double outside the target range is undefined. 3.0 gives 3, while
    // 3.5 and -1 give nothing.
    auto number = numberAt(root, key);
    if (!number || !(*number >= 0) || std::trunc(*number) != *number || !(*number < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// Stops at the first failure. An empty list is satisfied, which is why ArrayElements refuses one
// itself.
bool allSatisfied(const OracleConstraintList& list, const json& response, const json* readback) {
    for (const auto& constraint : list)
        if (!constraint.isSatisfied(response, readback)) return false;
    return true;
}

// The visitor behind isSatisfied, with one overload for each constraint kind; a kind in the
// variant without one does not compile. r is the response, or the current element inside
// ArrayElements, and b is the readback, null when there is none.
struct Checker {
    const json& r;
    const json* b;

    bool operator()(const OracleKinds::ValueEquals& c) const {
        const json* value = resolveKeyPath(c.key, r);
        if (!value) return false;
        auto primitive = primitiveView(*value);
        return primitive && *primitive == c.expected;
    }
    // Both ends belong to the range.
    bool operator()(const OracleKinds::NumericRange& c) const {
        auto n = numberAt(r, c.key);
        return n && *n >= c.min && *n <= c.max;
    }
    bool operator()(const OracleKinds::NumericMinimum& c) const {
        auto n = numberAt(r, c.key);
        return n && *n >= c.min;
    }
    bool operator()(const OracleKinds::EnumMember& c) const {
        const json* value = resolveKeyPath(c.key, r);
        if (!value) return false;
        auto text = enumerationText(*value);
        if (!text) return false;
        for (const auto& allowed : c.allowed)
            if (canonicallyEquivalent(*text, allowed)) return true;
        return false;
    }
    bool operator()(const OracleKinds::NonEmptyArray& c) const {
        const json* value = resolveKeyPath(c.key, r);
        return value && value->is_array() && !value->empty();
    }
    // A missing key is not an empty array and fails.
    bool operator()(const OracleKinds::EmptyArray& c) const {
        const json* value = resolveKeyPath(c.key, r);
        return value && value->is_array() && value->empty();
    }
    // A field holding null satisfies the type null; a missing field satisfies no type.
    bool operator()(const OracleKinds::TypedField& c) const {
        const json* value = resolveKeyPath(c.key, r);
        return value && classifyJSON(*value) == c.type;
    }
    // The number of decoded entries must equal the count field plus the offset: a count of 3 with
    // offset -1 needs exactly 2 entries.
    bool operator()(const OracleKinds::LengthPrefixedEntryCountEquals& c) const {
        const std::string* text = textAt(r, c.key);
        auto count = wholeAt(r, c.countKey);
        if (!text || !count) return false;
        auto entries = decodeLengthPrefixedEntries(*text);
        if (!entries) return false;
        std::int64_t expected = 0;
        if (__builtin_add_overflow(*count, c.offset, &expected)) return false;
        // The sign is tested before the cast, since a negative sum would turn into a huge unsigned
        // number.
        return expected >= 0 && static_cast<std::uint64_t>(expected) == entries->size();
    }
    // Text that does not decode fails, because absence cannot be shown from a list that cannot be
    // read. A valid list with no entries passes.
    bool operator()(const OracleKinds::LengthPrefixedEntriesExclude& c) const {
        const std::string* text = textAt(r, c.key);
        const std::string* forbidden = textAt(r, c.forbiddenEntryKey);
        if (!text || !forbidden) return false;
        auto entries = decodeLengthPrefixedEntries(*text);
        if (!entries) return false;
        for (const auto& entry : *entries)
            if (canonicallyEquivalent(entry, *forbidden)) return false;
        return true;
    }
    // The element at the index must decode to exactly two entries, name then position:
    // "5:Piano1:3" matches the name "Piano" and the position "3". Both are compared as text, so a
    // numeric position field fails.
    bool operator()(const OracleKinds::LengthPrefixedIdentityAtIndexEquals& c) const {
        const json* entries = resolveKeyPath(c.entriesKey, r);
        auto index = wholeAt(r, c.indexKey);
        if (!entries || !entries->is_array() || !index || static_cast<std::uint64_t>(*index) >= entries->size())
            return false;
        const json& element = (*entries)[static_cast<std::size_t>(*index)];
        const std::string* name = textAt(r, c.nameKey);
        const std::string* position = textAt(r, c.positionKey);
        if (!element.is_string() || !name || !position) return false;
        auto identity = decodeLengthPrefixedEntries(element.get_ref<const std::string&>());
        return identity && identity->size() == 2 && canonicallyEquivalent((*identity)[0], *name) &&
               canonicallyEquivalent((*identity)[1], *position);
    }
    // Shows that the response's position is gone from the readback, so doubt counts as failure: no
    // readback, an empty position, or one element without a text position is enough.
    bool operator()(const OracleKinds::ReadbackArrayExcludesResponseIdentity& c) const {
        const std::string* position = textAt(r, c.responsePositionKey);
        if (!position || position->empty() || !b) return false;
        const json* array = resolveKeyPath(c.readbackArrayKey, *b);
        if (!array || !array->is_array()) return false;
        // An empty array alone does not show absence. It passes only when the readback's top level
        // also holds verified_empty as the boolean true.
        if (array->empty()) {
            if (!b->is_object()) return false;
            auto verifiedEmpty = b->find("verified_empty");
            return verifiedEmpty != b->end() && verifiedEmpty->is_boolean() && verifiedEmpty->get<bool>();
        }
        for (const auto& element : *array) {
            const std::string* elementPosition = textAt(element, c.readbackPositionKey);
            if (!elementPosition || canonicallyEquivalent(*elementPosition, *position)) return false;
        }
        return true;
    }
    // Both fields must exist: two missing keys fail, two nulls pass.
    bool operator()(const OracleKinds::FieldsEqual& c) const {
        const json* a = resolveKeyPath(c.keyA, r);
        const json* other = resolveKeyPath(c.keyB, r);
        return a && other && jsonValuesEqual(*a, *other);
    }
    // Not the plain negation of FieldsEqual, since a missing field fails both. Values of different
    // types count as different.
    bool operator()(const OracleKinds::FieldsDiffer& c) const {
        const json* a = resolveKeyPath(c.keyA, r);
        const json* other = resolveKeyPath(c.keyB, r);
        return a && other && !jsonValuesEqual(*a, *other);
    }
    // Compares the bytes themselves, where FieldsEqual passes strings through
    // canonicallyEquivalent. Fields that are not strings fail.
    bool operator()(const OracleKinds::UTF8StringsEqual& c) const {
        const std::string* a = textAt(r, c.keyA);
        const std::string* other = textAt(r, c.keyB);
        return a && other && *a == *other;
    }
    // The first key is looked up in the response and the second in the readback, so without a
    // parsed readback this fails.
    bool operator()(const OracleKinds::CrossCheck& c) const {
        if (!b) return false;
        const json* a = resolveKeyPath(c.responseKey, r);
        const json* other = resolveKeyPath(c.readbackKey, *b);
        return a && other && jsonValuesEqual(*a, *other);
    }
    // The tolerance is either a fixed number or the name of a response field that supplies it; a
    // field that is missing or negative fails. The limit itself passes: 10 and 10.5 are near
    // within 0.5.
    bool operator()(const OracleKinds::NumericNear& c) const {
        auto a = numberAt(r, c.keyA);
        auto other = numberAt(r, c.keyB);
        if (!a || !other) return false;
        double tolerance = 0;
        if (auto* absolute = std::get_if<double>(&c.within.bound)) {
            tolerance = *absolute;
        } else {
            auto field = numberAt(r, std::get<std::string>(c.within.bound));
            if (!field || !(*field >= 0)) return false;
            tolerance = *field;
        }
        return std::fabs(*a - *other) <= tolerance;
    }
    // Both fields must be real booleans, so 0 and true are no flip.
    bool operator()(const OracleKinds::BooleanFlipped& c) const {
        const json* a = resolveKeyPath(c.keyA, r);
        const json* other = resolveKeyPath(c.keyB, r);
        return a && other && a->is_boolean() && other->is_boolean() && a->get<bool>() != other->get<bool>();
    }
    // The first field equals the second plus the offset, compared exactly: 5 and 4 match with
    // offset 1.
    bool operator()(const OracleKinds::NumericEqualsOffset& c) const {
        auto a = numberAt(r, c.keyA);
        auto other = numberAt(r, c.keyB);
        return a && other && *a == *other + c.offset;
    }
    // One fully satisfied alternative is enough; with no alternatives the constraint fails.
    bool operator()(const OracleKinds::AnyOf& c) const {
        if (!c.alternatives) return false;
        for (const auto& alternative : *c.alternatives)
            if (allSatisfied(alternative, r, b)) return true;
        return false;
    }
    // Each element becomes the root for the nested keys, so "name" is looked up inside the
    // element, while the readback stays the whole document. An empty array passes; combine with
    // nonEmptyArray where elements are required.
    bool operator()(const OracleKinds::ArrayElements& c) const {
        const json* array = resolveKeyPath(c.key, r);
        if (!array || !array->is_array() || !c.constraints || c.constraints->empty()) return false;
        for (const auto& element : *array)
            if (!allSatisfied(*c.constraints, element, b)) return false;
        return true;
    }
};

} // namespace

bool OracleConstraint::isSatisfied(const json& response, const json* readback) const {
    return std::visit(Checker{response, readback}, kind);
}

namespace OracleConstraints {
using namespace OracleKinds;
// These builders only pack their arguments into a constraint; keys and ranges are not checked
// until a response is evaluated.
OracleConstraint valueEquals(std::string key, JSONPrimitive expected) { return {ValueEquals{std::move(key), std::move(expected)}}; }
OracleConstraint numericRange(std::string key, double min, double max) { return {NumericRange{std::move(key), min, max}}; }
OracleConstraint numericMinimum(std::string key, double min) { return {NumericMinimum{std::move(key), min}}; }
OracleConstraint enumMember(std::string key, std::vector<std::string> allowed) { return {EnumMember{std::move(key), std::move(allowed)}}; }
OracleConstraint nonEmptyArray(std::string key) { return {NonEmptyArray{std::move(key)}}; }
OracleConstraint typedField(std::string key, JSONType type) { return {TypedField{std::move(key), type}}; }
OracleConstraint lengthPrefixedEntryCountEquals(std::string key, std::string countKey, std::int64_t offset) {
    return {LengthPrefixedEntryCountEquals{std::move(key), std::move(countKey), offset}};
}
OracleConstraint lengthPrefixedEntriesExclude(std::string key, std::string forbiddenEntryKey) {
    return {LengthPrefixedEntriesExclude{std::move(key), std::move(forbiddenEntryKey)}};
}
OracleConstraint lengthPrefixedIdentityAtIndexEquals(std::string entriesKey, std::string indexKey, std::string nameKey,
                                                     std::string positionKey) {
    return {LengthPrefixedIdentityAtIndexEquals{std::move(entriesKey), std::move(indexKey), std::move(nameKey),
                                                std::move(positionKey)}};
}
OracleConstraint readbackArrayExcludesResponseIdentity(std::string responsePositionKey, std::string readbackArrayKey,
                                                       std::string readbackPositionKey) {
    return {ReadbackArrayExcludesResponseIdentity{std::move(responsePositionKey), std::move(readbackArrayKey),
                                                  std::move(readbackPositionKey)}};
}
OracleConstraint fieldsEqual(std::string keyA, std::string keyB) { return {FieldsEqual{std::move(keyA), std::move(keyB)}}; }
OracleConstraint fieldsDiffer(std::string keyA, std::string keyB) { return {FieldsDiffer{std::move(keyA), std::move(keyB)}}; }
OracleConstraint utf8StringsEqual(std::string keyA, std::string keyB) { return {UTF8StringsEqual{std::move(keyA), std::move(keyB)}}; }
OracleConstraint crossCheck(std::string responseKey, std::string readbackKey) { return {CrossCheck{std::move(responseKey), std::move(readbackKey)}}; }
OracleConstraint numericNear(std::string keyA, std::string keyB, NearnessBound within) {
    return {NumericNear{std::move(keyA), std::move(keyB), std::move(within)}};
}
OracleConstraint emptyArray(std::string key) { return {EmptyArray{std::move(key)}}; }
OracleConstraint booleanFlipped(std::string keyA, std::string keyB) { return {BooleanFlipped{std::move(keyA), std::move(keyB)}}; }
OracleConstraint numericEqualsOffset(std::string keyA, std::string keyB, double offset) {
    return {NumericEqualsOffset{std::move(keyA), std::move(keyB), offset}};
}
// The nested lists hold constraints again, so they sit behind a shared pointer. It points to const
// data, which lets copies of a constraint share one list without affecting each other.
OracleConstraint anyOf(std::vector<OracleConstraintList> alternatives) {
    return {AnyOf{std::make_shared<const std::vector<OracleConstraintList>>(std::move(alternatives))}};
}
OracleConstraint arrayElements(std::string key, OracleConstraintList constraints) {
    return {ArrayElements{std::move(key), std::make_shared<const OracleConstraintList>(std::move(constraints))}};
}
} // namespace OracleConstraints

// One list for all callers, created on the first call. Its contents are const, so a caller who
// wants to add constraints has to copy it, as afterStateAVerified does.
const SharedConstraintList& stateAVerifiedPrefix() {
    using namespace OracleConstraints;
    static const SharedConstraintList prefix = std::make_shared<const OracleConstraintList>(
        OracleConstraintList{valueEquals("state", "A"), valueEquals("verified", true), valueEquals("success", true)});
    return prefix;
}

std::optional<bool> OperationOracle::evaluate(std::string_view responseBody, std::string_view readbackBody) const {
    // A custom rule gets the unparsed texts and takes the place of the constraint list. Only this
    // path can return nothing; the one below ends in true or false.
    if (custom) return custom(responseBody, readbackBody);
    auto response = parseOracleBody(responseBody);
    if (!response) return false;
    // An unreadable readback is not a failure by itself. It becomes a null pointer, and only the
    // constraints that need a readback fail.
    auto readback = parseOracleBody(readbackBody);
    return allSatisfied(constraints, *response, readback ? &*readback : nullptr);
}

// The lambda runs once, on the first call. Rows keep the order of the table functions, and the
// vector does not change afterwards, so references to rows stay valid.
const std::vector<OperationOracle>& OperationOracle::all() {
    static const std::vector<OperationOracle> table = [] {
        std::vector<OperationOracle> oracles;
        for (auto* part : {&OracleTables::transportMixerNavigate, &OracleTables::systemPluginsAudioEditProject,
                           &OracleTables::midiTracks}) {
            auto rows = (*part)();
            for (auto& row : rows) oracles.push_back(std::move(row));
        }
        return oracles;
    }();
    return table;
}

// Holds copies of the rows, keyed by operation. emplace keeps the first entry and ignores a
// second, so a duplicate would silently lose its constraints; the process is aborted with the name
// on stderr instead.
const std::unordered_map<OperationID, OperationOracle>& OperationOracle::registry() {
    static const std::unordered_map<OperationID, OperationOracle> map = [] {
        std::unordered_map<OperationID, OperationOracle> entries;
        entries.reserve(all().size());
        for (const auto& oracle : all()) {
            if (!entries.emplace(oracle.operationID, oracle).second) {
                std::fprintf(stderr, "operation oracle table: %s appears twice\n",
                             std::string(rawValue(oracle.operationID)).c_str());
                std::abort();
            }
        }
        return entries;
    }();
    return map;
}

// Returns nullptr both for text that names no operation and for an operation without a row. The
// pointer leads into the static map and stays valid.
const OperationOracle* OperationOracle::find(std::string_view operationIDText) {
    auto id = operationIDFromRawValue(operationIDText);
    if (!id) return nullptr;
    const auto& map = registry();
    auto entry = map.find(*id);
    return entry == map.end() ? nullptr : &entry->second;
}

// Nothing can mean that there is no oracle or that the oracle has no deferral; callers who need
// the difference must use find().
std::optional<QualificationDeferral> independentReadbackDeferral(std::string_view operationIDText) {
    const OperationOracle* oracle = OperationOracle::find(operationIDText);
    return oracle ? oracle->independentReadbackDeferral : std::nullopt;
}

namespace OracleTables {

// Meant for names written in the tables, where an unknown one is a programming error and aborts.
// find() takes outside text and returns nullptr instead.
OperationID operationNamed(std::string_view rawID) {
    auto id = operationIDFromRawValue(rawID);
    if (!id) {
        std::fprintf(stderr, "operation oracle table: %s names no operation\n", std::string(rawID).c_str());
        std::abort();
    }
    return *id;
}

// Leaves the custom rule unset, so evaluate() uses the constraint list.
OperationOracle declarative(std::string_view rawID, OracleConstraintList constraints,
                            std::optional<QualificationDeferral> deferral) {
    OperationOracle oracle;
    oracle.operationID = operationNamed(rawID);
    oracle.strength = OracleStrength::shapeAndDomain;
    oracle.constraints = std::move(constraints);
    oracle.independentReadbackDeferral = std::move(deferral);
    return oracle;
}

OperationOracle afterStateAVerified(std::string_view rawID, OracleConstraintList constraints,
                                    std::optional<QualificationDeferral> deferral) {
    // Copies the shared prefix and puts the row's own constraints after it, so state, verified and
    // success are tested first. tracks.select, with three of its own, ends up with six.
    OracleConstraintList list = *stateAVerifiedPrefix();
    for (auto& constraint : constraints) list.push_back(std::move(constraint));
    return declarative(rawID, std::move(list), std::move(deferral));
}

// Leaves the constraint list empty, since evaluate() does not look at it when a rule is set. The
// reason is stored as text and plays no part in the verdict.
OperationOracle customOracle(std::string_view rawID, std::string reason, OracleRule rule,
                             std::optional<QualificationDeferral> deferral) {
    OperationOracle oracle;
    oracle.operationID = operationNamed(rawID);
    oracle.strength = OracleStrength::custom;
    oracle.customReason = std::move(reason);
    oracle.custom = std::move(rule);
    oracle.independentReadbackDeferral = std::move(deferral);
    return oracle;
}

QualificationDeferral semanticValidatorUnavailable(std::string detail) {
    return {QualificationDeferralCode::semanticValidatorUnavailable, std::move(detail)};
}

} // namespace OracleTables

} // namespace corvane
