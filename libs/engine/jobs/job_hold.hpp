// A test's hold on the job road. A program started with BREVANTO_TEST_JOB_HOLD=1 (the
// end-to-end tests' harness sets it; users' programs never have it) gives its session's jobs
// one JobHold; without the switch the session has none and a job's start looks at nothing
// more than that null pointer.
//
// A test arms the hold (through the control server), then starts a job: the next job that
// starts (or the next one started by the command named) waits at the gate before its work,
// on its own thread, until the test releases it; meanwhile the test sees the window draw
// and answer with the job listed as running, whatever the job's own speed. Released, the
// job does its work and ends as it would have without the hold.
//
// For the test of that check itself the hold can be planted on the starting thread instead
// (the window's): the start then waits at the gate there, which stops the window as a
// window that waited for its job would. Nothing could release a window that waits, so that
// gate opens by itself after kStartingThreadHold.
//
// Every operation may run on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

using JobId = std::uint64_t;

class JobHold {
 public:
  enum class Where : std::uint8_t { JobThread, StartingThread };
  static constexpr std::chrono::seconds kStartingThreadHold{2};

  // What the hold is doing: armed for the next job; the job it took since it was last
  // armed (held or let through); whether that job is held, its gate not yet opened (it
  // waits there or is on its way to it: its work has not begun); whether the test released
  // it (a job let through unreleased passed a gate planted on the starting thread).
  struct State {
    bool armed = false;
    std::optional<JobId> job;
    bool waiting = false;
    bool released = false;
  };

  // A taken job's place at the gate: where it waits, and its turn (the gate opens for each
  // turn once, and stays open for it).
  struct Taken {
    Where where = Where::JobThread;
    std::uint64_t turn = 0;
  };

  // Arms the hold for the next job started by `command` (any job when none), held where
  // `where` says; the state names no job until it takes one. Refused (false) while a job
  // it took waits at the gate.
  bool arm(std::optional<std::string> command, Where where);
  // At a job's start, on the starting thread: the place of the job `id` started by
  // `command` (empty when no command is running) when the hold takes it, which disarms the
  // hold; none when it does not. A taken job must then pass wait_at_gate once.
  std::optional<Taken> take(JobId id, std::string_view command);
  // Waits at the gate until its turn is released; on the starting thread
  // (Where::StartingThread) for kStartingThreadHold at the most, after which the gate
  // opens by itself.
  void wait_at_gate(const Taken& taken);
  // Opens the gate of the job waiting there, if any, and disarms the hold; the job
  // released.
  std::optional<JobId> release();
  State state() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable opened_;
  bool armed_ = false;
  std::optional<std::string> command_;
  Where where_ = Where::JobThread;
  std::optional<JobId> job_;
  std::uint64_t turn_ = 0;         // the turns taken
  std::uint64_t open_up_to_ = 0;   // every turn up to this one has passed or may pass
  bool released_ = false;          // the last turn was opened by release()
};

}  // namespace brevanto
