// The widget's place is written away from the window's thread: a disk that
// does not answer holds only the blocking pool, the places asked for land in
// the order asked, the last one staying, and a write that fails is told.
#include "app/window_place_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/async_runtime.hpp"
#include "support/failure_log.hpp"
#include "testing/temp_folder.hpp"

namespace velaro {
namespace {

using testing::TempFolder;

TEST(WindowPlaceWriter, ManyPlacesInARowLeaveTheLastOne) {
  TempFolder folder;
  const auto file = folder / "window-state.json";
  {
    AsyncRuntime runtime(1, 4);
    WindowPlaceWriter writer(file, runtime.blocking());
    for (std::int32_t i = 1; i <= 200; ++i) writer.save({i, -i});
  }
  const auto place = load_window_place(file);
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, (PhysicalPosition{200, -200}));
}

// Where the write's temporary file goes sits a FIFO that nobody reads: opening
// it blocks the writer until a reader comes. The thread that asks never meets it.
TEST(WindowPlaceWriter, TheThreadThatAsksNeverWaitsForTheDisk) {
  TempFolder folder;
  const auto file = folder / "window-state.json";
  const auto temporary = folder / "window-state.json.tmp";
  ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
  int reader = -1;
  {
    AsyncRuntime runtime(1, 2);
    WindowPlaceWriter writer(file, runtime.blocking());
    // Had these waited for the write, the test would never get past them.
    for (std::int32_t i = 1; i <= 5; ++i) writer.save({i, i});
    EXPECT_FALSE(std::filesystem::exists(file)) << "a write got past the stuck disk";

    // The disk answers again: the writes held up go through (into the FIFO,
    // where they fail), and a place asked for once the FIFO is gone lands.
    reader = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::unlink(temporary.c_str()), 0);
    writer.save({640, 360});
    // Leaving the block waits for every write asked for.
  }
  ::close(reader);
  const auto place = load_window_place(file);
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, (PhysicalPosition{640, 360}));
}

// A place that cannot be written is told, once however often it fails. The
// folder's path is taken by a plain file, which stops even root.
TEST(WindowPlaceWriter, AFailedWriteIsToldOnce) {
  TempFolder folder;
  testing::write_text(folder / "config", "not a folder");
  const auto file = folder.path() / "config" / "window-state.json";
  // Written on the blocking pool; read once the pool has stopped.
  std::vector<std::string> told;
  FailureLog failures([&told](std::string_view line) { told.emplace_back(line); });
  {
    AsyncRuntime runtime(1, 2);
    WindowPlaceWriter writer(file, runtime.blocking(), failures);
    for (std::int32_t i = 1; i <= 3; ++i) writer.save({i, i});
  }
  EXPECT_EQ(told, std::vector<std::string>{"window place not saved: failed to create settings directory"});
  EXPECT_FALSE(load_window_place(file));
}

}  // namespace
}  // namespace velaro
