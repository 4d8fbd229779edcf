// The reason of the last failed file operation of this thread, which
// FileFailureReason reports.
#pragma once

namespace bootlume {

// The system's text for an errno value, starting in lower case.
void RecordFileFailure(int error);
// A reason of our own, worded to follow the file's name ("is empty").
void RecordFileFailure(const char* reason);

}  // namespace bootlume
