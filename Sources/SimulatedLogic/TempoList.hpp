#pragma once
// The Tempo List window of the simulated Logic Pro (TempoList.cpp): one table whose rows hold three
// cells (position, tempo, SMPTE), each cell one group described with its text, and a "Number of
// Items" text whose value states the count. Its scene member, read and dumped in the same shape:
//   "tempoList": {"open": true,
//                 "events": [{"position": "1 1 1 1", "tempo": "120.0000", "smpte": "01:00:00:00.00"}],
//                 "faults": {"itemCount": "4 items", "addEventAfterCountReads": 1, "secondWindow": true,
//                            "extraCellRow": 0}}
// Tempo texts are shown as written, so a malformed tempo is simply written into the scene. Faults:
// the count text replaced, an event added right after the count was read that many times (a change
// between two reads), a second window of the same shape, a row exposing a fourth cell.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct Model;

struct SimTempoEvent {
    std::string position;
    std::string tempo;
    std::string smpte;
};

struct TempoListState {
    bool open = false;
    std::vector<SimTempoEvent> events;
    struct Faults {
        std::optional<std::string> itemCount;
        int addEventAfterCountReads = 0; // 0: never
        bool secondWindow = false;
        int extraCellRow = -1;           // -1: none
    } faults;
    int countReads = 0; // reads of the count text so far (not in a scene)
};

std::optional<std::string> readTempoListScene(const nlohmann::ordered_json& tempoList, Model& model);
nlohmann::ordered_json dumpTempoListScene(const Model& model);

} // namespace corvane::simlogic
