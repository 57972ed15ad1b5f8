/*
 * Runs the lacunarity command. It reads the centre and the sizes from figLacune, refuses sizes
 * that are not whole or out of order, and measures the gliding boxes on the current image with the
 * kernel in use. It then turns the kernel's exact moments into long doubles and reduces them to
 * one lacunarity value, which is shown in a box. The centre cross and the window frame are erased
 * after the refusal or after the box is closed. A test kernel set through
 * setLacunarityKernelForTests takes the place of kernels::lacunarity until an empty function is
 * set.
 */
#include "analysis/lacunarity.h"

#include <cmath>
#include <limits>

#include "analysis/commandFrame.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/dialogs.h"
#include "runtime/format.h"

namespace analysis {

namespace {

using app::state;
using rt::Value;

// A function-local static that starts empty, so measure falls back on kernels::lacunarity until a
// test stores a kernel here.
LacunarityKernel& kernelInUse() {
  static LacunarityKernel kernel;
  return kernel;
}

kernels::LacunarityResult measure(const rt::Image8& img, double x, double y, const LacunaritySizes& sizes,
                                  const kernels::Control& control) {
  const LacunarityKernel& replaced = kernelInUse();
  // An empty std::function converts to false, so the replacement is called only when one has been
  // set.
  if (replaced) return replaced(img, x, y, sizes.taille, sizes.min, sizes.max, &control);
  // The moments alone: the masses of every box would take memory in proportion to their number.
  return kernels::lacunarity(img, x, y, sizes.taille, sizes.min, sizes.max, false, &control);
}

// A field holding no number reaches the kernel as NaN, which it refuses with its own text.
double numberIn(const rt::Record& r, const char* field) {
  const Value& v = r.at(field);
  return v.isNumeric() && !v.isEmpty() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

bool fractional(double v) {
  // NaN and the infinities count as not fractional, so a field with no number passes sizesRefusal
  // and reaches the kernel.
  return std::isfinite(v) && v != std::floor(v);
}

void eraseMarks() {
  rt::callByName("affCarte", {Value("effaceCroix")}, 0);
  rt::callByName("affCarte", {Value("effaceCadre")}, 0);
}

}  // namespace

std::vector<BoxMoments> realMoments(const std::vector<kernels::GlidingBoxMoments>& moments) {
  std::vector<BoxMoments> out;
  out.reserve(moments.size());
  for (const kernels::GlidingBoxMoments& m : moments)
    out.push_back({static_cast<long double>(m.boxes), static_cast<long double>(m.sum),
                   static_cast<long double>(m.sumOfSquares)});
  return out;
}

double lacunarityOf(const std::vector<BoxMoments>& perSize, double minSize, double taille, double tailleMin) {
  constexpr long double inf = std::numeric_limits<long double>::infinity();
  constexpr long double nan = std::numeric_limits<long double>::quiet_NaN();
  long double total = 0;
  for (std::size_t k = 0; k < perSize.size(); ++k) {
    const double r = minSize + static_cast<double>(k);
    // The mass a box of side r would hold under even filling. For example, taille 10, tailleMin 5
    // and r 2 give e = 4 · 75 / 100 = 3.
    const long double e = r * r * (taille * taille - tailleMin * tailleMin) / (taille * taille);
    const BoxMoments& m = perSize[k];
    // Σ(1 − v/E)² expanded, so that the masses of every box need not be kept. With E = 0 the expansion
    // would give Inf − Inf: each box term is Inf, unless the boxes are all empty (0/0).
    long double somme = e == 0 ? (m.sum > 0 ? inf : nan) : m.boxes - 2 * m.sum / e + m.sumOfSquares / (e * e);
    // A NaN sum fails this test and stays NaN, so only small negative round-off is clamped.
    if (somme < 0) somme = 0;
    // A size with no boxes divides by zero here and gives Inf or NaN, which then carries into the
    // total.
    total += std::sqrt(somme / m.boxes);
  }
  // An empty perSize gives 0 / 0, which is NaN.
  return static_cast<double>(total / static_cast<long double>(perSize.size()));
}

std::string lacunarityText(double lac) {
  return "Lacunarity : " + (std::isfinite(lac) ? rt::format("%f", lac) : rt::numberToText(lac));
}

std::optional<std::string> sizesRefusal(const LacunaritySizes& s) {
  if (fractional(s.taille) || fractional(s.min) || fractional(s.max)) return "Sizes must be whole numbers.";
  // A NaN bound fails this comparison, so sizes with no number are left for the kernel to refuse.
  if (s.max < s.min) return "Largest size must not be below smallest size.";
  return std::nullopt;
}

void setLacunarityKernelForTests(LacunarityKernel kernel) {
  kernelInUse() = std::move(kernel);
}

void lacunarityCommand(const rt::CallbackArgs&) {
  const app::AppState& s = state();
  const double width = static_cast<double>(s.IMG.cols()), height = static_cast<double>(s.IMG.rows());
  const rt::Record answer = app::runDialog("figLacune", {Value(width), Value(height)});
  if (app::isCancelled(answer)) return;
  const double x = numberIn(answer, "x"), y = numberIn(answer, "y");
  const LacunaritySizes sizes{numberIn(answer, "taille"), numberIn(answer, "taillemin"),
                              numberIn(answer, "min"), numberIn(answer, "max")};
  if (const std::optional<std::string> refusal = sizesRefusal(sizes)) {
    eraseMarks();
    rt::dialogs().warning(*refusal, "Warning");
    return;
  }

  const rt::SharedImage img = s.IMG;
  const kernels::LacunarityResult result = runUnderPointer(
      "the lacunarity",
      [&](const kernels::Control& control) { return measure(img.pixels(), x, y, sizes, control); });
  // The first moment belongs to sizes.min, and each later one to the next whole size.
  const double lac = lacunarityOf(realMoments(result.moments), sizes.min, sizes.taille, sizes.tailleMin);
  rt::dialogs().message(lacunarityText(lac), "", rt::BoxWait::UntilClosed, false);
  eraseMarks();
}

}  // namespace analysis
