// Feeds arbitrary text to the composer's score reader. Bad text must come back as an
// error naming a line of the text; a score it accepts must hold together well enough
// for the song walks (the notes each instrument plays among them) and the pattern
// packer, which index by what it read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "score.h"
#include "xm.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "score fuzzer: %s\n", what);
  std::abort();
}

// Lines as the reader numbers them: a last line without a newline still counts. A
// loop of the harness, kept out of libFuzzer's tracing.
__attribute__((no_sanitize("coverage"))) int line_count(std::string_view text) {
  int lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

void check_accepted(const composer::Score& score) {
  if (score.channels < 1 || score.channels > 32) fault("channels out of range");
  if (score.instruments.empty()) fault("accepted a score without instruments");
  if (score.order.empty() || score.order.size() > 256) fault("order length out of range");
  for (const int index : score.order) {
    if (index < 0 || static_cast<std::size_t>(index) >= score.patterns.size()) {
      fault("order names a pattern that is not there");
    }
  }
  for (const composer::Pattern& pattern : score.patterns) {
    if (pattern.rows < 1 || pattern.rows > 256) fault("pattern rows out of range");
    if (pattern.cells.size() != static_cast<std::size_t>(pattern.rows * score.channels)) {
      fault("pattern cells do not match rows x channels");
    }
    for (const composer::Cell& cell : pattern.cells) {
      if (cell.instrument > score.instruments.size()) fault("cell names a missing instrument");
    }
    composer::pack_pattern(pattern, score.channels);
  }
  for (const composer::Voice& voice : score.instruments) {
    if (voice.sustain && *voice.sustain >= static_cast<int>(voice.envelope.size())) {
      fault("sustain beyond the envelope");
    }
  }
  composer::song_duration(score);
  composer::song_ends_released(score);
  for (const composer::NoteUse& use : composer::note_uses(score)) {
    if (use.instrument < 1 || static_cast<std::size_t>(use.instrument) > score.instruments.size()) {
      fault("a note use names a missing instrument");
    }
    if (use.note < 0 || use.note >= 96 || use.top < use.note) fault("a note use outside the notes played");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const composer::ParseResult result = composer::parse_score(text);
  if (result.error) {
    if (result.error->message.empty()) fault("an error without a message");
    if (result.error->line < 0 || result.error->line > line_count(text)) {
      fault("an error names a line the text does not have");
    }
    return 0;
  }
  check_accepted(result.score);
  return 0;
}
