// The exception handler's reporting thread, which writes the report of a
// thread that has too little stack left to write its own. Windows only; for
// the handler's own files.
#pragma once

#include <windows.h>

// Writes the report of an exception raised on faultingThread, as this
// thread's report; written is set once the file is closed, before the box
// is shown. Defined with the handler.
void exceptWriteHandedReport(EXCEPTION_POINTERS* info, DWORD faultingThread, HANDLE written);

// Starts the reporting thread; false when it runs already or cannot start.
bool exceptReporterStart();
// Stops it: no report is handed over after this. A report still being
// written keeps it until done.
void exceptReporterStop();
// Hands a copy of the exception over and waits for its report (within the
// hand-over bounds) when this thread has too little stack left to write it;
// false when this thread writes it itself. After a stack overflow the
// process ends here, also when there is no reporter to hand it to.
bool exceptReportHandedOver(EXCEPTION_POINTERS* info);
