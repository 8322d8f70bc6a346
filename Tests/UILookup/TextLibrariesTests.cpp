// The shared ICU objects and std::regex patterns: first uses from several threads at once must be safe
// (each test runs in a process of its own, so these really are the first uses; the thread-sanitized
// build stops on any unordered access) and every thread gets working objects.
#include "Corvane/Core/TextLibraries.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace corvane {
namespace {

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// What one thread observes through each of the shared objects.
struct Observed {
    int graphemes = -1;
    std::string composed, decomposedLowered, captured;
    bool standardMatch = false, collatorOrdersNumbers = false;
};

Observed useEverything() {
    Observed o;
    if (auto it = TextLibraries::characterBreaks()) {
        // e + combining acute, a flag (two regional indicators), x: three user-perceived characters.
        const auto text = icu::UnicodeString::fromUTF8("e\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x");
        it->setText(text);
        o.graphemes = 0;
        for (auto p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++o.graphemes;
    }
    UErrorCode status = U_ZERO_ERROR;
    if (const auto* nfc = TextLibraries::nfc())
        o.composed = utf8(nfc->normalize(icu::UnicodeString::fromUTF8("e\xCC\x81"), status));
    if (const auto* nfd = TextLibraries::nfd()) {
        auto lowered = icu::UnicodeString::fromUTF8("\xC3\x89").toLower(TextLibraries::rootLocale());
        o.decomposedLowered = utf8(nfd->normalize(lowered, status));
    }
    if (auto pattern = TextLibraries::regexPattern(icu::UnicodeString::fromUTF8(R"((?<=bar )(\d+))"), 0, status)) {
        auto matcher = TextLibraries::regexMatcher(*pattern, status);
        const auto subject = icu::UnicodeString::fromUTF8("at bar 42");
        if (matcher) {
            matcher->reset(subject);
            if (matcher->find(status)) o.captured = utf8(matcher->group(1, status));
        }
    }
    o.standardMatch = std::regex_match("BUS 12", TextLibraries::standardRegex(R"(^bus\s+\d+$)", std::regex::icase));
    if (auto collator = TextLibraries::rootCollator(status)) {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        o.collatorOrdersNumbers = collator->compare(icu::UnicodeString::fromUTF8("Take 9"),
                                                    icu::UnicodeString::fromUTF8("Take 10"), status) == UCOL_LESS;
    }
    return o;
}

TEST(TextLibraries, FirstUsesFromSeveralThreadsAtOnceAllWork) {
    constexpr int kThreads = 4;
    std::vector<Observed> seen(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[static_cast<std::size_t>(i)] = useEverything();
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        const auto& o = seen[static_cast<std::size_t>(i)];
        EXPECT_EQ(o.graphemes, 3);
        EXPECT_EQ(o.composed, "\xC3\xA9");
        EXPECT_EQ(o.decomposedLowered, "e\xCC\x81");
        EXPECT_EQ(o.captured, "42");
        EXPECT_TRUE(o.standardMatch);
        EXPECT_TRUE(o.collatorOrdersNumbers);
    }
}

TEST(TextLibraries, MalformedPatternsAreRefused) {
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_EQ(TextLibraries::regexPattern(icu::UnicodeString::fromUTF8("(unclosed"), 0, status), nullptr);
    EXPECT_TRUE(U_FAILURE(status));
    EXPECT_THROW(TextLibraries::standardRegex("(unclosed"), std::regex_error);
}

} // namespace
} // namespace corvane
