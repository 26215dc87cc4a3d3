#pragma once
// Whether a key can ever reach the run. Windows has no background jobs: a process that
// shares its console can always read its keys. What takes a console's keys away is a window
// station that nobody sees (a service, or a scheduled task run whether or not its user is
// logged on): its console is real, but no keyboard reaches it, and a key wait would never end.

namespace korvelt {

// The window station `station` (an HWINSTA) is the one shown to the user at the keyboard.
bool stationTakesKeys(void* station);

// The process's own window station takes keys; true where it cannot be asked.
bool processTakesKeys();

}  // namespace korvelt
