#pragma once

// After a poll cycle changed cache sections, re-reads the subscribed logic:// resources those sections
// affect and sends notifications/resources/updated for each whose content really changed (a SHA-256 of
// the body, timing members left out). The server registers no subscribe handler, so its subscription
// set stays empty and a change costs nothing; the set can be given at construction (tests).

#include "Corvane/Core/Registry/ResourceCacheKey.hpp"
#include "Corvane/Resources/ResourceBodies.hpp"

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace corvane {

/// The subscribed URIs, exactly as subscribed. An actor: one mutex.
class ResourceSubscriptionRegistry {
  public:
    explicit ResourceSubscriptionRegistry(std::set<std::string> uris = {}) : uris_(std::move(uris)) {}
    std::set<std::string> uris() const;
    void clear();
    /// Takes a URI out of the set (tests: a client that unsubscribed while its read was in flight).
    void remove(const std::string& uri);

  private:
    mutable std::mutex mutex_;
    std::set<std::string> uris_;
};

class ResourceUpdateNotifier {
  public:
    using Read = std::function<ResourceHandlers::ReadResult(const std::string& uri)>;
    /// Sends the notification; an error text when the send failed.
    using Notify = std::function<std::expected<void, std::string>(const std::string& uri)>;

    explicit ResourceUpdateNotifier(std::shared_ptr<ResourceSubscriptionRegistry> registry)
        : registry_(std::move(registry)) {}

    /// True when every affected URI was handled, false when `shouldStop` ended the run early.
    bool handleCacheChanges(const std::vector<ResourceCacheKey>& changedKeys, const std::function<bool()>& shouldStop,
                            const Read& read, const Notify& notify);

    /// The 64-digit SHA-256 of the body's "data" member (or of the whole body) without the volatile
    /// timing keys, keys sorted; an error text when the body is not a JSON object or array.
    static std::expected<std::string, std::string> contentHash(const std::string& body);
    /// The URIs whose bodies depend on a section, templates among them.
    static const std::vector<std::string>& affectedResourceURIs(ResourceCacheKey key);

    std::map<std::string, std::string> lastHashes() const;
    void clearHashes();

  private:
    std::shared_ptr<ResourceSubscriptionRegistry> registry_;
    // Guards the stored hashes only, never across a read or a send; the poller awaits each run before
    // its next cycle, so runs do not overlap.
    mutable std::mutex hashesMutex_;
    std::map<std::string, std::string> lastHashes_;
};

} // namespace corvane
