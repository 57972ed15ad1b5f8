/*
 * Builds the text of the multifractal report. It first checks that the spectra and the moments
 * agree in size, then maps each shown q to its moments column by rounding q - gridMin. It then
 * writes the header, the moments restricted to those columns, and the To(q), D(q) and f(alpha)
 * tables, in that order. strAttr gives the parameter block, and number and appendTable format
 * every table value with the decimal comma.
 */
#include "multifractal/multiReport.h"

#include <cmath>
#include <vector>

#include "runtime/errorTexts.h"
#include "runtime/format.h"
#include "runtime/modules.h"

namespace multifractal {

namespace {

std::string number(double v) {
  return rt::numberToTextComma(v);
}

// The "q<TAB>value" lines of one spectrum table.
void appendTable(std::string& out, const Eigen::VectorXd& first, const Eigen::VectorXd& second) {
  for (Eigen::Index i = 0; i < first.size(); ++i)
    out += number(first(i)) + "\t" + number(second(i)) + "\n";
}

}  // namespace

std::string strAttr(double qmin, double qmax) {
  return "QMin : " + rt::formatInt(qmin) + "\nQMax : " + rt::formatInt(qmax) + "\n\n";
}

std::string multiReport(const std::string& datafile, double qmin, double qmax, const app::Multi& multi,
                        double gridMin) {
  const Eigen::Index nq = multi.q.size();
  // Tq and Dq must have one entry per q, Fa one per alpha, and x one per row of Mq; any mismatch
  // throws before any text is built.
  if (multi.Tq.size() != nq || multi.Dq.size() != nq || multi.Fa.size() != multi.alpha.size() ||
      multi.x.size() != multi.Mq.rows())
    throw rt::RuntimeError("The spectra and the moments of the multifractal analysis do not match in size.");
  // The moments' column of every q shown.
  std::vector<Eigen::Index> columns;
  for (Eigen::Index i = 0; i < nq; ++i) {
    // Rounding absorbs drift in the stored q: with gridMin -10, a q of 2.0000001 still lands on
    // column 12.
    const double c = std::round(multi.q(i) - gridMin);
    // The negated test also rejects a NaN q, since every comparison with NaN is false.
    if (!(c >= 0 && c < static_cast<double>(multi.Mq.cols())))
      throw rt::RuntimeError(rt::qRangeNotComputedText(multi.q(i), multi.q(i), gridMin,
                                                       gridMin + static_cast<double>(multi.Mq.cols()) - 1));
    columns.push_back(static_cast<Eigen::Index>(c));
  }

  std::string out = "ANALYSE\n\nData source : " + datafile + "\n\nType : Multifractal\n\nParameters\n\n" +
                    strAttr(qmin, qmax) + "Curve\nM(eps, q)\neps\\q";
  // Appended piece by piece: out += "\t" + text makes GCC 12 warn of overlapping copies that cannot
  // happen (-Wrestrict, a false positive inside std::string).
  for (Eigen::Index i = 0; i < nq; ++i)
    out.append("\t").append(number(multi.q(i)));
  // Each row starts with its scale x(k) and then holds only the columns chosen above, so it has as
  // many cells as the header has q.
  for (Eigen::Index k = 0; k < multi.Mq.rows(); ++k) {
    out.append("\n").append(number(multi.x(k)));
    for (Eigen::Index c : columns)
      out.append("\t").append(number(multi.Mq(k, c)));
  }
  out += "\n\nTo(q)\nq\tTo(q)\n";
  appendTable(out, multi.q, multi.Tq);
  out += "\nD(q)\nq\tD(q)\n";
  appendTable(out, multi.q, multi.Dq);
  out += "\nF(alpha)\nalpha\tF(alpha)\n";
  appendTable(out, multi.alpha, multi.Fa);
  return out;
}

}  // namespace multifractal
