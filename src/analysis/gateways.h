// gateways.h — one module per analysis kernel, named like it, through which the kernel is called by name.
#pragma once

#include <string>

namespace analysis {

// Adds the module `kernel`: any inputs, handed unchanged with the number of results asked to the kernel
// of that name; its results come back unchanged and its errors are not caught.
void registerGateway(const std::string& kernel);

// A gateway for every kernel of the program.
void registerGateways();

}  // namespace analysis
