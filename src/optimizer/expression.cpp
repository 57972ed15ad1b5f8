/*
 * Evaluates a text as arithmetic by recursive descent: evaluateExpression makes a Parser over the
 * text and the name scope, reads one expression and requires that only blanks follow. Each grammar
 * level calls the next tighter one (expression, term, unary, power, primary), and primary recurses
 * into expression for parentheses and function arguments. The read position pos_ is the only
 * state; accept, number and identifier advance it, and every token test first skips blanks, so
 * spaces may stand between any two tokens. Every error goes through fail, which throws with the
 * whole text quoted.
 */
#include "optimizer/expression.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace opt {
namespace {

class Parser {
 public:
  Parser(std::string_view text, const NameScope& names) : text_(text), names_(names) {}

  // Skips blanks first, so trailing spaces pass the final check and an all-blank text counts as
  // having no expression.
  bool atEnd() {
    skipBlanks();
    return pos_ == text_.size();
  }

  // Folds to the left: "8-2-1" is (8-2)-1 = 5.
  double expression() {
    double value = term();
    while (true) {
      if (accept('+')) {
        value += term();
      } else if (accept('-')) {
        value -= term();
      } else {
        return value;
      }
    }
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw rt::RuntimeError("Expression '" + std::string(text_) + "': " + what);
  }

 private:
  // Binds tighter than + and - and also folds to the left: "8/2/2" is 2, and "1+2*3" is 7.
  double term() {
    double value = unary();
    while (true) {
      if (accept('*')) {
        value *= unary();
      } else if (accept('/')) {
        value /= unary();
      } else {
        return value;
      }
    }
  }

  // A sign binds looser than ^: for "-2^2" the minus is read here, then power gives 2^2 = 4, so
  // the result is -4.
  double unary() {
    if (accept('-')) return -unary();
    if (accept('+')) return unary();
    return power();
  }

  // The exponent is read through unary, so it may carry a sign and chains to the right: "2^-1" is
  // 0.5 and "2^3^2" is 2^9 = 512.
  double power() {
    const double base = primary();
    if (accept('^')) return std::pow(base, unary());
    return base;
  }

  // Tried in order: a parenthesised expression, a number (starting with a digit or '.'), then a
  // name, which is a call when '(' follows and a lookup in the scope otherwise.
  double primary() {
    skipBlanks();
    if (accept('(')) {
      const double value = expression();
      expect(')');
      return value;
    }
    if (pos_ < text_.size() &&
        (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
      return number();
    }
    if (pos_ < text_.size() &&
        (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      const std::string name = identifier();
      if (accept('(')) return call(name);
      const auto found = names_.find(name);
      if (found == names_.end()) fail("unknown name '" + name + "'");
      return found->second;
    }
    // Reached when no token fits: "1+" ends with "unexpected end", and "1+*2" reports the '*'.
    fail(pos_ < text_.size() ? "unexpected '" + std::string(1, text_[pos_]) + "'" : "unexpected end");
  }

  // The rest is copied into a std::string so strtod has a terminating null; strtod reads as far as
  // it can, so "1e-3" is one number, and a lone "." consumes nothing and is refused.
  double number() {
    const std::string rest(text_.substr(pos_));
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) fail("bad number");
    pos_ += static_cast<std::size_t>(end - rest.c_str());
    return value;
  }

  std::string identifier() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Arguments are parsed before the name is checked; each function checks its own count, so
  // "max(1)" fails with "max takes two arguments".
  double call(const std::string& name) {
    std::vector<double> args{expression()};
    while (accept(','))
      args.push_back(expression());
    expect(')');
    auto unaryFunction = [&](double (*f)(double)) {
      if (args.size() != 1) fail(name + " takes one argument");
      return f(args[0]);
    };
    auto binaryFunction = [&](double (*f)(double, double)) {
      if (args.size() != 2) fail(name + " takes two arguments");
      return f(args[0], args[1]);
    };
    // Each captureless lambda converts to the function pointer the helpers take, and picks the
    // double overload of the std function.
    if (name == "abs") return unaryFunction([](double x) { return std::fabs(x); });
    if (name == "ceil") return unaryFunction([](double x) { return std::ceil(x); });
    if (name == "exp") return unaryFunction([](double x) { return std::exp(x); });
    if (name == "floor") return unaryFunction([](double x) { return std::floor(x); });
    if (name == "log") return unaryFunction([](double x) { return std::log(x); });
    if (name == "log10") return unaryFunction([](double x) { return std::log10(x); });
    if (name == "round") return unaryFunction([](double x) { return std::round(x); });
    if (name == "sqrt") return unaryFunction([](double x) { return std::sqrt(x); });
    if (name == "max") return binaryFunction([](double a, double b) { return std::fmax(a, b); });
    if (name == "min") return binaryFunction([](double a, double b) { return std::fmin(a, b); });
    fail("unknown function '" + name + "'");
  }

  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
      ++pos_;
  }

  bool accept(char c) {
    skipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!accept(c)) fail(std::string("expected '") + c + "'");
  }

  std::string_view text_;
  // Held by reference: the scope must outlive the parser, which holds within evaluateExpression.
  const NameScope& names_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<double> evaluateExpression(std::string_view text, const NameScope& names) {
  Parser parser(text, names);
  if (parser.atEnd()) return std::nullopt;
  const double value = parser.expression();
  // "1 2" reads 1 and then fails here on the leftover text.
  if (!parser.atEnd()) parser.fail("unexpected text after the expression");
  return value;
}

}  // namespace opt
