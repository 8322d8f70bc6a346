/*
 * Renders an input assignment as text by asking which variant alternative it holds; an empty
 * physical list gives "physical([])", and the final return is left for NoInput.
 */
#include "Corvane/Core/Registry/InputAssignment.hpp"

namespace corvane {

std::string InputAssignment::text() const {
    if (const auto* bus = std::get_if<Bus>(&value_)) return "bus(" + std::to_string(bus->number) + ")";
    if (const auto* physical = std::get_if<Physical>(&value_)) {
        std::string out = "physical([";
        for (std::size_t i = 0; i < physical->inputs.size(); ++i) {
            if (i > 0) out += ", ";
            out += std::to_string(physical->inputs[i]);
        }
        return out + "])";
    }
    return "noInput";
}

} // namespace corvane
