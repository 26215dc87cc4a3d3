// A board's activity log for measuring the scan: lines of the kinds a bulletin board writes
// (callers logging on, transfers, messages), of which a chosen share record a caller's time
// with "Time Logged:", up to a chosen size, with CR LF or LF line ends. The same arguments
// give the same bytes. The counts of lines, of matching lines and of their minutes go to
// standard error, for checking a scan against them. A damaged log can have byte 0 in front of
// every line, or a run of byte 0 between two lines halfway through; bytes 0 are dropped when
// read, so the counts stay those of the lines, and the size given includes them.
//
//   korvelt_loggen --bytes 536870912 --match 0.25 --line-end crlf --seed 1 [--line-bytes 8192]
//                  [--zero-lead 1] [--zero-run 67108864] --output activity.log

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
  std::uint64_t bytes = 1 << 20;
  double matchShare = 0.25;
  std::string lineEnd = "\r\n";
  std::uint64_t seed = 1;
  std::size_t lineBytes = 0;  // 0: lines of their natural length
  bool zeroLead = false;      // byte 0 in front of every line
  std::uint64_t zeroRun = 0;  // bytes 0 between two lines halfway through
  std::string output;
};

// splitmix64: small, fast and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

constexpr const char* kNames[] = {"John Smith",  "Mary Jones", "Bob Miller", "Alice Brown",
                                  "Sysop",       "Tom Walker", "Kim Lee",    "Dave Turner",
                                  "Ann Fischer", "Ed Norton",  "Sue Parker", "Lou Garcia"};
constexpr const char* kCities[] = {"Springfield, IL", "Dayton, OH", "Fresno, CA", "Tulsa, OK",
                                   "Albany, NY",      "Boise, ID",  "Akron, OH",  "Reno, NV"};
constexpr const char* kFiles[] = {"QWKPACK.ZIP", "DOOM19S.ZIP", "PKZ204G.EXE", "TELIX351.ZIP",
                                  "FDNODE.LST",  "ANSI.TXT",    "GAMES.ARJ",   "NEWS0314.TXT"};
constexpr int kBauds[] = {2400, 9600, 14400, 16800, 19200, 28800};

template <std::size_t N>
const char* pick(Random& random, const char* const (&from)[N]) {
  return from[random.below(N)];
}

void append(std::string& line, const char* format, auto... values) {
  char text[256];
  const int length = std::snprintf(text, sizeof text, format, values...);
  line.append(text, static_cast<std::size_t>(length));
}

void appendStamp(std::string& line, Random& random) {
  append(line, "  %02u %s %02u:%02u:%02u MAX  ", static_cast<unsigned>(random.below(28) + 1), "Mar",
         static_cast<unsigned>(random.below(24)), static_cast<unsigned>(random.below(60)),
         static_cast<unsigned>(random.below(60)));
}

void appendOtherEvent(std::string& line, Random& random) {
  switch (random.below(6)) {
    case 0:
      append(line, "Caller #%u: %s of %s", static_cast<unsigned>(random.below(90000) + 1000),
             pick(random, kNames), pick(random, kCities));
      break;
    case 1:
      append(line, "Connected at %d baud", kBauds[random.below(std::size(kBauds))]);
      break;
    case 2:
      append(line, "Downloaded %s (%u bytes)", pick(random, kFiles),
             static_cast<unsigned>(random.below(2000000) + 100));
      break;
    case 3:
      append(line, "Message #%u posted in area %u", static_cast<unsigned>(random.below(50000)),
             static_cast<unsigned>(random.below(40) + 1));
      break;
    case 4:
      append(line, "%s logged off", pick(random, kNames));
      break;
    default:
      append(line, "Time left: %u min", static_cast<unsigned>(random.below(120)));
  }
}

// Pads a line to about `lineBytes` with the text of a long message.
void pad(std::string& line, std::size_t lineBytes) {
  static const std::string_view kFiller = " ...and the quick brown fox jumps over the lazy dog";
  while (line.size() + kFiller.size() < lineBytes) line.append(kFiller);
}

bool parse(int argc, char** argv, Options& options) {
  for (int at = 1; at + 1 < argc; at += 2) {
    const std::string_view name = argv[at];
    const char* value = argv[at + 1];
    if (name == "--bytes") {
      options.bytes = std::strtoull(value, nullptr, 10);
    } else if (name == "--match") {
      options.matchShare = std::strtod(value, nullptr);
    } else if (name == "--line-end") {
      options.lineEnd = std::string_view(value) == "lf" ? "\n" : "\r\n";
    } else if (name == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (name == "--line-bytes") {
      options.lineBytes = std::strtoull(value, nullptr, 10);
    } else if (name == "--zero-lead") {
      options.zeroLead = std::strtoull(value, nullptr, 10) != 0;
    } else if (name == "--zero-run") {
      options.zeroRun = std::strtoull(value, nullptr, 10);
    } else if (name == "--output") {
      options.output = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: %s --bytes N --match SHARE --line-end crlf|lf --seed N "
                 "[--line-bytes N] [--zero-lead 0|1] [--zero-run N] [--output FILE]\n",
                 argv[0]);
    return 2;
  }
  std::FILE* out = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "wb");
  if (out == nullptr) {
    std::perror(options.output.c_str());
    return 1;
  }
  std::vector<char> buffer(1 << 20);
  std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
  Random random(options.seed);
  std::uint64_t written = 0;
  std::uint64_t lines = 0;
  std::uint64_t matching = 0;
  std::uint64_t minutes = 0;
  std::string line;
  bool runWritten = options.zeroRun == 0;
  const std::vector<char> zeros(1 << 20, 0);
  while (written < options.bytes) {
    if (!runWritten && written >= (options.bytes - std::min(options.zeroRun, options.bytes)) / 2) {
      for (std::uint64_t left = options.zeroRun; left > 0;) {
        const std::size_t piece = left < zeros.size() ? left : zeros.size();
        std::fwrite(zeros.data(), 1, piece, out);
        left -= piece;
      }
      written += options.zeroRun;
      runWritten = true;
      continue;
    }
    line.clear();
    if (options.zeroLead) line.push_back('\0');
    appendStamp(line, random);
    if (random.unit() < options.matchShare) {
      const unsigned used = static_cast<unsigned>(random.below(120) + 1);
      pad(line, options.lineBytes / 2);
      append(line, "Time Logged: %u min", used);
      // The three characters behind the label: a blank and the first two digits.
      minutes += used >= 100 ? used / 10 : used;
      ++matching;
    } else {
      appendOtherEvent(line, random);
    }
    pad(line, options.lineBytes);
    line.append(options.lineEnd);
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
    ++lines;
  }
  if (std::fclose(out) != 0) {
    std::perror("write");
    return 1;
  }
  std::fprintf(stderr, "bytes %llu lines %llu matching %llu minutes %llu\n",
               static_cast<unsigned long long>(written), static_cast<unsigned long long>(lines),
               static_cast<unsigned long long>(matching), static_cast<unsigned long long>(minutes));
  return 0;
}
