// The constraint engine on its own: each kind against the answers that must pass and the ones that
// must not, key paths, JSON kinds and equality, and the length-prefixed lists.

#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::test {
namespace {

using namespace OracleConstraints;
using nlohmann::json;
using T = JSONType;

// One row of the table: a constraint, the two documents it judges and the expected answer. The
// documents are borrowed C strings, so text built at run time must outlive the table.
struct ConstraintCase {
    // Printed through SCOPED_TRACE when the row fails, which is how a failure inside the loop is
    // traced to its row.
    const char* name;
    OracleConstraint constraint;
    // Must be valid JSON, though not necessarily an object: one row uses the bare scalar true to
    // show that a key path finds nothing in it.
    const char* response;
    const char* readback; // empty: no readback
    bool holds;
};

// Ordered comparisons with NaN are false, so a check written as "reject if below the bound" would
// let a value through. The rows using it demand that a NaN bound, tolerance or offset makes the
// constraint fail.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Most rows come in pairs around one boundary: a value that just fits and one that just misses, or
// a right value and the same value in another JSON kind. A Boolean must not pass for 1 or 0, a
// missing key must not pass for null, while 1 and 1.0 count as the same number.
TEST(OracleEngine, EachConstraintKindHoldsOnlyWhereItShould) {
    // These two strings are the same letter under Unicode canonical equivalence but differ in
    // bytes: C3 A9 here against 65 CC 81 below.
    const std::string eAcute = "\xC3\xA9";          // precomposed
    const std::string eCombining = "e\xCC\x81";     // e + combining acute
    // Holds the precomposed form under "a" and the combining form under "b". valueEquals and
    // fieldsEqual must treat them as equal, while utf8StringsEqual must tell them apart. Rows keep
    // a pointer into this string, so it has to stay unchanged while the table is in use.
    const std::string accents = R"({"a":")" + eAcute + R"(","b":")" + eCombining + R"("})";
    // Offsets are added to the second field: 4 equals 5 - 1, and two entries match a count of 3
    // with offset -1. A count of -1 with offset 2 would also give the one entry present, so that
    // row proves a negative count is refused on its own. The overflow row adds 2^62 to the largest
    // int64. For the identity rows, index 1 selects "5:Verse7:1 1 1 1", which decodes to exactly
    // the name and the position; a third entry "z" spoils the match.
    const ConstraintCase cases[] = {
        {"valueEquals 1 holds for 1", valueEquals("n", 1), R"({"n":1})", "", true},
        {"valueEquals 1 holds for 1.0", valueEquals("n", 1), R"({"n":1.0})", "", true},
        {"valueEquals 1 fails for true", valueEquals("n", 1), R"({"n":true})", "", false},
        {"valueEquals 1 fails for \"1\"", valueEquals("n", 1), R"({"n":"1"})", "", false},
        {"valueEquals fails for a missing key", valueEquals("n", 1), R"({})", "", false},
        {"valueEquals null fails for a missing key", valueEquals("n", nullptr), R"({})", "", false},
        {"valueEquals null holds for an explicit null", valueEquals("n", nullptr), R"({"n":null})", "", true},
        {"valueEquals false fails for null", valueEquals("n", false), R"({"n":null})", "", false},
        {"valueEquals text holds under canonical equivalence", valueEquals("a", eCombining), accents.c_str(), "", true},
        {"valueEquals fails for an object", valueEquals("n", 1), R"({"n":{"x":1}})", "", false},
        {"typedField number fails for true", typedField("k", T::number), R"({"k":true})", "", false},
        {"typedField bool fails for 1", typedField("k", T::boolean), R"({"k":1})", "", false},
        {"typedField bool holds for false", typedField("k", T::boolean), R"({"k":false})", "", true},
        {"typedField null holds for an explicit null", typedField("k", T::null), R"({"k":null})", "", true},
        {"typedField null fails for a missing key", typedField("k", T::null), R"({})", "", false},
        {"enumMember holds for the Boolean true", enumMember("k", {"true", "false"}), R"({"k":true})", "", true},
        {"enumMember fails for a number", enumMember("k", {"1"}), R"({"k":1})", "", false},
        {"enumMember with no allowed text never matches", enumMember("k", {}), R"({"k":""})", "", false},
        {"numericRange holds at its low end", numericRange("r", 0, 1), R"({"r":0})", "", true},
        {"numericRange holds at its high end", numericRange("r", 0, 1), R"({"r":1})", "", true},
        {"numericRange fails just above", numericRange("r", 0, 1), R"({"r":1.0000001})", "", false},
        {"numericRange fails for a Boolean", numericRange("r", 0, 1), R"({"r":true})", "", false},
        {"numericRange with a NaN bound fails", numericRange("r", nan, 1), R"({"r":0.5})", "", false},
        {"numericMinimum holds at its bound", numericMinimum("m", 1), R"({"m":1})", "", true},
        {"numericMinimum fails below", numericMinimum("m", 1), R"({"m":0})", "", false},
        {"numericMinimum with a NaN bound fails", numericMinimum("m", nan), R"({"m":5})", "", false},
        {"nonEmptyArray fails for an empty array", nonEmptyArray("a"), R"({"a":[]})", "", false},
        {"nonEmptyArray fails for an object", nonEmptyArray("a"), R"({"a":{"0":1}})", "", false},
        {"emptyArray holds for an empty array", emptyArray("a"), R"({"a":[]})", "", true},
        {"emptyArray fails for a missing key", emptyArray("a"), R"({})", "", false},
        {"numericNear field tolerance holds at its edge", numericNear("a", "b", NearnessBound::field("t")),
         R"({"a":1.5,"b":1,"t":0.5})", "", true},
        {"numericNear field tolerance negative fails", numericNear("a", "b", NearnessBound::field("t")),
         R"({"a":1,"b":1,"t":-0.5})", "", false},
        {"numericNear field tolerance missing fails", numericNear("a", "b", NearnessBound::field("t")), R"({"a":1,"b":1})", "",
         false},
        {"numericNear field tolerance as text fails", numericNear("a", "b", NearnessBound::field("t")),
         R"({"a":1,"b":1,"t":"1"})", "", false},
        {"numericNear absolute NaN fails", numericNear("a", "b", NearnessBound::absolute(nan)), R"({"a":1,"b":1})", "", false},
        {"numericNear outside the tolerance fails", numericNear("a", "b", NearnessBound::absolute(0.1)), R"({"a":1,"b":1.2})",
         "", false},
        {"fieldsEqual of reordered objects holds", fieldsEqual("a", "b"), R"({"a":{"x":1,"y":[2]},"b":{"y":[2],"x":1.0}})", "",
         true},
        {"fieldsEqual of reordered arrays fails", fieldsEqual("a", "b"), R"({"a":[1,2],"b":[2,1]})", "", false},
        {"fieldsEqual of 1 and 1.0 holds", fieldsEqual("a", "b"), R"({"a":1,"b":1.0})", "", true},
        {"fieldsEqual of 1 and true fails", fieldsEqual("a", "b"), R"({"a":1,"b":true})", "", false},
        {"fieldsEqual of null and empty text fails", fieldsEqual("a", "b"), R"({"a":null,"b":""})", "", false},
        {"fieldsEqual of objects of different sizes fails", fieldsEqual("a", "b"), R"({"a":{"x":1},"b":{"x":1,"y":2}})", "",
         false},
        {"fieldsEqual of the two accent forms holds", fieldsEqual("a", "b"), accents.c_str(), "", true},
        {"utf8StringsEqual of the two accent forms fails", utf8StringsEqual("a", "b"), accents.c_str(), "", false},
        {"utf8StringsEqual of identical bytes holds", utf8StringsEqual("a", "a"), accents.c_str(), "", true},
        {"fieldsDiffer holds for different values", fieldsDiffer("a", "b"), R"({"a":"x","b":"y"})", "", true},
        {"fieldsDiffer fails when a key is missing", fieldsDiffer("a", "b"), R"({"a":"x"})", "", false},
        {"fieldsDiffer fails for 1 and 1.0", fieldsDiffer("a", "b"), R"({"a":1,"b":1.0})", "", false},
        {"booleanFlipped holds for true and false", booleanFlipped("a", "b"), R"({"a":true,"b":false})", "", true},
        {"booleanFlipped fails for equal values", booleanFlipped("a", "b"), R"({"a":true,"b":true})", "", false},
        {"booleanFlipped fails for 0 and 1", booleanFlipped("a", "b"), R"({"a":0,"b":1})", "", false},
        {"numericEqualsOffset holds exactly", numericEqualsOffset("a", "b", -1), R"({"a":4,"b":5})", "", true},
        {"numericEqualsOffset fails when off", numericEqualsOffset("a", "b", -1), R"({"a":5,"b":5})", "", false},
        {"numericEqualsOffset with a NaN offset fails", numericEqualsOffset("a", "b", nan), R"({"a":5,"b":5})", "", false},
        {"crossCheck holds when response and readback agree", crossCheck("a", "b"), R"({"a":"4:abcd"})", R"({"b":"4:abcd"})",
         true},
        {"crossCheck fails whenever the readback is empty", crossCheck("a", "b"), R"({"a":1})", "", false},
        {"crossCheck fails when the readback is not JSON", crossCheck("a", "b"), R"({"a":1})", "{b:1", false},
        {"crossCheck fails when they differ", crossCheck("a", "b"), R"({"a":1})", R"({"b":2})", false},
        {"entry count: empty text, count 1, offset -1 holds", lengthPrefixedEntryCountEquals("s", "c", -1),
         R"({"s":"","c":1})", "", true},
        {"entry count: 0: is invalid", lengthPrefixedEntryCountEquals("s", "c", 0), R"({"s":"0:","c":0})", "", false},
        {"entry count: a count of 2.5 fails", lengthPrefixedEntryCountEquals("s", "c", 0), R"({"s":"1:a","c":2.5})", "", false},
        {"entry count: a negative count fails", lengthPrefixedEntryCountEquals("s", "c", 2), R"({"s":"1:a","c":-1})", "", false},
        {"entry count: a count of 2^63 fails", lengthPrefixedEntryCountEquals("s", "c", 0),
         R"({"s":"1:a","c":9223372036854775808})", "", false},
        {"entry count: an overflowing sum fails", lengthPrefixedEntryCountEquals("s", "c", std::numeric_limits<std::int64_t>::max()),
         R"({"s":"1:a","c":4611686018427387904})", "", false},
        {"entry count: two entries match count 3 offset -1", lengthPrefixedEntryCountEquals("s", "c", -1),
         R"({"s":"1:a2:bc","c":3})", "", true},
        {"entries exclude holds when absent", lengthPrefixedEntriesExclude("s", "f"), R"({"s":"1:a1:b","f":"c"})", "", true},
        {"entries exclude fails when present", lengthPrefixedEntriesExclude("s", "f"), R"({"s":"1:a1:b","f":"b"})", "", false},
        {"entries exclude fails on invalid text", lengthPrefixedEntriesExclude("s", "f"), R"({"s":"3:ab","f":"c"})", "", false},
        {"identity at index holds for [name, position]",
         lengthPrefixedIdentityAtIndexEquals("ids", "i", "name", "pos"),
         R"({"ids":["1:x1:y","5:Verse7:1 1 1 1"],"i":1,"name":"Verse","pos":"1 1 1 1"})", "", true},
        {"identity at index fails for three entries", lengthPrefixedIdentityAtIndexEquals("ids", "i", "name", "pos"),
         R"({"ids":["5:Verse7:1 1 1 11:z"],"i":0,"name":"Verse","pos":"1 1 1 1"})", "", false},
        {"identity at index fails at the array length", lengthPrefixedIdentityAtIndexEquals("ids", "i", "name", "pos"),
         R"({"ids":["5:Verse7:1 1 1 1"],"i":1,"name":"Verse","pos":"1 1 1 1"})", "", false},
        {"identity at index fails for a fractional index", lengthPrefixedIdentityAtIndexEquals("ids", "i", "name", "pos"),
         R"({"ids":["5:Verse7:1 1 1 1"],"i":0.5,"name":"Verse","pos":"1 1 1 1"})", "", false},
        {"readback excludes: no element at the position holds",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":"2 1 1 1"})",
         R"({"data":[{"position":"1 1 1 1"},{"position":"3 1 1 1"}]})", true},
        {"readback excludes: an element at the position fails",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":"2 1 1 1"})",
         R"({"data":[{"position":"2 1 1 1"}]})", false},
        {"readback excludes: an element without a position fails",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":"2 1 1 1"})", R"({"data":[{"name":"x"}]})",
         false},
        {"readback excludes: empty array with verified_empty holds",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":"2 1 1 1"})",
         R"({"data":[],"verified_empty":true})", true},
        {"readback excludes: empty array without verified_empty fails",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":"2 1 1 1"})", R"({"data":[]})", false},
        {"readback excludes: verified_empty as 1 fails", readbackArrayExcludesResponseIdentity("p", "data", "position"),
         R"({"p":"2 1 1 1"})", R"({"data":[],"verified_empty":1})", false},
        {"readback excludes: an absent readback fails", readbackArrayExcludesResponseIdentity("p", "data", "position"),
         R"({"p":"2 1 1 1"})", "", false},
        {"readback excludes: an empty response position fails",
         readbackArrayExcludesResponseIdentity("p", "data", "position"), R"({"p":""})", R"({"data":[],"verified_empty":true})",
         false},
        {"anyOf holds when a later alternative holds", anyOf({{valueEquals("a", 2)}, {valueEquals("a", 1)}}), R"({"a":1})", "",
         true},
        {"anyOf with no alternatives fails", anyOf({}), R"({"a":1})", "", false},
        {"anyOf with an empty alternative holds", anyOf({{valueEquals("a", 2)}, {}}), R"({"a":1})", "", true},
        {"arrayElements over an empty array holds", arrayElements("a", {typedField("x", T::number)}), R"({"a":[]})", "", true},
        {"arrayElements with no nested constraints fails", arrayElements("a", {}), R"({"a":[{"x":1}]})", "", false},
        {"arrayElements fails when one element fails", arrayElements("a", {typedField("x", T::number)}),
         R"({"a":[{"x":1},{"x":"1"}]})", "", false},
        {"arrayElements holds when every element holds", arrayElements("a", {typedField("x", T::number)}),
         R"({"a":[{"x":1},{"x":2}]})", "", true},
        {"a key path into a scalar document fails", valueEquals("a", true), "true", "", false},
        {"a key with a dot inside its name is unreachable", valueEquals("a.b", 1), R"({"a.b":1})", "", false},
    };
    // Runs the whole table in one test. A wrong verdict is reported by EXPECT and the loop goes on
    // to the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto response = parseOracleBody(c.response);
        // Guards the dereference below. A response that does not parse is a mistake in the table,
        // and ASSERT ends the test there.
        ASSERT_TRUE(response);
        // Not asserted, because some rows rely on it: an empty text and the broken "{b:1" both
        // give no document.
        auto readback = parseOracleBody(c.readback);
        // An absent readback is passed as a null pointer, so the constraint itself must decide
        // what that means. crossCheck and the readback exclusion must fail on it instead of
        // holding for lack of evidence.
        EXPECT_EQ(c.constraint.isSatisfied(*response, readback ? &*readback : nullptr), c.holds);
    }
}

// The same segment "0" is an index in an array and a key in an object, depending on the value
// reached so far. Segments that are empty are skipped, so "a..b" and ".a.b." both reach a.b, and a
// path with no real segment yields the whole document.
TEST(OracleEngine, KeyPathsResolveByKeyOnObjectsAndByIndexOnArrays) {
    struct Case {
        const char* path;
        const char* document;
        // No value means the path leads nowhere, while json(nullptr) means it was found and holds
        // null. The two a.b rows with null show the difference: a.b is found, but a.b.c cannot
        // step further into it.
        std::optional<json> found;
    };
    // The array rows cover an empty array, an index equal to the length, a segment that is not a
    // number and a negative one. They must end in "not found" rather than in an access outside the
    // array.
    const Case cases[] = {
        {"bands.0.energyDb", R"({"bands":[{"energyDb":-3}]})", json(-3)},
        {"bands.0.energyDb", R"({"bands":{"0":{"energyDb":-4}}})", json(-4)},
        {"bands.0.energyDb", R"({"bands":[]})", std::nullopt},
        {"bands.1", R"({"bands":[1]})", std::nullopt},
        {"bands.x", R"({"bands":[1]})", std::nullopt},
        {"bands.-1", R"({"bands":[1]})", std::nullopt},
        {"a..b", R"({"a":{"b":5}})", json(5)},
        {".a.b.", R"({"a":{"b":6}})", json(6)},
        {"a.b", R"({"a":{"b":null}})", json(nullptr)},
        {"a.b.c", R"({"a":{"b":null}})", std::nullopt},
        {"a.b", R"({"a":7})", std::nullopt},
        {"", R"([1,2])", json::array({1, 2})},
        {"...", R"("x")", json("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + c.document);
        // Kept in a named variable because the resolver returns a pointer into this document,
        // which must still be alive when the value is compared.
        auto document = json::parse(c.document);
        const json* value = resolveKeyPath(c.path, document);
        // Compares found with expected first and ends the test on a mismatch, so that below
        // neither the pointer nor the optional is dereferenced while empty.
        ASSERT_EQ(value != nullptr, c.found.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.found);
        }
    }
}

// Reading numbers must not convert: the text "1" and the Boolean true give no number although C++
// would readily turn true into 1. The last check reads 2^53 + 1, which lies halfway between two
// doubles; rounding to even gives 2^53, that is 9007199254740992.
TEST(OracleEngine, ClassifiesBooleansApartFromNumbersAndReadsOnlyNumbers) {
    struct Case {
        const char* text;
        JSONType type;
        // Empty for the kinds that are not numbers. A zero is a real result and must not be
        // confused with that.
        std::optional<double> number;
    };
    // Has 1, 0 and 2.5 because the JSON library stores whole and fractional numbers differently,
    // yet both must be classified as a number.
    const Case cases[] = {
        {"true", T::boolean, std::nullopt}, {"1", T::number, 1.0},       {"0", T::number, 0.0},
        {"2.5", T::number, 2.5},            {"\"1\"", T::string, std::nullopt}, {"null", T::null, std::nullopt},
        {"[]", T::array, std::nullopt},     {"{}", T::object, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto value = json::parse(c.text);
        EXPECT_EQ(classifyJSON(value), c.type);
        EXPECT_EQ(OperationOracle::numberValue(value), c.number);
    }
    // The text form is "bool", shorter than the enumerator's name, so it cannot be derived from
    // that name.
    EXPECT_EQ(rawValue(T::boolean), "bool");
    // Beyond 2^53 the nearest double is read.
    EXPECT_EQ(OperationOracle::numberValue(json::parse("9007199254740993")), 9007199254740992.0);
}

// An entry is a decimal length, a colon and that many bytes, with the next entry following
// directly: "4:abcd2:xy" gives "abcd" and "xy". One malformed entry refuses the whole text, as in
// "1:a1", where a good entry comes first and no partial list may come back.
TEST(OracleEngine, DecodesLengthPrefixedEntriesAndRefusesEveryMalformedText) {
    struct Case {
        std::string text;
        // An empty list and no list are different answers: the empty text is valid and has no
        // entries, whereas "0:" is refused.
        std::optional<std::vector<std::string>> entries;
    };
    // Lengths count bytes, not characters: the two-byte é needs 2, and a length of 1 that would
    // cut it in half is refused. A leading zero is accepted. The huge lengths sit at the edges of
    // 64-bit arithmetic: 2^63 - 1 overflows once a position is added, 2^63 no longer fits a signed
    // integer, 2^64 - 1 would turn into -1 if cast, and twenty nines exceed even the unsigned
    // range.
    const Case cases[] = {
        {"4:abcd2:xy", std::vector<std::string>{"abcd", "xy"}},
        {"1:a1:b", std::vector<std::string>{"a", "b"}},
        {"", std::vector<std::string>{}},
        {"01:a", std::vector<std::string>{"a"}},
        {"2:\xC3\xA9", std::vector<std::string>{"\xC3\xA9"}},
        {"3:ab", std::nullopt},
        {"12", std::nullopt},
        {":ab", std::nullopt},
        {"0:", std::nullopt},
        {"1:a1", std::nullopt},
        {"1;a", std::nullopt},
        {"1:\xC3", std::nullopt},
        {"9223372036854775807:a", std::nullopt},
        {"9223372036854775808:a", std::nullopt},
        {"99999999999999999999999:a", std::nullopt},
        {"18446744073709551615:a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares the optionals as a whole, so a refusal where an empty list is expected fails
        // the row.
        EXPECT_EQ(decodeLengthPrefixedEntries(c.text), c.entries);
    }
}

// The two bodies are treated differently. A response that cannot be parsed gives the verdict false
// even when there is nothing to check, while a bad readback is merely missing and matters through
// the constraints that use it.
TEST(OracleEngine, EvaluateFailsBodiesThatAreNotJSONAndTreatsABadReadbackAsAbsent) {
    OperationOracle stateA{OperationID::transportPlay, OracleStrength::shapeAndDomain, {valueEquals("state", "A")}, {}, {}, {}};
    // With no constraints to fail, a verdict of false from this oracle can come only from the
    // response body being refused.
    OperationOracle empty{OperationID::transportPlay, OracleStrength::shapeAndDomain, {}, {}, {}, {}};
    // Compares the response with the readback, so it fails when the readback is dropped and makes
    // that visible in the verdict.
    OperationOracle readsBack{OperationID::transportPlay, OracleStrength::shapeAndDomain, {crossCheck("a", "a")}, {}, {}, {}};
    // Two hundred balanced brackets are well-formed JSON, so the nesting depth is the sole reason
    // to refuse them.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    struct Case {
        const char* name;
        const OperationOracle* oracle;
        // Owned strings rather than C strings, since the deeply nested text is built at run time
        // and used in both roles.
        std::string response, readback;
        // Optional like the result of evaluate, so false is kept apart from having no verdict. The
        // rows here expect a definite true or false.
        std::optional<bool> verdict;
    };
    // The last row pairs 1 with 1.0, showing that a readback which does parse is compared by
    // number and not by text.
    const Case cases[] = {
        {"an empty JSON array fails state A", &stateA, "[]", "", false},
        {"a state A object passes", &stateA, R"({"state":"A"})", "", true},
        {"an empty list passes any JSON", &empty, "true", "", true},
        {"an empty list passes a scalar", &empty, "\"x\"", "", true},
        {"an empty list fails text that is not JSON", &empty, "State A", "", false},
        {"an empty list fails an empty body", &empty, "", "", false},
        {"nesting past the bound fails", &empty, deep, "", false},
        {"bytes that are not UTF-8 fail", &empty, "{\"a\":\"\xFF\"}", "", false},
        {"a readback that is not JSON is absent", &readsBack, R"({"a":1})", "nope", false},
        {"a readback nested past the bound is absent", &readsBack, R"({"a":1})", deep, false},
        {"a readback that agrees passes", &readsBack, R"({"a":1})", R"({"a":1.0})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.oracle->evaluate(c.response, c.readback), c.verdict);
    }
}

// When an oracle carries a function of its own, evaluate must return that function's answer
// unchanged, including the answer that there is no verdict, and must not fall back on the listed
// constraints.
TEST(OracleEngine, ARuleOfItsOwnDecidesAloneEvenWithoutAVerdict) {
    // The listed constraint would hold for the response used below. Getting no verdict therefore
    // proves that the constraints were not consulted.
    OperationOracle undecided{OperationID::transportPlay, OracleStrength::custom, {valueEquals("state", "A")}, "why",
                              [](std::string_view, std::string_view) { return std::optional<bool>(); }, {}};
    EXPECT_EQ(undecided.evaluate(R"({"state":"A"})", ""), std::nullopt);
    // Filled by the lambda through a reference, so it is declared before the oracle that captures
    // it and outlives it.
    std::string seen;
    OperationOracle passing{OperationID::transportPlay, OracleStrength::custom, {valueEquals("state", "A")}, "why",
                            [&seen](std::string_view response, std::string_view readback) {
                                // Joins both arguments with a bar, so one comparison checks their
                                // content and their order.
                                seen = std::string(response) + "|" + std::string(readback);
                                return std::optional<bool>(true);
                            },
                            {}};
    // The response is not JSON, which the ordinary path would judge false. A true result shows
    // that the function runs without the body being parsed first.
    EXPECT_EQ(passing.evaluate("not json", "rb"), true);
    // Must follow the evaluate call, which fills the string. It shows that both texts reach the
    // function untouched, with the response first.
    EXPECT_EQ(seen, "not json|rb");
}

} // namespace
} // namespace corvane::test
