#pragma once

// Reading one plug-in parameter inside the acquired editor: through its typed Controls-view row,
// through a Controls-view checkbox, or through the slider its AX description names. Every value is
// read twice and taken only when both readings agree exactly, with the held editor proven before
// and after; nothing is ever written. Also the small readers the slider write and walk share.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedValueRoute.hpp"
#include "Corvane/Accessibility/Plugins/SliderIncrementWalk.hpp"

namespace corvane::VerifiedPluginChecks {

using VerifiedPluginPayloads::TextResult;

// State C "readback_unavailable" with the read status (and the AX error's code when given).
TextResult parameterReadFailureResult(const std::string& status, const std::optional<AXHelpers::AXStatusError>& error,
                                      const std::string& operation, const std::string& param);

// A number that is not a Boolean, or a text that parses whole as one; finite only.
std::optional<double> finiteDoubleValue(const std::optional<AXValue>& value);

// The control's AXValueDescription and its status: "read", "absent", "malformed" or "unreadable".
std::pair<std::optional<std::string>, std::string> readValueDescription(const AXElement& control,
                                                                        const AXHelpers::Runtime& ax);

// The walk's read action: AXValue as a number (a text parsed whole; non-finite numbers pass) and the
// AXValueDescription ("" when missing, none when `displayRequired`).
std::optional<SliderIncrementWalk::Reading> readSliderValueDescription(const AXHelpers::Runtime& ax,
                                                                       const AXElement& slider, bool displayRequired);

// The slider route's first steps, shared with the slider write: exactly one slider carries
// `description` in the acquired window, and the window is still the unique match. The slider, or
// the refusal to answer.
std::variant<AcquiredSlider, TextResult> locateParameterSlider(const ParameterRoute& route,
                                                               const std::string& description);

// The context, the track, the held slot, the window among those listed by title and plug-in, and the
// row label still binding to exactly `checkbox`.
bool recheckControlsViewEditor(const ParameterRoute& route, const std::function<bool()>& contextIsCurrent,
                               const std::string& rowLabel, const AXElement& checkbox);

// A typed Controls-view row. A status in place of a value is answered unconfirmed after
// `tails.closeInPlace`; a context that ended before or during the read sets `contextEnded`.
TextResult readTypedControlsViewParameter(const ParameterRoute& route, const ControlsViewParameterReader::Kind& kind,
                                          const std::string& rowLabel, const std::function<bool()>& contextIsCurrent,
                                          const std::string& rawUnit, bool& contextEnded, const ClosingTails& tails);

// A Controls-view checkbox row (its slot identity and header already re-proven by the caller).
TextResult readControlsViewBooleanParameter(const ParameterRoute& route, const std::string& rowLabel,
                                            const std::function<bool()>& contextIsCurrent,
                                            const std::string& rawUnit, const ClosingTails& tails);

// The slider named by `description`, first steps included.
TextResult readSliderParameter(const ParameterRoute& route, const std::string& description,
                               const std::function<bool()>& contextIsCurrent, const std::string& rawUnit,
                               const ClosingTails& tails);

} // namespace corvane::VerifiedPluginChecks
