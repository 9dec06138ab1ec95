// What intro and its sound process tell each other, over two pipes.
//
// Sound process to intro: the start's failure lines (empty when the module is loaded and
// ready), then one start_done byte. The pipe stays open for the sound process's whole
// life: its end says the process has ended.
// Intro to sound process: one frames_begun byte when the first frame is due, or the end
// of the pipe when intro ends before the frames (the process then shuts the library
// down and exits).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char start_done = '\0';
inline constexpr char frames_begun = 'f';

// Writes all of the bytes, retrying interrupted and short writes; gives up on an error.
// A pipe or socket with no reader fails the write (EPIPE) instead of raising SIGPIPE,
// which would end the process: where the reports go must never end intro.
void message_write(int fd, std::string_view bytes);

// One read, retried while interrupted: its result as read(2) gives it.
long message_read(int fd, char* bytes, size_t size);

// The failure lines, in the words the player has always used.
std::string message_init_failed(std::string_view reason);
std::string message_load_failed(int error);
