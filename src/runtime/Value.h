// Value.h — the dynamic value passed where names come from outside the compiled code.
//
// Used only by calls by name (layout bindings, the command line, operations called by name between
// modules) and by the kernel gateways. Everywhere else the code is typed. No Qt here, so that the
// kernel library can use it too.
#pragma once

#include <Eigen/Core>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rt {

// Row-major arrays: rows = image height, as the images are stored.
using Matrix = Eigen::Array<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Image8 = Eigen::Array<std::uint8_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixI32 = Eigen::Array<std::int32_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The user-visible error of the runtime: its text is what the console shows.
class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Identifier of a graphics object or window; 0 and negative values mean "none".
struct Handle {
  std::int64_t id = 0;
  friend bool operator==(Handle, Handle) = default;
};

class Value;
using List = std::vector<Value>;

// A record keeps its fields in the order they were first assigned.
class Record {
 public:
  Record() = default;
  Record(std::initializer_list<std::pair<std::string, Value>> fields);

  bool has(std::string_view name) const;
  const Value& at(std::string_view name) const;  // throws RuntimeError when absent
  Value& operator[](std::string_view name);      // adds the field when absent
  void set(std::string_view name, Value value);
  const std::vector<std::pair<std::string, Value>>& fields() const { return fields_; }
  std::size_t size() const;

  friend bool operator==(const Record&, const Record&);

 private:
  std::vector<std::pair<std::string, Value>> fields_;
};

class Value {
 public:
  enum class Kind { Empty, Matrix, Image8, MatrixI32, Text, Record, List, Handle };

  Value() = default;
  Value(double x);  // NOLINT(google-explicit-constructor): numbers are the common case
  Value(int x) : Value(static_cast<double>(x)) {}
  Value(Matrix m) : data_(std::move(m)) {}
  Value(Image8 m) : data_(std::move(m)) {}
  Value(MatrixI32 m) : data_(std::move(m)) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Record r) : data_(std::move(r)) {}
  Value(List l) : data_(std::move(l)) {}
  Value(Handle h) : data_(h) {}

  // A column of doubles (an n x 1 matrix).
  static Value column(const std::vector<double>& xs);
  // A row of doubles (a 1 x n matrix).
  static Value row(const std::vector<double>& xs);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  // Empty is the value with no element: the empty kind, or an array, text or list of size zero.
  bool isEmpty() const;
  bool isText() const { return kind() == Kind::Text; }
  bool isRecord() const { return kind() == Kind::Record; }
  bool isList() const { return kind() == Kind::List; }
  bool isHandle() const { return kind() == Kind::Handle; }
  bool isNumeric() const;  // any of the three array kinds
  std::int64_t numel() const;

  // Typed views; each throws RuntimeError naming the expected kind when the value is another one.
  const Matrix& matrix() const;
  const Image8& image() const;
  const MatrixI32& matrixI32() const;
  const std::string& text() const;
  const Record& record() const;
  Record& record();
  const List& list() const;
  List& list();
  Handle handle() const;

  // Conversions across the numeric kinds (and a handle to its id).
  Matrix toMatrix() const;
  // The first element as a double; throws when the value has none.
  double toDouble() const;
  // All elements in row-major order as doubles.
  std::vector<double> toDoubles() const;

  friend bool operator==(const Value&, const Value&);

 private:
  std::variant<std::monostate, Matrix, Image8, MatrixI32, std::string, Record, List, Handle> data_;
};

// Defined once Value is complete: a member of a vector of pairs holding it needs the whole type.
inline std::size_t Record::size() const { return fields_.size(); }

const char* kindName(Value::Kind kind);

}  // namespace rt
