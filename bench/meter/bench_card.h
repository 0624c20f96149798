// The benchmark's own card: a txvvd from beside this program on a socket in `folder`, which
// this process (and nothing else) reaches through VEXA_CARD. It ends with the object.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class BenchCard {
 public:
  BenchCard(const std::string& folder, const std::vector<std::string>& options);
  ~BenchCard();
  BenchCard(const BenchCard&) = delete;
  BenchCard& operator=(const BenchCard&) = delete;

  bool started() const { return pid_ > 0; }
  // Why it did not start, its own messages included.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};
