// Case totals, stated-total mismatches and the capability label of an operation.

#include "Qualification/QualificationSamples.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <gtest/gtest.h>

namespace corvane {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// type it prints. Without it a failed comparison would not show the counter and its two numbers in
// readable form.
inline void PrintTo(const QualificationCountMismatch& m, std::ostream* out) {
    *out << "(\"" << m.counter << "\", " << m.stated << ", " << m.recounted << ")";
}
inline void PrintTo(const QualificationCaseTotals& t, std::ostream* out) {
    *out << "(" << t.total << ", " << t.passed << ", " << t.failed << ", " << t.waived << ")";
}
} // namespace corvane

namespace corvane::test {
namespace {

TEST(QualificationTotals, OnlyPassedFailedAndWaivedHaveCountersOfTheirOwn) {
    EXPECT_EQ(QualificationCase::summaryCounts({}), (QualificationCaseTotals{0, 0, 0, 0}));
    std::vector<QualificationCase> cases;
    // Failed appears twice, passed and waived once. Skipped, notQualified and protocolSmoke count
    // only towards the total, so it is 7 while the other three counters add up to 4.
    for (auto status : {QualificationStatus::failed, QualificationStatus::passed, QualificationStatus::skipped,
                        QualificationStatus::waived, QualificationStatus::notQualified, QualificationStatus::failed,
                        QualificationStatus::protocolSmoke})
        cases.push_back(bareCase("case", status));
    EXPECT_EQ(QualificationCase::summaryCounts(cases), (QualificationCaseTotals{7, 1, 2, 1}));
}

TEST(QualificationTotals, MismatchesInCounterOrder) {
    struct Case {
        const char* name;
        QualificationCaseTotals stated;
        QualificationCaseTotals recounted;
        std::vector<QualificationCountMismatch> expected;
    };
    const Case cases[] = {
        {"passed and failed differ", {5, 3, 1, 1}, {5, 2, 2, 1}, {{"passed", 3, 2}, {"failed", 1, 2}}},
        {"all agree", {5, 2, 2, 1}, {5, 2, 2, 1}, {}},
        {"all four differ", {1, 1, 1, 1}, {2, 0, 0, 2},
         {{"total", 1, 2}, {"passed", 1, 0}, {"failed", 1, 0}, {"waived", 1, 2}}},
        {"waived alone", {0, 0, 0, 3}, {0, 0, 0, 0}, {{"waived", 3, 0}}},
    };
    // The recount is passed first and the stated totals second, but a mismatch lists the stated
    // number first. In the first row passed is stated as 3 and recounted as 2, giving {"passed",
    // 3, 2}; counters that agree are left out.
    for (const auto& c : cases)
        EXPECT_EQ(ReleaseQualificationAttestation::countMismatches(c.recounted, c.stated), c.expected) << c.name;
}

TEST(QualificationCapability, EveryOperationIsLabelledWithItsOwnCapability) {
    const auto& specs = OperationRegistry::specs();
    // An empty registry would let the loop below pass without checking a single operation.
    ASSERT_FALSE(specs.empty());
    for (const auto& spec : specs) {
        const std::string id(rawValue(spec.id));
        EXPECT_EQ(QualificationCase::capabilityForOperation(id), "operation:" + spec.capability.rawValue) << id;
        // In the registry the capability text equals the operation id, so the label expected above
        // is the prefix followed by the id itself.
        EXPECT_EQ(spec.capability.rawValue, id);
    }
}

TEST(QualificationCapability, TextsNamingNoOperationComeBackUnchanged) {
    // Near misses in case, trailing space or separator get no correction and no error: the text is
    // kept as given behind the prefix, even when it is empty.
    for (const char* text : {"Transport.Play", "", "transport.play ", "transport_play", "atlas.drift_diff", "é"})
        EXPECT_EQ(QualificationCase::capabilityForOperation(text), std::string("operation:") + text) << text;
}

} // namespace
} // namespace corvane::test
