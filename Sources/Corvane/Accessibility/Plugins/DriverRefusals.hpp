#pragma once

// The refusals a verified plug-in operation answers on its way to the editor, before anything was
// pressed on a parameter: the target track's selection not proven, the insert section unreadable,
// and an insert reference whose slot no longer shows what it showed when the reference was issued.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Channels/Channel.hpp"

namespace corvane::VerifiedPluginChecks {

// State C "track_selection_failed"; safe to retry, nothing written.
std::string selectTargetTrackFailure(const std::string& operation, const nlohmann::json& targetIdentity,
                                     const std::string& observed);
// State C "incomplete_inventory"; safe to retry, nothing written.
std::string insertInventoryFailure(const std::string& operation, const nlohmann::json& targetIdentity,
                                   const std::string& observed);
// Nothing when the request carries no reference expectations ("expected_slot_read_status" and
// "expected_plugin_identity") or the slot still matches them; otherwise the State C
// "stale_target_reference" refusal. The slot's name stands for its identity where no stock id is
// known for it.
std::optional<std::string> confirmInsertReference(const ChannelParams& params,
                                                  const std::optional<std::string>& slotName,
                                                  AXLogicProElements::SlotReadStatus readStatus,
                                                  const std::string& operation);

} // namespace corvane::VerifiedPluginChecks
