/*
 * Builds one ordered table of command names on first use and looks names up in it by exact key.
 * Full locales and bare language codes share the table, so a caller may pass either.
 */
#include "Corvane/Accessibility/Lookup/RecordEnableKeyCommandNames.hpp"

namespace corvane {

const std::map<std::string, std::string, std::less<>>& recordEnableKeyCommandNames() {
    static const std::map<std::string, std::string, std::less<>> names = [] {
        std::map<std::string, std::string, std::less<>> m;
        auto both = [&m](const char* locale, const char* language, const char* name) {
            m.emplace(locale, name);
            if (language) m.emplace(language, name);
        };
        both("en-US", "en", "Toggle Track Record Enable");
        both("ko-KR", "ko", "트랙 녹음 활성화 토글");
        both("ja-JP", "ja", "トラックの録音可能を切り替え");
        both("de-DE", "de", "Spur für die Aufnahme aktivieren ein-/aus");
        both("es-ES", "es", "Activar/desactivar grabación de pista");
        both("fr-FR", "fr", "Activer/Désactiver l\u2019enregistrement sur piste");
        both("it-IT", "it", "Attiva/disattiva abilitazione registrazione traccia");
        both("pt-BR", "pt", "Ativar/Desativar Gravação das Pistas");
        // Both Chinese rows pass no language code: a single "zh" entry could hold only one of the
        // two names, so looking up "zh" finds nothing.
        both("zh-CN", nullptr, "开关轨道录音启用");
        both("zh-TW", nullptr, "切換音軌錄音啟用");
        return m;
    }();
    return names;
}

std::optional<std::string> recordEnableKeyCommandName(std::string_view key) {
    const auto& names = recordEnableKeyCommandNames();
    // The transparent std::less<> lets find take the string_view without building a std::string.
    auto it = names.find(key);
    if (it == names.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane
