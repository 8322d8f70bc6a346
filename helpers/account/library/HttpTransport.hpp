#pragma once

// The one narrow road of the account helper to the account service: a blocking `send` whose every
// outcome is in the response fields.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvo::library {

struct HttpRequest {
  std::string method;
  // Absolute, scheme exactly "https" or "http".
  std::string url;
  // Applied in order; a later pair of the same name replaces an earlier one.
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty: no body is attached.
  std::string body;
  std::uint64_t maxBytes = 4194304;
  // The idle limit; the whole exchange may take twice as long (an hour with downloadPath).
  double timeoutSeconds = 30;
  // When not empty, a 2xx body goes into this new file (0600) instead of memory.
  std::string downloadPath;
  // After each accepted chunk: bytes accepted so far, announced length or -1.
  std::function<void(std::uint64_t received, std::int64_t expected)> onProgress;
  // Owned by the caller, set by it to stop the transfer; only read here.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  // 0 when no HTTP response arrived.
  int status = 0;
  // Names lower-cased.
  std::map<std::string, std::string> headers;
  std::string body;
  std::uint64_t bytesReceived = 0;
  std::string downloadSha256;
  // No usable answer: a refused URL or a transfer error the transport did not cause itself.
  bool failed = false;
  bool cancelled = false;
  bool tooLarge = false;
  // A redirect arrived and is the final answer: it was not followed.
  bool redirectRefused = false;
  // The transport's own failure; with `failed` false it reports a download-file failure.
  std::string error;
};

class HttpTransport {
public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

}  // namespace orvo::library
