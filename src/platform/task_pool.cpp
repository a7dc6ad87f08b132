#include "platform/task_pool.h"

#include <algorithm>

namespace orbilux {

TaskPool::TaskPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping and drained
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A detached task has nobody to report to.
    }
  }
}

namespace {
std::size_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2 : n;
}
}  // namespace

// Never destroyed: running tasks are not waited for when the process ends.
TaskPool& task_pool() {
  static TaskPool* pool = new TaskPool(std::clamp<std::size_t>(hardware_threads(), 4, 8));
  return *pool;
}

TaskPool& blocking_pool() {
  static TaskPool* pool = new TaskPool(std::clamp<std::size_t>(hardware_threads(), 2, 4));
  return *pool;
}

PeriodicThread::~PeriodicThread() { stop(); }

void PeriodicThread::start(std::function<void()> pass, std::chrono::milliseconds period) {
  stop();
  {
    std::lock_guard lock(mu_);
    stop_requested_ = false;
  }
  thread_ = std::thread([this, pass = std::move(pass), period] {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stop_requested_) return;
      }
      try {
        pass();
      } catch (...) {
        // The loop outlives a failed pass.
      }
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, period, [this] { return stop_requested_; })) return;
    }
  });
}

void PeriodicThread::stop() {
  {
    std::lock_guard lock(mu_);
    stop_requested_ = true;
  }
  cv_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // stopped from inside a pass: it ends after this pass
  } else {
    thread_.join();
  }
}

bool PeriodicThread::running() const { return thread_.joinable(); }

}  // namespace orbilux
