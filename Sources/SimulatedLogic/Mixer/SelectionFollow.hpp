#pragma once
// The selection-follow module's rendering and scene member (behaviour is on SimulatedLogicPro::Impl).
// Scene member, every field optional; its presence turns the module on:
//   "mixer": {"selectionFollow": {"lag": 0, "focusFollows": true, "arrangeScrolls": false,
//             "faults": {"railSelection": "none" | "ignored" | "refused", "focusWritesIgnored": false,
//                        "viewportWritesIgnored": false,
//                        "userClick": {"track": "Keys", "afterSelectionWrites": 1, "afterFocusReads": 0},
//                        "userDeletion": {"track": "Keys", "afterSelectionWrites": 1}}}}

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

// While the module is on, the application's focused element is answered live: each read may be
// one of the looks a written selection waits for.
void decorateSelectionFollow(ViewBuilder& b, const Model& m);

std::optional<std::string> readSelectionFollowScene(const nlohmann::ordered_json& o, const Model& m,
                                                    SelectionFollowState& s);
nlohmann::ordered_json dumpSelectionFollowScene(const SelectionFollowState& s, const Model& m);

} // namespace corvane::simlogic
