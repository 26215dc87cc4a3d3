/*
 * Runs the program under test in a detached tmux server and lets a test type at it, resize it, and
 * read back its screen, cursor and terminal modes. The constructor builds a shell script that
 * starts the program and leaves its exit status and modes in files beside the board directory.
 * Every tmux request is a separate shell command whose printed output is the answer. The waiting
 * methods poll, either the status file or the captured screen, and the destructor ends the server
 * and removes the files.
 */
#include "tests/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/trimmed.h"

namespace korvelt::e2e {

namespace {

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'. The result can be quoted again for a
// nested shell.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Throws only when the pipe cannot be opened; the command's own exit status is dropped, so a
// failed command shows up just as missing output.
std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  char chunk[4096];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, count);
  pclose(pipe);
  return output;
}

// A file that cannot be opened gives an empty string.
std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// A session's tmux server is named by the process and a count: a session made where the last
// one was (a repeated test) must not meet that one's server while it is still going away.
int sessionsStarted = 0;

}  // namespace

TerminalSession::TerminalSession(const BoardDirectory& board, int columns, int rows,
                                 const std::string& term, const TerminalStart& start)
    : board_(board),
      socket_("korvelt-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessionsStarted)),
      statusFile_(board.path() + ".status"),
      modesFile_(board.path() + ".modes") {
  // A status left at this path by an earlier session would make waitForExit return at once.
  std::remove(statusFile_.c_str());
  std::string shown;
  for (const std::string& line : start.shownBefore) shown += " " + shellQuoted(line);
  // The wrapper stays unquoted so that the shell splits it into words, while the program's path
  // and its arguments each stay one word.
  std::string command =
      (start.wrapper.empty() ? "" : start.wrapper + " ") + shellQuoted(executable());
  for (const std::string& argument : start.arguments) command += " " + shellQuoted(argument);
  // The shell writes korvelt's status to a file and then sleeps without a word, so the
  // window keeps showing exactly what korvelt left on it; the terminal modes just before and
  // just after korvelt go to files too. A shell job is typed at an interactive shell's prompt.
  const std::string program = "TERM=" + term + " LC_ALL=C.UTF-8 " + command;
  const std::string modesBefore = "stty -g > " + shellQuoted(modesFile_ + ".before") + "; ";
  const std::string prelude = "cd " + shellQuoted(board.path()) + " || exit 1; " +
                              (shown.empty() ? "" : "printf '%s\\n'" + shown + "; ");
  std::string script;
  if (start.launch == Launch::shellJob) {
    script = prelude + "PS1='$ ' exec bash --norc --noprofile -i";
  } else {
    // With set -m the background job gets a process group of its own, and wait $! hands its exit
    // status on to keepStatus.
    const std::string job =
        start.launch == Launch::foreground ? program : "set -m; " + program + " & wait $!";
    script = prelude + modesBefore + job + "; " + keepStatus() + "; exec sleep 600";
  }
  // Quoted twice because two shells unwrap it: the one popen starts, then the one tmux starts for
  // the window.
  tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " " + shellQuoted("sh -c " + shellQuoted(script)));
  // No status is kept here, so waitForExit finds one only after resumeInForeground.
  if (start.launch == Launch::shellJob) typeLine(modesBefore + program);
}

// After korvelt, the shell keeps the modes and puts the status where waitForExit looks, in
// one move.
std::string TerminalSession::keepStatus() const {
  // $? is saved first because stty would overwrite it. The modes are written before the status
  // appears, so modesAfter is complete once waitForExit has a status.
  return "status=$?; stty -g > " + shellQuoted(modesFile_ + ".after") + "; echo $status > " +
         shellQuoted(statusFile_) + ".tmp && mv " + shellQuoted(statusFile_) + ".tmp " +
         shellQuoted(statusFile_);
}

void TerminalSession::typeLine(const std::string& line) {
  // With -l the text goes in literally, so a line that spells a key name is typed, not pressed.
  tmux("send-keys -t 0 -l " + shellQuoted(line));
  tmux("send-keys -t 0 Enter");
}

// fg ends with the status of the resumed job, which keepStatus then picks up from $?.
void TerminalSession::resumeInForeground() { typeLine("fg; " + keepStatus()); }

void TerminalSession::resize(int columns, int rows) {
  tmux("resize-window -t 0 -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

bool TerminalSession::echoesKeys() {
  std::string tty = tmux("display-message -p -t 0 '#{pane_tty}'");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  // O_NOCTTY keeps the pane's terminal from becoming the test process's controlling terminal.
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the terminal " + tty);
  termios settings{};
  const bool read = tcgetattr(fd, &settings) == 0;
  close(fd);
  if (!read) throw std::runtime_error("cannot read the settings of " + tty);
  return (settings.c_lflag & ECHO) != 0;
}

void TerminalSession::paste(const std::string& text) {
  tmux("set-buffer -b korvelt-paste -- " + shellQuoted(text));
  tmux("paste-buffer -d -b korvelt-paste -t 0");
}

pid_t TerminalSession::shellPid() {
  // The leading 0 turns empty tmux output into pid 0 instead of an exception from stol; "01234"
  // still reads as 1234.
  return static_cast<pid_t>(std::stol("0" + tmux("display-message -p -t 0 '#{pane_pid}'")));
}

TerminalSession::~TerminalSession() {
  tmux("kill-server");
  std::remove(statusFile_.c_str());
  std::remove((modesFile_ + ".before").c_str());
  std::remove((modesFile_ + ".after").c_str());
}

std::string TerminalSession::tmux(const std::string& arguments) {
  // Errors are discarded, so callers see a failed request as empty output.
  return capture("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null");
}

int TerminalSession::waitForExit(int seconds) {
  // Twenty pauses of 50 ms make a second, so 30 seconds is 600 tries; a timeout gives -1.
  for (int tries = 0; tries < seconds * 20; ++tries) {
    std::ifstream in(statusFile_);
    int status;
    if (in >> status) return status;
    pause();
  }
  return -1;
}

bool TerminalSession::waitForText(const std::string& text, int seconds) {
  for (int tries = 0; tries < seconds * 20; ++tries) {
    for (const std::string& row : rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    pause();
  }
  return false;
}

void TerminalSession::pressKey(const std::string& key) {
  tmux("send-keys -t 0 " + shellQuoted(key));
}

std::vector<std::string> TerminalSession::rows() {
  std::istringstream lines(tmux("capture-pane -p -t 0"));
  std::vector<std::string> result;
  for (std::string line; std::getline(lines, line);) {
    result.push_back(trimmed(line));
  }
  return result;
}

TerminalCursor TerminalSession::cursor() {
  std::istringstream fields(
      tmux("display-message -p -t 0 '#{cursor_y} #{cursor_x} #{cursor_flag}'"));
  TerminalCursor cursor{};
  int visible = 0;
  fields >> cursor.row >> cursor.column >> visible;
  // tmux counts from 0 and the tests from 1: cursor_y 11 is row 12.
  cursor.row += 1;
  cursor.column += 1;
  cursor.visible = visible != 0;
  return cursor;
}

std::string TerminalSession::modesBefore() const { return contentsOf(modesFile_ + ".before"); }
std::string TerminalSession::modesAfter() const { return contentsOf(modesFile_ + ".after"); }

}  // namespace korvelt::e2e
