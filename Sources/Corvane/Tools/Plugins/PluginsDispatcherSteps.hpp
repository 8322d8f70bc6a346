#pragma once

// What the flows of the plug-ins tool share: the gate admission with its refusal, the stale-target
// refusal, and the readers of trimmed text parameters.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"

namespace corvane::PluginsSteps {

/// One verified command's admission: gives the gate back exactly once when it took it, at `release`
/// or when it goes out of scope, whichever is first. Under a lease nothing is given back.
class Admission {
  public:
    explicit Admission(VerifiedOpGate& gate) : gate_(gate), kind_(gate.admit()) {}
    ~Admission() { release(); }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    bool refused() const { return kind_ == VerifiedOpGate::Admission::refused; }
    void release() {
        if (kind_ == VerifiedOpGate::Admission::acquired) gate_.release();
        kind_ = VerifiedOpGate::Admission::underLease;
    }

  private:
    VerifiedOpGate& gate_;
    VerifiedOpGate::Admission kind_;
};

inline VerifiedOpGate& gateOf(VerifiedOpGate* gate) { return gate ? *gate : VerifiedOpGate::shared(); }

/// "verified_op_in_progress" (schema 2): nothing was read or written.
ToolResult gateBusyResult(const std::string& operation);
/// "stale_target_reference": the request's "target_ref" (text, else empty) was not the current insert.
ToolResult staleTargetResult(const nlohmann::json& params, const std::string& operation);
/// The value under `key` trimmed of white space and line ends, when it is text and not blank.
std::optional<std::string> trimmedText(const nlohmann::json& params, const std::string& key);
/// The first of "plugin", "plugin_id", "plugin_name" given as non-blank text, trimmed.
std::optional<std::string> statedPlugin(const nlohmann::json& params);

} // namespace corvane::PluginsSteps
