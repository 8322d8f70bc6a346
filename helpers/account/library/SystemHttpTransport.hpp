#pragma once

#include <memory>
#include <string>

#include "library/HttpTransport.hpp"

namespace orvo::library {

// libcurl, one easy handle and one connection per send: no redirect followed, no cookie, cache,
// netrc, HSTS or alt-svc state, no proxy, no answer to an HTTP authentication challenge, a client
// certificate request failing the exchange, and server trust evaluated the ordinary way.
class SystemHttpTransport : public HttpTransport {
public:
  SystemHttpTransport();
  // Trusts the certificates of `caFile` in place of the system store (the tests' own authority).
  explicit SystemHttpTransport(std::string caFile);
  HttpResponse send(const HttpRequest& request) override;

private:
  std::string caFile_;
};

std::shared_ptr<HttpTransport> makeSystemHttpTransport();

}  // namespace orvo::library
