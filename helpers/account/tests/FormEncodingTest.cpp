/*
 * Checks form encoding, origin extraction, the mapping from a site origin to an API origin, and
 * the shape tests for tokens and base64url text. Each test runs inputs, several of them from a
 * table of input and expected output, through one helper and compares the result exactly. The
 * tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <string>

#include "library/BuiltInValues.hpp"
#include "library/FormEncoding.hpp"

namespace {

using namespace orvo::library;

// The row with a NUL byte passes length 2 to the string constructor, because the plain literal
// form would stop at the NUL and test empty text instead.
TEST(FormEncoding, PercentEncodesEverythingOutsideTheUnreservedSet) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"a b+c/d", "a%20b%2Bc%2Fd"},
      {"\xC3\xA9", "%C3%A9"},
      {"-._~", "-._~"},
      {"AZaz09", "AZaz09"},
      {"=&?#%", "%3D%26%3F%23%25"},
      {std::string("\0\n", 2), "%00%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlEncodeComponent(c.text), c.encoded);
}

TEST(FormEncoding, JoinsPairsInTheirOrder) {
  EXPECT_EQ(formEncode({{"grant_type", "refresh_token"}, {"client_id", "x y"}}),
            "grant_type=refresh_token&client_id=x%20y");
  // A repeated name keeps both pairs and their places, and an empty value still gets its equals
  // sign.
  EXPECT_EQ(formEncode({{"b", "1"}, {"a", ""}, {"b", "2"}}), "b=1&a=&b=2");
  EXPECT_EQ(formEncode({}), "");
}

// An empty origin is the expected answer for a URL with no scheme or with user info before the
// host. A query or fragment ends the host even when no slash comes first.
TEST(FormEncoding, OriginIsSchemeHostAndPortInLowerCase) {
  const struct {
    std::string url;
    std::string origin;
  } cases[] = {
      {"HTTPS://Accounts.Example.COM:8443/Path?q=1#f", "https://accounts.example.com:8443"},
      {"https://example.com?x", "https://example.com"},
      {"https://example.com#x", "https://example.com"},
      {"https://example.com", "https://example.com"},
      {"ftp://Example.com/", "ftp://example.com"},
      {"https://user:pw@example.com/", ""},
      {"https://example.com@evil.test/", ""},
      {"example.com/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.url), c.origin) << c.url;
}

TEST(FormEncoding, OnlyTheBuiltInSiteOriginMapsToTheApiOrigin) {
  const std::string site(kBuiltInSiteOrigin);
  // Trailing slashes are dropped before the comparison, while any real path leaves the input
  // unmapped.
  EXPECT_EQ(platformApiOrigin(site + "//"), kBuiltInApiOrigin);
  EXPECT_EQ(platformApiOrigin(site), kBuiltInApiOrigin);
  EXPECT_EQ(platformApiOrigin("https://staging.example.test///"), "https://staging.example.test");
  EXPECT_EQ(platformApiOrigin(site + "/path"), site + "/path");
  EXPECT_EQ(platformApiOrigin("HTTPS://ORVOAUDIO.COM"), "HTTPS://ORVOAUDIO.COM") << "matched byte for byte";
}

TEST(FormEncoding, PlatformTokensAreAPrefixAndFortyThreeBase64UrlCharacters) {
  const std::string body(43, 'A');
  for (const auto prefix : kPlatformTokenPrefixes) {
    const std::string p(prefix);
    EXPECT_TRUE(isPlatformTokenShape(p + body)) << p;
    // 11 mixed characters plus 32 letters make the required 43.
    EXPECT_TRUE(isPlatformTokenShape(p + "abcXYZ019-_" + std::string(32, 'z'))) << p;
    EXPECT_FALSE(isPlatformTokenShape(p + std::string(42, 'A'))) << p;
    EXPECT_FALSE(isPlatformTokenShape(p + std::string(44, 'A'))) << p;
    // The length is a correct 43 here, so only the last character can cause the refusal.
    EXPECT_FALSE(isPlatformTokenShape(p + std::string(42, 'A') + "=")) << p;
    EXPECT_FALSE(isPlatformTokenShape(p + std::string(42, 'A') + "+")) << p;
  }
  EXPECT_EQ(kPlatformTokenPrefixes[0].size(), 8u);
  EXPECT_EQ(kPlatformTokenPrefixes[1].size(), 4u);
  EXPECT_FALSE(isPlatformTokenShape(body));
  EXPECT_FALSE(isPlatformTokenShape(""));
  EXPECT_FALSE(isPlatformTokenShape("xyz_" + body));
}

TEST(FormEncoding, Base64UrlShapeIsLengthAndAlphabet) {
  EXPECT_TRUE(base64UrlShape("", 0));
  EXPECT_TRUE(base64UrlShape("abcdefghijklmnopqrs-_9", 22));
  // 21 characters against a wanted 22. The padded text below has 23, and the last two have 22 but
  // use characters outside the alphabet.
  EXPECT_FALSE(base64UrlShape("abcdefghijklmnopqrs-_", 22));
  EXPECT_FALSE(base64UrlShape("abcdefghijklmnopqrs-_9=", 22));
  EXPECT_FALSE(base64UrlShape("abcdefghijklmnopqrs+_9", 22));
  EXPECT_FALSE(base64UrlShape("abcdefghijklmnopqrs/_9", 22));
}

}  // namespace
