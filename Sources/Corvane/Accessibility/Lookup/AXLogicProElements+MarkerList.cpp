#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

#include <cmath>

namespace corvane::AXLogicProElements {

using LookupSupport::isMissing;
using Status = AXHelpers::AXStatusError;

// ---------------------------------------------------------------------------------------------
// Window, table and item count

std::vector<AXElement> windowsMatchingMainTitle(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return {};
    const auto& ax = runtime.ax;
    AXElement app = ax.axApp(*pid);
    auto windows = AXHelpers::readElementsAttribute(app, "AXWindows", ax);
    if (!windows) return {};
    auto main = AXHelpers::readElementAttribute(app, "AXMainWindow", ax);
    if (!main) return {};
    auto mainTitle = AXHelpers::readStringAttribute(*main, "AXTitle", ax);
    if (!mainTitle) return {};
    auto base = baseWindowTitle(*mainTitle);
    if (!base) return {};
    std::vector<AXElement> out;
    for (const auto& w : *windows) {
        auto title = AXHelpers::readStringAttribute(w, "AXTitle", ax);
        if (!title) continue;
        for (const auto& suffix : markerListTitleSuffixes()) {
            if (!TextRules::endsWith(*title, suffix)) continue;
            if (TextRules::trim(title->substr(0, title->size() - suffix.size())) == *base) out.push_back(w);
            break;
        }
    }
    return out;
}

std::optional<std::pair<AXElement, std::string>> findMarkerListWindow(const Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid) return std::nullopt;
    const auto& ax = runtime.ax;
    auto main = AXHelpers::readElementAttribute(ax.axApp(*pid), "AXMainWindow", ax);
    if (!main) return std::nullopt;
    auto document = AXHelpers::readStringAttribute(*main, "AXDocument", ax);
    if (!document || document->empty()) return std::nullopt;
    std::vector<AXElement> kept;
    for (const auto& w : windowsMatchingMainTitle(runtime))
        if (AXHelpers::readStringAttribute(w, "AXDocument", ax) == document) kept.push_back(w);
    if (kept.size() != 1) return std::nullopt;
    return std::make_pair(kept.front(), *document);
}

AXHelpers::Result<std::optional<AXElement>> findMarkerListTable(const AXElement& root, const AXHelpers::Runtime& ax) {
    std::optional<Status> firstFailure;
    auto remember = [&firstFailure](const Status& s) {
        if (!firstFailure) firstFailure = s;
    };
    std::vector<AXElement> level{root};
    for (int depth = 0; depth < 8 && !level.empty(); ++depth) {
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto kids = LookupSupport::childrenPreferringClosure(element, ax);
            if (!kids) {
                if (!isMissing(kids.error())) remember(kids.error());
                continue;
            }
            for (const auto& child : *kids) {
                auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
                if (role && *role == std::optional<std::string>("AXTable")) return std::optional<AXElement>(child);
                if (!role && !isMissing(role.error())) remember(role.error());
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    if (firstFailure) return std::unexpected(*firstFailure);
    return std::optional<AXElement>{};
}

AXHelpers::Result<std::vector<AXElement>> findMarkerListItemCountTexts(const AXElement& root,
                                                                       const AXHelpers::Runtime& ax) {
    std::optional<Status> firstFailure;
    auto remember = [&firstFailure](const Status& s) {
        if (!firstFailure) firstFailure = s;
    };
    auto isLabel = [](const std::optional<std::string>& text) {
        if (!text || text->empty()) return false;
        for (const auto& form : AXLocalePolicy::markerListItemCountLabel().allLabels())
            if (TextRules::equalsIgnoringCase(*text, form)) return true;
        return false;
    };
    std::vector<AXElement> collected;
    std::vector<AXElement> level{root};
    for (int depth = 0; depth < 12 && !level.empty(); ++depth) {
        std::vector<AXElement> next;
        for (const auto& element : level) {
            auto kids = LookupSupport::childrenPreferringClosure(element, ax);
            if (!kids) {
                if (!isMissing(kids.error())) remember(kids.error());
                continue;
            }
            for (const auto& child : *kids) {
                AXHelpers::ValueResult roleValue = std::optional<AXValue>{};
                if (ax.attributeValueResult) roleValue = ax.attributeValueResult(child, "AXRole");
                else if (ax.attributeValue) roleValue = ax.attributeValue(child, "AXRole");
                std::optional<std::string> role;
                if (!roleValue) {
                    if (!isMissing(roleValue.error())) remember(roleValue.error());
                } else if (*roleValue) {
                    role = (*roleValue)->string();
                }
                if (role == "AXStaticText") {
                    auto d = AXHelpers::readStringAttributeResult(child, "AXDescription", ax);
                    if (!d && !isMissing(d.error())) remember(d.error());
                    if (d && isLabel(*d)) {
                        collected.push_back(child);
                    } else {
                        auto help = AXHelpers::readStringAttributeResult(child, "AXHelp", ax);
                        if (!help && !isMissing(help.error())) remember(help.error());
                        if (help && isLabel(*help)) collected.push_back(child);
                    }
                }
                if (role == "AXTable" || role == "AXMenuButton" || role == "AXButton") continue;
                next.push_back(child);
            }
        }
        level = std::move(next);
    }
    if (firstFailure) return std::unexpected(*firstFailure);
    return collected;
}

AXHelpers::Result<int64_t> readMarkerListItemCount(const AXElement& table, const std::optional<AXElement>& window,
                                                   const AXHelpers::Runtime& ax) {
    const Status noValue = Status::status(AXHelpers::kNoValue);
    AXElement where;
    if (window) {
        where = *window;
    } else {
        auto w = AXHelpers::readElementAttributeResult(table, "AXWindow", ax);
        if (!w) return std::unexpected(w.error());
        if (!*w) return std::unexpected(noValue);
        where = **w;
    }
    auto texts = findMarkerListItemCountTexts(where, ax);
    if (!texts) return std::unexpected(texts.error());
    if (texts->size() != 1) return std::unexpected(noValue);
    auto value = AXHelpers::readAttributeResult(texts->front(), "AXValue", ax);
    if (!value) return std::unexpected(value.error());
    std::optional<std::string> text;
    if (*value) {
        if ((*value)->isString()) {
            text = (*value)->string();
        } else if ((*value)->isNumber()) {
            auto n = (*value)->number();
            if (n && std::isfinite(*n) && *n == std::trunc(*n)) {
                if (auto i = TextRules::truncatedInt64(*n)) text = std::to_string(*i);
            }
        }
    }
    if (!text) return std::unexpected(noValue);
    auto count = parseMarkerItemCount(*text);
    if (!count) return std::unexpected(noValue);
    return *count;
}

// ---------------------------------------------------------------------------------------------
// Rows

std::string_view markerListReadFailureSiteText(MarkerListReadFailureSite site) {
    switch (site) {
    case MarkerListReadFailureSite::tableLookup: return "table_lookup";
    case MarkerListReadFailureSite::axRows: return "ax_rows";
    case MarkerListReadFailureSite::structuralChildren: return "structural_children";
    case MarkerListReadFailureSite::cell: return "cell";
    case MarkerListReadFailureSite::itemCount: return "item_count";
    case MarkerListReadFailureSite::settleLoop: return "settle_loop";
    }
    return "";
}

std::optional<MarkerListReadFailureSite> markerListReadFailureSiteFromText(std::string_view text) {
    for (auto site : {MarkerListReadFailureSite::tableLookup, MarkerListReadFailureSite::axRows,
                      MarkerListReadFailureSite::structuralChildren, MarkerListReadFailureSite::cell,
                      MarkerListReadFailureSite::itemCount, MarkerListReadFailureSite::settleLoop})
        if (markerListReadFailureSiteText(site) == text) return site;
    return std::nullopt;
}

AXHelpers::Result<std::vector<AXElement>> childrenWithRole(const AXElement& element, std::string_view role,
                                                          bool tolerateMissing, const AXHelpers::Runtime& ax) {
    auto kids = LookupSupport::childrenPreferringClosure(element, ax);
    if (!kids) {
        if (tolerateMissing && isMissing(kids.error())) return std::vector<AXElement>{};
        return std::unexpected(kids.error());
    }
    std::vector<AXElement> out;
    for (const auto& child : *kids) {
        auto r = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!r) return std::unexpected(r.error());
        if (*r == std::optional<std::string>(std::string(role))) out.push_back(child);
    }
    return out;
}

std::expected<std::vector<AXElement>, MarkerListReadFailure> collectMarkerListRowElements(
    const AXElement& table, const std::optional<AXElement>& window, const AXHelpers::Runtime& ax) {
    auto fail = [](MarkerListReadFailureSite site, Status status, MarkerListReadFailureOrigin origin) {
        return std::unexpected(MarkerListReadFailure{site, status, origin, std::nullopt, std::nullopt});
    };
    auto kids = AXHelpers::readChildrenResult(table, ax);
    if (!kids) return fail(MarkerListReadFailureSite::structuralChildren, kids.error(), MarkerListReadFailureOrigin::axRead);
    std::vector<AXElement> rows;
    for (const auto& child : *kids) {
        auto role = AXHelpers::readStringAttributeResult(child, "AXRole", ax);
        if (!role) return fail(MarkerListReadFailureSite::structuralChildren, role.error(), MarkerListReadFailureOrigin::axRead);
        if (*role == std::optional<std::string>("AXRow")) rows.push_back(child);
    }
    if (!rows.empty()) return rows;
    auto count = readMarkerListItemCount(table, window, ax);
    if (!count) return fail(MarkerListReadFailureSite::itemCount, count.error(), MarkerListReadFailureOrigin::axRead);
    if (*count == 0) return rows;
    return fail(MarkerListReadFailureSite::itemCount, Status::status(AXHelpers::kCannotComplete),
                MarkerListReadFailureOrigin::corroboration);
}

bool sameElementSet(const std::vector<AXElement>& first, const std::vector<AXElement>& second) {
    if (first.size() != second.size()) return false;
    std::vector<bool> used(second.size(), false);
    for (const auto& e : first) {
        bool found = false;
        for (size_t i = 0; i < second.size(); ++i) {
            if (!used[i] && second[i] == e) {
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

AXHelpers::Result<std::optional<std::string>> readMarkerListCellText(const AXElement& cell,
                                                                     const AXHelpers::Runtime& ax) {
    auto textOf = [&ax](const AXElement& e) -> AXHelpers::Result<std::optional<std::string>> {
        auto d = AXHelpers::readStringAttributeResult(e, "AXDescription", ax);
        if (!d && !isMissing(d.error())) return std::unexpected(d.error());
        if (d && *d && !(*d)->empty() && !isGenericCellDescription(**d)) return *d;
        auto v = AXHelpers::readAttributeResult(e, "AXValue", ax);
        if (!v && !isMissing(v.error())) return std::unexpected(v.error());
        if (v && *v)
            if (auto s = (*v)->string(); s && !s->empty()) return s;
        return std::optional<std::string>{};
    };
    auto kids = AXHelpers::readChildrenResult(cell, ax);
    std::vector<AXElement> children;
    if (!kids) {
        if (!isMissing(kids.error())) return std::unexpected(kids.error());
    } else {
        children = *kids;
    }
    for (const auto& child : children) {
        auto t = textOf(child);
        if (!t || *t) return t;
    }
    return textOf(cell);
}

std::expected<MarkerListRows, MarkerListReadFailure> readMarkerListRows(const AXElement& table,
                                                                        const std::optional<AXElement>& window,
                                                                        const AXHelpers::Runtime& ax) {
    using Site = MarkerListReadFailureSite;
    using Origin = MarkerListReadFailureOrigin;
    const Status noValue = Status::status(AXHelpers::kNoValue);
    auto fail = [](Site site, Status status) {
        return std::unexpected(MarkerListReadFailure{site, status, Origin::axRead, std::nullopt, std::nullopt});
    };
    std::vector<AXElement> rows;
    Site source = Site::structuralChildren;
    auto axRows = AXHelpers::readElementsAttributeResult(table, "AXRows", ax);
    if (axRows && *axRows) {
        auto structural = collectMarkerListRowElements(table, window, ax);
        if (!structural) return std::unexpected(structural.error());
        if (!sameElementSet(**axRows, *structural))
            return std::unexpected(MarkerListReadFailure{Site::structuralChildren, Status::status(AXHelpers::kCannotComplete),
                                                         Origin::corroboration, static_cast<int64_t>((*axRows)->size()),
                                                         static_cast<int64_t>(structural->size())});
        rows = **axRows;
        source = Site::axRows;
    } else if (!axRows && !isMissing(axRows.error())) {
        return fail(Site::axRows, axRows.error());
    } else {
        auto structural = collectMarkerListRowElements(table, window, ax);
        if (!structural) return std::unexpected(structural.error());
        rows = *structural;
    }
    if (rows.size() > kMarkerListRowLimit) return fail(source, noValue);
    MarkerListRows out{table, rows, {}};
    for (size_t i = 0; i < rows.size(); ++i) {
        auto cells = childrenWithRole(rows[i], "AXCell", true, ax);
        if (!cells) return fail(Site::cell, cells.error());
        if (cells->size() < 3) return fail(Site::cell, noValue);
        auto position = readMarkerListCellText((*cells)[1], ax);
        if (!position) return fail(Site::cell, position.error());
        if (!*position) return fail(Site::cell, noValue);
        auto name = readMarkerListCellText((*cells)[2], ax);
        if (!name) return fail(Site::cell, name.error());
        if (!*name) return fail(Site::cell, noValue);
        std::string trimmedName = TextRules::trim(**name);
        if (trimmedName.empty()) return fail(Site::cell, noValue);
        MarkerState marker;
        marker.id = static_cast<int>(i);
        marker.name = trimmedName;
        if (auto canonical = canonicalMarkerPosition(**position)) {
            marker.position = *canonical;
            marker.positionSource = PositionSource::parser;
        } else {
            marker.position = "unreadable";
            marker.positionSource = PositionSource::fallback;
        }
        out.markers.push_back(std::move(marker));
    }
    return out;
}

}  // namespace corvane::AXLogicProElements
