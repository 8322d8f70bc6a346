#pragma once

// The exact equality of two observed or approved values: the one rule by which a saga's approved
// before-state is compared with what an interface read finds. Tolerances belong to the saga's own
// comparisons, which fall back to this rule.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

/// True only for two Booleans with the same value, two integers with the same value, two finite
/// doubles that are numerically equal, or two texts that are canonically equivalent. An integer and a
/// double are never equal, even holding the same number; null, arrays and objects equal nothing.
bool exactValuesEqual(const nlohmann::json& observed, const nlohmann::json& desired);

/// Texts that differ only in Unicode composition (NFC) are the same text.
bool canonicallyEquivalent(const std::string& a, const std::string& b);

/// How structural equality compares texts: byte for byte, or under canonical equivalence.
enum class JSONTextEquality { bytes, canonical };

/// Structural equality of two JSON values: the same kind and equal content, arrays element by element
/// and objects with exactly the same keys and equal values. An integer never equals a double holding
/// the same number and a NaN equals nothing, unlike nlohmann's own `==`; null equals null.
bool structurallyEqualJSON(const nlohmann::json& a, const nlohmann::json& b, JSONTextEquality texts);

} // namespace corvane
