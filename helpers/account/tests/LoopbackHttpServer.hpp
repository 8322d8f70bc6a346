#pragma once

// An HTTP server on 127.0.0.1 for the helper's network tests: one thread, one connection at a time,
// each answered from the test's script and closed; every request it received is recorded. Over TLS it
// serves a key and self-signed certificate made at start, whose certificate is the tests' CA file.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TempFolder.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace orvo::testing {

struct ScriptedAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent one after another, `chunkDelay` apart.
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunkDelay{0};
  // Chunked transfer coding: no length is announced, and each chunk arrives as one piece.
  bool chunked = false;
  // Announced in place of the chunks' real total (a length that lies); the connection closes after
  // the chunks either way.
  std::optional<std::uint64_t> announcedLength;
  // Reads the request and never answers, until the client goes or the server stops.
  bool neverAnswer = false;
};

struct ReceivedRequest {
  std::string method;
  std::string target;
  // In the order received, names as written.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Every value sent under the name, compared without regard to case.
  std::vector<std::string> values(const std::string& name) const;
};

class LoopbackHttpServer {
public:
  struct Tls {
    bool requestClientCertificate = false;
  };

  explicit LoopbackHttpServer(std::optional<Tls> tls = std::nullopt);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers are used in order; the last one serves every later request. None: 200 with no body.
  void script(std::vector<ScriptedAnswer> answers);
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  std::vector<ReceivedRequest> received() const;
  int connections() const;
  // The PEM certificate to trust (TLS only).
  const std::string& caFile() const { return caFile_; }

private:
  void run();
  void serve(int fd);
  bool waitOrStop(std::chrono::milliseconds delay);

  TempFolder folder_;
  std::optional<Tls> tls_;
  SSL_CTX* context_ = nullptr;
  std::string caFile_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::vector<ScriptedAnswer> answers_;
  std::vector<ReceivedRequest> received_;
  int connections_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort();

}  // namespace orvo::testing
