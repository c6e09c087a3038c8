// Declaring records as a level script does (10,000 names, ten fields each) and finding each by name,
// side by side with the same names and values in a std::unordered_map. Goal: at most 10 x its time.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_compare.h"

#include "core/log.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"

namespace {

constexpr int Records = 10000;
constexpr int SlotKind = 9;
// The base's own keys, each written once per record: key, fieldVal1, fieldVal2, and which of the
// two carries the record's number (so that every record holds values of its own).
struct Field {
  int key, fieldVal1, fieldVal2, varying;
};
constexpr std::array<Field, 10> Fields = {{{10, 1, 0, 1},
                                           {47, 2, 0, 1},
                                           {464, 3, 0, 1},
                                           {476, 4, 0, 1},
                                           {212, 5, 0, 1},
                                           {465, 6, 0, 1},
                                           {107, 1, 0, 0},
                                           {11, 2, 0, 0},
                                           {19, 1, 9, 2},
                                           {53, 4, 8, 2}}};

const std::vector<std::string> &names() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (int i = 0; i < Records; ++i)
      out.push_back("record_" + std::to_string(i * 7919 % 100003));
    return out;
  }();
  return all;
}

void storage(benchmark::State &state) {
  std::vector<STRING> texts;
  for (const std::string &n : names())
    texts.emplace_back(n.c_str());
  for (auto _ : state) {
    equipment::Storage store;
    for (int i = 0; i < Records; ++i) {
      equipment::insertEquipment(SlotKind, i % equipment::CategoryCount, texts[std::size_t(i)]);
      for (const Field &f : Fields)
        store.setCurrentItemField(f.key, f.fieldVal1 + (f.varying == 1 ? i : 0), f.fieldVal2 + (f.varying == 2 ? i : 0),
                                  STRING());
    }
    int sum = 0;
    for (const STRING &name : texts)
      sum += store.findByName(SlotKind, name)->getField(10, 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Records);
}

void unorderedMap(benchmark::State &state) {
  for (auto _ : state) {
    std::unordered_map<std::string, std::array<int, Fields.size()>> map;
    for (int i = 0; i < Records; ++i) {
      auto &values = map[names()[std::size_t(i)]];
      for (std::size_t f = 0; f < Fields.size(); ++f)
        values[f] = (Fields[f].varying == 2 ? Fields[f].fieldVal2 : Fields[f].fieldVal1) + i;
    }
    int sum = 0;
    for (const std::string &name : names())
      sum += map.find(name)->second[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Records);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("DeclareAndFind", {{"storage", storage}}, {"unordered_map", unorderedMap}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMillisecond); });
  return bench_compare::run(argc, argv);
}
