// The release version grammar and its precedence order.

#include "Corvane/Qualification/Model/ReleaseVersion.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ReleaseVersion, Grammar) {
    struct Case {
        const char* text;
        std::optional<ReleaseVersion> expected;
    };
    // One leading v or V is dropped, and build metadata is checked but not kept. Leading zeros are
    // refused in the three numbers and in all-digit prerelease identifiers, yet allowed in 0a and
    // in build parts such as 007. Only the first hyphen opens the prerelease; later ones belong to
    // identifiers. The largest accepted number is 2^63 - 1, and one more fails instead of
    // wrapping.
    const Case cases[] = {
        {"1.2.3", ReleaseVersion{1, 2, 3, {}}},
        {"V1.2.3", ReleaseVersion{1, 2, 3, {}}},
        {"v0.0.0", ReleaseVersion{0, 0, 0, {}}},
        {"1.2.3-rc.1", ReleaseVersion{1, 2, 3, {"rc", "1"}}},
        {"1.2.3+build.007", ReleaseVersion{1, 2, 3, {}}},
        {"1.2.3-0", ReleaseVersion{1, 2, 3, {"0"}}},
        {"1.2.3-x-y.0a.-", ReleaseVersion{1, 2, 3, {"x-y", "0a", "-"}}},
        {"1.2.3-alpha+001.x", ReleaseVersion{1, 2, 3, {"alpha"}}},
        {"9223372036854775807.0.0", ReleaseVersion{9223372036854775807, 0, 0, {}}},
        {"9223372036854775808.0.0", std::nullopt}, // 2^63
        {"1.2.99999999999999999999", std::nullopt},
        {"01.2.3", std::nullopt},
        {"1.02.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3-", std::nullopt},
        {"1.2.3+", std::nullopt},
        {"1.2.3-01", std::nullopt},
        {"1.2.3-rc..1", std::nullopt},
        {"1.2.3+a..b", std::nullopt},
        {"1.2.3+a_b", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"1.2.3-\u03b1", std::nullopt}, // a letter outside ASCII
        {"\u0661.2.3", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3\n", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1..3", std::nullopt},
        {"v", std::nullopt},
        {"", std::nullopt},
        {"-rc.1", std::nullopt},
        {"+build", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReleaseVersion::parse(c.text), c.expected) << "\"" << c.text << "\"";
}

TEST(ReleaseVersion, PrecedenceChain) {
    // Strictly ascending, which the index comparison below depends on. A shorter identifier list
    // precedes its extension, numeric identifiers precede textual ones, 2 precedes 11 by value,
    // and a prerelease precedes its release.
    const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                           "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",           "1.0.1",      "1.1.0",
                           "2.0.0-0",     "2.0.0",         "10.0.0"};
    std::vector<ReleaseVersion> versions;
    for (const char* text : chain) {
        auto version = ReleaseVersion::parse(text);
        ASSERT_TRUE(version) << text;
        versions.push_back(*version);
    }
    // Checks all 169 ordered pairs, including each version against itself, so a comparison that
    // returned true for equal versions would fail on the diagonal.
    for (std::size_t i = 0; i < versions.size(); ++i)
        for (std::size_t j = 0; j < versions.size(); ++j)
            EXPECT_EQ(ReleaseVersion::precedes(versions[i], versions[j]), i < j) << chain[i] << " against " << chain[j];
}

TEST(ReleaseVersion, BuildMetadataTakesNoPart) {
    auto a = *ReleaseVersion::parse("1.0.0+a"), b = *ReleaseVersion::parse("1.0.0+b"), plain = *ReleaseVersion::parse("1.0.0");
    // Neither direction may precede, which is how equal precedence shows through a strict
    // ordering.
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}, std::pair{a, plain}, std::pair{plain, a}})
        EXPECT_FALSE(ReleaseVersion::precedes(x, y));
    // Numeric identifiers past any integer type still order by their digits.
    EXPECT_TRUE(ReleaseVersion::precedes(*ReleaseVersion::parse("1.0.0-99999999999999999999"),
                                         *ReleaseVersion::parse("1.0.0-100000000000000000000")));
    // A numeric identifier ranks below a textual one whatever its size.
    EXPECT_TRUE(ReleaseVersion::precedes(*ReleaseVersion::parse("1.0.0-999"), *ReleaseVersion::parse("1.0.0-a")));
    // Text is compared by ASCII code, so B (66) comes before a (97).
    EXPECT_TRUE(ReleaseVersion::precedes(*ReleaseVersion::parse("1.0.0-B"), *ReleaseVersion::parse("1.0.0-a")));
}

} // namespace
} // namespace corvane
