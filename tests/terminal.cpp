#include "tests/terminal.h"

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

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

TerminalSession::TerminalSession(const BoardDirectory& board, int columns, int rows,
                                 const std::string& term, const TerminalStart& start)
    : board_(board),
      socket_("korvelt-e2e-" + std::to_string(getpid()) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      statusFile_(board.path() + ".status"),
      modesFile_(board.path() + ".modes") {
  std::remove(statusFile_.c_str());
  std::string shown;
  for (const std::string& line : start.shownBefore) shown += " " + shellQuoted(line);
  std::string command = shellQuoted(executable());
  for (const std::string& argument : start.arguments) command += " " + shellQuoted(argument);
  // The shell writes korvelt's status to a file and then sleeps without a word, so the
  // window keeps showing exactly what korvelt left on it; the terminal modes just before and
  // just after korvelt go to files too.
  const std::string program = "TERM=" + term + " LC_ALL=C.UTF-8 " + command;
  const std::string job =
      start.launch == Launch::foreground ? program : "set -m; " + program + " & wait $!";
  const std::string script = "cd " + shellQuoted(board.path()) + " || exit 1; " +
                             (shown.empty() ? "" : "printf '%s\\n'" + shown + "; ") + "stty -g > " +
                             shellQuoted(modesFile_ + ".before") + "; " + job +
                             "; status=$?; stty -g > " + shellQuoted(modesFile_ + ".after") +
                             "; echo $status > " +
                             shellQuoted(statusFile_) + ".tmp && mv " + shellQuoted(statusFile_) +
                             ".tmp " + shellQuoted(statusFile_) + "; exec sleep 600";
  tmux("-f /dev/null new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " " + shellQuoted("sh -c " + shellQuoted(script)));
}

TerminalSession::~TerminalSession() {
  tmux("kill-server");
  std::remove(statusFile_.c_str());
  std::remove((modesFile_ + ".before").c_str());
  std::remove((modesFile_ + ".after").c_str());
}

std::string TerminalSession::tmux(const std::string& arguments) {
  return capture("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " " + arguments + " 2>/dev/null");
}

int TerminalSession::waitForExit(int seconds) {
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
  cursor.row += 1;
  cursor.column += 1;
  cursor.visible = visible != 0;
  return cursor;
}

std::string TerminalSession::modesBefore() const { return contentsOf(modesFile_ + ".before"); }
std::string TerminalSession::modesAfter() const { return contentsOf(modesFile_ + ".after"); }

}  // namespace korvelt::e2e
