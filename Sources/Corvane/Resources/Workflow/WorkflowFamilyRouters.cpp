/*
 * Turns a workflow-plans or workflow-skills URI into one call to a resource body, or into a
 * refusal. Both routers run the same sequence: parsedFamilyURI() splits the URI,
 * firstForeignPiece() checks the raw query keys, finishParsing() fills in segments and decoded
 * items, and the router picks the form from the segments. The order matters, since segments and
 * items are empty until finishParsing() has run. The first failed check decides which message the
 * caller sees.
 */
#include "Corvane/Resources/Workflow/WorkflowFamilyRouters.hpp"

#include "Corvane/Resources/Workflow/WorkflowResourceBodies.hpp"
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <algorithm>

namespace corvane::ResourceHandlers {

namespace {

ReadResult refuse(std::string message) { return std::unexpected(ResourceError::invalidParams(std::move(message))); }

// Returns the bare unexpected, which converts to an expected of any value type: the parsing steps
// have a WorkflowFamilyURI and a void result and both use it.
std::unexpected<ResourceError> refusal(std::string message) {
    return std::unexpected(ResourceError::invalidParams(std::move(message)));
}

// The characters a URI may hold as written: unreserved, reserved and "%".
bool isURICharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Spaces and the bytes of non-ASCII text are not in the set, so they must arrive
    // percent-encoded. A "%" passes whatever follows it; percentDecoded() checks the escape
    // itself.
    return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Family {
    std::string hostWord;
    std::string noun;
};

// Steps 1 to 4 of the catalogue routers for one family: raw checks, parsing, fragment, escaped path.
std::expected<WorkflowFamilyURI, ResourceError> parsedFamilyURI(const std::string& uri, const Family& family) {
    if (auto refused = precheckResourceURI(uri, family.hostWord))
        return std::unexpected(*refused);
    const std::string prefix = "logic://" + family.hostWord;
    // The host word must end the URI or be followed by "/", "?" or "#", so "workflow-plansx" is
    // not taken for this family with a path of "x". The size test comes first because there is no
    // next character to look at when the URI is just the prefix.
    const bool wellFormed = uri.starts_with(prefix) && std::ranges::all_of(uri, isURICharacter) &&
                            (uri.size() == prefix.size() || std::string_view("/?#").find(uri[prefix.size()]) !=
                                                                std::string_view::npos);
    if (!wellFormed)
        return refusal("Malformed " + family.noun + " resource URI: " + uri);
    WorkflowFamilyURI parsed;
    std::string_view rest = std::string_view(uri).substr(prefix.size());
    // The fragment is cut before the query because a "?" after "#" belongs to the fragment.
    // "/search?query=a#b" gives fragment "b", then rawQuery "query=a" and path "/search".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parsed.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parsed.rawQuery = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parsed.path = std::string(rest);
    // Tests presence, not content, so a bare trailing "#" is refused too.
    if (parsed.fragment)
        return refusal("logic://" + family.hostWord + " resources do not accept URI fragments");
    // The precheck refused every "%" in the path, so the path as written is its decoded form.
    return parsed;
}

// Steps 6 and 7: the canonical path, then the decoded query items.
std::expected<void, ResourceError> finishParsing(WorkflowFamilyURI& parsed, const Family& family) {
    // Rebuilds the path from its non-empty pieces, so a difference from the path as written means
    // an empty piece. "/a//b" gives "/a/b" and is refused, as are a lone "/" and a trailing slash;
    // an empty path passes. Segments and items are appended, so this runs once per parsed URI.
    std::string canonical;
    std::size_t start = 0;
    while (start <= parsed.path.size()) {
        auto slash = parsed.path.find('/', start);
        auto piece = parsed.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) {
            parsed.segments.push_back(piece);
            canonical += "/" + piece;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (canonical != parsed.path)
        return refusal("Malformed " + family.noun + " resource path: " + parsed.path);
    if (!parsed.rawQuery)
        return {};
    std::string_view query = *parsed.rawQuery;
    std::size_t at = 0;
    while (at <= query.size()) {
        auto amp = query.find('&', at);
        auto piece = query.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
        if (!piece.empty()) {
            // The split comes before decoding, so an encoded "&" or "=" stays inside its value.
            // Only the first "=" separates: "prompt=a=b" has the value "a=b". Without one, npos
            // makes the whole piece the name and leaves the value unset.
            auto equals = piece.find('=');
            auto name = percentDecoded(piece.substr(0, equals));
            std::optional<std::string> value;
            if (equals != std::string_view::npos) {
                value = percentDecoded(piece.substr(equals + 1));
                if (!value)
                    return refusal("Malformed search query encoding: " + *parsed.rawQuery);
            }
            if (!name)
                return refusal("Malformed search query encoding: " + *parsed.rawQuery);
            parsed.items.emplace_back(std::move(*name), std::move(value));
        }
        if (amp == std::string_view::npos)
            break;
        at = amp + 1;
    }
    return {};
}

// The key of every raw piece (kept empty ones too) must be `key`; the first other piece is refused.
std::optional<std::string> firstForeignPiece(std::string_view rawQuery, std::string_view key) {
    // Compares keys as written, so an escaped spelling such as "pro%6Dpt" counts as foreign. An
    // empty query and a doubled or trailing "&" yield a piece with an empty key and are refused as
    // well.
    std::size_t at = 0;
    while (true) {
        auto amp = rawQuery.find('&', at);
        auto piece = rawQuery.substr(at, amp == std::string_view::npos ? std::string_view::npos : amp - at);
        if (piece.substr(0, piece.find('=')) != key)
            return std::string(piece);
        if (amp == std::string_view::npos)
            return std::nullopt;
        at = amp + 1;
    }
}

const Family plans{"workflow-plans", "workflow plan"};
const Family skills{"workflow-skills", "workflow skill"};

} // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the "%": in "%4", i + 2 is 2, the size, and decoding fails,
        // while "%41" gives 4 * 16 + 1 = 65, an "A".
        if (i + 2 >= text.size())
            return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result because one character may span several escapes, as in "%C3%A9".
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

ReadResult readWorkflowPlansResource(const std::string& uri, const ReadServices&) {
    auto parsed = parsedFamilyURI(uri, plans);
    if (!parsed)
        return std::unexpected(parsed.error());
    const std::string label = "logic://workflow-plans/session";
    if (!parsed->rawQuery)
        return refuse(label + " requires a prompt query parameter");
    // Runs before finishParsing(), so a foreign parameter is reported ahead of a bad path or a
    // broken escape.
    if (auto foreign = firstForeignPiece(*parsed->rawQuery, "prompt"))
        return refuse("Unsupported workflow plan parameters in " + label + ": " + *foreign);
    if (auto finished = finishParsing(*parsed, plans); !finished)
        return std::unexpected(finished.error());
    if (parsed->segments != std::vector<std::string>{"session"})
        return refuse("Unknown workflow plan resource path: " + parsed->path);
    std::optional<std::string> prompt;
    int count = 0;
    for (const auto& [name, value] : parsed->items)
        if (name == "prompt") {
            ++count;
            prompt = value.value_or("");
        }
    // "prompt=a&prompt=b" passes the key check and is caught here with a count of 2. A count of 1
    // also guarantees that prompt is set for the reads below.
    if (count != 1)
        return refuse(label + " requires exactly one prompt query parameter");
    if (WorkflowText::trimmed(*prompt).empty())
        return refuse(label + " prompt must be non-empty");
    return readSessionPlan(uri, *prompt);
}

ReadResult readWorkflowSkillsResource(const std::string& uri, const ReadServices& services) {
    auto parsed = parsedFamilyURI(uri, skills);
    if (!parsed)
        return std::unexpected(parsed.error());
    const std::string collection = "logic://workflow-skills";
    if (parsed->rawQuery)
        if (auto foreign = firstForeignPiece(*parsed->rawQuery, "query"))
            return refuse("Unsupported search parameters in " + collection + ": " + *foreign);
    if (auto finished = finishParsing(*parsed, skills); !finished)
        return std::unexpected(finished.error());
    const Date now = services.currentTime();
    if (parsed->segments.empty()) {
        if (!parsed->items.empty())
            return refuse(collection + " does not accept query parameters");
        return readWorkflowSkillCatalog(uri, now);
    }
    if (parsed->segments.size() > 1)
        return refuse("Unknown workflow skill resource path: " + parsed->path);
    const auto& segment = parsed->segments.front();
    // "search" and "schema" are matched before the id lookup, so a skill with either word as its
    // id could not be read through this route.
    if (segment == "search") {
        std::optional<std::string> query;
        int count = 0;
        for (const auto& [name, value] : parsed->items)
            if (name == "query") {
                ++count;
                query = value.value_or("");
            }
        if (count > 1)
            return refuse(collection + "/search accepts at most one query parameter");
        // A missing query and an empty one both search with the empty string.
        return searchWorkflowSkills(uri, query.value_or(""), now);
    }
    if (!parsed->items.empty())
        return refuse(collection + "/" + segment + " does not accept query parameters");
    if (segment == "schema")
        return readWorkflowSkillSchema(uri, now);
    return readWorkflowSkill(uri, segment, now);
}

} // namespace corvane::ResourceHandlers
