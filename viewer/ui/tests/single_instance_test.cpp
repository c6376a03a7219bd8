// The single-instance lock across processes: held while its holder lives, free
// the moment the holder dies, and never inherited by programs the holder starts.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/test_files.h"
#include "viewer/ui/single_instance.h"

extern char** environ;

namespace {

// A forked process that takes the lock, optionally starts a long-running program,
// reports back through a pipe and then waits to be killed.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool start_program) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      SingleInstanceLock lock(path);
      int32_t report[2] = {lock.AnotherInstanceRunning() ? 1 : 0, 0};
      if (start_program) {
        pid_t program = 0;
        char sleep_name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {sleep_name, seconds, nullptr};
        if (::posix_spawnp(&program, "sleep", nullptr, nullptr, argv, environ) == 0) report[1] = program;
      }
      (void)!::write(pipe_fds[1], report, sizeof report);
      for (;;) ::pause();
    }
    ::close(pipe_fds[1]);
    int32_t report[2] = {-1, 0};
    if (pid_ > 0 && ::read(pipe_fds[0], report, sizeof report) == sizeof report) {
      started_ = true;
      found_held_ = report[0] == 1;
      program_ = report[1];
    }
    ::close(pipe_fds[0]);
  }

  ~LockHolder() {
    Kill();
    if (program_ > 0) ::kill(program_, SIGKILL);
  }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  bool started() const { return started_; }
  bool found_held() const { return found_held_; }
  pid_t program() const { return program_; }

 private:
  pid_t pid_ = -1;
  pid_t program_ = 0;
  bool started_ = false;
  bool found_held_ = false;
};

// Whether `program` has become "sleep". posix_spawn returns once the child's exec has
// begun, a moment before the kernel closes the child's close-on-exec descriptors;
// it takes the new program's name after that, so a test waits for the name before
// it asks about the lock (under load the moment is long enough to be met).
bool BecomesSleep(pid_t program) {
  const std::string comm = "/proc/" + std::to_string(program) + "/comm";
  for (int tries = 0; tries < 10000; ++tries) {
    std::ifstream in(comm);
    std::string name;
    if (std::getline(in, name) && name == "sleep") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SingleInstanceLock, ASecondProcessSeesTheLockUntilTheHolderDies) {
  testing_support::TempDir dir;
  const std::string path = (dir / "instance.lock").string();
  LockHolder holder(path, false);
  ASSERT_TRUE(holder.started());
  EXPECT_FALSE(holder.found_held());  // the first process runs

  {
    SingleInstanceLock second(path);
    EXPECT_TRUE(second.AnotherInstanceRunning());
  }
  holder.Kill();  // a crash releases it as surely as an orderly end
  SingleInstanceLock after(path);
  EXPECT_FALSE(after.AnotherInstanceRunning());
}

TEST(SingleInstanceLock, AProgramTheHolderStartedDoesNotKeepTheLock) {
  testing_support::TempDir dir;
  const std::string path = (dir / "instance.lock").string();
  LockHolder holder(path, true);
  ASSERT_TRUE(holder.started());
  ASSERT_GT(holder.program(), 0);
  ASSERT_TRUE(BecomesSleep(holder.program()));
  holder.Kill();
  ASSERT_EQ(::kill(holder.program(), 0), 0);  // the started program lives on

  SingleInstanceLock after(path);
  EXPECT_FALSE(after.AnotherInstanceRunning());
}

TEST(SingleInstanceLock, AnUnopenableLockFileDoesNotStopTheProgram) {
  SingleInstanceLock lock("/nonexistent-folder-for-quorlex/instance.lock");
  EXPECT_FALSE(lock.AnotherInstanceRunning());
}

}  // namespace
