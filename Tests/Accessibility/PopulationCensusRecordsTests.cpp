// The census vocabulary and the reportable records of a fresh read: exact wire strings both ways, what
// a request needs read, and the JSON forms (null where a value is absent, an omitted reason).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "Corvane/Accessibility/Population/PopulationCensus.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Platform/AX/AXElementTree.hpp"

namespace corvane {
namespace {

namespace SPO = SessionPopulationObservation;

// The loop casts each index below reasonCount to a Reason, so it relies on the enumerators running
// from 0 without gaps. It proves that strings and reasons pair up one to one, but not how a string
// is spelled; the table after it pins some spellings literally.
TEST(PopulationCensusRecords, WireStringsAreExactBothWays) {
    // Every reason has its own wire string, and reads back to itself.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < SPO::reasonCount; ++i) {
        auto reason = static_cast<SPO::Reason>(i);
        auto wire = SPO::wireString(reason);
        EXPECT_FALSE(wire.empty()) << i;
        // The second member of insert's result is false for a string already in the set, so two
        // reasons sharing a wire string fail here by name.
        EXPECT_TRUE(seen.insert(wire).second) << wire;
        EXPECT_EQ(SPO::reasonFromWire(wire), reason) << wire;
    }
    struct Case {
        std::string_view wire;
        std::optional<SPO::Reason> reason;
    };
    // The refused rows show that reading is strict: a capital letter, the enumerator's own
    // spelling or an empty string gives nullopt, not a nearest match or a default reason.
    const Case reasons[] = {
        {"cache_moved_during_capture", SPO::Reason::cacheMovedDuringCapture},
        {"count_is_the_only_end_witness", SPO::Reason::countIsTheOnlyEndWitness},
        {"color_deferred_to_issue_970", SPO::Reason::colorDeferredToIssue970},
        {"domain_not_requested", SPO::Reason::domainNotRequested},
        {"Domain_not_requested", std::nullopt},
        {"cacheMovedDuringCapture", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : reasons)
        EXPECT_EQ(SPO::reasonFromWire(c.wire), c.reason) << c.wire;

    EXPECT_EQ(SPO::wireString(SPO::Scope::wholeProject), "whole_project");
    EXPECT_EQ(SPO::scopeFromWire("selection"), SPO::Scope::selection);
    EXPECT_EQ(SPO::scopeFromWire("wholeProject"), std::nullopt);
    EXPECT_EQ(SPO::wireString(SPO::ProjectStatus::referencesDisabled), "references_disabled");
    EXPECT_EQ(SPO::projectStatusFromWire("stale"), SPO::ProjectStatus::stale);
    EXPECT_EQ(SPO::projectStatusFromWire("Stale"), std::nullopt);
    EXPECT_EQ(SPO::coverageFromWire("unstable"), SPO::Coverage::unstable);
    // An unknown coverage string reads as nullopt, so a caller can tell it from "unavailable",
    // which is a real coverage.
    EXPECT_EQ(SPO::coverageFromWire("not_observed"), std::nullopt);
    EXPECT_EQ(SPO::domainFromWire("Tracks"), std::nullopt);

    // Collecting the strings and comparing whole vectors pins the order and the length of
    // allDomains as well. Adding or moving a domain has to be matched in the literal list; the
    // coverages below are held the same way.
    std::vector<std::string_view> domains;
    for (auto d : SPO::allDomains) {
        domains.push_back(SPO::wireString(d));
        EXPECT_EQ(SPO::domainFromWire(SPO::wireString(d)), d);
    }
    EXPECT_EQ(domains, (std::vector<std::string_view>{"tracks", "strips", "associations", "hierarchy", "routing",
                                                      "color"}));
    std::vector<std::string_view> coverages;
    for (auto c : SPO::allCoverages)
        coverages.push_back(SPO::wireString(c));
    EXPECT_EQ(coverages, (std::vector<std::string_view>{"complete", "partial", "unavailable", "unstable"}));
}

TEST(PopulationCensusRecords, WhatARequestNeedsRead) {
    using D = SPO::Domain;
    struct Case {
        std::vector<D> domains;
        bool tracks, strips;
    };
    // The needs of several domains add up. In the last row color needs neither list, routing needs
    // the strips and tracks needs the tracks, so both are true; associations needs both by itself,
    // and an empty request needs nothing.
    const Case cases[] = {
        {{}, false, false},
        {{D::associations}, true, true},
        {{D::color}, false, false},
        {{D::hierarchy}, true, false},
        {{D::tracks}, true, false},
        {{D::routing}, false, true},
        {{D::strips}, false, true},
        {{D::color, D::routing, D::tracks}, true, true},
    };
    for (const auto& c : cases) {
        SPO::Request request;
        request.domains = c.domains;
        // The size printed on a failure does not single out the row, since six of the rows hold
        // one domain.
        EXPECT_EQ(SPO::needsTracks(request), c.tracks) << c.domains.size();
        EXPECT_EQ(SPO::needsStrips(request), c.strips) << c.domains.size();
    }
}

TEST(PopulationCensusRecords, JSONFormsOfTheReportableRecords) {
    // A failed write becomes its error description in angle brackets, so the comparison fails with
    // a readable reason and the missing text is never dereferenced.
    auto text = [](const nlohmann::json& j) {
        auto written = writeJSON(j, true);
        return written ? *written : std::string("<" + written.error().description() + ">");
    };
    EXPECT_EQ(text(SPO::toJSON(SPO::PresentationObservation{})),
              R"({"is_playing":null,"is_recording":null,"mixer_visible":null,"ui_locale":null})");
    // The one true value is the second initialiser and is written as is_playing, the first key:
    // the keys are sorted by name, not by member order. The slash in the locale is written
    // escaped.
    EXPECT_EQ(text(SPO::toJSON(SPO::PresentationObservation{false, true, false, "de/DE"})),
              R"({"is_playing":true,"is_recording":false,"mixer_visible":false,"ui_locale":"de\/DE"})");

    // The eight filter names are written even for a presentation that was never filled in, each as
    // null. A default presentation and one given the default map explicitly must therefore produce
    // the same text.
    const std::string defaultFilters =
        R"({"mode":null,"type_filters":{"audio":null,"aux":null,"bus":null,"input":null,"instrument":null,)"
        R"("master_vca":null,"midi":null,"output":null}})";
    EXPECT_EQ(text(SPO::toJSON(SPO::MixerPresentation{})), defaultFilters);
    EXPECT_EQ(text(SPO::toJSON(SPO::MixerPresentation{std::nullopt, SPO::defaultTypeFilters()})), defaultFilters);
    auto filters = SPO::defaultTypeFilters();
    filters["audio"] = true;
    filters["midi"] = false;
    // Only the mode and the two changed filters are looked up, so this part does not depend on how
    // the untouched filters are written.
    auto read = text(SPO::toJSON(SPO::MixerPresentation{"all", filters}));
    EXPECT_NE(read.find(R"("mode":"all")"), std::string::npos);
    EXPECT_NE(read.find(R"("audio":true)"), std::string::npos);
    EXPECT_NE(read.find(R"("midi":false)"), std::string::npos);
    // A new map on each call: changing one leaves the next untouched.
    EXPECT_EQ(SPO::defaultTypeFilters().at("audio"), std::nullopt);
    EXPECT_EQ(SPO::defaultTypeFilters().size(), 8u);

    // Unlike the nullable fields above, an unset reason leaves no key at all; the exact text would
    // show a "reason":null. Once set, it appears under that key.
    auto none = SPO::noNavigationEffects();
    EXPECT_EQ(text(SPO::toJSON(none)),
              R"({"attempted":[],"changed":[],"navigation_performed":false,"restoration":"not_applicable"})");
    none.reason = "routing_popup_not_restored";
    EXPECT_EQ(SPO::toJSON(none)["reason"], "routing_popup_not_restored");

    // Absent and false are different values; so are null and false in the filters.
    EXPECT_NE((SPO::PresentationObservation{std::nullopt, {}, {}, {}}),
              (SPO::PresentationObservation{false, {}, {}, {}}));
    auto clear = SPO::defaultTypeFilters();
    clear["bus"] = false;
    EXPECT_NE((SPO::MixerPresentation{std::nullopt, SPO::defaultTypeFilters()}),
              (SPO::MixerPresentation{std::nullopt, clear}));
}

// A held element counts as observed when the focus is the Mixer area itself or one of its owners.
// No focus, or a focus elsewhere in the window, does not count.
TEST(PopulationCensusRecords, HeldFocusAndActivityFlags) {
    platform::AXElementTree tree;
    auto window = tree.createElement(7, "AXWindow");
    auto mixer = tree.createElement(7, "AXGroup");
    auto owner = tree.createElement(7, "AXScrollArea");
    auto elsewhere = tree.createElement(7, "AXTextField");
    // The owner list is filled whether or not an area is given. The case with the owner focused
    // and no area thus fails for want of the area, not because the list was empty.
    auto binding = [&](std::optional<AXElement> focus, std::optional<AXElement> area) {
        SPO::PresentationBinding b;
        b.window = window;
        b.mixer = area;
        b.mixerOwners = {owner};
        b.focus = focus;
        return b;
    };
    EXPECT_TRUE(SPO::heldElementIsObserved(binding(mixer, mixer)));
    EXPECT_TRUE(SPO::heldElementIsObserved(binding(owner, mixer)));
    EXPECT_FALSE(SPO::heldElementIsObserved(binding(elsewhere, mixer)));
    EXPECT_FALSE(SPO::heldElementIsObserved(binding(std::nullopt, mixer)));
    EXPECT_FALSE(SPO::heldElementIsObserved(binding(owner, std::nullopt))) << "no Mixer area, no owner counts";

    // The comparison leaves out the language: "en" against "de" is still the same activity. The
    // three flags are then changed one at a time, and a flag that was not read differs from one
    // read as true or false.
    const SPO::PresentationObservation shown{true, false, false, "en"};
    EXPECT_TRUE(SPO::sameActivityFlags(shown, SPO::PresentationObservation{true, false, false, "de"}));
    EXPECT_FALSE(SPO::sameActivityFlags(shown, SPO::PresentationObservation{std::nullopt, false, false, "en"}));
    EXPECT_FALSE(SPO::sameActivityFlags(shown, SPO::PresentationObservation{true, true, false, "en"}));
    EXPECT_FALSE(SPO::sameActivityFlags(shown, SPO::PresentationObservation{true, false, std::nullopt, "en"}));
}

} // namespace
} // namespace corvane
