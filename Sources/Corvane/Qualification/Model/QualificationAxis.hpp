#pragma once

// One point of the qualification matrix: the conditions a run took place under.

#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

struct QualificationAxis {
    LogicVariant variant = LogicVariant::desktop;
    QualificationLocale locale = QualificationLocale::enUS;
    SetupProfile profile = SetupProfile::core;
    CacheState cache = CacheState::cold;
    ProjectFixture fixture = ProjectFixture::empty;

    friend bool operator==(const QualificationAxis&, const QualificationAxis&) = default;

    /// The five texts joined by "/", variant first: "desktop/en-US/core/cold/empty". Case ids and
    /// per-axis evidence names are built from it.
    std::string pathKey() const;

    /// The qualified edition-and-locale pairs, built once: desktop with en-US, then desktop with ko-KR
    /// (profile, cache and fixture at their first cases; only edition and locale carry meaning).
    static const std::vector<QualificationAxis>& qualifiedVariantLocales();

    /// The axes a run for these conditions must cover: one per qualified pair, in its order.
    static std::vector<QualificationAxis> matrix(SetupProfile profile, CacheState cache, ProjectFixture fixture);
};

/// The five-key object; all five keys are required when read.
void to_json(nlohmann::json& json, const QualificationAxis& axis);
void from_json(const nlohmann::json& json, QualificationAxis& axis);

} // namespace corvane

template <> struct std::hash<corvane::QualificationAxis> {
    // The five texts fed in field order, so axes can key sets and maps.
    std::size_t operator()(const corvane::QualificationAxis& axis) const noexcept;
};
