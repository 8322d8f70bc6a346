/*
 * Checks hashing, text encodings, random tokens, PKCE pairs, constant-time comparison and
 * authenticated sealing against known values or an independent calculation. For sealing, the tests
 * take a blob apart and recompute its tag and plaintext with OpenSSL directly, so they fix the
 * byte layout and not just the round trip. A recurring rule is that a refused input leaves the
 * caller's output as it was, which is why outputs are filled with a marker first.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string>
#include <unistd.h>

#include "TempFolder.hpp"
#include "library/CryptoUtilities.hpp"

namespace {

using namespace orvo::library;
using orvo::testing::TempFolder;
using orvo::testing::writeText;

constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Accepts an empty string and looks at characters alone, so padding with '=' is rejected but a
// wrong length is not. Callers check the length separately.
bool isBase64Url(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

TEST(Sha256, MatchesTheStandardExamplesInLowerCase) {
  EXPECT_EQ(sha256Hex("abc"), kAbcDigest);
  EXPECT_EQ(sha256Hex(""), kEmptyDigest);
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  // Splitting the input, even with an empty piece in between, must give the digest of the joined
  // text.
  Sha256 pieces;
  pieces.update("a", 1);
  pieces.update("", 0);
  pieces.update("bc", 2);
  EXPECT_EQ(pieces.finishHex(), kAbcDigest);

  std::uint8_t raw[32];
  sha256Raw("abc", 3, raw);
  EXPECT_EQ(toHex(raw, sizeof raw), kAbcDigest);
  std::uint8_t decoded[32] = {};
  ASSERT_TRUE(decodeSha256Hex(kAbcDigest, decoded));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), 32), std::string(reinterpret_cast<char*>(raw), 32));
}

TEST(Sha256, HexTextIsSixtyFourLowerCaseDigits) {
  const std::string digest = kAbcDigest;
  std::string upper = digest;
  upper[0] = 'B';
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {digest, true},
      {upper, false},
      {digest.substr(1), false},
      {digest + "0", false},
      {digest.substr(1) + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSha256Hex(c.text), c.accepted) << c.text;
    std::uint8_t out[32];
    // The marker byte makes a partial write visible: a text with one bad digit at its end must be
    // rejected before any decoded byte reaches the output.
    std::fill(std::begin(out), std::end(out), 0x5A);
    EXPECT_EQ(decodeSha256Hex(c.text, out), c.accepted) << c.text;
    if (!c.accepted) {
      for (const auto byte : out) ASSERT_EQ(byte, 0x5A) << "a refused text leaves the output untouched";
    }
  }
  // 0x00 and 0x0F need their leading zero, and 0xFF must not be widened as a negative number.
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xAB, 0xFF};
  EXPECT_EQ(toHex(bytes, sizeof bytes), "000fabff");
}

TEST(Sha256, HashesFilesInBlocksWithoutFollowingALink) {
  TempFolder tmp;
  std::string big(200000, '\0');
  // i * 7 alone would repeat every 256 bytes. The i / 251 term shifts the pattern as it goes, so a
  // block that is read twice or out of order changes the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  writeText(tmp / "big", big);
  std::uint64_t size = 0;
  EXPECT_EQ(sha256File(tmp / "big", &size), sha256Hex(big));
  EXPECT_EQ(size, big.size());
  writeText(tmp / "empty", "");
  EXPECT_EQ(sha256File(tmp / "empty"), kEmptyDigest);

  ASSERT_EQ(::symlink((tmp / "big").c_str(), (tmp / "link").c_str()), 0);
  // The marker 99 shows that a refused link leaves the size untouched as well as returning an
  // empty digest.
  size = 99;
  EXPECT_EQ(sha256File(tmp / "link", &size), "");
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(sha256File(tmp / "missing"), "");
  EXPECT_EQ(sha256File(tmp.path()), "") << "a folder cannot be read";
}

TEST(Base64Url, EncodesWithoutPadding) {
  // 0xFB is 111110 11 in bits: 62 gives '-', and 11 padded to 110000 is 48, 'w'. The rows cover
  // one, two and three trailing bytes. The last one states its length because a literal would end
  // at its first zero byte.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"\xFB", "-w"},
      {"\xFB\xFF", "-_8"},
      {"f", "Zg"},
      {"fo", "Zm8"},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg"},
      {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64UrlEncode(c.bytes), c.text) << c.text;
}

TEST(RandomTokens, HaveTheirLengthAndAlphabet) {
  EXPECT_EQ(randomBytes(0), "");
  EXPECT_EQ(randomBytes(1000).size(), 1000u);
  // The argument counts random bytes, not characters: 6 bytes are 48 bits and give 8 characters,
  // while 32 bytes are 256 bits and give 43 without padding.
  const std::string six = randomToken(6);
  EXPECT_EQ(six.size(), 8u);
  EXPECT_TRUE(isBase64Url(six)) << six;
  const std::string a = randomToken(32);
  EXPECT_EQ(a.size(), 43u);
  EXPECT_TRUE(isBase64Url(a));
  EXPECT_NE(a, randomToken(32));
}

TEST(Pkce, ChallengeIsTheBase64UrlDigestOfTheVerifier) {
  const auto [verifier, challenge] = makePkce();
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_TRUE(isBase64Url(verifier));
  std::uint8_t digest[32];
  // The digest is taken over the 43 characters of the verifier as sent, not over the bytes they
  // encode.
  sha256Raw(verifier.data(), verifier.size(), digest);
  EXPECT_EQ(challenge, base64UrlEncode(digest, sizeof digest));
  EXPECT_NE(makePkce().first, verifier);
}

TEST(ConstantTimeEquals, ComparesLengthThenEveryByte) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "xbc", false},
      {"abc", "ab", false},
      {"", "a", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(constantTimeEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Shares one fixed 64-byte key: the first 32 bytes encrypt and the last 32 authenticate.
class Sealing : public ::testing::Test {
protected:
  std::string key = [] {
    std::string k(64, '\0');
    // Steps of 5 make all 64 bytes distinct, so the two halves differ and swapping them would be
    // noticed.
    for (int i = 0; i < 64; ++i) k[static_cast<std::size_t>(i)] = static_cast<char>(i * 5 + 1);
    return k;
  }();

  // The tag as the layout defines it: HMAC-SHA-256 under the key's second half.
  std::string tagOf(const std::string& signedPart) const {
    unsigned char mac[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data() + 32, 32, reinterpret_cast<const unsigned char*>(signedPart.data()),
         signedPart.size(), mac, &length);
    return std::string(reinterpret_cast<char*>(mac), length);
  }
};

TEST_F(Sealing, BlobIsMagicVectorCiphertextAndTag) {
  for (const std::size_t plainLength : {0u, 1u, 15u, 16u, 17u, 100u}) {
    const std::string plaintext(plainLength, 'p');
    const std::string blob = sealBytes(key, plaintext);
    // 52 is 4 bytes of magic, 16 of vector and 32 of tag. Padding adds 1 to 16 bytes, so a
    // plaintext of 15 takes one block and one of 16 takes two, for a blob of 84 bytes.
    ASSERT_EQ(blob.size(), 52 + 16 * (plainLength / 16 + 1)) << plainLength;
    EXPECT_EQ(blob.substr(0, 4), "OLB1");
    // The tag covers everything before it, magic and vector included.
    EXPECT_EQ(blob.substr(blob.size() - 32), tagOf(blob.substr(0, blob.size() - 32)));

    // The ciphertext is AES-256-CBC under the key's first half and the blob's own vector.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Decryption may write up to a block more than its input, and this buffer is 52 bytes longer
    // than the ciphertext.
    std::string out(blob.size(), '\0');
    int n = 0, last = 0;
    const auto* cipher = reinterpret_cast<const unsigned char*>(blob.data() + 20);
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                 reinterpret_cast<const unsigned char*>(blob.data() + 4)),
              1);
    ASSERT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, cipher,
                                static_cast<int>(blob.size() - 52)),
              1);
    ASSERT_EQ(EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + last));
    EXPECT_EQ(out, plaintext);
  }
  EXPECT_EQ(sealBytes(key, "").size(), 68u);
  EXPECT_NE(sealBytes(key, "same").substr(4, 16), sealBytes(key, "same").substr(4, 16)) << "a fresh vector each time";
}

TEST_F(Sealing, OpensWhatWasSealedUnderTheRightKey) {
  // The explicit length 13 keeps the zero byte and what follows it in the plaintext.
  const std::string plaintext("secret\0bytes\xFF", 13);
  const std::string blob = sealBytes(key, plaintext);
  std::string out = "untouched";
  ASSERT_TRUE(openBytes(key, blob, out));
  EXPECT_EQ(out, plaintext);
  ASSERT_TRUE(openBytes(key, sealBytes(key, ""), out));
  EXPECT_EQ(out, "");
}

TEST_F(Sealing, RefusesKeysThatAreNotSixtyFourBytes) {
  EXPECT_EQ(sealBytes(key.substr(0, 63), "x"), "");
  EXPECT_EQ(sealBytes(key + "k", "x"), "");
  const std::string blob = sealBytes(key, "x");
  std::string out = "untouched";
  EXPECT_FALSE(openBytes(key.substr(0, 63), blob, out));
  EXPECT_EQ(out, "untouched");
}

TEST_F(Sealing, RefusesEveryTamperedShortForeignOrMiskeyedBlobLeavingTheOutputAlone) {
  const std::string blob = sealBytes(key, "the plaintext, over one block");
  std::string out = "untouched";
  // Flipping one bit in each position in turn reaches the magic, vector, ciphertext and tag.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::string changed = blob;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    ASSERT_FALSE(openBytes(key, changed, out)) << "byte " << i;
    ASSERT_EQ(out, "untouched") << "byte " << i;
  }
  std::string wrongKey = key;
  // Byte 40 lies in the authenticating half, so the tag no longer matches.
  wrongKey[40] ^= 0x80;
  const std::string signedPart = blob.substr(0, blob.size() - 32);
  // A foreign magic and a ciphertext whose padding is wrong, each under a tag that is right.
  const std::string foreign = "OLB2" + signedPart.substr(4);
  // Changing the last byte of the first ciphertext block changes the last plaintext byte, the
  // padding length 3, to 0x56.
  std::string badPadding = signedPart;
  badPadding[35] = static_cast<char>(badPadding[35] ^ 0x55);
  // 67 bytes is one less than the smallest blob, the 68 bytes of an empty plaintext. The last two
  // carry correct tags, so the magic and the padding must be checked in their own right.
  const std::string refused[] = {
      blob.substr(0, blob.size() - 1),
      blob.substr(0, 67),
      "",
      blob + "x",
      foreign + tagOf(foreign),
      badPadding + tagOf(badPadding),
  };
  for (const auto& candidate : refused) {
    EXPECT_FALSE(openBytes(key, candidate, out)) << candidate.size();
    EXPECT_EQ(out, "untouched");
  }
  EXPECT_FALSE(openBytes(wrongKey, blob, out));
  std::string wrongAesKey = key;
  wrongAesKey[0] ^= 0x80;
  // The tag holds, so only the padding can refuse: whatever comes out, it is not the plaintext.
  EXPECT_FALSE(openBytes(wrongAesKey, blob, out) && out == "the plaintext, over one block");
}

}  // namespace
