// Large stretches of memory for files: page_buffer, a buffer for reading
// files and writing to the caller, from plat_alloc_pages (page-aligned,
// huge pages when it is large); file_map, a file mapped for reading with
// plat_map_file. Each is given back when it goes out of scope.
#pragma once

#include <cstddef>
#include <utility>

#include "runtime/platform.h"

struct page_buffer {
  char* data = nullptr;  // null when there was no memory
  size_t size = 0;

  page_buffer() = default;
  explicit page_buffer(size_t bytes)
      : data(static_cast<char*>(plat_alloc_pages(bytes))), size(data ? bytes : 0) {}
  page_buffer(page_buffer&& other) noexcept
      : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
  page_buffer& operator=(page_buffer&& other) noexcept {
    std::swap(data, other.data);
    std::swap(size, other.size);
    return *this;
  }
  page_buffer(const page_buffer&) = delete;
  page_buffer& operator=(const page_buffer&) = delete;
  ~page_buffer() { plat_free_pages(data, size); }
};

struct file_map {
  const char* data = nullptr;  // null when the file could not be mapped
  size_t size = 0;

  file_map() = default;
  file_map(int fd, size_t bytes) : data(plat_map_file(fd, bytes)), size(data ? bytes : 0) {}
  file_map(file_map&& other) noexcept
      : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}
  file_map& operator=(file_map&& other) noexcept {
    std::swap(data, other.data);
    std::swap(size, other.size);
    return *this;
  }
  file_map(const file_map&) = delete;
  file_map& operator=(const file_map&) = delete;
  ~file_map() { plat_unmap_file(data, size); }
};
