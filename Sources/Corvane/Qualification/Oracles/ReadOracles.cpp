// The rules of the project, audio, library and MIDI reads whose answer is a bare literal, has a field
// required on one branch of another, or must agree with a second read.

#include "Corvane/Qualification/Oracles/OracleRules.hpp"
#include "Corvane/Qualification/Oracles/OracleText.hpp"

#include <set>

namespace corvane::OracleRules {

using nlohmann::json;
using namespace OracleText;

// The body is compared as text with two literals and is not parsed as JSON, so an object that
// holds the answer does not match. The second argument is the readback; rules that judge the
// response alone leave it unnamed.
bool projectIsRunning(std::string_view response, std::string_view) {
    return trimmedBodyIsOneOf(response, {"true", "false"});
}

bool projectGetRegions(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body) return false;
    const json* complete = member(*body, "complete");
    const json* regions = member(*body, "regions");
    if (!complete || !complete->is_boolean() || !regions || !regions->is_array()) return false;
    // The range test comes first because the next line dereferences the number. The count must
    // equal the array length, so a count of 3 with two regions fails.
    if (!numberIn(member(*body, "returned_count"), 0, 100000) ||
        *number(member(*body, "returned_count")) != static_cast<double>(regions->size()))
        return false;
    for (const auto& region : *regions)
        if (!region.is_object()) return false;
    const json* reason = member(*body, "reason");
    const json* scope = member(*body, "scope");
    // A complete read must give no reason for being partial, while a partial one must state both
    // its scope and its reason.
    if (complete->get<bool>()) return absentOrNull(reason) && isText(scope, "whole_arrangement");
    return isText(scope, "visible_arrange_area") && isText(reason, "logic_ax_viewport_only");
}

bool audioRecommendEQ(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body) return false;
    const json* bands = member(*body, "bands");
    if (!bands || !bands->is_array()) return false;
    const json* reason = member(*body, "reason");
    // No bands is an answer only with one of the listed reasons. Bands together with a reason fail
    // in the final return.
    if (bands->empty()) {
        // A silent source is declined as below the minimum level: a correct answer, not a failure.
        for (auto refusal : {"analysis_incomplete", "confidence_below_minimum", "level_below_minimum",
                             "source_classification_unknown"})
            if (isText(reason, refusal)) return true;
        return false;
    }
    // Only the first band is checked. front() is valid here because the empty case has already
    // returned.
    const json& first = bands->front();
    return first.is_object() && numberIn(member(first, "centerHz"), 20, 20000) && number(member(first, "gainDb")) &&
           numberIn(member(first, "q"), 0, 10) && isText(member(first, "reason"), "resonance_cut") && absentOrNull(reason);
}

// JSON array equality counts order and duplicates, so ["A","B"] against ["B","A"] fails.
bool midiListPorts(std::string_view response, std::string_view readback) {
    auto answer = objectBody(response);
    auto read = objectBody(readback);
    if (!answer || !read) return false;
    for (auto key : {"sources", "destinations"}) {
        const json* mine = member(*answer, key);
        const json* theirs = member(*read, key);
        if (!isStringArray(mine) || !isStringArray(theirs) || *mine != *theirs) return false;
    }
    return true;
}

bool tracksListLibrary(std::string_view response, std::string_view readback) {
    auto answer = objectBody(response);
    if (!answer) return false;
    const json* categories = member(*answer, "categories");
    const json* presets = member(*answer, "presetsByCategory");
    if (!isStringArray(categories) || categories->empty() || !presets || !presets->is_object()) return false;
    // get_ref throws on a non-string, which the string array check above rules out. Each category
    // needs its own entry in the preset map; extra map keys are not looked at.
    for (const auto& category : *categories)
        if (!isStringArray(member(*presets, category.get_ref<const std::string&>()))) return false;
    auto read = objectBody(readback);
    if (!read) return false;
    const json* data = member(*read, "data");
    const json* readCategories = data && data->is_object() ? member(*data, "categories") : nullptr;
    if (!isStringArray(readCategories) || readCategories->empty()) return false;
    // Sets drop order and duplicates, so ["Bass","Keys"] agrees with ["Keys","Bass","Bass"], but a
    // category found on one side only fails.
    std::set<std::string> answered, listed;
    for (const auto& c : *categories) answered.insert(c.get<std::string>());
    for (const auto& c : *readCategories) listed.insert(c.get<std::string>());
    return answered == listed;
}

bool tracksResolvePath(std::string_view response, std::string_view) {
    auto body = objectBody(response);
    if (!body) return false;
    const json* exists = member(*body, "exists");
    if (!exists || !exists->is_boolean()) return false;
    // A path that does not exist is a valid answer if it says why; matchedPath and kind are needed
    // only when exists is true.
    if (!exists->get<bool>()) return nonEmptyText(member(*body, "reason"));
    if (!nonEmptyText(member(*body, "matchedPath"))) return false;
    const json* kind = member(*body, "kind");
    for (auto match : {"folder", "leaf", "truncated", "probeTimeout", "cycle"})
        if (isText(kind, match)) return true;
    return false;
}

} // namespace corvane::OracleRules
