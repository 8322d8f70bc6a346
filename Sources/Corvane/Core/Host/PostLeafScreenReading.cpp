#include "Corvane/Core/Host/PostLeafScreenReading.hpp"

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace corvane {

namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace

PostLeafScreenReading PostLeafScreenReading::read(const std::optional<std::set<std::int64_t>>& census,
                                                  std::optional<std::int32_t> pid,
                                                  const std::optional<WindowList>& list,
                                                  std::optional<std::int32_t> focusedPID,
                                                  const std::vector<std::string>& dialogTitles, WindowLevels levels) {
    PostLeafScreenReading reading;
    if (!pid || !list) return reading;
    const int menus = LogicOnScreenWindows::popUpMenuWindowCount(*list, *pid, levels);
    reading.menu = menus > 0 ? Menu::open : Menu::closed;
    reading.menuCount = menus;
    switch (LogicOnScreenWindows::frontWindowOwnedBy(*list, *pid, focusedPID, levels)) {
    case LogicOnScreenWindows::Ownership::yes: reading.logicOwnsKeyboard = true; break;
    case LogicOnScreenWindows::Ownership::no: reading.logicOwnsKeyboard = false; break;
    case LogicOnScreenWindows::Ownership::undetermined: break;
    }
    if (!census) return reading; // dialog stays unreadable, appeared windows nothing
    reading.appeared = LogicOnScreenWindows::newNonMenuWindows(*census, *list, *pid, levels);
    const auto& appeared = *reading.appeared;
    if (appeared.empty()) {
        reading.dialog = Dialog::absent;
    } else if (appeared.size() == 1) {
        bool ours = false;
        if (const auto& name = appeared.front().name; name && !name->empty())
            for (const auto& title : dialogTitles)
                if (!title.empty() && equalsIgnoringCase(*name, title)) ours = true;
        reading.dialog = ours ? Dialog::identifiedOurs : Dialog::unidentified;
        reading.dialogCount = ours ? 0 : 1;
    } else {
        reading.dialog = Dialog::unidentified;
        reading.dialogCount = static_cast<int>(appeared.size());
    }
    return reading;
}

nlohmann::json PostLeafScreenReading::evidence() const {
    nlohmann::json out = nlohmann::json::object();
    switch (menu) {
    case Menu::open:
        out["menu"] = "open";
        out["menu_count"] = menuCount;
        break;
    case Menu::closed: out["menu"] = "closed"; break;
    case Menu::unreadable: out["menu"] = "unreadable"; break;
    }
    switch (dialog) {
    case Dialog::unidentified:
        out["dialog"] = "unidentified";
        out["dialog_count"] = dialogCount;
        break;
    case Dialog::absent: out["dialog"] = "absent"; break;
    case Dialog::identifiedOurs: out["dialog"] = "identified_ours"; break;
    case Dialog::unreadable: out["dialog"] = "unreadable"; break;
    }
    if (appeared) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : *appeared)
            list.push_back({{"number", e.number},
                            {"layer", e.layer},
                            {"name", e.name ? nlohmann::json(*e.name) : nlohmann::json(nullptr)}});
        out["appeared_windows"] = std::move(list);
    } else {
        out["appeared_windows"] = "unreadable";
    }
    out["keyboard_owner"] = !logicOwnsKeyboard ? "unread" : (*logicOwnsKeyboard ? "logic" : "other");
    return out;
}

} // namespace corvane
