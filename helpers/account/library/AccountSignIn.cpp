#include "library/Account.hpp"

namespace orvo::library {

// The device sign-in answers its failure until it is built: no request is sent, nothing changes.

bool Account::startSignIn(std::string& error) {
  error = "internal";
  return false;
}

void Account::cancelSignIn() {}

void Account::setUser(const std::string&, const std::optional<std::string>&, const std::string&) {}

}  // namespace orvo::library
