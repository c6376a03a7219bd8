// The window's presenter of the findings of one operation: the first finding of a
// box group shows its box (session/finding_messages.h says which), the repeats go
// to the log with where they were met.
#pragma once

#include <set>

#include "catalog/findings.h"
#include "session/finding_messages.h"
#include "viewer/host.h"

class FindingPresenter {
 public:
  explicit FindingPresenter(Host& host) : host_(host) {}

  // Starts a new operation: every message may show its box once again.
  void BeginOperation() { shown_.clear(); }

  void Present(const Finding& finding);

 private:
  Host& host_;
  std::set<int> shown_;  // box groups shown in this operation
};
