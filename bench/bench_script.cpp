// Level scripts against Lua 5.4: the same counting loop, function calls and text building, each run
// as an assembled script and as Lua; the Compare benchmarks report both and Lua's time over ours.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <lua5.4/lua.hpp>

#include "script/script.h"
#include "script/script_format.h"
#include "scriptasm/script_asm.h"

namespace fmt = script::format;
using scriptasm::Assembler;

namespace {

constexpr int loopCount = 100000;
constexpr int callCount = 100000;
constexpr int textCount = 2000;

// result = its start; while k < n: body; k = k + 1 — the loop every workload shares. Returns `result`.
scriptasm::Bytes counted(int n, const std::function<void(Assembler &)> &declare,
                         const std::function<void(Assembler &)> &body, bool text = false) {
  Assembler as;
  as.intVariable("k");
  declare(as);
  as.function("main");
  if (text)
    as.pushText("");
  else
    as.pushInt(0);
  as.slotOp(fmt::STORE, "result").statementEnd();
  as.pushInt(0).slotOp(fmt::STORE, "k").statementEnd();
  as.label("top");
  as.slotOp(fmt::LOAD, "k").pushInt(n).op(16).jumpOp(fmt::IF, "done");
  body(as);
  as.slotOp(fmt::LOAD, "k").pushInt(1).op(8).slotOp(fmt::STORE, "k").statementEnd();
  as.jumpOp(fmt::JUMP, "top");
  as.label("done");
  as.slotOp(fmt::LOAD, "result").ret();
  return as.bytes();
}

scriptasm::Bytes loopScript() {
  return counted(
      loopCount, [](Assembler &as) { as.intVariable("result"); },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::LOAD, "k").op(8).slotOp(fmt::STORE, "result").statementEnd();
      });
}

scriptasm::Bytes callScript() {
  return counted(
      callCount,
      [](Assembler &as) {
        as.intVariable("result");
        as.function("inc", {"a"});
        as.slotOp(fmt::LOAD, "a").pushInt(1).op(8).ret();
      },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::STORE, "a").op(fmt::POP);
        as.call("inc").slotOp(fmt::STORE, "result").statementEnd();
      });
}

scriptasm::Bytes textScript() {
  return counted(
      textCount, [](Assembler &as) { as.textVariable("result", ""); },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").pushText("ab").op(8).slotOp(fmt::STORE, "result").statementEnd();
      },
      true);
}

const char *luaSource = R"(
function loop(n)
  local k, result = 0, 0
  while k < n do result = result + k; k = k + 1 end
  return result
end
local function inc(a) return a + 1 end
function calls(n)
  local k, result = 0, 0
  while k < n do result = inc(result); k = k + 1 end
  return result
end
function text(n)
  local k, result = 0, ""
  while k < n do result = result .. "ab"; k = k + 1 end
  return result
end
)";

class ScriptRun {
public:
  explicit ScriptRun(const scriptasm::Bytes &bytes) {
    const std::string path = "/tmp/bench_script_" + std::to_string(::getpid()) + ".lgd";
    scriptasm::saveFile(path, bytes);
    script.Load(STRING(path.c_str()));
    std::remove(path.c_str());
    main = script.getFunctionIndex("main", true);
  }
  int run() {
    const script::StackObject &e = script::StackObject::empty();
    return script.callFunction(main, e, e, e, nullptr);
  }

private:
  SCRIPT script;
  int main = -1;
};

class LuaRun {
public:
  LuaRun(const char *function, int n) : state(luaL_newstate(), lua_close), name(function), count(n) {
    luaL_openlibs(state.get());
    luaL_dostring(state.get(), luaSource);
  }
  void run() {
    lua_getglobal(state.get(), name);
    lua_pushinteger(state.get(), count);
    lua_call(state.get(), 1, 1);
    lua_pop(state.get(), 1);
  }

private:
  std::unique_ptr<lua_State, void (*)(lua_State *)> state;
  const char *name;
  int count;
};

struct Workload {
  scriptasm::Bytes (*script)();
  const char *lua;
  int count;
  // What "main" returns: the loop's sum wraps at 32 bits, a text of letters reads as 0.
  int expected;
};

const Workload workloads[] = {
    {loopScript, "loop", loopCount, static_cast<int>(static_cast<std::uint32_t>(4999950000LL))},
    {callScript, "calls", callCount, callCount},
    {textScript, "text", textCount, 0}};

// A machine that got the workload wrong has no time worth reporting.
bool checked(benchmark::State &state, ScriptRun &script, const Workload &w) {
  if (script.run() == w.expected)
    return true;
  state.SkipWithError("the script's result is wrong");
  return false;
}

void BM_Script(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  ScriptRun script(w.script());
  if (!checked(state, script, w))
    return;
  for (auto _ : state)
    benchmark::DoNotOptimize(script.run());
  state.SetItemsProcessed(state.iterations() * w.count);
}

void BM_Lua(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  LuaRun lua(w.lua, w.count);
  for (auto _ : state)
    lua.run();
  state.SetItemsProcessed(state.iterations() * w.count);
}

// Both in turn in every iteration; "speed_vs_lua" above 1 means the script machine is faster.
void BM_Compare(benchmark::State &state) {
  const Workload &w = workloads[state.range(0)];
  ScriptRun script(w.script());
  if (!checked(state, script, w))
    return;
  LuaRun lua(w.lua, w.count);
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto a = Clock::now();
    benchmark::DoNotOptimize(script.run());
    const auto b = Clock::now();
    lua.run();
    ours += b - a;
    theirs += Clock::now() - b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["script_us"] = std::chrono::duration<double, std::micro>(ours).count() / n;
  state.counters["lua_us"] = std::chrono::duration<double, std::micro>(theirs).count() / n;
  state.counters["speed_vs_lua"] =
      std::chrono::duration<double>(theirs).count() / std::chrono::duration<double>(ours).count();
}

void names(benchmark::internal::Benchmark *b) {
  b->ArgName("workload");
  for (int i = 0; i < 3; ++i)
    b->Arg(i);
}

} // namespace

BENCHMARK(BM_Script)->Apply(names);
BENCHMARK(BM_Lua)->Apply(names);
BENCHMARK(BM_Compare)->Apply(names);
