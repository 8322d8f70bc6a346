/*
 * Decides whether two JSON values are equal without a conversion that could make different values
 * look alike. exactValuesEqual settles single values and hands texts to canonicallyEquivalent,
 * while structurallyEqualJSON walks arrays and objects recursively and passes Booleans and
 * integers back to exactValuesEqual. It settles nulls, floats and binary data itself, because its
 * rules for them differ.
 */
#include "Corvane/Core/Verified/ExactValueEquality.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Corvane/Core/TextLibraries.hpp"

namespace corvane {

namespace {

// nlohmann answers true here for unsigned integers too, so sameInteger still has to tell the two
// storages apart.
bool isInteger(const nlohmann::json& value) { return value.is_number_integer(); }

// Signed and unsigned JSON integers compare by value, never through a conversion that wraps.
bool sameInteger(const nlohmann::json& a, const nlohmann::json& b) {
    bool aUnsigned = a.is_number_unsigned();
    bool bUnsigned = b.is_number_unsigned();
    if (aUnsigned && bUnsigned) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!aUnsigned && !bUnsigned) return a.get<std::int64_t>() == b.get<std::int64_t>();
    const auto& u = aUnsigned ? a : b;
    const auto& s = aUnsigned ? b : a;
    // The sign is tested before the cast: -1 cast to 64 unsigned bits would equal
    // 18446744073709551615, while a signed 5 and an unsigned 5 do match.
    auto signedValue = s.get<std::int64_t>();
    return signedValue >= 0 && static_cast<std::uint64_t>(signedValue) == u.get<std::uint64_t>();
}

} // namespace

bool canonicallyEquivalent(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto* nfc = TextLibraries::nfc();
    // Without a normalizer, only byte-equal texts count as equal.
    if (!nfc) return false;
    UErrorCode status = U_ZERO_ERROR;
    // Both calls share one status, and ICU does nothing once it holds a failure, so one check at
    // the end covers both.
    auto left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    auto right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

bool exactValuesEqual(const nlohmann::json& observed, const nlohmann::json& desired) {
    if (observed.is_boolean()) return desired.is_boolean() && observed.get<bool>() == desired.get<bool>();
    if (isInteger(observed)) return isInteger(desired) && sameInteger(observed, desired);
    if (observed.is_number_float()) {
        if (!desired.is_number_float()) return false;
        double a = observed.get<double>();
        double b = desired.get<double>();
        return std::isfinite(a) && std::isfinite(b) && a == b;
    }
    if (observed.is_string())
        return desired.is_string() && canonicallyEquivalent(observed.get<std::string>(), desired.get<std::string>());
    return false;
}

bool structurallyEqualJSON(const nlohmann::json& a, const nlohmann::json& b, JSONTextEquality texts) {
    if (a.is_null() || a.is_boolean() || isInteger(a) || a.is_number_float()) {
        if (a.is_null()) return b.is_null();
        // Two infinities of the same sign match here, while exactValuesEqual refuses them.
        if (a.is_number_float()) return b.is_number_float() && a.get<double>() == b.get<double>();
        return exactValuesEqual(a, b);
    }
    if (a.is_string()) {
        if (!b.is_string()) return false;
        const auto& left = a.get_ref<const std::string&>();
        const auto& right = b.get_ref<const std::string&>();
        return texts == JSONTextEquality::canonical ? canonicallyEquivalent(left, right) : left == right;
    }
    if (a.is_array()) {
        if (!b.is_array() || a.size() != b.size()) return false;
        for (std::size_t index = 0; index < a.size(); ++index)
            if (!structurallyEqualJSON(a[index], b[index], texts)) return false;
        return true;
    }
    if (a.is_object()) {
        if (!b.is_object() || a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            // The sizes match and object keys are unique, so finding each key of a in b proves the
            // key sets equal.
            auto other = b.find(it.key());
            if (other == b.end() || !structurallyEqualJSON(*it, *other, texts)) return false;
        }
        return true;
    }
    // Binary data: the same bytes (and subtype).
    return b.is_binary() && a == b;
}

} // namespace corvane
