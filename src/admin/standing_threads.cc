#include "standing_threads.h"

#include <system_error>

namespace quizgate {

StandingThreads::StandingThreads(size_t count) : count_(count) {
  try {
    threads_.reserve(count);
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { serve(i); });
  } catch (const std::system_error&) {
    stop();  // a system out of threads (or of memory for their stacks)
  }
}

StandingThreads::~StandingThreads() {
  wait();
  stop();
}

void StandingThreads::stop() {
  // A round without a job tells each thread to return.
  job_ = nullptr;
  running_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
  round_.fetch_add(1, std::memory_order_release);
  round_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void StandingThreads::start(const std::function<void(size_t)>& job) {
  if (threads_.empty()) {
    for (size_t i = 0; i < count_; ++i) job(i);
    return;
  }
  job_ = &job;
  running_.store(static_cast<unsigned>(threads_.size()), std::memory_order_relaxed);
  // The release publishes job_ and running_ to the threads that see the new round.
  round_.fetch_add(1, std::memory_order_release);
  round_.notify_all();
}

void StandingThreads::wait() {
  for (unsigned left; (left = running_.load(std::memory_order_acquire)) != 0;)
    running_.wait(left, std::memory_order_acquire);
}

void StandingThreads::serve(size_t index) {
  for (unsigned seen = 0;;) {
    round_.wait(seen, std::memory_order_acquire);
    seen = round_.load(std::memory_order_acquire);
    const std::function<void(size_t)>* job = job_;
    if (job != nullptr) (*job)(index);
    // The release hands what the job wrote to the thread that waits for the round.
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_all();
    if (job == nullptr) return;
  }
}

}  // namespace quizgate
