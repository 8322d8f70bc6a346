#pragma once

// The consumer commands: a program without a session of its own borrows the one in custody. It is
// given a view, a bearer token or the metadata key, never the refresh token.

#include "json/JsonValue.hpp"
#include "library/Account.hpp"
#include "library/SecretStore.hpp"

namespace orvo::library {

// "consumer-read", "consumer-bearer", "consumer-refresh", "consumer-check" and
// "consumer-metadata-key" on a started account and the store it uses; always a reply object.
JsonValue desktopAccountReply(Account& account, SecretStore& secrets, const JsonValue& request);

}  // namespace orvo::library
