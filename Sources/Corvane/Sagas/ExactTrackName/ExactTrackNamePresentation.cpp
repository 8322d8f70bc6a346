// The names a coupled rename's Mixer strip presents: its title, description and value, read in one
// request where the runtime can, so that the rename can tell whether the strip still shows the name
// from before the write. Reads only.

#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"

namespace corvane::ExactTrackNameAdapter {

namespace {

// Marks a read that was stopped or whose batch could not be matched up. The name loop skips two
// other codes, so this one ends the request without an answer.
constexpr std::int32_t kPresentedCannotComplete = -25204;

AXHelpers::ValueResult presentedCannotComplete() {
    return std::unexpected(AXHelpers::AXStatusError::status(kPresentedCannotComplete));
}

// Asks for one attribute, preferring the reader that reports failures in detail. Permission to go
// on is checked anew before the read, because several of these may run in a row. A runtime with
// neither reader gives an empty value, which later adds no name and is not a failure.
AXHelpers::ValueResult readPresentedAttribute(const AXElement& strip, const std::string& attribute,
                                              const AXHelpers::Runtime& ax) {
    if (!operationMayContinueWriting()) return presentedCannotComplete();
    if (ax.attributeValueResult) return ax.attributeValueResult(strip, attribute);
    if (ax.attributeValue) return ax.attributeValue(strip, attribute);
    return std::optional<AXValue>{};
}

} // namespace

std::optional<std::vector<std::string>> CoupledMirror::readStripPresentedNames() const {
    static const std::vector<std::string> attributes{"AXTitle", "AXDescription", "AXValue"};
    if (!operationMayContinueWriting()) return std::nullopt;
    const auto& ax = pair.track.runtime.ax;
    const auto& strip = pair.strip.strip;
    // Holds one result per attribute in the order of `attributes`, whichever branch fills it; the
    // name loop indexes both lists together without a bounds check.
    std::vector<AXHelpers::ValueResult> results;
    if (!operationMayContinueWriting()) {
        results.assign(attributes.size(), presentedCannotComplete());
    } else if (ax.attributeValuesResult) {
        auto batch = ax.attributeValuesResult(strip, attributes);
        if (!batch) {
            // A failed batch counts as the same failure for all three attributes: -25205 for the
            // batch therefore ends in an empty list, while -25204 ends in none.
            results.assign(attributes.size(), std::unexpected(batch.error()));
        } else if (!operationMayContinueWriting() || batch->size() != attributes.size()) {
            // Values are matched to attributes by position alone, so a batch of two values for
            // three attributes cannot be used at all.
            results.assign(attributes.size(), presentedCannotComplete());
        } else {
            for (std::size_t i = 0; i < attributes.size(); ++i) {
                const AXValue& value = (*batch)[i];
                if (!operationMayContinueWriting()) {
                    results.push_back(presentedCannotComplete());
                } else if (value.isNull()) {
                    // A value the batch left out is asked for on its own.
                    results.push_back(readPresentedAttribute(strip, attributes[i], ax));
                } else if (value.isError()) {
                    const auto error = value.error();
                    const auto raw = error ? static_cast<std::int32_t>(*error) : 0;
                    // An error value without a code, or with code 0, would carry no failure to
                    // judge by, so it becomes -25204 and ends the request. A code such as -25212
                    // passes through unchanged and merely adds no name.
                    results.push_back(std::unexpected(
                        AXHelpers::AXStatusError::status(raw == 0 ? kPresentedCannotComplete : raw)));
                } else {
                    results.push_back(value);
                }
            }
        }
    } else {
        for (const auto& attribute : attributes) results.push_back(readPresentedAttribute(strip, attribute, ax));
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const auto& result = results[i];
        if (!result) {
            // No value and an unsupported attribute add nothing; any other failure leaves no answer.
            if (result.error().raw == -25212 || result.error().raw == -25205) continue;
            return std::nullopt;
        }
        if (!*result || (*result)->isNull()) continue;
        const AXValue& value = **result;
        if (auto text = value.string(); text && value.isString()) {
            names.push_back(*text);
        } else if (attributes[i] == "AXValue" && (value.isNumber() || value.isBoolean())) {
            // A numeric AXValue is a control's setting and not a name. The same number under
            // AXTitle or AXDescription falls to the branch below and gives none.
            continue;
        } else {
            return std::nullopt;
        }
    }
    // Asked once more because permission may have ended during the last read; names gathered by
    // then are dropped.
    if (!operationMayContinueWriting()) return std::nullopt;
    return names;
}

} // namespace corvane::ExactTrackNameAdapter
