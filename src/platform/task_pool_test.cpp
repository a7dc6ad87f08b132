#include "platform/task_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

namespace orbilux {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsTasksAtOnceAndReturnsResultsOrExceptions) {
  TaskPool pool(3);
  // Three tasks that each wait for the other two: only concurrent threads finish.
  std::latch all_started(3);
  std::vector<std::future<int>> results;
  for (int i = 0; i < 3; ++i) {
    results.push_back(pool.submit([&all_started, i] {
      all_started.arrive_and_wait();
      return i * 10;
    }));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * 10);

  auto failing = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failing.get(), std::runtime_error);

  // A detached task that throws does not take a worker down.
  pool.spawn([] { throw std::runtime_error("ignored"); });
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
}

TEST(TaskPool, DestructionFinishesQueuedTasks) {
  std::atomic<int> ran{0};
  {
    TaskPool pool(1);
    for (int i = 0; i < 20; ++i) pool.spawn([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(TaskPool, ProgramPoolsRun) {
  ProgramPools pools;
  EXPECT_GE(pools.tasks.size(), 4u);
  EXPECT_GE(pools.blocking.size(), 2u);
  EXPECT_EQ(pools.blocking.submit([] { return 1; }).get(), 1);
  std::latch ran(1);
  pools.network.spawn([&] { ran.count_down(); });
  ran.wait();
}

// Tasks that wait on each other, as stalled requests hold their threads: each
// gets a thread of its own while the cap allows, and beyond it a task waits for
// this pool's threads only.
TEST(OnDemandPoolConcurrency, EveryWaitingTaskGetsAThreadUpToTheCap) {
  OnDemandPool pool(12, std::chrono::minutes(1));
  std::latch all_started(12);
  std::latch all_done(12);
  for (int i = 0; i < 12; ++i) {
    pool.spawn([&] {
      all_started.arrive_and_wait();  // finishes only when twelve run at once
      all_done.count_down();
    });
  }
  all_done.wait();
  EXPECT_EQ(pool.thread_count(), 12u);

  OnDemandPool capped(2, std::chrono::minutes(1));
  std::latch release(1);
  std::atomic<int> ran{0};
  std::latch third_ran(1);
  for (int i = 0; i < 2; ++i) {
    capped.spawn([&] {
      release.wait();
      ++ran;
    });
  }
  capped.spawn([&] {
    ++ran;
    third_ran.count_down();
  });
  EXPECT_EQ(capped.thread_count(), 2u);
  EXPECT_EQ(ran.load(), 0);  // the third waits for one of the two
  release.count_down();
  third_ran.wait();
  EXPECT_LE(capped.thread_count(), 2u);
}

TEST(OnDemandPoolConcurrency, IdleThreadsEndAndDestructionFinishesTheQueue) {
  OnDemandPool pool(4, 1ms);
  std::latch done(4);
  for (int i = 0; i < 4; ++i) pool.spawn([&] { done.count_down(); });
  done.wait();
  while (pool.thread_count() > 0) std::this_thread::sleep_for(1ms);
  // A thread comes back for new work, and a throwing task does not take it down.
  pool.spawn([] { throw std::runtime_error("ignored"); });
  std::latch after(1);
  pool.spawn([&] { after.count_down(); });
  after.wait();

  std::atomic<int> ran{0};
  {
    OnDemandPool one(1, std::chrono::minutes(1));
    for (int i = 0; i < 20; ++i) {
      one.spawn([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(PeriodicThread, FirstPassAtOnceAndStopWakesTheSleep) {
  PeriodicThread loop;
  std::mutex mu;
  std::condition_variable cv;
  int passes = 0;
  // A period of an hour: the test only ends if the first pass runs without a
  // sleep before it and stop() cuts the sleep short.
  loop.start(
      [&] {
        std::lock_guard lock(mu);
        ++passes;
        cv.notify_all();
      },
      std::chrono::hours(1));
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return passes >= 1; });
  }
  loop.stop();
  EXPECT_FALSE(loop.running());
  EXPECT_EQ(passes, 1);
}

TEST(PeriodicThread, RepeatsAfterEachPeriodAndSurvivesAThrowingPass) {
  PeriodicThread loop;
  std::atomic<int> passes{0};
  std::latch three(3);
  loop.start(
      [&] {
        if (++passes <= 3) three.count_down();
        throw std::runtime_error("a failed pass");
      },
      1ms);
  three.wait();
  loop.stop();
  EXPECT_GE(passes.load(), 3);
}

// Each kind of thread carries the name it was given, so that a look at the
// process's threads tells the program's own from its libraries'.
TEST(TaskPool, ThreadsCarryTheirNames) {
  auto own_name = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string(name);
  };
  TaskPool pool(1, "test-tasks");
  EXPECT_EQ(pool.submit(own_name).get(), "test-tasks");

  OnDemandPool on_demand(2, 1s, "test-net");
  std::promise<std::string> seen;
  on_demand.spawn([&] { seen.set_value(own_name()); });
  EXPECT_EQ(seen.get_future().get(), "test-net");

  std::promise<std::string> ticked;
  std::atomic<bool> once{false};
  PeriodicThread periodic;
  periodic.start(
      [&] {
        if (!once.exchange(true)) ticked.set_value(own_name());
      },
      1h, "test-tick");
  EXPECT_EQ(ticked.get_future().get(), "test-tick");
  periodic.stop();

  // Unnamed, a pool's thread keeps the name the process gives new threads.
  TaskPool unnamed(1);
  EXPECT_EQ(unnamed.submit(own_name).get(), own_name());
}

}  // namespace
}  // namespace orbilux
