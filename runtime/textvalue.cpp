#include "runtime/textvalue.h"

#include <algorithm>

#include "runtime/runstate.h"

namespace korvelt {

StringSpace& stringSpace() { return currentRun().strings; }

void StringSpace::take(std::size_t bytes, const CallSite& site) {
  if (!fits(bytes)) raiseRunError(ErrorCode::outOfStringSpace, site);
  used_ += bytes;
}

void StringSpace::takeForChannel(std::size_t bytes, const CallSite& site) {
  if (!fits(bytes)) raiseRunError(ErrorCode::outOfMemory, site);
  used_ += bytes;
}

void StringSpace::addTemporary(const CallSite& site) {
  if (temporaries_ == kMaxTemporaries) raiseRunError(ErrorCode::stringFormulaTooComplex, site);
  ++temporaries_;
}

// --- TextValue ---

TextValue::TextValue(std::string bytes, bool temporary) : bytes_(std::move(bytes)), temporary_(temporary) {}

TextValue::TextValue(TextValue&& other) noexcept
    : bytes_(std::move(other.bytes_)), temporary_(other.temporary_) {
  other.bytes_.clear();
  other.temporary_ = false;
}

TextValue& TextValue::operator=(TextValue&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::move(other.bytes_);
    temporary_ = other.temporary_;
    other.bytes_.clear();
    other.temporary_ = false;
  }
  return *this;
}

void TextValue::release() {
  if (!bytes_.empty()) {
    stringSpace().give(StringSpace::chargeFor(bytes_.size()));
    bytes_.clear();
    bytes_.shrink_to_fit();
  }
  if (temporary_) {
    stringSpace().dropTemporary();
    temporary_ = false;
  }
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

TextValue TextValue::fromBytes(std::string_view bytes, const CallSite& site) {
  StringSpace& pool = stringSpace();
  pool.addTemporary(site);
  if (!pool.fits(StringSpace::chargeFor(bytes.size()))) {
    pool.dropTemporary();
    raiseRunError(ErrorCode::outOfStringSpace, site);
  }
  pool.take(StringSpace::chargeFor(bytes.size()), site);
  return TextValue(std::string(bytes), true);
}

TextValue TextValue::fromBytes(std::span<const std::uint8_t> bytes, const CallSite& site) {
  return fromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   site);
}

// --- operations ---

void assign(TextValue& variable, TextArg value, const CallSite& site) {
  if (value.consumed()) {
    variable = std::move(value.owned_);
  } else {
    TextValue copy = TextValue::fromBytes(value.view(), site);
    variable = std::move(copy);
  }
  variable.becomeVariable();
}

TextValue concat(TextArg a, TextArg b, const CallSite& site) {
  if (a.length() + b.length() > kMaxTextLength) {
    raiseRunError(ErrorCode::illegalFunctionCall, site);
  }
  std::string joined;
  joined.reserve(a.length() + b.length());
  joined.append(a.view()).append(b.view());
  TextValue result = TextValue::fromBytes(joined, site);
  a.release();
  b.release();
  return result;
}

std::int16_t findText(TextArg text, TextArg pattern) {
  std::int16_t position = 0;
  if (!text.view().empty()) {
    std::size_t found = text.view().find(pattern.view());
    if (found != std::string_view::npos) position = static_cast<std::int16_t>(found + 1);
  }
  text.release();
  pattern.release();
  return position;
}

TextValue substring(TextArg text, std::int16_t start, std::int16_t length, const CallSite& site) {
  if (length < 0 || start < 1) raiseRunError(ErrorCode::illegalFunctionCall, site);
  TextValue result;
  auto first = static_cast<std::size_t>(start);
  if (length > 0 && first <= text.length()) {
    result = TextValue::fromBytes(
        text.view().substr(first - 1, static_cast<std::size_t>(length)), site);
  }
  text.release();
  return result;
}

TextValue charFromCode(std::int16_t code, const CallSite& site) {
  if (code < 0 || code > 255) raiseRunError(ErrorCode::illegalFunctionCall, site);
  const char byte = static_cast<char>(code);
  return TextValue::fromBytes(std::string_view(&byte, 1), site);
}

TextValue repeatChar(std::int16_t count, TextArg source, const CallSite& site) {
  if (source.length() == 0) raiseRunError(ErrorCode::illegalFunctionCall, site);
  const auto byte = static_cast<std::uint8_t>(source.view()[0]);
  source.release();
  return repeatChar(count, static_cast<std::int16_t>(byte), site);
}

TextValue repeatChar(std::int16_t count, std::int16_t code, const CallSite& site) {
  if (count < 0) raiseRunError(ErrorCode::illegalFunctionCall, site);
  if (count == 0) return TextValue();
  return TextValue::fromBytes(
      std::string(static_cast<std::size_t>(count), static_cast<char>(code)), site);
}

}  // namespace korvelt
