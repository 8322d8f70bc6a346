#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"

#include "Corvane/Server/CommandLine/CommandLineArguments.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace corvane {
using commandline::optionValue;
using nlohmann::json;

namespace {

// A fixed error text: members in the order given, no blanks, then a newline; status 1.
int writeFixedError(const CommandLineEnvironment& env, const std::string& members) {
    // The members are pasted in as they stand, so the caller must pass valid JSON; text that comes
    // from arguments or the runtime has to go through jsonQuoted first.
    env.writeStandardOutput("{" + members + "}\n");
    return 1;
}

// Adds the surrounding quotes as well as the escapes, so the result can be placed directly after a
// colon in the members given to writeFixedError.
std::string jsonQuoted(std::string_view text) { return "\"" + escapeJSONString(text) + "\""; }

int noMainWindow(const CommandLineEnvironment& env) {
    return writeFixedError(env, "\"ok\":false,\"error\":\"no main window\"");
}

// Both keys are present in every cell: a value the reader could not supply becomes null, so a
// consumer can tell an empty text from a missing one.
json cellObject(const EventListCell& cell) {
    json o = json::object();
    o["sliderValue"] = cell.sliderValue ? json(*cell.sliderValue) : json(nullptr);
    o["valueDescription"] = cell.valueDescription ? json(*cell.valueDescription) : json(nullptr);
    return o;
}

json rowObject(const EventListProbeRow& row) {
    // Starts as an explicit object because a default json value is null; a row without cells then
    // prints as {} and keeps its type.
    json o = json::object();
    for (const auto& [column, cell] : row) o[column] = cellObject(cell);
    return o;
}

// Event List failure: {"error": text, "ok": false} with sorted keys; if even that cannot be written,
// the fixed text with "ok" false alone.
int eventListFailure(const CommandLineEnvironment& env, const std::string& error) {
    auto text = writeJSON(json{{"ok", false}, {"error", error}}, true);
    if (!text) return writeFixedError(env, "\"ok\":false");
    env.writeStandardOutput(*text + "\n");
    return 1;
}

// An encoding failure is turned into an Event List failure carrying the encoder's description, so
// status 0 is returned only when the full reading was written.
int writeEventListSuccess(const CommandLineEnvironment& env, const json& object) {
    auto text = writeJSON(object, true);
    if (!text) return eventListFailure(env, text.error().description());
    env.writeStandardOutput(*text + "\n");
    return 0;
}

// Reports rows that could be read and rows that could not side by side: a reading with some
// unreadable rows is still a success, and only a failure of the whole read gives status 1.
int probeEventListWindow(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    auto reading = rt.probeEventListWindow();
    if (!reading) return eventListFailure(env, reading.error());
    json unreadable = json::object();
    // JSON keys must be strings, so row indices are converted. Sorted as text they do not follow
    // row order: "10" comes before "2".
    for (const auto& [index, error] : reading->unreadable) unreadable[std::to_string(index)] = error;
    json rows = json::object();
    for (const auto& [index, row] : reading->cells) rows[std::to_string(index)] = rowObject(row);
    json object = {{"ok", true},
                   {"total_rows", reading->totalRows},
                   {"readable_rows", reading->readableIndices.size()},
                   {"readable_indices", reading->readableIndices},
                   {"unreadable", unreadable},
                   {"live_columns", reading->liveColumns},
                   {"rows", rows}};
    return writeEventListSuccess(env, object);
}

// Here the rows form an array in table order without indices, unlike the window probe, which keys
// them by row index.
int probeEventList(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    auto reading = rt.probeEventList();
    if (!reading) return eventListFailure(env, reading.error());
    json allRows = json::array();
    for (const auto& row : reading->rows) allRows.push_back(rowObject(row));
    json children = json::object();
    for (const auto& [column, count] : reading->firstRowCellChildren) children[column] = count;
    json object = {{"ok", true},
                   {"rows", reading->rows.size()},
                   {"live_columns", reading->liveColumns},
                   {"first_row_cell_children", children},
                   {"all_rows", allRows}};
    return writeEventListSuccess(env, object);
}

// An optional sign, then decimal digits; anything else is no integer.
std::optional<int> parseDecimal(const std::string& text) {
    // std::from_chars accepts a minus sign but not a plus sign, so a leading plus is stripped by
    // hand first.
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Requiring the parse to reach the end rejects trailing text: "12" gives 12, while "12a" stops
    // at the letter and gives no value. A number too large for int sets the error code and is
    // refused too.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Counts the elements of one role below the main window, or below a named AXGroup, to show whether
// that role alone picks out a single element. Finding none or several is still a completed census
// with status 0; only a missing window, an unresolved container or an encoding failure gives 1.
int probeLocatorCensus(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    const auto& args = env.arguments;
    const std::string role = optionValue(args, "--probe-locator-census").value_or("AXButton");
    // The default also stays in force when the depth option is given but does not parse. The same
    // depth bounds both the container lookup and the search inside it.
    int depth = 10;
    if (auto value = optionValue(args, "--probe-locator-depth"))
        if (auto parsed = parseDecimal(*value)) depth = *parsed;
    auto window = rt.findMainWindow();
    if (!window) return noMainWindow(env);

    ProbeElement container = *window;
    const auto from = optionValue(args, "--probe-locator-from");
    // Stays empty when no container was asked for, which prints as null and so differs from a
    // lookup that counted zero.
    std::optional<int> containerCandidates;
    if (from) {
        auto lookup = rt.findDescendantByLabel(*window, "AXGroup", *from, depth);
        containerCandidates = lookup.count;
        // Without a single resolved container the search has no definite root, so the probe stops
        // here. A count of 0 reports a missing container; a count of 3 reports an ambiguous one
        // and lists the three candidates' names.
        if (!lookup.element) {
            // The names are encoded separately because the error text is assembled by hand; if
            // they cannot be encoded an empty array takes their place, and the error itself is
            // still reported.
            auto names = writeJSON(json(rt.describeElements(lookup.candidates)), true);
            return writeFixedError(
                env, std::string("\"ok\":false,\"error\":\"") +
                         (lookup.count == 0 ? "no container with that description" : "the container description is ambiguous") +
                         "\",\"from\":" + jsonQuoted(*from) + ",\"containerCandidates\":" + std::to_string(lookup.count) +
                         ",\"containerCandidateNames\":" + (names ? *names : std::string("[]")));
        }
        container = *lookup.element;
    }
    auto found = rt.collectDescendants(container, role, depth);
    // Names are listed only when there is something to tell apart. With 1 match, "identified" is
    // true and the names are empty; with 3 matches it is false and the names are given; with 0 it
    // is false and the names are empty.
    json object = {{"ok", true},
                   {"role", role},
                   {"maxDepth", depth},
                   {"from", from ? json(*from) : json(nullptr)},
                   {"containerCandidates", containerCandidates ? json(*containerCandidates) : json(nullptr)},
                   {"candidates", found.size()},
                   {"candidateNames", found.size() >= 2 ? json(rt.describeElements(found)) : json::array()},
                   {"identified", found.size() == 1},
                   {"returnedElement", found.size() == 1}};
    auto text = writeJSON(object, true);
    if (!text) return writeFixedError(env, "\"ok\":false,\"error\":\"could not encode the census\"");
    env.writeStandardOutput(*text + "\n");
    return 0;
}

// The exit status carries the verdict, not just whether the probe ran: a completed comparison
// still answers 1 unless its verdict is "reuseFull".
int probeAtlasDiff(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    auto outcome = rt.atlasDiff();
    if (!outcome) {
        return writeFixedError(env, "\"ok\":false,\"error\":" + jsonQuoted(outcome.error().description));
    }
    json object = {{"pairs", outcome->pairs}, {"dropped", outcome->dropped}, {"scopes", outcome->scopes}};
    // Starts as failure, so the outcomes without baselines or without arming keep 1; only the
    // diffed case can change it.
    int status = 1;
    switch (outcome->kind) {
    case AtlasProbeOutcome::Kind::noBaselines:
        object["outcome"] = "no_baselines";
        object["reason"] = outcome->reason;
        break;
    case AtlasProbeOutcome::Kind::notArmed: object["outcome"] = "not_armed"; break;
    case AtlasProbeOutcome::Kind::diffed: {
        object["outcome"] = "diffed";
        object["verdict"] = outcome->verdict;
        // Lists only selectors whose drift is not "stable", each as selector=drift. The array is
        // created explicitly so that no movement prints as [] and not null.
        json moved = json::array();
        for (const auto& [selector, drift] : outcome->drifts)
            if (drift != "stable") moved.push_back(selector + "=" + drift);
        object["moved"] = moved;
        // Sorted in a copy, so the printed order does not depend on the order in which the
        // comparison reported them.
        auto unmeasured = outcome->unmeasured;
        std::sort(unmeasured.begin(), unmeasured.end());
        object["unmeasured"] = unmeasured;
        status = outcome->verdict == "reuseFull" ? 0 : 1;
        break;
    }
    }
    auto text = writeJSON(object, false);
    if (!text) {
        writeFixedError(env, "\"ok\":false,\"error\":\"could not encode the probe\"");
        return status;
    }
    env.writeStandardOutput(*text + "\n");
    return status;
}

// Captures the tree below one root chosen by the scope option: the window itself, the control bar,
// or an AXGroup whose label is the scope text. The main window must exist whichever scope is asked
// for.
int probeSnapshot(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    const auto& args = env.arguments;
    auto window = rt.findMainWindow();
    if (!window) return noMainWindow(env);
    const std::string scope = optionValue(args, "--ax-snapshot-scope").value_or("window");
    const std::string locale = optionValue(args, "--ax-snapshot-locale").value_or("unknown");
    const std::string version = optionValue(args, "--ax-snapshot-version").value_or("unspecified");

    ProbeElement root = *window;
    // The scope written to the document can differ from the one requested: for the control bar it
    // becomes the bar's own description, and "control-bar" remains only when the bar has none.
    std::string documentScope = scope;
    std::optional<std::string> barDescription;
    if (scope == "control-bar") {
        auto again = rt.findMainWindow();
        auto bar = again ? rt.getControlBar(*again) : std::nullopt;
        if (!bar) return writeFixedError(env, "\"ok\":false,\"error\":\"getControlBar found no bar to capture\"");
        root = *bar;
        barDescription = rt.description(*bar);
        documentScope = barDescription.value_or("control-bar");
    } else if (scope != "window") {
        // Any other scope text is treated as a group label, and must lead to one element; an
        // ambiguous label is refused, since capturing an arbitrary match would mislabel the
        // snapshot.
        auto lookup = rt.findDescendantByLabel(*window, "AXGroup", scope, 8);
        if (!lookup.element)
            return writeFixedError(env, "\"ok\":false,\"error\":" + jsonQuoted("no unambiguous container described " + scope));
        root = *lookup.element;
    }
    std::optional<std::string> normaliseWith;
    // Tests the requested scope, not documentScope, which may already hold the bar's description.
    // That description is set only in the control-bar branch, so other scopes are captured without
    // normalisation even if the runtime accepts them.
    if (rt.isLabelNormalisedScope && rt.isLabelNormalisedScope(scope) && barDescription) normaliseWith = barDescription;
    auto node = rt.captureSnapshot(root, 6, normaliseWith);
    if (!node) return writeFixedError(env, "\"ok\":false,\"error\":" + jsonQuoted(node.error().description));
    json document = {{"logicVersion", version}, {"locale", locale}, {"scope", documentScope}, {"capturedFrom", "ax"}, {"root", *node}};
    std::string text;
    try {
        // Pretty, sorted keys, slashes not escaped; invalid UTF-8 replaced rather than refused.
        text = document.dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return writeFixedError(env, "\"ok\":false,\"error\":\"could not encode the snapshot\"");
    }
    env.writeStandardOutput(text + "\n");
    return 0;
}

// One census entry: how many elements were gathered and how many passed the selector. Only exactly
// one survivor counts as identified, so 12 gathered with 1 survivor is true, while 0 or 2
// survivors are false.
json measured(const std::string& site, std::size_t gathered, std::size_t survivors) {
    return {{"site", site}, {"gathered", gathered}, {"survivors", survivors}, {"identified", survivors == 1}};
}

// Carries "unreachable" in place of the counts, so a site that could not be examined is not
// mistaken for one whose selector matched nothing.
json unreachable(const std::string& site, const std::string& reason) { return {{"site", site}, {"unreachable", reason}}; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The size check must come first, because this form of std::equal reads the second range
    // without a bound of its own. The casts to unsigned char are needed since std::tolower is
    // undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Measures how well each selector narrows its candidates, appending entries in a fixed order. A
// site that cannot be reached adds an entry with a reason and the census goes on, so status 0
// means the report was written, not that every selector identified something.
int probeSelectionCensus(const CommandLineEnvironment& env, const InterfaceProbeRuntime& rt) {
    auto window = rt.findMainWindow();
    if (!window) return noMainWindow(env);
    json sites = json::array();
    // An unset test keeps nothing, so a selector the runtime lacks shows as zero survivors instead
    // of throwing on an empty std::function.
    auto keep = [](const std::vector<ProbeElement>& all, const std::function<bool(const ProbeElement&)>& test) {
        std::vector<ProbeElement> out;
        for (const auto& e : all)
            if (test && test(e)) out.push_back(e);
        return out;
    };

    // 1. Track-header rail.
    auto groups8 = rt.collectDescendants(*window, "AXGroup", 8);
    sites.push_back(measured("AXLogicProElements.isTrackHeadersGroup", groups8.size(),
                             keep(groups8, rt.isTrackHeadersGroup).size()));
    // 2 and 3. Transport container and the bar's narrowing.
    auto groups6 = rt.collectDescendants(*window, "AXGroup", 6);
    auto transport = keep(groups6, rt.looksLikeTransportContainer);
    sites.push_back(measured("AXLogicProElements.looksLikeTransportContainer", groups6.size(), transport.size()));
    // The gathered count is what survived the previous step, not all groups. If 3 of 40 groups
    // look like a transport container, the entry above reads 40 and 3, and this one starts from 3.
    sites.push_back(measured("AXLogicProElements.getTransportBar (after narrowing)", transport.size(),
                             rt.narrowTransportBar ? rt.narrowTransportBar(transport).size() : 0));
    // 4. Playhead position group inside the control bar.
    {
        const std::string site = "AXLocalePolicy.playheadPositionGroupLabel (inside the control bar)";
        auto w = rt.findMainWindow();
        auto bar = w ? rt.getControlBar(*w) : std::nullopt;
        if (!bar) {
            sites.push_back(unreachable(site, "no control bar in this UI state"));
        } else {
            auto barGroups = rt.collectDescendants(*bar, "AXGroup", 8);
            auto labels = rt.playheadPositionLabels ? rt.playheadPositionLabels() : std::vector<std::string>{};
            // A group survives when its whole description equals one of the labels, ignoring case;
            // a label that is merely contained in a longer description does not count.
            auto survivors = keep(barGroups, [&](const ProbeElement& g) {
                auto d = rt.description(g);
                return d && std::any_of(labels.begin(), labels.end(), [&](const auto& l) { return equalsIgnoringCase(*d, l); });
            });
            sites.push_back(measured(site, barGroups.size(), survivors.size()));
        }
    }
    // 5 and 6. Header buttons and the header pan slider of the first track header.
    auto headers = rt.trackHeaders ? rt.trackHeaders() : std::vector<ProbeElement>{};
    // Only the first track header is examined. Without one, the three buttons share a single
    // unreachable entry, so the number of sites in the output varies with the interface state.
    if (headers.empty()) {
        sites.push_back(unreachable("AXLogicProElements.findTrackMute/Solo/ArmButton", "no track header at index 0 in this UI state"));
        sites.push_back(unreachable("AXLogicProElements.findPanControlInHeader (header pan slider)",
                                    "no track header at index 0 in this UI state"));
    } else {
        // The checkboxes are collected once and offered to the resolver for each button, so all
        // three entries report the same gathered count and differ only in survivors.
        auto checkboxes = rt.collectDescendants(headers.front(), "AXCheckBox", 4);
        const std::pair<const char*, HeaderButton> buttons[] = {
            {"AXLogicProElements.findTrackMuteButton (atlas)", HeaderButton::mute},
            {"AXLogicProElements.findTrackSoloButton (atlas)", HeaderButton::solo},
            {"AXLogicProElements.findTrackArmButton (atlas)", HeaderButton::arm},
        };
        for (const auto& [site, button] : buttons)
            sites.push_back(measured(site, checkboxes.size(),
                                     rt.resolveHeaderButton ? rt.resolveHeaderButton(checkboxes, button).size() : 0));
        auto sliders = rt.collectDescendants(headers.front(), "AXSlider", 4);
        if (rt.resolvePanControl)
            sites.push_back(measured("AXLogicProElements.findPanControlInHeader (header pan slider)", sliders.size(),
                                     rt.resolvePanControl(sliders).size()));
        else
            sites.push_back(unreachable("AXLogicProElements.findPanControlInHeader (header pan slider)",
                                        "the header pan selector is not available in this build"));
    }
    // 7. Mixer strip sliders.
    {
        auto w = rt.findMainWindow();
        // Every path below sets either a reason or a strip. The last branch dereferences the
        // reason whenever there is no strip, so a new path must keep to this.
        std::optional<std::string> reason;
        std::optional<ProbeElement> strip;
        // All five lookups are required before any is called, since the steps below use them
        // without further tests; a single missing one makes the whole site unreachable.
        if (!rt.findMixerGroup || !rt.readChildren || !rt.filterLayoutItems || !rt.volumeFaderSelectorChooses ||
            !rt.classifiesAsPan) {
            reason = "the mixer strip lookups are not available in this build";
        } else if (!w) {
            reason = "no mixer channel strip in this UI state";
        } else {
            auto mixer = rt.findMixerGroup(*w);
            // A failed read is kept apart from an absent mixer, so the report does not claim there
            // is no strip when its presence is simply unknown.
            if (mixer.kind == MixerLookup::Kind::readError) {
                reason = "the mixer's children did not read in this UI state";
            } else if (mixer.kind == MixerLookup::Kind::none || !mixer.mixer) {
                reason = "no mixer channel strip in this UI state";
            } else {
                auto children = rt.readChildren(*mixer.mixer);
                if (!children) {
                    reason = "the mixer's children did not read in this UI state";
                } else {
                    // Layout items are filtered out before the first child is taken, so that the
                    // strip examined is a real one and not a spacer in front of it.
                    auto strips = rt.filterLayoutItems(*children);
                    if (strips.empty()) reason = "no mixer channel strip in this UI state";
                    else strip = strips.front();
                }
            }
        }
        if (strip) {
            auto sliders = rt.collectDescendants(*strip, "AXSlider", 4);
            sites.push_back(measured("AXLogicProElements.findVolumeFader (atlas)", sliders.size(),
                                     keep(sliders, rt.volumeFaderSelectorChooses).size()));
            sites.push_back(measured("AXLogicProElements.findPanControl (falls back to sliders[1])", sliders.size(),
                                     keep(sliders, rt.classifiesAsPan).size()));
        } else {
            sites.push_back(unreachable("AXLogicProElements.findVolumeFader/.findPanControl", *reason));
        }
    }
    // 8. The control bar against the transport scan's first survivor.
    {
        auto w = rt.findMainWindow();
        auto bar = w ? rt.getControlBar(*w) : std::nullopt;
        // Takes the first match in collection order and stops, which is what a plain scan would
        // return even if later groups match too.
        std::optional<ProbeElement> scanned;
        for (const auto& g : rt.collectDescendants(*window, "AXGroup", 6)) {
            if (rt.looksLikeTransportContainer && rt.looksLikeTransportContainer(g)) {
                scanned = g;
                break;
            }
        }
        // Has its own shape because it compares two ways of finding one element instead of
        // counting candidates. "sameElement" is true only when both found something and the
        // results are equal, so two failures do not count as agreement.
        sites.push_back({{"site", "getControlBar() vs the transport scan's first survivor"},
                         {"controlBarResolves", bar.has_value()},
                         {"scanReturnsSomething", scanned.has_value()},
                         {"sameElement", bar && scanned && *bar == *scanned}});
    }
    auto text = writeJSON(json{{"ok", true}, {"sites", sites}}, true);
    if (!text) return writeFixedError(env, "\"ok\":false,\"error\":\"could not encode the census\"");
    env.writeStandardOutput(*text + "\n");
    return 0;
}

} // namespace

// Fills in the callables that the probes use without testing them first. Since the main window is
// reported as absent, the locator, snapshot and selection probes end at that check, while the
// Event List and atlas probes report their own unavailable text; all of them answer 1.
std::shared_ptr<InterfaceProbeRuntime> InterfaceProbeRuntime::withoutInterface() {
    auto rt = std::make_shared<InterfaceProbeRuntime>();
    rt->probeEventListWindow = []() -> std::expected<EventListWindowReading, std::string> {
        return std::unexpected(std::string("the Event List reader is not available in this build"));
    };
    rt->probeEventList = []() -> std::expected<EventListTableReading, std::string> {
        return std::unexpected(std::string("the Event List reader is not available in this build"));
    };
    rt->findMainWindow = [] { return std::optional<ProbeElement>(); };
    rt->getControlBar = [](const ProbeElement&) { return std::optional<ProbeElement>(); };
    rt->description = [](const ProbeElement&) { return std::optional<std::string>(); };
    rt->findDescendantByLabel = [](const ProbeElement&, const std::string&, const std::string&, int) { return LabelLookup{}; };
    rt->collectDescendants = [](const ProbeElement&, const std::string&, int) { return std::vector<ProbeElement>{}; };
    // Returns one empty name per element, so the result keeps the same length as its input.
    rt->describeElements = [](const std::vector<ProbeElement>& e) { return std::vector<std::string>(e.size()); };
    rt->atlasDiff = []() -> std::expected<AtlasProbeOutcome, UnavailableService> {
        return std::unexpected(UnavailableService{"the selector atlas is not available in this build"});
    };
    rt->captureSnapshot = [](const ProbeElement&, int, const std::optional<std::string>&)
        -> std::expected<nlohmann::json, UnavailableService> {
        return std::unexpected(UnavailableService{"interface snapshots are not available in this build"});
    };
    rt->isLabelNormalisedScope = [](const std::string& scope) { return scope == "control-bar"; };
    return rt;
}

int runInterfaceProbe(InterfaceProbe probe, const CommandLineEnvironment& env) {
    // The local pointer keeps the runtime alive while the probe runs, which matters for the
    // fallback because nothing else owns it.
    auto runtime = env.probes ? env.probes : InterfaceProbeRuntime::withoutInterface();
    switch (probe) {
    case InterfaceProbe::eventListWindow: return probeEventListWindow(env, *runtime);
    case InterfaceProbe::eventList: return probeEventList(env, *runtime);
    case InterfaceProbe::locatorCensus: return probeLocatorCensus(env, *runtime);
    case InterfaceProbe::atlasDiff: return probeAtlasDiff(env, *runtime);
    case InterfaceProbe::axSnapshot: return probeSnapshot(env, *runtime);
    case InterfaceProbe::selectionCensus: return probeSelectionCensus(env, *runtime);
    }
    // Reached only for a value that matches no case above; it answers failure without writing
    // anything.
    return 1;
}

} // namespace corvane
