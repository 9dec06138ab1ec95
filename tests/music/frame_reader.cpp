// Reads a program's standard output (run_intro's FIFO) and notes when each piece
// arrived, so that a test sees the pauses between frames. Passes the bytes on to OUT
// (its first 4 MB; the rest is read and dropped), writes TIMES, one line per read:
// "SECONDS BYTES", the time (CLOCK_REALTIME, the clock of bash's EPOCHREALTIME) and the
// bytes read so far; at the end of input prints the longest gap between two reads after
// the dialogue, whose last prompt ends with the last '?' of the first 4096 bytes (the
// scroller shows a '?' only many seconds into the frames).
// Usage: frame_reader OUT TIMES < FIFO
//   Prints: "longest gap SECONDS at TIME after BYTES bytes of dialogue; N gaps"
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace {

constexpr int64_t keep_bytes = 4000000;
constexpr int64_t dialogue_within = 4096;

struct Read {
  double time;
  int64_t total;  // bytes read so far, this read's included
};

double now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool write_all(std::FILE* out, std::span<const char> bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_reader OUT TIMES < FIFO\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  std::FILE* times = std::fopen(argv[2], "w");
  if (out == nullptr || times == nullptr) {
    std::perror("frame_reader");
    return 2;
  }
  // OUT grows as the bytes arrive, as it would behind `head`: tests look at it while
  // the program runs.
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::vector<Read> reads;
  reads.reserve(16384);
  int64_t total = 0;
  int64_t dialogue_end = 0;  // the bytes up to and including the dialogue's last '?'
  bool ok = true;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const double at = now();
    const std::span<const char> bytes(buffer.data(), static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < bytes.size() && total + static_cast<int64_t>(i) < dialogue_within; ++i) {
      if (bytes[i] == '?') dialogue_end = total + static_cast<int64_t>(i) + 1;
    }
    if (total < keep_bytes) {
      const auto keep = static_cast<std::size_t>(std::min<int64_t>(got, keep_bytes - total));
      ok = write_all(out, bytes.first(keep)) && ok;
    }
    total += got;
    reads.push_back({at, total});
    std::fprintf(times, "%.6f %lld\n", at, static_cast<long long>(total));
  }
  ok = std::fclose(out) == 0 && ok;
  ok = std::fclose(times) == 0 && ok;

  // A gap counts once the read before it holds frames: the time before the first frame
  // is the program's start, not a pause.
  double longest = 0;
  double longest_at = 0;
  int64_t after = 0;
  for (std::size_t i = 1; i < reads.size(); ++i) {
    if (reads[i - 1].total <= dialogue_end) continue;
    ++after;
    const double gap = reads[i].time - reads[i - 1].time;
    if (gap > longest) {
      longest = gap;
      longest_at = reads[i - 1].time;
    }
  }
  std::printf("longest gap %.6f at %.6f after %lld bytes of dialogue; %lld gaps\n", longest, longest_at,
              static_cast<long long>(dialogue_end), static_cast<long long>(after));
  return ok ? 0 : 1;
}
