#pragma once
// The line that an error stop adds on standard error for a run that nobody watches (a cron
// job, a job log): one for each report line, naming what the report line does not, the file
// and the board directory, unless standard error is the terminal standard output is on.

#include <string>
#include <string_view>

#include "runtime/runerror.h"

namespace korvelt {

class DosApi;

// "korvelt: activity.log: File not found (status 53) in /srv/bbs/node1" and a line feed; no
// file part where no file is involved, no directory part where it cannot be told. Control
// bytes of the file and the directory are shown as \xHH.
std::string diagnosticLine(const RunError& error, std::string_view directory);

// Writes the line of `error` to standard error, unless that is the terminal of standard
// output; a failure to write it, or to find the memory for it, changes nothing.
void writeDiagnosticLine(DosApi& dos, const RunError& error);

}  // namespace korvelt
