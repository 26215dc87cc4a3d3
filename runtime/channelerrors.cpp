#include "runtime/channelerrors.h"

#include <optional>

namespace korvelt {

namespace {

// Sharing and lock violations first, then the critical errors in the order the critical
// error handler tests them.
std::optional<ErrorCode> codeWhateverTheCall(DosReason seen) {
  switch (seen) {
    case DosReason::sharingViolation:
    case DosReason::lockViolation:
    case DosReason::writeProtected:
      return ErrorCode::permissionDenied;
    case DosReason::diskFull:
      return ErrorCode::diskFull;
    case DosReason::noSuchUnit:
      return ErrorCode::deviceUnavailable;
    case DosReason::writeFault:
      return ErrorCode::deviceFault;
    case DosReason::driveNotReady:
      return ErrorCode::diskNotReady;
    case DosReason::unknownMedia:
      return ErrorCode::diskMediaError;
    case DosReason::deviceFailure:
      return ErrorCode::deviceIoError;
    default:
      // Empty means that the reason has no fixed code and refusalCode must go by the call.
      return std::nullopt;
  }
}

ErrorCode inputOpeningCode(DosReason seen) {
  if (seen == DosReason::pathNotFound) return ErrorCode::pathNotFound;
  if (seen == DosReason::accessDenied) return ErrorCode::pathFileAccessError;
  // Every reason still unsettled ends here, not just fileNotFound.
  return ErrorCode::fileNotFound;
}

// A directory that is full refuses the entry with access denied and extended error 52h;
// below DOS 3 every access denial of a creation is taken for that.
ErrorCode creationCode(DosReason seen, DosVersion version) {
  if (seen == DosReason::directoryFull) return ErrorCode::tooManyFiles;
  if (seen == DosReason::accessDenied) {
    // On major version 2 a lock violation also gives tooManyFiles, since refusalSeen has already
    // made it accessDenied.
    return version.major < 3 ? ErrorCode::tooManyFiles : ErrorCode::pathFileAccessError;
  }
  if (seen == DosReason::fileNotFound) return ErrorCode::fileNotFound;
  return ErrorCode::pathFileAccessError;
}

}  // namespace

DosReason refusalSeen(DosReason reason, DosVersion version) {
  bool sharing = reason == DosReason::sharingViolation || reason == DosReason::lockViolation;
  return sharing && version.major < 3 ? DosReason::accessDenied : reason;
}

ErrorCode refusalCode(ChannelCall call, DosReason reason, DosVersion version) {
  if (call == ChannelCall::currentDirectory) return ErrorCode::deviceUnavailable;
  DosReason seen = refusalSeen(reason, version);
  if (std::optional<ErrorCode> code = codeWhateverTheCall(seen)) return *code;
  switch (call) {
    case ChannelCall::openForInput:
      return inputOpeningCode(seen);
    case ChannelCall::openForAppend:
      return seen == DosReason::pathNotFound ? ErrorCode::pathNotFound
                                             : ErrorCode::pathFileAccessError;
    case ChannelCall::create:
      return creationCode(seen, version);
    default:
      return ErrorCode::pathFileAccessError;
  }
}

}  // namespace korvelt
