/*
 * Changes the simulated application in the middle of a client's reads. armPerturbation puts a read
 * handler on one attribute of one element; the handler counts reads and, on the chosen one, has
 * applyPerturbation make the change. The element is looked up once, when arming, so its key must
 * already resolve then.
 */
#include "SimulatedLogic/Perturbations.hpp"

#include <memory>
#include <string>

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"

namespace corvane::simlogic {

namespace {

void applyPerturbation(SimulatedLogicPro& logic, const Perturbation& p) {
    using Kind = Perturbation::Kind;
    switch (p.kind) {
    case Kind::titleChange:
        logic.mutate([&](Model& m) { m.project.name = p.text; });
        break;
    case Kind::documentChange:
        logic.mutate([&](Model& m) { m.project.path = p.text; });
        break;
    case Kind::stripReplaced:
        logic.replace(p.text);
        break;
    case Kind::trackAdded:
        logic.mutate([&](Model& m) {
            Track t;
            t.name = p.text;
            m.tracks.push_back(t);
            // The new track starts with id 0 and gets its real one here.
            m.assignIds();
        });
        break;
    case Kind::textEditing:
        logic.editTrackName(p.text);
        break;
    case Kind::quitting:
        logic.quit();
        break;
    case Kind::trackRenamed:
        logic.mutate([&](Model& m) {
            // The text splits at its first equals sign: "Lead=Bass=2" renames the first track
            // called "Lead" to "Bass=2".
            const auto equals = p.text.find('=');
            if (equals == std::string::npos) return;
            const std::string from = p.text.substr(0, equals);
            for (auto& track : m.tracks)
                if (track.name == from) {
                    track.name = p.text.substr(equals + 1);
                    return;
                }
        });
        break;
    }
}

} // namespace

std::optional<Perturbation::Kind> perturbationKindFromName(std::string_view name) {
    using Kind = Perturbation::Kind;
    static constexpr std::pair<std::string_view, Kind> names[] = {
        {"titleChange", Kind::titleChange}, {"documentChange", Kind::documentChange},
        {"stripReplaced", Kind::stripReplaced}, {"trackAdded", Kind::trackAdded},
        {"textEditing", Kind::textEditing},   {"quitting", Kind::quitting},
        {"trackRenamed", Kind::trackRenamed}};
    for (const auto& [text, kind] : names)
        if (text == name) return kind;
    return std::nullopt;
}

bool armPerturbation(SimulatedHost& host, const Perturbation& perturbation) {
    auto logic = host.logic();
    auto element = logic->element(perturbation.key);
    if (!element) return false;
    // The tree holds the handler, so a shared pointer to the tree captured in it would keep the
    // tree alive for good.
    std::weak_ptr<platform::AXElementTree> tree = host.tree();
    std::weak_ptr<SimulatedLogicPro> app = logic;
    auto reads = std::make_shared<int>(0);
    host.tree()->setReadHandler(
        *element, perturbation.attribute,
        [tree, app, reads, perturbation, e = *element]() -> std::expected<platform::AXValue, platform::AXError> {
            auto t = tree.lock();
            if (!t) return std::unexpected(platform::AXError::invalidUIElement);
            // The value is fetched before the change: with nth 2, the second read still answers
            // the old value.
            auto value = t->peek(e, perturbation.attribute);
            // Equality makes the change happen once; an nth of 0 or less never matches, as
            // counting starts at 1.
            if (++*reads == perturbation.nth)
                if (auto a = app.lock()) applyPerturbation(*a, perturbation);
            // Whatever error the peek gave, the reader gets noValue.
            if (!value || value->isNull()) return std::unexpected(platform::AXError::noValue);
            return *value;
        });
    return true;
}

} // namespace corvane::simlogic
