/*
 * Keeps the strings of a run within a fixed budget: operations make owned byte strings, and a
 * counter in the current run records the room they hold and how many results are still temporary.
 * An operation that makes a new value claims a place and room through claimResult, builds the
 * bytes, then wraps them with claimed, which takes nothing itself. Releasing, destroying or
 * consuming a value gives its charge back, worked out again from its length, so the bytes of a
 * live value must not change length without the counter being adjusted.
 */
#include "runtime/textvalue.h"

#include <cassert>
#include <utility>

#include "runtime/runstate.h"

namespace korvelt {

StringSpace& stringSpace() { return currentRun().strings; }

// --- StringSpace ---

void StringSpace::take(std::size_t bytes, const CallSite& site) {
  if (!fits(bytes)) raiseRunError(ErrorCode::outOfStringSpace, site);
  used_ += bytes;
}

void StringSpace::takeForChannel(std::size_t bytes, const CallSite& site) {
  if (!fits(bytes)) raiseRunError(ErrorCode::outOfMemory, site);
  used_ += bytes;
}

void StringSpace::give(std::size_t bytes) {
  assert(bytes <= used_);
  used_ -= bytes;
}

void StringSpace::addTemporary(const CallSite& site) {
  if (temporaries_ == kMaxTemporaries) raiseRunError(ErrorCode::stringFormulaTooComplex, site);
  ++temporaries_;
}

void StringSpace::dropTemporary() {
  assert(temporaries_ > 0);
  --temporaries_;
}

namespace {

// Claims the place of a new result and the room its operation requests, both or neither.
void claimResult(std::size_t room, const CallSite& site) {
  StringSpace& pool = stringSpace();
  // The place comes first, so with 20 temporaries alive even a result that needs no room raises
  // 16. The fit is tested here, not left to take, because the place just claimed must be dropped
  // before the error is raised.
  pool.addTemporary(site);
  if (!pool.fits(room)) {
    pool.dropTemporary();
    raiseRunError(ErrorCode::outOfStringSpace, site);
  }
  pool.take(room, site);
}

}  // namespace

// --- TextValue ---

TextValue::TextValue(TextValue&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})), temporary_(std::exchange(other.temporary_, false)) {}

TextValue& TextValue::operator=(TextValue&& other) noexcept {
  if (this != &other) {
    // The old content's room and place go back before the new ones arrive. The source ends empty
    // and not temporary, so its destructor gives nothing back. Without the self-check, release
    // would destroy the very bytes being moved.
    release();
    bytes_ = std::exchange(other.bytes_, {});
    temporary_ = std::exchange(other.temporary_, false);
  }
  return *this;
}

void TextValue::release() {
  if (!bytes_.empty()) {
    stringSpace().give(StringSpace::chargeFor(bytes_.size()));
    std::string().swap(bytes_);
  }
  // Outside the test above because an empty result, such as a concat of two empty texts, holds no
  // room but still has a place to give back.
  becomeVariable();
}

std::string TextValue::surrender() {
  if (!bytes_.empty()) stringSpace().give(StringSpace::chargeFor(bytes_.size()));
  becomeVariable();
  return std::exchange(bytes_, {});
}

void TextValue::becomeVariable() {
  if (temporary_) {
    stringSpace().dropTemporary();
    temporary_ = false;
  }
}

std::span<const std::uint8_t> TextValue::bytes() const {
  return {reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
}

TextValue TextValue::claimed(std::string bytes, [[maybe_unused]] std::size_t room) {
  // Released, the value gives back what a value of its length holds: what was requested.
  assert(room == StringSpace::chargeFor(bytes.size()));
  TextValue value;
  value.bytes_ = std::move(bytes);
  value.temporary_ = true;
  return value;
}

TextValue TextValue::fromBytes(std::string_view bytes, const CallSite& site) {
  assert(bytes.size() <= kMaxTextLength);
  const std::size_t room = fromBytesRequest(bytes.size());
  claimResult(room, site);
  return claimed(std::string(bytes), room);
}

TextValue TextValue::fromBytes(std::span<const std::uint8_t> bytes, const CallSite& site) {
  return fromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   site);
}

// --- TextArg ---

// Only a temporary is taken over; a variable stays where it is, in its owner's hands.
TextArg::TextArg(TextValue&& value) {
  if (value.isTemporary()) {
    owned_ = std::move(value);
    // Taken from owned_ after the move: a short string may keep its bytes inside the string
    // object, so a view of value could point at the emptied source.
    bytes_ = owned_.view();
  } else {
    bytes_ = value.view();
  }
}

std::string TextArg::takeBytes() {
  bytes_ = {};
  return owned_.surrender();
}

// --- operations ---

void assign(TextValue& variable, TextArg value, const CallSite& site) {
  if (value.consumed()) {
    variable = std::move(value.owned_);
  } else {
    StringSpace& pool = stringSpace();
    // Replacing 5 bytes by 12 needs 14 free bytes although the total grows by only 6, as the old 8
    // are given back afterwards. Because take comes first, its error finds the variable untouched.
    pool.take(copyRequest(value.length()), site);
    pool.give(StringSpace::chargeFor(variable.length()));
    // The variable's own buffer is reused; a value assigned to itself is already there.
    if (value.view().data() != variable.bytes_.data()) variable.bytes_.assign(value.view());
  }
  variable.becomeVariable();
}

TextValue concat(TextArg a, TextArg b, const CallSite& site) {
  const std::optional<std::size_t> room = concatRequest(a.length(), b.length());
  if (!room) raiseRunError(ErrorCode::illegalFunctionCall, site);
  claimResult(*room, site);
  const std::size_t length = a.length() + b.length();
  // A consumed first text lends its buffer to the result, so joining piece after piece
  // onto a growing line copies each piece once.
  std::string joined;
  if (a.consumed()) {
    // Gives the first text's room and place back at once, which must wait until claimResult has
    // succeeded; a.view() is empty from here on.
    joined = a.takeBytes();
  } else {
    joined.reserve(length);
    joined.assign(a.view());
  }
  joined.append(b.view());
  a.release();
  b.release();
  return TextValue::claimed(std::move(joined), *room);
}

std::int16_t findText(TextArg text, TextArg pattern) {
  std::int16_t position = 0;
  // find reports index 0 for an empty pattern even in an empty text, which would become position
  // 1, so an empty text is kept away from it.
  if (!text.view().empty()) {
    const std::size_t found = text.view().find(pattern.view());
    if (found != std::string_view::npos) position = static_cast<std::int16_t>(found + 1);
  }
  text.release();
  pattern.release();
  return position;
}

TextValue substring(TextArg text, std::int16_t start, std::int16_t length, const CallSite& site) {
  if (length < 0 || start < 1) raiseRunError(ErrorCode::illegalFunctionCall, site);
  const auto first = static_cast<std::size_t>(start);
  const auto most = static_cast<std::size_t>(length);
  const std::size_t room = substringRequest(text.length(), first, most);
  claimResult(room, site);
  const std::size_t partLength = substringLength(text.length(), first, most);
  std::string part(partLength == 0 ? std::string_view()
                                   : text.view().substr(first - 1, partLength));
  text.release();
  return TextValue::claimed(std::move(part), room);
}

TextValue charFromCode(std::int16_t code, const CallSite& site) {
  if (code < 0 || code > 255) raiseRunError(ErrorCode::illegalFunctionCall, site);
  const std::size_t room = charFromCodeRequest();
  claimResult(room, site);
  return TextValue::claimed(std::string(1, static_cast<char>(code)), room);
}

TextValue repeatChar(std::int16_t count, TextArg source, const CallSite& site) {
  if (source.length() == 0) raiseRunError(ErrorCode::illegalFunctionCall, site);
  // Read before the release, which empties the view. Going through uint8_t keeps bytes above 127
  // positive: 0xEC becomes 236, which passes the code check, not -20.
  const auto byte = static_cast<std::uint8_t>(source.view().front());
  source.release();
  return repeatChar(count, static_cast<std::int16_t>(byte), site);
}

TextValue repeatChar(std::int16_t count, std::int16_t code, const CallSite& site) {
  if (count < 0 || code < 0 || code > 255) raiseRunError(ErrorCode::illegalFunctionCall, site);
  const auto length = static_cast<std::size_t>(count);
  const std::size_t room = repeatCharRequest(length);
  claimResult(room, site);
  return TextValue::claimed(std::string(length, static_cast<char>(code)), room);
}

}  // namespace korvelt
