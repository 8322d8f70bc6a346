#pragma once

// Standard Base64 (the "+" and "/" alphabet, "=" padding) in its strict form: a decoder that takes
// nothing but whole, padded groups with no white space and no stray bits, so that one byte string
// has exactly one text. Keys and signatures travel in this form.

#include <optional>
#include <string>
#include <string_view>

namespace corvane::Base64 {

/// The padded text of `bytes`.
std::string encode(std::string_view bytes);

/// The bytes of `text`, or nothing when it is not exactly the padded text of some bytes: a length
/// that is not a multiple of four, a character outside the alphabet (white space included), padding
/// anywhere but the end of the last group, or non-zero bits under the padding.
std::optional<std::string> decode(std::string_view text);

} // namespace corvane::Base64
