#pragma once
// The console settings of the run: output switched to virtual-terminal sequences in the
// UTF-8 code page where the console accepts them, the cursor hidden, Ctrl-C and Ctrl-Break
// ignored while the break check is off, and the settings found at start given back on every
// way out: giveBack, a Ctrl-C with the check on, or the console's close, log-off and
// shut-down events (whose handler runs on a thread of its own and only restores settings).

#include <cstdint>

namespace korvelt {

// Only one may exist at a time: the control handler restores the settings of that one.
class ConsoleModes {
 public:
  ConsoleModes(void* input, void* output);
  ~ConsoleModes();
  ConsoleModes(const ConsoleModes&) = delete;
  ConsoleModes& operator=(const ConsoleModes&) = delete;

  bool outputIsConsole() const { return outputIsConsole_; }
  // The console takes virtual-terminal sequences (and UTF-8) on standard output.
  bool virtualTerminal() const { return virtualTerminal_; }

  // The break check of DOS: on, Ctrl-C and Ctrl-Break end the process as the console's
  // default handler does (after the settings are given back); off, they are ignored.
  bool breakCheck() const;
  void setBreakCheck(bool on);

  // Drops the keys typed ahead and waits for one key that gives a character, unechoed:
  // Ctrl-C is such a key here. What follows the key is dropped until the input has been
  // quiet for a while (a paste may still be arriving), and then what is left. Returns at once
  // when standard input is not a console.
  void readKey();
  // The settings found at start again; the control handler removed.
  void giveBack();

 private:
  void* input_;
  bool outputIsConsole_ = false;
  bool virtualTerminal_ = false;
  bool handlerInstalled_ = false;
};

}  // namespace korvelt
