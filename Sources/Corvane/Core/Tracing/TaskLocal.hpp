#pragma once

#include <memory>
#include <utility>

namespace corvane {

// One task-local value of the tracing layer: current per thread, bound by a scope guard, and carried
// explicitly to another thread by capturing it there (see TraceTaskLocals).
template <class Tag, class T> class TaskLocal {
  public:
    static std::shared_ptr<T> get() { return slot(); }

    class Scope {
      public:
        explicit Scope(std::shared_ptr<T> value) : previous_(std::exchange(slot(), std::move(value))) {}
        ~Scope() { slot() = std::move(previous_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::shared_ptr<T> previous_;
    };

  private:
    static std::shared_ptr<T>& slot() {
        thread_local std::shared_ptr<T> value;
        return value;
    }
};

} // namespace corvane
