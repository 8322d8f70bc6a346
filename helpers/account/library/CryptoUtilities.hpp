#pragma once

// Hashes, encodings, random tokens, PKCE and an authenticated seal for byte strings, on libcrypto and
// the kernel's random source. Byte strings are held in std::string.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace orvo::library {

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* bytes, std::size_t length);
  // A hasher is finished once.
  void finishRaw(std::uint8_t out[32]);
  std::string finishHex();

private:
  EVP_MD_CTX* context_;
};

// Two lower-case digits per byte, high nibble first.
std::string toHex(const void* bytes, std::size_t length);
void sha256Raw(const void* bytes, std::size_t length, std::uint8_t out[32]);
std::string sha256Hex(const void* bytes, std::size_t length);
std::string sha256Hex(std::string_view bytes);
// Never follows a final symbolic link; empty text when the file cannot be read.
std::string sha256File(const std::string& path, std::uint64_t* size = nullptr);
// 64 lower-case hex digits; upper case is refused.
bool isSha256Hex(std::string_view text);
bool decodeSha256Hex(std::string_view text, std::uint8_t out[32]);

// RFC 4648 section 5 alphabet, no padding.
std::string base64UrlEncode(const void* bytes, std::size_t length);
std::string base64UrlEncode(std::string_view bytes);
// From getrandom(2); cannot fail.
std::string randomBytes(std::size_t n);
std::string randomToken(std::size_t n);
// Lengths are not hidden; the contents are compared without an early exit.
bool constantTimeEquals(std::string_view a, std::string_view b);
// RFC 7636 S256: (verifier, challenge), 43 characters each.
std::pair<std::string, std::string> makePkce();

// "OLB1", a 16-byte vector, the AES-256-CBC ciphertext and an HMAC-SHA-256 over all of them. The key
// is 64 bytes: the AES key, then the HMAC key. Empty on failure.
std::string sealBytes(std::string_view key, std::string_view plaintext);
// Authenticates before it decrypts; on refusal `out` is untouched and nothing says which check failed.
bool openBytes(std::string_view key, std::string_view blob, std::string& out);

}  // namespace orvo::library
