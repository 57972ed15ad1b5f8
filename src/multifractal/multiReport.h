// multiReport.h — the text of the multifractal report: the q range shown, the moments of every scale
// for the q shown, and the tables of To(q), D(q) and f(alpha) as the last computation left them.
//
// Every number of the tables is the default number text with a decimal comma; the two q of the
// parameter lines are written as "%d" writes a number (a fractional q keeps its fraction). Lines end
// with a line feed, the last one included; the tab is the only separator. The moments table holds one
// column per q of the header, so that header and rows stay aligned however far the q range was narrowed.
#pragma once

#include <string>

#include "multifractal/multiState.h"

namespace multifractal {

// The parameter block of the report: "QMin : %d\nQMax : %d\n\n" with the q range shown.
std::string strAttr(double qmin, double qmax);

// The whole report file: the document's name (DATAFILE), the q range shown (QMIN, QMAX), the results
// (MULTI: moments, scales, spectra) and the q of the moments' first column (ATTR.qMin). The moments of a
// q are the column q - gridMin of multi.Mq (0-based); a q of the spectra off the moments' columns raises
// the index error.
std::string multiReport(const std::string& datafile, double qmin, double qmax, const app::Multi& multi,
                        double gridMin);

}  // namespace multifractal
