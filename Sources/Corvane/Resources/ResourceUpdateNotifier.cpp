/*
 * Finds the subscribed URIs touched by a set of changed cache sections, reads each one and
 * notifies when its content hash differs from the stored one. The sections are mapped to URIs and
 * templates by a fixed table, and subscriptions are matched against those entries exactly or as
 * templates. The registry and the hashes each have their own mutex, and the two are not held
 * together. A URI that fails to read or to hash is logged and skipped, so the others are still
 * handled.
 */
#include "Corvane/Resources/ResourceUpdateNotifier.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Resources/ResourceTemplateMatch.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace corvane {

using json = nlohmann::json;

// Returns a copy, so a caller can walk the set without the lock while other threads change it.
std::set<std::string> ResourceSubscriptionRegistry::uris() const {
    std::lock_guard guard(mutex_);
    return uris_;
}

void ResourceSubscriptionRegistry::clear() {
    std::lock_guard guard(mutex_);
    uris_.clear();
}

void ResourceSubscriptionRegistry::remove(const std::string& uri) {
    std::lock_guard guard(mutex_);
    uris_.erase(uri);
}

const std::vector<std::string>& ResourceUpdateNotifier::affectedResourceURIs(ResourceCacheKey key) {
    static const std::map<ResourceCacheKey, std::vector<std::string>> table{
        {ResourceCacheKey::document,
         {"logic://project/info", "logic://tracks", "logic://mixer", "logic://markers", "logic://project/audit",
          "logic://project/cleanup-plan"}},
        {ResourceCacheKey::project, {"logic://project/info", "logic://project/audit", "logic://project/cleanup-plan"}},
        {ResourceCacheKey::tracks,
         {"logic://tracks", "logic://tracks/{index}", "logic://project/info", "logic://project/audit",
          "logic://project/cleanup-plan"}},
        {ResourceCacheKey::transport,
         {"logic://transport/state", "logic://project/info", "logic://project/audit", "logic://project/cleanup-plan"}},
        {ResourceCacheKey::mixer,
         {"logic://mixer", "logic://mixer/{strip}", "logic://project/audit", "logic://project/cleanup-plan"}},
        {ResourceCacheKey::markers, {"logic://markers", "logic://project/audit"}},
        {ResourceCacheKey::regions, {"logic://tracks/{index}/regions", "logic://project/audit"}},
        {ResourceCacheKey::mcu, {"logic://mcu/state", "logic://mixer"}},
    };
    return table.at(key);
}

namespace {

// These members can differ between two reads of the same content, so they are removed at every
// depth before hashing.
const std::array<std::string_view, 4> volatileHashKeys{"generated_at", "fetched_at", "cache_age_sec",
                                                       "mcu_last_feedback_age_ms"};

// Iterative, so a deeply nested body cannot exhaust the stack.
json withoutVolatileKeys(const json& value) {
    json root = value;
    std::vector<json*> pending{&root};
    while (!pending.empty()) {
        json* node = pending.back();
        pending.pop_back();
        if (node->is_object()) {
            // The keys are erased before pointers to the members are collected; otherwise the
            // pending list could hold a pointer to an erased member.
            for (auto key : volatileHashKeys)
                node->erase(std::string(key));
            for (auto& [key, member] : node->items())
                pending.push_back(&member);
        } else if (node->is_array()) {
            for (auto& element : *node)
                pending.push_back(&element);
        }
    }
    return root;
}

std::string sha256Hex(std::string_view bytes) {
    // The buffer has room for the longest digest OpenSSL offers; length receives the 32 bytes
    // SHA-256 writes, which give 64 digits.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xa7 gives "a" and then "7".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

} // namespace

std::expected<std::string, std::string> ResourceUpdateNotifier::contentHash(const std::string& body) {
    auto parsed = parseJSONWithDepthLimit(body, 512);
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        return std::unexpected(std::string("the body is not a JSON object or array"));
    // subject points into parsed, which must outlive it. When an object has "data", the members
    // beside it do not count: {"data":{"a":1,"fetched_at":5},"x":2} hashes like {"a":1}.
    const json* subject = &*parsed;
    if (parsed->is_object())
        if (auto data = parsed->find("data"); data != parsed->end())
            subject = &*data;
    // A scalar "data" member is hashed as written, like any other value.
    auto written = writeJSON(withoutVolatileKeys(*subject), true);
    if (!written)
        return std::unexpected(written.error().description());
    return sha256Hex(*written);
}

std::map<std::string, std::string> ResourceUpdateNotifier::lastHashes() const {
    std::lock_guard guard(hashesMutex_);
    return lastHashes_;
}

// With no stored hashes, the next successful read of an affected URI counts as a change, even if
// its content is the same as before.
void ResourceUpdateNotifier::clearHashes() {
    std::lock_guard guard(hashesMutex_);
    lastHashes_.clear();
}

bool ResourceUpdateNotifier::handleCacheChanges(const std::vector<ResourceCacheKey>& changedKeys,
                                                const std::function<bool()>& shouldStop, const Read& read,
                                                const Notify& notify) {
    // Works on a snapshot of the subscriptions; a URI added during the run waits for a later
    // change.
    auto subscribed = registry_->uris();
    if (subscribed.empty())
        return true;
    std::set<std::string> affected;
    for (auto key : changedKeys)
        for (const auto& uri : affectedResourceURIs(key))
            affected.insert(uri);
    std::vector<std::string> due;
    for (const auto& uri : subscribed) {
        bool matches = affected.contains(uri) ||
                       std::any_of(affected.begin(), affected.end(),
                                   [&](const std::string& entry) { return resourceMatchesTemplate(uri, entry); });
        if (matches)
            due.push_back(uri);
    }
    // The set is ordered, so `due` is already in ascending order.
    for (const auto& uri : due) {
        // Asked both before and after the read, so a stop requested during a read prevents the
        // notification. An empty shouldStop means the run is not interrupted.
        if (shouldStop && shouldStop())
            return false;
        auto answer = read(uri);
        if (!answer) {
            Log::warn("Resource update diff failed for " + uri + ": " + answer.error().message, Log::Subsystem::server);
            continue;
        }
        if (shouldStop && shouldStop())
            return false;
        // An answer without entries leaves an empty text, which contentHash rejects, so the URI is
        // logged and skipped.
        std::string text = answer->empty() ? std::string() : answer->front().text;
        auto hash = contentHash(text);
        if (!hash) {
            Log::warn("Resource update diff failed for " + uri + ": " + hash.error(), Log::Subsystem::server);
            continue;
        }
        {
            std::lock_guard guard(hashesMutex_);
            // A URI without a stored hash counts as changed, so its first successful read is
            // followed by a notification.
            if (auto it = lastHashes_.find(uri); it != lastHashes_.end() && it->second == *hash)
                continue;
        }
        // The subscription may have been removed while the read ran, so the live set is asked
        // again; a removed URI gets neither a stored hash nor a notification.
        if (!registry_->uris().contains(uri))
            continue;
        {
            // The hash is stored before the send and the lock released, so notify runs without the
            // mutex. A failed send leaves the hash in place, and the same content is not announced
            // again by the next run.
            std::lock_guard guard(hashesMutex_);
            lastHashes_[uri] = *hash;
        }
        if (auto sent = notify(uri); !sent)
            Log::warn("Resource update notify failed for " + uri + ": " + sent.error(), Log::Subsystem::server);
    }
    return true;
}

} // namespace corvane
