// expression.h — arithmetic on numbers and named values, for option values given as text.
//
// Method: recursive descent over the grammar
//   expr := term (('+'|'-') term)*        term := unary (('*'|'/') unary)*
//   unary := ('+'|'-') unary | power      power := primary ('^' unary)?   (right-associative)
//   primary := number | name | name '(' expr (',' expr)* ')' | '(' expr ')'
// Functions: abs, ceil, exp, floor, log (natural), log10, max, min, round (half away from zero), sqrt.
// Choices: the evaluator only computes a number; it never runs anything else. A blank text has no
// value (std::nullopt), which the caller refuses. Errors (bad syntax, unknown name or function) throw
// rt::RuntimeError naming the text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace opt {

using NameScope = std::map<std::string, double, std::less<>>;

std::optional<double> evaluateExpression(std::string_view text, const NameScope& names);

}  // namespace opt
