#pragma once

// A file-size limit (RLIMIT_FSIZE, a disk quota) would end the process with
// SIGXFSZ at the first write past it, with nothing told and a log line cut.
// Ignored, such a write fails with EFBIG and takes the full-disk path: an
// alert, an event-log line, and the records go on when space returns.
// Called once at start-up, before any thread writes a file.
void IgnoreFileSizeSignal();
