#include <algorithm>
#include <cstddef>

#include "json/JsonFields.hpp"
#include "library/Account.hpp"
#include "library/AccountEndpoints.hpp"
#include "library/FileSystem.hpp"
#include "library/FormEncoding.hpp"

namespace orvo::library {

namespace {

constexpr std::size_t kQueueLimit = 64;
constexpr std::size_t kQueueBytes = 65536;

bool acceptedClientId(const std::string& clientId) {
  return clientId == "orvo-universal-plugin" || clientId == "orvo-studio-native";
}

// The queue as stored, less every entry that no longer passes: those vanish at the next write.
std::vector<Revocation> pendingRevocations(const std::optional<std::string>& stored, const std::string& origin) {
  std::vector<Revocation> list;
  // A bare token is an older form of the item: read as nothing, replaced at the next write.
  if (!stored || isPlatformTokenShape(*stored)) return list;
  JsonValue root;
  std::string parseError;
  if (!parseJsonText(*stored, root, parseError, kQueueBytes)) return list;
  const JsonValue::List single{root};
  const JsonValue::List& items = root.kind == JsonValue::Array ? root.arrayValue() : single;
  for (const JsonValue& item : items) {
    const auto token = stringField(item, "token");
    const auto clientId = stringField(item, "clientId");
    if (!token || !clientId || stringField(item, "issuer").value_or("") != origin || !isPlatformTokenShape(*token) ||
        !acceptedClientId(*clientId))
      continue;
    list.push_back({*token, *clientId, origin, stringField(item, "sessionId").value_or("")});
  }
  return list;
}

std::string encodeRevocations(const std::vector<Revocation>& list) {
  JsonValue::List items;
  items.reserve(list.size());
  for (const Revocation& entry : list) {
    JsonValue::Map members;
    members.emplace("clientId", JsonValue::makeString(entry.clientId));
    members.emplace("issuer", JsonValue::makeString(entry.issuer));
    members.emplace("sessionId", JsonValue::makeString(entry.sessionId));
    members.emplace("token", JsonValue::makeString(entry.token));
    items.push_back(JsonValue::makeObject(std::move(members)));
  }
  return toJsonText(JsonValue::makeArray(std::move(items)));
}

bool belongsToHeldSession(const Revocation& entry, const Account::Session& held) {
  if (!entry.sessionId.empty() && entry.sessionId == held.sessionId) return true;
  return entry.clientId == held.clientId && entry.issuer == held.issuer &&
         (entry.token == held.access || entry.token == held.refresh);
}

}  // namespace

RetiredQueueing Account::queueRetiredLocked(const Session& retired, bool dropOldest) {
  RetiredQueueing outcome;
  std::vector<Revocation> list = pendingRevocations(secrets->get("revoke-pending"), config.apiOrigin);
  if (!secrets->lastError().empty()) return outcome;
  for (const std::string* token : {&retired.refresh, &retired.access}) {
    const bool queued = std::any_of(list.begin(), list.end(), [&](const Revocation& entry) {
      return entry.token == *token && entry.clientId == retired.clientId;
    });
    if (!queued) list.push_back({*token, retired.clientId, retired.issuer, retired.sessionId});
  }
  // Both tokens or neither: a session is never half queued.
  if (list.size() > kQueueLimit) {
    if (!dropOldest) {
      outcome.full = true;
      return outcome;
    }
    // The retired session's tokens are the newest and the likeliest still to be live.
    outcome.droppedOldest = list.size() - kQueueLimit;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(outcome.droppedOldest));
  }
  outcome.queued = secrets->set("revoke-pending", encodeRevocations(list));
  return outcome;
}

RevocationOutcome Account::revoke(const std::string& token, const std::string& clientId) {
  // The exchange may take seconds: no other helper waits on the locks meanwhile.
  const HttpResponse response = transport->send(revocationRequest(config.apiOrigin, token, clientId));
  const bool revoked = !response.failed && response.status >= 200 && response.status <= 299;
  // A refusal other than a time-out or a rate limit will be the same at every retry, and so will a
  // redirect, which is never followed: keeping the token would only hold its place at the head of
  // the queue for ever.
  const int status = response.status;
  const bool redirected = response.redirectRefused || (status >= 300 && status <= 399);
  const bool refusedForGood =
      !response.failed && (redirected || (status >= 400 && status <= 499 && status != 408 && status != 429));
  const RevocationOutcome outcome =
      revoked ? RevocationOutcome::revoked : refusedForGood ? RevocationOutcome::refused : RevocationOutcome::waiting;

  std::lock_guard lock(mutex);
  fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
  if (!fileLock.held()) return outcome;
  // Read afresh: entries other processes queued since are kept.
  std::vector<Revocation> list = pendingRevocations(secrets->get("revoke-pending"), config.apiOrigin);
  if (!secrets->lastError().empty()) return outcome;
  const auto entry = std::find_if(list.begin(), list.end(), [&](const Revocation& queued) {
    return queued.token == token && queued.clientId == clientId;
  });
  if (revoked || refusedForGood) {
    if (entry != list.end()) list.erase(entry);
  } else if (entry == list.end()) {
    if (list.size() >= kQueueLimit) {
      message = "Revocation retry custody is full. Revoke sessions in your account.";
      return outcome;
    }
    list.push_back({token, clientId, config.apiOrigin, std::string()});
  }
  if (list.empty()) {
    secrets->remove("revoke-pending");
  } else {
    secrets->set("revoke-pending", encodeRevocations(list));
  }
  return outcome;
}

void Account::retryPendingRevocation(std::uint64_t count) {
  std::vector<Revocation> work;
  {
    std::lock_guard lock(mutex);
    fs::FileLock fileLock(config.lockPath, config.lockTimeoutMs);
    if (!fileLock.held()) return;
    work = pendingRevocations(secrets->get("revoke-pending"), config.apiOrigin);
    if (!secrets->lastError().empty()) return;
    const auto stored = secrets->get("session");
    if (!secrets->lastError().empty()) return;
    if (stored) {
      // Custody that cannot be read might hold any of the queued tokens: none is sent.
      Session held;
      if (!decodeSession(*stored, held)) return;
      std::erase_if(work, [&](const Revocation& entry) { return belongsToHeldSession(entry, held); });
    }
  }
  const std::size_t sends = static_cast<std::size_t>(std::min<std::uint64_t>(count, work.size()));
  for (std::size_t i = 0; i < sends; ++i) revoke(work[i].token, work[i].clientId);
}

}  // namespace orvo::library
