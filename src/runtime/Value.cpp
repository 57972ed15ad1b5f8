/*
 * Implements the dynamic value: the variant's index is the kind, each typed accessor throws
 * RuntimeError naming the expected and the actual kind, conversions go across the three numeric
 * kinds, and equality compares deeply. A record stores its fields in a vector of pairs searched
 * linearly, so fields keep the order of first assignment and operator[] appends a missing one; set
 * and the list constructor go through it.
 */
#include "runtime/Value.h"

#include <algorithm>

#include "runtime/errorTexts.h"

namespace rt {

namespace {

// Shapes are compared first because Eigen's element-wise == needs equal sizes, and && stops before
// it otherwise. A NaN element never equals itself, so such values compare unequal even to
// themselves.
template <typename Array>
bool sameArray(const Array& a, const Array& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && (a == b).all();
}

// Declared noreturn, so accessors such as handle() may end on this call without a return.
[[noreturn]] void wrongKind(Value::Kind expected, Value::Kind actual) {
  throw RuntimeError(std::string("Expected a value of kind ") + kindName(expected) + ", got " +
                     kindName(actual) + ".");
}

}  // namespace

const char* kindName(Value::Kind kind) {
  switch (kind) {
    case Value::Kind::Empty:
      return "empty";
    case Value::Kind::Matrix:
      return "matrix";
    case Value::Kind::Image8:
      return "image";
    case Value::Kind::MatrixI32:
      return "int32 matrix";
    case Value::Kind::Text:
      return "text";
    case Value::Kind::Record:
      return "record";
    case Value::Kind::List:
      return "list";
    case Value::Kind::Handle:
      return "handle";
  }
  return "unknown";
}

// A repeated name overwrites and keeps its first place: {a:1, b:2, a:3} gives a = 3, b = 2 in that
// order.
Record::Record(std::initializer_list<std::pair<std::string, Value>> fields) {
  for (const auto& [name, value] : fields)
    set(name, value);
}

bool Record::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) { return f.first == name; });
}

const Value& Record::at(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.first == name) return f.second;
  throw RuntimeError(noFieldText(name));
}

// The returned reference lives in the vector, so a later append may move it.
Value& Record::operator[](std::string_view name) {
  for (auto& f : fields_)
    if (f.first == name) return f.second;
  fields_.emplace_back(std::string(name), Value());
  return fields_.back().second;
}

void Record::set(std::string_view name, Value value) {
  (*this)[name] = std::move(value);
}

// Field order counts: the same fields assigned in another order compare unequal.
bool operator==(const Record& a, const Record& b) {
  return a.fields_ == b.fields_;
}

Value::Value(double x) : data_(Matrix(Matrix::Constant(1, 1, x))) {}

Value Value::column(const std::vector<double>& xs) {
  Matrix m(static_cast<Eigen::Index>(xs.size()), 1);
  for (std::size_t i = 0; i < xs.size(); ++i)
    m(static_cast<Eigen::Index>(i), 0) = xs[i];
  return Value(std::move(m));
}

Value Value::row(const std::vector<double>& xs) {
  Matrix m(1, static_cast<Eigen::Index>(xs.size()));
  for (std::size_t i = 0; i < xs.size(); ++i)
    m(0, static_cast<Eigen::Index>(i)) = xs[i];
  return Value(std::move(m));
}

bool Value::isNumeric() const {
  const Kind k = kind();
  return k == Kind::Matrix || k == Kind::Image8 || k == Kind::MatrixI32;
}

// A record or handle counts as one element, a text as its characters, a list as its entries; so
// isEmpty holds for the empty kind, a 0 x 0 array, "" and an empty list.
std::int64_t Value::numel() const {
  switch (kind()) {
    case Kind::Empty:
      return 0;
    case Kind::Matrix:
      return std::get<Matrix>(data_).size();
    case Kind::Image8:
      return std::get<Image8>(data_).size();
    case Kind::MatrixI32:
      return std::get<MatrixI32>(data_).size();
    case Kind::Text:
      return static_cast<std::int64_t>(std::get<std::string>(data_).size());
    case Kind::Record:
      return 1;
    case Kind::List:
      return static_cast<std::int64_t>(std::get<List>(data_).size());
    case Kind::Handle:
      return 1;
  }
  return 0;
}

bool Value::isEmpty() const {
  return numel() == 0;
}

const Matrix& Value::matrix() const {
  if (kind() != Kind::Matrix) wrongKind(Kind::Matrix, kind());
  return std::get<Matrix>(data_);
}
const Image8& Value::image() const {
  if (kind() != Kind::Image8) wrongKind(Kind::Image8, kind());
  return std::get<Image8>(data_);
}
const MatrixI32& Value::matrixI32() const {
  if (kind() != Kind::MatrixI32) wrongKind(Kind::MatrixI32, kind());
  return std::get<MatrixI32>(data_);
}
const std::string& Value::text() const {
  if (kind() != Kind::Text) wrongKind(Kind::Text, kind());
  return std::get<std::string>(data_);
}
const Record& Value::record() const {
  if (kind() != Kind::Record) wrongKind(Kind::Record, kind());
  return std::get<Record>(data_);
}
Record& Value::record() {
  // Assigning a field of an empty value makes it a record.
  if (kind() == Kind::Empty) data_ = Record();
  if (kind() != Kind::Record) wrongKind(Kind::Record, kind());
  return std::get<Record>(data_);
}
const List& Value::list() const {
  if (kind() != Kind::List) wrongKind(Kind::List, kind());
  return std::get<List>(data_);
}
// Like record(): an empty value becomes an empty list before the kind check.
List& Value::list() {
  if (kind() == Kind::Empty) data_ = List();
  if (kind() != Kind::List) wrongKind(Kind::List, kind());
  return std::get<List>(data_);
}
// A 1 x 1 matrix is also taken as a handle, its number truncated toward zero: 3.7 gives id 3.
Handle Value::handle() const {
  if (kind() == Kind::Handle) return std::get<Handle>(data_);
  if (kind() == Kind::Matrix && numel() == 1) return Handle{static_cast<std::int64_t>(toDouble())};
  wrongKind(Kind::Handle, kind());
}

// Empty gives 0 x 0; the integer kinds are cast element by element; text, record and list throw as
// a wrong kind.
Matrix Value::toMatrix() const {
  switch (kind()) {
    case Kind::Empty:
      return Matrix(0, 0);
    case Kind::Matrix:
      return std::get<Matrix>(data_);
    case Kind::Image8:
      return std::get<Image8>(data_).cast<double>();
    case Kind::MatrixI32:
      return std::get<MatrixI32>(data_).cast<double>();
    case Kind::Handle:
      return Matrix(Matrix::Constant(1, 1, static_cast<double>(std::get<Handle>(data_).id)));
    default:
      wrongKind(Kind::Matrix, kind());
  }
}

// A handle gives its id; otherwise the element at (0, 0), the first in row-major order. An empty
// array and a non-numeric kind throw different texts.
double Value::toDouble() const {
  if (kind() == Kind::Handle) return static_cast<double>(std::get<Handle>(data_).id);
  if (!isNumeric() || numel() == 0)
    throw RuntimeError(std::string("Expected a number, got ") +
                       (isNumeric() ? "an empty array" : kindName(kind())) + ".");
  switch (kind()) {
    case Kind::Matrix:
      return std::get<Matrix>(data_)(0, 0);
    case Kind::Image8:
      return std::get<Image8>(data_)(0, 0);
    default:
      return std::get<MatrixI32>(data_)(0, 0);
  }
}

// Matrix is row-major, so the buffer runs row by row: [1 2; 3 4] gives 1, 2, 3, 4.
std::vector<double> Value::toDoubles() const {
  const Matrix m = toMatrix();
  return std::vector<double>(m.data(), m.data() + m.size());
}

// Kinds must match first: a 1 x 1 double matrix holding 1 and a 1 x 1 int32 one are unequal. Lists
// compare element by element through this operator, records field by field.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Empty:
      return true;
    case Value::Kind::Matrix:
      return sameArray(a.matrix(), b.matrix());
    case Value::Kind::Image8:
      return sameArray(a.image(), b.image());
    case Value::Kind::MatrixI32:
      return sameArray(a.matrixI32(), b.matrixI32());
    case Value::Kind::Text:
      return a.text() == b.text();
    case Value::Kind::Record:
      return a.record() == b.record();
    case Value::Kind::List:
      return a.list() == b.list();
    case Value::Kind::Handle:
      return a.handle() == b.handle();
  }
  return false;
}

}  // namespace rt
