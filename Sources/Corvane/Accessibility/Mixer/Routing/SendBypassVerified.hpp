#pragma once

// The verified send bypass read and write ("mixer.get_send_bypass_verified",
// "mixer.set_send_bypass_verified") on one occupied send of the strip the tool bound for the request.
// The read answers the bypass a current snapshot shows; the write presses the send's own bypass check
// box once, with a stopped transport and the snapshot proven unchanged up to the press, and accepts
// the change only from an independent snapshot taken after it. It never presses twice and never
// undoes a press. (Accessibility/Mixer/Routing/SendBypassVerified.cpp; the snapshot is
// `SendLevelWrite::captureSendBypassSnapshot`.)

#include <memory>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane::SendBypass {

// The handler of both operations: `write` selects the write. State C travels as an error, A and B as
// a success, each carrying the evidence gathered up to its answer.
ChannelResult sendBypassVerified(const ChannelParams& params, bool write,
                                 const std::shared_ptr<const AXLogicProElements::Runtime>& runtime);

} // namespace corvane::SendBypass
