// Threads that stay between rounds of work: a pass that hands out work many times over
// starts its threads once, not once a round. Starting a thread costs the thread that
// starts it far more than waking one that waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace quizgate {

// A fixed number of threads that each run a round's job when given one. Guards the
// threads: none outlives it, and it waits for a round's end before it goes. Where the
// system starts no more threads, it holds none, and each round's jobs run one after the
// other on the caller's thread: slower, but the work is done all the same.
class StandingThreads {
 public:
  // count threads, started at once, that wait for a round.
  explicit StandingThreads(size_t count);
  ~StandingThreads();
  StandingThreads(const StandingThreads&) = delete;
  StandingThreads& operator=(const StandingThreads&) = delete;

  size_t size() const { return count_; }
  // Whether the jobs run on threads of their own, rather than in start.
  bool threaded() const { return !threads_.empty(); }
  // Starts a round: job(i) runs once on the i-th thread, for each i < size(), and start
  // returns at once (or once they all ran, where no thread could start). The last round
  // must have ended (wait). job must stay valid until wait returns.
  void start(const std::function<void(size_t)>& job);
  // Returns when every thread has returned from the round's job; at once where no round
  // runs.
  void wait();

  // A round as long as a scope: started when made, waited for when it goes, so that no
  // thread runs on in a job whose locals are gone, however the scope ends.
  class Round {
   public:
    Round(StandingThreads* threads, const std::function<void(size_t)>& job) : threads_(threads) {
      threads_->start(job);
    }
    ~Round() { threads_->wait(); }
    Round(const Round&) = delete;
    Round& operator=(const Round&) = delete;

   private:
    StandingThreads* threads_;
  };

 private:
  void serve(size_t index);
  void stop();

  size_t count_;
  std::vector<std::thread> threads_;
  const std::function<void(size_t)>* job_ = nullptr;  // the round's; null: stop
  std::atomic<unsigned> round_{0};                    // rounds started; a change wakes the threads
  std::atomic<unsigned> running_{0};                  // threads still in the round's job
};

}  // namespace quizgate
