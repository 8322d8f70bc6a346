/*
 * Serves HTTP/1.1 from a thread that the constructor starts once the listener is bound and the
 * destructor joins. The run() loop accepts a connection and hands it to serve(), which reads the
 * request, records it, picks an answer by the number of requests so far and writes it out. The
 * mutex guards what the test's thread and the server thread share: the stop flag, the script, the
 * recorded requests and the connection count. Waits for connections and request bytes are cut into
 * slices of 20 ms with a look at the stop flag between them.
 */
#include "LoopbackHttpServer.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvo::testing {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass as they are.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A status outside the list still gets a well-formed status line, such as "HTTP/1.1 503 Status".
const char* reasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// A key and a self-signed certificate for 127.0.0.1, written as PEM files.
SSL_CTX* makeServerContext(const std::string& folder, std::string& caFile) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* cert = X509_new();
  if (!key || !cert) std::abort();
  // The version field counts from zero: 2 means version 3, which extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name and the key signs its own certificate, so this one file
  // can serve clients as their CA.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // The URL holds an address, so the name to match has to be an IP entry, not a DNS one.
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    if (!ext) std::abort();
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
  }
  // Signing comes after every field and extension is set, since the signature covers them all.
  if (X509_sign(cert, key, EVP_sha256()) == 0) std::abort();

  caFile = folder + "/ca.pem";
  FILE* out = std::fopen(caFile.c_str(), "w");
  if (!out) std::abort();
  PEM_write_X509(out, cert);
  std::fclose(out);

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate(context, cert) != 1 || SSL_CTX_use_PrivateKey(context, key) != 1)
    std::abort();
  // The context holds its own references to the certificate and key, so these can go. The context
  // itself belongs to the caller.
  X509_free(cert);
  EVP_PKEY_free(key);
  return context;
}

// One accepted connection, plain or TLS, read and written with a stop-aware deadline.
class Connection {
public:
  // Takes ownership of both handles and releases them in the destructor; ssl is null on a plain
  // connection.
  Connection(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Connection() {
    if (ssl_) {
      // Sent before the socket closes, so a TLS client can tell a finished answer from a cut one.
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }

  // Up to `size` bytes; 0 when the peer closed or nothing came in `waitMs`.
  long readSome(char* buffer, std::size_t size, int waitMs) {
    // TLS may already hold decrypted bytes that poll cannot see on the socket, and waiting for
    // more could then time out with data at hand.
    if (!ssl_ || SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout gives -1, while 0 stands for a closed or failed connection. Callers try again on
      // -1 and give up on 0.
      if (::poll(&p, 1, waitMs) <= 0) return -1;
    }
    if (ssl_) {
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      return n > 0 ? n : 0;
    }
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    return n > 0 ? n : 0;
  }

  bool writeAll(const std::string& bytes) {
    // One call may take only part of the bytes, so each pass continues behind what has gone out.
    std::size_t done = 0;
    while (done < bytes.size()) {
      long n;
      if (ssl_) {
        n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
      } else {
        // The flag turns a vanished client into an error return. SSL_write takes no such flag and
        // relies on the constructor ignoring SIGPIPE.
        n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      }
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Whether the peer is still there, looked at for up to `waitMs`.
  bool peerGone(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return false;
    char byte;
    // MSG_PEEK leaves the byte in the queue; a result of 0 or less means the peer closed or the
    // connection failed.
    return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
  }

private:
  int fd_;
  SSL* ssl_;
};

}  // namespace

std::vector<std::string> ReceivedRequest::values(const std::string& name) const {
  std::vector<std::string> found;
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) found.push_back(v);
  return found;
}

LoopbackHttpServer::LoopbackHttpServer(std::optional<Tls> tls) : tls_(tls) {
  // A client that goes away mid-answer must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  if (tls_) {
    context_ = makeServerContext(folder_.path(), caFile_);
    // SSL_VERIFY_PEER makes the server ask for a certificate, and the callback accepts whatever is
    // sent. A client that sends none still gets through.
    if (tls_->requestClientCertificate)
      SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the context and the listener without taking the lock.
  thread_ = std::thread([this] { run(); });
}

// The order matters: the thread uses the listener and the context until it ends, so both are
// released only after the join.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, or a waiter that has just checked the flag could miss the wake-up.
    stop_ = true;
  }
  stopped_.notify_all();
  thread_.join();
  ::close(listener_);
  if (context_) SSL_CTX_free(context_);
}

void LoopbackHttpServer::script(std::vector<ScriptedAnswer> answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackHttpServer::received() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can look through it while the server thread adds more.
  return received_;
}

int LoopbackHttpServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// True when the delay has passed, false as soon as a stop is asked for. A delay of zero just reads
// the flag.
bool LoopbackHttpServer::waitOrStop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, delay, [this] { return stop_; });
}

void LoopbackHttpServer::run() {
  while (waitOrStop(std::chrono::milliseconds(0))) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Counted before the TLS handshake, so a client that rejects the certificate shows up here
      // but not in received().
      ++connections_;
    }
    serve(fd);
  }
}

void LoopbackHttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  if (context_) {
    ssl = SSL_new(context_);
    SSL_set_fd(ssl, fd);
    // Bounds each receive at five seconds, so a client that connects and stays silent cannot hold
    // SSL_accept for good.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (SSL_accept(ssl) != 1) {
      // OpenSSL keeps errors in a queue per thread, so what is left here would still be there for
      // the next connection.
      ERR_clear_error();
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  Connection connection(fd, ssl);

  // The request: its head, then as many body bytes as it announces.
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buffer[16384];
  for (int waited = 0; headEnd == std::string::npos; waited += 20) {
    if (waited > 5000 || !waitOrStop(std::chrono::milliseconds(0))) return;
    const long n = connection.readSome(buffer, sizeof buffer, 20);
    if (n == 0) return;
    if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
    // Searches all the data again, because the blank line may be split between two reads.
    headEnd = data.find("\r\n\r\n");
  }
  ReceivedRequest request;
  std::size_t lineStart = 0;
  std::size_t lineEnd = data.find("\r\n");
  const std::string requestLine = data.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  std::size_t contentLength = 0;
  // The last header's line break is also the start of the blank line, so lineEnd reaches headEnd
  // and the next start, headEnd + 2, ends the loop. A request without headers skips it for the
  // same reason.
  for (lineStart = lineEnd + 2; lineStart < headEnd; lineStart = lineEnd + 2) {
    lineEnd = data.find("\r\n", lineStart);
    const std::string line = data.substr(lineStart, lineEnd - lineStart);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
    if (lower(line.substr(0, colon)) == "content-length") contentLength = std::strtoull(value.c_str(), nullptr, 10);
  }
  // A read may run past the head, so the start of the body can already be here.
  request.body = data.substr(headEnd + 4);
  for (int waited = 0; request.body.size() < contentLength; waited += 20) {
    if (waited > 5000 || !waitOrStop(std::chrono::milliseconds(0))) return;
    const long n = connection.readSome(buffer, sizeof buffer, 20);
    if (n == 0) return;
    if (n > 0) request.body.append(buffer, static_cast<std::size_t>(n));
  }

  ScriptedAnswer answer;
  {
    std::lock_guard lock(mutex_);
    // The index is the count of earlier requests, capped at the last answer: with two answers,
    // three requests use 0, 1 and 1. The count runs on across script() calls, so a script set
    // after three requests starts at index 3 or its last answer.
    if (!answers_.empty()) answer = answers_[std::min(received_.size(), answers_.size() - 1)];
    // Recorded before anything is sent, so a client that has its answer finds its request in
    // received().
    received_.push_back(std::move(request));
  }
  if (answer.neverAnswer) {
    while (waitOrStop(std::chrono::milliseconds(0)) && !connection.peerGone(20)) {
    }
    return;
  }

  std::uint64_t total = 0;
  for (const auto& chunk : answer.chunks) total += chunk.size();
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonOf(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  if (answer.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Content-Length: " + std::to_string(answer.announcedLength.value_or(total)) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!connection.writeAll(head)) return;
  for (std::size_t i = 0; i < answer.chunks.size(); ++i) {
    if (i > 0 && answer.chunkDelay.count() > 0 && !waitOrStop(answer.chunkDelay)) return;
    const std::string& chunk = answer.chunks[i];
    // A chunk of size zero would end a chunked body early. An empty entry therefore sends nothing,
    // though its delay has been waited for.
    if (chunk.empty()) continue;
    if (answer.chunked) {
      char size[32];
      // Chunk sizes are in hex: 26 bytes are announced as 1a.
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      if (!connection.writeAll(size + chunk + "\r\n")) return;
    } else if (!connection.writeAll(chunk)) {
      return;
    }
  }
  // The zero chunk marks a complete body; the early returns above leave it out, so the client sees
  // a cut one.
  if (answer.chunked) connection.writeAll("0\r\n\r\n");
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind picks a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  // Bound but never listening: a connection to it is refused.
  const int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

}  // namespace orvo::testing
