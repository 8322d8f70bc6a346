#pragma once

// Each operation's answer judged by one fixed oracle: an ordered list of checks over the JSON of the
// response (two kinds also read the paired readback), or a rule of its own for bodies no key path can
// address. The engine is pure: two byte strings in, pass, fail or no verdict out. The table is built
// once per process and never changes.

#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace corvane {

enum class OracleStrength { value, shapeAndDomain, custom };
std::string_view rawValue(OracleStrength strength);

/// The JSON kinds, in this order. `boolean` is the kind written "bool".
enum class JSONType { string, number, boolean, array, object, null };
std::string_view rawValue(JSONType type);
/// Null, then Boolean before number (the reader keeps `true` and `1` apart), then the rest.
JSONType classifyJSON(const nlohmann::json& value);

/// A JSON scalar: text, number, Boolean or null.
struct JSONPrimitive {
    std::variant<std::string, double, bool, std::nullptr_t> value;
    JSONPrimitive(const char* text) : value(std::string(text)) {}
    JSONPrimitive(std::string text) : value(std::move(text)) {}
    JSONPrimitive(double number) : value(number) {}
    JSONPrimitive(int number) : value(static_cast<double>(number)) {}
    JSONPrimitive(bool flag) : value(flag) {}
    JSONPrimitive(std::nullptr_t) : value(nullptr) {}
    /// Same case and same content: texts canonically equivalent, numbers by == (NaN equals nothing).
    friend bool operator==(const JSONPrimitive& a, const JSONPrimitive& b);
};

/// A fixed tolerance, or the key path of the response member that holds it.
struct NearnessBound {
    std::variant<double, std::string> bound;
    static NearnessBound absolute(double tolerance) { return {tolerance}; }
    static NearnessBound field(std::string keyPath) { return {std::move(keyPath)}; }
    friend bool operator==(const NearnessBound&, const NearnessBound&) = default;
};

struct OracleConstraint;
using OracleConstraintList = std::vector<OracleConstraint>;
/// Nested lists are shared and immutable, so a constraint stays small and copies cheaply.
using SharedConstraintList = std::shared_ptr<const OracleConstraintList>;
using SharedAlternatives = std::shared_ptr<const std::vector<OracleConstraintList>>;

namespace OracleKinds {
struct ValueEquals { std::string key; JSONPrimitive expected; friend bool operator==(const ValueEquals&, const ValueEquals&) = default; };
struct NumericRange { std::string key; double min, max; friend bool operator==(const NumericRange&, const NumericRange&) = default; };
struct NumericMinimum { std::string key; double min; friend bool operator==(const NumericMinimum&, const NumericMinimum&) = default; };
struct EnumMember { std::string key; std::vector<std::string> allowed; friend bool operator==(const EnumMember&, const EnumMember&) = default; };
struct NonEmptyArray { std::string key; friend bool operator==(const NonEmptyArray&, const NonEmptyArray&) = default; };
struct TypedField { std::string key; JSONType type; friend bool operator==(const TypedField&, const TypedField&) = default; };
struct LengthPrefixedEntryCountEquals { std::string key, countKey; std::int64_t offset; friend bool operator==(const LengthPrefixedEntryCountEquals&, const LengthPrefixedEntryCountEquals&) = default; };
struct LengthPrefixedEntriesExclude { std::string key, forbiddenEntryKey; friend bool operator==(const LengthPrefixedEntriesExclude&, const LengthPrefixedEntriesExclude&) = default; };
struct LengthPrefixedIdentityAtIndexEquals { std::string entriesKey, indexKey, nameKey, positionKey; friend bool operator==(const LengthPrefixedIdentityAtIndexEquals&, const LengthPrefixedIdentityAtIndexEquals&) = default; };
struct ReadbackArrayExcludesResponseIdentity { std::string responsePositionKey, readbackArrayKey, readbackPositionKey; friend bool operator==(const ReadbackArrayExcludesResponseIdentity&, const ReadbackArrayExcludesResponseIdentity&) = default; };
struct FieldsEqual { std::string keyA, keyB; friend bool operator==(const FieldsEqual&, const FieldsEqual&) = default; };
struct FieldsDiffer { std::string keyA, keyB; friend bool operator==(const FieldsDiffer&, const FieldsDiffer&) = default; };
struct UTF8StringsEqual { std::string keyA, keyB; friend bool operator==(const UTF8StringsEqual&, const UTF8StringsEqual&) = default; };
struct CrossCheck { std::string responseKey, readbackKey; friend bool operator==(const CrossCheck&, const CrossCheck&) = default; };
struct NumericNear { std::string keyA, keyB; NearnessBound within; friend bool operator==(const NumericNear&, const NumericNear&) = default; };
struct EmptyArray { std::string key; friend bool operator==(const EmptyArray&, const EmptyArray&) = default; };
struct BooleanFlipped { std::string keyA, keyB; friend bool operator==(const BooleanFlipped&, const BooleanFlipped&) = default; };
struct NumericEqualsOffset { std::string keyA, keyB; double offset; friend bool operator==(const NumericEqualsOffset&, const NumericEqualsOffset&) = default; };
struct AnyOf { SharedAlternatives alternatives; friend bool operator==(const AnyOf& a, const AnyOf& b); };
struct ArrayElements { std::string key; SharedConstraintList constraints; friend bool operator==(const ArrayElements& a, const ArrayElements& b); };
} // namespace OracleKinds

/// One check of an oracle; the twenty kinds in their declaration order.
struct OracleConstraint {
    using Kind = std::variant<OracleKinds::ValueEquals, OracleKinds::NumericRange, OracleKinds::NumericMinimum,
                              OracleKinds::EnumMember, OracleKinds::NonEmptyArray, OracleKinds::TypedField,
                              OracleKinds::LengthPrefixedEntryCountEquals, OracleKinds::LengthPrefixedEntriesExclude,
                              OracleKinds::LengthPrefixedIdentityAtIndexEquals,
                              OracleKinds::ReadbackArrayExcludesResponseIdentity, OracleKinds::FieldsEqual,
                              OracleKinds::FieldsDiffer, OracleKinds::UTF8StringsEqual, OracleKinds::CrossCheck,
                              OracleKinds::NumericNear, OracleKinds::EmptyArray, OracleKinds::BooleanFlipped,
                              OracleKinds::NumericEqualsOffset, OracleKinds::AnyOf, OracleKinds::ArrayElements>;
    Kind kind;
    /// `readback` is null when the readback is absent.
    bool isSatisfied(const nlohmann::json& response, const nlohmann::json* readback) const;
    friend bool operator==(const OracleConstraint&, const OracleConstraint&) = default;
};

/// The constraint builders the tables are written with.
namespace OracleConstraints {
OracleConstraint valueEquals(std::string key, JSONPrimitive expected);
OracleConstraint numericRange(std::string key, double min, double max);
OracleConstraint numericMinimum(std::string key, double min);
OracleConstraint enumMember(std::string key, std::vector<std::string> allowed);
OracleConstraint nonEmptyArray(std::string key);
OracleConstraint typedField(std::string key, JSONType type);
OracleConstraint lengthPrefixedEntryCountEquals(std::string key, std::string countKey, std::int64_t offset);
OracleConstraint lengthPrefixedEntriesExclude(std::string key, std::string forbiddenEntryKey);
OracleConstraint lengthPrefixedIdentityAtIndexEquals(std::string entriesKey, std::string indexKey, std::string nameKey,
                                                     std::string positionKey);
OracleConstraint readbackArrayExcludesResponseIdentity(std::string responsePositionKey, std::string readbackArrayKey,
                                                       std::string readbackPositionKey);
OracleConstraint fieldsEqual(std::string keyA, std::string keyB);
OracleConstraint fieldsDiffer(std::string keyA, std::string keyB);
OracleConstraint utf8StringsEqual(std::string keyA, std::string keyB);
OracleConstraint crossCheck(std::string responseKey, std::string readbackKey);
OracleConstraint numericNear(std::string keyA, std::string keyB, NearnessBound within);
OracleConstraint emptyArray(std::string key);
OracleConstraint booleanFlipped(std::string keyA, std::string keyB);
OracleConstraint numericEqualsOffset(std::string keyA, std::string keyB, double offset);
OracleConstraint anyOf(std::vector<OracleConstraintList> alternatives);
OracleConstraint arrayElements(std::string key, OracleConstraintList constraints);
} // namespace OracleConstraints

/// A rule of its own: (response body, readback body) -> pass, fail or no verdict.
using OracleRule = std::function<std::optional<bool>(std::string_view response, std::string_view readback)>;

struct OperationOracle {
    OperationID operationID{};
    OracleStrength strength = OracleStrength::shapeAndDomain;
    OracleConstraintList constraints;
    /// Why no constraint list can say it; carried by every oracle with a rule of its own.
    std::optional<std::string> customReason;
    /// When present it alone decides.
    OracleRule custom;
    /// The answer can pass, but nothing independent reads it back.
    std::optional<QualificationDeferral> independentReadbackDeferral;

    std::optional<bool> evaluate(std::string_view responseBody, std::string_view readbackBody) const;

    /// The whole table, built once.
    static const std::vector<OperationOracle>& all();
    /// The table keyed by operation, built once from `all()`; a repeated operation stops the process.
    static const std::unordered_map<OperationID, OperationOracle>& registry();
    /// The oracle of the operation whose raw id is `operationIDText`, or none.
    static const OperationOracle* find(std::string_view operationIDText);
    /// A JSON number that is not a Boolean, as a double; nothing for any other value.
    static std::optional<double> numberValue(const nlohmann::json& value);
};

/// The deferral of the oracle of the operation named by `operationIDText`; none for unknown text, an
/// operation without an oracle, or an oracle without one.
std::optional<QualificationDeferral> independentReadbackDeferral(std::string_view operationIDText);

/// state "A", verified true, success true: the one shared list most oracles begin with.
const SharedConstraintList& stateAVerifiedPrefix();

/// Bodies are read with this bound on nesting; deeper bodies are not JSON to an oracle.
inline constexpr std::size_t oracleJSONDepthLimit = 128;
/// A body as a JSON document (any value at the top level), or nothing.
std::optional<nlohmann::json> parseOracleBody(std::string_view body);

/// The value a key path names ("bands.0.energyDb"; empty components dropped; an object is searched by
/// key only, an array by decimal index), or null when absent. A JSON null member is present.
const nlohmann::json* resolveKeyPath(std::string_view keyPath, const nlohmann::json& root);
/// Same kind and equal: texts canonically equivalent, numbers as doubles (1 equals 1.0), objects
/// member by member whatever their order, arrays element by element.
bool jsonValuesEqual(const nlohmann::json& a, const nlohmann::json& b);
/// "4:abcd2:xy" -> {"abcd", "xy"}; nothing when the text is not such a list.
std::optional<std::vector<std::string>> decodeLengthPrefixedEntries(std::string_view text);

} // namespace corvane
