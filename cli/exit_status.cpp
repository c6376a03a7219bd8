/*
 * Turns the monitor's damage report into the exit status, naming each damaged page first.
 */
#include "cli/exit_status.h"

#include "cli/command_session.h"

int FinishRead(const DamageReport& damage) {
  if (!damage.met()) return kExitDone;
  for (const DamagedPage& page : damage.pages()) PrintError(platform::Utf16ToUtf8(page.what));
  PrintError(platform::Utf16ToUtf8(damage.ClosingText(u"The read")));
  return kExitReadWithDamage;
}
