// Renders an interface text of the label table in another interface language, for the
// simulated Logic Pro. Variants are not keyed by language, so a form is chosen only where
// the row says which language it belongs to: a row with one value per language in the
// documented order, or a form whose script names its language. Anything else stays English.

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

namespace {

const char* const kLanguages[] = {"ko", "ja", "de", "es", "fr", "it", "pt", "zh_CN", "zh_TW"};

struct Scripts {
    bool hangul = false, kana = false, han = false;
};

Scripts scriptsOf(const std::string& text) {
    Scripts s;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i += U16_LENGTH(c);
        UErrorCode status = U_ZERO_ERROR;
        switch (uscript_getScript(c, &status)) {
        case USCRIPT_HANGUL: s.hangul = true; break;
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA: s.kana = true; break;
        case USCRIPT_HAN: s.han = true; break;
        default: break;
        }
    }
    return s;
}

const AXLocalePolicy::LabelSet* rowFor(std::string_view english) {
    const auto& all = AXLocalePolicy::allLabelSets();
    for (const auto& set : all)
        if (set.canonical == english) return &set;
    for (const auto& set : all)
        for (const auto& v : set.variants)
            if (v == english) return &set;
    for (const auto& set : all)
        if (AXLocalePolicy::equalIgnoringCase(set.canonical, english)) return &set;
    return nullptr;
}

// Nine forms in the documented order: Korean, Japanese, five Latin-script languages, the two
// Chinese forms. Rows listed in another order (alphabetical by language, say) fail this and fall
// back to the scripts, so a Korean interface never shows a German label.
bool inDocumentedOrder(const std::vector<std::string>& forms) {
    if (forms.size() != 9 || !scriptsOf(forms[0]).hangul) return false;
    auto ja = scriptsOf(forms[1]);
    if (ja.hangul || !(ja.kana || ja.han)) return false;
    for (int i = 2; i < 7; ++i) {
        auto s = scriptsOf(forms[i]);
        if (s.hangul || s.kana || s.han) return false;
    }
    for (int i = 7; i < 9; ++i) {
        auto s = scriptsOf(forms[i]);
        if (!s.han || s.hangul || s.kana) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> AXLocalePolicy::translateLabel(std::string_view english, std::string_view language) {
    if (language == "en") return std::nullopt;
    const auto* set = rowFor(english);
    if (!set) return std::nullopt;
    const bool canonicalIsKorean = scriptsOf(set->canonical).hangul;
    if (!canonicalIsKorean && inDocumentedOrder(set->variants)) {
        for (int i = 0; i < 9; ++i)
            if (language == kLanguages[i]) return set->variants[i];
    }
    const auto forms = set->allLabels();
    std::vector<std::string> hanOnly;
    for (const auto& f : forms) {
        auto s = scriptsOf(f);
        if (language == "ko" && s.hangul) return f;
        if (language == "ja" && s.kana) return f;
        if (s.han && !s.kana && !s.hangul) hanOnly.push_back(f);
    }
    if (language == "zh_CN" && !hanOnly.empty()) return hanOnly.front();
    if (language == "zh_TW" && !hanOnly.empty()) return hanOnly.size() > 1 ? hanOnly[1] : hanOnly.front();
    return std::nullopt;
}

std::function<std::optional<std::string>(std::string_view, std::string_view)> AXLocalePolicy::labelTranslator() {
    return [](std::string_view english, std::string_view language) { return translateLabel(english, language); };
}

} // namespace corvane
