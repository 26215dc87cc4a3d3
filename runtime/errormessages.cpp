/*
 * Gives each run-time error code its fixed wording, which the error stop puts into its report
 * line: divisionByZero at offset 0042h reads "Division by zero in module KORVELT  at address
 * 1F3A:0042". The views point at string literals, so they stay valid for the whole run and nothing
 * is allocated, which matters when the failure reported is lack of memory.
 */
#include "runtime/runerror.h"

namespace korvelt {

// The switch has no default, so a compiler that checks enum switches can point out a code added
// without a text.
std::string_view errorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::illegalFunctionCall:
      return "Illegal function call";
    case ErrorCode::overflow:
      return "Overflow";
    case ErrorCode::outOfMemory:
      return "Out of memory";
    case ErrorCode::divisionByZero:
      return "Division by zero";
    case ErrorCode::typeMismatch:
      return "Type mismatch";
    case ErrorCode::outOfStringSpace:
      return "Out of string space";
    case ErrorCode::stringFormulaTooComplex:
      return "String formula too complex";
    case ErrorCode::deviceFault:
      return "Device fault";
    case ErrorCode::badFileNameOrNumber:
      return "Bad file name or number";
    case ErrorCode::fileNotFound:
      return "File not found";
    case ErrorCode::badFileMode:
      return "Bad file mode";
    case ErrorCode::fileAlreadyOpen:
      return "File already open";
    case ErrorCode::deviceIoError:
      return "Device I/O error";
    case ErrorCode::diskFull:
      return "Disk full";
    case ErrorCode::inputPastEndOfFile:
      return "Input past end of file";
    case ErrorCode::badFileName:
      return "Bad file name";
    case ErrorCode::tooManyFiles:
      return "Too many files";
    case ErrorCode::deviceUnavailable:
      return "Device unavailable";
    case ErrorCode::permissionDenied:
      return "Permission denied";
    case ErrorCode::diskNotReady:
      return "Disk not ready";
    case ErrorCode::diskMediaError:
      return "Disk-media error";
    case ErrorCode::pathFileAccessError:
      return "Path/File access error";
    case ErrorCode::pathNotFound:
      return "Path not found";
  }
  // Reached only by a value that no case names, so a report still has words in it.
  return "Unprintable error";
}

}  // namespace korvelt
