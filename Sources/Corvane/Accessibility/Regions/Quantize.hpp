#pragma once
// Quantize through the Region inspector: the complete picture of the inspector and the region
// selection that a request holds and re-proves before every press (the target), the failures of
// its strict reads, and the request's clock, pause and cancellation.

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

struct AccessibilityChannel::QuantizeTarget {
    AXElement window;
    AXElement content;
    std::vector<AXElement> selectionAreas;
    std::vector<AXElement> areas;
    AXElement row;
    AXElement mode;
    AXElement value;
    std::vector<AXElement> headers;
    std::vector<AXElement> regions;
    std::vector<AXElement> selected;

    // Same elements; every list the same size with each held element still in it (order free).
    bool sameAs(const QuantizeTarget& newer) const;
};

struct AccessibilityChannel::QuantizeReadFailure {
    std::string stage;
    std::string status;
    // "selection_children_unavailable" for the selection proof, else "inventory_unavailable".
    std::string reason() const {
        return stage == "selected_children" ? "selection_children_unavailable" : "inventory_unavailable";
    }
};

struct AccessibilityChannel::QuantizeServices {
    std::function<double()> nowSeconds;         // a monotonic clock
    std::function<void(int millis)> sleepMillis; // ends early when the request is cancelled
    std::function<bool()> isCancelled;
};

} // namespace corvane
