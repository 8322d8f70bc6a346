// The saga records the Compressor workflow fills: the exact value comparison and its evidence, and the
// read evidence with its locator and raw texts.

#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaComparator.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane {
namespace {

using nlohmann::json;

// Equality and delta are separate answers: 5 against 5.0 has a delta of 0.0 and is still unequal
// because the kinds differ, while equal texts have no delta at all.
TEST(SagaComparison, TheExactRuleComparesKindAndValueAndGivesADeltaOnlyForFiniteNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<json> observed;
        std::optional<json> desired;
        bool equal;
        // An empty delta means that no finite difference exists, which is not the same as 0.0.
        std::optional<double> delta;
    };
    // The JSON library's own == treats 5 and 5.0 as equal, so the exact rule cannot rest on it.
    // Texts go the other way: the two spellings of the accented word differ in bytes, one with a
    // single code point and one with a combining accent, yet count as equal. Arrays and nulls are
    // unequal even to an identical value.
    const std::vector<Case> cases = {
        {"nothing observed", std::nullopt, json(1.5), false, std::nullopt},
        {"nothing desired", json(1.5), std::nullopt, false, std::nullopt},
        {"an integer against the same double", json(5), json(5.0), false, 0.0},
        {"a double against the same integer", json(5.0), json(5), false, 0.0},
        {"two different integers", json(3), json(5), false, 2.0},
        {"two equal doubles", json(0.5), json(0.5), true, 0.0},
        {"two different doubles", json(0.25), json(0.75), false, 0.5},
        {"NaN against NaN", json(nan), json(nan), false, std::nullopt},
        {"a double against infinity", json(2.0), json(infinity), false, std::nullopt},
        {"equal texts", json("Bus 1"), json("Bus 1"), true, std::nullopt},
        {"canonically equal texts", json("Caf\u00e9"), json("Cafe\u0301"), true, std::nullopt},
        {"a number text against the number", json("5"), json(5), false, std::nullopt},
        {"equal Booleans", json(true), json(true), true, std::nullopt},
        {"a Boolean against 1", json(true), json(1), false, std::nullopt},
        {"equal arrays", json::array({1, 2}), json::array({1, 2}), false, std::nullopt},
        {"null against null", json(nullptr), json(nullptr), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto evidence = SagaComparator::compareValues(c.observed, c.desired);
        EXPECT_EQ(evidence.equal, c.equal);
        // Comparing the optionals tells a missing delta from 0.0. Exact comparison of doubles is
        // sound here because 0.25, 0.5 and 0.75 are represented exactly.
        EXPECT_EQ(evidence.delta, c.delta);
        EXPECT_EQ(evidence.comparator.rawValue(), "exact");
        EXPECT_FALSE(evidence.epsilon.has_value());
        EXPECT_FALSE(evidence.unit.has_value());
        // Both values are recorded as given, absent ones as absent.
        EXPECT_EQ(evidence.observed.has_value(), c.observed.has_value());
        EXPECT_EQ(evidence.desired.has_value(), c.desired.has_value());
        // Content is checked for texts only; NaN never equals itself, so a general comparison
        // would fail on that row. For the accented pair this also shows that the desired text is
        // recorded as spelled, not normalized.
        if (c.desired && evidence.desired && c.desired->is_string()) {
            EXPECT_EQ(*evidence.desired, *c.desired);
        }
    }
    // The raw text is its own vocabulary: "abs_eps" maps to absoluteEpsilon, and matching is
    // case-sensitive, so "Exact" is refused although "exact" is the raw value seen above.
    EXPECT_EQ(SagaComparator::fromRaw("abs_eps"), SagaComparator{SagaComparator::Case::absoluteEpsilon});
    EXPECT_FALSE(SagaComparator::fromRaw("Exact").has_value());
}

// A locator is built as place, field, then site in parentheses. Track 3 with field volume read
// from a header fader gives "ax_live tracks[3].volume (header_fader)".
TEST(SagaReadEvidenceLocator, NamesTheTrackOrTheProjectTheFieldAndTheSite) {
    struct Case {
        const char* name;
        SagaReadSource source;
        // Whether a track is present decides the form, not its value: index 0 is a real track and
        // must still give tracks[0].
        std::optional<std::int64_t> track;
        std::optional<std::string> project;
        std::string field;
        std::string locator;
    };
    // The track is used first, then the project reference; with neither, the locator says
    // project[unobserved] instead of leaving the place empty.
    const std::vector<Case> cases = {
        {"a header fader", SagaReadSource::axTrackHeaderFader, 3, std::nullopt, "volume", "ax_live tracks[3].volume (header_fader)"},
        {"a plug-in parameter", SagaReadSource::axPluginParameter, 0, std::nullopt, "threshold",
         "ax_live tracks[0].threshold (plugin_parameter)"},
        {"a track wins over a project", SagaReadSource::axTrackName, 0, std::string("prj_A"), "name",
         "ax_live tracks[0].name (track_name)"},
        {"a project read", SagaReadSource::axProjectMixerVisibility, std::nullopt, std::string("prj_A"), "mixer_visibility",
         "ax_live project[prj_A].mixer_visibility (mixer_visibility)"},
        {"an unobserved project", SagaReadSource::axProjectMixerVisibility, std::nullopt, std::nullopt, "mixer_visibility",
         "ax_live project[unobserved].mixer_visibility (mixer_visibility)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so a track or project set by one row cannot carry over into
        // the next.
        SagaReadEvidence read;
        read.readSource = c.source;
        read.trackIndex = c.track;
        read.projectReference = c.project;
        read.field = c.field;
        EXPECT_EQ(read.locator(), c.locator);
    }
    // Raw texts read back to their cases, and only exactly.
    for (auto source : {SagaReadSource::axTrackHeaderFader, SagaReadSource::axSendSlotFootprint, SagaReadSource::axPluginParameter})
        EXPECT_EQ(sagaReadSourceFromRaw(rawValue(source)), source);
    EXPECT_EQ(rawValue(SagaReadSource::axPluginParameter), "ax_plugin_parameter");
    EXPECT_FALSE(sagaReadSourceFromRaw("AX_PLUGIN_PARAMETER").has_value());
    EXPECT_EQ(rawValue(SagaProvenance::liveIndependent), "live_independent");
    // The enumerator's name is not accepted as raw text; only the form with an underscore is.
    EXPECT_FALSE(sagaProvenanceFromRaw("liveIndependent").has_value());
}

} // namespace
} // namespace corvane
