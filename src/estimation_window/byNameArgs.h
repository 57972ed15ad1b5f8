// byNameArgs.h — the arguments of the estimation windows' local functions called by name, read as the
// functions take them.
#pragma once

#include <QColor>
#include <cstddef>

#include "estimation_window/fitDriver.h"
#include "runtime/Value.h"
#include "runtime/modules.h"

namespace rt {
class Axes;
}

namespace estimation_window {

// Argument i (0-based); a missing one is the error that names the call (rt::argument).
const rt::Value& arg(const rt::Args& args, std::size_t i);

// The numbers of a value as a column, in storage order.
Column columnArg(const rt::Value& v);

// A colour given as [red green blue], each in 0..1.
QColor colourArg(const rt::Value& v);

// The axes a handle names.
rt::Axes& axesArg(const rt::Value& v);

}  // namespace estimation_window
