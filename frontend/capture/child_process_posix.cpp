/*
 * Runs the ffmpeg child through posix_spawn and collects its exit status with waitpid. Every other
 * operation goes through reap, which records the end of the child once in the Child; terminate and
 * exit_code rely on that record. A handle that is dropped kills and reaps a child that still runs
 * before freeing it.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "frontend/capture/child_process.h"
#include "frontend/capture/ffmpeg_command.h"

extern char** environ;

namespace ChildProcess {

struct Child {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
};

namespace {

// Returns true once the child has ended. After the first success waitpid is not called again: the
// system may give the pid to another process, which must be neither waited for nor killed.
bool reap(Child& child, bool block) {
  if (child.reaped) return true;
  for (;;) {
    const pid_t r = waitpid(child.pid, &child.status, block ? 0 : WNOHANG);
    if (r == child.pid) {
      child.reaped = true;
      return true;
    }
    if (r == 0) return false;
    if (errno == EINTR) continue;
    // Not our child any more (reaped elsewhere): nothing is left to wait for.
    child.reaped = true;
    // Status 0 makes exit_code report 0 here, as the real code cannot be learned.
    child.status = 0;
    return true;
  }
}

}  // namespace

void Closer::operator()(Child* child) const {
  if (!child) return;
  if (!reap(*child, false)) terminate(*child);
  delete child;
}

Handle spawn(const std::string& program, const std::string& command_line, uint32_t& error) {
  const std::vector<std::string> args = FFmpegCommand::split(command_line);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until posix_spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program of the GUI has no console input; ffmpeg would otherwise read keys from ours.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    error = static_cast<uint32_t>(r);
    return {};
  }
  Handle child(new Child);
  child->pid = pid;
  return child;
}

bool wait(Child& child, uint32_t timeout_ms) {
  if (reap(child, false)) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The pauses between polls grow 1, 2, 4, 8, then stay at 16 ms: a quick exit is noticed soon and
  // a long wait costs little.
  auto pause = std::chrono::milliseconds(1);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    if (reap(child, false)) return true;
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
  return false;
}

void terminate(Child& child) {
  if (reap(child, false)) return;
  kill(child.pid, SIGKILL);
  reap(child, true);
}

std::optional<int> exit_code(const Child& child) {
  if (!child.reaped) return {};
  if (WIFEXITED(child.status)) return WEXITSTATUS(child.status);
  // A child ended by a signal gets the shell's convention: SIGKILL (9) gives 137.
  return 128 + (WIFSIGNALED(child.status) ? WTERMSIG(child.status) : 0);
}

void* wait_object(const Child&) {
  return nullptr;
}

}  // namespace ChildProcess
