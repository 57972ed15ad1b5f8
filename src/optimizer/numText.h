// numText.h — numbers in the optimiser's messages: whole numbers as their digits, others with up to
// 15 significant digits ("2.5", "-Inf", "NaN").
#pragma once

#include <string>

namespace opt {

std::string numToText(double x);

}  // namespace opt
