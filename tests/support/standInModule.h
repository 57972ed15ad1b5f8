// standInModule.h — a module put in the place of one of the program's for one test, the real one back
// afterwards: the registry replaces a module it is given again, so a stand-in left behind would hide
// the real module from every later test of the program.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "runtime/modules.h"

namespace testing_support {

class StandInModule {
 public:
  // `registerReal` adds the real module again; empty when the program has none of that name.
  StandInModule(std::string name, std::function<void()> registerReal = {})
      : name_(std::move(name)), registerReal_(std::move(registerReal)) {
    module_ = &rt::modules().add(name_);
  }
  ~StandInModule() {
    rt::modules().remove(name_);
    if (registerReal_) registerReal_();
  }
  StandInModule(const StandInModule&) = delete;
  StandInModule& operator=(const StandInModule&) = delete;

  rt::Module& module() { return *module_; }

 private:
  std::string name_;
  std::function<void()> registerReal_;
  rt::Module* module_;
};

}  // namespace testing_support
