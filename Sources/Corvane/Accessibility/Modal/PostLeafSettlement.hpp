#pragma once

// Settling the screen after a menu leaf was pressed: a pop-up menu may still be open, the leaf's
// dialog may still stand, a window nobody expected may have appeared, another application may hold
// the keyboard. The on-screen window list is read, a fixed table decides whether an Escape is safe
// and useful, at most three Escapes are sent with their effect watched after each, and everything
// is kept as evidence. Anything that cannot be told refuses, with its reason; only Escape is sent.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Host/PostLeafScreenReading.hpp"

namespace corvane {

// Whether an Escape for an open menu may be sent while the caller's dialog stands.
enum class EscapeOverDialogPolicy { withheldWhileDialogPresent, menuEscapeMeasuredToLeaveDialog };
std::string_view rawValue(EscapeOverDialogPolicy policy);

struct PostLeafAction {
    enum class Kind { refuseToAct, none, menuEscapeLoop, dialogCancel };
    Kind kind = Kind::none;
    std::string reason; // refuseToAct only

    static PostLeafAction refuse(std::string reason) { return {Kind::refuseToAct, std::move(reason)}; }
    static PostLeafAction of(Kind kind) { return {kind, {}}; }
    // "refuse_to_act", "none", "menu_escape_loop", "dialog_cancel".
    std::string_view text() const;
    bool operator==(const PostLeafAction&) const = default;
};

struct PostLeafSettlement {
    using SleepMicros = std::function<void(std::uint32_t micros)>;
    static constexpr int maxEscapes = 3;
    static constexpr int pollsPerEscape = 20;
    static constexpr std::uint32_t pollMicros = 50'000;

    EscapeOverDialogPolicy policy = EscapeOverDialogPolicy::withheldWhileDialogPresent;
    PostLeafScreenReading initial; // carries its appeared windows
    PostLeafAction decided;
    std::vector<std::string> escapeTargets; // "menu" or "dialog", one per Escape sent
    PostLeafScreenReading final;
    PostLeafAction finalAction;

    bool settled() const { return finalAction.kind == PostLeafAction::Kind::none; }

    // `census`: the window numbers Logic Pro owned before the leaf was pressed, or nothing.
    static PostLeafSettlement settle(const std::optional<std::set<std::int64_t>>& census,
                                     const AXLogicProElements::Runtime& runtime, EscapeOverDialogPolicy policy,
                                     const SleepMicros& sleep);
    static PostLeafScreenReading readScreen(const std::optional<std::set<std::int64_t>>& census,
                                            std::optional<std::int32_t> pid,
                                            const AXLogicProElements::Runtime& runtime);
    static PostLeafAction decide(const PostLeafScreenReading& reading, EscapeOverDialogPolicy policy);

    // {"post_leaf_settlement": {...}}, ready to merge into a result.
    nlohmann::json evidence() const;
    bool operator==(const PostLeafSettlement&) const = default;
};

} // namespace corvane
