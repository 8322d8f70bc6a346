// "project.get_tempo_map": the Tempo List read while the Arrange window and its project document
// are held, so the events answered provably belong to one named project file.

#include "Corvane/Accessibility/Regions/ProjectTempoMap.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

using json = nlohmann::json;
namespace E = AXLogicProElements;

namespace {

constexpr const char* kOperation = "project.get_tempo_map";
constexpr const char* kHoldHint = "The current Arrange window and its project document could not be held.";

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What the Arrange window's document, its project, is held as while the read runs.
struct Held {
    std::int32_t pid = 0;
    AXElement app;
    AXElement window;
    std::string title;
    std::string document;
};

// Both readings of the process id present, the first one the held one; the application element
// made from the second equal to the held one.
bool sameProcess(const Held& held, const E::Runtime& runtime) {
    if (!runtime.logicProPID || !runtime.ax.axApp) return false;
    auto first = runtime.logicProPID();
    auto second = runtime.logicProPID();
    if (!first || !second || *first != held.pid) return false;
    return runtime.ax.axApp(*second) == held.app;
}

bool arrangeWindowStillHeld(const Held& held, const E::Runtime& runtime) {
    auto arrange = E::readArrangeWindowVerified(runtime);
    if (arrange.kind != E::ArrangeWindowVerifiedRead::Kind::found || !arrange.window || !(*arrange.window == held.window))
        return false;
    auto title = AXHelpers::readStringAttribute(held.window, "AXTitle", runtime.ax);
    if (!title || *title != held.title) return false;
    auto document = E::documentText(E::readWindowDocument(held.window, runtime));
    return document && *document == held.document;
}

// H: the request still valid, the same process, exactly one held Arrange window and one Tempo List
// window among the application's windows, the Arrange window still the verified one with its title
// and document, and the request still valid again.
bool holdCheck(const Held& held, const AXElement& tempoList, const E::Runtime& runtime,
               const std::function<bool()>& stillValid) {
    if (!stillValid()) return false;
    if (!sameProcess(held, runtime)) return false;
    auto windows = AXHelpers::readElementsAttributeResult(held.app, "AXWindows", runtime.ax);
    if (!windows || !*windows) return false;
    int arrangeCount = 0;
    int tempoCount = 0;
    for (const auto& window : **windows) {
        arrangeCount += window == held.window;
        tempoCount += window == tempoList;
    }
    if (arrangeCount != 1 || tempoCount != 1) return false;
    if (!arrangeWindowStillHeld(held, runtime)) return false;
    return stillValid();
}

// T: the Tempo List window shows the held document.
bool tempoListDocumentCheck(const Held& held, const AXElement& tempoList, const E::Runtime& runtime) {
    auto document = AXHelpers::readStringAttribute(tempoList, "AXDocument", runtime.ax);
    return document && *document == held.document;
}

} // namespace

std::optional<std::string> ProjectTempoMap::localFilePath(const std::string& url) {
    constexpr std::string_view scheme = "file:";
    if (url.size() < scheme.size() || !equalsIgnoringASCIICase(std::string_view(url).substr(0, scheme.size()), scheme))
        return std::nullopt;
    std::string rest = url.substr(scheme.size());
    if (auto cut = rest.find_first_of("?#"); cut != std::string::npos) rest.resize(cut);
    std::string path = rest;
    if (rest.starts_with("//")) {
        const auto slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && !equalsIgnoringASCIICase(host, "localhost")) return std::nullopt;
        path = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    // A package's URL ends in a slash; its path, as the file system names it, does not.
    while (decoded.size() > 1 && decoded.back() == '/') decoded.pop_back();
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

json ProjectTempoMap::toJSON(const AccessibilityChannel::TempoMapObservation& observation) {
    return {{"projectFilePath", observation.projectFilePath}, {"snapshot", TempoMapAX::toJSON(observation.snapshot)}};
}

ChannelResult AccessibilityChannel::tempoMapUnavailable(const std::string& hint, const std::string& reason) {
    const json members{{"operation", kOperation},   {"source", "unavailable"}, {"readable", false},
                       {"complete", false},         {"coverage", "unavailable"}, {"reason", reason},
                       {"data", nullptr},           {"write_attempted", false}};
    return ChannelResult::error(HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable, hint, members));
}

ChannelResult AccessibilityChannel::getTempoMap(const AXLogicProElements::Runtime& runtime,
                                                const std::function<bool()>& stillValid) {
    const std::function<bool()> valid = stillValid ? stillValid : [] { return true; };
    auto unheld = [] { return tempoMapUnavailable(kHoldHint, "project_identity_unobserved"); };
    auto refused = [](const TempoMapAX::ReadRefusal& refusal) {
        return tempoMapUnavailable(refusal.description(), "tempo_list_read_unavailable");
    };

    // 1. Hold the project.
    if (!valid()) return unheld();
    if (!runtime.logicProPID || !runtime.ax.axApp) return unheld();
    auto first = runtime.logicProPID();
    auto second = runtime.logicProPID();
    if (!first || !second) return unheld();
    Held held;
    held.pid = *first;
    held.app = runtime.ax.axApp(*second);
    auto arrange = E::readArrangeWindowVerified(runtime);
    if (arrange.kind != E::ArrangeWindowVerifiedRead::Kind::found || !arrange.window) return unheld();
    held.window = *arrange.window;
    auto title = AXHelpers::readStringAttribute(held.window, "AXTitle", runtime.ax);
    if (!title) return unheld();
    held.title = *title;
    if (!splitMainWindowTitle(held.title)) return unheld();
    auto document = E::documentText(E::readWindowDocument(held.window, runtime));
    if (!document) return unheld();
    held.document = *document;
    auto path = ProjectTempoMap::localFilePath(held.document);
    if (!path) return unheld();

    // 2. Only the measured interface languages.
    const std::string locale = E::detectInterfaceLocale(runtime).value_or("unknown");
    if (locale != "en-US" && locale != "ko-KR") return refused(TempoMapAX::ReadRefusal::unmeasuredLocale(locale));

    // 3. The Tempo List must already be open.
    auto found = TempoMapAX::findTempoListTable(runtime);
    if (!found) return refused(found.error());
    if (!*found) return refused(TempoMapAX::ReadRefusal::of(TempoMapAX::ReadRefusal::Case::tempoListWindowUnavailable));
    const AXElement tempoList = **found;

    // 4. H, T, H, the read, H, T, H.
    const auto lost = TempoMapAX::ReadRefusal::of(TempoMapAX::ReadRefusal::Case::tempoListWindowCustodyLost);
    auto custody = [&] {
        return holdCheck(held, tempoList, runtime, valid) && tempoListDocumentCheck(held, tempoList, runtime) &&
               holdCheck(held, tempoList, runtime, valid);
    };
    if (!custody()) return refused(lost);
    auto snapshot = TempoMapAX::readSnapshot(tempoList, runtime.ax);
    if (!snapshot) return refused(snapshot.error());
    if (!custody()) return refused(lost);

    TempoMapObservation observation{*path, *snapshot};
    return encodeJSONResult(ProjectTempoMap::toJSON(observation));
}

AccessibilityChannel::HandlerTable AccessibilityChannel::tempoMapHandlers() {
    HandlerTable rows;
    rows["project.get_tempo_map"] = [](const HandlerContext& c) {
        if (!c.logicRuntime) return tempoMapUnavailable(kHoldHint, "project_identity_unobserved");
        return getTempoMap(*c.logicRuntime, c.shouldContinue);
    };
    return rows;
}

} // namespace corvane
