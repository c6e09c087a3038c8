// The settings store's key trees: persisted keys under prefixes as a JSON array, and back.
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/log.h"
#include "settings/json_text.h"
#include "settings/registry.h"

namespace core {

namespace {

const char TREE_KEY[] = "__key__";

// Trees come from other players: what one text may write is bounded.
constexpr std::size_t MAX_TEXT_SIZE = 1 << 20;
constexpr std::size_t MAX_VALUES = 4096;
constexpr std::size_t MAX_KEY_LENGTH = 256;
constexpr std::size_t MAX_VALUE_LENGTH = 4096;
// A tree is an array of flat objects. The parser recurses per level and bounds arrays only, so
// deeper texts are refused before it sees them.
constexpr std::size_t MAX_DEPTH = 32;

std::string toStd(const STRING &text) { return std::string(text.c_str(), text.length()); }

// Key names carry no control bytes; no text carries a zero byte (stored texts end at the first).
bool acceptableKey(const std::string &name) {
  if (name.empty() || name.size() > MAX_KEY_LENGTH)
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F)
      return false;
  return true;
}

bool acceptableText(const std::string &text) {
  return text.size() <= MAX_VALUE_LENGTH && text.find('\0') == std::string::npos;
}

// True when no array or object lies more than MAX_DEPTH levels deep (brackets in texts do not count).
bool shallowEnough(const std::string &json) {
  std::size_t depth = 0;
  bool inText = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inText) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inText = false;
    } else if (c == '"') {
      inText = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_DEPTH)
        return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

} // namespace

picojson::value Registry::toJsonValue(const STRING &text) {
  // Only a text that the number prints back to exactly travels as a number: "007", "1.5" or
  // "12abc" stay texts, so that a tree never changes a value in transit.
  int number = 0;
  const char *first = text.c_str();
  const char *last = first + text.length();
  const auto [end, error] = std::from_chars(first, last, number);
  if (!text.isEmpty() && error == std::errc() && end == last && std::to_string(number) == toStd(text))
    return picojson::value(static_cast<double>(number));
  return picojson::value(toStd(text));
}

std::string Registry::saveTrees(const std::list<STRING> &prefixes) {
  std::list<STRING> names;
  backEnd->keys(names);
  std::vector<STRING> keys;
  for (const STRING &name : names) {
    STRING key = decodeName(name);
    if (key != name)
      keys.push_back(key);
  }

  picojson::array trees;
  for (const STRING &prefix : prefixes) {
    picojson::object tree;
    for (const STRING &key : keys) {
      if (!key.startsWith(std::string_view(prefix.c_str(), prefix.length())))
        continue;
      const std::string member(key.c_str() + prefix.length(), key.length() - prefix.length());
      // A key named like the tree's own member would hide the tree's prefix.
      if (member == TREE_KEY)
        continue;
      const STRING value = getString(key, fakeDefault());
      if (value == fakeDefault())
        continue;
      tree[member] = toJsonValue(value);
    }
    if (tree.empty())
      continue;
    tree[TREE_KEY] = picojson::value(toStd(prefix));
    trees.emplace_back(tree);
  }
  if (trees.empty())
    return std::string();
  return picojson::value(trees).serialize();
}

void Registry::loadTrees(const std::string &json, const STRING &prefix, std::vector<STRING> *written) {
  if (json.size() > MAX_TEXT_SIZE) {
    KLOG_ERROR << "[Registry] tree data too large";
    return;
  }
  picojson::value root;
  if (!shallowEnough(json) || parseJson(json, root)) {
    KLOG_ERROR << "[Registry] Faled to parse json";
    return;
  }
  if (!root.is<picojson::array>()) {
    KLOG_ERROR << "[Registry] no array in data";
    return;
  }

  std::size_t count = 0;
  for (const picojson::value &element : root.get<picojson::array>()) {
    if (!element.is<picojson::object>()) {
      KLOG_ERROR << "[Registry] invalid tree data";
      continue;
    }
    const picojson::object &tree = element.get<picojson::object>();
    const auto treeKey = tree.find(TREE_KEY);
    if (treeKey == tree.end()) {
      KLOG_ERROR << "[Registry] invalid tree data";
      continue;
    }
    if (!treeKey->second.is<std::string>()) {
      KLOG_ERROR << "[Registry] can't get prefix value";
      continue;
    }
    // Every key lands under the caller's prefix.
    const std::string base = toStd(prefix) + treeKey->second.get<std::string>();
    for (const auto &[member, value] : tree) {
      if (member == TREE_KEY)
        continue;
      const bool isText = value.is<std::string>();
      if (!isText && !value.is<double>())
        continue;
      const std::string name = base + member;
      if (!acceptableKey(name)) {
        KLOG_ERROR << "[Registry] invalid key name in tree data";
        continue;
      }
      if (count == MAX_VALUES) {
        KLOG_ERROR << "[Registry] too many values in tree data; the rest is skipped";
        return;
      }
      if (isText) {
        const std::string &text = value.get<std::string>();
        if (!acceptableText(text)) {
          KLOG_ERROR << "[Registry] invalid text value in tree data";
          continue;
        }
        setString(STRING(name), STRING(text));
      } else {
        const double number = std::trunc(value.get<double>());
        if (number < -2147483648.0 || number > 2147483647.0) {
          KLOG_ERROR << "[Registry] number out of range in tree data";
          continue;
        }
        setInt(STRING(name), static_cast<int>(number));
      }
      if (written)
        written->emplace_back(name);
      ++count;
    }
  }
}

} // namespace core
