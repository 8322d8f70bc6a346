#pragma once

#include <memory>
#include <utility>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Platform/Events/Events.hpp"

namespace corvane {

// The event system the Accessibility channel posts keys and clicks through: a post is a write to Logic
// Pro, so it asks the request's write latch first, as a value set or an action does. A post refused
// because the request was stopped before its first write is dropped (posting reports nothing either).
class LatchedEventSystem final : public platform::EventSystem {
  public:
    explicit LatchedEventSystem(std::shared_ptr<platform::EventSystem> base) : base_(std::move(base)) {}

    static std::shared_ptr<platform::EventSystem> wrap(std::shared_ptr<platform::EventSystem> base) {
        if (!base) return nullptr;
        return std::make_shared<LatchedEventSystem>(std::move(base));
    }

    bool preflightPostEventAccess() override { return base_->preflightPostEventAccess(); }
    bool requestPostEventAccess() override { return base_->requestPostEventAccess(); }
    std::expected<platform::EventSource, platform::EventError> createSource(platform::EventSourceState state) override {
        return base_->createSource(state);
    }
    std::expected<platform::KeyboardEvent, platform::EventError>
    createKeyboardEvent(const platform::EventSource* source, std::uint16_t virtualKey, bool keyDown) override {
        return base_->createKeyboardEvent(source, virtualKey, keyDown);
    }
    std::expected<platform::MouseEvent, platform::EventError> createMouseEvent(const platform::EventSource* source,
                                                                             platform::MouseEventType type, double x,
                                                                             double y,
                                                                             platform::MouseButton button) override {
        return base_->createMouseEvent(source, type, x, y, button);
    }
    void post(platform::EventTapLocation tap, const platform::Event& event) override {
        if (OperationTraceContext::admitWriteOnCurrentRequest()) base_->post(tap, event);
    }
    void postToPid(std::int32_t pid, const platform::Event& event) override {
        if (OperationTraceContext::admitWriteOnCurrentRequest()) base_->postToPid(pid, event);
    }

  private:
    std::shared_ptr<platform::EventSystem> base_;
};

} // namespace corvane
