// The process entry: builds the real system and hands over to the start-up.

#include "platform/realdos.h"
#include "runtime/runerror.h"
#include "tally/tally.h"

int main() {
  std::unique_ptr<korvelt::DosApi> dos = korvelt::makeRealDos();
  return korvelt::startUp(*dos, korvelt::runTally);
}
