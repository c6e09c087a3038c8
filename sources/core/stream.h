// BaseStream: the byte stream every file, resource and memory buffer is read and written through.
#pragma once

#include <cstdint>

#include "core/component.h"

class BaseStream : private core::NonCopyable {
public:
  virtual ~BaseStream() = default;
  // Bytes actually read or written.
  virtual std::uint32_t read(void *buffer, std::uint32_t count) = 0;
  virtual std::uint32_t write(const void *buffer, std::uint32_t count) = 0;
  virtual std::uint32_t tell() const = 0;
  virtual std::uint32_t size() const = 0;
  // Results depend on the stream: files give 0 on success, memory streams the new position.
  virtual std::uint32_t seek(std::uint32_t position) = 0;
  virtual std::uint32_t skip(std::int32_t distance) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual bool isWritable() const = 0;
  // The number of bytes missing: 0 when all count bytes were transferred.
  virtual std::uint32_t readExact(void *buffer, std::uint32_t count) { return count - read(buffer, count); }
  virtual std::uint32_t writeExact(const void *buffer, std::uint32_t count) { return count - write(buffer, count); }
};
