/*
 * Builds percent-encoded form text, reduces URLs to comparable origins and checks the shape of
 * tokens. The form body passes each name and value through the component encoder, and the token
 * check strips a known prefix before it tests the rest. Nothing is shared between calls.
 */
#include "library/FormEncoding.hpp"

#include "library/BuiltInValues.hpp"

namespace orvo::library {

namespace {

bool isAsciiAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isBase64UrlChar(unsigned char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; }

}  // namespace

std::string urlEncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // A byte above 0x7F may be negative as a plain char; unsigned, it shifts to an index of 0 to
    // 15.
    const auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string body;
  for (const auto& [name, value] : pairs) {
    // Even an empty name and value leave "=" behind, so the body is empty only before the first
    // pair.
    if (!body.empty()) body.push_back('&');
    body += urlEncodeComponent(name);
    body.push_back('=');
    body += urlEncodeComponent(value);
  }
  return body;
}

std::string originOf(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  // Without a path, query or fragment this is npos, and substr then takes the whole URL.
  const auto end = url.find_first_of("/?#", scheme + 3);
  std::string origin(url.substr(0, end));
  for (char& c : origin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (origin.find('@') != std::string::npos) return {};
  return origin;
}

std::string platformApiOrigin(std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  if (origin == kBuiltInSiteOrigin) return std::string(kBuiltInApiOrigin);
  return std::string(origin);
}

bool base64UrlShape(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text)
    if (!isBase64UrlChar(static_cast<unsigned char>(c))) return false;
  return true;
}

bool isPlatformTokenShape(std::string_view text) {
  for (const auto prefix : kPlatformTokenPrefixes)
    if (text.starts_with(prefix) && base64UrlShape(text.substr(prefix.size()), 43)) return true;
  return false;
}

}  // namespace orvo::library
