/*
 * Gives each vocabulary enum its JSON conversions by way of the text tables in the header. The
 * macro stamps out a plain function pair per enum, and both functions forward to the templates
 * writeText and readText.
 */
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace corvane {

namespace {

template <QualificationVocabulary E> void writeText(nlohmann::json& json, E value) {
    json = std::string(rawValue(value));
}

// A value that is not a string makes get_ref throw the library's type error. The target is
// assigned last, so it keeps its old value on either failure.
template <QualificationVocabulary E> void readText(const nlohmann::json& json, E& value) {
    const auto& text = json.get_ref<const std::string&>();
    auto parsed = fromRawValue<E>(text);
    if (!parsed)
        throw std::out_of_range("\"" + text + "\" is not a text of this vocabulary");
    value = *parsed;
}

} // namespace

// Without these overloads nlohmann would convert an enum as its underlying integer.
#define CORVANE_QUALIFICATION_VOCABULARY_JSON(E)                                                                  \
    void to_json(nlohmann::json& json, E value) { writeText(json, value); }                                    \
    void from_json(const nlohmann::json& json, E& value) { readText(json, value); }
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationStatus)
CORVANE_QUALIFICATION_VOCABULARY_JSON(LogicVariant)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationLocale)
CORVANE_QUALIFICATION_VOCABULARY_JSON(SetupProfile)
CORVANE_QUALIFICATION_VOCABULARY_JSON(CacheState)
CORVANE_QUALIFICATION_VOCABULARY_JSON(ProjectFixture)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationVerificationKind)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationDeferralCode)
CORVANE_QUALIFICATION_VOCABULARY_JSON(QualificationAvailabilityReason)
#undef CORVANE_QUALIFICATION_VOCABULARY_JSON

} // namespace corvane
