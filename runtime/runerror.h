#pragma once
// Failures of the run, the start-up that surrounds the program's own logic, the error stop and
// the normal end. Every service either succeeds or raises a RunError; only startUp catches one,
// to run the error stop. The exit status is 0 after a normal end and the code of the first
// RunError after an error stop.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace korvelt {

class DosApi;

// The location of a failing operation of the program: the second number of the report's
// address. Every service that can fail takes the row of the operation that calls it (the
// program's table is tally/failingoperations.h), so a location stays put when code moves.
struct CallSite {
  std::uint16_t offset;
  // The file the operation is on, as the program names it; none where no file is involved.
  std::string_view file = {};
};

// The codes the services can raise.
enum class ErrorCode : std::uint16_t {
  illegalFunctionCall = 5,
  overflow = 6,
  outOfMemory = 7,
  divisionByZero = 11,
  typeMismatch = 13,
  outOfStringSpace = 14,
  stringFormulaTooComplex = 16,
  deviceFault = 25,
  badFileNameOrNumber = 52,
  fileNotFound = 53,
  badFileMode = 54,
  fileAlreadyOpen = 55,
  deviceIoError = 57,
  diskFull = 61,
  inputPastEndOfFile = 62,
  badFileName = 64,
  tooManyFiles = 67,
  deviceUnavailable = 68,
  permissionDenied = 70,
  diskNotReady = 71,
  diskMediaError = 72,
  pathFileAccessError = 75,
  pathNotFound = 76,
};

// The message the error stop shows for a code.
std::string_view errorMessage(ErrorCode code);

class RunError : public std::exception {
 public:
  // `file` is copied into the error (cut to kFileBytes), so that raising one allocates nothing.
  RunError(ErrorCode code, std::uint16_t offset, std::string_view file = {});
  ErrorCode code() const { return code_; }
  std::uint16_t offset() const { return offset_; }
  // The file of the failing operation, as the program names it; "" where none is involved.
  std::string_view file() const { return {file_.data(), fileSize_}; }
  const char* what() const noexcept override { return "RunError"; }

  static constexpr std::size_t kFileBytes = 15;

 private:
  ErrorCode code_;
  std::uint16_t offset_;
  std::array<char, kFileBytes> file_{};
  std::uint8_t fileSize_ = 0;
};

// Raises the RunError of `code` at the location of the operation `site`, on its file.
[[noreturn]] void raiseRunError(ErrorCode code, const CallSite& site);

// A list of failing operations is written once, as rows `row(space, name, offset...)`, and
// expanded twice: into the constants space::name (by this macro) and into a table of them.
#define KORVELT_DEFINE_CALL_SITE(space, name, ...) \
  namespace space {                                \
  inline constexpr CallSite name{__VA_ARGS__};     \
  }

// The failing operations of the run's own ends, endsites::...; the program's table lists them
// with its own. normalEndClose: the normal end closes what is still open. startUpFailureClose:
// start-up refuses an old system, and nothing is open yet. systemMemory: the system's own
// memory ran out (7) anywhere in the run; where is not known when the start-up catches it, so
// it has a location of its own.
// clang-format off: one row a line
#define KORVELT_END_SITES(row)                \
  row(endsites, normalEndClose, 0x0F10)      \
  row(endsites, startUpFailureClose, 0x0F20) \
  row(endsites, systemMemory, 0x0F30)
// clang-format on

KORVELT_END_SITES(KORVELT_DEFINE_CALL_SITE)

// The program's own logic, which startUp calls once the services are ready.
using ProgramEntry = void (*)();

// Prepares the services over `dos`, runs `program` and ends the run: normally when it
// returns, through the error stop when it raises a RunError. Gives the exit status.
int startUp(DosApi& dos, ProgramEntry program);

// The status a start-up failure (a system too old) exits with; no RunError has that code.
inline constexpr int kStartUpFailureStatus = 1;

// The two ends of a run. Each closes every channel, gives back what start-up took over and
// hands the exit status to the system: 0 for the normal end, the code of the first RunError
// for the error stop, which first reports the failure (and waits for a key on the console).
int normalEnd();
int errorStop(const RunError& error);

// The line the error stop writes for `error`, line ends included: the message, the module
// and the address, the program's segment and the operation's offset.
std::string reportLine(const RunError& error);

}  // namespace korvelt
