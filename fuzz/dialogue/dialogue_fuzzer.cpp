// Feeds arbitrary bytes to the start-up dialogue through in_stream and checks what it
// wrote and set against a line-by-line model of the dialogue's state machine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intro/dialogue.h"
#include "tests/support/dialogue_texts.h"

namespace {

using namespace dialogue_texts;

struct Expected {
  DialogueEnd end = DialogueEnd::end_of_input;
  std::string output;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rate = 0;
};

// The input as the dialogue sees it: lines without their newlines; a last line without
// a newline still counts, and the end of input yields no line at all.
class Lines {
 public:
  explicit Lines(std::string_view input) : rest_(input) {}

  std::optional<std::string_view> next() {
    if (rest_.empty()) return std::nullopt;
    const std::size_t end = rest_.find('\n');
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return line;
  }

 private:
  std::string_view rest_;
};

// A menu answer 1 to 5 as 0 to 4; an empty line answers with its newline, which fails.
std::optional<int> menu_answer(std::string_view line) {
  if (line.empty() || line[0] < '1' || line[0] > '5') return std::nullopt;
  return line[0] - '1';
}

// The digits at the start of the line; none, or more than 2147483647, give 0.
int32_t entry_number(std::string_view line) {
  int64_t number = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > 2147483647) return 0;
  }
  return static_cast<int32_t>(number);
}

// Asks a menu until it is answered; nullopt when the lines run out first.
std::optional<int> model_menu(Lines& lines, const std::string& menu, Expected& expected) {
  for (;;) {
    expected.output += menu;
    const auto line = lines.next();
    if (!line) return std::nullopt;
    if (const auto answer = menu_answer(*line)) return answer;
  }
}

std::optional<int32_t> model_entry(Lines& lines, const std::string& prompt,
                                   const std::string& complaint, Expected& expected) {
  for (;;) {
    expected.output += prompt;
    const auto line = lines.next();
    if (!line) return std::nullopt;
    const int32_t number = entry_number(*line);
    if (number > 0) return number;
    expected.output += complaint;
  }
}

Expected model_dialogue(std::string_view input) {
  constexpr int32_t sizes[4][2] = {{80, 25}, {80, 50}, {80, 24}, {40, 24}};
  constexpr int32_t rates[4] = {10, 20, 25, 50};
  Expected expected;
  Lines lines(input);
  const auto size = model_menu(lines, screen_menu, expected);
  if (!size) return expected;
  if (*size < 4) {
    expected.width = sizes[*size][0];
    expected.height = sizes[*size][1];
  } else {
    const auto width = model_entry(lines, width_prompt, wrong_width, expected);
    if (!width) return expected;
    expected.width = *width;
    const auto height = model_entry(lines, height_prompt, wrong_height, expected);
    if (!height) return expected;
    expected.height = *height;
  }
  const auto rate = model_menu(lines, rate_menu, expected);
  if (!rate) return expected;
  if (*rate < 4) {
    expected.rate = rates[*rate];
  } else {
    const auto entered = model_entry(lines, rate_prompt, wrong_fps, expected);
    if (!entered) return expected;
    expected.rate = *entered;
  }
  expected.end = DialogueEnd::answered;
  return expected;
}

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "dialogue differs from its model: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // fmemopen wants a writable buffer, and one that exists even for an empty input.
  std::vector<char> input(data, data + size);
  input.push_back('\0');
  in_stream = fmemopen(input.data(), size, "r");
  char* written = nullptr;
  std::size_t written_size = 0;
  out_stream = open_memstream(&written, &written_size);
  if (in_stream == nullptr || out_stream == nullptr) std::abort();
  screen_width = screen_height = fps = 0;

  const DialogueEnd end = dialogue_run();

  std::fclose(in_stream);
  std::fclose(out_stream);
  in_stream = out_stream = nullptr;
  const std::string output(written, written_size);
  std::free(written);

  const Expected expected = model_dialogue(std::string_view(input.data(), size));
  if (end != expected.end) mismatch("how it ended");
  if (output != expected.output) mismatch("what it wrote");
  if (end == DialogueEnd::answered &&
      (screen_width != expected.width || screen_height != expected.height ||
       fps != expected.rate)) {
    mismatch("the size or rate it set");
  }
  screen_width = screen_height = fps = 0;
  return 0;
}
