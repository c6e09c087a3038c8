// Filter: the interface of stream filters that code or decode blocks between memory and a stream.
#pragma once

class BaseStream;

class Filter {
public:
  virtual ~Filter() = default;
  // Forgets whatever the filter learnt from earlier blocks.
  virtual void reset() {}
  // Writes size bytes of src to dst; the count of bytes written.
  virtual int encode(const void *src, unsigned size, BaseStream *dst) = 0;
  // Reads one block of size bytes from src into dst; the count of bytes delivered.
  virtual int decode(void *dst, unsigned size, BaseStream *src) = 0;
};
