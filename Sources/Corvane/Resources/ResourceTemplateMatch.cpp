/*
 * Decides whether a URI fits a template by cutting both texts into a path and an optional query
 * and comparing these piece by piece. The path is compared segment by segment in order, the query
 * pair by pair after sorting. The pieces are views into the caller's texts, so they are used only
 * while the call runs.
 */
#include "Corvane/Resources/ResourceTemplateMatch.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace {

struct Pieces {
    std::string_view path;
    std::optional<std::string_view> query;
};

// Cut at the first "?", dropping empty pieces; nothing when no piece is left (the empty text, "?").
std::optional<Pieces> cut(std::string_view text) {
    std::vector<std::string_view> kept;
    auto question = text.find('?');
    auto first = text.substr(0, question);
    if (!first.empty())
        kept.push_back(first);
    if (question != std::string_view::npos) {
        auto second = text.substr(question + 1);
        if (!second.empty())
            kept.push_back(second);
    }
    if (kept.empty())
        return std::nullopt;
    Pieces pieces{kept[0], std::nullopt};
    if (kept.size() > 1)
        pieces.query = kept[1];
    return pieces;
}

// With keepEmpty, "a//b" gives "a", "" and "b"; without it, "a" and "b". A separator at the end
// sets start to the text's length, where substr still returns an empty piece.
std::vector<std::string_view> split(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (keepEmpty || !piece.empty())
            out.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

// The braces must enclose the whole segment, so "a{index}" is compared as plain text.
bool isPlaceholder(std::string_view segment) {
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

bool segmentsMatch(std::string_view uriSegment, std::string_view templateSegment) {
    if (isPlaceholder(templateSegment))
        return !uriSegment.empty();
    return uriSegment == templateSegment;
}

bool pathMatches(std::string_view uriPath, std::string_view templatePath) {
    auto uri = split(uriPath, '/', true);
    auto tpl = split(templatePath, '/', true);
    if (uri.size() != tpl.size())
        return false;
    for (std::size_t i = 0; i < uri.size(); ++i)
        if (!segmentsMatch(uri[i], tpl[i]))
            return false;
    return true;
}

// A pair cut at its first "=", empty pieces dropped: "a" has the empty value, "=b" the empty name.
std::pair<std::string_view, std::string_view> nameAndValue(std::string_view pair) {
    auto equals = pair.find('=');
    if (equals == std::string_view::npos)
        return {pair, {}};
    auto name = pair.substr(0, equals);
    auto value = pair.substr(equals + 1);
    // Without a name, the text after the sign takes its place, so "=b" compares like "b".
    if (name.empty())
        return {value, {}};
    return {name, value};
}

bool queryMatches(std::string_view uriQuery, std::string_view templateQuery) {
    auto uri = split(uriQuery, '&', false);
    auto tpl = split(templateQuery, '&', false);
    // Whole pairs are sorted, not names alone, and then compared by position. "b=2&a=1" becomes
    // a=1, b=2 and lines up with "a={x}&b={y}".
    std::sort(uri.begin(), uri.end());
    std::sort(tpl.begin(), tpl.end());
    if (uri.size() != tpl.size())
        return false;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        auto [uriName, uriValue] = nameAndValue(uri[i]);
        auto [tplName, tplValue] = nameAndValue(tpl[i]);
        if (uriName != tplName)
            return false;
        if (!segmentsMatch(uriValue, tplValue))
            return false;
    }
    return true;
}

} // namespace

bool resourceMatchesTemplate(std::string_view uri, std::string_view uriTemplate) {
    auto u = cut(uri);
    auto t = cut(uriTemplate);
    // A text with nothing left to compare fits nothing.
    if (!u || !t)
        return false;
    if (!pathMatches(u->path, t->path))
        return false;
    // A query must be present on both sides or on neither; a URI with an extra query does not fit
    // a template without one.
    if (!t->query)
        return !u->query;
    if (!u->query)
        return false;
    return queryMatches(*u->query, *t->query);
}

} // namespace corvane
