// Builds INI profile texts line by line.
#pragma once

#include <string>
#include <string_view>

namespace iniwriter {

class IniWriter {
public:
  IniWriter &section(std::string_view name);
  IniWriter &key(std::string_view name, std::string_view value);
  IniWriter &comment(std::string_view text);
  // A line written as given (broken files, odd spacing).
  IniWriter &line(std::string_view text);
  // Line ends: "\n" unless set.
  IniWriter &lineEnd(std::string_view end);

  const std::string &text() const { return text_; }

private:
  std::string text_;
  std::string end_ = "\n";
};

} // namespace iniwriter
