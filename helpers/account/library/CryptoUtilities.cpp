/*
 * Wraps libcrypto and the kernel's random source for hashing, encoding, token making and sealing.
 * The hash helpers all run through Sha256, which sha256File() feeds block by block so that a large
 * file is never held whole. sealBytes() encrypts under a fresh vector and then authenticates the
 * result, and openBytes() takes the same steps backwards, checking the tag first. Failures show as
 * empty text or false, except that a missing random source ends the process.
 */
#include "library/CryptoUtilities.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>
#include <unistd.h>

namespace orvo::library {

namespace {

// libcrypto takes lengths as int in places: every feed stays well below that.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
constexpr std::string_view kSealMagic = "OLB1";
// One AES block, the vector length CBC mode needs whatever the key size.
constexpr std::size_t kVectorSize = 16;
constexpr std::size_t kMacSize = 32;

bool hmacSha256(std::string_view key, std::string_view data, std::uint8_t out[32]) {
  unsigned int length = 0;
  return HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out, &length) != nullptr &&
         length == kMacSize;
}

// One call per direction: PKCS#7 padding, a 32-byte key selecting AES-256.
bool aesCbc(bool encrypt, std::string_view key, std::string_view vector, std::string_view input, std::string& output) {
  // The length limit keeps the cast to int below valid and leaves room for the extra block in the
  // output.
  if (key.size() != 32 || vector.size() != kVectorSize || input.size() > INT_MAX - 16) return false;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  // Padding adds 1 to 16 bytes, so this is the largest size either direction can need: 5 bytes
  // encrypt to 16, and 16 bytes encrypt to 32.
  output.assign(input.size() + 16, '\0');
  int produced = 0;
  int last = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  const bool ok =
      EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(vector.data()), encrypt ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out, &produced, reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out + produced, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // When decrypting, the final call also fails on bad padding. Bytes already produced are dropped,
  // so no partial plaintext leaves here.
  if (!ok) {
    output.clear();
    return false;
  }
  output.resize(static_cast<std::size_t>(produced + last));
  return true;
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(context_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(const void* bytes, std::size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  // A length of 0 skips the loop, so an empty update changes nothing and its pointer is not read.
  while (length > 0) {
    const std::size_t piece = length < kMaxPiece ? length : kMaxPiece;
    EVP_DigestUpdate(context_, p, piece);
    p += piece;
    length -= piece;
  }
}

void Sha256::finishRaw(std::uint8_t out[32]) {
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_, out, &length);
}

std::string Sha256::finishHex() {
  std::uint8_t digest[32];
  finishRaw(digest);
  return toHex(digest, sizeof digest);
}

std::string toHex(const void* bytes, std::size_t length) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    // For the byte 0xAF the index is 10, then 15, which gives "af".
    out.push_back(kHex[p[i] >> 4]);
    out.push_back(kHex[p[i] & 0xF]);
  }
  return out;
}

void sha256Raw(const void* bytes, std::size_t length, std::uint8_t out[32]) {
  Sha256 hasher;
  hasher.update(bytes, length);
  hasher.finishRaw(out);
}

std::string sha256Hex(const void* bytes, std::size_t length) {
  Sha256 hasher;
  hasher.update(bytes, length);
  return hasher.finishHex();
}

std::string sha256Hex(std::string_view bytes) { return sha256Hex(bytes.data(), bytes.size()); }

// An empty file still gives 64 digits, the hash of no bytes, so empty text means failure only.
// `size` is written on success alone and counts the bytes actually hashed.
std::string sha256File(const std::string& path, std::uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  Sha256 hasher;
  std::string block(65536, '\0');
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A signal that interrupts the read is no error: the same block is asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    hasher.update(block.data(), static_cast<std::size_t>(n));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  if (size) *size = total;
  return hasher.finishHex();
}

bool isSha256Hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The shape is checked first, so `out` is left untouched when the text is refused.
bool decodeSha256Hex(std::string_view text, std::uint8_t out[32]) {
  if (!isSha256Hex(text)) return false;
  // Correct only for digits and lower-case a to f, which the check above has ensured: "4f" gives 4
  // and 15, so the byte is 4 * 16 + 15 = 79.
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < 32; ++i)
    out[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  return true;
}

std::string base64UrlEncode(const void* bytes, std::size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const auto* p = static_cast<const unsigned char*>(bytes);
  std::string out;
  // Rounds length * 4 / 3 up, the exact unpadded size: 32 bytes need 130 / 3 = 43 characters.
  out.reserve((length * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // Three bytes form 24 bits, read as four groups of six: "Man" is 0x4D616E, giving 19, 22, 5
    // and 46, or "TWFu".
    const std::uint32_t group = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  // Left-over bytes keep their high position and the missing bits are zero. Two bytes need three
  // characters ("Ma" gives "TWE") and one byte needs two ("M" gives "TQ").
  if (length - i == 2) {
    const std::uint32_t group = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
  } else if (length - i == 1) {
    const std::uint32_t group = std::uint32_t{p[i]} << 16;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
  }
  return out;
}

std::string base64UrlEncode(std::string_view bytes) { return base64UrlEncode(bytes.data(), bytes.size()); }

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t filled = 0;
  while (filled < n) {
    // The kernel may return fewer bytes than asked, so the loop goes on from where the last call
    // stopped.
    const ssize_t got = ::getrandom(out.data() + filled, n - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // No random source at all: predictable tokens, vectors and keys would be worse than stopping.
      std::abort();
    }
  }
  return out;
}

// `n` counts random bytes, not characters: 32 bytes become a 43-character token.
std::string randomToken(std::size_t n) { return base64UrlEncode(randomBytes(n)); }

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::pair<std::string, std::string> makePkce() {
  std::string verifier = randomToken(32);
  std::uint8_t digest[32];
  // The hash covers the verifier's text as it will be sent, not the random bytes behind it,
  // because the service can only hash what it receives.
  sha256Raw(verifier.data(), verifier.size(), digest);
  return {std::move(verifier), base64UrlEncode(digest, sizeof digest)};
}

std::string sealBytes(std::string_view key, std::string_view plaintext) {
  if (key.size() != 64) return {};
  const std::string_view aesKey = key.substr(0, 32);
  const std::string_view macKey = key.substr(32);
  // A new vector for each seal makes equal plaintexts give different blobs. It is no secret and
  // travels in the blob.
  const std::string vector = randomBytes(kVectorSize);
  std::string ciphertext;
  if (!aesCbc(true, aesKey, vector, plaintext, ciphertext)) return {};
  std::string blob;
  blob.reserve(kSealMagic.size() + kVectorSize + ciphertext.size() + kMacSize);
  blob += kSealMagic;
  blob += vector;
  blob += ciphertext;
  std::uint8_t mac[kMacSize];
  // The tag is computed over the magic, the vector and the ciphertext, so a change to any of them
  // is noticed by openBytes().
  if (!hmacSha256(macKey, blob, mac)) return {};
  blob.append(reinterpret_cast<const char*>(mac), kMacSize);
  return blob;
}

bool openBytes(std::string_view key, std::string_view blob, std::string& out) {
  if (key.size() != 64) return false;
  // The smallest blob is 4 + 16 + 16 + 32 = 68 bytes, since even an empty plaintext is padded to
  // one block. This also keeps the subtractions below from wrapping.
  if (blob.size() < kSealMagic.size() + kVectorSize + 16 + kMacSize || !blob.starts_with(kSealMagic)) return false;
  const std::string_view signedPart = blob.substr(0, blob.size() - kMacSize);
  const std::string_view givenMac = blob.substr(blob.size() - kMacSize);
  std::uint8_t mac[kMacSize];
  if (!hmacSha256(key.substr(32), signedPart, mac)) return false;
  // Every byte is compared: the time says nothing of where a forged tag first differs.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < kMacSize; ++i)
    diff |= static_cast<unsigned char>(mac[i] ^ static_cast<unsigned char>(givenMac[i]));
  if (diff != 0) return false;
  const std::string_view vector = blob.substr(kSealMagic.size(), kVectorSize);
  const std::string_view ciphertext = signedPart.substr(kSealMagic.size() + kVectorSize);
  std::string plaintext;
  if (!aesCbc(false, key.substr(0, 32), vector, ciphertext, plaintext)) return false;
  // The only write to `out`, made after both the tag and the padding have passed.
  out = std::move(plaintext);
  return true;
}

}  // namespace orvo::library
