/*
 * Converts output destinations between their canonical text, their JSON form and the labels Logic
 * Pro shows. JSON input and canonical text both end in fromDestinationFields, which holds the
 * rules for bus numbers and port pairs, while display labels go through the localized label lists
 * and the routing classifier instead. Malformed JSON destinations come back as a message for the
 * caller; text that does not parse gives an empty optional. Nothing is shared between calls: each
 * function works on its arguments and, for the two writers, on the object's own fields.
 */
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"

namespace corvane {

namespace {

// Pieces between every "-", empty ones kept, so "1--2" and "1-" never pass as pairs.
std::vector<std::string_view> splitAtDashes(std::string_view text) {
    // The pieces are views into `text` and stay valid only as long as its storage. Text without a
    // dash yields one piece, even when it is empty.
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        auto dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// Accepts "3-4" and refuses "4-3", "3-3" and "0-1". "3 - 4" fails too, because the blanks stay in
// the pieces and the digit parser rejects them.
std::optional<std::pair<std::int64_t, std::int64_t>> ascendingPair(std::string_view text) {
    auto pieces = splitAtDashes(text);
    if (pieces.size() != 2) return std::nullopt;
    auto first = OutputAssignment::parseDecimalComponent(pieces[0]);
    auto second = OutputAssignment::parseDecimalComponent(pieces[1]);
    if (!first || !second || *first < 1 || *first >= *second) return std::nullopt;
    return std::pair{*first, *second};
}

std::string_view dropLeadingWhitespace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    return text;
}

// Requires both the bus kind and a number, so a label classified as a bus without a readable
// number gives nothing.
std::optional<std::int64_t> busOf(std::string_view text) {
    auto classified = RoutingGraph::classifyOutputSlotDescription(text);
    if (classified.kind == RoutingOutputClassification::bus && classified.bus) return classified.bus;
    return std::nullopt;
}

// Counts matches that do not overlap. `part` must not be empty, since the search would then stay
// at the same position.
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

} // namespace

// Bus 12 becomes "bus:12" and ports 3 and 4 become "physical:3-4". parseCanonicalText reads these
// forms back, for numbers of up to six digits.
std::string OutputAssignment::canonicalText() const {
    switch (kind) {
    case Kind::bus: return "bus:" + std::to_string(bus);
    case Kind::physical: return "physical:" + std::to_string(firstPort) + "-" + std::to_string(secondPort);
    case Kind::stereoOutput: return "stereo_output";
    case Kind::noOutput: return "no_output";
    }
    // Reached only if `kind` holds a value outside its enumerators.
    return "no_output";
}

// A braced list becomes a JSON object when every element is a pair that starts with a string. The
// two port numbers are not such pairs, so "ports" stays an array such as [3,4].
nlohmann::json OutputAssignment::jsonObject() const {
    switch (kind) {
    case Kind::bus: return {{"kind", "bus"}, {"number", bus}};
    case Kind::physical: return {{"kind", "physical"}, {"ports", {firstPort, secondPort}}};
    case Kind::stereoOutput: return {{"kind", "stereo_output"}};
    case Kind::noOutput: return {{"kind", "no_output"}};
    }
    return {{"kind", "no_output"}};
}

// A field that belongs to another kind is refused before the range is checked, so the message
// names the real mistake. Buses run from 1 to 256; ports must ascend from at least 1 and have no
// upper limit here.
std::expected<OutputAssignment, std::string>
OutputAssignment::fromDestinationFields(std::string_view kind, std::optional<std::int64_t> number,
                                        const std::optional<std::vector<std::int64_t>>& ports) {
    if (kind == "bus") {
        if (ports) return std::unexpected("a bus destination takes 'number', not 'ports'");
        if (number && *number >= 1 && *number <= 256) return busNumber(*number);
        return std::unexpected("a bus destination needs an integer 'number' in 1...256");
    }
    if (kind == "physical") {
        if (number) return std::unexpected("a physical destination takes 'ports', not 'number'");
        if (ports && ports->size() == 2 && (*ports)[0] >= 1 && (*ports)[0] < (*ports)[1])
            return physicalPair((*ports)[0], (*ports)[1]);
        return std::unexpected("a physical destination needs 'ports' as two ascending integers >= 1, e.g. [3, 4]");
    }
    if (kind == "stereo_output" || kind == "no_output") {
        // Tests whether the fields were given, not what they hold: an empty 'ports' list is still
        // refused.
        if (!number && !ports) return kind == "stereo_output" ? stereoOutput() : noOutput();
        return std::unexpected("a " + std::string(kind) + " destination takes no 'number' or 'ports'");
    }
    return std::unexpected(
        "'kind' must be one of bus, physical, stereo_output, or no_output (no_output only as expected_current)");
}

// Six digits cap the value at 999999, so the arithmetic cannot overflow. Signs and blanks are
// refused, while leading zeros pass: "012" gives 12.
std::optional<std::int64_t> OutputAssignment::parseDecimalComponent(std::string_view text) {
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Matching is exact and case-sensitive. "bus:300" parses as a number but fails the range rule in
// fromDestinationFields, whose message is dropped here.
std::optional<OutputAssignment> OutputAssignment::parseCanonicalText(std::string_view text) {
    if (text == "stereo_output") return stereoOutput();
    if (text == "no_output") return noOutput();
    if (text.starts_with("bus:")) {
        auto number = parseDecimalComponent(text.substr(4));
        if (!number) return std::nullopt;
        auto parsed = fromDestinationFields("bus", number, std::nullopt);
        return parsed ? std::optional(*parsed) : std::nullopt;
    }
    if (text.starts_with("physical:")) {
        auto pieces = splitAtDashes(text.substr(9));
        if (pieces.size() != 2) return std::nullopt;
        auto first = parseDecimalComponent(pieces[0]);
        auto second = parseDecimalComponent(pieces[1]);
        if (!first || !second) return std::nullopt;
        auto parsed = fromDestinationFields("physical", std::nullopt, std::vector<std::int64_t>{*first, *second});
        return parsed ? std::optional(*parsed) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> OutputAssignment::parsePhysicalDisplayLabel(std::string_view label) {
    // `text` is a view into this string, so the trimmed copy has to live until the function
    // returns.
    const std::string trimmed = AXLocalePolicy::trimmed(label);
    const std::string_view text(trimmed);
    for (const auto& form : AXLocalePolicy::outputPopupOutputSubmenu().allLabels()) {
        // An empty form would match every label and let a bare "3-4" pass as a physical output.
        if (form.empty() || text.size() < form.size()) continue;
        if (!TextRules::equalsIgnoringCase(text.substr(0, form.size()), form)) continue;
        // A remainder that is not a pair moves on to the next form, so a short form that is a
        // prefix of a longer one does not end the search. No blank is required between the name
        // and the numbers.
        if (auto pair = ascendingPair(dropLeadingWhitespace(text.substr(form.size())))) return pair;
    }
    return std::nullopt;
}

std::optional<OutputAssignment> OutputAssignment::parseDisplayLabel(std::string_view label) {
    const std::string text = AXLocalePolicy::trimmed(label);
    // The two fixed names must match in full before the looser bus and physical readings get a
    // chance.
    if (AXLocalePolicy::noOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact)) return noOutput();
    if (AXLocalePolicy::stereoOutputLabel().matches(text, AXLocalePolicy::MatchMode::exact)) return stereoOutput();
    if (auto number = busOf(text)) return busNumber(*number);
    if (auto pair = parsePhysicalDisplayLabel(text)) return physicalPair(pair->first, pair->second);
    return std::nullopt;
}

// Reads the bus from the part before the arrow, or from the whole text when there is no arrow.
// Parentheses get the stricter treatment only with "←"; for other arrows the part before the arrow
// goes to the classifier as it is.
std::optional<std::int64_t> OutputAssignment::busNumberFromSlotText(std::string_view text, std::string_view arrow) {
    auto arrowAt = text.find(arrow);
    std::string_view head = arrowAt == std::string_view::npos ? text : text.substr(0, arrowAt);
    bool parenthesised = head.find('(') != std::string_view::npos || head.find(')') != std::string_view::npos;
    if (arrow == "←" && parenthesised) {
        // "Bus 3 (Bus 3)": the two names of one bus must agree, and the label must point one way only.
        if (text.find("→") != std::string_view::npos || occurrences(text, "←") > 1) return std::nullopt;
        if (occurrences(head, "(") != 1 || occurrences(head, ")") != 1) return std::nullopt;
        auto open = head.find('(');
        // For "Bus 3 (Bus 3)" this holds "Bus 3)". It must end with the parenthesis, so "Bus 3
        // (Bus 3) x" is refused; once that is removed, both names are classified and their numbers
        // compared.
        std::string inner = AXLocalePolicy::trimmed(head.substr(open + 1));
        if (!inner.ends_with(")")) return std::nullopt;
        auto outer = busOf(AXLocalePolicy::trimmed(head.substr(0, open)));
        inner.pop_back();
        auto innerBus = busOf(AXLocalePolicy::trimmed(inner));
        if (!outer || !innerBus || *outer != *innerBus) return std::nullopt;
        return outer;
    }
    return busOf(AXLocalePolicy::trimmed(head));
}

std::expected<OutputAssignment, std::string> OutputAssignment::parseDestination(const nlohmann::json& value, const std::string& key) {
    // The quote is left open so that a field name can follow: for the key "output" the messages
    // start with "'output'" or "'output.number'".
    const std::string head = "'" + key;
    if (!value.is_object()) return std::unexpected(head + "' must be an object: {kind, number} or {kind, ports}");
    // Collects all unknown keys before refusing, so the caller sees them in a single message.
    std::string unknown;
    for (const auto& item : value.items()) {
        if (item.key() == "kind" || item.key() == "number" || item.key() == "ports") continue;
        if (!unknown.empty()) unknown += ", ";
        unknown += item.key();
    }
    if (!unknown.empty()) return std::unexpected(head + "' has unknown key(s): " + unknown);
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) return std::unexpected(head + "' needs a string 'kind'");
    std::optional<std::int64_t> number;
    // An absent number stays empty, but a JSON null counts as present and is refused as a
    // non-integer.
    if (auto found = value.find("number"); found != value.end()) {
        number = integerFromValue(*found);
        if (!number) return std::unexpected(head + ".number' must be an integer");
    }
    std::optional<std::vector<std::int64_t>> ports;
    if (auto found = value.find("ports"); found != value.end()) {
        if (!found->is_array()) return std::unexpected(head + ".ports' must be an array");
        std::vector<std::int64_t> read;
        for (const auto& element : *found) {
            auto port = integerFromValue(element);
            if (!port) return std::unexpected(head + ".ports' must hold integers only");
            read.push_back(*port);
        }
        ports = std::move(read);
    }
    auto assignment = OutputAssignment::fromDestinationFields(kind->get_ref<const std::string&>(), number, ports);
    if (!assignment) return std::unexpected(head + "': " + assignment.error());
    return *assignment;
}

std::optional<std::int64_t> OutputAssignment::integerFromValue(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // is_number_integer is also true for unsigned values, and those above the signed maximum
        // would wrap to negative numbers in the conversion below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() >
                                              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    // Accepts floating-point values that are whole, so 3.0 gives 3 while 3.5 is refused. Strings
    // such as "3" are not converted.
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 itself is outside the range; every double below it converts exactly.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace corvane
