/*
 * Runs ResourceUpdateNotifier against scripted callbacks and checks which subscribed URIs are
 * read, hashed and announced when a set of cache keys changes. A test fills a Scene with bodies or
 * failures, passes its read and notify callbacks to handleCacheChanges and compares the recorded
 * calls. The notifier keeps its hashes from one call to the next, so within a test the order of
 * the calls matters: each is judged against what the earlier ones stored.
 */
#include "Corvane/Resources/ResourceUpdateNotifier.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json = nlohmann::json;
using Key = ResourceCacheKey;

// Answers each URI's current body and records reads and notifications in order.
struct Scene {
    // A URI with no entry reads as an empty body, because operator[] in read() inserts an empty
    // string for it.
    std::map<std::string, std::string> bodies;
    std::set<std::string> failingReads;
    std::vector<std::string> reads;
    std::vector<std::string> notified;
    bool notifyFails = false;

    // The returned callback holds a pointer to this Scene, so the Scene must outlive the run it is
    // passed to. The same goes for notify().
    ResourceUpdateNotifier::Read read() {
        return [this](const std::string& uri) -> ResourceHandlers::ReadResult {
            // Recorded before the failure check, so a refused read still counts as a read.
            reads.push_back(uri);
            if (failingReads.contains(uri))
                return std::unexpected(ResourceHandlers::ResourceError::invalidParams("gone"));
            return ResourceHandlers::contents(uri, bodies[uri]);
        };
    }
    ResourceUpdateNotifier::Notify notify() {
        return [this](const std::string& uri) -> std::expected<void, std::string> {
            // Recorded before the outcome is chosen, so a failed send still shows up as one
            // attempt.
            notified.push_back(uri);
            if (notifyFails)
                return std::unexpected(std::string("closed"));
            return {};
        };
    }
};

const auto never = [] { return false; };

TEST(ResourceUpdateNotifier, NothingSubscribedReadsNothing) {
    auto registry = std::make_shared<ResourceSubscriptionRegistry>();
    ResourceUpdateNotifier notifier(registry);
    Scene scene;
    // A true result says only that the run was not stopped; it is no sign that anything was sent.
    EXPECT_TRUE(notifier.handleCacheChanges({Key::document, Key::project, Key::tracks, Key::transport, Key::mixer,
                                             Key::markers, Key::regions, Key::mcu},
                                            never, scene.read(), scene.notify()));
    EXPECT_TRUE(scene.reads.empty());
    EXPECT_TRUE(scene.notified.empty());
}

TEST(ResourceUpdateNotifier, ChangedContentIsNotifiedOnceAndTimingKeysDoNotCount) {
    auto registry = std::make_shared<ResourceSubscriptionRegistry>(std::set<std::string>{"logic://tracks"});
    ResourceUpdateNotifier notifier(registry);
    Scene scene;
    scene.bodies["logic://tracks"] = R"({"cache_age_sec":1.0,"fetched_at":"a","source":"ax_live","data":[{"name":"A"}]})";
    // The first run finds no stored hash for the URI, so its content counts as changed.
    EXPECT_TRUE(notifier.handleCacheChanges({Key::tracks}, never, scene.read(), scene.notify()));
    EXPECT_EQ(scene.notified, std::vector<std::string>{"logic://tracks"});
    // Only timing members and members outside "data" differ: no notification.
    for (const char* body :
         {R"({"cache_age_sec":9.0,"fetched_at":"b","source":"ax_live","data":[{"name":"A"}]})",
          R"({"cache_age_sec":9.0,"source":"cache","data":[{"name":"A","generated_at":"x","mcu_last_feedback_age_ms":3}]})"}) {
        // The second body puts timing members inside a row of "data", so they have to be dropped
        // from nested objects too.
        scene.bodies["logic://tracks"] = body;
        EXPECT_TRUE(notifier.handleCacheChanges({Key::tracks}, never, scene.read(), scene.notify()));
        EXPECT_EQ(scene.notified.size(), 1u) << body;
    }
    scene.bodies["logic://tracks"] = R"({"data":[{"name":"B"}]})";
    EXPECT_TRUE(notifier.handleCacheChanges({Key::tracks}, never, scene.read(), scene.notify()));
    EXPECT_EQ(scene.notified.size(), 2u);
    EXPECT_EQ(notifier.lastHashes().at("logic://tracks").size(), 64u);
}

TEST(ResourceUpdateNotifier, AffectedURIsThroughTemplatesInSortedOrderOnce) {
    auto registry = std::make_shared<ResourceSubscriptionRegistry>(
        std::set<std::string>{"logic://tracks/3", "logic://mixer/2", "logic://tracks/3/regions", "logic://project/info",
                              "logic://system/health", "logic://markers"});
    ResourceUpdateNotifier notifier(registry);
    struct Case {
        std::vector<Key> keys;
        std::vector<std::string> reads;
    };
    for (const auto& c : std::vector<Case>{
             {{Key::tracks}, {"logic://project/info", "logic://tracks/3"}},
             {{Key::mixer}, {"logic://mixer/2"}},
             {{Key::regions}, {"logic://tracks/3/regions"}},
             {{Key::document, Key::project}, {"logic://markers", "logic://project/info"}},
             {{Key::mcu}, {}},
         }) {
        Scene scene;
        for (const auto& uri : registry->uris())
            scene.bodies[uri] = "{\"data\":1}";
        EXPECT_TRUE(notifier.handleCacheChanges(c.keys, never, scene.read(), scene.notify()));
        EXPECT_EQ(scene.reads, c.reads);
    }
}

TEST(ResourceUpdateNotifier, FailuresStopsAndUnsubscribes) {
    auto registry = std::make_shared<ResourceSubscriptionRegistry>(
        std::set<std::string>{"logic://markers", "logic://project/audit", "logic://project/info"});
    ResourceUpdateNotifier notifier(registry);
    Scene scene;
    scene.bodies = {{"logic://markers", ""}, {"logic://project/audit", "not json"}, {"logic://project/info", "{}"}};
    // An empty or non-JSON body is a diff failure; the run goes on with the next URI.
    EXPECT_TRUE(notifier.handleCacheChanges({Key::document}, never, scene.read(), scene.notify()));
    EXPECT_EQ(scene.notified, std::vector<std::string>{"logic://project/info"});

    // A stop after the first read ends the run before that URI is hashed.
    Scene stopped;
    stopped.bodies = {{"logic://markers", "{\"data\":2}"}};
    int asked = 0;
    notifier.clearHashes();
    // The first question gets false (1 > 1), which lets the read go ahead; the second gets true (2
    // > 1) and stops the run.
    EXPECT_FALSE(notifier.handleCacheChanges({Key::markers}, [&] { return ++asked > 1; }, stopped.read(),
                                             stopped.notify()));
    EXPECT_EQ(stopped.reads.size(), 1u);
    EXPECT_TRUE(notifier.lastHashes().empty());

    // A URI unsubscribed while its read was in flight gets neither a notification nor a stored hash.
    Scene leaving;
    leaving.bodies = {{"logic://markers", "{\"data\":3}"}};
    auto read = [&](const std::string& uri) {
        // Removing the URI inside the read callback puts the unsubscribe between the choice of the
        // URI and the use of its answer.
        registry->remove(uri);
        return leaving.read()(uri);
    };
    EXPECT_TRUE(notifier.handleCacheChanges({Key::markers}, never, read, leaving.notify()));
    EXPECT_TRUE(leaving.notified.empty());
    EXPECT_FALSE(notifier.lastHashes().contains("logic://markers"));

    // A failed send keeps the hash, so the same content is not sent again.
    Scene closed;
    closed.notifyFails = true;
    closed.bodies = {{"logic://project/info", "{\"data\":4}"}};
    EXPECT_TRUE(notifier.handleCacheChanges({Key::project}, never, closed.read(), closed.notify()));
    EXPECT_TRUE(notifier.handleCacheChanges({Key::project}, never, closed.read(), closed.notify()));
    EXPECT_EQ(closed.notified.size(), 1u);
}

TEST(ResourceUpdateNotifier, ContentHashCoversDataOrTheWholeBody) {
    auto hash = [](const char* body) { return ResourceUpdateNotifier::contentHash(body); };
    // Equal because "x" lies outside "data", the nested fetched_at is dropped and the order of
    // object keys does not count.
    EXPECT_EQ(*hash(R"({"x":1,"data":{"b":1,"a":[1,{"fetched_at":"t"}]}})"), *hash(R"({"data":{"a":[1,{}],"b":1}})"));
    // Unlike key order, the order of array elements is part of the content.
    EXPECT_NE(*hash(R"([1,2])"), *hash(R"([2,1])"));
    EXPECT_EQ(*hash(R"({"a":1,"generated_at":"x"})"), *hash(R"({"a":1})"));
    EXPECT_FALSE(hash(""));
    // Being valid JSON is not enough: a bare number as the body gives no hash.
    EXPECT_FALSE(hash("3"));
}

} // namespace
} // namespace corvane
