#include "platform/windows/consolemodes.h"

#include <windows.h>

#include <atomic>

namespace korvelt {

namespace {

// What the run changed, for giving it back from the control handler's thread as well as
// from the run's own; `taken` makes the giving back happen once.
struct FoundSettings {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  bool inputIsConsole = false;
  bool outputIsConsole = false;
  bool virtualTerminal = false;
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT outputCodePage = 0;
  CONSOLE_CURSOR_INFO cursor{};
  std::atomic<bool> taken{false};
  std::atomic<bool> breakCheck{true};
};

FoundSettings found;

constexpr char kNormalAndShown[] = "\x1b[0m\x1b[?25h";

// After the key, input quiet this long is taken to have ended: a paste comes faster, and so
// does a held key's repeat. A source that never falls quiet is let go of after the longest.
constexpr DWORD kQuietMilliseconds = 150;
constexpr ULONGLONG kLongestDrainMilliseconds = 5000;

// Drops what follows the key until the input has been quiet for a while, then what is left:
// neither a paste nor a held key reaches the shell.
void drainTypeAhead(HANDLE input) {
  const ULONGLONG giveUpAt = GetTickCount64() + kLongestDrainMilliseconds;
  while (GetTickCount64() < giveUpAt &&
         WaitForSingleObject(input, kQuietMilliseconds) == WAIT_OBJECT_0) {
    if (!FlushConsoleInputBuffer(input)) break;
  }
  FlushConsoleInputBuffer(input);
}

void restoreFound() {
  if (!found.taken.exchange(false)) return;
  if (found.outputIsConsole) {
    if (found.virtualTerminal) {
      DWORD written = 0;
      WriteFile(found.output, kNormalAndShown, sizeof kNormalAndShown - 1, &written, nullptr);
    }
    SetConsoleCursorInfo(found.output, &found.cursor);
    SetConsoleMode(found.output, found.outputMode);
    SetConsoleOutputCP(found.outputCodePage);
  }
  if (found.inputIsConsole) SetConsoleMode(found.input, found.inputMode);
}

// Whether the console carries out the sequences it is sent, rather than only taking the
// mode: some consoles (Wine's on a terminal) accept the mode and then show the sequences'
// bytes as characters. A cursor-forward sequence moves the cursor one column where it is
// carried out and three where its bytes are shown; those three cells are put back.
bool interpretsSequences(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  COORD probe = info.dwCursorPosition;
  if (probe.X > info.dwSize.X - 4) probe.X = 0;
  CHAR_INFO saved[3]{};
  SMALL_RECT region{probe.X, probe.Y, static_cast<SHORT>(probe.X + 2), probe.Y};
  if (!ReadConsoleOutputW(output, saved, COORD{3, 1}, COORD{0, 0}, &region)) return false;
  SetConsoleCursorPosition(output, probe);
  constexpr char kForward[] = "\x1b[C";
  DWORD written = 0;
  WriteFile(output, kForward, sizeof kForward - 1, &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  GetConsoleScreenBufferInfo(output, &after);
  const bool carriedOut = after.dwCursorPosition.X == probe.X + 1;
  if (!carriedOut) {
    region = SMALL_RECT{probe.X, probe.Y, static_cast<SHORT>(probe.X + 2), probe.Y};
    WriteConsoleOutputW(output, saved, COORD{3, 1}, COORD{0, 0}, &region);
  }
  SetConsoleCursorPosition(output, info.dwCursorPosition);
  return carriedOut;
}

BOOL WINAPI onControl(DWORD event) {
  if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && !found.breakCheck.load()) {
    return TRUE;  // ignored
  }
  restoreFound();
  return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

ConsoleModes::ConsoleModes(void* input, void* output) : input_(input) {
  found.input = input;
  found.output = output;
  found.inputIsConsole = GetConsoleMode(input, &found.inputMode) != 0;
  found.outputIsConsole = GetConsoleMode(output, &found.outputMode) != 0;
  found.virtualTerminal = false;
  found.breakCheck = true;
  outputIsConsole_ = found.outputIsConsole;
  if (outputIsConsole_) {
    found.outputCodePage = GetConsoleOutputCP();
    GetConsoleCursorInfo(output, &found.cursor);
    virtualTerminal_ = SetConsoleMode(output, found.outputMode | ENABLE_PROCESSED_OUTPUT |
                                                  ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 &&
                       interpretsSequences(output) && SetConsoleOutputCP(CP_UTF8) != 0;
    if (!virtualTerminal_) SetConsoleMode(output, found.outputMode);
    found.virtualTerminal = virtualTerminal_;
  }
  found.taken = true;
  handlerInstalled_ = SetConsoleCtrlHandler(onControl, TRUE) != 0;
}

ConsoleModes::~ConsoleModes() { giveBack(); }

bool ConsoleModes::breakCheck() const { return found.breakCheck.load(); }

void ConsoleModes::setBreakCheck(bool on) { found.breakCheck = on; }

void ConsoleModes::readKey() {
  DWORD mode = 0;
  if (GetConsoleMode(input_, &mode) == 0) return;
  // Without processed input Ctrl-C arrives as a key instead of a control event.
  SetConsoleMode(input_, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                    ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input_);
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(input_, &record, 1, &count)) break;
    if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      drainTypeAhead(input_);
      break;
    }
  }
  SetConsoleMode(input_, mode);
}

void ConsoleModes::giveBack() {
  restoreFound();
  if (handlerInstalled_) SetConsoleCtrlHandler(onControl, FALSE);
  handlerInstalled_ = false;
}

}  // namespace korvelt
