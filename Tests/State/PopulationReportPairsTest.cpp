// The report's associations and hierarchy, decided only from held proofs: track/strip pairs the read
// held, and track stacks it opened. The track bindings are real header proofs of a simulated Logic Pro.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "State/PopulationReportFixture.hpp"

namespace corvane {
namespace {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;
using testing::ReportRig;

// The rig over the first `count` shown tracks of the demo project, each bound to its header, every
// header's stack state read, so that the tracks domain is complete; strip 1 gets a binding too.
struct PairsRig : ReportRig {
    testing::SimScene scene;
    AXMixerStripBinding::Binding second = testing::mixerStrip(tree, "file:///Users/me/Demo.logicx");

    explicit PairsRig(std::size_t count) {
        request.allowUINavigation = true;
        request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations, SPO::Domain::hierarchy};
        auto tracks = scene.trackStates();
        tracks.resize(count);
        SPO::IssuedTrackReferences issued;
        for (std::size_t i = 0; i < count; ++i) {
            tracks[i].isStackHeader = false;
            TargetReference reference{"trk_" + std::to_string(i)};
            issued.byRow.push_back(reference);
            issued.byTrackIndex.emplace(tracks[i].id, reference);
        }
        capture.tracks = tracks;
        capture.issued = issued;
        capture.fileTrackCount = static_cast<int>(count);
        capture.channelStrips[1].physicalBinding = second;
        capture.mixerReferences->at(1) = TargetReference{"mix_B"};
        fresh().tracks = tracks;
    }
    HeldSelectionAssociation::Pair pair(std::size_t track, const AXMixerStripBinding::Binding& strip) {
        return {*capture.tracks.at(track).physicalBinding, strip, "selection_follow"};
    }
    SPO::HeldDisclosureExposure exposure(std::size_t stack, std::vector<std::size_t> members, bool closed) {
        SPO::HeldDisclosureExposure out{*capture.tracks.at(stack).physicalBinding, {}, closed};
        for (auto m : members) out.exposed.push_back(*capture.tracks.at(m).physicalBinding);
        return out;
    }
};

std::vector<std::string> pairsReasons(const json& section) {
    std::vector<std::string> out;
    for (const auto& r : section.at("reasons")) out.push_back(r.get<std::string>());
    return out;
}

TEST(PopulationReportPairs, AssociationsComeOnlyFromHeldPairsThatResolveOnce) {
    struct Case {
        const char* what;
        std::function<void(PairsRig&)> bend;
        const char* coverage;
        std::vector<std::string> reasons;
        std::size_t rows;
    };
    const Case cases[] = {
        {"every track paired",
         [](PairsRig& r) { r.fresh().selectionAssociations = {r.pair(0, r.bound), r.pair(1, r.second)}; }, "complete",
         {}, 2},
        {"one track short",
         [](PairsRig& r) { r.fresh().selectionAssociations = {r.pair(0, r.bound)}; }, "partial",
         {"association_population_not_observed"}, 1},
        {"two pairs naming one track",
         [](PairsRig& r) { r.fresh().selectionAssociations = {r.pair(0, r.bound), r.pair(0, r.second)}; },
         "unavailable", {"no_observed_association_evidence"}, 0},
        {"a strip no cached strip shows",
         [](PairsRig& r) {
             r.fresh().selectionAssociations = {r.pair(0, r.bound),
                                                r.pair(1, testing::mixerStrip(r.tree, "file:///Users/me/Demo.logicx"))};
         },
         "unavailable", {"no_observed_association_evidence"}, 0},
        {"no consent to navigate",
         [](PairsRig& r) {
             r.fresh().selectionAssociations = {r.pair(0, r.bound), r.pair(1, r.second)};
             r.request.allowUINavigation = false;
         },
         "unavailable", {"no_observed_association_evidence"}, 0},
    };
    for (const auto& c : cases) {
        PairsRig rig(2);
        c.bend(rig);
        auto report = rig.reportJSON();
        ASSERT_EQ(report.at("tracks").at("coverage"), "complete") << c.what << report.at("tracks").dump();
        const auto& section = report.at("associations");
        EXPECT_EQ(section.at("coverage"), c.coverage) << c.what;
        EXPECT_EQ(pairsReasons(section), c.reasons) << c.what;
        EXPECT_EQ(section.contains("rows") ? section.at("rows").size() : 0u, c.rows) << c.what;
        if (c.rows) {
            EXPECT_EQ(section.at("rows")[0],
                      json({{"mixer_strip_ref", "mix_A"}, {"source", "selection_follow"}, {"track_index", 0},
                            {"track_ref", "trk_0"}}))
                << c.what;
        }
    }
}

TEST(PopulationReportPairs, HierarchyFromAFlatPopulationOrFromOpenedStacks) {
    {
        // No stack anywhere, every row referenced: the flat population proves depth 0 for all.
        PairsRig rig(3);
        auto report = rig.reportJSON();
        EXPECT_EQ(report.at("hierarchy"), json({{"coverage", "complete"}, {"reasons", json::array()}}));
        for (const auto& row : report.at("tracks").at("rows")) {
            EXPECT_EQ(row.at("depth"), 0) << row;
            EXPECT_TRUE(row.at("parent").is_null()) << row;
            EXPECT_EQ(row.at("parent_source"), "ax_complete_flat_population");
        }
    }
    {
        // Row 0 heads a stack the read opened, exposing rows 1 and 2 as its direct children; the
        // header set is exactly the opened stacks: parents and depths are proven.
        PairsRig rig(3);
        rig.capture.tracks[0].isStackHeader = true;
        rig.fresh().disclosureExposures = {rig.exposure(0, {1, 2}, true)};
        auto report = rig.reportJSON();
        const auto& hierarchy = report.at("hierarchy");
        EXPECT_EQ(hierarchy.at("coverage"), "complete") << hierarchy.dump();
        ASSERT_EQ(hierarchy.at("disclosure_exposures").size(), 1u);
        EXPECT_EQ(hierarchy.at("disclosure_exposures")[0],
                  json({{"direct_child_track_refs", {"trk_1", "trk_2"}},
                        {"direct_children_source", "owned_disclosure_closed_descendants"},
                        {"exposed_track_refs", {"trk_1", "trk_2"}},
                        {"source", "owned_disclosure_exposure"},
                        {"stack_ref", "trk_0"}}));
        const auto& rows = report.at("tracks").at("rows");
        EXPECT_EQ(rows[0].at("depth"), 0);
        EXPECT_EQ(rows[0].at("parent_source"), "ax_complete_disclosure_population");
        EXPECT_EQ(rows[1].at("depth"), 1);
        EXPECT_EQ(rows[1].at("parent"), "trk_0");
        EXPECT_EQ(rows[2].at("parent_source"), "owned_disclosure_closed_descendants");
    }
    {
        // Two stacks that each expose the other: the links are inconsistent, the rows lose their
        // direct-children fields.
        PairsRig rig(3);
        rig.capture.tracks[0].isStackHeader = true;
        rig.capture.tracks[1].isStackHeader = true;
        rig.fresh().disclosureExposures = {rig.exposure(0, {1}, true), rig.exposure(1, {0}, true)};
        auto hierarchy = rig.reportJSON().at("hierarchy");
        EXPECT_EQ(pairsReasons(hierarchy),
                  (std::vector<std::string>{"parent_depth_not_observed", "hierarchy_links_inconsistent"}));
        ASSERT_EQ(hierarchy.at("disclosure_exposures").size(), 2u);
        for (const auto& row : hierarchy.at("disclosure_exposures")) {
            EXPECT_FALSE(row.contains("direct_child_track_refs")) << row;
            EXPECT_FALSE(row.contains("direct_children_source")) << row;
        }
    }
    {
        // An exposure listing its own stack: no exposure rows at all; the flat proof fails too.
        PairsRig rig(3);
        rig.capture.tracks[0].isStackHeader = true;
        rig.fresh().disclosureExposures = {rig.exposure(0, {0, 1}, true)};
        EXPECT_EQ(rig.reportJSON().at("hierarchy"),
                  json({{"coverage", "unavailable"}, {"reasons", {"parent_depth_not_observed"}}}));
    }
}

} // namespace
} // namespace corvane
