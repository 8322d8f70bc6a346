#include "library/Account.hpp"

namespace orvo::library {

// The token operations answer their failure until they are built: nothing is handed out or ended.

int Account::bearerFor(const std::string&, std::string& token, std::optional<std::string>) {
  token.clear();
  return 3;
}

int Account::bearer(std::string& token) { return bearerFor(std::string(), token, std::nullopt); }

bool Account::stillAuthorizes(const std::string&, const std::string&) { return false; }

int Account::refreshAfterUnauthorized(const std::string&, std::string& token) {
  token.clear();
  return 3;
}

bool Account::signOut(std::optional<std::string>) { return false; }

std::string Account::selectedSessionId() { return {}; }

}  // namespace orvo::library
