// FSTREAM: a file on disk as a BaseStream, over a C runtime file back end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/bytestring.h"
#include "core/pimpl.h"
#include "core/stream.h"

class FSTREAM;

namespace detail {

class StreamBackend {
public:
  virtual ~StreamBackend() = default;
  virtual bool isOpen() const = 0;
  virtual bool eof() const = 0;
  virtual std::uint32_t size() const = 0;
  virtual std::uint32_t read(void *buffer, std::uint32_t count) = 0;
  virtual std::uint32_t write(const void *buffer, std::uint32_t count) = 0;
  // 0 on success, non-zero on failure.
  virtual int seek(std::uint32_t position) = 0;
  virtual int skip(std::int32_t distance) = 0;
  virtual void close() = 0;
  virtual bool open(const STRING &name, const char *mode) = 0;
  virtual bool flush() = 0;
  virtual std::uint32_t tell() const = 0;
  virtual bool isWritable() const = 0;
};

// A C runtime file opened deny-write; names are Windows-style paths from data or configuration.
class FSBackend : public StreamBackend {
public:
  FSBackend() = default;
  ~FSBackend() override;
  FSBackend(const FSBackend &) = delete;
  FSBackend &operator=(const FSBackend &) = delete;

  bool isOpen() const override;
  bool eof() const override;
  std::uint32_t size() const override;
  std::uint32_t read(void *buffer, std::uint32_t count) override;
  std::uint32_t write(const void *buffer, std::uint32_t count) override;
  int seek(std::uint32_t position) override;
  int skip(std::int32_t distance) override;
  void close() override;
  bool open(const STRING &name, const char *mode) override;
  bool flush() override;
  std::uint32_t tell() const override;
  bool isWritable() const override;

  // The path last opened, as given.
  const STRING &name() const { return name_; }

private:
  STRING name_;
  std::FILE *file_ = nullptr;
  bool writable_ = false;
};

class FStreamPrivate : public FSBackend, public Private<FSTREAM> {
public:
  explicit FStreamPrivate(FSTREAM *owner) : Private<FSTREAM>(owner) {}
};

} // namespace detail

class FSTREAM : public BaseStream {
public:
  // Opens at once; failure leaves the stream closed (test isOpen).
  FSTREAM(const STRING &name, const char *mode);
  ~FSTREAM() override;

  bool eof() const;

  std::uint32_t read(void *buffer, std::uint32_t count) override;
  std::uint32_t write(const void *buffer, std::uint32_t count) override;
  std::uint32_t tell() const override;
  std::uint32_t size() const override;
  std::uint32_t seek(std::uint32_t position) override;
  std::uint32_t skip(std::int32_t distance) override;
  void close() override;
  bool isOpen() const override;
  bool isWritable() const override;

private:
  std::unique_ptr<detail::FStreamPrivate> d_;
};
