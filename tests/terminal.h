#pragma once
// korvelt under a real terminal emulator: a tmux server of the test's own, one window of a
// chosen size running the program in a board directory, and what that window shows.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/board.h"

namespace korvelt::e2e {

struct TerminalCursor {
  int row;     // 1-based
  int column;  // 1-based
  bool visible;
};

// How the shell in the terminal starts korvelt: as its foreground job, as a background job
// under job control (`korvelt &`), in a process group that is not the terminal's, or typed at
// the prompt of an interactive shell, as a job that Ctrl-Z stops and `fg` brings back.
enum class Launch { foreground, background, shellJob };

// What the window shows and korvelt is given besides the board.
struct TerminalStart {
  std::vector<std::string> shownBefore;  // lines the window shows when korvelt starts
  std::vector<std::string> arguments;    // behind korvelt's name
  std::string wrapper = {};              // a command in front of korvelt ("setsid -w")
  Launch launch = Launch::foreground;
};

class TerminalSession {
 public:
  // Starts korvelt in `board` in a `columns` x `rows` terminal.
  TerminalSession(const BoardDirectory& board, int columns = 80, int rows = 25,
                  const std::string& term = "xterm", const TerminalStart& start = {});
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Waits until korvelt has ended and gives its exit status (-1 when it did not end in time).
  int waitForExit(int seconds = 60);
  // Waits until some row shows `text`; false when it did not in time.
  bool waitForText(const std::string& text, int seconds = 30);
  void pressKey(const std::string& key);
  // A shell job: types `fg` at the prompt, and has the shell keep korvelt's status once it
  // ends.
  void resumeInForeground();
  // The window, and so the terminal korvelt runs in, takes a new size.
  void resize(int columns, int rows);
  // Whether the terminal's settings echo typed keys now.
  bool echoesKeys();
  // Pastes `text` into the terminal, all of it at once, as a terminal's paste does (a line
  // feed arrives as a carriage return).
  void paste(const std::string& text);
  // The process the window runs: the shell that starts korvelt.
  pid_t shellPid();

  // The rows the terminal shows, as UTF-8, trailing blanks kept out.
  std::vector<std::string> rows();
  TerminalCursor cursor();
  // The terminal's modes (as `stty -g` gives them) just before korvelt started and just
  // after it ended; known once waitForExit has seen the end.
  std::string modesBefore() const;
  std::string modesAfter() const;

 private:
  std::string tmux(const std::string& arguments);
  void typeLine(const std::string& line);
  std::string keepStatus() const;

  const BoardDirectory& board_;
  std::string socket_;
  std::string statusFile_;
  std::string modesFile_;
};

}  // namespace korvelt::e2e
