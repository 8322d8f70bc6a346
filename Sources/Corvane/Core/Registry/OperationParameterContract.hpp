#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/Registry/OperationID.hpp"

namespace corvane {

/// The JSON type a parameter declares. Integer and number parameters also admit text.
enum class ParamKind {
    integer,
    number,
    scalar,
    string,
    boolean,
    booleanLike,
    object,
    listOrString,
    array,
    stringOrInteger,
};

std::string_view rawValue(ParamKind kind);
std::optional<ParamKind> paramKindFromRawValue(std::string_view text);
/// The schema fragment the kind contributes to an input schema.
nlohmann::json schemaFragment(ParamKind kind);

/// How one parameter reads. `sample` (compact JSON text) and `reason` only document it; without a
/// kind the parameter's schema is the empty object and `allowed` does not reach the schema.
struct ParamRule {
    std::optional<ParamKind> kind;
    std::optional<std::string> sample;
    std::optional<std::string> reason;
    std::optional<std::vector<std::string>> allowed;
    friend bool operator==(const ParamRule&, const ParamRule&) = default;
};

/// One operation's parameters and required groups. A group is satisfied by giving every name of any
/// one of its alternatives; an alternative joins several names with "+".
struct OperationParameterContract {
    std::map<std::string, ParamRule> params;
    std::vector<std::vector<std::string>> required;
    friend bool operator==(const OperationParameterContract&, const OperationParameterContract&) = default;

    /// The 90 contracts, built once on first use; operations without an entry take no parameters.
    static const std::map<OperationID, OperationParameterContract>& byOperation();
    /// The contract of an operation, or nullptr when it takes no parameters.
    static const OperationParameterContract* find(OperationID id);
    /// Untyped rules for the names, with the shared samples and the shared or overriding reasons.
    static std::map<std::string, ParamRule> untypedRules(const std::vector<std::string>& names,
                                                         const std::map<std::string, std::string>& reasonOverrides);
};

} // namespace corvane
