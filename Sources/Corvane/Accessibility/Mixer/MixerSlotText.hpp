#pragma once

// Text tests the slot readers share: a label set's forms found in a text (case-insensitive
// substring, no other folding) and the help keyword match of a read AXHelp.

#include <optional>
#include <string>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane::AXLogicProElements::slottext {

inline bool containsForm(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    const std::string lowered = AXLocalePolicy::lowercased(text);
    for (const auto& form : set.allLabels())
        if (!form.empty() && lowered.find(AXLocalePolicy::lowercased(form)) != std::string::npos)
            return true;
    return false;
}

inline bool carries(const std::optional<std::string>& help, const AXLocalePolicy::LabelSet& set) {
    return help && containsForm(*help, set);
}

} // namespace corvane::AXLogicProElements::slottext
