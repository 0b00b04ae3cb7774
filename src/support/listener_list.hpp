#pragma once
// Listeners of one kind of news (a reading of the service, say), told in the
// order they were added, on the thread that tells. Adding gives a handle; the
// listener stays until the handle is dropped. Dropping a handle waits for a
// call of its listener that is in flight on another thread, so that after the
// handle is gone its listener is never called and may take its captures with
// it. A listener must not drop its own handle from inside its call.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace velaro {

// Removes its listener when dropped; moves, never copies.
class ListenerHandle {
 public:
  ListenerHandle() = default;
  explicit ListenerHandle(std::function<void()> remove) : remove_(std::move(remove)) {}
  ListenerHandle(ListenerHandle&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
  ListenerHandle& operator=(ListenerHandle&& other) noexcept {
    if (this != &other) {
      reset();
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  ListenerHandle(const ListenerHandle&) = delete;
  ListenerHandle& operator=(const ListenerHandle&) = delete;
  ~ListenerHandle() { reset(); }

  void reset() {
    if (auto remove = std::exchange(remove_, nullptr)) remove();
  }

 private:
  std::function<void()> remove_;
};

template <class... Args>
class ListenerList {
 public:
  using Listener = std::function<void(Args...)>;

  ListenerList() = default;
  ~ListenerList() = default;
  ListenerList(const ListenerList&) = delete;
  ListenerList& operator=(const ListenerList&) = delete;

  // The handle may outlive the list: it then removes nothing.
  [[nodiscard]] ListenerHandle add(Listener listener) {
    const std::unique_lock lock(shared_->mutex);
    const std::uint64_t id = ++shared_->last_id;
    shared_->listeners.emplace_back(id, std::move(listener));
    return ListenerHandle([weak = std::weak_ptr<Shared>(shared_), id] {
      if (auto shared = weak.lock()) {
        const std::unique_lock removing(shared->mutex);
        std::erase_if(shared->listeners, [id](const auto& entry) { return entry.first == id; });
      }
    });
  }

  // Calls every listener in turn. Several threads may tell at once.
  void notify(Args... args) const {
    const std::shared_lock lock(shared_->mutex);
    for (const auto& [id, listener] : shared_->listeners) listener(args...);
  }

  std::size_t size() const {
    const std::shared_lock lock(shared_->mutex);
    return shared_->listeners.size();
  }

 private:
  struct Shared {
    mutable std::shared_mutex mutex;
    std::uint64_t last_id = 0;
    std::vector<std::pair<std::uint64_t, Listener>> listeners;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace velaro
