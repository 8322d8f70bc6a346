// The output-slot label classifier: the bus number rule (ASCII digits only, 64-bit, at least 1,
// no upper bound), the physical output forms (one or two numbers joined by "-"), the stereo and
// no-output labels, and the bus test running before the output test.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

namespace corvane {
namespace {

TEST(OutputSlotClassifier, EveryFormOfTheDescription) {
    struct Case {
        const char* text;
        const char* kind;
        std::optional<std::int64_t> bus;
    };
    const Case cases[] = {
        {"", "unclassified", {}},
        {"   \n", "unclassified", {}},
        {"  Stereo Output  ", "physical_output", {}},
        {"STEREO OUTPUT", "physical_output", {}},
        {"no output", "no_output", {}},
        {"Bus 3", "bus", 3},
        {"bus 3", "bus", 3},
        {"Bus3", "bus", 3},
        {"Bus 003", "bus", 3},
        {"Bus\xC2\xA0" "7", "bus", 7}, // a no-break space after the word
        {"Bus 99999", "bus", 99999},
        {"Bus 9223372036854775807", "bus", 9223372036854775807LL},
        {"Bus 9223372036854775808", "unclassified", {}},
        {"Bus 0", "unclassified", {}},
        {"Bus", "unclassified", {}},
        {"Bus -3", "unclassified", {}},
        {"Bus 3a", "unclassified", {}},
        {"Bus 3.5", "unclassified", {}},
        {"Bus 3 (Aux)", "unclassified", {}},
        {"Bus \xEF\xBC\x93", "unclassified", {}}, // a full-width digit three
        {"Output 1-2", "physical_output", {}},
        {"Output 3", "physical_output", {}},
        {"Output1-2", "physical_output", {}},
        {"Output 0", "physical_output", {}},
        {"Output 3-2", "physical_output", {}},
        {"Output 1-", "unclassified", {}},
        {"Output -2", "unclassified", {}},
        {"Output 1-2-3", "unclassified", {}},
        {"Output 1 - 2", "unclassified", {}},
        {"Output", "unclassified", {}},
        {"Outputs 1-2", "unclassified", {}},
    };
    for (const auto& c : cases) {
        auto result = RoutingGraph::classifyOutputSlotDescription(c.text);
        EXPECT_EQ(wireString(result.kind), c.kind) << c.text;
        EXPECT_EQ(result.bus, c.bus) << c.text;
    }
}

} // namespace
} // namespace corvane
