// The program's threads besides the main one: a task pool for the commands
// and tray tasks, a network pool for the tasks that wait on a remote host
// (rotations, update checks and installs), a blocking pool for file-bound
// work (image intake, cache prune), and the scheduler's own thread, which
// start-up can stop.
// Every member may be called from any thread. Tasks are detached: nothing
// waits for them at exit, so start-up never destroys the program's pools.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace orbilux {

class TaskPool {
 public:
  // `name` (at most 15 characters) names the threads, as tools like top show them.
  explicit TaskPool(std::size_t threads, const char* name = nullptr);
  // Finishes the queued tasks, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Starts `task` and forgets it. An exception that escapes it is dropped.
  void spawn(std::function<void()> task);

  // Starts `f` and gives a future for its result; the future carries the
  // exception when `f` throws.
  template <class F>
  auto submit(F f) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> result = job->get_future();
    spawn([job] { (*job)(); });
    return result;
  }

  std::size_t size() const { return threads_.size(); }

 private:
  void run(const char* name);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;  // guarded by mu_
  bool stopping_ = false;                    // guarded by mu_
  std::vector<std::thread> threads_;
};

// A pool for tasks that spend their time waiting on a remote host. A task
// never queues behind another while fewer than `max_threads` run: a thread is
// started whenever none is idle, and a thread idle for `idle_timeout` ends.
// Every request has a bounded life (the HTTPS client's time-outs and stall
// limit), so the threads in use are bounded by how often requests start;
// `max_threads` only guards against a runaway caller, whose extra tasks then
// wait for this pool's threads, never for the command pool's.
class OnDemandPool {
 public:
  OnDemandPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout, const char* name = nullptr);
  // Finishes the queued tasks, then waits for the threads to end.
  ~OnDemandPool();
  OnDemandPool(const OnDemandPool&) = delete;
  OnDemandPool& operator=(const OnDemandPool&) = delete;

  // Starts `task` and forgets it. An exception that escapes it is dropped.
  void spawn(std::function<void()> task);

  // Threads running now, busy or idle.
  std::size_t thread_count() const;

 private:
  struct Shared;  // outlives the pool while a thread still uses it
  std::shared_ptr<Shared> shared_;
};

// The program's pools, made once by start-up.
struct ProgramPools {
  ProgramPools();
  // For command, tray and other short asynchronous tasks: nothing that runs
  // here waits on the network, so it always has a thread for the next command
  // or tray action.
  TaskPool tasks;
  // For command and tray tasks that wait on the network.
  OnDemandPool network;
  // For blocking file and pixel work.
  TaskPool blocking;
};

// A loop on a thread of its own: runs `pass`, then sleeps `period`, again and
// again until stop(). stop() wakes the sleep at once and waits for the pass
// that is running, if any.
class PeriodicThread {
 public:
  PeriodicThread() = default;
  ~PeriodicThread();  // stops
  PeriodicThread(const PeriodicThread&) = delete;
  PeriodicThread& operator=(const PeriodicThread&) = delete;

  void start(std::function<void()> pass, std::chrono::milliseconds period, const char* name = nullptr);
  void stop();
  bool running() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_requested_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace orbilux
