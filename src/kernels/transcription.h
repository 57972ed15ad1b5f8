// transcription.h — objects (clusters and gaps) of a binary image, their nesting, areas and border points.
//
// Method: the run-based labelling of labelling.h (8-connected clusters, 4-connected background), then
//   one walk over the border pixels only (bit-packed rows). A border pixel whose background
//   4-neighbours are joined around it (N to E through NE, and so on) bounds one component, found with
//   one look-up; only the others look up each neighbour's component in the runs of its row. Counting
//   the records of a row with many such pixels (noise) first spreads the background labels of the rows
//   around it over their pixels, so that each look-up is one read.
// Choices:
// - A cluster is an 8-connected component of object (nonzero) pixels. A gap is a 4-connected background
//   component that does not touch the image edge (outside the image is background: the universe).
//   Each gap is enclosed by exactly one cluster; clusters - gaps is the Euler number.
// - Objects (clusters and gaps together) are numbered from 1 in raster order of their first pixel, so a
//   parent always comes before its children. objPere of a cluster is the gap holding the pixel above its
//   first pixel (0 for the universe); objPere of a gap is the cluster holding the pixel above its first
//   pixel, which is its encloser.
// - nbPointP is the object's own pixels (background pixels for a gap); nbPoint adds the nbPoint of its
//   children: a cluster's filled area, a gap's hole with everything inside it.
// - One border record per object pixel and per distinct background component among its 4-neighbours.
//   It belongs to that gap when the component is a hole of the pixel's cluster, else to the cluster.
// - dil has one bit per neighbour (NW 1, N 2, NE 4, E 8, SE 16, S 32, SW 64, W 128), set when that
//   neighbour is a background pixel of the record's component (outside the image: the universe). With
//   one background component around a pixel that is "the neighbour is not an object pixel"; where a thin
//   wall separates two components, each record flags only its own side, so 128 and 8 on an object's
//   records always mark the ends of the object's filled horizontal stretches.
// - Records of a row are listed by decreasing x; records of one pixel by increasing object number.
// - ptLimHD is the object's first record in list order: the rightmost point of its top border row.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/common.h"
#include "kernels/labelling.h"

namespace kernels {

// Flags of `dil`, one per neighbour.
enum DilBit : std::uint8_t {
  dilNW = 1,
  dilN = 2,
  dilNE = 4,
  dilE = 8,
  dilSE = 16,
  dilS = 32,
  dilSW = 64,
  dilW = 128,
};

// A border point; x and y are 1-based pixel positions of the transcribed image.
struct BorderPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t numObj = 0;  // 1-based object number
  std::uint8_t dil = 0;
  friend bool operator==(const BorderPoint&, const BorderPoint&) = default;
};

// One list per image row (element y - 1 holds row y), each by decreasing x.
using BorderPoints = std::vector<std::vector<BorderPoint>>;

struct PointXY {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointXY&, const PointXY&) = default;
};

struct ObjectRecord {
  int type = 0;              // 0 cluster, 1 gap
  std::int32_t objPere = 0;  // enclosing object, 0 for none
  Count nbPoint = 0;
  Count nbPointP = 0;
  Count nbPtLim = 0;
  PointXY ptLimHD;
  friend bool operator==(const ObjectRecord&, const ObjectRecord&) = default;
};

struct DilatInfo {
  Count nbPt = 0;     // object pixels
  Count nbPtLim = 0;  // border records
  Count nbObj = 0;    // clusters + gaps
  Count nbMasse = 0;  // clusters
  Count nbIlot = 0;   // gaps
  friend bool operator==(const DilatInfo&, const DilatInfo&) = default;
};

struct Transcription {
  BorderPoints ptLim;
  std::vector<ObjectRecord> obj;  // object n is obj[n - 1]
  DilatInfo info;
};

// Transcribes an image of any size (0 x 0 included).
Transcription transcribe(const Image8& image);

// Number of clusters whose own area is `area` pixels.
struct MassClass {
  Count area = 0;
  Count clusters = 0;
  friend bool operator==(const MassClass&, const MassClass&) = default;
};

struct StepCounts {
  Image8 borderImage;           // same size: 1 on pixels carrying a border record, else 0
  DilatInfo info;               // equal to transcribe(image).info
  std::vector<MassClass> mass;  // by increasing area, only areas that occur; empty unless asked for
  bool stopped = false;         // a stop request ended the count: the fields above are not the image's
};

// The counts of transcribe() without building the records.
StepCounts countObjects(const Image8& image, bool withMass);
// The same on a packed image; the border image is made only when asked (else it is empty). The control
// is asked to stop once per band of rows or runs of each pass; a stopped count says so. The labelling
// is made in `scratch` when given (its arrays reused from call to call, see labelComponents), else in
// one kept between calls: a single one, and only while its arrays take at most keptLabellingBytes.
StepCounts countObjects(const BitImage& image, bool withBorderImage, bool withMass,
                        const Control* control = nullptr, Labelling* scratch = nullptr);
constexpr std::size_t keptLabellingBytes = std::size_t{256} << 20;

}  // namespace kernels
