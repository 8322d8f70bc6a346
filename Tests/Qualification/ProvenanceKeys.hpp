/*
 * Makes Ed25519 key pairs through OpenSSL and signs provenance records with them, so that tests
 * can check verification without stored keys. Keys travel as raw 32-byte strings, and an OpenSSL
 * key object is rebuilt from the secret bytes whenever one is needed. Signing encodes the record,
 * signs those exact bytes, and returns the algorithm name, the digest of the public key and the
 * Base64 signature. OpenSSL failures are thrown as exceptions, so a test cannot carry on with a
 * half-made key or signature.
 */
#pragma once

// Ed25519 keys made at test time and held in memory only, and the signature a signer would store in
// an attestation: the provenance record in its evidence form, signed, in standard Base64.

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::test::provenance_keys {

// Each pair of digits becomes one byte, so "af82" gives the two bytes af and 82. A last digit
// without a partner is ignored.
inline std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

inline std::string rawPublicKey(EVP_PKEY* key) {
    // In: the room in the buffer. Out: the bytes written.
    std::size_t length = 32;
    std::string out(length, '\0');
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &length) != 1)
        throw std::runtime_error("no raw public key");
    out.resize(length);
    return out;
}

/// The public key of a raw 32-byte secret key.
inline std::string publicKeyOf(const std::string& secret) {
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(secret.data()),
                                         secret.size()),
            EVP_PKEY_free);
    if (!key) throw std::runtime_error("not an Ed25519 secret key");
    return rawPublicKey(key.get());
}

struct KeyPair {
    std::string secretKey; // raw 32 bytes
    std::string publicKey; // raw 32 bytes

    static KeyPair make() {
        // The deleter frees the key on each path out, including the throws below.
        Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
        if (!key) throw std::runtime_error("no Ed25519 key");
        std::size_t length = 32;
        std::string secret(length, '\0');
        if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1)
            throw std::runtime_error("no raw private key");
        return {secret, rawPublicKey(key.get())};
    }
};

inline std::string signBytes(const KeyPair& pair, const std::string& message) {
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(pair.secretKey.data()), pair.secretKey.size()),
            EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 64;
    std::string signature(length, '\0');
    // The null checks come first, so OpenSSL is not called with a missing key or context. The
    // digest argument is null because Ed25519 does its own hashing, which also requires the
    // one-shot call instead of separate updates.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("signing failed");
    signature.resize(length);
    return signature;
}

/// What a signer stores for `record`.
inline QualificationProvenanceSignature sign(const KeyPair& pair, const QualificationProvenanceRecord& record) {
    // The signature covers this encoding byte for byte, so a verifier must encode the record in
    // the same way.
    const auto message = *QualificationJSON::encodeEvidence(record);
    // The key id hashes the raw key bytes, not their hex form.
    return {"ed25519", sha256Hex(pair.publicKey), Base64::encode(signBytes(pair, message))};
}

} // namespace corvane::test::provenance_keys
