/*
 * Performs one HTTP exchange with libcurl and turns each outcome into response fields. `send` sets
 * up an easy handle, drives it through a multi handle in short slices, and between slices looks at
 * the caller's cancel flag and the idle limit. libcurl's callbacks run inside that loop and share
 * one Exchange with it: headers decide the status and where the body goes, data is then counted
 * and stored. After the handles are released, `complete` closes the download and settles the error
 * fields.
 */
#include "library/SystemHttpTransport.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include "library/CryptoUtilities.hpp"

namespace orvo::library {

namespace {

using Clock = std::chrono::steady_clock;

// The wait is cut into slices after which the caller's flag and the idle limit are looked at.
constexpr int kSliceMs = 50;

// The static runs the global initialisation once, even with several threads calling; a failure is
// remembered and not tried again.
bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool schemeAccepted(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string_view scheme = std::string_view(url).substr(0, colon);
  if (scheme != "https" && scheme != "http") return false;
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  const bool ok = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  return ok;
}

// One exchange: what the callbacks share with the waiting loop.
struct Exchange {
  Exchange(const HttpRequest& request, HttpResponse& response) : request(request), response(response) {}

  // References, not copies: both objects must outlive the exchange, as they do within `send`.
  const HttpRequest& request;
  HttpResponse& response;
  // Open only while a 2xx answer is being written to the download path; -1 otherwise.
  int fd = -1;
  std::unique_ptr<Sha256> hash;
  std::int64_t expected = -1;
  bool streaming = false;
  // The transport itself stopped the transfer: its error is no network failure.
  bool cancelledByUs = false;
  // Moved on by the callbacks and compared with the idle limit by the loop. Both run on the
  // calling thread, so no lock is needed.
  Clock::time_point lastActivity = Clock::now();
  curl_off_t lastUploaded = 0;

  bool cancelRequested() const { return request.cancel && request.cancel->load(); }

  // The end of a final answer's headers: refuse an announced body that is too large, and open the
  // download file for a 2xx answer.
  bool headersComplete() {
    const int status = response.status;
    if (status >= 300 && status <= 399 && response.headers.count("location")) response.redirectRefused = true;
    expected = -1;
    const auto length = response.headers.find("content-length");
    // At most 18 digits always fit a signed 64-bit number, so stoll cannot throw. Beside a
    // transfer-encoding header the length is ignored and stays -1.
    if (length != response.headers.end() && !response.headers.count("transfer-encoding") && !length->second.empty() &&
        length->second.size() <= 18 && length->second.find_first_not_of("0123456789") == std::string::npos)
      expected = std::stoll(length->second);
    // Stops before any body byte is taken: with the default limit, 4194304 announced bytes pass
    // and 4194305 do not.
    if (expected >= 0 && static_cast<std::uint64_t>(expected) > request.maxBytes) {
      response.tooLarge = true;
      cancelledByUs = true;
      return false;
    }
    if (request.downloadPath.empty()) {
      streaming = false;
      return true;
    }
    // An error answer to a download is kept in memory, so its text is in `body` and no file is
    // made.
    streaming = status >= 200 && status <= 299;
    if (!streaming) return true;
    // O_EXCL refuses a path that already exists, so nothing is overwritten.
    fd = ::open(request.downloadPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      response.error = "could not create the download file";
      cancelledByUs = true;
      return false;
    }
    hash = std::make_unique<Sha256>();
    return true;
  }

  bool accept(const char* data, std::size_t length) {
    // One curl_multi_perform may deliver many chunks, so the flag is read here as well as in the
    // loop.
    if (cancelRequested()) {
      response.cancelled = true;
      cancelledByUs = true;
      return false;
    }
    // Catches a body whose length was not announced. The chunk that would pass the limit is
    // dropped whole.
    if (response.bytesReceived + length > request.maxBytes) {
      response.tooLarge = true;
      cancelledByUs = true;
      return false;
    }
    if (streaming) {
      std::size_t done = 0;
      while (done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          response.error = "could not write the download file";
          cancelledByUs = true;
          return false;
        }
        // Only the bytes just written are hashed, so the digest matches the file even after
        // partial writes.
        hash->update(data + done, static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
      }
    } else {
      response.body.append(data, length);
    }
    response.bytesReceived += length;
    if (request.onProgress) request.onProgress(response.bytesReceived, expected);
    return true;
  }

  void complete(CURLcode result) {
    // Every way out of the loop comes here, so the descriptor is closed after failed transfers
    // too. A failed flush is reported only when the transfer itself succeeded.
    if (fd >= 0) {
      const bool flushed = ::fsync(fd) == 0;
      if (result == CURLE_OK && !flushed) response.error = "could not flush the download file";
      ::close(fd);
      fd = -1;
    }
    if (hash) {
      response.downloadSha256 = hash->finishHex();
      hash.reset();
    }
    // When a callback stops the transfer, libcurl reports an error as well; the flag keeps that
    // from being taken for a network failure.
    if (result != CURLE_OK && !cancelledByUs) {
      response.failed = true;
      if (response.error.empty())
        response.error =
            result == CURLE_OPERATION_TIMEDOUT ? "the request timed out" : "the network is unavailable";
    }
    if (response.cancelled || response.tooLarge) response.failed = false;
  }
};

// libcurl calls this once for each complete header line. Returning anything but the length given
// aborts the transfer, which is how a refusal by headersComplete takes effect.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  x.lastActivity = Clock::now();
  std::string_view line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer (an interim 1xx one comes first at times): it starts from no headers.
    const auto space = line.find(' ');
    x.response.status = 0;
    x.response.headers.clear();
    if (space != std::string_view::npos) {
      int status = 0;
      // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 4, 40,
      // then 404.
      for (std::size_t i = space + 1; i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
        status = status * 10 + (line[i] - '0');
      x.response.status = status;
    }
    return length;
  }
  // The empty line ends a header block. After an interim 1xx answer the final one is still to
  // come, so nothing is decided yet.
  if (line.empty()) {
    if (x.response.status >= 100 && x.response.status <= 199) return length;
    return x.headersComplete() ? length : 0;
  }
  const auto colon = line.find(':');
  // Lines without a colon and continuation lines are passed over without ending the transfer.
  if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') return length;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // A repeated header keeps only its last value. Lower-case names let headersComplete look them up
  // directly.
  x.response.headers[lowerCase(line.substr(0, colon))] = std::string(value);
  return length;
}

std::size_t onData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  x.lastActivity = Clock::now();
  return x.accept(buffer, length) ? length : 0;
}

// Returns 0 because any other value would abort; cancelling is left to the loop and to `accept`.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& x = *static_cast<Exchange*>(user);
  // Bytes going out count as activity too: a large body being sent is not an idle exchange.
  if (uploaded != x.lastUploaded) {
    x.lastUploaded = uploaded;
    x.lastActivity = Clock::now();
  }
  return 0;
}

// A server that asks for a client certificate fails the handshake: the helper has none to offer and
// answers no challenge but the server's trust.
int refuseClientCertificate(SSL*, void*) { return 0; }

// The pointer is an SSL_CTX only when libcurl uses OpenSSL as its TLS library.
CURLcode onSslContext(CURL*, void* context, void*) {
  SSL_CTX_set_cert_cb(static_cast<SSL_CTX*>(context), refuseClientCertificate, nullptr);
  return CURLE_OK;
}

// The caller's pairs, a later one replacing an earlier of the same name; then the headers libcurl
// would add of its own taken out again.
curl_slist* headerList(const HttpRequest& request) {
  std::vector<std::pair<std::string, std::string>> merged;
  for (const auto& [name, value] : request.headers) {
    const std::string key = lowerCase(name);
    auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return lowerCase(p.first) == key; });
    if (it == merged.end()) {
      merged.emplace_back(name, value);
    } else {
      // The replaced pair keeps its place and the spelling of its first name.
      it->second = value;
    }
  }
  const auto given = [&](std::string_view name) {
    return std::any_of(merged.begin(), merged.end(), [&](const auto& p) { return lowerCase(p.first) == name; });
  };
  curl_slist* list = nullptr;
  const auto add = [&](const std::string& line) {
    // A failed append returns null; the old list is kept so that it can still be freed.
    if (curl_slist* grown = curl_slist_append(list, line.c_str())) list = grown;
  };
  // In libcurl's syntax "Name;" sends a header with an empty value, whereas "Name:" would remove
  // it.
  for (const auto& [name, value] : merged) add(value.empty() ? name + ";" : name + ": " + value);
  // A bare "accept:" suppresses libcurl's default. Without this a body would be labelled as form
  // data, and a large one could wait for a 100 answer.
  for (const char* own : {"accept", "content-type", "expect"})
    if (!given(own)) add(std::string(own) + ":");
  return list;
}

}  // namespace

SystemHttpTransport::SystemHttpTransport() = default;

SystemHttpTransport::SystemHttpTransport(std::string caFile) : caFile_(std::move(caFile)) {}

HttpResponse SystemHttpTransport::send(const HttpRequest& request) {
  HttpResponse response;
  if (!schemeAccepted(request.url)) {
    response.failed = true;
    response.error = "invalid request URL";
    return response;
  }
  if (!curlReady()) {
    response.failed = true;
    response.error = "the network is unavailable";
    return response;
  }
  Exchange x(request, response);
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = headerList(request);
  // Either handle may be missing, so each is released on its own; freeing a null header list does
  // nothing.
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    response.failed = true;
    response.error = "the network is unavailable";
    return response;
  }

  // With 30 seconds: 30000 ms to connect, 60000 ms for the whole exchange, or 3600000 ms for a
  // download. The idle limit is applied separately in the loop.
  const long timeoutMs = static_cast<long>(request.timeoutSeconds * 1000);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect therefore ends the exchange as its final answer, and headersComplete marks it.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // An ephemeral session: its own connection, and no state read from or left in any file.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Empty, not unset: libcurl would otherwise take a proxy from the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.downloadPath.empty() ? 2 * timeoutMs : 3600L * 1000);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host name.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
  // Without a file of its own the transport keeps libcurl's default certificate authorities.
  if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &x);
  if (!request.body.empty()) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
    // request.body must stay unchanged until the handle is released.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (request.method == "HEAD") {
    // Naming HEAD as a custom method would leave libcurl waiting for a body that never comes.
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (!(request.method.empty() || (request.method == "GET" && request.body.empty()) ||
               (request.method == "POST" && !request.body.empty()))) {
    // Only combinations libcurl would not choose by itself are named: a PUT, say, a POST without a
    // body or a GET with one.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode result = CURLE_OK;
  curl_multi_add_handle(multi, easy);
  const auto idleLimit = std::chrono::duration<double>(request.timeoutSeconds);
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      // Not marked as the transport's own stop, so `complete` reports it as an unavailable
      // network.
      result = CURLE_FAILED_INIT;
      break;
    }
    bool finished = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        finished = true;
      }
    }
    // Checked before the cancel flag, so a transfer that has finished keeps its result even if the
    // caller cancels late.
    if (finished) break;
    // Returns early when a socket is ready; on a quiet connection the checks below still run about
    // every 50 ms.
    curl_multi_poll(multi, nullptr, 0, kSliceMs, nullptr);
    if (x.cancelRequested() && !x.cancelledByUs) {
      response.cancelled = true;
      x.cancelledByUs = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (Clock::now() - x.lastActivity > idleLimit) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
  }
  // The easy handle leaves the multi handle before either is cleaned up, and the header list is
  // freed only after the handle that uses it.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  // Called last, when no callback can run any more and write to the closed file.
  x.complete(result);
  return response;
}

std::shared_ptr<HttpTransport> makeSystemHttpTransport() { return std::make_shared<SystemHttpTransport>(); }

}  // namespace orvo::library
