/*
 * Implements the lock on a one-token channel: sending takes it, receiving frees it.
 */
#include "support/async_lock.hpp"

#include <asio/use_awaitable.hpp>

namespace velaro {

void AsyncLockGuard::release() {
  // Clearing lock_ first makes a second release, or one on a moved-from guard, do nothing.
  if (lock_) std::exchange(lock_, nullptr)->release();
}

Task<AsyncLockGuard> AsyncLock::acquire() {
  co_await slot_.async_send(asio::error_code{}, 0, asio::use_awaitable);
  co_return AsyncLockGuard(*this);
}

std::optional<AsyncLockGuard> AsyncLock::try_acquire() {
  if (!slot_.try_send(asio::error_code{}, 0)) return std::nullopt;
  return AsyncLockGuard(*this);
}

void AsyncLock::release() {
  slot_.try_receive([](asio::error_code, int) {});
}

}  // namespace velaro
