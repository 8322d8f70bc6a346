/*
 * Translates the channels' plain string codes into the typed values of HonestContract and passes
 * the work on to its encoders and readers. A code that is not recognised is mapped to a fixed
 * fallback instead of being refused, so a misspelt code still yields an envelope, though with a
 * different meaning.
 */
#include "Corvane/Channels/Envelope.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace corvane::envelope {

namespace {

HonestContract::FailureError failureFromCode(std::string_view code) {
    // Channels only pass codes of the shared vocabulary; an unknown one is an internal slip, reported as such.
    return HonestContract::failureErrorFromRawValue(code).value_or(HonestContract::FailureError::internalInconsistency);
}

HonestContract::UnverifiedReason reasonFromCode(std::string_view reason) {
    using C = HonestContract::UnverifiedReason::Case;
    // Matching goes by the code text of the listed cases. A case missing from this list ends up as
    // readbackUnavailable below, so a new reason has to be added here too.
    for (auto c : {C::readbackUnavailable, C::readbackMismatch, C::retryExhausted, C::importedAsGMDevice,
                   C::noopUnobservable, C::sendOnlyNoReadback, C::sagaReconciliationRequired,
                   C::sagaCancellationPending, C::modalLeftOpen})
        if (HonestContract::UnverifiedReason(c).code() == reason) return c;
    // "echo_timeout_<ms>ms", the Mackie Control echo waits' reason.
    constexpr std::string_view prefix = "echo_timeout_";
    // The size test demands at least one character between prefix and suffix. "echo_timeout_250ms"
    // leaves "250", while "echo_timeout_ms" is turned away.
    if (reason.starts_with(prefix) && reason.ends_with("ms") && reason.size() > prefix.size() + 2) {
        auto digits = reason.substr(prefix.size(), reason.size() - prefix.size() - 2);
        std::int64_t ms = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
        // Requiring the parse to reach the end rejects text such as "12x", and the error code
        // catches numbers too large for 64 bits.
        if (ec == std::errc() && end == digits.data() + digits.size())
            return HonestContract::UnverifiedReason::echoTimeout(ms);
    }
    return C::readbackUnavailable;
}

} // namespace

std::string failure(std::string_view code, std::optional<std::string> hint, const nlohmann::json& extras) {
    return HonestContract::encodeFailure(failureFromCode(code), std::move(hint), extras);
}

std::string unverified(std::string_view reason, const nlohmann::json& extras) {
    return HonestContract::encodeUnverified(reasonFromCode(reason), extras);
}

std::string verified(const nlohmann::json& extras) { return HonestContract::encodeVerified(extras); }

std::optional<std::string> failureErrorCode(std::string_view text) { return HonestContract::failureErrorCode(text); }
bool isFallbackUnsafeFailure(std::string_view text) { return HonestContract::isFallbackUnsafeFailure(text); }
bool isTerminalFailureCode(std::string_view code) { return HonestContract::isTerminalFailureCode(code); }
// The namespace must be spelled out here: an unqualified call would find this very function and
// recurse.
bool isHonestContractResult(std::string_view text) { return corvane::isHonestContractResult(text); }

// Note the swapped order: HonestContract takes the extra members first and the text second.
std::string mergeFields(std::string_view text, const nlohmann::json& extras) {
    return HonestContract::mergeFields(extras, text);
}

std::optional<std::string> writeSorted(const nlohmann::json& value) {
    auto text = writeJSON(value, true);
    if (!text) return std::nullopt;
    return *text;
}

} // namespace corvane::envelope
