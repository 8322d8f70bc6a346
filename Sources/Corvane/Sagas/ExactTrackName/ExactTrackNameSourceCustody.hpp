#pragma once

// Carrying an owned inverse over to a strip renewed through its original track header: every
// checkpoint proves the renewal still holds the very header, strip, window, Mixer and document the
// inverse's mirror was captured from, and that the registry still binds the track to that strip.

#include <optional>
#include <string_view>

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

// The inverse with its mirror renewed onto the renewal's pair; none after one log line naming the
// first failing checkpoint.
std::optional<OwnedInverse> checkOriginalSourceCustody(const OwnedInverse& inverse,
                                                       const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal);
// Logs "Owned name renewal refused: checkpoint=<name>, acquisition=<checkpoint state>"; gives none.
std::optional<OwnedInverse> refuseOwnedNameRenewal(std::string_view checkpoint);

} // namespace corvane::ExactTrackNameAdapter
