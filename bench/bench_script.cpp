// Level scripts against Lua 5.4: workloads written alike as assembled scripts and as Lua.
// BM_Compare runs each in alternating pairs (ours, then Lua) on processor time and reports the
// median of Lua's time over ours and its spread; the program ends with a table of all shapes.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua5.4/lua.hpp>

#include "script/builtin_dispatcher.h"
#include "script/script.h"
#include "script/script_shapes.h"

namespace {

using namespace script_shapes;

// Runs each workload twice, as a script assembled in memory and as a Lua function from this
// source, and times both. The workloads table ties the two forms together, and its row index is
// the benchmark argument and the slot in summaries. ScriptRun and LuaRun do the loading up front
// and expose the same run() call, so one timing template serves both. Benchmarks that run a script
// first compare its result with Lua's. BM_Compare fills summaries, from which main prints the
// closing table.
const char *luaSource = R"(
function loop(n)
  local k, result = 0, 0
  while k < n do result = result + k; k = k + 1 end
  return result
end
function condition(n)
  local k, result = 0, 0
  while k < n do
    if k % 3 == 0 and k > 10 or k == 7 then result = result + 1 end
    k = k + 1
  end
  return result
end
function array(rounds, length)
  local a, result = {}, 0
  local j = 0
  while j < length do a[j] = j; j = j + 1 end
  local i = 0
  while i < rounds do
    j = 0
    while j < length do result = result + a[j]; j = j + 1 end
    i = i + 1
  end
  return result
end
local total
local function fib(n)
  if n < 2 then total = total + n; return end
  fib(n - 1)
  fib(n - 2)
end
function fibonacci(n)
  total = 0
  fib(n)
  return total
end
local function f(a, b, c) return a + b - c end
function calls(n)
  local k, result = 0, 0
  while k < n do result = f(result, 3, 2); k = k + 1 end
  return result
end
function builtin(n)
  local k, result = 0, 0
  while k < n do result = result + cmin(k, 3); k = k + 1 end
  return result
end
function text(n)
  local k, result, name = 0, 0, ""
  while k < n do
    name = "unit" .. k
    if name == "unit777" then result = result + 1 end
    k = k + 1
  end
  return result
end
function level(tacts, sprites)
  local state, hp, result = {}, {}, 0
  local i = 0
  while i < sprites do hp[i] = 50 + i; state[i] = 0; i = i + 1 end
  local t = 0
  while t < tacts do
    i = 0
    while i < sprites do
      if state[i] == 0 then
        hp[i] = hp[i] - 1
        if hp[i] < 20 then state[i] = 1; result = result + 1 end
      else
        hp[i] = hp[i] + 3
        if hp[i] >= 100 then state[i] = 0 end
      end
      i = i + 1
    end
    t = t + 1
  end
  return result
end
local function fibr(n)
  if n < 2 then return n end
  return fibr(n - 1) + fibr(n - 2)
end
function recursion(n)
  return fibr(n)
end
local function mix(a, b, c) return (a + b) % 1000 + c end
function arguments(n)
  local k, result = 0, 0
  while k < n do result = mix(k * 2, result, k % 5); k = k + 1 end
  return result
end
local function clamp(x)
  if x > 50 then return 50 end
  return x
end
local function scaled(y) return clamp(y % 100) * 2 end
function early(n)
  local k, result = 0, 0
  while k < n do result = result + scaled(k); k = k + 1 end
  return result
end
function counted(n)
  local result = 0
  for k = 0, n - 1 do
    if k % 3 == 0 and k > 10 or k == 7 then result = result + 1 end
  end
  return result
end
)";

// Lua counterpart of MinDispatcher, reached from the source above as cmin. The return value is the
// number of results left on the Lua stack.
int luaMin(lua_State *state) {
  const lua_Integer a = luaL_checkinteger(state, 1);
  const lua_Integer b = luaL_checkinteger(state, 2);
  lua_pushinteger(state, a < b ? a : b);
  return 1;
}

// The engine's side of the built-in: arguments popped from the operand stack, the result pushed.
class MinDispatcher : public script::BuiltinDispatcher {
public:
  // Other ids return before touching the operand stack.
  void execFunc(SCRIPT &script, int id) override {
    if (id != minBuiltin)
      return;
    // Arguments come off in reverse order: the last one pushed is b.
    const int b = script.popInt();
    const int a = script.popInt();
    script.pushInt(a < b ? a : b);
  }
};

// Owns a loaded script together with its dispatcher. The script is given the dispatcher's address,
// so the dispatcher is declared first and is destroyed last.
class ScriptRun {
public:
  explicit ScriptRun(const scriptasm::Bytes &bytes, bool instructionRuns = true) {
    // Load takes a path, so the bytes travel through a temporary file. The process id keeps
    // concurrent benchmark processes from overwriting each other's file.
    const std::string path = "/tmp/bench_script_" + std::to_string(::getpid()) + ".lgd";
    scriptasm::saveFile(path, bytes);
    script.setDispatcher(&dispatcher);
    script.setInstructionRuns(instructionRuns);
    script.Load(STRING(path.c_str()));
    std::remove(path.c_str());
    // Looked up once here, so the timed calls do not include a search by name.
    main = script.getFunctionIndex("main", true);
  }
  int run() {
    // The script gets no sizes at run time: the three arguments are empty, and the loop counts are
    // already part of the assembled bytes.
    const script::StackObject &e = script::StackObject::empty();
    return script.callFunction(main, e, e, e, nullptr);
  }

private:
  MinDispatcher dispatcher;
  SCRIPT script;
  int main = -1;
};

class LuaRun {
public:
  // Opens the standard libraries, registers cmin and runs the source once, which defines the
  // global functions that run() later fetches by name.
  LuaRun(const char *function, int a, int b) : state(luaL_newstate(), lua_close), name(function), first(a), second(b) {
    luaL_openlibs(state.get());
    lua_register(state.get(), "cmin", luaMin);
    if (luaL_dostring(state.get(), luaSource) != LUA_OK)
      std::fprintf(stderr, "lua: %s\n", lua_tostring(state.get(), -1));
  }
  // Passes two arguments to each function; those that declare one ignore the second, as Lua drops
  // extra arguments.
  long long run() {
    lua_getglobal(state.get(), name);
    lua_pushinteger(state.get(), first);
    lua_pushinteger(state.get(), second);
    lua_call(state.get(), 2, 1);
    const long long result = lua_tointeger(state.get(), -1);
    // Removes the result so the stack is level again; otherwise it would grow by one slot on each
    // of the many repeated runs.
    lua_pop(state.get(), 1);
    return result;
  }

private:
  std::unique_ptr<lua_State, void (*)(lua_State *)> state;
  const char *name;
  int first;
  int second;
};

// One row per shape: the script's assembler function, the name of the Lua function, and the two
// numbers given to Lua. The script's own sizes are built in, so both must come from the same
// constants.
struct Workload {
  const char *name;
  scriptasm::Bytes (*script)();
  const char *lua;
  int first;
  int second;
  // Passes of the loop's body, for the rate.
  long long items;
};

// Most rates follow from the constants, but 242785 is written out: it is the number of calls fib
// makes for 25, or 2 * 121393 - 1. It must be changed by hand with fibonacciOf or recursionOf. The
// casts and the 2LL make the products 64 bits wide before multiplying.
const Workload workloads[] = {
    {"count", loopScript, "loop", loopCount, 0, loopCount},
    {"condition", conditionScript, "condition", conditionCount, 0, conditionCount},
    {"array", arrayScript, "array", arrayRounds, arrayLength, static_cast<long long>(arrayRounds) * arrayLength},
    {"fibonacci", fibonacciScript, "fibonacci", fibonacciOf, 0, 242785},
    {"call3", callScript, "calls", callCount, 0, callCount},
    {"builtin", builtinScript, "builtin", builtinCount, 0, builtinCount},
    {"text", textScript, "text", textCount, 0, textCount},
    {"level", levelScript, "level", levelTacts, sprites, static_cast<long long>(levelTacts) * sprites},
    // Calls: fib's own calls, one a pass, two a pass; then the counted loop against Lua's numeric for.
    {"recursion", recursionScript, "recursion", recursionOf, 0, 242785},
    {"arguments", argumentsScript, "arguments", argumentCount, 0, argumentCount},
    {"early", earlyReturnScript, "early", earlyCount, 0, 2LL * earlyCount},
    {"for", forScript, "counted", forCount, 0, forCount}};
// Follows the table, so a new row gets its benchmarks and its summary slot without further edits.
constexpr int shapeCount = sizeof(workloads) / sizeof(workloads[0]);

// Both sides must compute the same thing; the loop's sum wraps at 32 bits in the machine.
bool checked(benchmark::State &state, ScriptRun &script, LuaRun &lua) {
  // Lua's 64-bit result is cut to 32 bits before comparing. A sum of 0 to 99,999 is 4,999,950,000
  // in Lua and 704,982,704 in the machine, and the two count as equal. These runs also warm up
  // both sides before timing.
  const int ours = script.run();
  const long long theirs = lua.run();
  if (ours == static_cast<std::int32_t>(static_cast<std::uint32_t>(theirs)))
    return true;
  state.SkipWithError(("the results differ: " + std::to_string(ours) + " against " + std::to_string(theirs)).c_str());
  return false;
}

// Processor time of the whole process, so time spent waiting while other programs run is left out.
double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Repeats `run` `times` times; the processor time taken.
template <class Run>
double timed(Run &run, int times) {
  const double start = processorSeconds();
  for (int i = 0; i < times; ++i)
    benchmark::DoNotOptimize(run.run());
  return processorSeconds() - start;
}

// Assembling, loading and checking happen before the loop and are not timed. The rate counts loop
// passes or calls, not whole runs.
void BM_Script(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  ScriptRun script(w.script());
  LuaRun lua(w.lua, w.first, w.second);
  if (!checked(state, script, lua))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(script.run());
  state.SetItemsProcessed(state.iterations() * w.items);
}

// The same scripts instruction by instruction, without the fused runs: the general path alone.
void BM_ScriptSingle(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  // The false turns the fused runs off. The result is still checked against Lua, so this path is
  // verified as well.
  ScriptRun script(w.script(), false);
  LuaRun lua(w.lua, w.first, w.second);
  if (!checked(state, script, lua))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(script.run());
  state.SetItemsProcessed(state.iterations() * w.items);
}

void BM_Lua(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  LuaRun lua(w.lua, w.first, w.second);
  for (auto _ : state)
    benchmark::DoNotOptimize(lua.run());
  state.SetItemsProcessed(state.iterations() * w.items);
}

// One row of the final table. A pairs value of 0 means BM_Compare did not complete for that shape,
// and main leaves the row out.
struct Summary {
  double median = 0, low = 0, high = 0, oursUs = 0, luaUs = 0;
  int pairs = 0;
};
Summary summaries[shapeCount];

// Reads the number of pairs from the environment. Unset, non-numeric, zero and negative values all
// give 9, so the result is at least 1 and the medians have data.
int pairCount() {
  const char *text = std::getenv("BENCH_SCRIPT_PAIRS");
  const int n = text ? std::atoi(text) : 0;
  return n >= 1 ? n : 9;
}

// Alternating pairs (ours, then Lua), each side repeated for about 40 ms of processor time;
// "speed_vs_lua" is the median of Lua's time over ours (above 1: the machine is faster).
void BM_Compare(benchmark::State &state) {
  const int shape = static_cast<int>(state.range(0));
  const Workload &w = workloads[shape];
  ScriptRun script(w.script());
  LuaRun lua(w.lua, w.first, w.second);
  if (!checked(state, script, lua))
    return;
  // Doubles the repeat count until Lua needs 40 ms, with a cap of 1,048,576. At 3 ms a run the
  // trials take 3, 6, 12, 24 and 48 ms, so it stops at 16. The script then uses the same count,
  // whatever time it takes.
  int times = 1;
  while (timed(lua, times) < 0.04 && times < (1 << 20))
    times *= 2;
  const int pairs = pairCount();
  std::vector<double> ratios, ours, theirs;
  for (auto _ : state) {
    for (int pair = 0; pair < pairs; ++pair) {
      const double a = timed(script, times);
      const double b = timed(lua, times);
      ours.push_back(a);
      theirs.push_back(b);
      // Both sides ran equally often, so the times divide directly: 0.02 s for ours and 0.05 s for
      // Lua give 2.5. Taking the ratio within a pair lets slow drifts in processor speed largely
      // cancel.
      ratios.push_back(b / a);
    }
  }
  // Takes a copy, so sorting leaves the caller's samples in order. An even count averages the
  // middle two: 1, 2, 3, 10 gives 2.5. The list must not be empty.
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  Summary &s = summaries[shape];
  s.median = median(ratios);
  s.low = *std::min_element(ratios.begin(), ratios.end());
  s.high = *std::max_element(ratios.begin(), ratios.end());
  // Converts a batch time to microseconds per run: a median of 0.048 s over 16 runs is 3000.
  s.oursUs = median(ours) / times * 1e6;
  s.luaUs = median(theirs) / times * 1e6;
  s.pairs = pairs;
  state.counters["speed_vs_lua"] = s.median;
  state.counters["lowest"] = s.low;
  state.counters["highest"] = s.high;
  state.counters["script_us"] = s.oursUs;
  state.counters["lua_us"] = s.luaUs;
}

// Registers one case per table row, with the row index as the argument read back through
// state.range(0).
void names(benchmark::internal::Benchmark *b) {
  b->ArgName("shape");
  for (int i = 0; i < shapeCount; ++i)
    b->Arg(i);
}

} // namespace

BENCHMARK(BM_Script)->Apply(names);
BENCHMARK(BM_ScriptSingle)->Apply(names);
BENCHMARK(BM_Lua)->Apply(names);
// A single iteration, because the body does its own repeating and the samples would otherwise pile
// up across iterations beyond the pair count reported.
BENCHMARK(BM_Compare)->Apply(names)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so anything left is a mistyped option and
  // ends the program with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  // A filter can leave BM_Compare out altogether; then no summary has pairs and the table with its
  // heading is not printed.
  bool any = false;
  for (const Summary &s : summaries)
    any = any || s.pairs > 0;
  if (any) {
    std::printf("\nScript machine against Lua 5.4 (processor time; Lua's time over ours, above 1: ours is faster)\n");
    std::printf("  %-10s %8s %8s %8s %6s %12s %12s\n", "shape", "median", "lowest", "highest", "pairs", "ours us",
                "lua us");
    for (int i = 0; i < shapeCount; ++i) {
      const Summary &s = summaries[i];
      if (s.pairs > 0)
        std::printf("  %-10s %8.2f %8.2f %8.2f %6d %12.1f %12.1f\n", workloads[i].name, s.median, s.low, s.high,
                    s.pairs, s.oursUs, s.luaUs);
    }
  }
  benchmark::Shutdown();
  return 0;
}
