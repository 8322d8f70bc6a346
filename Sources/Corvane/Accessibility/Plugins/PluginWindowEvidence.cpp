/*
 * Builds the finished refusals and JSON evidence for an editor window that could not be read,
 * could not be singled out or names another plug-in. The two refusal builders encode a complete
 * failure, both with safe_to_retry and write_attempted false, while the census and pop-up
 * functions return JSON for a caller to merge. The census goes from the application's window list
 * to one record per window and, for an exact title match, on to its direct children. No state is
 * kept between calls, and a failed read inside the census blanks or shortens the record instead of
 * ending it.
 */
#include "Corvane/Accessibility/Plugins/PluginWindowEvidence.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginChecks {

namespace H = AXHelpers;
using HonestContract::FailureError;
using nlohmann::json;

// Only the axStatus source is reported by its raw number; the two malformed sources get a name
// instead. The return after the switch also covers a source value that no case lists.
std::string readFailureDetail(const H::AXStatusError& error) {
    switch (error.source) {
    case H::AXStatusError::Source::malformedChildren: return "malformed_children";
    case H::AXStatusError::Source::malformedAttribute: return "malformed_attribute";
    case H::AXStatusError::Source::axStatus: break;
    }
    return std::to_string(error.raw);
}

// `stage` is spliced in right after "could not complete", so callers pass a noun phrase such as
// "the plugin-window acquisition census". The detail appears twice, inside the sentence and alone
// under plugin_window_read_failure, so that it can be used without parsing the text.
std::string pluginWindowReadFailureResult(const std::string& operation, const json& targetIdentity,
                                          const H::AXStatusError& error, const std::string& stage) {
    const std::string detail = readFailureDetail(error);
    json payload{{"operation", operation},
                 {"target_identity", targetIdentity},
                 {"what_was_attempted", "resolve one plugin window before writing"},
                 {"what_was_observed", "plugin-window acquisition could not complete " + stage + " (AX status " +
                                           detail + "); unreadable candidates were not treated as absent"},
                 {"safe_to_retry", false},
                 {"write_attempted", false},
                 {"plugin_window_read_failure", detail}};
    return HonestContract::encodeFailureV2(FailureError::windowIdentityUnresolved, payload);
}

namespace {

// An unreadable attribute and one that is really empty look the same in the record.
std::string textOrEmpty(const AXElement& element, std::string_view attribute, const H::Runtime& ax) {
    return H::readStringAttribute(element, attribute, ax).value_or("");
}

// A number read as the JSON Boolean it stands for; null when it does not read as one.
json flagOrNull(const AXElement& element, std::string_view attribute, const H::Runtime& ax) {
    auto value = H::readNumberAttribute(element, attribute, ax);
    if (!value) return nullptr;
    return *value != 0;
}

} // namespace

// All four keys are present whatever could be read, so the entries of direct_header_candidates
// share one shape.
json pluginWindowChildCensus(const AXElement& element, const H::Runtime& ax) {
    return {{"role", textOrEmpty(element, "AXRole", ax)},
            {"value", textOrEmpty(element, "AXValue", ax)},
            {"title", textOrEmpty(element, "AXTitle", ax)},
            {"description", textOrEmpty(element, "AXDescription", ax)}};
}

json pluginWindowCandidateCensus(const AXElement& window, const std::string& requestedWindowTitle,
                                 const AXLogicProElements::Runtime& runtime, const AXElement& application) {
    const H::Runtime& ax = runtime.ax;
    std::vector<AXElement> sliders;
    H::collectDescendantsByRole(window, std::string("AXSlider"), 4, ax, false, std::nullopt, {}, {}, sliders);
    json descriptions = json::array();
    for (const auto& slider : sliders) {
        // The cap counts the descriptions kept, not the sliders visited: with 11 sliders of which
        // the first 3 have blank descriptions, those 3 are passed over and the other 8 are
        // recorded.
        if (descriptions.size() >= kCensusSliderCap) break;
        auto description = H::readStringAttribute(slider, "AXDescription", ax);
        if (!description) continue;
        auto trimmed = AXLocalePolicy::trimmed(*description);
        if (!trimmed.empty()) descriptions.push_back(trimmed);
    }
    json record{{"title", textOrEmpty(window, "AXTitle", ax)},
                {"role", textOrEmpty(window, "AXRole", ax)},
                {"slider_descriptions", descriptions}};
    // The title is read again: only a window titled exactly like the request is worth the detail.
    auto title = H::readStringAttribute(window, "AXTitle", ax);
    // The comparison is exact, with no trimming or case folding, so a title with one trailing
    // space gets only the short record. A title that cannot be read counts as no match.
    if (!title || *title != requestedWindowTitle) return record;
    record["subrole"] = textOrEmpty(window, "AXSubrole", ax);
    // False covers both a window without a close button and a read that failed.
    record["close_button_present"] = H::readElementAttribute(window, "AXCloseButton", ax).has_value();
    record["main"] = flagOrNull(window, "AXMain", ax);
    record["focused"] = flagOrNull(window, "AXFocused", ax);
    auto focusedWindow = H::readElementAttribute(application, "AXFocusedWindow", ax);
    // Unlike main and focused, which turn null when unreadable, this becomes false when the
    // focused window cannot be read.
    record["application_focused_window_matches"] = focusedWindow.has_value() && *focusedWindow == window;
    json children = json::array();
    if (ax.children)
        for (const auto& child : ax.children(window)) {
            // Children are taken in the order the runtime lists them: of 30, the first 24 are
            // recorded and the rest dropped. Without a children reader the array stays empty but
            // the key is still written.
            if (children.size() >= kCensusChildCap) break;
            children.push_back(pluginWindowChildCensus(child, ax));
        }
    record["direct_header_candidates"] = children;
    return record;
}

json pluginWindowResolutionFailureResult(const std::string& requestedWindowTitle,
                                         const std::string& requestedSliderDescription,
                                         const AXLogicProElements::Runtime& runtime) {
    // The flag starts as true, so a caller that opened nothing must overwrite it, as
    // ambiguousWindows does after its merge.
    json evidence{{"opener_action_attempted", true},
                  {"requested_window_title", requestedWindowTitle},
                  {"requested_slider_description", requestedSliderDescription},
                  {"window_candidates", json::array()}};
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // Without a process id or an application accessor the requested title and description are
    // still returned, with an empty candidate list.
    if (!pid || !runtime.ax.axApp) return evidence;
    const AXElement application = runtime.ax.axApp(*pid);
    // A window list that cannot be read is treated as empty here, since this is evidence for a
    // refusal already decided and not a lookup.
    auto windows = H::readElementsAttribute(application, "AXWindows", runtime.ax).value_or(std::vector<AXElement>{});
    // The size check matters because resize also grows: 15 windows are cut to 12, but 3 would be
    // padded to 12 with default elements if the call were unconditional.
    if (windows.size() > kCensusWindowCap) windows.resize(kCensusWindowCap);
    for (const auto& window : windows)
        evidence["window_candidates"].push_back(
            pluginWindowCandidateCensus(window, requestedWindowTitle, runtime, application));
    return evidence;
}

// The observation has two forms, because having no header text to compare differs from having
// texts that name something else. The raw list goes into the payload in both cases.
std::string pluginHeaderMismatchResult(const std::string& operation, const json& targetIdentity,
                                       const std::string& requestedPluginID,
                                       const std::vector<std::string>& observedTexts) {
    std::string observation;
    if (observedTexts.empty()) {
        observation = "the candidate plugin window exposed no readable direct AXStaticText values, so its plugin "
                      "identity could not be verified";
    } else {
        std::string joined;
        // Texts A and B become 'A', 'B'. The quotes make `joined` non-empty after the first round
        // even if that text is empty, so the separator is still right for the next one.
        for (const auto& text : observedTexts) joined += (joined.empty() ? "'" : ", '") + text + "'";
        observation = "the candidate plugin window's direct AXStaticText values were " + joined +
                      "; none mapped to requested plugin id '" + requestedPluginID + "'";
    }
    json payload{{"operation", operation},
                 {"target_identity", targetIdentity},
                 {"requested_plugin_id", requestedPluginID},
                 {"observed_plugin_window_static_texts", observedTexts},
                 {"what_was_attempted", "verify the plugin-window header identifies " + requestedPluginID +
                                            " before writing"},
                 {"what_was_observed", observation},
                 {"safe_to_retry", false},
                 {"write_attempted", false}};
    return HonestContract::encodeFailureV2(FailureError::pluginWindowPluginMismatch, payload);
}

json popupAcquisitionEvidence(const PopupMenuState& state) {
    using Kind = PopupMenuState::Kind;
    // The empty object lets a caller merge the result unconditionally, since it adds no keys.
    if (state.kind == Kind::noPopupObserved || state.kind == Kind::dismissed) return json::object();
    json evidence = pluginPopupMenuState(state);
    // The hint separates a menu known to be still open from the remaining states, where a menu may
    // or may not be showing.
    evidence["recovery_hint"] =
        state.kind == Kind::couldNotBeDismissed
            ? "A Logic popup menu remained open after plugin-window acquisition. Dismiss it with Escape before "
              "retrying, because it can block Logic's AppleEvent handler."
            : "Logic popup-menu state could not be read after plugin-window acquisition. Dismiss any visible popup "
              "with Escape before retrying.";
    return evidence;
}

// Here the payload wins, the reverse of the json update in ambiguousWindows. A key the payload
// holds with a null value counts as set and is kept, and evidence that is not an object is
// ignored.
void addMissingKeys(json& payload, const json& evidence) {
    if (!evidence.is_object()) return;
    for (const auto& [key, value] : evidence.items())
        if (!payload.contains(key)) payload[key] = value;
}

} // namespace corvane::VerifiedPluginChecks
