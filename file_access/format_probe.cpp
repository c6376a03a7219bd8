#include "file_access/format_probe.h"

// Filled in by the probe's implementation.
