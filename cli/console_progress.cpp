/*
 * Draws a 40-column progress bar with a tenth-of-a-percent figure on standard error, rewriting one
 * line in place with a carriage return. SetRange restarts the position and the timer, each
 * SetPosition redraws through Draw when enabled, and Clear erases the line before other output.
 * Nothing shows for the first half second or while the permille is unchanged.
 */
#include "cli/console_progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ConsoleProgress::ConsoleProgress(bool wanted)
    : enabled_(wanted && isatty(STDERR_FILENO) != 0), started_(Now()) {}

ConsoleProgress::~ConsoleProgress() { Clear(); }

void ConsoleProgress::SetRange(uint64_t upper) {
  range_ = upper;
  position_ = 0;
  last_permille_ = -1;
  started_ = Now();
}

void ConsoleProgress::SetPosition(uint64_t position) {
  position_ = position;
  if (enabled_) Draw();
}

void ConsoleProgress::Draw() {
  if (range_ == 0) return;
  const int permille = static_cast<int>(std::min(position_, range_) * 1000 / range_);
  // A position is set for every row: draw only when the bar moves.
  if (permille == last_permille_) return;
  if (!drawn_ && Now() - started_ < 0.5) return;
  last_permille_ = permille;
  constexpr int kWidth = 40;
  // For example, permille 250 fills 10 of the 40 columns and prints " 25.0%".
  const int filled = permille * kWidth / 1000;
  std::fprintf(stderr, "\r[%.*s%*s] %3d.%d%%", filled, "########################################",
               kWidth - filled, "", permille / 10, permille % 10);
  std::fflush(stderr);
  drawn_ = true;
}

void ConsoleProgress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
  last_permille_ = -1;
}
