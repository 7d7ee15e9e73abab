// The viewer's table of file functions. The filter calls only Read (entry 6)
// and Seek (entry 7); the other entries are the viewer's and may be null.
#pragma once

#include <cstdint>

extern "C" {

typedef uint16_t FileHandle;

struct HostStream {
  FileHandle (*Open)(const char* path);                      // 0
  void (*Close)(FileHandle file);                            // 1
  FileHandle (*Create)(const char* path);                    // 2
  int32_t (*Write)(FileHandle file, uint32_t count, const void* src);  // 3
  uint32_t (*Tell)(FileHandle file);                         // 4
  uint32_t (*Length)(FileHandle file);                       // 5
  // Bytes read into dest, at most count; negative on failure.
  int32_t (*Read)(FileHandle file, uint32_t count, void* dest);  // 6
  // Moves to an absolute offset; origin 0 counts from the start of the file.
  int32_t (*Seek)(FileHandle file, uint32_t offset, int32_t origin);  // 7
};

}  // extern "C"
