/*
 * Listeners are added to a list, called through notify and removed by dropping the handle that add
 * returned. The tests follow that handle through reset, move and scope end, past the life of its
 * list, and while other threads are notifying.
 */
#include "support/listener_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace velaro {
namespace {

TEST(ListenerList, TellsEveryListenerInOrderUntilItsHandleIsDropped) {
  ListenerList<const std::string&, int> list;
  std::vector<std::string> heard;
  ListenerHandle first =
      list.add([&](const std::string& what, int n) { heard.push_back("first " + what + std::to_string(n)); });
  ListenerHandle second =
      list.add([&](const std::string& what, int n) { heard.push_back("second " + what + std::to_string(n)); });
  list.notify("a", 1);
  first.reset();
  list.notify("b", 2);
  {
    // Moving hands the registration over: the listener still hears "c", then goes when moved
    // leaves its scope, so "d" reaches nobody.
    ListenerHandle moved = std::move(second);
    list.notify("c", 3);
  }
  list.notify("d", 4);
  EXPECT_EQ(heard, (std::vector<std::string>{"first a1", "second a1", "second b2", "second c3"}));
  EXPECT_EQ(list.size(), 0u);
}

TEST(ListenerList, AHandleMayOutliveItsList) {
  ListenerHandle handle;
  {
    ListenerList<int> list;
    handle = list.add([](int) {});
  }
  handle.reset();  // removes nothing, and does not crash
}

TEST(ListenerList, ManyThreadsTellWhileListenersComeAndGo) {
  ListenerList<int> list;
  std::atomic<int> kept_heard{0};
  const ListenerHandle kept = list.add([&](int) { ++kept_heard; });
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      // Declared before the handle and captured by reference, so reset must not return while a
      // call into it is still running.
      std::atomic<int> local{0};
      ListenerHandle passing = list.add([&local](int) { ++local; });
      passing.reset();
      // After the drop nothing calls into `local`, which goes now.
    }
  });
  std::vector<std::thread> tellers;
  for (int t = 0; t < 3; ++t) {
    tellers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) list.notify(i);
    });
  }
  for (auto& teller : tellers) teller.join();
  // Set only after the tellers are done, so listeners come and go during the whole run. The kept
  // listener must hear 3 × 2000 = 6000 calls.
  stop = true;
  churn.join();
  EXPECT_EQ(kept_heard, 6000);
}

}  // namespace
}  // namespace velaro
