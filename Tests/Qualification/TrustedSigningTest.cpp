// The signer's Ed25519 against RFC 8032's published vectors (section 7.1), and the key checks that
// come before any file is read.

#include "Qualification/ProvenanceKeys.hpp"

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test::trusted_signing {
namespace {

using provenance_keys::fromHex;

// The vectors give a 32-byte seed, so from() has to derive the public key itself; comparing that
// first tells a wrong derivation from a wrong signature. Ed25519 signatures are deterministic, so
// the 64 bytes can be compared exactly.
TEST(TrustedSigning, SignsThePublishedVectors) {
    struct Vector {
        const char* secret;
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    const std::vector<Vector> vectors = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.secret);
        auto key = TrustedQualification::SigningKey::from(fromHex(v.secret));
        // Stops here on failure, since the next lines dereference the optional.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->publicKey, fromHex(v.publicKey));
        EXPECT_EQ(key->sign(fromHex(v.message)), fromHex(v.signature));
    }
}

TEST(TrustedSigning, OnlyThirtyTwoBytesAreAKey) {
    const auto pair = provenance_keys::KeyPair::make();
    // One byte short, one byte long and nothing at all; 31 and 33 catch a check that only sets a
    // lower or an upper bound. A failure prints the length and not the key bytes.
    for (const auto& bytes : {pair.secretKey.substr(0, 31), pair.secretKey + "x", std::string()})
        EXPECT_FALSE(TrustedQualification::SigningKey::from(bytes).has_value()) << bytes.size();
    ASSERT_TRUE(TrustedQualification::SigningKey::from(pair.secretKey).has_value());
    EXPECT_EQ(TrustedQualification::SigningKey::from(pair.secretKey)->publicKey, pair.publicKey);

    // A key that is no key is refused before the bundle is looked for.
    corvane::testing::TempDirectory home;
    // "absent" is never created in the temporary directory, so a bundle lookup that ran before the
    // key check would have its own failure to report. The 31-byte key must be the single
    // rejection, because the whole array is compared.
    const auto result = TrustedQualification::signTrusted("/bin/true", home.path() / "absent", "3.18.0",
                                                          std::string(40, 'a'), pair.secretKey.substr(0, 31));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(nlohmann::json::parse(result.stdoutText)["rejections"],
              nlohmann::json::parse(R"([{"reason":"invalidSigningKey"}])"));
}

} // namespace
} // namespace corvane::test::trusted_signing
