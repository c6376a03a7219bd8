// A progress bar on standard error, drawn only when standard error is a terminal
// and only once the work has taken more than a moment, so that short runs and
// redirected output stay free of it.
#pragma once

#include <cstdint>

class ConsoleProgress {
 public:
  // `wanted`: the command shows a bar at all (it is then drawn on a terminal only).
  explicit ConsoleProgress(bool wanted);
  ~ConsoleProgress();
  ConsoleProgress(const ConsoleProgress&) = delete;
  ConsoleProgress& operator=(const ConsoleProgress&) = delete;

  // A new range starts the bar afresh, at 0.
  void SetRange(uint64_t upper);
  void SetPosition(uint64_t position);
  // Removes the bar from the screen, before a line is written to standard error
  // or when the work is done; the next position draws it again.
  void Clear();

 private:
  void Draw();

  bool enabled_;
  bool drawn_ = false;
  uint64_t range_ = 0;
  uint64_t position_ = 0;
  int last_permille_ = -1;
  double started_ = 0;
};
