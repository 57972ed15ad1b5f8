/*
 * Keeps the program's modules in one process-wide registry and carries out calls by name through
 * them. callByName looks first in the local table of the module whose code is running, tracked by
 * a single pointer that CurrentModuleScope sets and restores, then among the registered modules.
 * Both paths go through callEntry, which checks the counts and trims the results. A module's
 * default entry, protocolEntry, either opens its window or takes a text first argument as the name
 * of a local function, printing any error instead of passing it on.
 */
#include "runtime/modules.h"

#include <exception>

#include "runtime/console.h"
#include "runtime/errorTexts.h"
#include "runtime/workerWait.h"

namespace rt {

namespace {
// Null while no module call is under way; it is one pointer for the whole program, not one per
// thread, and only CurrentModuleScope changes it.
const Module* runningModule = nullptr;

// The names come out in the map's key order, which is sorted.
std::vector<std::string> namesOf(const std::map<std::string, FunctionEntry, std::less<>>& table) {
  std::vector<std::string> out;
  for (const auto& [name, entry] : table)
    out.push_back(name);
  return out;
}
}  // namespace

std::string tooManyText(const FunctionEntry& entry, bool outputs) {
  return "Run-time Error: File: " + entry.name + " Line: " + std::to_string(entry.line) +
         " Column: 1 The function \"" + entry.name + "\" was called with more than the declared number of " +
         (outputs ? "outputs (" : "inputs (") + std::to_string(outputs ? entry.outputs : entry.inputs) + ").";
}

// A negative count, such as anyCount or the -4 of callbacks, skips its check. For example,
// declared outputs 2 with 3 asked throws the outputs text before the inputs are looked at.
Results callEntry(const FunctionEntry& entry, const Args& args, int resultsAsked) {
  // Outputs are compared first, then inputs; fewer than declared is never an error here.
  if (entry.outputs >= 0 && resultsAsked > entry.outputs) throw RuntimeError(tooManyText(entry, true));
  if (entry.inputs >= 0 && static_cast<int>(args.size()) > entry.inputs)
    throw RuntimeError(tooManyText(entry, false));
  Results results;
  try {
    results = entry.body(args, resultsAsked);
  } catch (const MissingArgument& missing) {
    // Only here is the function's name known: the text names the call that fell short.
    throw RuntimeError(missingArgumentText(entry.name, missing.position()));
  }
  // Asking 0 results still keeps one, so a call used as an expression gets a value. A body giving
  // 3 results keeps 2 when 2 are asked and 1 when 0 are asked; fewer than asked pass through
  // unchanged.
  const std::size_t keep = static_cast<std::size_t>(std::max(resultsAsked, 1));
  if (results.size() > keep) results.resize(keep);
  return results;
}

Module::Module(std::string name, int line) : name_(std::move(name)) {
  entry_.name = name_;
  entry_.line = line;
  // The lambda captures this, so the module must stay where it was built; setEntry replaces this
  // default.
  entry_.body = [this](const Args& args, int resultsAsked) { return protocolEntry(args, resultsAsked); };
}

void Module::setEntry(std::function<Results(const Args&, int)> entry, int inputs, int outputs) {
  entry_.body = std::move(entry);
  entry_.inputs = inputs;
  entry_.outputs = outputs;
}

void Module::addLocal(const std::string& name, int inputs, int outputs, int line,
                      std::function<Results(const Args&, int)> body, DuringRun duringRun) {
  // Adding a name that is already present replaces the earlier entry.
  locals_[name] = FunctionEntry{name_ + "/" + name, inputs, outputs, line, std::move(body), duringRun};
}

const FunctionEntry* Module::findLocal(std::string_view name) const {
  const auto it = locals_.find(name);
  return it == locals_.end() ? nullptr : &it->second;
}

std::vector<std::string> Module::localNames() const {
  return namesOf(locals_);
}

void Module::declareLocal(const std::string& name, int inputs, int outputs, int line) {
  // Declarations have no body and live apart from locals_, so findLocal never returns them;
  // replaceLocal takes their counts and line.
  declared_[name] = FunctionEntry{name_ + "/" + name, inputs, outputs, line, {}, DuringRun::refused};
}

const FunctionEntry* Module::findDeclared(std::string_view name) const {
  const auto it = declared_.find(name);
  return it == declared_.end() ? nullptr : &it->second;
}

std::vector<std::string> Module::declaredNames() const {
  return namesOf(declared_);
}

Results Module::call(const Args& args, int resultsAsked) const {
  // While the entry runs, callByName searches this module's locals; the previous module comes back
  // on return or throw.
  CurrentModuleScope scope(this);
  return callEntry(entry_, args, resultsAsked);
}

bool Module::refusesNow(const FunctionEntry& local) const {
  return guardsRuns_ && local.duringRun == DuringRun::refused && workerWaitRunning();
}

Results Module::protocolEntry(const Args& args, int resultsAsked) const {
  // With a condition set, it alone decides, even for no arguments; without open_ this branch is
  // skipped.
  if (open_ && (opensWith_ ? opensWith_(args) : args.empty())) return open_(args, resultsAsked);
  // A service module (or a window not opened by these arguments) reads its first argument at once.
  if (args.empty()) throw MissingArgument(1);
  if (!args[0].isText()) return {};
  const Args rest(args.begin() + 1, args.end());
  // Reached through Module::call, this module is current here, so its own locals are found before
  // any module of the same name.
  try {
    return callByName(args[0].text(), rest, resultsAsked);
  } catch (const std::exception& e) {
    // The protected region: the error ends this call only.
    printLine(e.what());
    return {};
  }
}

Module& ModuleRegistry::add(std::unique_ptr<Module> module) {
  Module& ref = *module;
  // The reference is taken before the move empties the pointer; a module with the same name is
  // destroyed and replaced.
  modules_[module->name()] = std::move(module);
  return ref;
}

Module& ModuleRegistry::add(std::string name, int line) {
  return add(std::make_unique<Module>(std::move(name), line));
}

Module* ModuleRegistry::find(std::string_view name) const {
  const auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ModuleRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, module] : modules_)
    out.push_back(name);
  return out;
}

void ModuleRegistry::remove(std::string_view name) {
  const auto it = modules_.find(name);
  if (it != modules_.end()) modules_.erase(it);
}

ModuleRegistry& modules() {
  static ModuleRegistry registry;
  return registry;
}

const Module* currentModule() {
  return runningModule;
}

// Saving the previous module lets scopes nest and unwind in order.
CurrentModuleScope::CurrentModuleScope(const Module* module) : previous_(runningModule) {
  runningModule = module;
}

CurrentModuleScope::~CurrentModuleScope() {
  runningModule = previous_;
}

Results callByName(std::string_view name, const Args& args, int resultsAsked) {
  if (const Module* running = currentModule()) {
    if (const FunctionEntry* local = running->findLocal(name)) {
      // A refused local gives no result and does not fall through to a module of the same name.
      if (running->refusesNow(*local)) return {};
      CurrentModuleScope scope(running);
      return callEntry(*local, args, resultsAsked);
    }
  }
  if (const Module* module = modules().find(name)) return module->call(args, resultsAsked);
  throw RuntimeError(noFunctionText(name));
}

void addCallback(Module& module, const std::string& name, int line, Callback callback, DuringRun duringRun) {
  // -4 means three fixed inputs and then any number; since callEntry skips negative counts, fewer
  // are accepted too, and the fields left out keep default Values.
  module.addLocal(
      name, -4, anyCount, line,
      [callback = std::move(callback)](const Args& args, int) {
        CallbackArgs a;
        if (args.size() > 0) a.source = args[0];
        if (args.size() > 1) a.event = args[1];
        if (args.size() > 2) a.handles = args[2];
        if (args.size() > 3) a.rest.assign(args.begin() + 3, args.end());
        callback(a);
        return Results{};
      },
      duringRun);
}

}  // namespace rt
