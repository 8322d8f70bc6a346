/*
 * Sends URIs through `read` and checks where they end up: refused as unknown, refused by their
 * family's own checks, answered from the cache, or handed to a provider. The tests fill the cache
 * inside `isolated`, set the clock through the fixture's `now`, and install providers in
 * `services` before the read that should use them. Reads also have a side effect, since most of
 * them stamp the cache with the time of client activity, so the order of reads and clock changes
 * matters.
 */
#include "ResourceFixture.hpp"

namespace corvane::testing {
namespace {

using namespace ResourceHandlers;

class ResourceDispatch : public ResourceFixture {
  protected:
    // Returns a copy taken inside `isolated`, so a test can hold on to an earlier stamp and
    // compare it after further reads.
    Date lastToolAccess() {
        return cache->isolated([](StateCache::Isolated& s) { return s.lastToolAccess; });
    }
};

TEST_F(ResourceDispatch, UnknownAndMalformedURIsAreInvalidParams) {
    // The URI is matched as written, with no tidying: outer spaces, an upper-case scheme, a
    // trailing slash and an empty segment all fail. "%33" is not decoded to the digit 3, and an
    // index beyond 64 bits is no index. The message repeats the URI unchanged.
    for (const char* uri : {"logic://tracks/", "logic://tracks//regions", "logic://tracks/regions",
                            "logic://tracks/x/regions", "logic://tracks/3/regions/", "logic://tracks/ 3",
                            "logic://tracks/99999999999999999999", "logic://mixer/", "logic://mixer/2?x=1",
                            "logic://markers?x=1", "logic://markers#top", "LOGIC://markers", "logic://nothing",
                            "logic://system/health?x", " logic://tracks", "logic://tracks ", "logic://tracks/%33",
                            "logic://stock-plugins#top", "", "logic:"}) {
        auto answer = read(uri, services);
        ASSERT_FALSE(answer) << uri;
        EXPECT_EQ(answer.error().code(), -32602) << uri;
        EXPECT_EQ(answer.error().message, std::string("Unknown resource URI: ") + uri);
    }
    // A catalogue URI reaches its family, whose raw checks refuse a malformed escape.
    auto escaped = read("logic://stock-plugins/Comp%20A", services);
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().message, "Malformed stock-plugins resource path: /Comp%20A");
}

TEST_F(ResourceDispatch, RoutesIndexesAndStampsClientActivity) {
    cache->isolated([](StateCache::Isolated& s) {
        s.tracks.resize(5);
        for (int i = 0; i < 5; ++i)
            s.tracks[static_cast<std::size_t>(i)].name = "T" + std::to_string(i);
        // The regions lie on tracks 3 and 2, so a handler that ignored the index would return two,
        // and one that went by position would not find r1 under 3.
        s.regions = {RegionState{"r1", "a", 3, "1 1 1 1", "2 1 1 1", "1 0 0 0", false, false},
                     RegionState{"r2", "b", 2, "1 1 1 1", "2 1 1 1", "1 0 0 0", false, false}};
    });
    for (const char* uri : {"logic://tracks/3/regions", "logic://tracks/+3/regions", "logic://tracks/03/regions"}) {
        auto regions = body(read(uri, services));
        ASSERT_EQ(regions.size(), 1u) << uri;
        EXPECT_EQ(regions[0]["id"], "r1");
    }
    EXPECT_EQ(body(read("logic://tracks/3", services))["name"], "T3");
    // -1 parses as an integer, so the read is answered with a body naming the requested index, not
    // refused as an unknown URI.
    EXPECT_EQ(body(read("logic://tracks/-1", services))["requested_index"], -1);

    // The system resources leave the activity stamp alone; every other read sets it, refused or not.
    auto stamped = lastToolAccess();
    EXPECT_EQ(stamped, now);
    // The clock moves on 100 seconds, so a stamp set by the next reads would differ from the
    // earlier one.
    now = at(1790000100);
    EXPECT_TRUE(read("logic://system/operations", services));
    EXPECT_TRUE(read("logic://system/health", services));
    EXPECT_EQ(lastToolAccess(), stamped);
    EXPECT_FALSE(read("logic://nothing", services));
    EXPECT_EQ(lastToolAccess(), now);
    // The stamp makes the cache report active polling.
    EXPECT_EQ(cache->snapshot().pollMode, "active");
}

TEST_F(ResourceDispatch, ContentsRecordCarriesTheURIAsRequested) {
    auto answer = read("logic://tracks/+0", services);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 1u);
    // The index is parsed as 0, yet the record keeps the plus sign, so a client can match the
    // answer to its request by string.
    EXPECT_EQ(answer->front().uri, "logic://tracks/+0");
    EXPECT_EQ(answer->front().mimeType, "application/json");
}

TEST_F(ResourceDispatch, OperationCatalogueIsCompactAndDatedAtTheRead) {
    auto first = text(read("logic://system/operations", services));
    EXPECT_EQ(first.find('\n'), std::string::npos);
    auto document = json::parse(first);
    EXPECT_EQ(document["generated_at"], "2026-09-21T14:13:20.000Z");
    EXPECT_EQ(document["operation_count"], document["operations"].size());
    now += std::chrono::seconds(1);
    auto second = json::parse(text(read("logic://system/operations", services)));
    EXPECT_NE(second["generated_at"], document["generated_at"]);
    // With the date made equal the documents must match in full, which shows that nothing else
    // changes between reads.
    second["generated_at"] = document["generated_at"];
    EXPECT_EQ(second, document);
}

TEST_F(ResourceDispatch, ProvidersNotInThisBuildAnswerAnHonestFailure) {
    // No provider is installed for these yet. The read itself succeeds and the failure is in the
    // body, where write_attempted tells the client that nothing was changed.
    for (const char* uri : {"logic://system/health", "logic://project/audit", "logic://project/cleanup-plan",
                            "logic://stock-plugins", "logic://workflow-skills/schema", "logic://session-players/x"}) {
        auto answer = body(read(uri, services));
        EXPECT_EQ(answer["success"], false) << uri;
        EXPECT_EQ(answer["error"], "not_implemented") << uri;
        EXPECT_EQ(answer["write_attempted"], false) << uri;
    }
    // An installed provider's text is passed on as it is, even when it reports a failure of its
    // own.
    services.providers.systemHealth = [] { return std::string(R"({"success":false,"state":"C"})"); };
    EXPECT_EQ(text(read("logic://system/health", services)), R"({"success":false,"state":"C"})");
    services.providers.projectAudit = [](const std::optional<std::vector<std::string>>& buttons)
        -> std::expected<std::string, std::string> {
        return json{{"buttons", buttons ? json(*buttons) : json(nullptr)}}.dump();
    };
    // The audit provider gets the dialog buttons from the cache, and this one echoes them to show
    // that they arrived.
    cache->isolated([](StateCache::Isolated& s) { s.blockingDialogButtons = std::vector<std::string>{"OK"}; });
    EXPECT_EQ(body(read("logic://project/audit", services))["buttons"], json::array({"OK"}));
    // An error returned by a provider fails the read itself, with -32603, the JSON-RPC code for an
    // internal error, and a prefix naming the step. That differs from an absent provider, which
    // still gives a body.
    services.providers.projectCleanupPlan = []() -> std::expected<std::string, std::string> {
        return std::unexpected(std::string("bad value"));
    };
    auto failed = read("logic://project/cleanup-plan", services);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), -32603);
    EXPECT_EQ(failed.error().message, "cleanup_plan encode failed: bad value");
}

} // namespace
} // namespace corvane::testing
