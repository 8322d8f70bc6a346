/*
 * Pins the exact JSON text that the HonestContract encoders write and what its readers make of
 * such text. Envelopes are compared as whole strings, so key order, spacing and the escaped slash
 * are all part of what is fixed here. Encoder output is then handed to the code lookup, the
 * fallback check, the shape check and the field merge, which tests both halves against each other.
 * The last test takes the failure codes through their text form and back and fixes how many are
 * terminal. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/HonestContract.hpp"

using namespace corvane;
namespace HC = corvane::HonestContract;
using nlohmann::json;

TEST(HonestContractEncoders, BaseEnvelopesAreCompactAndSorted) {
    EXPECT_EQ(HC::encodeVerified(), R"({"state":"A","success":true,"verified":true})");
    EXPECT_EQ(HC::encodeUnverified(), R"({"reason":"readback_unavailable","state":"B","success":true,"verified":false})");
    EXPECT_EQ(HC::encodeFailure(HC::FailureError::invalidParams, "bad"),
              R"({"error":"invalid_params","hint":"bad","state":"C","success":false})");
    // Without a hint the key is left out, not written as null or as an empty string.
    EXPECT_EQ(HC::encodeFailure(HC::FailureError::invalidParams), R"({"error":"invalid_params","state":"C","success":false})");
    EXPECT_EQ(HC::encodeFailureV2(HC::FailureError::slotOccupied),
              R"({"error":"slot_occupied","hc_schema":2,"state":"C","success":false,"verified":false})");
    EXPECT_EQ(HC::encodeVerifiedV2(), R"({"hc_schema":2,"state":"A","success":true,"verified":true})");
    // The timeout becomes part of the reason text: 1500 gives echo_timeout_1500ms.
    EXPECT_EQ(HC::encodeUnverifiedV2(HC::UnverifiedReason::echoTimeout(1500)),
              R"({"hc_schema":2,"reason":"echo_timeout_1500ms","state":"B","success":true,"verified":false})");
}

TEST(HonestContractEncoders, ExtraFieldsNestSortEscapeAndCannotRewriteTheOutcome) {
    // zeta stands before alpha and b before a, so the sorted result shows that ordering reaches
    // nested objects too.
    json extra = {{"zeta", json{{"b", 1}, {"a", "x/y"}}}, {"alpha", nullptr}, {"list", json::array({2.5, true})}};
    EXPECT_EQ(HC::encodeVerified(extra),
              R"({"alpha":null,"list":[2.5,true],"state":"A","success":true,"verified":true,"zeta":{"a":"x\/y","b":1}})");
    // The outcome belongs to the encoder that was called.
    json forged = {{"success", true}, {"state", "A"}, {"error", "none"}, {"hint", "extra hint wins"}};
    // success, state and error from the extras lose to the encoder, while hint is the one key here
    // where the extra replaces the argument.
    EXPECT_EQ(HC::encodeFailure(HC::FailureError::cancelled, std::string("h"), forged),
              R"({"error":"cancelled","hint":"extra hint wins","state":"C","success":false})");
    EXPECT_EQ(HC::encodeVerified(json{{"success", false}}), HC::encodeVerified());
    // Accessibility status code of the failed call.
    EXPECT_EQ(HC::encodeFailure(HC::FailureError::axWriteFailed, std::int64_t{-25204}, std::nullopt, json::object()),
              R"({"axCode":-25204,"error":"ax_write_failed","state":"C","success":false})");
}

TEST(HonestContractEncoders, NonFiniteNumbersGiveTheFallback) {
    // JSON has no notation for infinity or NaN, so the whole envelope gives way to a fixed error
    // text instead of carrying a changed value.
    for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(HC::encodeVerified(json{{"x", bad}}), R"({"success":false,"error":"honest_contract_encode_failed"})");
    }
    // An array has no named fields, so even an empty one ends in the fallback.
    EXPECT_EQ(HC::encodeFields(json::array()), std::string(HC::encodeFailedFallback));
}

TEST(HonestContractReaders, FailureCodeFallbackUnsafeAndEnvelopeShape) {
    std::string fallback(HC::encodeFailedFallback);
    EXPECT_EQ(HC::failureErrorCode(fallback), "honest_contract_encode_failed");
    EXPECT_FALSE(HC::isFallbackUnsafeFailure(fallback));
    // The fallback has no state key and still counts as an envelope, because it has a boolean
    // success and an error.
    EXPECT_TRUE(isHonestContractResult(fallback));

    auto failure = HC::encodeFailure(HC::FailureError::elementNotFound);
    EXPECT_EQ(HC::failureErrorCode(failure), "element_not_found");
    // One leading space is enough for the code lookup to find nothing, while the shape check below
    // accepts the same text.
    EXPECT_FALSE(HC::failureErrorCode(" " + failure).has_value());
    EXPECT_TRUE(isHonestContractResult(" " + failure));
    EXPECT_FALSE(HC::failureErrorCode(HC::encodeVerified()).has_value());
    EXPECT_FALSE(HC::failureErrorCode("not json").has_value());

    EXPECT_TRUE(HC::isFallbackUnsafeFailure(
        HC::encodeFailure(HC::FailureError::axWriteFailed, std::nullopt, json{{"fallback_unsafe", true}})));
    // Only the JSON boolean true sets the flag; the string "true" does not.
    EXPECT_FALSE(HC::isFallbackUnsafeFailure(
        HC::encodeFailure(HC::FailureError::axWriteFailed, std::nullopt, json{{"fallback_unsafe", "true"}})));

    EXPECT_TRUE(isHonestContractResult(HC::encodeUnverified()));
    EXPECT_FALSE(isHonestContractResult(R"({"success":true})"));
    // A string in place of the boolean spoils the shape, even with an error beside it.
    EXPECT_FALSE(isHonestContractResult(R"({"success":"false","error":"x"})"));
    EXPECT_FALSE(isHonestContractResult(R"([1])"));
}

TEST(HonestContractReaders, MergeFieldsDecoratesOnlySuccesses) {
    auto failure = HC::encodeFailure(HC::FailureError::channelsExhausted, "h");
    EXPECT_EQ(HC::mergeFields(json{{"fallback_from_channel", "ax"}}, failure), failure);
    // Even with nothing to merge, a success is parsed and written again, so the keys come out
    // sorted and the space is gone.
    EXPECT_EQ(HC::mergeFields(json::object(), R"({"verified":true, "success":true,"state":"A"})"),
              R"({"state":"A","success":true,"verified":true})");
    EXPECT_EQ(HC::mergeFields(json{{"fallback_from_channel", "cgevent/ax"}}, HC::encodeVerified()),
              R"({"fallback_from_channel":"cgevent\/ax","state":"A","success":true,"verified":true})");
    EXPECT_EQ(HC::mergeFields(json{{"a", 1}}, "garbage"), "garbage");
}

TEST(HonestContractVocabulary, FailureCodesReasonsAndTerminalSet) {
    EXPECT_EQ(HC::rawValue(HC::FailureError::cancelled), "cancelled");
    EXPECT_EQ(HC::rawValue(HC::FailureError::insertNotAxAutomatable), "insert_not_ax_automatable");
    EXPECT_EQ(HC::rawValue(HC::FailureError::unsafeFocusForSyntheticKey), "unsafe_focus_for_synthetic_key");
    EXPECT_EQ(HC::rawValue(HC::FailureError::armKeyConfigInvalid), "arm_key_config_invalid");
    // The cast needs the enum values to run from 0 to failureErrorCount - 1 without gaps.
    for (std::size_t i = 0; i < HC::failureErrorCount; ++i) {
        auto error = static_cast<HC::FailureError>(i);
        EXPECT_EQ(HC::failureErrorFromRawValue(HC::rawValue(error)), error);
    }
    EXPECT_FALSE(HC::failureErrorFromRawValue("honest_contract_encode_failed").has_value());
    EXPECT_FALSE(HC::failureErrorFromRawValue("Cancelled").has_value());

    EXPECT_EQ(HC::terminalFailureCodes().size(), 54u);
    // Counting through the enum as well catches a listed code that no enum value has: the set
    // would still hold 54 entries, but this count would fall short.
    std::size_t terminal = 0;
    for (std::size_t i = 0; i < HC::failureErrorCount; ++i) {
        terminal += HC::isTerminalFailureCode(HC::rawValue(static_cast<HC::FailureError>(i)));
    }
    EXPECT_EQ(terminal, 54u);
    for (const char* code : {"cancelled", "ax_write_failed", "permission_denied", "readback_mismatch", "consent_required",
                             "ambiguous_target_name", "target_identity_mismatch", "not_supported"}) {
        EXPECT_FALSE(HC::isTerminalFailureCode(code)) << code;
    }
    EXPECT_TRUE(HC::isTerminalFailureCode("stale_target_reference"));
    EXPECT_EQ(HC::UnverifiedReason(HC::UnverifiedReason::Case::importedAsGMDevice).code(), "imported_as_gm_device");
}
