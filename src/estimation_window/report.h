// report.h — the estimation report and the tentative image file, built from what the window holds.
//
// The report is text with CR LF line ends; every number it writes itself is the default number text
// with a decimal comma, the parameter block keeps its points, and the results block is the result
// text with every point (its labels' included) turned into a comma. The fit's note follows the results
// block as the result field shows it, points kept: it is a sentence, not a number.
#pragma once

#include <optional>
#include <string>

#include "estimation_window/fitDriver.h"
#include "main/estimState.h"
#include "runtime/Value.h"

namespace estimation_window {

struct ReportInputs {
  std::string datafile;
  double resolution = 1;
  int analyse = 0;
  std::string parameters;  // strAttr's text
  // Clusters only: the first marked of the objects, clusters and lacunas items (1 to 3), 0 for none.
  int clusterCurve = 0;
  app::Estim estim;
  // The note the result field shows under the fit's result text, "" for none.
  std::string note;
  Column FX, FY;
  int imin = 1;
  int imax = 1;
  double coefnorm = 1;
};

// The name of an analysis in the report's "Type" line ("" for a code the window never opens with).
std::string analysisName(int analyse);

// The whole report file. A fitted range outside the curve raises the index error.
std::string estimationReport(const ReportInputs& in);

// Writes a report file whole or not at all: the open and every write are checked, and a failure
// raises its error with the file, if there was one, left as it was.
void writeReportFile(const std::string& path, const std::string& text);

// The tentative image as the bilevel file stores it (1 white): an element is 1 when the colour-map row
// it selects, less one, rounds (halves away from zero) to a non-zero value; rows bottom to top, as
// the view shows row 1 at the bottom. Non-finite elements give 0.
rt::Image8 tentativeFileImage(const app::TentativeImage& image);

}  // namespace estimation_window
