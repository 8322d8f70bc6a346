/*
 * Checks the sandbox profile text built for a home folder, without applying it. The text is
 * compared in three ways: whole against a fixed string, through the quoting function alone, and
 * decoded back into its path literals by a small reader that also checks the parentheses. The last
 * test changes HOME for the whole process while it builds the current user's profile, then puts it
 * back.
 */
#include "plugin/guard/Guard.hpp"
#include "plugin/guard/RulePlan.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using orvo_helper_guard::profileFor;

TEST(GuardProfile, PlainHomeGivesTheWholeProfileByteForByte) {
  const std::string expected =
      "(version 1)(allow default)(deny file-read* file-write* (subpath \"/Volumes\")"
      " (subpath \"/Users/ann/Desktop\") (subpath \"/Users/ann/Documents\")"
      " (subpath \"/Users/ann/Downloads\") (subpath \"/Users/ann/Movies\")"
      " (subpath \"/Users/ann/Music\") (subpath \"/Users/ann/Pictures\")"
      " (subpath \"/Users/ann/Public\") (subpath \"/Users/ann/Library/Mobile Documents\")"
      " (subpath \"/Users/ann/Library/CloudStorage\") (subpath \"/Users/ann/Library/Mail\")"
      " (subpath \"/Users/ann/Library/Messages\") (subpath \"/Users/ann/Library/Safari\")"
      " (subpath \"/Users/ann/Library/Calendars\") (subpath \"/Users/ann/Library/Reminders\")"
      " (subpath \"/Users/ann/Library/HomeKit\")"
      " (subpath \"/Users/ann/Library/Application Support/AddressBook\")"
      " (subpath \"/Users/ann/Library/Application Support/CallHistoryDB\")"
      ")(deny appleevent-send)(deny device-camera)(deny device-microphone)"
      "(deny network-outbound (remote ip))";
  EXPECT_EQ(profileFor("/Users/ann"), expected);
}

TEST(GuardProfile, QuotedEscapesOnlyBackslashAndDoubleQuote) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A backslash followed by a quote grows from two characters to six: each gets its own backslash,
  // and the quotes go around them.
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"/Users/ann", "\"/Users/ann\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\\\"", "\"\\\\\\\"\""},
      // Control bytes and non-ASCII bytes are copied as they are.
      {std::string("t\tn\n\x01\xc3\xa9\xff", 8), std::string("\"t\tn\n\x01\xc3\xa9\xff\"", 10)},
  };
  for (const auto& c : cases) EXPECT_EQ(orvo_helper_guard::quoted(c.in), c.out) << c.in;
}

// Reads the profile back as the profile language would: parenthesised forms whose string literals
// end at an unescaped double quote. Gives the decoded literals, or fails on a malformed text.
std::vector<std::string> literalsOf(const std::string& text) {
  std::vector<std::string> literals;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Parentheses inside a literal are never counted, because the inner loop consumes the literal
    // up to its closing quote.
    char c = text[i];
    if (c == '(') ++depth;
    if (c == ')') {
      --depth;
      // Checked at every close, since a text such as ")(" would still end at depth 0.
      EXPECT_GE(depth, 0) << "closes more than it opens at " << i;
    }
    if (c != '"') continue;
    std::string literal;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      // Steps over the backslash so that the character after it is taken as it is; an escaped
      // quote therefore doesn't end the literal.
      if (text[i] == '\\') ++i;
      if (i < text.size()) literal.push_back(text[i]);
    }
    EXPECT_LT(i, text.size()) << "unterminated literal";
    literals.push_back(literal);
  }
  EXPECT_EQ(depth, 0);
  return literals;
}

TEST(GuardProfile, HomeFieldIsUsedAsStoredAndStaysWellFormed) {
  struct Case {
    std::string home;
    std::string firstFolder;  // the Desktop clause's path, as the profile must mean it
  };
  // The home is not normalised: a trailing slash gives a double slash, and an empty home gives
  // "/Desktop".
  const std::vector<Case> cases = {
      {"/Users/a\"b\\c", "/Users/a\"b\\c/Desktop"},
      {"/Users/ann/", "/Users/ann//Desktop"},
      {"", "/Desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    auto literals = literalsOf(profileFor(c.home));
    // "/Volumes" plus 17 personal folders. It must stop the test on a mismatch, because the lines
    // below index into the list.
    ASSERT_EQ(literals.size(), 18u);
    EXPECT_EQ(literals[0], "/Volumes");
    EXPECT_EQ(literals[1], c.firstFolder);
    for (size_t i = 0; i < orvo_helper_guard::kPersonalFolders.size(); ++i)
      EXPECT_EQ(literals[i + 1], c.home + "/" + std::string(orvo_helper_guard::kPersonalFolders[i]));
  }
  // Looks at the raw text, since decoding has already removed the escapes by the time the literals
  // are compared.
  EXPECT_NE(profileFor("/Users/a\"b\\c").find("(subpath \"/Users/a\\\"b\\\\c/Documents\")"),
            std::string::npos);
}

TEST(GuardProfile, CurrentUserComesFromThePasswordDatabaseNeverHome) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because a later password lookup may overwrite the entry.
  const std::string stored = entry->pw_dir;
  const char* saved = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv gave.
  std::string previous = saved != nullptr ? saved : "";
  setenv("HOME", "/elsewhere/not-the-home", 1);
  const std::string text = orvo_helper_guard::profile();
  // An unset HOME is unset again rather than left empty.
  if (saved != nullptr) setenv("HOME", previous.c_str(), 1); else unsetenv("HOME");
  EXPECT_EQ(text, profileFor(stored));
  EXPECT_EQ(text.find("/elsewhere"), std::string::npos);
}

}  // namespace
