/*
 * Starts a txvvd found beside this executable, serving a socket inside the given folder, with its
 * standard output and errors going to txvvd.log there, and waits until the log says it is serving.
 * The environment is set so that this process opens the device through that socket. The destructor
 * terminates and reaps the daemon only when it started.
 */
#include "bench_card.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace {

std::string contents(const std::string& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
  }
  return text;
}

}  // namespace

BenchCard::BenchCard(const std::string& folder, const std::vector<std::string>& options) {
  char self[PATH_MAX] = {};
  // readlink adds no terminator, so only the returned length is used; on failure the path is empty
  // and the daemon is sought as a bare "txvvd".
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string txvvd =
      (std::filesystem::path(std::string(self, length > 0 ? size_t(length) : 0)).parent_path() /
       "txvvd")
          .string();
  std::string socket = folder + "/card";
  setenv("VEXA_CARD", socket.c_str(), 1);
  // Had this card died, opening the device fails instead of starting a default one here.
  setenv("VEXA_TXVVD", (folder + "/no-txvvd").c_str(), 1);

  std::vector<std::string> argv = {txvvd, "--socket", socket};
  argv.insert(argv.end(), options.begin(), options.end());
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::string log = folder + "/txvvd.log";
  // When the log cannot be opened, the daemon writes to this process's own outputs.
  int logFd = open(log.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (logFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  }
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, txvvd.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (logFd >= 0) close(logFd);
  if (spawned != 0) {
    error_ = "cannot start " + txvvd + ": " + strerror(spawned);
    return;
  }
  // Ready once it says it serves (it listens by then), failed once it ends.
  for (int waited = 0; waited < 20000; waited += 10) {
    std::string text = contents(log);
    if (text.find("serving") != std::string::npos) {
      pid_ = pid;
      return;
    }
    int status;
    // A daemon that has already ended is reaped here, and its log becomes the error text.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      error_ = "it did not start: " + text;
      return;
    }
    usleep(10000);
  }
  // On a timeout the daemon is killed and reaped, so no child is left behind.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "it did not start within 20 s: " + contents(log);
}

BenchCard::~BenchCard() {
  // In every failed case the child has already been reaped, or was never spawned.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
