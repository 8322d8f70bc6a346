// The Arrange area's zoom writers. The horizontal one writes the Horizontal Zoom slider and reads
// it back; the vertical one writes only the Vertical Zoom slider of the project window it recorded
// and proves, before and after the write, that application, window, document and control are
// still the ones it found. Every lookup step fails closed.

#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using HonestContract::UnverifiedReason;
using Checkpoint = AccessibilityChannel::Checkpoint;
namespace E = AXLogicProElements;

// Neighbouring levels lie 1/9, about 0.111, apart, so a readback within 0.02 of the request can
// belong to one level only.
constexpr double kHorizontalTolerance = 0.02;
// Bounds the climb through AXParent, so a tree in which the stop element is not reached ends in a
// refusal.
constexpr int kMaxParentSteps = 32;

// A supplied checkpoint decides alone. Without one the session-wide check is asked, and there a
// truthy answer means stop, hence the negation. False obliges the caller to give up before its
// next accessibility call.
bool pass(const Checkpoint& checkpoint) {
    if (checkpoint) return checkpoint();
    return !SessionPopulationObservation::checkAcquisitionCheckpoint();
}

// An absent, unparsable or out-of-range level all give nullopt, so callers cannot tell them apart
// and answer with one parameter error. The range test comes before the cast, which therefore
// cannot lose digits.
std::optional<int> zoomLevel(const ChannelParams& params) {
    auto it = params.find("level");
    if (it == params.end()) return std::nullopt;
    auto level = AccessibilityChannel::parseInteger(it->second);
    if (!level || *level < 1 || *level > 10) return std::nullopt;
    return static_cast<int>(*level);
}

// Spreads levels 1 to 10 evenly over the slider's 0 to 1: level 1 gives 0, level 4 gives 3/9 or
// about 0.333, level 10 gives 1. The double divisor prevents integer division, which would turn
// levels 1 to 9 into 0.
double requestedValue(int level) { return (level - 1) / 9.0; }

// An unread value becomes JSON null, so the field stays in the answer instead of vanishing.
json numberOrNull(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

// Leaves a pause between a write and its readback, since the slider may not show the new value at
// once. A runtime without a sleep hook goes straight on.
void settle(const E::Runtime& runtime) {
    if (runtime.sleep) runtime.sleep(0.12);
}

// An unreadable role is nullopt, which compares unequal to any role name, so tests such as !=
// "AXGroup" refuse it too.
std::optional<std::string> role(const AXElement& e, const E::Runtime& runtime) {
    return AXHelpers::readStringAttribute(e, "AXRole", runtime.ax);
}

// The whole trimmed description must equal one of the localized labels; a label inside a longer
// text does not count. Empty labels are skipped because they would match a description that trims
// to nothing.
bool matchesVerticalZoom(const std::string& description) {
    auto text = TextRules::trim(description);
    for (const auto& form : AXLocalePolicy::verticalZoomSlider().allLabels())
        if (!form.empty() && TextRules::equalsIgnoringCase(text, form)) return true;
    return false;
}

} // namespace

// The answer states write_attempted false, so this may be returned only before setAttributeValue
// has been called on the vertical slider.
ChannelResult AccessibilityChannel::verticalZoomRefusal(const std::string& message) {
    return ChannelResult::error(HonestContract::encodeFailure(
        FailureError::invalidParams, message, {{"operation", "nav.set_zoom"}, {"axis", "vertical"}, {"write_attempted", false}}));
}

// Booleans are turned away before the number test so that a true cannot pass for 1. NaN must be
// stopped here as well: the caller's range test uses < 0 and > 1, and both are false for NaN.
std::optional<double> AccessibilityChannel::readSliderNumber(const AXElement& element, std::string_view attribute,
                                                             const E::Runtime& runtime, const Checkpoint& checkpoint) {
    if (!pass(checkpoint) || !runtime.ax.attributeValue) return std::nullopt;
    auto value = runtime.ax.attributeValue(element, attribute);
    if (!value || value->isBoolean() || !value->isNumber()) return std::nullopt;
    auto n = value->number();
    if (!n || !std::isfinite(*n)) return std::nullopt;
    return n;
}

// Looks up the application and its main window afresh and compares them with the recorded ones,
// then compares the document text. A restarted application, another window becoming main or
// another project in the same window each make it false. The checkpoint is asked again before each
// stage because any of these reads can take time.
bool AccessibilityChannel::verifyProjectWindowOwnership(const E::Runtime& runtime, const ZoomCustody& custody,
                                                        const Checkpoint& checkpoint) {
    if (!pass(checkpoint)) return false;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return false;
    auto app = runtime.ax.axApp(*pid);
    if (!(app == custody.application)) return false;
    if (!pass(checkpoint)) return false;
    auto window = AXHelpers::readElementAttribute(app, "AXMainWindow", runtime.ax);
    if (!window || !(*window == custody.window)) return false;
    if (!pass(checkpoint)) return false;
    // The recorded window has just been proved to be the main one, so reading its document
    // directly is enough. An unreadable document counts as lost custody.
    auto document = AXHelpers::readStringAttribute(custody.window, "AXDocument", runtime.ax);
    return document && *document == custody.document;
}

// Returns the ancestors from the immediate parent upwards, without the stop element. A slider in
// group A, inside group B, inside the window gives {A, B}; a slider directly under the window
// gives an empty chain. Nullopt is different from empty: it means that the path could not be
// proved.
std::optional<std::vector<AXElement>> AccessibilityChannel::verifiedAncestorChain(const AXElement& element,
                                                                                  const E::Runtime& runtime,
                                                                                  const AXElement& stop,
                                                                                  const Checkpoint& checkpoint) {
    std::vector<AXElement> chain;
    AXElement current = element;
    for (int step = 0; step < kMaxParentSteps; ++step) {
        if (!pass(checkpoint)) return std::nullopt;
        auto parent = AXHelpers::readElementAttribute(current, "AXParent", runtime.ax);
        if (!parent) return std::nullopt;
        // A parent already in the chain means that the links form a loop.
        if (std::find(chain.begin(), chain.end(), *parent) != chain.end()) return std::nullopt;
        if (!pass(checkpoint)) return std::nullopt;
        // Each link must hold in both directions: the parent has to list the current element among
        // its children exactly once. A stale element can still name a parent that no longer
        // contains it.
        auto children = AXHelpers::readChildrenResult(*parent, runtime.ax);
        if (!children || !LookupSupport::containsOnce(*children, current)) return std::nullopt;
        // The stop test follows the child check, so the last link, from the stop element down, is
        // proved as well.
        if (*parent == stop) return chain;
        chain.push_back(*parent);
        current = *parent;
    }
    return std::nullopt;
}

// Finds the slider by its place and not by its label alone. A track header row leads up to the
// group that holds the arrange area, and a labelled slider counts only if its grandparent is that
// same group. Ownership is checked first and last, so the returned element belongs to the recorded
// window.
std::optional<AXElement> AccessibilityChannel::findVerticalZoomSlider(const E::Runtime& runtime, const ZoomCustody& custody,
                                                                      const Checkpoint& checkpoint) {
    if (!verifyProjectWindowOwnership(runtime, custody, checkpoint)) return std::nullopt;
    const auto& window = custody.window;
    auto title = TextRules::lowercased(AXHelpers::readStringAttribute(window, "AXTitle", runtime.ax).value_or(""));
    bool chooser = false;
    for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels())
        if (!form.empty() && TextRules::containsIgnoringCase(title, form)) chooser = true;
    // A window titled like a project chooser is accepted only when it has document text. An
    // unreadable title was replaced by an empty one above and so does not trigger this check.
    if (chooser) {
        auto document = E::documentText(E::readWindowDocument(window, runtime));
        if (!document || document->empty()) return std::nullopt;
    }
    // A partial reading of the headers is refused, because the row picked from it might not be the
    // right anchor.
    auto candidates = E::readTrackHeaderCandidates(window, E::kTrackHeaderWalkDepth, runtime.ax);
    if (!candidates.complete()) return std::nullopt;
    const auto& c = *candidates.candidates;
    auto rows = E::trackHeaderRows(c.lists, c.scrollAreas, c.groups, c.outlinesAndTables, runtime.ax);
    if (!rows.hasRows() || rows.rows.empty()) return std::nullopt;
    // The first header row serves as the anchor; its proved chain is what the Arrange group is
    // derived from.
    auto rowChain = verifiedAncestorChain(rows.rows.front(), runtime, window, checkpoint);
    if (!rowChain) return std::nullopt;

    // The outermost of the first run of split groups above the row, then two groups above it.
    std::optional<std::size_t> splitIndex;
    // With roles AXGroup, AXSplitGroup, AXSplitGroup, AXGroup, AXGroup going up, splitIndex moves
    // from 1 to 2, the loop stops at index 3, and the Arrange group becomes index 4. An unreadable
    // role ends the search, since it might be part of the run.
    for (std::size_t i = 0; i < rowChain->size(); ++i) {
        if (!pass(checkpoint)) return std::nullopt;
        auto r = role((*rowChain)[i], runtime);
        if (!r) return std::nullopt;
        if (*r == "AXSplitGroup") {
            splitIndex = i;
        } else if (splitIndex) {
            break;
        }
    }
    if (!splitIndex) return std::nullopt;
    std::optional<AXElement> arrange;
    // Both steps must be AXGroup, and the second one is kept. The window is not in the chain, so a
    // chain that ends too early is refused rather than taking the window for the group.
    for (std::size_t k = 1; k <= 2; ++k) {
        if (*splitIndex + k >= rowChain->size()) return std::nullopt;
        if (!pass(checkpoint)) return std::nullopt;
        if (role((*rowChain)[*splitIndex + k], runtime) != "AXGroup") return std::nullopt;
        arrange = (*rowChain)[*splitIndex + k];
    }

    std::vector<AXElement> sliders;
    // The whole window is searched, not just the Arrange group, and an unfinished walk is refused:
    // a second matching slider could sit in the unread part.
    auto walk = AXHelpers::collectDescendantsWithStatus(window, {std::string("AXSlider")}, 24, runtime.ax, false,
                                                        [&] { return pass(checkpoint); }, {}, {}, sliders);
    if (!walk) return std::nullopt;

    std::vector<AXElement> found;
    // Separates "this is not the slider" from "this could not be decided". One undecided candidate
    // voids the search, because uniqueness can no longer be claimed.
    bool complete = true;
    for (const auto& slider : sliders) {
        auto description = AXHelpers::readStringAttributeResult(slider, "AXDescription", runtime.ax);
        if (!description) {
            // A slider that simply has no description is not a candidate. Any other read error
            // leaves its identity open.
            if (!LookupSupport::isMissing(description.error())) complete = false;
            continue;
        }
        if (!pass(checkpoint)) continue;
        if (!*description || TextRules::trim(**description).empty() || !matchesVerticalZoom(**description)) continue;
        auto chain = verifiedAncestorChain(slider, runtime, window, checkpoint);
        if (!chain) {
            complete = false;
            continue;
        }
        // A slider without a grandparent below the window cannot match, and this also guards the
        // index 1 used below.
        if (chain->size() < 2) continue;
        if (!pass(checkpoint)) {
            complete = false;
            continue;
        }
        auto parentRole = role(chain->front(), runtime);
        if (!parentRole) {
            complete = false;
            continue;
        }
        if (*parentRole != "AXGroup") continue;
        // Index 0 is the slider's own group and index 1 the group around it, which must be the one
        // found from the track row.
        if ((*chain)[1] == *arrange) found.push_back(slider);
    }
    // No match and several matches are refused alike, so a write never has to choose between
    // sliders.
    if (!complete || found.size() != 1) return std::nullopt;
    if (!verifyProjectWindowOwnership(runtime, custody, checkpoint)) return std::nullopt;
    return found.front();
}

// The axis defaults to horizontal and is compared exactly, so "Vertical" is refused. Only the
// vertical path uses the checkpoint.
ChannelResult AccessibilityChannel::setZoomLevel(const ChannelParams& params, const E::Runtime& runtime,
                                                 const Checkpoint& checkpoint) {
    auto axisIt = params.find("axis");
    const std::string axis = axisIt == params.end() ? "horizontal" : axisIt->second;
    if (axis == "vertical") return setVerticalZoomLevel(params, runtime, checkpoint);
    if (axis != "horizontal")
        return ChannelResult::error(
            HonestContract::encodeFailure(FailureError::invalidParams, std::string("set_zoom axis must be horizontal or vertical")));
    auto level = zoomLevel(params);
    if (!level)
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::invalidParams, "nav.set_zoom_level requires 'level' (Int 1..10)", {{"operation", "nav.set_zoom"}}));
    auto slider = E::findHorizontalZoomSlider(runtime);
    if (!slider) return ChannelResult::error("Horizontal Zoom slider not found \u2014 falling back to key command");
    const double requested = requestedValue(*level);
    // The earlier value is evidence only: if it cannot be read, the write still goes ahead and the
    // field is null. The setter's answer is ignored too, so the readback alone decides the
    // verdict.
    auto before = E::readDoubleValue(*slider, runtime.ax);
    if (runtime.ax.setAttributeValue) runtime.ax.setAttributeValue(*slider, "AXValue", AXValue(requested));
    settle(runtime);
    auto after = E::readDoubleValue(*slider, runtime.ax);
    json fields = {{"operation", "nav.set_zoom"}, {"axis", "horizontal"}, {"level", *level},
                   {"requested", requested},      {"observed_before", numberOrNull(before)},
                   {"observed", numberOrNull(after)}, {"observed_after", numberOrNull(after)},
                   {"verify_source", "ax_zoom_slider"}};
    // This is still a success with an unverified mark, because the write may have taken effect
    // although nothing could be read.
    if (!after) return ChannelResult::success(HonestContract::encodeUnverified(UnverifiedReason::Case::readbackUnavailable, fields));
    // For level 4 the request is 0.3333: a readback of 0.34 is verified, while 0.36 is off by
    // about 0.027 and reported as a mismatch.
    if (std::fabs(*after - requested) < kHorizontalTolerance)
        return ChannelResult::success(HonestContract::encodeVerified(fields));
    return ChannelResult::success(HonestContract::encodeUnverified(UnverifiedReason::Case::readbackMismatch, fields));
}

// Records custody, finds and checks the slider, repeats those checks, writes at most once, then
// finds the slider again and reads it. Every exit before the write is a refusal; after it the
// answer is success-shaped and tells what is known, because the slider may have moved.
ChannelResult AccessibilityChannel::setVerticalZoomLevel(const ChannelParams& params, const E::Runtime& runtime,
                                                         const Checkpoint& checkpoint) {
    auto axisIt = params.find("axis");
    auto level = zoomLevel(params);
    if ((axisIt != params.end() && axisIt->second != "vertical") || !level)
        return verticalZoomRefusal("Vertical set_zoom requires level 1..10 and axis vertical");

    const char* custodyLost = "Original project window or mutation ownership unavailable";
    if (!pass(checkpoint)) return verticalZoomRefusal(custodyLost);
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp || !pass(checkpoint)) return verticalZoomRefusal(custodyLost);
    ZoomCustody custody{runtime.ax.axApp(*pid), {}, {}};
    if (!pass(checkpoint)) return verticalZoomRefusal(custodyLost);
    auto window = AXHelpers::readElementAttribute(custody.application, "AXMainWindow", runtime.ax);
    if (!window || !pass(checkpoint) || role(*window, runtime) != "AXWindow" || !pass(checkpoint))
        return verticalZoomRefusal(custodyLost);
    auto document = AXHelpers::readStringAttribute(*window, "AXDocument", runtime.ax);
    // An empty document text is refused because it could not tell one unsaved project from
    // another.
    if (!document || document->empty()) return verticalZoomRefusal(custodyLost);
    custody.window = *window;
    custody.document = *document;

    const char* unverifiable = "A unique, writable Arrange Vertical Zoom slider could not be verified";
    auto slider = findVerticalZoomSlider(runtime, custody, checkpoint);
    if (!slider) return verticalZoomRefusal(unverifiable);
    auto min = readSliderNumber(*slider, "AXMinValue", runtime, checkpoint);
    auto max = readSliderNumber(*slider, "AXMaxValue", runtime, checkpoint);
    auto value = readSliderNumber(*slider, "AXValue", runtime, checkpoint);
    // The bounds must be exactly 0 and 1, as requestedValue assumes that scale. They are compared
    // as optionals, so an unreadable bound fails as well.
    if (min != 0.0 || max != 1.0 || !value || *value < 0 || *value > 1 || !pass(checkpoint))
        return verticalZoomRefusal(unverifiable);
    // A missing hook, an unreadable answer and a plain no are all refused; only a definite yes
    // allows the write.
    if (!runtime.ax.attributeIsSettable || runtime.ax.attributeIsSettable(*slider, "AXValue") != std::optional<bool>(true))
        return verticalZoomRefusal(unverifiable);

    const char* changed = "Original vertical zoom control changed before the write";
    // The search runs again from scratch and must arrive at the same element, since the window may
    // have been rebuilt during the checks above.
    auto again = findVerticalZoomSlider(runtime, custody, checkpoint);
    if (!again || !(*again == *slider)) return verticalZoomRefusal(changed);
    // The value must equal the first reading exactly. A change in between means that someone else
    // is moving the slider, and observed_before would be out of date.
    if (readSliderNumber(*slider, "AXValue", runtime, checkpoint) != *value ||
        readSliderNumber(*slider, "AXMinValue", runtime, checkpoint) != 0.0 ||
        readSliderNumber(*slider, "AXMaxValue", runtime, checkpoint) != 1.0 ||
        !verifyProjectWindowOwnership(runtime, custody, checkpoint) || !pass(checkpoint))
        return verticalZoomRefusal(changed);

    const double requested = requestedValue(*level);
    // The tolerance is one float step upwards from the request, enough for a slider that stores
    // its value as a float. For level 2, 1/9, it is about 7.5e-9; for level 10 about 1.2e-7; for
    // level 1 it is nearly zero.
    const double tolerance = static_cast<double>(
        std::nextafter(static_cast<float>(requested), std::numeric_limits<float>::infinity()) - static_cast<float>(requested));
    bool attempted = false, acknowledged = true;
    // A slider already at the requested value is not written. acknowledged starts as true so that
    // such a run can still be verified, with attempted left false. Once this branch is entered
    // attempted becomes true whatever the setter answers, as a failed call may still have had an
    // effect.
    if (std::fabs(*value - requested) > tolerance) {
        acknowledged = runtime.ax.setAttributeValue && runtime.ax.setAttributeValue(*slider, "AXValue", AXValue(requested));
        settle(runtime);
        attempted = true;
    }

    // Plain flags rather than an optional: g++ 12 misreads the optional's use below.
    double readBack = 0;
    bool haveReadBack = false, custodyKept = false;
    // The same slider must be found a third time, and ownership is checked on both sides of the
    // read. A value taken while the window was changing is dropped and reported as null.
    auto third = findVerticalZoomSlider(runtime, custody, checkpoint);
    if (third && *third == *slider && verifyProjectWindowOwnership(runtime, custody, checkpoint)) {
        auto read = readSliderNumber(*slider, "AXValue", runtime, checkpoint);
        custodyKept = verifyProjectWindowOwnership(runtime, custody, checkpoint);
        if (read && custodyKept) {
            readBack = *read;
            haveReadBack = true;
        }
    }

    json fields = {{"operation", "nav.set_zoom"}, {"axis", "vertical"}, {"level", *level}, {"requested", requested},
                   {"observed_before", *value}, {"observed", haveReadBack ? json(readBack) : json(nullptr)},
                   {"observed_after", haveReadBack ? json(readBack) : json(nullptr)}, {"verify_source", "ax_zoom_slider"},
                   {"write_attempted", attempted}, {"write_acknowledged", acknowledged},
                   {"readback_tolerance", tolerance}};
    auto unverified = [&](UnverifiedReason::Case reason) {
        return ChannelResult::success(HonestContract::encodeUnverified(reason, fields));
    };
    // Verified needs an acknowledged or unnecessary write, kept custody, and a value both in range
    // and within tolerance.
    if (acknowledged && custodyKept) {
        if (!haveReadBack) return unverified(UnverifiedReason::Case::readbackUnavailable);
        if (readBack >= 0 && readBack <= 1 && std::fabs(readBack - requested) <= tolerance)
            return ChannelResult::success(HonestContract::encodeVerified(fields));
        return unverified(UnverifiedReason::Case::readbackMismatch);
    }
    // A readback exists only when custody was kept, so if there is one here the write was not
    // acknowledged. That is reported as a mismatch even when the value equals the request.
    if (!haveReadBack) return unverified(UnverifiedReason::Case::readbackUnavailable);
    return unverified(UnverifiedReason::Case::readbackMismatch);
}

} // namespace corvane
