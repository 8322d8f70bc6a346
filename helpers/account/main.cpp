// orvo-account: one request object on standard input, one canonical reply line on standard output,
// the outcome in the exit status. Nothing is written to standard error and no environment variable
// is read.

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "json/JsonFields.hpp"
#include "json/JsonValue.hpp"
#include "library/Account.hpp"
#include "library/DesktopAccountReply.hpp"
#include "library/DesktopServices.hpp"
#include "library/FileSystem.hpp"
#include "library/InstanceLinkBootstrap.hpp"
#include "library/SecretStore.hpp"
#include "library/SystemHttpTransport.hpp"
#include "library/UserHome.hpp"

namespace {

using orvo::library::JsonValue;

// Bounds the request twice, while reading it and again as the parser's limit, and also bounds the
// parse of the held session's text.
constexpr std::size_t kRequestBytes = 65536;
constexpr std::size_t kChunkBytes = 4096;
// Statuses 2 and 3 end the process without a reply line; 0 and 1 come after one has been handed to
// writeReply.
constexpr int kRefused = 2;
constexpr int kRootUnusable = 3;

// False as soon as more than the bound arrived: the rest is never read.
bool readRequest(std::string& text) {
  char chunk[kChunkBytes];
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(chunk, static_cast<std::size_t>(n));
    // Tested after the append, so exactly 65536 bytes pass, and the text can grow to at most 65536
    // + 4096 = 69632 bytes before the refusal.
    if (text.size() > kRequestBytes) return false;
  }
}

// A write to a pipe may take only part of the line, so the loop resumes at the first unsent byte.
// If output fails it gives up silently, and the exit status still tells the outcome.
void writeReply(const JsonValue& reply) {
  const std::string line = orvo::library::toJsonText(reply) + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Commands handled by the chain in run. "read" has no branch there: it goes straight to reading
// the session back.
bool isOwnCommand(const std::string& op) {
  return op == "read" || op == "adopt" || op == "bearer" || op == "disconnect" || op == "remember" ||
         op == "clear" || op == "retry-revocations";
}

// Commands answered as a whole by desktopAccountReply, with a reply of its own shape.
bool isConsumerCommand(const std::string& op) {
  return op == "consumer-read" || op == "consumer-bearer" || op == "consumer-refresh" || op == "consumer-check" ||
         op == "consumer-metadata-key";
}

// lstat does not follow a link, so a root that is itself a symbolic link fails S_ISDIR. Any group
// or other permission bit refuses: 0700 passes, 0750 leaves 050 after the mask and fails.
bool rootIsPrivate(const std::string& root) {
  struct stat st {};
  return ::lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The reply's copy of custody: the tokens stay in custody and are never printed.
JsonValue withoutTokens(const JsonValue& record) {
  JsonValue::Map members = record.objectValue();
  members.erase("access");
  members.erase("refresh");
  return JsonValue::makeObject(std::move(members));
}

int run(int argc) {
  using namespace orvo::library;
  // Any command line argument is refused; the request comes from standard input alone.
  if (argc > 1) return kRefused;
  std::string text;
  if (!readRequest(text)) return kRefused;
  JsonValue request;
  std::string parseError;
  if (!parseJsonText(text, request, parseError, kRequestBytes) || !isObject(request)) return kRefused;
  // A missing op becomes the empty string, which matches no command and is refused below.
  const std::string op = stringField(request, "op").value_or("");
  // Neither looks at the library root or builds an account.
  if (op == "consumer-library-get" || op == "instance-link-bootstrap") {
    JsonValue reply;
    if (op == "instance-link-bootstrap") {
      reply = instanceLinkBootstrapReply(userHomeFolder());
    } else if (const JsonValue* command = field(request, "command"); isObject(command)) {
      reply = desktopLibraryGetReply(userHomeFolder(), *command);
    } else {
      reply = JObj().set("error", jstr("invalid-call")).set("ok", JsonValue::makeBool(false)).json();
    }
    writeReply(reply);
    return boolField(reply, "ok").value_or(false) ? 0 : 1;
  }
  // Decided before the root is looked at, so an unknown op gives status 2 even when the root is
  // unusable.
  if (!isOwnCommand(op) && !isConsumerCommand(op)) return kRefused;

  const std::string root = defaultLibraryRoot();
  // The account's lock file is placed under this root, so its owner and mode are checked before
  // any account is built.
  if (root.empty() || !rootIsPrivate(root)) return kRootUnusable;
  AccountConfig config;
  config.clientId = "orvo-studio-native";
  config.lockPath = fs::join(root, "account.lock");
  const std::shared_ptr<SecretStore> secrets = makeKeychainSecretStore("com.orvoaudio.desktop.account");
  auto account = std::make_unique<Account>(std::move(config), makeSystemHttpTransport(), secrets, nullptr);
  account->start();

  if (isConsumerCommand(op)) {
    const JsonValue consumerReply = desktopAccountReply(*account, *secrets, request);
    // The account is destroyed before the reply goes out, so its teardown is over by the time the
    // caller sees an answer.
    account.reset();
    writeReply(consumerReply);
    return boolField(consumerReply, "ok").value_or(false) ? 0 : 1;
  }

  bool ok = true;
  std::string error;
  const std::string expected = stringField(request, "expectedSessionId").value_or("");
  // The id the final read will ask for. It starts as the caller's id, and adopt replaces it with
  // the id custody then holds.
  std::string heldId = expected;
  // A store already in error after start keeps every command from running.
  if (!secrets->lastError().empty()) {
    error = "protected-custody-unavailable";
    ok = false;
  } else if (op == "adopt") {
    const JsonValue* handed = field(request, "session");
    const bool onlyIfEmpty = boolField(request, "onlyIfEmpty").value_or(false);
    ok = handed && account->adoptProtectedSession(toJsonText(*handed), expected, onlyIfEmpty, error, &heldId);
  } else if (op == "retry-revocations") {
    // Nothing from this call feeds ok or error; only a store error found below can fail the
    // command.
    account->retryPendingRevocation(2);
  } else if (op == "bearer") {
    // The token is asked for only to learn the result. It is dropped here, and the session in the
    // reply carries no tokens either.
    std::string token;
    const int result = account->bearerFor(std::string(), token, expected);
    token.clear();
    if (result != 0) {
      error = result == 1 ? "signed-out" : result == 2 ? "offline" : "account-unavailable";
      ok = false;
    }
  } else if (op == "disconnect") {
    // Only a false return fails the command. The two cases after it set an error text but leave ok
    // true, so a caller must read ok, not the mere presence of an error.
    if (!account->signOut(expected)) {
      error = "account-changed-or-custody-unavailable";
      ok = false;
    } else if (account->revocationsRefusedAtSignOut() > 0) {
      // Signed out all the same; the service refused for good to revoke this session's tokens, which
      // stay live until they expire.
      error = "tokens-not-revoked";
    } else if (account->revocationsDroppedAtSignOut() > 0) {
      // Signed out all the same; the caller learns that some older tokens will never be revoked.
      error = "oldest-revocations-dropped";
    }
  } else if (op == "remember") {
    const JsonValue* details = field(request, "account");
    if (!details || !account->rememberAccount(toJsonText(*details), expected)) {
      error = "account-changed";
      ok = false;
    }
  } else if (op == "clear") {
    if (!account->clearProtectedSession(expected)) {
      error = "account-changed";
      ok = false;
    }
  }

  std::string sessionText;
  if (op != "retry-revocations") {
    std::string readError;
    // "read" accepts whatever session is held. The other commands name the id they worked on, so a
    // session swapped in meanwhile by another process is reported as an error, not returned as
    // theirs.
    sessionText = account->protectedSession(op == "read" ? std::nullopt : std::optional<std::string>(heldId),
                                            &readError);
    if (!readError.empty()) {
      error = readError;
      ok = false;
    } else if (ok && (op == "adopt" || op == "bearer" || op == "remember") && sessionText.empty()) {
      // These three commands promise a held session, so an empty read fails them; after read,
      // disconnect or clear an empty result is a normal answer.
      error = "account-changed-or-custody-unavailable";
      ok = false;
    }
  }
  // Tested last so that a store failure in any step above replaces a more specific error text.
  if (!secrets->lastError().empty()) {
    error = "protected-custody-unavailable";
    ok = false;
  }
  JsonValue session;
  if (!sessionText.empty()) {
    JsonValue parsed;
    std::string sessionError;
    if (parseJsonText(sessionText, parsed, sessionError, kRequestBytes)) {
      session = withoutTokens(parsed);
    } else if (error.empty()) {
      error = sessionError;
    }
  }
  // As for the consumer commands, the account is gone before the reply is written.
  account.reset();

  JObj reply;
  reply.set("ok", JsonValue::makeBool(ok));
  reply.set("error", error.empty() ? JsonValue() : jstr(error));
  reply.set("session", session);
  writeReply(reply.json());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char**) { return run(argc); }
