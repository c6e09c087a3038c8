// FSTREAM and its C runtime back end.
#include "core/fstream.h"

#include <cstring>
#include <sys/types.h>

#include "winapi/crt.h"

namespace detail {

// Wraps one C runtime file for FSTREAM, which forwards its calls to the backend it owns. open
// closes any earlier file first, and a null file_ is the closed state that the other methods test
// before touching the runtime. close clears file_, so the repeated close from FSTREAM's destructor
// and then this one does nothing the second time. Positions and sizes are 32-bit towards callers,
// while the runtime is asked in off_t.
FSBackend::~FSBackend() { close(); }

bool FSBackend::isOpen() const { return file_ != nullptr; }

bool FSBackend::eof() const { return file_ != nullptr && std::feof(file_) != 0; }

std::uint32_t FSBackend::size() const {
  if (file_ == nullptr) {
    return 0;
  }
  // The size is found by going to the end and back, so the position is kept. A successful seek
  // clears the end-of-file indicator, so eof() is false afterwards until another read meets the
  // end.
  const off_t here = ftello(file_);
  if (here < 0 || fseeko(file_, 0, SEEK_END) != 0) {
    return 0;
  }
  const off_t end = ftello(file_);
  fseeko(file_, here, SEEK_SET);
  if (end < 0) {
    return 0;
  }
  // Sizes past 32 bits are not addressable by the stream; report the largest.
  return end > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
}

std::uint32_t FSBackend::read(void *buffer, std::uint32_t count) {
  if (file_ == nullptr || buffer == nullptr || count == 0) {
    return 0;
  }
  // With an item size of 1 the result counts bytes, so a short read near the end reports just what
  // arrived.
  return static_cast<std::uint32_t>(std::fread(buffer, 1, count, file_));
}

std::uint32_t FSBackend::write(const void *buffer, std::uint32_t count) {
  if (file_ == nullptr || buffer == nullptr || count == 0) {
    return 0;
  }
  return static_cast<std::uint32_t>(std::fwrite(buffer, 1, count, file_));
}

int FSBackend::seek(std::uint32_t position) {
  if (file_ == nullptr) {
    return 0;
  }
  return fseeko(file_, static_cast<off_t>(position), SEEK_SET);
}

int FSBackend::skip(std::int32_t distance) {
  if (file_ == nullptr) {
    return 0;
  }
  return fseeko(file_, static_cast<off_t>(distance), SEEK_CUR);
}

void FSBackend::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool FSBackend::open(const STRING &name, const char *mode) {
  close();
  if (name.isEmpty() || mode == nullptr) {
    return false;
  }
  name_ = name;
  // For example, "wb" and "r+b" set this, and "rb" does not.
  writable_ = std::strchr(mode, 'w') != nullptr || std::strchr(mode, '+') != nullptr;
  file_ = winapi::fsopen(name.c_str(), mode, winapi::SH_DENYWR);
  return file_ != nullptr;
}

bool FSBackend::flush() { return file_ != nullptr && std::fflush(file_) == 0; }

std::uint32_t FSBackend::tell() const {
  if (file_ == nullptr) {
    return 0;
  }
  const off_t here = ftello(file_);
  // 0xFFFFFFFF stands both for a failed query and for a position past 32 bits.
  if (here < 0 || here > 0xFFFFFFFF) {
    return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(here);
}

bool FSBackend::isWritable() const { return file_ != nullptr && writable_; }

} // namespace detail

FSTREAM::FSTREAM(const STRING &name, const char *mode) : d_(std::make_unique<detail::FStreamPrivate>(this)) {
  d_->open(name, mode);
}

FSTREAM::~FSTREAM() { d_->close(); }

bool FSTREAM::eof() const { return d_->eof(); }

std::uint32_t FSTREAM::read(void *buffer, std::uint32_t count) { return d_->read(buffer, count); }

std::uint32_t FSTREAM::write(const void *buffer, std::uint32_t count) { return d_->write(buffer, count); }

std::uint32_t FSTREAM::tell() const { return d_->tell(); }

std::uint32_t FSTREAM::size() const { return d_->size(); }

// A failed seek gives -1, which the cast turns into 0xFFFFFFFF; callers should test for non-zero,
// not for a negative value.
std::uint32_t FSTREAM::seek(std::uint32_t position) { return static_cast<std::uint32_t>(d_->seek(position)); }

std::uint32_t FSTREAM::skip(std::int32_t distance) { return static_cast<std::uint32_t>(d_->skip(distance)); }

void FSTREAM::close() { d_->close(); }

bool FSTREAM::isOpen() const { return d_->isOpen(); }

bool FSTREAM::isWritable() const { return d_->isWritable(); }
