/*
 * Gives each test its own user session and program copy, both built in SetUp from what the derived
 * fixture's programPath and homeInDatabase return. A test plants files with putItem, runs the
 * program through send and checks the outcome with reply. The helpers that reach the user or the
 * program dereference pointers set in SetUp, so they work only once it has passed those steps.
 */
#pragma once

// A throwaway user with a copy of one built account helper, the paths of its custody and the
// requests the tests send it.

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#include "../AccountFixtures.hpp"
#include "ProgramRun.hpp"
#include "json/JsonFields.hpp"
#include "json/JsonValue.hpp"

namespace orvo::testing {

inline constexpr const char* kKeychainService = "com.orvoaudio.desktop.account";
inline constexpr const char* kRootFolders = "Library/Application Support/Orvo/Library";

class AccountProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string why = throwawayUserUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    // Made here and not in a constructor, so that the virtual calls reach the derived fixture's
    // overrides.
    user_ = std::make_unique<ThrowawayUserSession>(homeInDatabase());
    ASSERT_TRUE(user_->ready());
    program_ = std::make_unique<ProgramCopy>(programPath());
  }

  virtual std::string programPath() const = 0;
  virtual bool homeInDatabase() const { return true; }
  const ThrowawayUserSession& session() const { return *user_; }
  // The issuer the program's sessions must carry.
  virtual std::string origin() const = 0;

  const ThrowawayUser& user() const { return user_->user(); }
  std::string home() const { return user().home; }
  std::string root() const { return home() + "/" + kRootFolders; }
  std::string storeFolder() const { return home() + "/Library/Keychains/" + kKeychainService; }
  std::string itemPath(const std::string& name) const { return storeFolder() + "/" + name; }
  // Empty optional when the file cannot be opened, which keeps a missing item apart from an empty
  // one.
  std::optional<std::string> item(const std::string& name) const { return readFileBytes(itemPath(name)); }
  void putItem(const std::string& name, const std::string& text, unsigned mode = 0600) {
    // The folders come first because writeUserFile creates only the file. This relative path has
    // to stay in step with storeFolder().
    makeUserFolders(user(), std::string("Library/Keychains/") + kKeychainService);
    writeUserFile(user(), itemPath(name), text, mode);
  }

  ProgramOutcome send(const std::string& request, const ProgramOptions& options = {}) const {
    return runProgram(*user_, program_->path(), request, options);
  }

  // A held record of the program's service and client.
  RecordFields held(int seed, const std::string& sessionId) const {
    RecordFields fields;
    fields.access = platformToken(seed);
    // A record uses two neighbouring seeds: held(4, ...) takes 4 and 5, held(5, ...) takes 5 and
    // 6. Records that should share no seed need seeds two apart.
    fields.refresh = platformToken(seed + 1);
    fields.issuer = origin();
    fields.sessionId = sessionId;
    return fields;
  }

  // The reply of one run: exactly one line, parsed.
  static library::JsonValue reply(const ProgramOutcome& outcome) {
    library::JsonValue value;
    std::string error;
    // The first newline must also be the last character: "{}\n" passes, "{}\n{}\n" does not.
    EXPECT_TRUE(!outcome.out.empty() && outcome.out.back() == '\n' &&
                outcome.out.find('\n') == outcome.out.size() - 1)
        << outcome.out;
    // Still reached after a failed check above. With empty output the length wraps to the largest
    // value and substr yields "", so nothing is thrown.
    EXPECT_TRUE(library::parseJsonText(outcome.out.substr(0, outcome.out.size() - 1), value, error, 1 << 20)) << error;
    EXPECT_EQ(outcome.err, "");
    return value;
  }

  // The custody record as the reply shows it: without its tokens.
  static std::string withoutTokens(const std::string& record) {
    library::JsonValue value;
    std::string error;
    // The fallback text is not JSON, so it cannot equal a session object in a comparison.
    if (!library::parseJsonText(record, value, error, 1 << 20)) return "unparsable record";
    library::JsonValue::Map members = value.objectValue();
    members.erase("access");
    members.erase("refresh");
    return library::toJsonText(library::JsonValue::makeObject(std::move(members)));
  }

  // `session` is pasted in as raw JSON and `error` is quoted without escaping. ownReply(nullptr,
  // true, "null") gives {"error":null,"ok":true,"session":null} and a newline.
  static std::string ownReply(const char* error, bool ok, const std::string& session) {
    return std::string("{\"error\":") + (error ? std::string("\"") + error + "\"" : "null") +
           ",\"ok\":" + (ok ? "true" : "false") + ",\"session\":" + session + "}\n";
  }

private:
  std::unique_ptr<ThrowawayUserSession> user_;
  std::unique_ptr<ProgramCopy> program_;
};

}  // namespace orvo::testing
