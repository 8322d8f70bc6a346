/*
 * Gives an axis its text key, its JSON object and its hash, and lists the axes a run has to cover.
 * Key and hash both walk the five raw texts in field order, so axes that compare equal share both.
 */
#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationJSONReading.hpp"

#include <functional>

namespace corvane {

std::string QualificationAxis::pathKey() const {
    std::string key;
    for (auto text : {rawValue(variant), rawValue(locale), rawValue(profile), rawValue(cache), rawValue(fixture)}) {
        // Testing the key itself avoids a leading slash: "desktop" is added bare, then "/en-US"
        // and so on.
        if (!key.empty())
            key += '/';
        key += text;
    }
    return key;
}

const std::vector<QualificationAxis>& QualificationAxis::qualifiedVariantLocales() {
    // A function-local static: initialised once, under the language's guard, on first use.
    static const std::vector<QualificationAxis> pairs{
        {LogicVariant::desktop, QualificationLocale::enUS, SetupProfile::core, CacheState::cold, ProjectFixture::empty},
        {LogicVariant::desktop, QualificationLocale::koKR, SetupProfile::core, CacheState::cold, ProjectFixture::empty},
    };
    return pairs;
}

std::vector<QualificationAxis> QualificationAxis::matrix(SetupProfile profile, CacheState cache,
                                                         ProjectFixture fixture) {
    std::vector<QualificationAxis> axes;
    // Takes only edition and locale from the pair; its own core, cold and empty give way to the
    // arguments. The two pairs thus yield two axes, en-US before ko-KR.
    for (const auto& pair : qualifiedVariantLocales())
        axes.push_back({pair.variant, pair.locale, profile, cache, fixture});
    return axes;
}

void to_json(nlohmann::json& json, const QualificationAxis& axis) {
    json = nlohmann::json::object();
    json["variant"] = axis.variant;
    json["locale"] = axis.locale;
    json["profile"] = axis.profile;
    json["cache"] = axis.cache;
    json["fixture"] = axis.fixture;
}

void from_json(const nlohmann::json& json, QualificationAxis& axis) {
    using namespace QualificationJSON;
    requireObject(json);
    axis = QualificationAxis{
        required<LogicVariant>(json, "variant"),   required<QualificationLocale>(json, "locale"),
        required<SetupProfile>(json, "profile"),   required<CacheState>(json, "cache"),
        required<ProjectFixture>(json, "fixture"),
    };
}

} // namespace corvane

std::size_t std::hash<corvane::QualificationAxis>::operator()(const corvane::QualificationAxis& axis) const noexcept {
    using corvane::rawValue;
    std::size_t seed = 0;
    // The running seed is shifted into each step, so the position of a text matters as well as its
    // value. As the function is noexcept, an exception in here would end the program.
    for (auto text : {rawValue(axis.variant), rawValue(axis.locale), rawValue(axis.profile), rawValue(axis.cache),
                      rawValue(axis.fixture)})
        seed ^= std::hash<std::string_view>{}(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
