#pragma once

// What every saga record's JSON form is read with: the parameter map a step carries and the error by
// which a record is refused. Below the plan, so the JSON reader that decodes every record does not
// need the plan it helps decode.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace corvane {

/// A step's parameters, keyed as its tool command takes them.
using SagaParams = std::map<std::string, nlohmann::json>;

/// Why a saga record could not be read from its JSON form: the path of the offending member.
struct SagaDecodeError {
    std::string message;
    friend bool operator==(const SagaDecodeError&, const SagaDecodeError&) = default;
};

} // namespace corvane
