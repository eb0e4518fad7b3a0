#include "standing_threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace quizgate {
namespace {

// Each round runs its job once on every thread, and wait sees all that the jobs wrote:
// round after round on the same threads, which sit idle in between.
TEST(StandingThreads, RunEachRoundOnceOnEveryThreadAndWaitForItsEnd) {
  for (size_t count : {1u, 3u, 8u}) {
    StandingThreads threads(count);
    ASSERT_EQ(threads.size(), count);
    std::vector<int> runs(count);  // plain ints: wait must publish them
    std::vector<std::thread::id> ran_on(count);
    for (int round = 1; round <= 200; ++round) {
      std::function<void(size_t)> job = [&](size_t i) {
        ++runs[i];
        ran_on[i] = std::this_thread::get_id();
        if (round % 50 == 0) std::this_thread::yield();
      };
      threads.start(job);
      threads.wait();
      for (size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i], round) << count << " threads";
    }
    std::set<std::thread::id> distinct(ran_on.begin(), ran_on.end());
    EXPECT_EQ(distinct.size(), count);
    EXPECT_EQ(distinct.count(std::this_thread::get_id()), 0u);
  }
}

// A round that ends with its scope is waited for there; one that is never waited for is
// waited for by the threads' end; and threads never given a round end at once.
TEST(StandingThreads, EndNoSoonerThanTheirRound) {
  std::atomic<int> done{0};
  std::function<void(size_t)> slow = [&](size_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done.fetch_add(1, std::memory_order_relaxed);
  };
  StandingThreads threads(4);
  { StandingThreads::Round round(&threads, slow); }
  EXPECT_EQ(done.load(), 4);
  {
    StandingThreads more(2);
    more.start(slow);
  }
  EXPECT_EQ(done.load(), 6);
  StandingThreads idle(3);
  threads.wait();  // no round runs: returns at once
}

// In a child: takes away the threads, runs three rounds of four jobs, and says whether
// all ran on this thread (0), or what failed.
int jobs_run_in_turn_without_threads() {
  // Root is not held to the limit: the child gives up root first.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
  rlimit none{0, 0};
  if (setrlimit(RLIMIT_NPROC, &none) != 0) return 2;
  StandingThreads threads(4);
  std::vector<std::thread::id> ran_on(4);
  std::function<void(size_t)> job = [&](size_t i) { ran_on[i] = std::this_thread::get_id(); };
  for (int round = 0; round < 3; ++round) {
    StandingThreads::Round r(&threads, job);
  }
  bool inline_all = !threads.threaded() && threads.size() == 4;
  for (std::thread::id id : ran_on) inline_all = inline_all && id == std::this_thread::get_id();
  return inline_all ? 0 : 1;
}

// Where no thread can start (here: no process more for this user), every job of a round
// still runs once, on the caller's thread, and a pass goes on at its slower pace.
TEST(StandingThreads, RunTheJobsInTurnWhereNoThreadStarts) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends here whatever happens: never back in the test runner.
    try {
      _exit(jobs_run_in_turn_without_threads());
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: a job did not run, or ran on a thread; 2: the child kept its threads; 3: the "
         "constructor or a round threw";
}

}  // namespace
}  // namespace quizgate
