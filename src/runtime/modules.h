// modules.h — modules, their local function tables, and calls by name.
//
// A module has an entry function and a table of local functions that can be called by name. A call by
// name looks in the table of the module whose function is running first, then among the modules.
// Window and service modules share one entry protocol: a text first argument calls the local function
// of that name inside a protected region (an error is printed on the console and the call gives no
// result); any other first argument does nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"

namespace rt {

using Args = List;
using Results = List;

// Any number of inputs or outputs; -(k+1) means k fixed ones followed by any number.
constexpr int anyCount = -1;

// Whether a local function of a window that a run works on still acts while a job runs on the worker
// thread (Module::guardDuringRuns). Refused unless registered otherwise: a callback added later cannot
// slip through a run by being forgotten.
enum class DuringRun { refused, usable };

// A function reached by name: its declared counts and the source line its count errors name.
struct FunctionEntry {
  std::string name;  // "litexcel", or "figMainG/afficheMenu" for a local function
  int inputs = anyCount;
  int outputs = anyCount;
  int line = 1;
  std::function<Results(const Args& args, int resultsAsked)> body;
  DuringRun duringRun = DuringRun::refused;
};

// Calls a function through its call-by-name entry: checks the counts, then runs the body and keeps at
// most the results asked (at least one when the body gives any, as a single call expression does).
Results callEntry(const FunctionEntry& entry, const Args& args, int resultsAsked);

class Module {
 public:
  // An entry that opens the module's window (or nullptr for a service module, which has no open
  // branch) when the module is called without arguments.
  using OpenBranch = std::function<Results(const Args& args, int resultsAsked)>;

  Module(std::string name, int line = 1);
  // The entry refers to the module itself: a module never moves.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::string& name() const { return name_; }

  // The module's own entry, called when its name is called: by default the window/service protocol.
  void setEntry(std::function<Results(const Args&, int)> entry, int inputs = anyCount,
                int outputs = anyCount);
  // The open branch runs when the arguments meet `opensWith`, tested before anything else; without a
  // condition only a call without arguments opens the window.
  void setOpenBranch(OpenBranch open, std::function<bool(const Args&)> opensWith = {}) {
    open_ = std::move(open);
    opensWith_ = std::move(opensWith);
  }

  // Adds a local function; its name in errors is "<module>/<name>".
  void addLocal(const std::string& name, int inputs, int outputs, int line,
                std::function<Results(const Args&, int)> body, DuringRun duringRun = DuringRun::refused);
  const FunctionEntry* findLocal(std::string_view name) const;
  std::vector<std::string> localNames() const;

  // Declares the counts and the source line of a local function that a subsystem defines later with
  // replaceLocal. A declaration alone is not a function: calls by name do not find it.
  void declareLocal(const std::string& name, int inputs, int outputs, int line);
  const FunctionEntry* findDeclared(std::string_view name) const;
  std::vector<std::string> declaredNames() const;

  // Runs the entry function (through the call-by-name entry, with its count checks).
  Results call(const Args& args, int resultsAsked) const;

  // Makes this the module of the window that a run works on: while a job runs on the worker thread, a
  // call by name of one of its local functions registered as DuringRun::refused does nothing and gives
  // no result (the run would go on with its inputs changed under it, or its window gone).
  void guardDuringRuns() { guardsRuns_ = true; }
  bool guardsRuns() const { return guardsRuns_; }
  // True when a call of this local function is refused now.
  bool refusesNow(const FunctionEntry& local) const;

 private:
  Results protocolEntry(const Args& args, int resultsAsked) const;

  std::string name_;
  FunctionEntry entry_;
  OpenBranch open_;
  std::function<bool(const Args&)> opensWith_;
  std::map<std::string, FunctionEntry, std::less<>> locals_;
  std::map<std::string, FunctionEntry, std::less<>> declared_;
  bool guardsRuns_ = false;
};

// The table of modules of the program.
class ModuleRegistry {
 public:
  Module& add(std::unique_ptr<Module> module);
  Module& add(std::string name, int line = 1);
  Module* find(std::string_view name) const;
  std::vector<std::string> names() const;
  void remove(std::string_view name);

 private:
  std::map<std::string, std::unique_ptr<Module>, std::less<>> modules_;
};

ModuleRegistry& modules();

// Calls a function by name: a local function of the running module first, then a module. Throws the
// undefined-function error when neither has that name.
Results callByName(std::string_view name, const Args& args, int resultsAsked);

// Makes a module's local table the current one while it lives.
class CurrentModuleScope {
 public:
  explicit CurrentModuleScope(const Module* module);
  ~CurrentModuleScope();
  CurrentModuleScope(const CurrentModuleScope&) = delete;
  CurrentModuleScope& operator=(const CurrentModuleScope&) = delete;

 private:
  const Module* previous_;
};

const Module* currentModule();

// The error text of a call with more inputs or outputs than the function declares.
std::string tooManyText(const FunctionEntry& entry, bool outputs);

// ---- Typed adapters: register plain C++ functions without writing Value plumbing by hand. ----

namespace detail {

template <typename T>
struct ArgConverter;

template <>
struct ArgConverter<Value> {
  static Value from(const Value& v) { return v; }
};
template <>
struct ArgConverter<const Value&> : ArgConverter<Value> {};
template <>
struct ArgConverter<double> {
  static double from(const Value& v) { return v.toDouble(); }
};
template <>
struct ArgConverter<int> {
  static int from(const Value& v) { return static_cast<int>(v.toDouble()); }
};
template <>
struct ArgConverter<std::string> {
  static std::string from(const Value& v) { return v.text(); }
};
template <>
struct ArgConverter<const std::string&> : ArgConverter<std::string> {};
template <>
struct ArgConverter<Record> {
  static Record from(const Value& v) { return v.record(); }
};
template <>
struct ArgConverter<const Record&> : ArgConverter<Record> {};
template <>
struct ArgConverter<Handle> {
  static Handle from(const Value& v) { return v.handle(); }
};
// A parameter that may be missing.
template <typename T>
struct ArgConverter<std::optional<T>> {
  static std::optional<T> from(const Value& v) { return ArgConverter<T>::from(v); }
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Returns a value, never a reference: the converters build the argument.
template <typename T>
std::remove_cvref_t<T> argAt(const Args& args, std::size_t i) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (IsOptional<Plain>::value) {
    if (i >= args.size()) return std::nullopt;
    return ArgConverter<Plain>::from(args[i]);
  } else {
    return ArgConverter<Plain>::from(argument(args, i));
  }
}

template <typename R>
Results toResults(R&& r) {
  if constexpr (std::is_same_v<std::remove_cvref_t<R>, Results>)
    return std::forward<R>(r);
  else
    return Results{Value(std::forward<R>(r))};
}

template <typename Fn>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  static constexpr int inputs = sizeof...(A);
  // Results gives any number of outputs; void none; anything else one.
  static constexpr int outputs = std::is_void_v<R> ? 0 : (std::is_same_v<R, Results> ? anyCount : 1);

  template <std::size_t... I>
  static Results invoke(R (*fn)(A...), const Args& args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      fn(argAt<A>(args, I)...);
      return {};
    } else {
      return toResults(fn(argAt<A>(args, I)...));
    }
  }
};

}  // namespace detail

// Adds a plain function as a local function: the number of parameters is its declared inputs; a
// void function has no outputs, one returning Results any number, any other one.
template <typename R, typename... A>
void addLocal(Module& module, const std::string& name, int line, R (*fn)(A...)) {
  using Sig = detail::Signature<R (*)(A...)>;
  module.addLocal(name, Sig::inputs, Sig::outputs, line, [fn](const Args& args, int) {
    return Sig::invoke(fn, args, std::index_sequence_for<A...>{});
  });
}

// Defines a declared local function with a plain function: the entry takes the counts and the line
// declared for that name.
template <typename R, typename... A>
void replaceLocal(Module& module, const std::string& name, R (*fn)(A...)) {
  const FunctionEntry* declared = module.findDeclared(name);
  if (declared == nullptr) throw RuntimeError(module.name() + " declares no function " + name + ".");
  module.addLocal(name, declared->inputs, declared->outputs, declared->line, [fn](const Args& args, int) {
    return detail::Signature<R (*)(A...)>::invoke(fn, args, std::index_sequence_for<A...>{});
  });
}

// The arguments of a window callback: source object, event data, the window's handles record, and
// whatever follows (ignored by most callbacks).
struct CallbackArgs {
  Value source;
  Value event;
  Value handles;
  Args rest;
};

using Callback = std::function<void(const CallbackArgs&)>;

// Adds a window callback: -4 inputs (three fixed and any number more), any number of outputs.
// `duringRun` says whether it still acts while a run works on its window (see Module::guardDuringRuns).
void addCallback(Module& module, const std::string& name, int line, Callback callback,
                 DuringRun duringRun = DuringRun::refused);

}  // namespace rt
