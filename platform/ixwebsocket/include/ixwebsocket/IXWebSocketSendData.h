// A read-only view of the bytes of one outgoing message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ix {

// Pairs a pointer with a byte count so that vectors, strings, string views and raw buffers convert
// implicitly to one parameter type. Nothing is copied or owned: the caller's bytes must stay alive
// and unchanged for as long as the view is used.
class IXWebSocketSendData {
public:
  IXWebSocketSendData(const std::vector<uint8_t> &v)
      : data_(reinterpret_cast<const char *>(v.data())), size_(v.size()) {}
  IXWebSocketSendData(const std::vector<char> &v) : data_(v.data()), size_(v.size()) {}
  IXWebSocketSendData(const std::string &s) : data_(s.data()), size_(s.size()) {}
  IXWebSocketSendData(std::string_view s) : data_(s.data()), size_(s.size()) {}
  IXWebSocketSendData(const char *data, size_t size) : data_(data), size_(size) {}

  const char *data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

private:
  const char *data_;
  size_t size_;
};

} // namespace ix
