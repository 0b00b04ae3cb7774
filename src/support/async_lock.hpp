#pragma once
// An awaitable lock with one holder whose waiters are served strictly in
// arrival order. A waiting task suspends without holding a thread.

#include <optional>
#include <utility>

#include <asio/error_code.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/system_executor.hpp>

#include "support/async_runtime.hpp"

namespace velaro {

class AsyncLock;

// Holding one means holding the lock; it is released when the guard goes.
class [[nodiscard]] AsyncLockGuard {
 public:
  explicit AsyncLockGuard(AsyncLock& lock) : lock_(&lock) {}
  AsyncLockGuard(AsyncLockGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  AsyncLockGuard& operator=(AsyncLockGuard&&) = delete;
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() { release(); }
  void release();

 private:
  AsyncLock* lock_;
};

class AsyncLock {
 public:
  // Waiters resume on their own executors; the channel's own executor only
  // runs completions that have none, so the system executor serves.
  AsyncLock() : slot_(asio::system_executor(), 1) {}

  // Waits for the lock; waiters get it in the order they asked.
  Task<AsyncLockGuard> acquire();
  // The lock if it is free right now (never jumps ahead of a waiter).
  std::optional<AsyncLockGuard> try_acquire();

 private:
  friend class AsyncLockGuard;
  void release();

  // A channel with room for one token: the token is the lock; blocked senders
  // queue in order.
  asio::experimental::concurrent_channel<void(asio::error_code, int)> slot_;
};

}  // namespace velaro
