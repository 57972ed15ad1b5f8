/*
 * Holds the kernels in a map keyed by name, builds one shared table from every family's
 * registration on first use, and runs a kernel by name. Argument refusals and allocation failures
 * are rethrown as runtime errors naming the call.
 */
#include "kernels/kernelTable.h"

#include <new>
#include <stdexcept>

#include "runtime/errorTexts.h"

namespace kernels {

// A second add under the same name replaces the earlier entry.
void KernelTable::add(std::string name, KernelEntry entry) { entries_[std::move(name)] = std::move(entry); }

const KernelEntry* KernelTable::find(std::string_view name) const {
  // The transparent comparator std::less<> lets a string_view be looked up without building a
  // std::string.
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::string> KernelTable::names() const {
  std::vector<std::string> out;
  // Names come out in the map's sorted order.
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

const KernelTable& kernelTable() {
  // A function-local static is built once, even with concurrent first calls; a later family would
  // overwrite an earlier one's clashing name.
  static const KernelTable table = [] {
    KernelTable t;
    addBoxKernels(t);
    addCorrelationKernels(t);
    addMorphologyKernels(t);
    addNetworkConvolutionKernels(t);
    addCurveKernels(t);
    return t;
  }();
  return table;
}

rt::List callKernel(std::string_view name, const rt::List& args, int resultsAsked, const Control* control) {
  const KernelEntry* entry = kernelTable().find(name);
  if (entry == nullptr) throw rt::RuntimeError(rt::noFunctionText(name));
  try {
    // Only invalid_argument and bad_alloc are translated; any other exception passes through
    // unchanged.
    return (*entry)(args, resultsAsked, control);
  } catch (const std::invalid_argument& e) {
    // A refused argument is a runtime error for the command that called the kernel.
    throw rt::RuntimeError(e.what());
  } catch (const std::bad_alloc&) {
    throw rt::RuntimeError(rt::outOfMemoryText("the call to '" + std::string(name) + "'"));
  }
}

}  // namespace kernels
