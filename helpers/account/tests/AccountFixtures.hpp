#pragma once

// An account over a memory store and a scripted transport, with the protected operations of the
// revocation queue opened for the tests, and the records they hand it.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.hpp"
#include "json/JsonValue.hpp"
#include "library/Account.hpp"
#include "library/HttpTransport.hpp"
#include "library/SecretStore.hpp"

namespace orvo::testing {

// Answers in order, the last one repeated; records every request.
class ScriptedTransport : public library::HttpTransport {
public:
  library::HttpResponse send(const library::HttpRequest& request) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) return {};
    library::HttpResponse answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  void script(std::vector<library::HttpResponse> answers) {
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }
  std::vector<library::HttpRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  mutable std::mutex mutex_;
  std::deque<library::HttpResponse> answers_;
  std::vector<library::HttpRequest> requests_;
};

inline library::HttpResponse answerWith(int status) {
  library::HttpResponse response;
  response.status = status;
  return response;
}

inline library::HttpResponse failedExchange() {
  library::HttpResponse response;
  response.failed = true;
  return response;
}

// A memory store that can be told to refuse writes, the way a locked keychain would.
class RefusingStore : public library::MemorySecretStore {
public:
  bool set(const std::string& key, const std::string& value) override {
    if (refuseWrites) {
      error_ = "keychain status -13";
      return false;
    }
    error_.clear();
    return MemorySecretStore::set(key, value);
  }
  std::optional<std::string> get(const std::string& key) override {
    error_ = failReads ? "keychain status -13" : "";
    if (failReads) return std::nullopt;
    return MemorySecretStore::get(key);
  }
  std::string lastError() const override { return error_; }

  bool refuseWrites = false;
  bool failReads = false;

private:
  std::string error_;
};

class OpenAccount : public library::Account {
public:
  using Account::Account;
  using Account::revoke;
  bool queue(const Session& retired) {
    std::lock_guard lock(mutex);
    return queueRetiredLocked(retired).queued;
  }
  void fire() { notify(); }
  std::string accountMessage() {
    std::lock_guard lock(mutex);
    return message;
  }
};

inline constexpr const char* kOrigin = "https://accounts.example.test";

// A platform token: the prefix and 43 base64url characters, distinct per seed.
inline std::string platformToken(int seed) {
  std::string tail = std::to_string(seed);
  return "orvo_pt_" + std::string(43 - tail.size(), 'A') + tail;
}

struct RecordFields {
  std::string access = platformToken(1);
  std::string refresh = platformToken(2);
  std::optional<std::string> issuer = std::string(kOrigin);
  std::string clientId = "orvo-studio-native";
  std::optional<std::string> sessionId = std::string("held-session");
  std::string scope = "library:read library:write";
  // As JSON text, so that wrong types can be planted.
  std::string accessExpiresAt = "4102444800000";
  std::string account = "null";
  std::string userName = "Ada";
  std::string userHandle = "null";
};

inline std::string recordText(const RecordFields& f) {
  auto quoted = [](const std::string& text) { return library::toJsonText(library::JsonValue::makeString(text)); };
  std::string text = "{\"access\":" + quoted(f.access) + ",\"accessExpiresAt\":" + f.accessExpiresAt +
                     ",\"account\":" + f.account + ",\"clientId\":" + quoted(f.clientId);
  if (f.issuer) text += ",\"issuer\":" + quoted(*f.issuer);
  text += ",\"refresh\":" + quoted(f.refresh) + ",\"scope\":" + quoted(f.scope);
  if (f.sessionId) text += ",\"sessionId\":" + quoted(*f.sessionId);
  text += ",\"userHandle\":" + f.userHandle + ",\"userName\":" + quoted(f.userName) + "}";
  return text;
}

inline std::string queueEntry(const std::string& token, const std::string& clientId, const std::string& issuer,
                              const std::string& sessionId) {
  auto quoted = [](const std::string& text) { return library::toJsonText(library::JsonValue::makeString(text)); };
  return "{\"clientId\":" + quoted(clientId) + ",\"issuer\":" + quoted(issuer) + ",\"sessionId\":" + quoted(sessionId) +
         ",\"token\":" + quoted(token) + "}";
}

inline std::string queueText(const std::vector<std::string>& entries) {
  std::string text = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return text + "]";
}

// An account of the origin above, its lock file in a fresh folder.
struct AccountBench {
  explicit AccountBench(std::string clientId = "orvo-universal-plugin", std::string origin = kOrigin) {
    library::AccountConfig config;
    config.apiOrigin = std::move(origin);
    config.clientId = std::move(clientId);
    config.lockPath = folder / "account.lock";
    // One attempt: a test that holds the lock file needs no real wait.
    config.lockTimeoutMs = 0;
    account = std::make_unique<OpenAccount>(std::move(config), transport, store, nullptr);
  }

  TempFolder folder;
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
  std::unique_ptr<OpenAccount> account;
};

}  // namespace orvo::testing
