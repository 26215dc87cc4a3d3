#include "runtime/textfile.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/channelerrors.h"
#include "runtime/console.h"
#include "runtime/runstate.h"

namespace korvelt {

struct Channel {
  std::uint8_t number = 0;
  ChannelMode mode = ChannelMode::input;
  FileHandle handle = 0;
  std::string path;
  std::string name;  // as the program spells it, which a failure of its closing names
  std::array<std::uint8_t, kBufferBytes> buffer{};
  std::uint16_t bufferCount = 0;  // input: bytes the last read put into the buffer
  std::uint16_t bufferIndex = 0;  // input: the next byte to take; append: bytes waiting
  bool moreData = true;
  bool created = false;  // append: the file did not exist before this run made it
};

ChannelTable::ChannelTable() = default;
ChannelTable::~ChannelTable() = default;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kForbiddenInName = "*?\"+,:;<=>[]|";
// An `append` opening looks for an end marker this far from the end of the file only.
constexpr std::int64_t kEndMarkerReach = 128;
// How often an `append` opening goes back from a creation that found the file there.
constexpr int kOpeningAttempts = 8;

DosApi& dos() { return currentRun().dos; }

[[noreturn]] void raiseRefusal(ChannelCall call, DosReason reason, const CallSite& site) {
  raiseRunError(refusalCode(call, reason, dos().version()), site);
}

bool isAccessDenial(DosReason reason) {
  return refusalSeen(reason, dos().version()) == DosReason::accessDenied;
}

// --- the channel table ---

Channel* findChannel(int channelNumber) {
  if (channelNumber < 1 || channelNumber > kMaxChannel) return nullptr;
  return currentRun().channels.open[static_cast<std::size_t>(channelNumber)].get();
}

Channel& openedChannel(int channelNumber, const CallSite& site) {
  Channel* channel = findChannel(channelNumber);
  if (channel == nullptr) raiseRunError(ErrorCode::badFileNameOrNumber, site);
  return *channel;
}

bool isPathOpen(const std::string& path) {
  const auto& open = currentRun().channels.open;
  return std::any_of(open.begin(), open.end(), [&](const std::unique_ptr<Channel>& channel) {
    return channel != nullptr && channel->path == path;
  });
}

Channel& makeChannel(int channelNumber, ChannelMode mode, FileHandle handle, std::string path,
                     std::string name, const CallSite& site) {
  // No room raises 7; the file is closed first, since no channel will own its handle. So
  // does the system's memory running out for the record.
  std::unique_ptr<Channel> channel;
  try {
    channel = std::make_unique<Channel>();
  } catch (const std::bad_alloc&) {
    dos().closeFile(handle);
    throw;
  }
  if (!stringSpace().fits(kChannelRecordBytes)) dos().closeFile(handle);
  stringSpace().takeForChannel(kChannelRecordBytes, site);
  channel->number = static_cast<std::uint8_t>(channelNumber);
  channel->mode = mode;
  channel->handle = handle;
  channel->path = std::move(path);
  channel->name = std::move(name);
  auto& slot = currentRun().channels.open[static_cast<std::size_t>(channelNumber)];
  slot = std::move(channel);
  return *slot;
}

void freeChannel(Channel& channel) {
  stringSpace().give(kChannelRecordBytes);
  currentRun().channels.open[channel.number].reset();
}

// For a channel that failed: the failure being raised is the one reported, so the close's
// own answer is not looked at.
void abandonChannel(Channel& channel) {
  dos().closeFile(channel.handle);
  freeChannel(channel);
}

// --- bytes in ---

// The next byte, or none at the end of the data: the physical end or the first byte 26,
// which stays unread. Once the end is met the file is not read again.
std::optional<std::uint8_t> takeByte(Channel& channel, const CallSite& site) {
  if (!channel.moreData) return std::nullopt;
  if (channel.bufferIndex == channel.bufferCount) {
    DosResult<std::size_t> read = dos().readFile(channel.handle, channel.buffer);
    if (!read.ok()) raiseRefusal(ChannelCall::transfer, read.reason(), site);
    if (read.value() == 0) {
      channel.moreData = false;
      return std::nullopt;
    }
    channel.bufferCount = static_cast<std::uint16_t>(read.value());
    channel.bufferIndex = 0;
  }
  std::uint8_t byte = channel.buffer[channel.bufferIndex++];
  if (lineRole(byte) == ByteRole::endsData) {
    --channel.bufferIndex;
    channel.moreData = false;
    return std::nullopt;
  }
  return byte;
}

// Gives the byte taken last again at the next takeByte.
void putBackByte(Channel& channel) { --channel.bufferIndex; }

// After the byte that ended a line: the next byte is taken with it when it joins that line
// end, else given back; after an end that no byte can join, nothing more is read.
void takeRestOfLineEnd(Channel& channel, std::uint8_t ending, const CallSite& site) {
  if (!lineEndMayGoOn(ending)) return;
  std::optional<std::uint8_t> next = takeByte(channel, site);
  if (next && lineRole(*next, ending) != ByteRole::joinsLineEnd) putBackByte(channel);
}

// Collects the bytes of one line with the pool use readLine's contract pins down: a full
// piece is joined to the text so far only when one more byte of the line arrives.
class LineGatherer {
 public:
  explicit LineGatherer(const CallSite& site) : site_(site) { piece_.reserve(kLinePieceBytes); }

  void add(std::uint8_t byte) {
    if (piece_.size() == kLinePieceBytes) joinPiece();
    piece_.push_back(static_cast<char>(byte));
  }

  TextValue finish() {
    if (gathered_.empty()) return TextValue::fromBytes(piece_, site_);
    joinPiece();
    return std::move(gathered_);
  }

 private:
  // The old text lives on inside concat until the joined one has its room.
  void joinPiece() {
    gathered_ = concat(std::move(gathered_), std::string_view(piece_), site_);
    piece_.clear();
  }

  const CallSite& site_;
  TextValue gathered_;
  std::string piece_;
};

// --- bytes out ---

struct WriteFailure {
  ErrorCode code;
  bool partial;  // the system took some of the bytes: the disk is full
};

// Hands the waiting bytes to the system in one write.
std::optional<WriteFailure> writeWaiting(Channel& channel) {
  if (channel.bufferIndex == 0) return std::nullopt;
  std::span<const std::uint8_t> waiting(channel.buffer.data(), channel.bufferIndex);
  DosResult<std::size_t> written = dos().writeFile(channel.handle, waiting);
  if (!written.ok()) {
    return WriteFailure{refusalCode(ChannelCall::transfer, written.reason(), dos().version()),
                        false};
  }
  channel.bufferIndex = 0;
  if (written.value() < waiting.size()) return WriteFailure{ErrorCode::diskFull, true};
  return std::nullopt;
}

// The flush of a full buffer while lines are written. A refused write leaves the bytes
// waiting and the channel open; a partial one closes the channel first.
void flushChannel(Channel& channel, const CallSite& site) {
  std::optional<WriteFailure> failure = writeWaiting(channel);
  if (!failure) return;
  if (failure->partial) abandonChannel(channel);
  raiseRunError(failure->code, site);
}

void putBytes(Channel& channel, std::string_view bytes, const CallSite& site) {
  while (!bytes.empty()) {
    if (channel.bufferIndex == kBufferBytes) flushChannel(channel, site);
    std::size_t count = std::min(bytes.size(), kBufferBytes - channel.bufferIndex);
    std::copy_n(bytes.begin(), count, channel.buffer.begin() + channel.bufferIndex);
    channel.bufferIndex = static_cast<std::uint16_t>(channel.bufferIndex + count);
    bytes.remove_prefix(count);
  }
}

// Writes what waits and closes the file. The channel is freed whatever happens; gives the
// code of the first failure.
std::optional<ErrorCode> shutChannel(Channel& channel) {
  if (channel.mode == ChannelMode::append) {
    if (std::optional<WriteFailure> failure = writeWaiting(channel)) {
      abandonChannel(channel);
      return failure->code;
    }
  }
  DosResult<Done> closed = dos().closeFile(channel.handle);
  freeChannel(channel);
  if (closed.ok()) return std::nullopt;
  return refusalCode(ChannelCall::transfer, closed.reason(), dos().version());
}

// --- opening ---

void checkName(std::string_view name, const CallSite& site) {
  if (name.empty()) raiseRunError(ErrorCode::badFileNameOrNumber, site);
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || kForbiddenInName.find(c) != std::string_view::npos) {
      raiseRunError(ErrorCode::badFileName, site);
    }
  }
}

void checkNumber(int channelNumber, const CallSite& site) {
  if (channelNumber < 1 || channelNumber > kMaxChannel) {
    raiseRunError(ErrorCode::badFileNameOrNumber, site);
  }
  if (findChannel(channelNumber) != nullptr) raiseRunError(ErrorCode::fileAlreadyOpen, site);
}

std::string capitalised(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

FileHandle openForInput(const std::string& name, const CallSite& site) {
  DosResult<FileHandle> opened = dos().openFile(name, FileAccess::read);
  if (!opened.ok()) raiseRefusal(ChannelCall::openForInput, opened.reason(), site);
  return opened.value();
}

// A file that refuses read/write access is tried write-only, only to tell a sharing
// conflict from a read-only file or a directory: either way the opening fails.
[[noreturn]] void refuseAfterWriteOnlyTry(const std::string& name, const CallSite& site) {
  DosResult<FileHandle> writeOnly = dos().openFile(name, FileAccess::write);
  if (!writeOnly.ok()) raiseRefusal(ChannelCall::openWriteOnly, writeOnly.reason(), site);
  DosResult<Done> closed = dos().closeFile(writeOnly.value());
  if (!closed.ok()) raiseRefusal(ChannelCall::transfer, closed.reason(), site);
  raiseRunError(ErrorCode::pathFileAccessError, site);
}

// An `append` opening ends on a file opened or one this run made.
struct AppendOpening {
  FileHandle handle;
  bool created;
};

// A name that is missing is made anew; one that appears meanwhile (another run made it
// first) is opened as it stands, and meets that run's lock. A name that comes and goes on
// every try ends as a file held by another program would.
AppendOpening openForAppend(const std::string& name, const CallSite& site) {
  for (int attempt = 0; attempt < kOpeningAttempts; ++attempt) {
    DosResult<FileHandle> opened = dos().openFile(name, FileAccess::readWrite);
    if (opened.ok()) return AppendOpening{opened.value(), false};
    if (isAccessDenial(opened.reason())) refuseAfterWriteOnlyTry(name, site);
    if (opened.reason() != DosReason::fileNotFound) {
      raiseRefusal(ChannelCall::openForAppend, opened.reason(), site);
    }
    DosResult<FileHandle> created = dos().createFile(name);
    if (created.ok()) return AppendOpening{created.value(), true};
    if (created.reason() != DosReason::fileExists) {
      raiseRefusal(ChannelCall::create, created.reason(), site);
    }
  }
  raiseRunError(ErrorCode::permissionDenied, site);
}

std::int64_t seekChannel(Channel& channel, std::int64_t offset, SeekFrom from,
                         const CallSite& site) {
  DosResult<std::int64_t> moved = dos().seekFile(channel.handle, offset, from);
  if (!moved.ok()) raiseRefusal(ChannelCall::transfer, moved.reason(), site);
  return moved.value();
}

// Over the first byte 26 among the last 128 bytes, else at the end.
std::int64_t findWritePosition(Channel& channel, const CallSite& site) {
  std::int64_t size = seekChannel(channel, 0, SeekFrom::end, site);
  if (size == 0) return 0;
  std::int64_t offset = seekChannel(channel, std::max<std::int64_t>(0, size - kEndMarkerReach),
                                    SeekFrom::start, site);
  while (takeByte(channel, site)) ++offset;
  return offset;
}

// A failure here closes and frees the channel before it is raised.
void moveToWritePosition(Channel& channel, const CallSite& site) {
  try {
    seekChannel(channel, findWritePosition(channel, site), SeekFrom::start, site);
  } catch (const RunError&) {
    abandonChannel(channel);
    throw;
  }
  channel.bufferCount = 0;
  channel.bufferIndex = 0;
  channel.moreData = true;
}

}  // namespace

std::string resolvePath(std::string_view name, const CallSite& site) {
  DosResult<std::string> directory = dos().currentDirectory();
  if (!directory.ok()) raiseRefusal(ChannelCall::currentDirectory, directory.reason(), site);
  std::string path = directory.value();
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + capitalised(name);
}

void openChannel(TextArg name, int channelNumber, ChannelMode mode, const CallSite& site) {
  releaseHeldLine();
  checkName(name.view(), site);
  checkNumber(channelNumber, site);
  std::string path = resolvePath(name.view(), site);
  if (mode == ChannelMode::append && isPathOpen(path)) {
    raiseRunError(ErrorCode::fileAlreadyOpen, site);
  }
  // The system is asked for the name as the program spells it; it matches letter case as
  // its directories do.
  const std::string systemName(name.view());
  name.release();
  if (mode == ChannelMode::input) {
    makeChannel(channelNumber, mode, openForInput(systemName, site), std::move(path), systemName,
                site);
    return;
  }
  const AppendOpening opening = openForAppend(systemName, site);
  Channel& channel =
      makeChannel(channelNumber, mode, opening.handle, std::move(path), systemName, site);
  channel.created = opening.created;
  moveToWritePosition(channel, site);
}

TextValue readLine(int channelNumber, const CallSite& site) {
  Channel& channel = openedChannel(channelNumber, site);
  if (channel.mode != ChannelMode::input) raiseRunError(ErrorCode::inputPastEndOfFile, site);
  std::optional<std::uint8_t> byte = takeByte(channel, site);
  if (!byte) raiseRunError(ErrorCode::inputPastEndOfFile, site);
  LineGatherer line(site);
  // The first byte follows the start of the data or a line end taken whole.
  for (LineBytes<bool> before{}; byte;
       before = lineBytesOf(*byte), byte = takeByte(channel, site)) {
    switch (lineRole(*byte, before)) {
      case ByteRole::text:
        line.add(*byte);
        break;
      case ByteRole::endsLine:
        takeRestOfLineEnd(channel, *byte, site);
        return line.finish();
      case ByteRole::dropped:
      case ByteRole::joinsLineEnd:  // taken with the line end before it, never here
      case ByteRole::endsData:      // takeByte gives the end of the data for it
        break;
    }
  }
  return line.finish();
}

bool atEndOfFile(int channelNumber, const CallSite& site) {
  Channel& channel = openedChannel(channelNumber, site);
  if (channel.mode != ChannelMode::input) raiseRunError(ErrorCode::badFileMode, site);
  if (!channel.moreData || !takeByte(channel, site)) return true;
  putBackByte(channel);
  return false;
}

void writeLine(int channelNumber, TextArg text, const CallSite& site) {
  Channel& channel = openedChannel(channelNumber, site);
  if (channel.mode != ChannelMode::append) raiseRunError(ErrorCode::badFileMode, site);
  putBytes(channel, text.view(), site);
  putBytes(channel, kLineEnd, site);
  text.release();
}

void closeChannel(int channelNumber, const CallSite& site) {
  Channel* channel = findChannel(channelNumber);
  if (channel == nullptr) return;
  // Whichever operation closes the channel (closeAll too), the failure is on its file.
  const std::string file = channel->name;
  if (std::optional<ErrorCode> failure = shutChannel(*channel)) {
    raiseRunError(*failure, CallSite{site.offset, file});
  }
}

std::span<const std::uint8_t> viewBlock(int channelNumber, std::span<std::uint8_t> spare,
                                        const CallSite& site) {
  Channel& channel = openedChannel(channelNumber, site);
  if (channel.mode != ChannelMode::input) raiseRunError(ErrorCode::inputPastEndOfFile, site);
  const std::size_t most = spare.size() - std::min(spare.size(), kViewSlack);
  if (!channel.moreData || most == 0) return {};
  if (channel.bufferIndex < channel.bufferCount) {
    const std::size_t count =
        std::min<std::size_t>(most, channel.bufferCount - channel.bufferIndex);
    std::copy_n(channel.buffer.begin() + channel.bufferIndex, count, spare.begin());
    // The slack is read too; it is given a value, though none that means anything.
    std::fill_n(spare.begin() + static_cast<std::ptrdiff_t>(count), kViewSlack, 0);
    channel.bufferIndex = static_cast<std::uint16_t>(channel.bufferIndex + count);
    return spare.first(count);
  }
  DosResult<std::span<const std::uint8_t>> view = dos().viewFile(channel.handle, most);
  if (!view.ok()) raiseRefusal(ChannelCall::transfer, view.reason(), site);
  if (view.value().empty()) channel.moreData = false;
  return view.value();
}

void endInputData(int channelNumber) {
  if (Channel* channel = findChannel(channelNumber)) channel->moreData = false;
}

namespace {

// The join of `piece` bytes onto the `gathered` bytes of a line, as concat raises for it.
std::optional<ErrorCode> pieceJoinFailure(std::size_t gathered, std::size_t piece,
                                          std::size_t available) {
  const std::optional<std::size_t> room = gatheredJoinRequest(gathered, piece);
  if (!room) return ErrorCode::illegalFunctionCall;
  if (*room > available) return ErrorCode::outOfStringSpace;
  return std::nullopt;
}

// The joins made once `gathered` bytes are in: one each time a byte arrives for a full piece.
std::size_t joinsMade(std::size_t gathered) {
  return gathered == 0 ? 0 : (gathered - 1) / kLinePieceBytes;
}

// Join j of a line joins a full piece onto the 255(j-1) bytes gathered before it.
std::optional<ErrorCode> piecesFailure(std::size_t joins, std::size_t available) {
  for (std::size_t join = 1; join <= joins; ++join) {
    const std::size_t gathered = (join - 1) * kLinePieceBytes;
    if (std::optional<ErrorCode> failure = pieceJoinFailure(gathered, kLinePieceBytes, available)) {
      return failure;
    }
  }
  return std::nullopt;
}

}  // namespace

// At the line end the last piece is joined to the rest; a line with no join before is made
// from its one piece.
std::optional<ErrorCode> lineGatheringFailure(std::size_t length, std::size_t available) {
  const std::size_t joins = joinsMade(length);
  if (std::optional<ErrorCode> failure = piecesFailure(joins, available)) return failure;
  if (joins == 0) {
    if (fromBytesRequest(length) > available) return ErrorCode::outOfStringSpace;
    return std::nullopt;
  }
  const std::size_t before = joins * kLinePieceBytes;
  return pieceJoinFailure(before, length - before, available);
}

std::optional<ErrorCode> lineGatheringFailureSoFar(std::size_t gathered, std::size_t available) {
  return piecesFailure(joinsMade(gathered), available);
}

// Stops at the first failure, with that channel closed and freed already; the error stop
// that follows calls it again for the channels still open.
void closeAll(const CallSite& site) {
  for (int channelNumber = 1; channelNumber <= kMaxChannel; ++channelNumber) {
    closeChannel(channelNumber, site);
  }
}

}  // namespace korvelt
