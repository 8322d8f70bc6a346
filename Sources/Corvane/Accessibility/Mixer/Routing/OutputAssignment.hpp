#pragma once

// Where a Mixer strip's main output (or a send) goes: a bus, a physical output pair, the main Stereo
// Output, or nothing. One value with three outside forms: the canonical text that traces, route
// parameters and comparisons use ("bus:3"), the JSON object of tool parameters and results
// ({"kind": "bus", "number": 3}), and the labels Logic Pro shows on output slots and menus in any
// interface language. Everything here is a pure function of its arguments.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

struct OutputAssignment {
    enum class Kind { bus, physical, stereoOutput, noOutput };
    Kind kind = Kind::noOutput;
    std::int64_t bus = 0;
    std::int64_t firstPort = 0;
    std::int64_t secondPort = 0;

    static OutputAssignment busNumber(std::int64_t number) { return {Kind::bus, number, 0, 0}; }
    static OutputAssignment physicalPair(std::int64_t first, std::int64_t second) {
        return {Kind::physical, 0, first, second};
    }
    static OutputAssignment stereoOutput() { return {Kind::stereoOutput, 0, 0, 0}; }
    static OutputAssignment noOutput() { return {Kind::noOutput, 0, 0, 0}; }

    /// "bus:3", "physical:3-4", "stereo_output" or "no_output".
    std::string canonicalText() const;
    /// {"kind": "bus", "number": n}, {"kind": "physical", "ports": [a, b]}, {"kind": "stereo_output"}
    /// or {"kind": "no_output"}.
    nlohmann::json jsonObject() const;

    /// The fields of a destination object; `kind` compared exactly. A bus lies in 1...256, a physical
    /// pair ascends from 1. Fails with the message a caller passes on.
    static std::expected<OutputAssignment, std::string>
    fromDestinationFields(std::string_view kind, std::optional<std::int64_t> number,
                          const std::optional<std::vector<std::int64_t>>& ports);
    /// The exact canonical text (no trimming, case-sensitive), with the bounds of the fields above.
    static std::optional<OutputAssignment> parseCanonicalText(std::string_view text);
    /// A slot or menu label as Logic Pro shows it, in any known language. A bus is bounded only from
    /// below here; callers that need 1...256 check it themselves.
    static std::optional<OutputAssignment> parseDisplayLabel(std::string_view label);
    /// "Output 3-4" (any known word for Output, with or without a space after it): the ascending pair.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parsePhysicalDisplayLabel(std::string_view label);
    /// The bus a slot or menu text names before `arrow` ("→" for output menus, "←" for input-side
    /// labels, where "Bus 3 (Bus 3)" must agree with itself).
    static std::optional<std::int64_t> busNumberFromSlotText(std::string_view text, std::string_view arrow);
    /// A destination parameter object under `key` ("destination", "expected_current"): {kind, number}
    /// or {kind, ports} of the kinds bus, physical, stereo_output and no_output; any other object (the
    /// kind "no_send" included) fails with the message naming what is wrong with it.
    static std::expected<OutputAssignment, std::string> parseDestination(const nlohmann::json& value,
                                                                         const std::string& key);
    /// An integer, or a double that is integral and inside the signed 64-bit range.
    static std::optional<std::int64_t> integerFromValue(const nlohmann::json& value);
    /// 1 to 6 ASCII digits, leading zeros allowed; nothing else.
    static std::optional<std::int64_t> parseDecimalComponent(std::string_view text);

    friend bool operator==(const OutputAssignment&, const OutputAssignment&) = default;
};

} // namespace corvane
