#include "viewer/session_steps.h"

// The steps are filled in with the session controller.
void PrepareOpen(View&, ProcessState&, const FileSettings&) {}
void RunParseWorker(View&, ProcessState&) {}
void PrepareLoad(View&, ProcessState&, TreeItem) {}
void RunRowsWorker(View&, ProcessState&) {}
