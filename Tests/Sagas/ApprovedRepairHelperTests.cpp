// The approved repair's small shared helpers: step identifiers, the name goals' saga steps, list and
// key checks over JSON, and the position-by-position comparisons of two readings.

#include "Sagas/ApprovedRepairRig.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;

TEST(ApprovedRepairHelpers, IdentifiersAndNameStepsKeepTheirInputOrder) {
    // Ids follow the list as given and the bus number is written without padding, so 4 and 12 give
    // receiver_keep_bus_4 and receiver_keep_bus_12.
    EXPECT_EQ(ASR::receiverKeepStepIDs({4, 12}), (std::vector<std::string>{"receiver_keep_bus_4", "receiver_keep_bus_12"}));
    EXPECT_TRUE(ASR::receiverKeepStepIDs({}).empty());
    // "b" comes before "a" on purpose: a helper that sorted its goals would return name_a first
    // and fail here.
    EXPECT_EQ(ASR::nameStepIDs({{"b", "x"}, {"a", "y"}}), (std::vector<std::string>{"name_b", "name_a"}));
    RoutingGoalRig rig;
    const auto header = *rig.capture.tracks[0].physicalBinding;
    // Both goals may share one header because the assertions look only at references and names.
    // The step takes the desired name, so the goal from "Aux" to "FX" yields "FX".
    const auto steps = ASR::nameGoalSteps({{TargetReference{"trk_2"}, std::nullopt, "Aux", "FX", header},
                                           {TargetReference{"trk_1"}, std::nullopt, "Gtr", "Lead", header}});
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], (SagaStep{OperationID::tracksRename, TargetReference{"trk_2"}, {{"name", "FX"}},
                                  {OperationID::tracksRename, "name"}}));
    EXPECT_EQ(steps[1].params, (SagaParams{{"name", "Lead"}}));
}

TEST(ApprovedRepairHelpers, JSONListAndKeyChecks) {
    EXPECT_EQ(ASR::stringValues({"a", "b"}), json::array({"a", "b"}));
    // Elements that are not strings are skipped without failing, and a nested array is not
    // flattened, so "c" does not appear.
    EXPECT_EQ(ASR::stringElements(json::array({"a", 1, nullptr, "b", json::array({"c"})})),
              (std::vector<std::string>{"a", "b"}));
    struct Row {
        std::vector<std::string> keys;
        json object;
        bool holds;
    };
    // An empty key list holds trivially. A missing key, a null and a non-empty array fail alike,
    // and one bad key outweighs a good one, as with "b" holding [1] beside an empty "a".
    for (const auto& row : std::vector<Row>{{{}, json::object(), true},
                                            {{"a"}, json::object(), false},
                                            {{"a"}, {{"a", json::array()}}, true},
                                            {{"a"}, {{"a", nullptr}}, false},
                                            {{"a", "b"}, {{"a", json::array()}, {"b", json::array({1})}}, false},
                                            {{"a", "b"}, {{"a", json::array()}}, false}}) {
        // The extra parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        SCOPED_TRACE((json{{"keys", row.keys}, {"object", row.object}}.dump()));
        EXPECT_EQ(ASR::keysHoldEmptyArrays(row.keys, row.object), row.holds);
    }
    // The first list must be contained in the second: 2 and 3 are in {1, 2, 3}, while 4 is not.
    EXPECT_TRUE(ASR::allNumbersIn({}, {}));
    EXPECT_FALSE(ASR::allNumbersIn({1}, {}));
    EXPECT_TRUE(ASR::allNumbersIn({2, 3}, {1, 2, 3}));
    EXPECT_FALSE(ASR::allNumbersIn({2, 4}, {1, 2, 3}));
}

TEST(ApprovedRepairHelpers, ReadingsCompareOverTheirCommonPrefix) {
    RoutingGoalRig rig;
    // The three elements are created with the same arguments yet must compare as different, so a
    // match depends on identity and not on the role.
    const auto a = rig.tree.createElement(9, "AXRow"), b = rig.tree.createElement(9, "AXRow"),
               c = rig.tree.createElement(9, "AXRow");
    EXPECT_TRUE(ASR::elementsMatchCommonPrefix({a, b}, {a}));
    EXPECT_TRUE(ASR::elementsMatchCommonPrefix({}, {a}));
    EXPECT_FALSE(ASR::elementsMatchCommonPrefix({a, b}, {a, c}));
    const auto& rows = rig.capture.tracks;
    EXPECT_TRUE(ASR::rowHeadersMatchElements({rows[0].physicalBinding->header, rows[1].physicalBinding->header}, rows));
    // Position matters: the second row's header is present in the list but is compared with the
    // first row, so it does not match.
    EXPECT_FALSE(ASR::rowHeadersMatchElements({rows[1].physicalBinding->header}, rows));

    EXPECT_TRUE(ASR::headerRowsStillBound(rows, rows));
    auto moved = rows;
    // One changed document in the copy is enough to break the match, although the header element
    // is still the same.
    moved[1].physicalBinding->document += "#2";
    EXPECT_FALSE(ASR::headerRowsStillBound(rows, moved));
    auto unbound = rows;
    unbound[2].physicalBinding.reset();
    EXPECT_FALSE(ASR::headerRowsStillBound(rows, unbound));
    EXPECT_TRUE(ASR::headerRowsStillBound(rows, {rows[0]})) << "only the common prefix is compared";

    // An ended exposure is never re-opened by the check.
    auto exposed = rows;
    auto exposure = std::make_shared<AXTrackBinding::Exposure>(rows[0].physicalBinding->header, c, rig.scene.runtime(),
                                                               std::vector<AXElement>{rows[0].physicalBinding->header});
    // The exposure is ended before it is attached. The shared pointer keeps this same object
    // visible to the test, so the last assertion can tell whether a check revived it.
    exposure->end();
    exposed[0].physicalBinding->exposure = exposure;
    EXPECT_FALSE(ASR::headerRowsStillBound(exposed, rows));
    EXPECT_TRUE(ASR::headerRowsStillBound(rows, exposed)) << "only the first list's exposure is re-proved";
    // Unlike the check above, the pair variant also refuses an ended exposure on the second list.
    EXPECT_FALSE(ASR::headerRowPairsStillBound(rows, exposed));
    EXPECT_TRUE(exposure->ended());
}

} // namespace
} // namespace corvane::testing
