#pragma once

// The two header checks around a Controls-view access: that a held editor window still belongs to
// the held track, insert slot and plug-in before a Controls-view read, and, stricter, right before
// the View-menu item that switches views is pressed or picked. Both only read and answer false at
// the first fact that no longer holds.

#include <functional>

#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"

namespace corvane::VerifiedPluginChecks {

// The context test, the track, the held slot, and the windows listed by title and plug-in include
// `window` (another window may be listed beside it).
bool controlsViewHeaderStillBound(const std::function<bool()>& contextIsCurrent, const HeldTarget& held,
                                  const AXElement& window, const AXLogicProElements::Runtime& runtime);

// A write: true at once, nothing read. A read: false once `contextEnded` is set; otherwise its context,
// the track, the held slot and exactly one listed window, `window`. Every failure sets `contextEnded`.
bool viewSwitchHeaderStillBound(const VerifiedParameterAccess& access, bool& contextEnded, const HeldTarget& held,
                                const AXElement& window, const AXLogicProElements::Runtime& runtime);

} // namespace corvane::VerifiedPluginChecks
