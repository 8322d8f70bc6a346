#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"

#include "Platform/Events/WindowList.hpp"

#include <cmath>
#include <limits>

namespace corvane {
namespace {

const WindowInfoValue* lookup(const WindowInfoDictionary& info, const char* key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : &it->second;
}

// A native integer unchanged, else a number object's integer value.
std::optional<std::int64_t> readNumber(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&value->value)) return *i;
    if (auto* i = std::get_if<std::int64_t>(&value->value)) return *i;
    if (auto* n = std::get_if<WindowInfoValue::NumberObject>(&value->value)) {
        if (!std::isfinite(n->value) || n->value >= 9.2e18 || n->value <= -9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(n->value);
    }
    return std::nullopt;
}

std::optional<double> readDouble(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&value->value)) return *i;
    if (auto* i = std::get_if<std::int64_t>(&value->value)) return static_cast<double>(*i);
    if (auto* n = std::get_if<WindowInfoValue::NumberObject>(&value->value)) return n->value;
    return std::nullopt;
}

std::optional<WindowRect> readRect(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    auto* dict = std::get_if<std::shared_ptr<WindowInfoDictionary>>(&value->value);
    if (!dict || !*dict) return std::nullopt;
    auto x = readDouble(lookup(**dict, "X")), y = readDouble(lookup(**dict, "Y"));
    auto w = readDouble(lookup(**dict, "Width")), h = readDouble(lookup(**dict, "Height"));
    if (!x || !y || !w || !h) return std::nullopt;
    return WindowRect{*x, *y, *w, *h};
}

} // namespace

std::optional<std::int32_t> windowInfoPID(const WindowInfoValue* value) {
    if (!value) return std::nullopt;
    if (auto* i = std::get_if<std::int32_t>(&value->value)) return *i;
    if (auto* n = std::get_if<WindowInfoValue::NumberObject>(&value->value)) {
        if (!std::isfinite(n->value) || n->value >= 2147483648.0 || n->value <= -2147483649.0) return std::nullopt;
        return static_cast<std::int32_t>(n->value);
    }
    if (auto* i = std::get_if<std::int64_t>(&value->value)) {
        if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(*i);
    }
    return std::nullopt;
}

WindowLevels WindowLevels::current() {
    return WindowLevels{platform::windowlevel::popUpMenu, platform::windowlevel::modalPanel};
}

WindowList windowInfoDictionaries(const std::vector<platform::WindowInfo>& windows) {
    WindowList list;
    list.reserve(windows.size());
    for (const auto& w : windows) {
        WindowInfoDictionary d{
            {"kCGWindowOwnerPID", WindowInfoValue(w.ownerPid)},
            {"kCGWindowOwnerName", WindowInfoValue(w.ownerName)},
            {"kCGWindowNumber", WindowInfoValue(w.number)},
            {"kCGWindowLayer", WindowInfoValue(w.layer)},
            {"kCGWindowBounds", WindowInfoValue(WindowInfoDictionary{{"X", WindowInfoValue::NumberObject{w.bounds.x}},
                                                                    {"Y", WindowInfoValue::NumberObject{w.bounds.y}},
                                                                    {"Width", WindowInfoValue::NumberObject{w.bounds.width}},
                                                                    {"Height", WindowInfoValue::NumberObject{w.bounds.height}}})},
        };
        if (w.name) d["kCGWindowName"] = WindowInfoValue(*w.name);
        list.push_back(std::move(d));
    }
    return list;
}

namespace LogicOnScreenWindows {

std::vector<Entry> entries(const WindowList& list, std::int32_t pid) {
    std::vector<Entry> result;
    for (const auto& info : list) {
        auto owner = windowInfoPID(lookup(info, "kCGWindowOwnerPID"));
        if (!owner || *owner != pid) continue;
        auto number = readNumber(lookup(info, "kCGWindowNumber"));
        auto layer = readNumber(lookup(info, "kCGWindowLayer"));
        if (!number || !layer) continue;
        Entry entry{*number, *layer, readRect(lookup(info, "kCGWindowBounds")), std::nullopt};
        if (auto* name = lookup(info, "kCGWindowName"))
            if (auto* text = std::get_if<std::string>(&name->value)) entry.name = *text;
        result.push_back(std::move(entry));
    }
    return result;
}

int popUpMenuWindowCount(const WindowList& list, std::int32_t pid, WindowLevels levels) {
    int count = 0;
    for (const auto& entry : entries(list, pid))
        if (entry.layer == levels.popUpMenu) ++count;
    return count;
}

std::vector<Entry> newNonMenuWindows(const std::set<std::int64_t>& known, const WindowList& list, std::int32_t pid,
                                     WindowLevels levels) {
    std::vector<Entry> result;
    for (auto& entry : entries(list, pid))
        if (!known.contains(entry.number) && entry.layer != levels.popUpMenu) result.push_back(std::move(entry));
    return result;
}

std::optional<WindowInfoDictionary> frontWindowInfo(const WindowList& list, WindowLevels levels) {
    for (const auto& info : list) {
        auto layer = readNumber(lookup(info, "kCGWindowLayer"));
        if (!layer) continue;
        if (*layer == 0 || *layer == levels.modalPanel) return info;
    }
    return std::nullopt;
}

Ownership frontWindowOwnedBy(const WindowList& list, std::int32_t pid, std::optional<std::int32_t> frontmostPID,
                             WindowLevels levels) {
    auto front = frontWindowInfo(list, levels);
    if (!front) return Ownership::undetermined;
    auto owner = windowInfoPID(lookup(*front, "kCGWindowOwnerPID"));
    if (!owner) return Ownership::undetermined;
    return *owner == pid && (!frontmostPID || *frontmostPID == pid) ? Ownership::yes : Ownership::no;
}

} // namespace LogicOnScreenWindows
} // namespace corvane
