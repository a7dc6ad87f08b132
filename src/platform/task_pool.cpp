#include "platform/task_pool.h"

#include <pthread.h>

#include <algorithm>

namespace orbilux {
namespace {

// Names the calling thread; none given, it keeps the process's name.
void name_this_thread(const char* name) {
  if (name != nullptr) pthread_setname_np(pthread_self(), name);
}

}  // namespace

TaskPool::TaskPool(std::size_t threads, const char* name) {
  threads = std::max<std::size_t>(threads, 1);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this, name] { run(name); });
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

void TaskPool::run(const char* name) {
  name_this_thread(name);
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

struct OnDemandPool::Shared {
  std::mutex mu;
  std::condition_variable work_cv;          // a task was queued, or the pool stops
  std::condition_variable done_cv;          // a thread ended
  std::deque<std::function<void()>> queue;  // guarded by mu
  std::size_t threads = 0;                  // guarded by mu
  std::size_t idle = 0;                     // threads waiting for work; guarded by mu
  bool stopping = false;                    // guarded by mu
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  const char* name = nullptr;

  static void run(const std::shared_ptr<Shared>& self) {
    name_this_thread(self->name);
    std::unique_lock lock(self->mu);
    for (;;) {
      if (!self->queue.empty()) {
        std::function<void()> task = std::move(self->queue.front());
        self->queue.pop_front();
        lock.unlock();
        try {
          task();
        } catch (...) {
          // A detached task has nobody to report to.
        }
        task = nullptr;  // its captures go before the lock is taken again
        lock.lock();
        continue;
      }
      if (self->stopping) break;
      ++self->idle;
      const bool woken = self->work_cv.wait_for(lock, self->idle_timeout,
                                                [&] { return self->stopping || !self->queue.empty(); });
      --self->idle;
      if (!woken) break;  // idle too long
    }
    --self->threads;
    self->done_cv.notify_all();
  }
};

OnDemandPool::OnDemandPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout, const char* name)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = std::max<std::size_t>(max_threads, 1);
  shared_->idle_timeout = idle_timeout;
  shared_->name = name;
}

OnDemandPool::~OnDemandPool() {
  std::unique_lock lock(shared_->mu);
  shared_->stopping = true;
  shared_->work_cv.notify_all();
  shared_->done_cv.wait(lock, [this] { return shared_->threads == 0; });
}

void OnDemandPool::spawn(std::function<void()> task) {
  std::lock_guard lock(shared_->mu);
  shared_->queue.push_back(std::move(task));
  // Each idle thread takes one queued task; a task beyond them gets a thread
  // of its own.
  if (shared_->idle >= shared_->queue.size()) {
    shared_->work_cv.notify_one();
    return;
  }
  if (shared_->threads >= shared_->max_threads) return;
  ++shared_->threads;
  try {
    std::thread([shared = shared_] { Shared::run(shared); }).detach();
  } catch (...) {
    // No thread to be had: a running one takes the task later, if there is one.
    --shared_->threads;
    if (shared_->threads > 0) return;
    shared_->queue.pop_back();
    throw;
  }
}

std::size_t OnDemandPool::thread_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

namespace {
std::size_t hardware_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 2 : n;
}
}  // namespace

// The network pool takes up to 32 requests at once, far more than the program
// starts (one rotation, and the page's update checks, each over in well under
// two minutes).
ProgramPools::ProgramPools()
    : tasks(std::clamp<std::size_t>(hardware_threads(), 4, 8), "orbilux-tasks"),
      network(32, std::chrono::seconds(60), "orbilux-net"),
      blocking(std::clamp<std::size_t>(hardware_threads(), 2, 4), "orbilux-files") {}

PeriodicThread::~PeriodicThread() { stop(); }

void PeriodicThread::start(std::function<void()> pass, std::chrono::milliseconds period, const char* name) {
  stop();
  {
    std::lock_guard lock(mu_);
    stop_requested_ = false;
  }
  thread_ = std::thread([this, pass = std::move(pass), period, name] {
    name_this_thread(name);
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
