// The exit statuses of quorlex-cli, chosen here for every command:
//   0  read (and written) whole
//   1  the file, the object or the output cannot be had
//   2  a wrong command line
//   3  read, with damage: what could be read was given; the damaged pages are
//      named on standard error, one line each
#pragma once

#include "catalog/damage_report.h"

inline constexpr int kExitDone = 0;
inline constexpr int kExitUnavailable = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitReadWithDamage = 3;

// The status of a command that did its work: kExitDone for a clean read; else it
// writes one line per damaged page and a closing line ("The read met damage: N
// pages could not be read.") to standard error and gives kExitReadWithDamage.
int FinishRead(const DamageReport& damage);
