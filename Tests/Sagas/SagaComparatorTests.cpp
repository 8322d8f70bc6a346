// How a saga judges a read-back: each reversible operation's tolerance, the Compressor threshold's
// catalogue tolerance, structural equality for everything else, and the evidence each comparison
// leaves in the journal and the response.

#include "Corvane/Sagas/Engine/SagaComparator.hpp"
#include "Corvane/Sagas/Engine/SagaReversibleOperations.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

using nlohmann::json;

// Target and inverse parameter are the same for each case, so two verdicts can differ just through
// the operation, the params and the two values. Params stay empty except where a plugin parameter
// has to be named.
SagaStep comparedStep(OperationID operation, SagaParams params = {}) {
    SagaStep step;
    step.operationID = operation;
    step.targetRef = TargetReference{"trk_A"};
    step.params = std::move(params);
    step.expectedInverse = {operation, "value"};
    return step;
}

TEST(SagaStepComparison, EachStepIsJudgedUnderItsOwnTolerance) {
    const double infinity = std::numeric_limits<double>::infinity();
    const SagaParams threshold{{"param", "threshold"}, {"unit", "normalized"}};
    // Shares its operation with the threshold above, yet its rows expect the exact comparator and
    // no epsilon. The tolerance of pluginsSetParamVerified therefore follows from the params, and
    // a lookup by operation ID alone would judge one of the two wrongly.
    const SagaParams limiter{{"param", "limiter_on"}, {"unit", "boolean"}};
    struct Case {
        const char* name;
        SagaStep step;
        // An empty optional means nothing was read back; a JSON null is a value that was. The row
        // with nullopt expects inequality, while the row comparing null with null expects a match,
        // so the two must not be merged.
        std::optional<json> observed;
        std::optional<json> desired;
        bool equal;
        const char* comparator;
        std::optional<double> epsilon;
        // Absent when the two sides give no finite numeric difference, as for text or infinity.
        // Presence says nothing about equality: integer 1 against double 1.0 expects a delta of
        // 0.0 and still an unequal verdict, because without an epsilon the number's type counts.
        std::optional<double> delta;
    };
    // The boundary row uses 0.0 and 0.01 so that the difference is the same double as the epsilon
    // and shows the bound to be inclusive. With 0.5 and 0.51 the subtraction would give about
    // 0.010000000000000009 and land just outside.
    const std::vector<Case> cases = {
        {"a volume within its epsilon", comparedStep(OperationID::mixerSetVolume), 0.5, 0.505, true, "abs_eps", 0.01, 0.005},
        {"a volume beyond its epsilon", comparedStep(OperationID::mixerSetVolume), 0.5, 0.52, false, "abs_eps", 0.01, 0.02},
        {"a volume at exactly its epsilon", comparedStep(OperationID::mixerSetVolume), 0.0, 0.01, true, "abs_eps", 0.01, 0.01},
        {"a pan given as an integer", comparedStep(OperationID::mixerSetPan), 0, 0.04, true, "abs_eps", 0.05, 0.04},
        {"a volume read as text", comparedStep(OperationID::mixerSetVolume), "0.5", 0.5, false, "abs_eps", 0.01,
         std::nullopt},
        {"a volume against infinity", comparedStep(OperationID::mixerSetVolume), 0.5, infinity, false, "abs_eps", 0.01,
         std::nullopt},
        {"nothing read back", comparedStep(OperationID::mixerSetVolume), std::nullopt, 0.5, false, "abs_eps", 0.01,
         std::nullopt},
        {"a rename in another composition", comparedStep(OperationID::tracksRename), "Caf\u00e9", "Cafe\u0301", true,
         "exact", std::nullopt, std::nullopt},
        {"a rename to another name", comparedStep(OperationID::tracksRename), "Bass", "bass", false, "exact",
         std::nullopt, std::nullopt},
        {"a mute state", comparedStep(OperationID::tracksMute), true, true, true, "exact", std::nullopt, std::nullopt},
        {"a mute state against 1", comparedStep(OperationID::tracksMute), true, 1, false, "exact", std::nullopt,
         std::nullopt},
        {"a threshold within the catalogue's tolerance", comparedStep(OperationID::pluginsSetParamVerified, threshold),
         40.5, 40, true, "abs_eps", 1.0, 0.5},
        {"a threshold beyond it", comparedStep(OperationID::pluginsSetParamVerified, threshold), 41.5, 40, false,
         "abs_eps", 1.0, 1.5},
        {"a threshold read as text", comparedStep(OperationID::pluginsSetParamVerified, threshold), "40", 40, false,
         "abs_eps", 1.0, std::nullopt},
        {"limiter_on compared exactly", comparedStep(OperationID::pluginsSetParamVerified, limiter), true, true, true,
         "exact", std::nullopt, std::nullopt},
        {"limiter_on against 1", comparedStep(OperationID::pluginsSetParamVerified, limiter), true, 1, false, "exact",
         std::nullopt, std::nullopt},
        {"a step without a row, integer against double", comparedStep(OperationID::mixerSetSendModeVerified), 1, 1.0,
         false, "exact", std::nullopt, 0.0},
        {"a step without a row, equal arrays", comparedStep(OperationID::mixerSetSendModeVerified), json::array({1, "a"}),
         json::array({1, "a"}), true, "exact", std::nullopt, std::nullopt},
        {"a step without a row, objects with other keys", comparedStep(OperationID::mixerSetSendModeVerified),
         json{{"kind", "bus"}}, json{{"kind", "bus"}, {"number", 2}}, false, "exact", std::nullopt, std::nullopt},
        {"a step without a row, null and null", comparedStep(OperationID::mixerSetSendModeVerified), nullptr, nullptr,
         true, "exact", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto evidence = SagaComparator::stepComparison(c.observed, c.desired, c.step);
        EXPECT_EQ(evidence.equal, c.equal);
        EXPECT_EQ(evidence.comparator.rawValue(), c.comparator);
        // Epsilon is a constant handed through, so it is compared exactly. Delta comes from a
        // subtraction that rounds (0.505 - 0.5 is not quite 0.005), hence the 1e-12 allowance
        // further down.
        EXPECT_EQ(evidence.epsilon, c.epsilon);
        ASSERT_EQ(evidence.delta.has_value(), c.delta.has_value());
        if (c.delta) {
            EXPECT_NEAR(*evidence.delta, *c.delta, 1e-12);
        }
        EXPECT_EQ(evidence.observed.has_value(), c.observed.has_value());
        EXPECT_EQ(evidence.desired, c.desired);
        EXPECT_FALSE(evidence.unit.has_value());
        // parameterValuesEqual takes plain values, so the row with nothing read back is skipped.
        // For the others the bare verdict has to agree with the one in the evidence, or the two
        // entry points could judge the same read-back differently.
        if (c.observed && c.desired) {
            EXPECT_EQ(SagaComparator::parameterValuesEqual(*c.observed, *c.desired, c.step), c.equal);
        }
    }
}

TEST(SagaStepComparison, ExactRuleAndStructuralEqualityDifferOnlyWhereTheyShould) {
    // Arrays and null never match under the exact rule, yet a step without a row compares them whole.
    const json array = json::array({1, 2});
    EXPECT_FALSE(SagaComparator::compareValues(array, array).equal);
    EXPECT_TRUE(SagaComparator::equalUnderOperationTolerance(array, array, OperationID::mixerSetSendLevelVerified));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN differs from itself, and a difference of NaN is not within 0.01 either, so neither
    // structural equality nor an epsilon may accept it.
    EXPECT_FALSE(SagaComparator::equalUnderOperationTolerance(nan, nan, OperationID::mixerSetSendLevelVerified));
    EXPECT_FALSE(SagaComparator::equalUnderOperationTolerance(nan, nan, OperationID::mixerSetVolume));
}

TEST(SagaTolerances, TheReversibleOperationsCarryTheirOwnRows) {
    struct Case {
        OperationID operation;
        SagaTolerance tolerance;
        const char* valueParameter;
    };
    const std::vector<Case> cases = {
        {OperationID::tracksRename, SagaTolerance::exact(), "name"},
        {OperationID::mixerSetVolume, SagaTolerance::absoluteEpsilon(0.01), "value"},
        {OperationID::mixerSetPan, SagaTolerance::absoluteEpsilon(0.05), "value"},
        {OperationID::tracksMute, SagaTolerance::exact(), "enabled"},
        {OperationID::tracksSolo, SagaTolerance::exact(), "enabled"},
        {OperationID::tracksArm, SagaTolerance::exact(), "enabled"},
    };
    // Ties the table to the definitions: a seventh reversible operation fails here until it gets
    // its row, instead of going untested.
    ASSERT_EQ(sagaReversibleDefinitions().size(), cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.operation)));
        EXPECT_EQ(SagaTolerance::forOperation(c.operation), c.tolerance);
        const auto* row = sagaReversibleDefinition(c.operation);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->valueParameter, c.valueParameter);
    }
    EXPECT_EQ(SagaTolerance::forOperation(OperationID::mixerSetInputBusVerified), SagaTolerance::exact());
    // With no row here, the epsilon of 1.0 that a threshold step gets above has to come from the
    // catalogue and not from these definitions. An operation without a row, such as the input bus
    // write, falls back to exact.
    EXPECT_EQ(sagaReversibleDefinition(OperationID::pluginsSetParamVerified), nullptr);
}

TEST(SagaComparisonResponse, ShowsPresentValuesAndWritesUnwritableOnesAsText) {
    // No step is passed, so the exact rule applies and there is no epsilon to show. Members
    // without a value are left out rather than written as null, which could be taken for a null
    // that was read.
    auto absent = SagaComparator::compareValues(std::nullopt, json(0.5));
    auto shown = absent.responseJSON();
    EXPECT_FALSE(shown.contains("observed"));
    EXPECT_FALSE(shown.contains("delta"));
    EXPECT_FALSE(shown.contains("epsilon"));
    EXPECT_EQ(shown["desired"], 0.5);
    EXPECT_EQ(shown["equal"], false);

    // JSON has no literal for infinity, and the library would write it as null when dumping, so
    // the response carries it as text.
    auto infinite = SagaComparator::compareValues(json(std::numeric_limits<double>::infinity()), json(0.5));
    auto infiniteShown = infinite.responseJSON();
    ASSERT_TRUE(infiniteShown.contains("observed"));
    EXPECT_EQ(infiniteShown["observed"], "inf");
    EXPECT_FALSE(infiniteShown.contains("delta"));
}

} // namespace
} // namespace corvane
