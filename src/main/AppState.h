// AppState.h — the program-wide variables that the windows share.
//
// One typed state, reached through state(). Every variable starts empty: an empty matrix or text,
// std::nullopt for numbers and records whose emptiness is tested, an empty record for handle records.
// The launch of the main window sets the start values; resetState() brings everything back to empty
// (tests). The windows and commands that own a record give its fields; a record whose layout belongs
// to an analysis not built yet is kept as a dynamic record until that analysis types it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernels/boxBits.h"  // BoxGrid: the grid of one box size, from which the boxes are rebuilt
#include "main/dilationState.h"
#include "main/estimState.h"
#include "main/objectState.h"
#include "multifractal/multiState.h"
#include "runtime/Value.h"
#include "runtime/sharedImage.h"
#include "runtime/sharedMatrix.h"

namespace kernels {
class SmoothingCache;
}

namespace app {

using rt::Image8;
using rt::Matrix;
using rt::MatrixI32;

// An image rectangle, inclusive 1-based corners, and for a series or curve its first and last point.
struct Selection {
  double x1 = 0;
  double x2 = 0;
  double y1 = 0;
  double y2 = 0;
  // Empty braces: an initializer that leaves these out needs no warning about missing fields.
  std::optional<double> min{};
  std::optional<double> max{};
  friend bool operator==(const Selection&, const Selection&) = default;
};

// The part of the image visible in the image axes (its limits).
struct VisibleArea {
  double x1 = 0;
  double x2 = 0;
  double y1 = 0;
  double y2 = 0;
  friend bool operator==(const VisibleArea&, const VisibleArea&) = default;
};

// Mouse-selection state of the main window: buttonDown 0 no drag, 1 drawing a rectangle, 2 dragging
// the image; the pixel where the button went down and the current pixel; the selection rectangle
// (0 at start-up, -1 after a file is opened).
struct SelPos {
  int buttonDown = 0;
  std::optional<double> x1;
  std::optional<double> y1;
  std::optional<double> x2;
  std::optional<double> y2;
  rt::Handle rect;
};

struct Preferences {
  int estimFunc = 1;  // default non-linear model 1 to 4, stored as read
};

struct ImageSize {
  double Height = 0;
  double Width = 0;
};

// The fields of a box-counting analysis. The boxes of each size are kept as the grid they lie on
// rather than as coordinates: on a large map the coordinates of every size would take more memory
// than the map itself, and the display rebuilds them for the one size it shows.
struct BoxCountingAttr {
  std::vector<kernels::BoxGrid> box;  // one grid per size, in the order of taille without its 1
  std::vector<double> taille;         // the box sizes of the counting curve, 1 first
  double homo = 1;                    // 1 exponential, 0 linear series of sizes
  double aff = 0;                     // index into taille of the size shown; 0 none
};

// The fields of a radial analysis: the dialog's answer, which the range marks and closing read.
struct RadialAttr {
  double annul = 0;
  double circ = 0;  // 1 circles, 0 squares
  double x = 0;     // the centre as typed or picked, column then row
  double y = 0;
};

// The fields of a correlation analysis: the distance as typed (map units), the edge treatment, and the
// image the kernel worked on (the document, the mirror frame or the cut selection), which the display of
// the extended data shows.
struct CorrelationAttr {
  double max = 0;
  double bord = 0;
  rt::SharedImage img;
};

// The fields of a network analysis: the start pixel in the document's coordinates.
struct NetworkAttr {
  double x = 0;
  double y = 0;
};

// Attributes of the open analysis; which fields are set depends on ANALYSE.
// Empty braces as for Selection's bounds.
struct Attr {
  std::optional<Selection> select{};  // the selection the analysis ran on
  rt::Record fields{};                // the per-analysis fields, by name
  std::optional<BoxCountingAttr> boxCounting{};
  std::optional<CorrelationAttr> correlation{};
  std::optional<DilationAttr> dilation{};
  std::optional<NetworkAttr> network{};
  std::optional<ObjectAttr> objects{};  // the transcription of IMGDILAT
  std::optional<RadialAttr> radial{};
  std::optional<MultiAttr> multi{};
};

// What an analysis command keeps for its next run on the same document, so that the run again skips the
// setting up the last one did. It outlives Analysis > Close analysis; any other analysis command, File >
// Open and the close of the main window drop it.
struct KeptForNextRun {
  std::string command;                                 // the callback of the command it serves
  std::shared_ptr<kernels::SmoothingCache> smoothing;  // the convolution's plans and work buffers
};

struct AppState {
  std::optional<double> AFF;
  int AFFICH = 0;
  int ANALYSE = 0;
  std::optional<int> ANNUL;
  std::optional<Attr> ATTR;
  int BLOQUE = 0;
  std::optional<double> COEFNORM;
  // The steps of a convolution, one column each; the lines drawn of them share their values.
  rt::SharedMatrix CONV;
  rt::SharedMatrix CONVC;
  rt::SharedMatrix CONVL;
  Matrix COURBEC;
  Matrix COURBEL;
  std::optional<int> CYCLE;
  std::string DATAFILE;
  // The full path of the opened file, kept by the open command so that a later rewrite of the file
  // (its resolution) reaches that file whatever folder PATH names by then.
  std::string openedFile;
  int DATATYPE = 0;
  // The counts of the last transcription; kept after its analysis is closed.
  std::optional<DilationInfo> DILATINFO;
  Estim ESTIM;
  std::optional<int> ETEND;
  Matrix FESTIMX;
  Matrix FESTIMY;
  Matrix FILOT;
  Matrix FMASSE;
  Matrix FOBJ;
  Matrix FPTLIM;
  Matrix FX;
  Matrix FXNORM;
  Matrix FY;
  Matrix FYNORM;
  rt::Record H;
  std::optional<double> HEIGHT;
  rt::Record HESTIM;
  rt::Handle HLINE;
  rt::Record HTRAITE;
  std::optional<double> IMAX;
  // The document's image and the image shown: copies of either share their pixels until one changes.
  rt::SharedImage IMG;
  rt::SharedImage IMGAFF;
  Image8 IMGCONV;  // read by the convolution-step display; nothing assigns it
  Image8 IMGDILAT;
  std::optional<ImageSize> IMGMAX;
  MatrixI32 IMGRES;
  std::optional<double> IMG_ZOOM;
  std::optional<double> IMIN;
  rt::Value INFODILAT;  // never assigned or read
  std::optional<double> MAXETAPE;
  std::optional<double> MAXX;
  std::optional<double> MINX;
  Multi MULTI;
  std::vector<std::string> NOMESTIM;
  std::optional<std::string> PATH;  // empty until the launch or a file dialog sets it
  std::optional<Preferences> PREF;
  TentativeImage PTINFLEX;
  std::optional<double> QMAX;
  std::optional<double> QMIN;
  SharedBoxMasses QUAD;  // the box masses of the last multifractal box analysis, shared with ATTR.quad
  std::optional<double> RESOLUTION;
  std::optional<Selection> SELECT;
  std::optional<VisibleArea> SEL_AFF;
  std::optional<SelPos> SEL_POS;
  Matrix SERIE;
  std::optional<double> SIGNE;
  std::string VERSION;
  std::optional<double> WIDTH;
  int ZOOM_AUTO = 0;
  KeptForNextRun keptForNextRun;
};

// The one state of the program.
AppState& state();

// Back to the state before the launch: every variable empty (tests).
void resetState();

// The version text.
inline constexpr const char* versionText = "2.4.1.1";

}  // namespace app
