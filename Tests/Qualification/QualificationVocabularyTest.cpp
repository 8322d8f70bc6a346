// The vocabularies' texts, the axis key, the qualified pairs and the matrix built from them.

#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationJSON.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>
#include <unordered_set>

namespace corvane {
namespace {

// Checks each row both ways, value to text and text to value. Callers must name E, because it
// cannot be deduced from a braced list. Only the listed rows are checked, so a new enumerator
// needs a row of its own in the test below.
template <class E> void expectTexts(const std::vector<std::pair<E, std::string>>& expected) {
    for (const auto& [value, text] : expected) {
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue<E>(text), value) << text;
    }
}

TEST(QualificationVocabulary, EveryValueHasItsText) {
    expectTexts<QualificationStatus>({{QualificationStatus::passed, "passed"},
                                      {QualificationStatus::failed, "failed"},
                                      {QualificationStatus::waived, "waived"},
                                      {QualificationStatus::skipped, "skipped"},
                                      {QualificationStatus::notQualified, "not_qualified"},
                                      {QualificationStatus::protocolSmoke, "protocol_smoke"}});
    // The texts are not derived from the enumerator names: creatorStudio is written "creator".
    // Renaming an enumerator must therefore leave its text alone.
    expectTexts<LogicVariant>({{LogicVariant::desktop, "desktop"}, {LogicVariant::creatorStudio, "creator"}});
    expectTexts<QualificationLocale>({{QualificationLocale::enUS, "en-US"}, {QualificationLocale::koKR, "ko-KR"}});
    expectTexts<SetupProfile>({{SetupProfile::core, "core"}, {SetupProfile::full, "full"}});
    expectTexts<CacheState>({{CacheState::cold, "cold"}, {CacheState::warm, "warm"}});
    expectTexts<ProjectFixture>(
        {{ProjectFixture::empty, "empty"}, {ProjectFixture::medium, "medium"}, {ProjectFixture::large, "large"}});
    expectTexts<QualificationVerificationKind>(
        {{QualificationVerificationKind::atlasComparison, "atlas_comparison"},
         {QualificationVerificationKind::readResponse, "read_response"},
         {QualificationVerificationKind::independentReadback, "independent_readback"},
         {QualificationVerificationKind::semanticReadback, "semantic_readback"},
         {QualificationVerificationKind::verifiedWriteCycle, "verified_write_cycle"},
         {QualificationVerificationKind::protocolSmoke, "protocol_smoke"},
         {QualificationVerificationKind::typedDeferral, "typed_deferral"}});
    expectTexts<QualificationDeferralCode>(
        {{QualificationDeferralCode::liveMutationNotRun, "live_mutation_not_run"},
         {QualificationDeferralCode::operationUnavailable, "operation_unavailable"},
         {QualificationDeferralCode::semanticMismatch, "semantic_mismatch"},
         {QualificationDeferralCode::semanticValidatorUnavailable, "semantic_validator_unavailable"},
         {QualificationDeferralCode::deliberateZeroWriteProbe, "deliberate_zero_write_probe"},
         {QualificationDeferralCode::notExposedInProductionContract, "not_exposed_in_production_contract"}});
    expectTexts<QualificationAvailabilityReason>(
        {{QualificationAvailabilityReason::differentLogicVariant, "different_logic_variant"},
         {QualificationAvailabilityReason::differentLogicUILocale, "different_logic_ui_locale"},
         {QualificationAvailabilityReason::differentLogicVariantAndUILocale, "different_logic_variant_and_ui_locale"}});
}

TEST(QualificationVocabulary, TextsAreReadByteForByte) {
    EXPECT_EQ(fromRawValue<LogicVariant>("creator"), LogicVariant::creatorStudio);
    // Near misses: the enumerator's own name, other capitals, an underscore form, a space at
    // either end and the empty text. Nothing is trimmed or folded to lower case before the match.
    for (const char* text : {"creatorStudio", "Creator", "creator_studio", "creator ", " desktop", "Desktop", ""})
        EXPECT_FALSE(fromRawValue<LogicVariant>(text)) << text;
    // A bare language code is no short form of a locale, and both the hyphen and the capitals of
    // the region count.
    for (const char* text : {"en", "ko", "en_US", "en-us", "ko-kr"})
        EXPECT_FALSE(fromRawValue<QualificationLocale>(text)) << text;
    // Neither an enumerator name nor a text belonging to another vocabulary is accepted as a
    // status.
    EXPECT_FALSE(fromRawValue<QualificationStatus>("notQualified"));
    EXPECT_FALSE(fromRawValue<QualificationStatus>("typed_deferral"));
    // One text, two vocabularies that stay apart.
    EXPECT_EQ(fromRawValue<QualificationStatus>("protocol_smoke"), QualificationStatus::protocolSmoke);
    EXPECT_EQ(fromRawValue<QualificationVerificationKind>("protocol_smoke"), QualificationVerificationKind::protocolSmoke);

    nlohmann::json text = "creator_studio";
    // Reading through nlohmann reports an unknown text by throwing, while fromRawValue returns an
    // empty result. Code that calls get directly has to expect std::out_of_range.
    EXPECT_THROW(text.get<LogicVariant>(), std::out_of_range);
    EXPECT_EQ(nlohmann::json(LogicVariant::creatorStudio), "creator");
}

// The order matters as well as the content, since vectors compare element by element. Reordering
// the cases of an axis field fails here.
TEST(QualificationVocabulary, AxisFieldsListTheirCasesInOrder) {
    EXPECT_EQ(allCases<LogicVariant>(), (std::vector{LogicVariant::desktop, LogicVariant::creatorStudio}));
    EXPECT_EQ(allCases<QualificationLocale>(), (std::vector{QualificationLocale::enUS, QualificationLocale::koKR}));
    EXPECT_EQ(allCases<SetupProfile>(), (std::vector{SetupProfile::core, SetupProfile::full}));
    EXPECT_EQ(allCases<CacheState>(), (std::vector{CacheState::cold, CacheState::warm}));
    EXPECT_EQ(allCases<ProjectFixture>(),
              (std::vector{ProjectFixture::empty, ProjectFixture::medium, ProjectFixture::large}));
}

TEST(QualificationAxis, PathKeysAreTheFiveTextsInFieldOrder) {
    // A default axis holds the first case of each field, as listed in the test above.
    EXPECT_EQ(QualificationAxis{}.pathKey(), "desktop/en-US/core/cold/empty");
    EXPECT_EQ((QualificationAxis{LogicVariant::creatorStudio, QualificationLocale::koKR, SetupProfile::full,
                                 CacheState::warm, ProjectFixture::large}
                   .pathKey()),
              "creator/ko-KR/full/warm/large");
    // Every axis has its own key, and equal axes hash alike.
    std::unordered_set<std::string> keys;
    std::unordered_set<QualificationAxis> axes;
    for (auto variant : allCases<LogicVariant>())
        for (auto locale : allCases<QualificationLocale>())
            for (auto profile : allCases<SetupProfile>())
                for (auto cache : allCases<CacheState>())
                    for (auto fixture : allCases<ProjectFixture>()) {
                        // Walks the full product of the fields: 2 variants, 2 locales, 2 profiles,
                        // 2 caches and 3 fixtures make 2 * 2 * 2 * 2 * 3 = 48 axes.
                        QualificationAxis axis{variant, locale, profile, cache, fixture};
                        keys.insert(axis.pathKey());
                        axes.insert(axis);
                        // The lookup uses a second axis built from the same values, so it succeeds
                        // only if hash and equality both go by value.
                        EXPECT_TRUE(axes.contains(QualificationAxis{variant, locale, profile, cache, fixture}));
                    }
    // A set drops duplicates, so 48 entries mean that no two axes share a key. If pathKey left out
    // the cache, for example, only 24 would remain.
    EXPECT_EQ(keys.size(), 48u);
    EXPECT_EQ(axes.size(), 48u);
    // The two differ in the last field alone, so equality has to reach that far.
    EXPECT_NE(QualificationAxis{}, (QualificationAxis{.fixture = ProjectFixture::large}));
}

TEST(QualificationAxis, QualifiedPairsAreDesktopInEnglishThenKorean) {
    // All four slots exist before any thread starts, so the vector never grows and the references
    // to its elements stay valid. Each thread writes just its own slot, which is why no lock is
    // needed.
    std::vector<const std::vector<QualificationAxis>*> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = &QualificationAxis::qualifiedVariantLocales(); });
    // Joining first makes the writes visible to this thread; the slots may not be read earlier.
    for (auto& t : threads)
        t.join();
    // Compares addresses, not contents: a function that built an equal list for each caller would
    // fail.
    for (auto* list : seen)
        EXPECT_EQ(list, seen.front()); // one list, built once
    const auto& pairs = *seen.front();
    // Stops the test before the two subscripts if the list is shorter. The order, English before
    // Korean, is part of what is checked, as the matrix test below relies on it.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].pathKey(), "desktop/en-US/core/cold/empty");
    EXPECT_EQ(pairs[1].pathKey(), "desktop/ko-KR/core/cold/empty");
}

TEST(QualificationAxis, MatrixCompletesEachQualifiedPair) {
    // The three arguments of a matrix call and the path keys expected from it, in order.
    struct Case {
        SetupProfile profile;
        CacheState cache;
        ProjectFixture fixture;
        std::vector<std::string> keys;
    };
    // Variant and locale come from the qualified pairs, and the other three fields from the
    // arguments. Full, warm and large thus give two axes that differ only in locale, and creator
    // appears in none of the rows.
    const Case cases[] = {
        {SetupProfile::core, CacheState::cold, ProjectFixture::empty,
         {"desktop/en-US/core/cold/empty", "desktop/ko-KR/core/cold/empty"}},
        {SetupProfile::full, CacheState::warm, ProjectFixture::large,
         {"desktop/en-US/full/warm/large", "desktop/ko-KR/full/warm/large"}},
        {SetupProfile::core, CacheState::warm, ProjectFixture::medium,
         {"desktop/en-US/core/warm/medium", "desktop/ko-KR/core/warm/medium"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        for (const auto& axis : QualificationAxis::matrix(c.profile, c.cache, c.fixture))
            keys.push_back(axis.pathKey());
        EXPECT_EQ(keys, c.keys);
    }
    // The qualified pairs themselves carry core, cold and empty, so asking for those three gives
    // back the first pair unchanged.
    EXPECT_EQ(QualificationAxis::matrix(SetupProfile::core, CacheState::cold, ProjectFixture::empty).front(),
              QualificationAxis::qualifiedVariantLocales().front());
}

TEST(QualificationAxis, ObjectFormHasExactlyFiveKeys) {
    QualificationAxis axis{LogicVariant::creatorStudio, QualificationLocale::koKR, SetupProfile::full, CacheState::warm,
                           ProjectFixture::medium};
    auto bytes = QualificationJSON::encodeArtifact(axis);
    ASSERT_TRUE(bytes);
    // The artifact bytes have their keys in alphabetical order, unlike pathKey, which follows the
    // field order and starts with the variant.
    EXPECT_EQ(*bytes, R"({"cache":"warm","fixture":"medium","locale":"ko-KR","profile":"full","variant":"creator"})");
    EXPECT_EQ(QualificationJSON::decode<QualificationAxis>(*bytes), axis);
    // An unknown key is ignored when reading, so the object still decodes to the same axis.
    // Writing never adds one.
    auto extra = QualificationJSON::decode<QualificationAxis>(
        R"({"cache":"warm","fixture":"medium","locale":"ko-KR","profile":"full","variant":"creator","x":1})");
    EXPECT_EQ(extra, axis);
    auto badFixture = QualificationJSON::decode<QualificationAxis>(
        R"({"cache":"warm","fixture":"huge","locale":"ko-KR","profile":"full","variant":"creator"})");
    // Has to stop the test when decoding succeeds, because the lines below read the error.
    ASSERT_FALSE(badFixture);
    // The key is present and holds a string, but "huge" is not a fixture text. That counts as
    // corrupted data, and the error names the field at fault.
    EXPECT_EQ(badFixture.error().kind, QualificationDecodingError::Kind::dataCorrupted);
    EXPECT_EQ(badFixture.error().key, "fixture");
    // The strict match of the vocabulary also holds inside an object: "ko" is not completed to
    // "ko-KR".
    auto shortLocale = QualificationJSON::decode<QualificationAxis>(
        R"({"cache":"warm","fixture":"medium","locale":"ko","profile":"full","variant":"creator"})");
    ASSERT_FALSE(shortLocale);
    EXPECT_EQ(shortLocale.error().key, "locale");
}

} // namespace
} // namespace corvane
