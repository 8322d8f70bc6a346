#include "SimulatedLogic/Mixer/RoutingPopups.hpp"

// An alert Logic Pro puts up on its own while a routing pop-up is open (an audio device that went
// away, say): a blocking dialog with one button, the pop-up left open beneath it.

namespace corvane::simlogic {

void putUpAlertOverPopup(Model& m) {
    Dialog alert;
    alert.title = "The audio device is no longer available.";
    alert.buttons = {"OK"};
    alert.defaultButton = "OK";
    m.dialogs.push_back(alert);
    m.assignIds();
}

} // namespace corvane::simlogic
