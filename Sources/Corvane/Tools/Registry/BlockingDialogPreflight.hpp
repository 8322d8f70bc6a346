#pragma once

#include <optional>
#include <string>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

/// The refusal of an interface write while Logic Pro shows a blocking dialog or sheet. It re-reads the
/// window census at the moment of refusing, so it says whether it names a real dialog or only fails
/// closed, and carries the evidence either way. It only reads; nothing reaches Logic Pro.
ToolResult refuseWhileBlockingDialog(const std::string& operation,
                                     const std::optional<AXLogicProElements::BlockingDialogInfo>& dialog,
                                     const AXLogicProElements::Runtime& runtime);

} // namespace corvane
