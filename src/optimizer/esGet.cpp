/*
 * Answers queries on an optimiser state. es_get turns an item name into one alternative of EsItem,
 * and es_result builds the result record from the last recorded generation, the mean, sigma and
 * the diagonals of C and D.
 */
#include "optimizer/esGet.h"

#include <algorithm>

#include "optimizer/console.h"
#include "runtime/Value.h"
#include "runtime/errorTexts.h"

namespace opt {

EsResult es_result(const EsState& es) {
  // rec stays empty until a generation has been recorded, so asking for a result earlier throws.
  if (!es.rec) throw rt::RuntimeError(rt::noOptimiserResultText());
  EsResult r;
  r.funevals = static_cast<double>(es.counteval);
  r.funvalue = es.rec->funval;
  r.x = es.rec->x;
  r.xreco = es.xreco;
  r.best = {es.rec->best.eval, es.rec->best.funval, es.rec->best.x};
  // sigma 0.5 with a diagonal entry of C of 4 gives a tolerance of 1 for that coordinate.
  r.tolx = es.sigma * es.C.diagonal().cwiseSqrt();
  r.axes = es.D.diagonal();
  r.sigma = es.sigma;
  // This is the longest over the shortest of the D diagonal entries.
  r.axisratio = r.axes.maxCoeff() / r.axes.minCoeff();
  r.README = "type \"help es_get\" for field details (view item 'result')";
  return r;
}

EsItem es_get(const EsState& es, std::string_view item) {
  if (item.empty()) item = "result";
  // aroptions must hold at least one entry: its first entry is read before the item is even
  // tested.
  const EsOptions& first = es.aroptions.front().options;
  if (item == "input") return EsInputItem{es.input.N, es.input.xlow, es.input.xup, first};
  if (item == "options") {
    if (es.aroptions.size() > 1) {
      warn(
          "Options were changed during optimization, use es_get(es, 'alloptions') to get complete "
          "information");
    }
    return es.options;
  }
  if (item == "alloptions") return es.aroptions;
  if (item == "firstoptions") return first;
  if (item == "lastoptions") return es.options;
  if (item == "result") return es_result(es);
  if (item == "stopflags") {
    // The flags are sorted in a copy, so the state's own order is left unchanged.
    std::vector<double> flags = es.arflgstop;
    std::sort(flags.begin(), flags.end());
    return Eigen::RowVectorXd(
        Eigen::Map<const Eigen::RowVectorXd>(flags.data(), static_cast<Eigen::Index>(flags.size())));
  }
  if (item == "x") return es.xreco;
  throw rt::RuntimeError(std::string(item) + " is not a valid input");
}

}  // namespace opt
