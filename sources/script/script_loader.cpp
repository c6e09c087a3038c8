// Loading a compiled level script: the file read whole, every count bounded by the bytes left.
#include <algorithm>
#include <chrono>
#include <vector>

#include "core/fstream.h"
#include "core/log.h"
#include "script/async_runner.h"
#include "script/script.h"
#include "script/script_format.h"

namespace fmt = script::format;

namespace {

// A cursor over the file's bytes; every read says whether the bytes were there.
class Reader {
public:
  explicit Reader(const std::vector<std::uint8_t> &bytes) : data(bytes) {}

  std::size_t left() const { return data.size() - position; }

  bool u8(std::uint8_t &out) {
    if (left() < 1)
      return false;
    out = data[position++];
    return true;
  }
  bool i32(std::int32_t &out) {
    if (left() < 4)
      return false;
    const std::uint8_t *p = data.data() + position;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    position += 4;
    return true;
  }
  bool bytes(void *out, std::size_t count) {
    if (left() < count)
      return false;
    std::copy_n(data.data() + position, count, static_cast<std::uint8_t *>(out));
    position += count;
    return true;
  }
  // A scrambled text: up to a zero byte or a line feed (not kept), carriage returns dropped.
  // The end of the data before either is a cut file.
  bool text(STRING &out) {
    std::string plain;
    while (position < data.size()) {
      const std::uint8_t byte = data[position++];
      if (byte == 0 || byte == 10) {
        out = STRING(plain.data(), static_cast<unsigned int>(plain.size()));
        return true;
      }
      if (byte != 13)
        plain.push_back(static_cast<char>(byte ^ fmt::textKey));
    }
    return false;
  }

private:
  const std::vector<std::uint8_t> &data;
  std::size_t position = 0;
};

} // namespace

bool SCRIPT::Load(const STRING &fileName) {
  Unload();
  FSTREAM file(fileName, "rb");
  if (!file.isOpen()) {
    KLOG_ERROR << "Failed to open script file: " << fileName;
    return false;
  }
  fileName_ = fileName;
  if (!readScript(file))
    return false;
  main_ = symbols_.find("main");
  deferredMain_ = symbols_.find("deferred_main");
  missingMainReported_ = false;
  file.close();
  return true;
}

bool SCRIPT::readScript(BaseStream &stream) {
  clear();
  const std::uint32_t position = stream.tell();
  const std::uint32_t total = stream.size();
  std::vector<std::uint8_t> bytes(total > position ? total - position : 0);
  bool ok = stream.readExact(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0;
  Reader in(bytes);

  // Each count is bounded by the smallest record it promises, so a damaged count cannot make
  // the machine allocate more than the file could fill.
  std::int32_t count = 0;
  ok = ok && in.i32(count) && static_cast<std::uint32_t>(count) <= in.left() / 10;
  if (ok) {
    const int variables = count;
    ok = stack.setCount(variables);
    for (int i = 0; ok && i < variables; ++i) {
      std::uint8_t type = 0;
      STRING text;
      std::int32_t noVar = 0;
      std::int32_t value = 0;
      ok = in.u8(type) && in.text(text) && in.i32(noVar) && in.i32(value);
      if (!ok)
        break;
      script::StackObject &slot = stack[i];
      slot.type = type;
      slot.string = text;
      slot.noVar = noVar;
      slot.value = value;
      // A reference read from the file holds a count like every other, so its end balances.
      if (slot.isReference())
        script::StackObject::retainReference(slot.value);
    }
  }
  ok = ok && in.i32(count) && static_cast<std::uint32_t>(count) <= in.left() / (1 + fmt::symbolRecordBytes);
  if (ok) {
    const int symbols = count;
    symbols_.resize(symbols);
    for (int i = 0; ok && i < symbols; ++i) {
      auto &entry = symbols_[i];
      std::uint8_t record[fmt::symbolRecordBytes];
      ok = in.text(entry.name) && in.bytes(record, sizeof record);
      if (ok)
        std::copy_n(record, sizeof record, reinterpret_cast<std::uint8_t *>(&entry.item));
    }
  }
  std::uint8_t tables[2 * fmt::tableBytes];
  ok = ok && in.bytes(tables, sizeof tables);
  if (ok) {
    for (int i = 0; i < fmt::tableEntries; ++i) {
      const std::uint8_t *a = tables + 4 * i;
      const std::uint8_t *e = tables + fmt::tableBytes + 4 * i;
      actionSlots_[i] =
          static_cast<std::int32_t>(a[0] | a[1] << 8 | a[2] << 16 | static_cast<std::uint32_t>(a[3]) << 24);
      eventFunctions_[i] =
          static_cast<std::int32_t>(e[0] | e[1] << 8 | e[2] << 16 | static_cast<std::uint32_t>(e[3]) << 24);
    }
  }
  ok = ok && in.i32(count) && static_cast<std::uint32_t>(count) <= in.left();
  if (ok) {
    const auto size = static_cast<std::uint32_t>(count);
    code_ = std::make_unique<std::uint8_t[]>(size ? size : 1);
    ok = in.bytes(code_.get(), size);
    for (std::uint32_t i = 0; ok && i < size; ++i)
      code_[i] ^= fmt::codeKey;
    codeSize_ = size;
  }
  if (!ok) {
    clear();
    KLOG_ERROR << "Damaged script file: " << fileName_;
    return false;
  }
  std::vector<std::int32_t> addresses(static_cast<std::size_t>(symbols_.size()));
  for (int i = 0; i < symbols_.size(); ++i)
    addresses[static_cast<std::size_t>(i)] = symbols_[i].item.address;
  if (instructionRuns_)
    fused_.build(code_.get(), codeSize_, addresses, stack.begin(), stack.capacity());
  return true;
}

void SCRIPT::clear() {
  code_.reset();
  codeSize_ = 0;
  fused_.clear();
  symbols_.clear();
  stack.clear();
  std::fill(std::begin(actionSlots_), std::end(actionSlots_), -1);
  std::fill(std::begin(eventFunctions_), std::end(eventFunctions_), -1);
  ++generation_;
}

void SCRIPT::Unload() {
  script::AsyncScriptRunner *runner = runner_.load();
  if (runner && runner->threadId.load() != std::this_thread::get_id()) {
    if (!runner->started()) {
      // Prepared but never posted: nothing runs it, so it goes at once.
      if (runner_.compare_exchange_strong(runner, nullptr))
        delete runner;
    } else {
      stop_.store(true);
      if (!runner->finished())
        runner->result.wait();
      stop_.store(false);
    }
  }
  context_.reset();
  main_ = -1;
  deferredMain_ = -1;
  clear();
}
