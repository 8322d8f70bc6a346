#include "SimulatedLogic/SimulatedLogicProInternal.hpp"

// The fault plan tests arm: refused or ignored actions and value writes, vanished and replaced
// elements, slow answers and the trust flag. Dialogs shown as faults are in Dialogs.cpp.

namespace corvane::simlogic {

using platform::AXElement;
using platform::AXError;

std::optional<AXError> SimulatedLogicPro::Impl::takeActionFault(const std::string& key, const std::string& action) {
    for (auto it = actionFaults.begin(); it != actionFaults.end(); ++it) {
        if (it->key != key || (!it->action.empty() && it->action != action)) continue;
        AXError status = it->refuse ? it->status : AXError::success;
        if (it->times && --*it->times <= 0) actionFaults.erase(it);
        return status;
    }
    return std::nullopt;
}

void SimulatedLogicPro::refuseAction(std::string key, std::string action, AXError status, std::optional<int> times) {
    std::lock_guard lock(impl_->mutex);
    impl_->actionFaults.push_back({std::move(key), std::move(action), true, status, times});
}

void SimulatedLogicPro::ignoreAction(std::string key, std::string action, std::optional<int> times) {
    std::lock_guard lock(impl_->mutex);
    impl_->actionFaults.push_back({std::move(key), std::move(action), false, AXError::success, times});
}

void SimulatedLogicPro::vanish(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->vanished.insert(std::move(key));
    impl_->render();
}

void SimulatedLogicPro::restore(std::string key) {
    std::lock_guard lock(impl_->mutex);
    impl_->vanished.erase(key);
    impl_->render();
}

std::optional<AXElement> SimulatedLogicPro::replace(std::string_view key) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->elements.find(key);
    if (it == impl_->elements.end()) return std::nullopt;
    AXElement fresh = tree_->replaceElement(it->second);
    impl_->keysBySerial.erase(it->second.serial());
    it->second = fresh;
    impl_->keysBySerial[fresh.serial()] = std::string(key);
    impl_->render();
    return fresh;
}

void SimulatedLogicPro::setLatency(double seconds) { tree_->setLatency(options_.pid, seconds); }

void SimulatedLogicPro::setTrusted(bool trusted) {
    std::lock_guard lock(impl_->mutex);
    impl_->model.application.trusted = trusted;
    impl_->render();
}

} // namespace corvane::simlogic
