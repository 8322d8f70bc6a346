// Standard Base64 against the published vectors, both ways, and the strict decoder's refusals: one
// byte string has exactly one accepted text.

#include "Corvane/Core/Encoding/Base64.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::test::base64_codec {
namespace {

// RFC 4648, section 10.
struct Vector {
    const char* bytes;
    const char* text;
};
const Vector vectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64Codec, PublishedVectorsEncodeAndDecode) {
    for (const auto& v : vectors) {
        EXPECT_EQ(Base64::encode(v.bytes), v.text) << v.bytes;
        EXPECT_EQ(Base64::decode(v.text), std::optional<std::string>(v.bytes)) << v.text;
    }
}

TEST(Base64Codec, EveryByteValueRoundTripsThroughBothAlphabetEnds) {
    std::string all;
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
    const auto text = Base64::encode(all);
    EXPECT_NE(text.find('+'), std::string::npos);
    EXPECT_NE(text.find('/'), std::string::npos);
    EXPECT_EQ(Base64::decode(text), all);
    EXPECT_EQ(Base64::decode("+/+/"), std::string("\xfb\xff\xbf", 3));
}

TEST(Base64Codec, TheStrictDecoderRefusesEverythingButThePaddedText) {
    const char* refused[] = {
        "Zg",         // padding left out
        "Zg=",        // half the padding
        "Zm9v\n",     // a line break
        "Zm 9v",      // a space inside
        " Zm9v",      // leading white space
        "Zm9v\r\nYmFy", // a line break between groups
        "Zg==Zm9v",   // padding before the last group
        "Z===",       // three padding characters
        "Zh==",       // bits under the padding
        "Zm9=",       // bits under the single padding
        "=Zm9",       // padding first
        "Zm-v",       // the URL-safe alphabet
        "Zm_v",
        "Zm9v!",      // outside the alphabet, and not a multiple of four
        "Zm.v",
    };
    for (const char* text : refused) EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
}

} // namespace
} // namespace corvane::test::base64_codec
