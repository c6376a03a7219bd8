#include "viewer/session_state.h"

#include "catalog/sqlite_base.h"

SessionState::SessionState() = default;

SessionState::~SessionState() {
  // The parser may still refer to the byte source while it is destroyed.
  Parser.reset();
  Evidence.Clear();  // refers to the log inside the byte source
  ByteSource.reset();
}
