// The project custody checkpoint of a sort repair captured on a simulated Logic Pro: the forms of the
// main window's document URL the capture bound it to, and the sort's epochs deciding before the
// registry is asked for the project.

#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing::trackorder {
namespace {

using DocumentURL = simlogic::TrackRenameState::DocumentURL;

TEST(ApprovedRepairLiveCustody, OnlyALocalFileDocumentURLHoldsTheProject) {
    struct Row {
        const char* name;
        DocumentURL form;
        bool holds;
    };
    for (const auto& row : std::vector<Row>{{"file", DocumentURL::file, true},
                                            {"localhost", DocumentURL::localhost, true},
                                            {"otherHost", DocumentURL::otherHost, false},
                                            {"otherScheme", DocumentURL::otherScheme, false}}) {
        SCOPED_TRACE(row.name);
        TrackOrderRig rig([&](simlogic::Model& m) { m.trackRename.documentURL = row.form; });
        // A document on another host is no project the census reads.
        const bool drawn = rig.take() && rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"});
        const auto repair = drawn ? rig.repair() : nullptr;
        EXPECT_EQ(repair && repair->checkProjectCustody(false), row.holds);
    }
}

TEST(ApprovedRepairLiveCustody, MovedSortEpochsEndCustodyBeforeTheRegistryIsAsked) {
    TrackOrderRig rig;
    ASSERT_TRUE(rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"}));
    const auto repair = rig.repair();
    ASSERT_TRUE(repair && repair->sortTask);
    auto asked = rig.registry->resolutionCount();
    EXPECT_TRUE(repair->checkProjectCustody(false));
    EXPECT_GT(rig.registry->resolutionCount(), asked) << "custody resolves the project";
    rig.registry->advanceTopologyGeneration();
    asked = rig.registry->resolutionCount();
    EXPECT_FALSE(repair->checkProjectCustody(false));
    EXPECT_EQ(rig.registry->resolutionCount(), asked);
}

} // namespace
} // namespace corvane::testing::trackorder
