// Level-script workloads shared by the benchmark against Lua and the test that runs every script
// both through the fused runs and instruction by instruction: statement shapes and call shapes,
// each assembled into a script whose "main" returns a checked result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "script/script_format.h"
#include "scriptasm/script_asm.h"

namespace script_shapes {

namespace fmt = script::format;
using scriptasm::Assembler;

// Operators of the machine.
constexpr std::uint8_t REM = 7, ADD = 8, SUB = 9, EQ = 13, OR = 14, GT = 15, LT = 16, GE = 17, MUL = 19, AND = 21;
// The built-in the loop calls: a plain id no world command uses specially.
constexpr std::uint8_t minBuiltin = 100;

constexpr int loopCount = 100000;
constexpr int conditionCount = 100000;
constexpr int arrayLength = 100;
constexpr int arrayRounds = 1000;
constexpr int fibonacciOf = 25;
constexpr int callCount = 100000;
constexpr int builtinCount = 100000;
constexpr int textCount = 20000;
constexpr int sprites = 64;
constexpr int levelTacts = 1000;
constexpr int recursionOf = 25;
constexpr int argumentCount = 100000;
constexpr int earlyCount = 100000;
constexpr int forCount = 100000;

// `while k < n { body; k = k + 1 }` with k in `counter`, under labels made from `name`.
inline void loop(Assembler &as, const std::string &counter, int n, const std::string &name,
                 const std::function<void()> &body) {
  as.pushInt(0).slotOp(fmt::STORE, counter).statementEnd();
  as.label(name + "_top");
  as.slotOp(fmt::LOAD, counter).pushInt(n).op(LT).jumpOp(fmt::IF, name + "_done");
  body();
  as.slotOp(fmt::LOAD, counter).pushInt(1).op(ADD).slotOp(fmt::STORE, counter).statementEnd();
  as.jumpOp(fmt::JUMP, name + "_top");
  as.label(name + "_done");
}

// variable = start; the loop; return variable.
inline scriptasm::Bytes counted(int n, const std::function<void(Assembler &)> &declare,
                                const std::function<void(Assembler &)> &body) {
  Assembler as;
  as.intVariable("k");
  as.intVariable("result");
  declare(as);
  as.function("main");
  as.pushInt(0).slotOp(fmt::STORE, "result").statementEnd();
  loop(as, "k", n, "main", [&] { body(as); });
  as.slotOp(fmt::LOAD, "result").ret();
  return as.bytes();
}

// result = result + k
inline scriptasm::Bytes loopScript() {
  return counted(
      loopCount, [](Assembler &) {},
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::LOAD, "k").op(ADD).slotOp(fmt::STORE, "result").statementEnd();
      });
}

// if k % 3 == 0 && k > 10 || k == 7 then result = result + 1
inline scriptasm::Bytes conditionScript() {
  return counted(
      conditionCount, [](Assembler &) {},
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "k").pushInt(3).op(REM).pushInt(0).op(EQ);
        as.slotOp(fmt::LOAD, "k").pushInt(10).op(GT).op(AND);
        as.slotOp(fmt::LOAD, "k").pushInt(7).op(EQ).op(OR).jumpOp(fmt::IF, "skip");
        as.slotOp(fmt::LOAD, "result").pushInt(1).op(ADD).slotOp(fmt::STORE, "result").statementEnd();
        as.label("skip");
      });
}

// a[j] = j once; then rounds of result = result + a[j] over the array.
inline scriptasm::Bytes arrayScript() {
  Assembler as;
  as.intVariable("i");
  as.intVariable("j");
  as.intVariable("result");
  as.arrayVariable("a", arrayLength);
  as.function("main");
  as.pushInt(0).slotOp(fmt::STORE, "result").statementEnd();
  loop(as, "j", arrayLength, "fill",
       [&] { as.slotOp(fmt::LOAD, "j").slotOp(fmt::LOAD, "j").op(fmt::INDEX).slotOp(fmt::STORE, "a").statementEnd(); });
  loop(as, "i", arrayRounds, "outer", [&] {
    loop(as, "j", arrayLength, "inner", [&] {
      as.slotOp(fmt::LOAD, "result").slotOp(fmt::LOAD, "j").op(fmt::INDEX).slotOp(fmt::LOAD, "a").op(ADD);
      as.slotOp(fmt::STORE, "result").statementEnd();
    });
  });
  as.slotOp(fmt::LOAD, "result").ret();
  return as.bytes();
}

// Parameters live in fixed slots, so fib keeps its n on the operand stack across the first call
// and adds the leaves into a total (the Lua side does the same).
inline scriptasm::Bytes fibonacciScript() {
  Assembler as;
  as.intVariable("total");
  as.function("fib", {"n"});
  as.slotOp(fmt::LOAD, "n").pushInt(2).op(LT).jumpOp(fmt::IF, "inner");
  as.slotOp(fmt::LOAD, "total").slotOp(fmt::LOAD, "n").op(ADD).slotOp(fmt::STORE, "total").statementEnd();
  as.ret();
  as.label("inner");
  as.slotOp(fmt::LOAD, "n");
  as.slotOp(fmt::LOAD, "n").pushInt(1).op(SUB).slotOp(fmt::STORE, "n").op(fmt::POP);
  as.call("fib");
  as.slotOp(fmt::STORE, "n").op(fmt::POP);
  as.slotOp(fmt::LOAD, "n").pushInt(2).op(SUB).slotOp(fmt::STORE, "n").statementEnd();
  as.call("fib");
  as.ret();
  as.function("main");
  as.pushInt(0).slotOp(fmt::STORE, "total").statementEnd();
  as.pushInt(fibonacciOf).slotOp(fmt::STORE, "n").statementEnd();
  as.call("fib");
  as.slotOp(fmt::LOAD, "total").ret();
  return as.bytes();
}

// result = f(result, 3, 2) with f(a, b, c) = a + b - c
inline scriptasm::Bytes callScript() {
  return counted(
      callCount,
      [](Assembler &as) {
        as.function("f", {"a", "b", "c"});
        as.slotOp(fmt::LOAD, "a").slotOp(fmt::LOAD, "b").op(ADD).slotOp(fmt::LOAD, "c").op(SUB).ret();
      },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::STORE, "a").op(fmt::POP);
        as.pushInt(3).slotOp(fmt::STORE, "b").op(fmt::POP);
        as.pushInt(2).slotOp(fmt::STORE, "c").op(fmt::POP);
        as.call("f").slotOp(fmt::STORE, "result").statementEnd();
      });
}

// result = result + min(k, 3), min being the engine's
inline scriptasm::Bytes builtinScript() {
  return counted(
      builtinCount, [](Assembler &) {},
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::LOAD, "k").pushInt(3).builtin(minBuiltin).op(ADD);
        as.slotOp(fmt::STORE, "result").statementEnd();
      });
}

// name = "unit" .. k; if name == "unit777" then result = result + 1
inline scriptasm::Bytes textScript() {
  return counted(
      textCount, [](Assembler &as) { as.textVariable("name", ""); },
      [](Assembler &as) {
        as.pushText("unit").slotOp(fmt::LOAD, "k").op(fmt::TO_TEXT).op(ADD).slotOp(fmt::STORE, "name").statementEnd();
        as.slotOp(fmt::LOAD, "name").pushText("unit777").op(EQ).jumpOp(fmt::IF, "skip");
        as.slotOp(fmt::LOAD, "result").pushInt(1).op(ADD).slotOp(fmt::STORE, "result").statementEnd();
        as.label("skip");
      });
}

// A level's tact over a table of sprites: each idles and loses health until it is weak, then
// heals until it is whole; the result counts the turns.
inline scriptasm::Bytes levelScript() {
  Assembler as;
  as.intVariable("t");
  as.intVariable("i");
  as.intVariable("result");
  as.arrayVariable("state", sprites);
  as.arrayVariable("hp", sprites);
  as.function("main");
  as.pushInt(0).slotOp(fmt::STORE, "result").statementEnd();
  // hp[i] = 50 + i, state[i] = 0
  loop(as, "i", sprites, "fill", [&] {
    as.pushInt(50).slotOp(fmt::LOAD, "i").op(ADD).slotOp(fmt::LOAD, "i").op(fmt::INDEX);
    as.slotOp(fmt::STORE, "hp").statementEnd();
    as.pushInt(0).slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::STORE, "state").statementEnd();
  });
  const auto element = [&](const char *array) { as.slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::LOAD, array); };
  const auto store = [&](const char *array) {
    as.slotOp(fmt::LOAD, "i").op(fmt::INDEX).slotOp(fmt::STORE, array).statementEnd();
  };
  loop(as, "t", levelTacts, "tacts", [&] {
    loop(as, "i", sprites, "sprites", [&] {
      // if state[i] == 0
      element("state");
      as.pushInt(0).op(EQ).jumpOp(fmt::IF, "healing");
      //   hp[i] = hp[i] - 1; if hp[i] < 20 then state[i] = 1; result = result + 1
      element("hp");
      as.pushInt(1).op(SUB);
      store("hp");
      element("hp");
      as.pushInt(20).op(LT).jumpOp(fmt::IF, "next");
      as.pushInt(1);
      store("state");
      as.slotOp(fmt::LOAD, "result").pushInt(1).op(ADD).slotOp(fmt::STORE, "result").statementEnd();
      as.jumpOp(fmt::JUMP, "next");
      // else: hp[i] = hp[i] + 3; if hp[i] >= 100 then state[i] = 0
      as.label("healing");
      element("hp");
      as.pushInt(3).op(ADD);
      store("hp");
      element("hp");
      as.pushInt(100).op(GE).jumpOp(fmt::IF, "next");
      as.pushInt(0);
      store("state");
      as.label("next");
    });
  });
  as.slotOp(fmt::LOAD, "result").ret();
  return as.bytes();
}

// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2). Parameters live in fixed slots: n waits on the
// operand stack through the first call, the first result through the second.
inline scriptasm::Bytes recursionScript() {
  Assembler as;
  as.intVariable("first");
  as.function("fib", {"n"});
  as.slotOp(fmt::LOAD, "n").pushInt(2).op(LT).jumpOp(fmt::IF, "inner");
  as.slotOp(fmt::LOAD, "n").ret();
  as.label("inner");
  as.slotOp(fmt::LOAD, "n");
  as.slotOp(fmt::LOAD, "n").pushInt(1).op(SUB).slotOp(fmt::STORE, "n").op(fmt::POP);
  as.call("fib").slotOp(fmt::STORE, "first").op(fmt::POP);
  as.pushInt(2).op(SUB).slotOp(fmt::STORE, "n").op(fmt::POP);
  as.slotOp(fmt::LOAD, "first");
  as.call("fib").op(ADD).ret();
  as.function("main");
  as.pushInt(recursionOf).slotOp(fmt::STORE, "n").statementEnd();
  as.call("fib").ret();
  return as.bytes();
}

// result = mix(k * 2, result, k % 5) with mix(a, b, c) = (a + b) % 1000 + c: arguments computed
// in the call's expression.
inline scriptasm::Bytes argumentsScript() {
  return counted(
      argumentCount,
      [](Assembler &as) {
        as.function("mix", {"a", "b", "c"});
        as.slotOp(fmt::LOAD, "a").slotOp(fmt::LOAD, "b").op(ADD).pushInt(1000).op(REM).slotOp(fmt::LOAD, "c");
        as.op(ADD).ret();
      },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "k").pushInt(2).op(MUL).slotOp(fmt::STORE, "a").op(fmt::POP);
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::STORE, "b").op(fmt::POP);
        as.slotOp(fmt::LOAD, "k").pushInt(5).op(REM).slotOp(fmt::STORE, "c").op(fmt::POP);
        as.call("mix").slotOp(fmt::STORE, "result").statementEnd();
      });
}

// result = result + scaled(k) with scaled(y) = clamp(y % 100) * 2 and clamp(x) returning 50
// early when x > 50, else x.
inline scriptasm::Bytes earlyReturnScript() {
  return counted(
      earlyCount,
      [](Assembler &as) {
        as.function("clamp", {"x"});
        as.slotOp(fmt::LOAD, "x").pushInt(50).op(GT).jumpOp(fmt::IF, "within");
        as.pushInt(50).ret();
        as.label("within");
        as.slotOp(fmt::LOAD, "x").ret();
        as.function("scaled", {"y"});
        as.slotOp(fmt::LOAD, "y").pushInt(100).op(REM).slotOp(fmt::STORE, "x").op(fmt::POP);
        as.call("clamp").pushInt(2).op(MUL).ret();
      },
      [](Assembler &as) {
        as.slotOp(fmt::LOAD, "result").slotOp(fmt::LOAD, "k").slotOp(fmt::STORE, "y").op(fmt::POP);
        as.call("scaled").op(ADD).slotOp(fmt::STORE, "result").statementEnd();
      });
}

// for (k = 0; k < n; ++k) if k % 3 == 0 && k > 10 || k == 7 then result = result + 1
inline scriptasm::Bytes forScript() {
  Assembler as;
  as.intVariable("k");
  as.intVariable("result");
  as.function("main");
  as.pushInt(0).slotOp(fmt::STORE, "result").statementEnd();
  as.pushInt(0).slotOp(fmt::STORE, "k").statementEnd();
  as.label("top");
  as.slotOp(fmt::LOAD, "k").pushInt(forCount).op(LT).jumpOp(fmt::IF, "done");
  as.slotOp(fmt::LOAD, "k").pushInt(3).op(REM).pushInt(0).op(EQ);
  as.slotOp(fmt::LOAD, "k").pushInt(10).op(GT).op(AND);
  as.slotOp(fmt::LOAD, "k").pushInt(7).op(EQ).op(OR).jumpOp(fmt::IF, "next");
  as.slotOp(fmt::LOAD, "result").pushInt(1).op(ADD).slotOp(fmt::STORE, "result").statementEnd();
  as.label("next");
  as.slotOp(fmt::PRE_INCREMENT, "k").statementEnd();
  as.jumpOp(fmt::JUMP, "top");
  as.label("done");
  as.slotOp(fmt::LOAD, "result").ret();
  return as.bytes();
}

struct Shape {
  const char *name;
  scriptasm::Bytes (*script)();
};

inline const Shape shapes[] = {
    {"count", loopScript}, {"condition", conditionScript}, {"array", arrayScript}, {"fibonacci", fibonacciScript},
    {"call3", callScript}, {"builtin", builtinScript},     {"text", textScript},   {"level", levelScript},
    {"recursion", recursionScript}, {"arguments", argumentsScript}, {"early", earlyReturnScript},
    {"for", forScript}};

} // namespace script_shapes
