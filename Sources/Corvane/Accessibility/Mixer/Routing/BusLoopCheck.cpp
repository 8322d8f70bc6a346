// The bus loop and receiver check: before a strip is pointed at a bus, prove from the live Mixer that
// the route cannot close a loop and that another strip receives the bus (Logic Pro answers an unused
// bus by creating an aux strip, which a verified write may not do). Reads only; whatever it would
// have to follow and cannot read refuses.

#include "Corvane/Accessibility/Mixer/Routing/BusLoopCheck.hpp"

#include <algorithm>
#include <deque>
#include <set>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

namespace corvane {

namespace {

using AC = AccessibilityChannel;
using Reading = AXLogicProElements::InputSlotReading;

// The bus an input reading shows, when it is a text that reads a numbered bus.
std::optional<std::int64_t> busLoopInputBus(const Reading& reading) {
    // Any other kind, unreadable included, comes back as no bus, so callers must test for
    // unreadable themselves or a failed read would pass for a strip without a bus input.
    if (reading.kind != Reading::Kind::source) return std::nullopt;
    // The output slot classifier is applied to the input's text; a text classed as a bus but
    // carrying no number also counts as no bus.
    auto slot = RoutingGraph::classifyOutputSlotDescription(reading.source);
    if (slot.kind != RoutingOutputClassification::bus || !slot.bus) return std::nullopt;
    return slot.bus;
}

} // namespace

// Collects every index in [begin, end) whose strip equals the element, so a caller can tell a
// missing element (empty result) from a repeated one (two or more). An end past the list is cut to
// its size.
std::vector<std::size_t> AccessibilityChannel::positionsOfElement(std::size_t begin, std::size_t end,
                                                                  const std::vector<AXElement>& strips,
                                                                  const AXElement& element) {
    std::vector<std::size_t> positions;
    for (std::size_t i = begin; i < std::min(end, strips.size()); ++i)
        if (strips[i] == element) positions.push_back(i);
    return positions;
}

// Walks breadth first from the requested bus: a strip reading the current bus passes the signal to
// its output bus, which is queued in turn, and meeting the written strip's input bus proves a
// loop. Say the written strip reads Bus 5 and is to output to Bus 3, while another strip reads Bus
// 3 and outputs to Bus 5: the queue yields 3, then 5, and the result is loop(5). An out-of-range
// stripIndex throws from at().
AccessibilityChannel::BusLoopFinding
AccessibilityChannel::findBusLoop(std::int64_t bus, std::size_t stripIndex, const std::vector<AXElement>& strips,
                                  const std::map<std::size_t, Reading>& readings, const AXHelpers::Runtime& ax) {
    const auto own = AXLogicProElements::readInputSlot(strips.at(stripIndex), ax).first;
    if (own.kind == Reading::Kind::unreadable) return BusLoopFinding::inconclusive(stripIndex, "input");
    const auto inputBus = busLoopInputBus(own);
    // A strip without a bus input cannot be the far end of a loop, so this returns before the
    // other strips' unreadable inputs are considered.
    if (!inputBus) return BusLoopFinding::noLoop();
    // Any strip whose input did not read might receive a bus on the path, so a single one stops
    // the check before the walk starts.
    for (const auto& [index, reading] : readings)
        if (reading.kind == Reading::Kind::unreadable) return BusLoopFinding::inconclusive(index, "input");

    // A bus is marked when it is queued, so it enters the queue once at most and the walk ends
    // even if other strips already feed each other in a circle.
    std::set<std::int64_t> visited{bus};
    std::deque<std::int64_t> queue{bus};
    while (!queue.empty()) {
        const std::int64_t current = queue.front();
        queue.pop_front();
        // Tested before any receiver is followed, so asking for the very bus the strip reads is a
        // loop at the first step.
        if (current == *inputBus) return BusLoopFinding::loop(*inputBus);
        for (const auto& [index, reading] : readings) {
            if (busLoopInputBus(reading) != std::optional<std::int64_t>(current)) continue;
            // Outputs and sends are read during the walk, and only for strips that receive a
            // reached bus; an unreadable output elsewhere in the Mixer does not refuse the route.
            auto slot = AXLogicProElements::findOutputSlot(strips.at(index), ax);
            if (!slot) return BusLoopFinding::inconclusive(index, "output");
            auto output = OutputAssignment::parseDisplayLabel(slot->description);
            if (!output) return BusLoopFinding::inconclusive(index, "output");
            auto sends = AXLogicProElements::sendSlotCensus(strips.at(index), ax);
            if (!sends) return BusLoopFinding::inconclusive(index, "sends");
            // Sends are not followed: an occupied one makes the walk inconclusive.
            for (const auto& send : *sends)
                if (send.state != SendSlotState::observedEmpty) return BusLoopFinding::inconclusive(index, "send");
            // An output that is not a bus ends this branch of the walk.
            if (output->kind == OutputAssignment::Kind::bus && visited.insert(output->bus).second)
                queue.push_back(output->bus);
        }
    }
    return BusLoopFinding::noLoop();
}

AccessibilityChannel::BusReceiverCheck AccessibilityChannel::checkBusLoopAndReceiver(std::int64_t bus,
                                                                                    std::size_t stripIndex,
                                                                                    const std::vector<AXElement>& strips,
                                                                                    const AXHelpers::Runtime& ax) {
    using HonestContract::FailureError;
    // One set of input readings serves both the loop walk and the receiver list, so the two judge
    // the same state. The written strip is left out: it cannot count as its own receiver, and
    // findBusLoop reads its input separately.
    std::map<std::size_t, Reading> readings;
    for (std::size_t i = 0; i < strips.size(); ++i)
        if (i != stripIndex) readings.emplace(i, AXLogicProElements::readInputSlot(strips[i], ax).first);

    BusReceiverCheck check;
    const auto finding = findBusLoop(bus, stripIndex, strips, readings, ax);
    if (finding.kind == BusLoopFinding::Kind::inconclusive) {
        check.refused = true;
        check.code = FailureError::routingDependencyUnknown;
        // The finding can name the written strip only when its own input failed to read, since the
        // readings followed in the walk exclude it.
        check.message = finding.strip == stripIndex
                            ? std::string("This strip's input did not read. A loop cannot be ruled out")
                            : "This strip reads a bus as its input, and the strip at index " +
                                  std::to_string(finding.strip) + ", which the check had to follow from Bus " +
                                  std::to_string(bus) + ", did not say where its signal goes (" + finding.unread +
                                  "). A loop cannot be ruled out";
        check.details = {{"dependency_strip", finding.strip}, {"dependency_unread", finding.unread}};
        return check;
    }
    if (finding.kind == BusLoopFinding::Kind::loop) {
        check.refused = true;
        check.code = FailureError::routingCycle;
        // Equal numbers mean the direct case, such as a strip reading Bus 3 sent to Bus 3;
        // otherwise other strips carry the signal round.
        const std::string reach = finding.inputBus == bus ? std::string("that is the bus it was asked to output to")
                                                          : "Bus " + std::to_string(bus) + " reaches Bus " +
                                                                std::to_string(finding.inputBus) +
                                                                " through the strips that receive it";
        check.message = "This strip reads Bus " + std::to_string(finding.inputBus) + " as its input, and " + reach +
                        ", so the assignment would close a loop";
        check.details = {{"input_bus", finding.inputBus}};
        return check;
    }
    std::vector<std::size_t> unread;
    // The map iterates by key, which keeps the receivers in ascending order. Unread inputs can
    // turn up here only if the written strip reads no bus, because otherwise the loop check has
    // already refused.
    for (const auto& [index, reading] : readings) {
        if (busLoopInputBus(reading) == std::optional<std::int64_t>(bus)) check.receivers.push_back(index);
        if (reading.kind == Reading::Kind::unreadable) unread.push_back(index);
    }
    // One proven receiver is enough, even if other inputs did not read; without one, those unread
    // strips are reported in the details.
    if (!check.receivers.empty()) return check;
    check.refused = true;
    check.code = FailureError::busHasNoReceiver;
    check.message = "No other strip in the Mixer reads Bus " + std::to_string(bus) +
                    " as its input. Logic creates an aux when a strip is sent to an unused bus, and this operation "
                    "may not create one (#967)";
    check.details = {{"bus", bus}, {"strips_with_input_not_read", unread}};
    return check;
}

} // namespace corvane
