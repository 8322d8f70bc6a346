// The catalogue families of logic://: one strict set of router steps (raw checks, parsing by the URI
// grammar's character classes, fragments, escaped paths, query keys, the canonical path), then each
// family's forms: the whole catalogue, search, single entries and named sub-resources.

#include "Corvane/Resources/CatalogueRouters.hpp"

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/Catalogs/StockInstrumentCatalog.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Core/Catalogs/StockPluginSeeds.hpp"
#include "Corvane/Resources/Workflow/WorkflowResourceBodies.hpp"

#include <nlohmann/json.hpp>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

namespace {

// These tests compare single bytes with ASCII ranges, so a raw non-ASCII byte fits no class and
// can appear in an accepted URI only as an escape.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
// '&' and '=' belong to this class, so `conforms` lets the separators of a query through;
// `catalogueRouterSteps` splits on them later.
bool isSubDelim(char c) {
    return c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' ||
           c == ';' || c == '=';
}
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every character is allowed by `extra` or is a pchar; escapes must be complete.
bool conforms(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes the bound at index
            // 0 (2 < 3), while "%4" has size 2 and is refused (2 >= 2).
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        // `extra` widens the class for one component: nothing for the authority, "/" for the path,
        // "/?" for the query and the fragment. A space or a second '#' fits none of them.
        if (!(isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@' || extra.find(c) != std::string_view::npos))
            return false;
    }
    return true;
}

// Turns escapes into bytes and gives none when the result is not UTF-8. An incomplete escape is
// copied as it stands, so callers check the syntax first with `conforms`; a '+' stays a plus and
// does not become a space.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            // The condition has already proved two hex digits, so `stoi` cannot throw here: "%41"
            // gives 0x41 = 65, the letter A.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Checked on the finished text because one character may span several escapes: "%C3%A9" is a
    // valid character, "%C3" alone is not.
    if (!isValidUTF8(out))
        return std::nullopt;
    return out;
}

// Splits without dropping anything: an empty text gives one empty piece and "a&&b" gives "a", ""
// and "b". The pieces are views, so the text they came from must outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return out;
        // After a trailing separator `start` equals the size; `find` then finds nothing and the
        // last piece is empty, as for "a&".
        start = end + 1;
    }
}

// A `std::unexpected` converts to an `expected` of any value type with this error, so one helper
// ends both the readers and the parsing steps.
std::unexpected<ResourceError> refuse(std::string message) {
    return std::unexpected(ResourceError::invalidParams(std::move(message)));
}

} // namespace

std::expected<ParsedCatalogueURI, ResourceError> parseCatalogueURI(std::string_view uri, std::string_view hostWord) {
    constexpr std::string_view prefix = "logic://";
    if (!uri.starts_with(prefix))
        return refuse("");
    auto rest = uri.substr(prefix.size());
    // The host ends at the first of the three delimiters, so a query or fragment may follow it
    // directly, without a path.
    auto authorityEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    ParsedCatalogueURI parsed;
    // The fragment must be cut before the query is sought: a '?' behind the '#' belongs to the
    // fragment.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parsed.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        // A bare "?" leaves a present but empty query, which is not the same as no query: the
        // search and prompt checks refuse it.
        parsed.rawQuery = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    parsed.encodedPath = std::string(rest);
    // The comparison with `hostWord` is exact, so letter case counts. The character checks run on
    // the raw text, before decoding could bring in characters that the grammar forbids.
    if (authority != hostWord || !conforms(authority, "") || !conforms(parsed.encodedPath, "/") ||
        (parsed.rawQuery && !conforms(*parsed.rawQuery, "/?")) || (parsed.fragment && !conforms(*parsed.fragment, "/?")))
        return refuse("");
    // Only the path is decoded here. The query stays raw because a decoded "%26" would look like a
    // separator when it is split.
    auto decoded = percentDecoded(parsed.encodedPath);
    if (!decoded)
        return refuse("");
    parsed.path = *decoded;
    return parsed;
}

std::expected<ParsedCatalogueURI, ResourceError> catalogueRouterSteps(const std::string& uri, const CatalogueFamily& family,
                                                                      QueryCheck check) {
    // Runs first because it tells a bad path from a bad query in its message; the parser's own
    // errors carry no text and are replaced below.
    if (auto refusal = precheckResourceURI(uri, family.hostWord))
        return std::unexpected(*refusal);
    auto parsed = parseCatalogueURI(uri, family.hostWord);
    if (!parsed)
        return refuse("Malformed " + family.noun + " resource URI: " + uri);
    if (parsed->fragment)
        return refuse("logic://" + family.hostWord + " resources do not accept URI fragments");
    // An escape shrinks three characters to one, so the two forms are equal exactly when the path
    // holds no escape.
    if (parsed->encodedPath != parsed->path)
        return refuse("Malformed " + family.hostWord + " resource path: " + parsed->encodedPath);
    // The check applies to the whole family, not only to its search form, and compares keys before
    // decoding: "%71uery=x" is refused although it decodes to "query=x". An empty piece has an
    // empty key, so "query=a&" is refused as well.
    if (check == QueryCheck::search && parsed->rawQuery) {
        for (auto piece : pieces(*parsed->rawQuery, '&')) {
            auto key = piece.substr(0, piece.find('='));
            if (key != "query")
                return refuse("Unsupported search parameters in " + family.label + ": " + std::string(piece));
        }
    } else if (check == QueryCheck::prompt) {
        // The prompt check comes before any look at the path, so a URI with neither a query nor a
        // valid path is answered with this message.
        if (!parsed->rawQuery)
            return refuse(family.label + " requires a prompt query parameter");
        for (auto piece : pieces(*parsed->rawQuery, '&')) {
            auto key = piece.substr(0, piece.find('='));
            if (key != "prompt")
                return refuse("Unsupported workflow plan parameters in " + family.label + ": " + std::string(piece));
        }
    }
    // Views into `path` are copied into owned strings, so the segments stay valid when the parsed
    // value moves.
    for (auto segment : pieces(parsed->path, '/'))
        if (!segment.empty())
            parsed->segments.emplace_back(segment);
    // Joining the non-empty segments again exposes every empty one: "/a//b" comes back as "/a/b"
    // and "/a/" as "/a", and both differ from the path. A lone "/" is refused too, because no
    // segments give "".
    std::string canonical;
    for (const auto& segment : parsed->segments)
        canonical += "/" + segment;
    if (canonical != parsed->path)
        return refuse("Malformed " + family.noun + " resource path: " + parsed->path);
    if (parsed->rawQuery) {
        for (auto piece : pieces(*parsed->rawQuery, '&')) {
            // Reached only under `QueryCheck::none`, since the other checks have refused empty
            // pieces. There a bare "?" yields no items and passes as if no query were written.
            if (piece.empty())
                continue;
            // Only the first '=' separates, so "query=a=b" has the value "a=b". Without any '='
            // the name is the whole piece and the value stays absent, which is distinct from an
            // empty value.
            auto equals = piece.find('=');
            auto name = percentDecoded(piece.substr(0, equals));
            std::optional<std::string> value;
            if (equals != std::string_view::npos)
                value = percentDecoded(piece.substr(equals + 1));
            // An absent value is legal, so a decoding failure is recognised by an '=' being there
            // with no value behind it.
            if (!name || (equals != std::string_view::npos && !value))
                return refuse("Malformed search query encoding: " + *parsed->rawQuery);
            parsed->items.emplace_back(std::move(*name), std::move(value));
        }
    }
    return parsed;
}

namespace {

const CatalogueFamily stockPlugins{"stock-plugins", "stock plugin", "logic://stock-plugins"};
const CatalogueFamily stockInstruments{"stock-instruments", "stock instrument", "logic://stock-instruments"};
const CatalogueFamily sessionPlayers{"session-players", "session player", "logic://session-players"};
// The one family whose label differs from its collection: its messages name the only form it
// serves, while `collection` still defaults to the host word.
const CatalogueFamily workflowPlans{"workflow-plans", "workflow plan", "logic://workflow-plans/session"};
const CatalogueFamily workflowSkills{"workflow-skills", "workflow skill", "logic://workflow-skills"};

// The validation record goes through its own encoder and is read back, so that it nests as an
// object instead of as a quoted string.
json instrumentHeader(const StockInstrumentCatalogSnapshot& snapshot) {
    return json{{"schema_version", snapshot.schemaVersion},
                {"generated_at", snapshot.generatedAt},
                {"catalog_kind", snapshot.catalogKind},
                {"validation", readBack(encodeJSONString(snapshot.validation, true))}};
}

// Shared by the stock instruments and the session players, whose snapshots have the same type; the
// caller supplies the message, to which the id is appended.
ReadResult instrumentEntry(const std::string& uri, const StockInstrumentCatalogSnapshot& snapshot,
                           const std::string& id, const std::string& unknownMessage) {
    auto entry = snapshot.entry(id);
    if (!entry)
        return refuse(unknownMessage + id);
    json body = instrumentHeader(snapshot);
    body["entry"] = readBack(encodeJSONString(*entry, true));
    return contents(uri, dictionaryBody(body));
}

// The query text of a search: the one "query" item's value, "" for none or an item without a value.
std::expected<std::string, ResourceError> searchQuery(const ParsedCatalogueURI& parsed, const CatalogueFamily& family) {
    std::optional<std::string> query;
    int count = 0;
    for (const auto& [name, value] : parsed.items)
        if (name == "query") {
            // Counts repeats instead of letting the last one win: "query=a&query=b" reaches 2 and
            // is refused below.
            ++count;
            query = value.value_or("");
        }
    if (count > 1)
        return refuse(family.collection + "/search accepts at most one query parameter");
    return query.value_or("");
}

// Steps 2.1 to 2.4 of the three families with search: what the one segment names, after the checks.
struct Form {
    // `value` is empty for `collection`; for `named` and `entry` it is the segment itself.
    enum class Kind { collection, search, named, entry } kind;
    std::string value; // the query, the sub-resource name or the id
};

// The order of the tests decides what a segment means: "search" first, then the family's names,
// then an id. An entry whose id equals one of these words could not be reached by this route.
std::expected<Form, ResourceError> searchFamilyForm(const ParsedCatalogueURI& parsed, const CatalogueFamily& family,
                                                    std::initializer_list<std::string_view> named) {
    if (parsed.segments.empty()) {
        if (!parsed.items.empty())
            return refuse(family.collection + " does not accept query parameters");
        return Form{Form::Kind::collection, {}};
    }
    if (parsed.segments.size() > 1)
        return refuse("Unknown " + family.noun + " resource path: " + parsed.path);
    const auto& segment = parsed.segments.front();
    if (segment == "search") {
        auto query = searchQuery(parsed, family);
        if (!query)
            return std::unexpected(query.error());
        return Form{Form::Kind::search, *query};
    }
    if (!parsed.items.empty())
        return refuse(family.collection + "/" + segment + " does not accept query parameters");
    for (auto name : named)
        if (segment == name)
            return Form{Form::Kind::named, segment};
    // The id is not looked up here; the reader refuses one that the catalogue does not know.
    return Form{Form::Kind::entry, segment};
}

} // namespace

ReadResult readStockInstrumentsResource(const std::string& uri, const ReadServices&) {
    auto parsed = catalogueRouterSteps(uri, stockInstruments, QueryCheck::search);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto form = searchFamilyForm(*parsed, stockInstruments, {});
    if (!form)
        return std::unexpected(form.error());
    const auto& snapshot = makeStockInstrumentCatalogSnapshot();
    switch (form->kind) {
    case Form::Kind::collection: return contents(uri, encodeJSONString(snapshot, true));
    case Form::Kind::search: {
        json body = instrumentHeader(snapshot);
        body["query"] = form->value;
        json entries = json::array();
        for (const auto& entry : snapshot.search(form->value))
            entries.push_back(readBack(encodeJSONString(entry, true)));
        // The size must be read before the move below, which leaves `entries` without its
        // elements.
        body["result_count"] = entries.size();
        body["entries"] = std::move(entries);
        return contents(uri, dictionaryBody(body));
    }
    // This family passes no names to `searchFamilyForm`, so `named` does not occur and shares the
    // entry's branch.
    case Form::Kind::named:
    case Form::Kind::entry: return instrumentEntry(uri, snapshot, form->value, "Unknown stock instrument id: ");
    }
    // Each kind returns inside the switch; this line gives the function a result for a value
    // outside the enumeration.
    return refuse("Unknown stock instrument resource path: " + parsed->path);
}

// This family has no search form, so "search" is looked up like any other id, and with
// `QueryCheck::none` it is the tests on `items` below that refuse a query.
ReadResult readSessionPlayersResource(const std::string& uri, const ReadServices&) {
    auto parsed = catalogueRouterSteps(uri, sessionPlayers, QueryCheck::none);
    if (!parsed)
        return std::unexpected(parsed.error());
    const auto& snapshot = makeSessionPlayerCatalogSnapshot();
    if (parsed->segments.empty()) {
        if (!parsed->items.empty())
            return refuse("logic://session-players does not accept query parameters");
        return contents(uri, encodeJSONString(snapshot, true));
    }
    if (parsed->segments.size() > 1)
        return refuse("Unknown session player resource path: " + parsed->path);
    const auto& segment = parsed->segments.front();
    if (!parsed->items.empty())
        return refuse("logic://session-players/" + segment + " does not accept query parameters");
    return instrumentEntry(uri, snapshot, segment, "Unknown session player id: ");
}

namespace {

json pluginHeader(const StockPluginCatalogSnapshot& snapshot) {
    return json{{"schema_version", snapshot.schemaVersion},
                {"generated_at", snapshot.generatedAt},
                {"logic_version", snapshot.logicVersion ? json(*snapshot.logicVersion) : json(nullptr)},
                {"catalog_source", snapshot.catalogSource},
                {"validation", readBack(encodeJSONString(snapshot.validation, true))}};
}

} // namespace

ReadResult readStockPluginsResource(const std::string& uri, const ReadServices&) {
    auto parsed = catalogueRouterSteps(uri, stockPlugins, QueryCheck::search);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto form = searchFamilyForm(*parsed, stockPlugins, {"census", "capabilities"});
    if (!form)
        return std::unexpected(form.error());
    const auto& snapshot = StockPluginCatalog::makeSharedSnapshot();
    switch (form->kind) {
    case Form::Kind::collection: return contents(uri, encodeJSONString(snapshot, true));
    case Form::Kind::search: {
        json body = pluginHeader(snapshot);
        body["query"] = form->value;
        json entries = json::array();
        for (const auto& entry : snapshot.search(form->value))
            entries.push_back(readBack(encodeJSONString(entry, true)));
        body["result_count"] = entries.size();
        body["entries"] = std::move(entries);
        return contents(uri, dictionaryBody(body));
    }
    // Only the two names passed to `searchFamilyForm` arrive here, so whatever is not
    // "capabilities" is the census.
    case Form::Kind::named:
        if (form->value == "capabilities")
            return contents(uri, dictionaryBody(snapshot.capabilitiesDocument()));
        else {
            json body = pluginHeader(snapshot);
            body["locale"] = snapshot.locale;
            body["plugin_count"] = snapshot.pluginCount;
            // Must start as an object: `value` throws on a null JSON value. It also makes an empty
            // catalogue answer {} instead of null.
            json byState = json::object();
            for (const auto& entry : snapshot.entries) {
                auto key = std::string(rawValue(entry.availabilityState));
                // The default 0 starts a state at its first entry: three entries of one state
                // count 1, 2, 3. A state without entries gets no key.
                byState[key] = byState.value(key, 0) + 1;
            }
            body["entries_by_state"] = byState;
            return contents(uri, dictionaryBody(body));
        }
    case Form::Kind::entry: {
        auto entry = snapshot.entry(form->value);
        if (!entry)
            return refuse("Unknown stock plugin id: " + form->value);
        json body = pluginHeader(snapshot);
        body["entry"] = readBack(encodeJSONString(*entry, true));
        // The presets come from the shared census, not from the snapshot, and are joined to the
        // entry by its id.
        auto presets = StockPluginCatalog::factoryPresets(entry->id, StockPluginCatalog::makeSharedCensus());
        body["factory_presets"] = readBack(encodeJSONString(presets, true));
        return contents(uri, dictionaryBody(body));
    }
    }
    return refuse("Unknown stock plugin resource path: " + parsed->path);
}

ReadResult readWorkflowPlansResource(const std::string& uri, const ReadServices&) {
    auto parsed = catalogueRouterSteps(uri, workflowPlans, QueryCheck::prompt);
    if (!parsed)
        return std::unexpected(parsed.error());
    // The whole list is compared, so a missing segment, another word and a further segment are
    // refused alike.
    if (parsed->segments != std::vector<std::string>{"session"})
        return refuse("Unknown workflow plan resource path: " + parsed->path);
    std::optional<std::string> prompt;
    int count = 0;
    for (const auto& [name, value] : parsed->items)
        if (name == "prompt") {
            ++count;
            prompt = value.value_or("");
        }
    // The router has admitted only "prompt" keys, so this stops repeats. Passing it also
    // guarantees that `prompt` holds a value for the dereference below.
    if (count != 1)
        return refuse("logic://workflow-plans/session requires exactly one prompt query parameter");
    // Trimming serves the test only; the plan receives the prompt as decoded, outer spaces
    // included. A bare "?prompt" counts as empty and ends here.
    if (CatalogText::trimmed(*prompt).empty())
        return refuse("logic://workflow-plans/session prompt must be non-empty");
    return readSessionPlan(uri, *prompt);
}

ReadResult readWorkflowSkillsResource(const std::string& uri, const ReadServices& services) {
    auto parsed = catalogueRouterSteps(uri, workflowSkills, QueryCheck::search);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto form = searchFamilyForm(*parsed, workflowSkills, {"schema"});
    if (!form)
        return std::unexpected(form.error());
    // The clock and the unavailable URIs are read once, after the checks, so a refused form never
    // asks the services.
    const Date now = services.currentTime();
    const auto unavailable = unavailableResourceURIs(services);
    switch (form->kind) {
    case Form::Kind::collection: return readWorkflowSkillCatalog(uri, now, unavailable);
    case Form::Kind::search: return searchWorkflowSkills(uri, form->value, now, unavailable);
    // "schema" is the only name this family passes, so the value needs no further test.
    case Form::Kind::named: return readWorkflowSkillSchema(uri, now);
    case Form::Kind::entry: return readWorkflowSkill(uri, form->value, now, unavailable);
    }
    return refuse("Unknown workflow skill resource path: " + parsed->path);
}

} // namespace corvane::ResourceHandlers
