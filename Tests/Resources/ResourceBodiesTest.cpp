/*
 * Pins the results of the helpers that resource answers are built from: raw URI checks, index
 * parsing, cache stamps, envelopes, entity tags, the resource lists, template matching and the
 * decoding of region JSON. An envelope is put together as text, from a stamp, optional extra
 * members and a body that is already JSON, so the tests compare whole strings, member order
 * included. They call the helpers directly with fixed times and tables of input and expected
 * result, and depend on no cache contents or order of tests.
 */
#include "Corvane/Resources/ResourceBodies.hpp"
#include "Corvane/Resources/ResourceHandlers.hpp"
#include "Corvane/Resources/ResourceRegistration.hpp"
#include "Corvane/Resources/ResourceTemplateMatch.hpp"

#include "ResourceFixture.hpp"

#include <cmath>
#include <limits>

namespace corvane::testing {
namespace {

using namespace ResourceHandlers;

TEST(ResourceURIChecks, PercentEncodingAndRawPrecheck) {
    struct Case {
        std::string_view text;
        bool wellFormed;
    };
    // An escape needs two hex digits after the percent sign: "a%4" ends too early and "%4g" fails
    // on its second digit. Text without an escape, the empty one included, passes.
    for (auto c : {Case{"", true}, Case{"query=a%20b", true}, Case{"%zz", false}, Case{"a%4", false},
                   Case{"%", false}, Case{"%41%42", true}, Case{"%4g", false}})
        EXPECT_EQ(isWellFormedPercentEncoding(c.text), c.wellFormed) << c.text;

    // An absent message means that the precheck lets the URI through.
    struct Refusal {
        std::string uri;
        std::string host;
        std::optional<std::string> message;
    };
    // In the path even the complete escape %20 is refused, while a query may carry it and fails on
    // a broken one. The messages quote the path with its leading slash and the query without its
    // question mark.
    for (const auto& c : std::vector<Refusal>{
             {"logic://stock-plugins/Comp%20A", "stock-plugins", "Malformed stock-plugins resource path: /Comp%20A"},
             {"logic://stock-plugins/Comp%zz", "stock-plugins", "Malformed stock-plugins resource path: /Comp%zz"},
             {"logic://stock-plugins/search?query=%zz", "stock-plugins", "Malformed search query encoding: query=%zz"},
             {"logic://workflow-plans/session?prompt=ab%4", "workflow-plans", "Malformed search query encoding: prompt=ab%4"},
             // An escape inside a fragment is cut off before the check.
             {"logic://stock-plugins/census#%zz", "stock-plugins", std::nullopt},
             {"logic://stock-plugins/search?query=a%20b", "stock-plugins", std::nullopt},
         }) {
        auto refusal = precheckResourceURI(c.uri, c.host);
        // This has to stop the test on a mismatch, since the message is dereferenced below
        // whenever there is a refusal.
        ASSERT_EQ(refusal.has_value(), c.message.has_value()) << c.uri;
        if (refusal) {
            EXPECT_EQ(refusal->message, *c.message);
            EXPECT_EQ(refusal->code(), -32602);
        }
    }
}

TEST(ResourceURIChecks, IntegerIndexTable) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // The whole text must be a number: a sign and leading zeros are accepted, spaces and a
    // fraction are not. Both ends of the 64-bit range parse, and one step beyond either gives no
    // value instead of wrapping or clamping. A negative index is a valid parse here, so judging
    // its range is left to the caller.
    for (auto c : {Case{"3", 3}, Case{"01", 1}, Case{"+2", 2}, Case{"-1", -1}, Case{"", std::nullopt},
                   Case{"-", std::nullopt}, Case{"+", std::nullopt}, Case{" 1", std::nullopt},
                   Case{"1 ", std::nullopt}, Case{"x", std::nullopt}, Case{"1.0", std::nullopt},
                   Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                   Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                   Case{"9223372036854775808", std::nullopt}, Case{"-9223372036854775809", std::nullopt},
                   Case{"99999999999999999999", std::nullopt}, Case{"\xd9\xa3", std::nullopt}})
        EXPECT_EQ(parseIntegerIndex(c.text), c.value) << c.text;
}

TEST(ResourceBodies, StampsSplicesAndFallbacks) {
    auto now = at(1790000000);
    // No fetch time and distantPast both mean that nothing was fetched, and give the empty stamp,
    // whose members are written as null.
    EXPECT_EQ(cacheStamp(std::nullopt, now), CacheStamp{});
    EXPECT_EQ(cacheStamp(distantPast, now), CacheStamp{});
    // The age is now minus the fetch time: 1790000000 - 1789999999 = 1.0 second.
    auto second = cacheStamp(at(1789999999), now);
    EXPECT_DOUBLE_EQ(*second.cacheAgeSec, 1.0);
    EXPECT_EQ(second.fetchedAt, "2026-09-21T14:13:19.000Z");
    // A fetch time one second ahead of the clock gives -1.0; the age is not clamped to zero.
    EXPECT_DOUBLE_EQ(*cacheStamp(at(1790000001), now).cacheAgeSec, -1.0);

    // A whole number keeps its ".0", so the member still reads as a floating-point value.
    EXPECT_EQ(doubleOrNull(3.0), "3.0");
    EXPECT_EQ(doubleOrNull(12.25), "12.25");
    EXPECT_EQ(doubleOrNull(std::nullopt), "null");
    EXPECT_EQ(jsonStringOrNull(std::string("x")), "\"x\"");
    EXPECT_EQ(jsonStringOrNull(std::nullopt), "null");

    EXPECT_EQ(extraMembersJSON(std::nullopt), "");
    EXPECT_EQ(extraMembersJSON(json::object()), "");
    // The text starts with a comma because it is spliced in after an earlier member, which is also
    // why no members must give an empty string. Keys come out sorted, whatever order they were
    // given in.
    EXPECT_EQ(extraMembersJSON(json{{"b", 2}, {"a", "x"}}), ",\"a\":\"x\",\"b\":2");
    // A member that is not valid JSON on its own is dropped; alone it leaves nothing, not a comma.
    EXPECT_EQ(extraMembersJSON(json{{"bad", std::nan("")}}), "");
    EXPECT_EQ(extraMembersJSON(json{{"bad", std::nan("")}, {"ok", true}}), ",\"ok\":true");

    // JSON has no infinity. Here one such value replaces the whole body with the fallback, whereas
    // the extra members above lose just the bad one.
    EXPECT_EQ(dictionaryBody(json{{"value", std::numeric_limits<double>::infinity()}}), fallbackBody);
    // Slashes are written escaped, so a comparison with this text has to expect "\/".
    EXPECT_EQ(dictionaryBody(json{{"path", "a/b"}, {"a", 1}}), "{\"a\":1,\"path\":\"a\\/b\"}");
    // Text that does not parse and a bare number both read back as an empty object, so a caller
    // gets a container in either case.
    EXPECT_EQ(readBack("not json"), json::object());
    EXPECT_EQ(readBack("3"), json::object());
    EXPECT_EQ(readBack("[1]"), json::array({1}));
}

TEST(ResourceEnvelopes, MemberOrderVersioningAndDataSource) {
    CacheStamp stamp{0.5, std::string("2026-01-05T09:30:00.250Z")};
    // Extra members go between ax_occluded and data, in sorted order: readable precedes source
    // although it is given second.
    EXPECT_EQ(stateEnvelope(stamp, false, json{{"source", "ax_live"}, {"readable", true}}, "{}"),
              R"({"cache_age_sec":0.5,"fetched_at":"2026-01-05T09:30:00.250Z","ax_occluded":false,"readable":true,"source":"ax_live","data":{}})");
    // An empty stamp still writes both of its members, as null, so a reader finds the same keys
    // before and after the first fetch.
    EXPECT_EQ(stateEnvelope({}, true, std::nullopt, "[]"),
              R"({"cache_age_sec":null,"fetched_at":null,"ax_occluded":true,"data":[]})");
    EXPECT_EQ(mixerStripEnvelope({}, "mixer_not_visible", "{}"),
              R"({"cache_age_sec":null,"data_source":"mixer_not_visible","fetched_at":null,"strip":{}})");
    // Of the three flags just the second is true, which ties that argument to mcu_connected. The
    // absent feedback age is written as null, while the absent extra members at the end add
    // nothing.
    EXPECT_EQ(mixerCollectionEnvelope({}, "ax_poll", false, true, false, std::nullopt, "[]", "{}", std::nullopt),
              R"({"cache_age_sec":null,"data_source":"ax_poll","fetched_at":null,"ax_occluded":false,"mcu_connected":true,"mcu_registered":false,"mcu_last_feedback_age_ms":null,"registered":false,"strips":[],"routing_graph":{}})");

    EXPECT_EQ(entityTag(""), "cbf29ce484222325");
    EXPECT_EQ(entityTag("a"), "af63dc4c8601ec8c");
    EXPECT_NE(entityTag("{\"a\":1}"), entityTag("{\"a\":2}"));
    // The tag has a fixed width of 16 characters, whatever the length of the text.
    for (auto text : {"", "a", "xyz", "{}", "[1,2,3]"})
        EXPECT_EQ(entityTag(text).size(), 16u) << text;
    // Three different numbers show which argument lands in which member; the tag is computed from
    // the body text in the last argument.
    auto versioned = versionedEnvelopeMembers(2, 14, 1, "{}");
    EXPECT_EQ(versioned, (json{{"project_epoch", 2}, {"section_revision", 14}, {"dropped_stale_writes", 1},
                               {"etag", entityTag("{}")}}));
    // A reader's member of the same name is replaced by the versioned one.
    auto merged = mergedMembers(json{{"etag", "mine"}, {"source", "cache"}}, versioned);
    EXPECT_EQ(merged["etag"], entityTag("{}"));
    EXPECT_EQ(merged["source"], "cache");

    auto fetched = at(1790000000);
    EXPECT_EQ(mixerDataSource(distantPast, fetched, 5.0), "mixer_not_visible");
    // The limit is inclusive: at 5000 ms against 5.0 seconds the data still counts as polled, and
    // one millisecond more makes it stale. A mixer never fetched is reported as not visible,
    // whatever the clock says.
    EXPECT_EQ(mixerDataSource(fetched, fetched + std::chrono::milliseconds(5000), 5.0), "ax_poll");
    EXPECT_EQ(mixerDataSource(fetched, fetched + std::chrono::milliseconds(5001), 5.0), "cache_stale");
}

TEST(ResourceRegistration, ListsInOrderWithTheirMetadata) {
    const auto& list = staticResourcesJSON();
    // The counts and the end entries are fixed here, so adding, removing or reordering a resource
    // or template can mean changing this test.
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list.front()["name"], "System Health");
    EXPECT_EQ(list.back()["name"], "Workflow Skills Schema");
    // Counts resources by priority. An absent priority reads as zero through operator[], so a
    // changed value fails the comparison instead of throwing.
    std::map<double, int> priorities;
    for (const auto& r : list) {
        EXPECT_EQ(r["mimeType"], "application/json");
        EXPECT_EQ(r["annotations"]["audience"], json::array({"assistant"}));
        EXPECT_EQ(r["annotations"]["lastModified"], "2026-09-28T00:00:00Z");
        ++priorities[r["annotations"]["priority"].get<double>()];
    }
    EXPECT_EQ(priorities[0.75], 2);
    EXPECT_EQ(priorities[0.35], 2);
    const auto& templates = resourceTemplatesJSON();
    ASSERT_EQ(templates.size(), 12u);
    EXPECT_EQ(templates.back()["uriTemplate"], "logic://system/operations");
    for (const auto& t : templates)
        EXPECT_FALSE(t.contains("annotations"));
    // Built once: the same list every time.
    EXPECT_EQ(&staticResourcesJSON(), &list);
    EXPECT_TRUE(knownResourceURIs().contains("logic://tracks"));
    EXPECT_FALSE(knownResourceURIs().contains("logic://system/operations"));
    EXPECT_TRUE(knownResourceTemplates().contains("logic://system/operations"));
}

TEST(ResourceTemplateMatch, ConcreteURIsAgainstTemplates) {
    struct Case {
        std::string_view uri;
        std::string_view tpl;
        bool matches;
    };
    // A placeholder takes one non-empty path segment, and a trailing slash counts as a further
    // segment. Query parameters are matched by name: "?y=2&x=1" fits "?x={v}&y={w}", but a
    // missing, empty or additional parameter fails. A bare "?" counts as no query, and "{}" has no
    // name, so it matches just itself.
    for (auto c : {Case{"logic://tracks/3/regions", "logic://tracks/{index}/regions", true},
                   Case{"logic://tracks//regions", "logic://tracks/{index}/regions", false},
                   Case{"logic://tracks/3", "logic://tracks/{index}/regions", false},
                   Case{"logic://tracks/3/regions/", "logic://tracks/{index}/regions", false},
                   Case{"logic://stock-plugins/logic.stock.effect.gain", "logic://stock-plugins/{id}", true},
                   Case{"logic://stock-plugins/logic.stock.effect.gain", "logic://stock-plugins/search?query={query}", false},
                   Case{"logic://stock-plugins/search?query=eq", "logic://stock-plugins/search?query={query}", true},
                   Case{"logic://stock-plugins/search?query=", "logic://stock-plugins/search?query={query}", false},
                   Case{"logic://stock-plugins/search", "logic://stock-plugins/search?query={query}", false},
                   Case{"logic://stock-plugins/search?query=eq&limit=5", "logic://stock-plugins/search?query={query}", false},
                   Case{"logic://stock-plugins/search?q=eq", "logic://stock-plugins/search?query={query}", false},
                   Case{"logic://workflow-skills?", "logic://workflow-skills", true},
                   Case{"logic://workflow-skills?x=1", "logic://workflow-skills", false},
                   Case{"logic://a?y=2&x=1", "logic://a?x={v}&y={w}", true},
                   Case{"logic://a/{}", "logic://a/{}", true},
                   Case{"logic://a/b", "logic://a/{}", false},
                   Case{"logic://mixer/2", "logic://mixer/{strip}", true},
                   Case{"", "logic://tracks", false},
                   Case{"?", "logic://tracks", false}})
        EXPECT_EQ(resourceMatchesTemplate(c.uri, c.tpl), c.matches) << c.uri << " ~ " << c.tpl;
}

} // namespace
} // namespace corvane::testing

#include "Corvane/Tools/Project/ProjectRegionDecoders.hpp"

namespace corvane::testing {
namespace {

TEST(ProjectRegionDecoders, ArrayNullPayloadAndRefusals) {
    auto region = R"({"name":"a","trackIndex":2,"startBar":1,"endBar":3,"kind":"midi"})";
    auto array = ProjectDispatcher::decodeRegionArray(std::string("[") + region + "]");
    // The result has two levels: the outer one says whether decoding succeeded, the inner one
    // whether there was an array. Both must hold before the regions are read.
    ASSERT_TRUE(array && *array);
    EXPECT_EQ((*array)->at(0).trackIndex, 2);
    // JSON null decodes successfully to no array, which a caller must keep apart from a refusal.
    auto null = ProjectDispatcher::decodeRegionArray("null");
    ASSERT_TRUE(null);
    EXPECT_FALSE(*null);
    // The last text is a well-formed array, but its element lacks the other region fields, and
    // that refuses the array as a whole.
    for (const char* bad : {"{}", "[1]", "not json", "\xff", "[{\"name\":\"a\"}]"})
        EXPECT_FALSE(ProjectDispatcher::decodeRegionArray(bad)) << bad;
    auto payload = ProjectDispatcher::decodeRegionInventoryPayload(std::string(R"({"regions":[)") + region +
                                                                   R"(],"complete":true,"returned_count":1})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->complete, true);
    EXPECT_EQ(payload->regions.size(), 1u);
    // Here null is refused, unlike in the array decoder, and an object without regions is refused
    // too, even if it says it is complete.
    for (const char* bad : {"[]", "null", R"({"complete":true})", "{"})
        EXPECT_FALSE(ProjectDispatcher::decodeRegionInventoryPayload(bad)) << bad;
}

} // namespace
} // namespace corvane::testing
