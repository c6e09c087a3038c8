// INI text: sections, keys, comments and raw lines.
#include "iniwriter/ini_writer.h"

namespace iniwriter {

IniWriter &IniWriter::section(std::string_view name) {
  std::string text = "["; // appended: gcc 12 reports a bogus overlap in "[" + ... at -O3
  text += name;
  text += ']';
  return line(text);
}

IniWriter &IniWriter::key(std::string_view name, std::string_view value) {
  return line(std::string(name) + "=" + std::string(value));
}

IniWriter &IniWriter::comment(std::string_view text) { return line("; " + std::string(text)); }

IniWriter &IniWriter::line(std::string_view text) {
  text_ += text;
  text_ += end_;
  return *this;
}

IniWriter &IniWriter::lineEnd(std::string_view end) {
  end_ = end;
  return *this;
}

} // namespace iniwriter
