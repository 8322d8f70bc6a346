#pragma once

// Stand-ins for a local account when the desktop application holds the session: every operation of
// `DesktopAccount` is answered by the desktop application through a request function (in the system
// its own copy of the helper), and `DesktopMetadataStore` yields its metadata key. Only access tokens
// pass through; a refresh token never does.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json/JsonValue.hpp"
#include "library/Account.hpp"
#include "library/SecretStore.hpp"

namespace orvo::library {

using DesktopRequest = std::function<JsonValue(const JsonValue&)>;

class DesktopAccount : public Account {
public:
  DesktopAccount(DesktopRequest request, std::function<bool()> openSettings);
  ~DesktopAccount() override;

  void start() override;
  void retryPendingRevocation(std::uint64_t count) override;
  AccountView view() override;
  bool startSignIn(std::string& message) override;
  void cancelSignIn() override;
  bool signOut(std::optional<std::string> expectedSessionId) override;
  int bearerFor(const std::string& scope, std::string& token, std::optional<std::string> expectedSessionId) override;
  bool stillAuthorizes(const std::string& token, const std::string& scope) override;
  int refreshAfterUnauthorized(const std::string& rejected, std::string& token) override;
  std::string selectedSessionId() override;
  void setUser(const std::string& userName, const std::optional<std::string>& userHandle,
               const std::string& sessionId) override;

  // The one exchange behind the token operations; result codes as `bearerFor`.
  int fetch(const std::string& op, const std::string& scope, const std::string& rejected,
            std::optional<std::string> expectedSessionId, std::string& token);

private:
  std::optional<std::string> issuedSessionId(const std::string& token);

  DesktopRequest request;
  std::function<bool()> openSettings;
  // The facade's own record of what it handed out, kept apart from the base class's.
  std::mutex bearersMutex;
  std::map<std::string, std::string> handedOut;
};

class DesktopMetadataStore : public SecretStore {
public:
  explicit DesktopMetadataStore(DesktopRequest request);
  // "metadata-key" only: the desktop application's 64-byte key.
  std::optional<std::string> get(const std::string& key) override;
  bool set(const std::string& key, const std::string& value) override;
  bool remove(const std::string& key) override;

private:
  DesktopRequest request;
};

std::shared_ptr<Account> makeDesktopAccount(DesktopRequest request, std::function<bool()> openSettings);
std::shared_ptr<SecretStore> makeDesktopMetadataStore(DesktopRequest request);
std::shared_ptr<SecretStore> makeDesktopMetadataStore();
std::shared_ptr<Account> makeSharedAccount();
// The desktop application's account settings ("orvo://settings/account") through the opener; true
// when it exited 0.
bool openDesktopAccountSettings();

}  // namespace orvo::library
