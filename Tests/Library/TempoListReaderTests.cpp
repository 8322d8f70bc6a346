// The Tempo List reader against the simulated Logic Pro: what it reads, and every refusal with its
// text and, for failed reads, its site.

#include "Library/SimLibraryFixture.hpp"

#include "Corvane/Accessibility/Library/TempoMapAX.hpp"

using namespace corvane;
using namespace corvane::librarytest;
using TempoMapAX::ReadRefusal;

namespace {

// The fields stay text, as the cells show them, so a case can also give a tempo that does not
// parse.
json event(const std::string& position, const std::string& tempo, const std::string& smpte) {
    return {{"position", position}, {"tempo", tempo}, {"smpte", smpte}};
}

// The tempo texts differ in form on purpose: trailing zeros, blanks around the number and a plain
// decimal must read as 120, 96 and 140.5.
json threeEvents() {
    return json::array({event("1 1 1 1", "120.0000", "01:00:00:00.00"), event("5 1 1 1", " 96 ", "01:00:08:00.00"),
                        event("9 1 1 1", "140.5", "01:00:14:15.00")});
}

// Faults are added only when given, so a plain list carries no "faults" member. Each fault changes
// what the simulator shows, for example the count text, while the events stay as listed.
json tempoList(json events, json faults = json::object()) {
    json t{{"open", true}, {"events", std::move(events)}};
    if (!faults.empty()) t["faults"] = std::move(faults);
    return {{"tempoList", t}};
}

// Discovery, then the two-pass read, as the tempo-map operation runs them.
TempoMapAX::Read<TempoMapAX::Snapshot> readAll(SimLogic& sim) {
    // The result has two layers: an error means that a read failed, while an empty optional means
    // that discovery worked and found no usable window.
    auto window = TempoMapAX::findTempoListTable(*sim.logic);
    if (!window) return std::unexpected(window.error());
    // Discovery itself does not treat an absent window as an error, so the caller has to raise
    // this refusal before it may dereference the window.
    if (!*window) return std::unexpected(ReadRefusal::of(ReadRefusal::Case::tempoListWindowUnavailable));
    return TempoMapAX::readSnapshot(**window, sim.logic->ax);
}

} // namespace

TEST(TempoListReader, ReadsEveryRowAsShownTwice) {
    SimLogic sim(tempoList(threeEvents()));
    auto snapshot = readAll(sim);
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->reportedEventCount, 3);
    const std::vector<TempoMapAX::Event> expected{{"1 1 1 1", 120, "01:00:00:00.00"},
                                                  {"5 1 1 1", 96, "01:00:08:00.00"},
                                                  {"9 1 1 1", 140.5, "01:00:14:15.00"}};
    // Exact comparison of the tempi is sound here because 120, 96 and 140.5 have exact binary
    // forms.
    EXPECT_EQ(snapshot->events, expected);
    EXPECT_EQ(TempoMapAX::toJSON(*snapshot)["events"][1],
              json::parse(R"({"position":"5 1 1 1","tempo":96.0,"smpte":"01:00:08:00.00"})"));
}

TEST(TempoListReader, RefusesWhatItCannotReadWithoutAmbiguity) {
    struct Case {
        const char* name;
        json members;
        // Empty when the read should succeed with no events; otherwise the full text of the
        // refusal.
        std::string refusal;
    };
    // Several cases fix which check wins. "4 items" parses as 4 and is refused only against the 3
    // rows. A row with tempo "1000" and a blank SMPTE is refused for its tempo, so cells are
    // checked from left to right. A position of blanks counts as no description. The event added
    // after the first count read makes the passes see (3, 3) and then (4, 4), each consistent in
    // itself, so only comparing them shows the change. A second window is refused like none at
    // all, since neither may be picked.
    const Case cases[] = {
        {"empty list counted 0", tempoList(json::array(), {{"itemCount", "0"}}), ""},
        {"count says 4, three rows", tempoList(threeEvents(), {{"itemCount", "4 items"}}),
         "Tempo List read is incomplete: item-count says 4, table exposes 3 rows."},
        {"count after a space", tempoList(threeEvents(), {{"itemCount", " 3"}}),
         "Tempo List item-count value ' 3' has no leading count."},
        {"count in words", tempoList(threeEvents(), {{"itemCount", "three"}}),
         "Tempo List item-count value 'three' has no leading count."},
        {"comma decimal", tempoList(json::array({event("1 1 1 1", "120,5", "01:00:00:00.00")})),
         "Tempo List row 0 has an invalid tempo description '120,5'."},
        {"below 5", tempoList(json::array({event("1 1 1 1", "4.99", "x")})),
         "Tempo List row 0 has an invalid tempo description '4.99'."},
        {"infinite", tempoList(json::array({event("1 1 1 1", "inf", "x")})),
         "Tempo List row 0 has an invalid tempo description 'inf'."},
        {"bad tempo before a blank SMPTE",
         tempoList(json::array({event("1 1 1 1", "120", "a"), event("2 1 1 1", "1000", "")})),
         "Tempo List row 1 has an invalid tempo description '1000'."},
        {"blank position", tempoList(json::array({event("   ", "120", "a")})),
         "Tempo List row 0, cell 0 has no AXGroup description."},
        {"fourth cell", tempoList(threeEvents(), {{"extraCellRow", 1}}), "Tempo List row 1 has 4 cells; expected 3."},
        {"event added between passes", tempoList(threeEvents(), {{"addEventAfterCountReads", 1}}),
         "Tempo List witnesses changed between passes: (3, 3) became (4, 4)."},
        {"second window", tempoList(threeEvents(), {{"secondWindow", true}}), "Tempo List window is unavailable."},
        {"closed", {{"tempoList", {{"open", false}}}}, "Tempo List window is unavailable."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLogic sim(c.members);
        auto snapshot = readAll(sim);
        if (c.refusal.empty()) {
            ASSERT_TRUE(snapshot) << snapshot.error().description();
            // A count of 0 with no rows is a valid, empty map and not a missing list.
            EXPECT_EQ(snapshot->reportedEventCount, 0);
            EXPECT_TRUE(snapshot->events.empty());
        } else {
            ASSERT_FALSE(snapshot);
            EXPECT_EQ(snapshot.error().description(), c.refusal);
        }
    }
}

TEST(TempoListReader, TheLimitsAndTheLabelsLetterCaseAreAccepted) {
    // 5 and 999 are the inclusive ends of the tempo range; 4.99 and 1000 are refused in the other
    // tests.
    SimLogic sim(tempoList(json::array({event("1 1 1 1", "5", "a"), event("3 1 1 1", "999", "b")})));
    auto snapshot = readAll(sim);
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->events[0].tempo, 5);
    EXPECT_EQ(snapshot->events[1].tempo, 999);

    // A lower-case label still counts.
    auto window = TempoMapAX::findTempoListTable(*sim.logic);
    ASSERT_TRUE(window && *window);
    // The label is changed after discovery, so the lower-case text is put to readItemCount's own
    // search. The count answered is that of the 2 events above.
    sim.tree().setAttribute(sim.el("tempolist/count"), "AXDescription", platform::AXValue("number of items"));
    auto count = TempoMapAX::readItemCount(**window, sim.logic->ax);
    ASSERT_TRUE(count) << count.error().description();
    EXPECT_EQ(*count, 2);
}

TEST(TempoListReader, DiscoveryAnswersNoneWithoutLogicAndSeesNoCandidateInASecondTable) {
    {
        SimLogic sim(tempoList(threeEvents()));
        // Without a process id there is nothing to search. That is an answer of "none", so the
        // outer result holds a value and the inner optional is empty.
        sim.app().quit();
        auto window = TempoMapAX::findTempoListTable(*sim.logic);
        ASSERT_TRUE(window);
        EXPECT_FALSE(*window);
    }
    {
        // Once chosen, a second table in the window makes the read ambiguous.
        SimLogic sim(tempoList(threeEvents()));
        // The window must be found before the second table is added, because afterwards discovery
        // no longer accepts it, as the last check shows.
        auto window = TempoMapAX::findTempoListTable(*sim.logic);
        ASSERT_TRUE(window && *window);
        auto extra = sim.tree().createElement(sim.app().pid(), "AXTable");
        // The table is attached inside the scroll area beside the first one, so the search for
        // tables has to look below the window's direct children to count 2.
        sim.tree().appendChild(sim.el("tempolist/scroll"), extra);
        auto snapshot = TempoMapAX::readSnapshot(**window, sim.logic->ax);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error(), ReadRefusal::tableAmbiguous(2));
        // The same state has two outcomes: a read on a window already chosen is refused as
        // ambiguous, while a new discovery passes the window over without an error.
        EXPECT_EQ(TempoMapAX::findTempoListTable(*sim.logic).value(), std::nullopt)
            << "a window with two tables is no candidate";
    }
}

// The status decides the kind of refusal. noValue and attributeUnsupported mean that the attribute
// is absent and give a "missing" text, while failure and cannotComplete mean that the read broke
// and give the site with the status name and code.
TEST(TempoListReader, AFailedReadNamesItsSiteAndAnAbsentOneIsMissing) {
    struct Case {
        const char* name;
        std::string key;
        std::string attribute;
        platform::AXError status;
        std::string refusal;
    };
    // A count text without a value is reported just like a label that was not found, hence the
    // words about searched labels. A cell without children is reported as lacking its AXGroup,
    // because the group is looked for among them.
    const Case cases[] = {
        {"rows fail", "tempolist/table", "AXRows", platform::AXError::failure,
         "Tempo List AX read at Tempo List AXRows failed with failure (-25200)."},
        {"rows absent", "tempolist/table", "AXRows", platform::AXError::noValue, "Tempo List AXRows is unavailable."},
        {"count value fails", "tempolist/count", "AXValue", platform::AXError::cannotComplete,
         "Tempo List AX read at Tempo List item-count AXValue failed with cannotComplete (-25204)."},
        {"count value absent", "tempolist/count", "AXValue", platform::AXError::noValue,
         "Tempo List Number of Items text is unavailable (searched 1 localized labels)."},
        {"group absent", "tempolist/row/0/cell/2", "AXChildren", platform::AXError::attributeUnsupported,
         "Tempo List row 0, cell 2 does not expose its AXGroup."},
        {"description fails", "tempolist/row/2/cell/1/group", "AXDescription", platform::AXError::cannotComplete,
         "Tempo List AX read at row 2 cell 1 AXDescription failed with cannotComplete (-25204)."},
        {"description absent", "tempolist/row/2/cell/1/group", "AXDescription", platform::AXError::noValue,
         "Tempo List row 2, cell 1 has no AXGroup description."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLogic sim(tempoList(threeEvents()));
        // Discovery runs before the fault is set, so the refusal comes from readSnapshot and not
        // from finding the window.
        auto window = TempoMapAX::findTempoListTable(*sim.logic);
        ASSERT_TRUE(window && *window);
        // The status is forced for this one attribute of this one element, so the reads that come
        // before it succeed and the refusal names the intended site.
        sim.tree().forceStatus({platform::AXCall::copyAttributeValue, sim.el(c.key), c.attribute, c.status, {}});
        auto snapshot = TempoMapAX::readSnapshot(**window, sim.logic->ax);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error().description(), c.refusal);
    }
}

TEST(TempoListReader, ChildReadsNameTheirSite) {
    // The table census already walks the rows, so these reads are taken one at a time here.
    struct Case {
        // The key names the element whose read is made to fail, which is not always the parent
        // whose children are asked for.
        std::string key, attribute, wanted;
        platform::AXError status;
        std::string refusal;
    };
    // The site in a refusal is the caller's text and is not worked out from the element. The last
    // case fails on a cell of row 2, yet its refusal says "row 1 AXCells role", because the test
    // passes that site each time and the reader adds "role" for the child's role read.
    const Case cases[] = {
        {"tempolist/row/1", "AXChildren", "AXCell", platform::AXError::failure,
         "Tempo List AX read at row 1 AXCells failed with failure (-25200)."},
        {"tempolist/row/1", "AXChildren", "AXCell", platform::AXError::noValue, ""},
        {"tempolist/row/2/cell/0", "AXRole", "AXCell", platform::AXError::failure,
         "Tempo List AX read at row 1 AXCells role failed with failure (-25200)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        SimLogic sim(tempoList(threeEvents()));
        sim.tree().forceStatus({platform::AXCall::copyAttributeValue, sim.el(c.key), c.attribute, c.status, {}});
        // AXRole is read on each child, so the faulty cell has to be reached through its row.
        // AXChildren is read on the parent, so there the faulty element is itself the parent.
        const auto parent = c.attribute == "AXRole" ? sim.el("tempolist/row/2") : sim.el(c.key);
        auto kept = TempoMapAX::childrenWithRole(parent, c.wanted, "row 1 AXCells", sim.logic->ax);
        if (c.refusal.empty()) {
            ASSERT_TRUE(kept);
            EXPECT_TRUE(kept->empty()) << "an absent children list is no children";
        } else {
            ASSERT_FALSE(kept);
            EXPECT_EQ(kept.error().description(), c.refusal);
        }
    }
}

TEST(TempoListReader, DiscoveryAndCensusFailuresAreNotTakenForAnAbsentWindow) {
    {
        SimLogic sim(tempoList(threeEvents()));
        // The window list is the first thing discovery needs from the app. When it cannot be read,
        // the result must be an error, since an empty answer would say that no Tempo List is open.
        sim.tree().forceStatus({platform::AXCall::copyAttributeValue, sim.el("app"), "AXWindows",
                                platform::AXError::cannotComplete, {}});
        auto window = TempoMapAX::findTempoListTable(*sim.logic);
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error().description(),
                  "Tempo List AX read at Tempo List window discovery AXWindows failed with cannotComplete (-25204).");
    }
    {
        // A text whose title and description both fail: the title's failure is reported.
        SimLogic sim(tempoList(threeEvents()));
        const auto caption = sim.el("tempolist/caption");
        // The two faults carry different codes, -25200 for the title and -25204 for the
        // description, so the expected error shows which of them was reported.
        sim.tree().forceStatus({platform::AXCall::copyAttributeValue, caption, "AXTitle", platform::AXError::failure, {}});
        sim.tree().forceStatus(
            {platform::AXCall::copyAttributeValue, caption, "AXDescription", platform::AXError::cannotComplete, {}});
        // The site text passed here is the prefix of the reported site; the census adds the
        // attribute that failed, which gives "site AXTitle".
        auto census = TempoMapAX::censusTextsByLabel(sim.el("tempolist"), AXLocalePolicy::tempoListItemCountLabel(),
                                                     "site", sim.logic->ax);
        ASSERT_FALSE(census);
        EXPECT_EQ(census.error(), ReadRefusal::axReadFailed("site AXTitle", AXHelpers::AXStatusError::status(-25200)))
            << "the count matched, so the confirmation sweep reports the failed title read";
    }
}

TEST(TempoListReader, TempoAndCountTextsParseStrictly) {
    // Whitespace at either end is trimmed, newlines and tabs included, and then the whole text
    // must be one number with a decimal point. "120 bpm" fails on its tail, and "120,5" and
    // "1,200" on the comma. "inf" and "nan" are refused although common number parsers accept
    // them.
    const std::pair<std::string, std::optional<double>> tempi[] = {
        {"120.0000", 120}, {" 96 ", 96}, {"\n72.5\t", 72.5}, {"5", 5}, {"999", 999}, {"4.99", std::nullopt},
        {"1000", std::nullopt}, {"120,5", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"120 bpm", std::nullopt}, {"", std::nullopt}, {"1,200", std::nullopt}};
    for (const auto& [text, value] : tempi) EXPECT_EQ(TempoMapAX::parseTempo(text), value) << "'" << text << "'";
    // Counts follow other rules than tempi: text after the digits is allowed, so "12 items" gives
    // 12, but nothing may come before them, not even a space. The largest 64-bit value is
    // accepted, and one more gives no value instead of wrapping round.
    const std::pair<std::string, std::optional<std::int64_t>> counts[] = {
        {"12 items", 12}, {"3", 3}, {"0", 0}, {" 3", std::nullopt}, {"three", std::nullopt}, {"", std::nullopt},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", std::nullopt}};
    for (const auto& [text, value] : counts) EXPECT_EQ(TempoMapAX::leadingCount(text), value) << "'" << text << "'";
}

TEST(TempoListReader, RefusalTextsOfTheCasesTheCallerRaises) {
    // A status with a known name is shown by it, as in "failure (-25200)" above. One without a
    // name, such as -1, falls back to "AX status (-1)", and a malformed children list, which has
    // no code, shows its own word in the brackets.
    const std::pair<ReadRefusal, std::string> cases[] = {
        {ReadRefusal::unmeasuredLocale("fr-FR"),
         "Tempo List is unmeasured for Logic UI locale 'fr-FR'; only en-US and ko-KR are allowed."},
        {ReadRefusal::of(ReadRefusal::Case::tempoListWindowCustodyLost),
         "The chosen Tempo List window no longer belongs to the held current project."},
        {ReadRefusal::of(ReadRefusal::Case::tableMissing), "Tempo List table is unavailable."},
        {ReadRefusal::axReadFailed("x", AXHelpers::AXStatusError::malformedChildren()),
         "Tempo List AX read at x failed with AX status (malformed_children)."},
        {ReadRefusal::axReadFailed("x", AXHelpers::AXStatusError::status(-1)),
         "Tempo List AX read at x failed with AX status (-1)."},
    };
    for (const auto& [refusal, text] : cases) EXPECT_EQ(refusal.description(), text);
}
