// Transcription: exact records of small fixtures, the slow reference on random images, the counts of
// the clusters loop, the Euler number, the gateways.
#include <gtest/gtest.h>

#include <atomic>

#include "kernels/dilation.h"
#include "kernels/kernelTable.h"
#include "kernels/parallel.h"
#include "kernels/referenceMorphology.h"
#include "kernels/transcription.h"
#include "support/fixtures.h"

namespace {

using kernels::BorderPoint;
using kernels::Count;
using kernels::DilatInfo;
using kernels::ObjectRecord;
using rt::Image8;

Image8 fromRows(std::initializer_list<const char*> rows) {
  const auto width = static_cast<Count>(std::strlen(*rows.begin()));
  Image8 img = Image8::Zero(static_cast<Count>(rows.size()), width);
  Count y = 0;
  for (const char* row : rows) {
    for (Count x = 0; x < width; ++x)
      img(y, x) = row[x] == '#' ? 1 : 0;
    ++y;
  }
  return img;
}

// A 5x5 ring (one-pixel walls) in a 7x7 image, and a 7x7 one around a one-pixel island.
const Image8 ring = fromRows({".......", ".#####.", ".#...#.", ".#...#.", ".#...#.", ".#####.", "......."});
const Image8 ringWithIsland = fromRows({".........", ".#######.", ".#.....#.", ".#.....#.", ".#..#..#.",
                                        ".#.....#.", ".#.....#.", ".#######.", "........."});

void expectEqual(const kernels::Transcription& a, const kernels::Transcription& b) {
  EXPECT_EQ(a.info, b.info);
  ASSERT_EQ(a.obj.size(), b.obj.size());
  for (std::size_t i = 0; i < a.obj.size(); ++i)
    EXPECT_EQ(a.obj[i], b.obj[i]) << "object " << i + 1;
  ASSERT_EQ(a.ptLim.size(), b.ptLim.size());
  for (std::size_t y = 0; y < a.ptLim.size(); ++y)
    EXPECT_EQ(a.ptLim[y], b.ptLim[y]) << "row " << y + 1;
}

TEST(Transcription, ObjectsOfSmallFixtures) {
  struct Case {
    const char* name;
    Image8 image;
    std::vector<ObjectRecord> obj;  // type, objPere, nbPoint, nbPointP, nbPtLim, ptLimHD
    DilatInfo info;                 // nbPt, nbPtLim, nbObj, nbMasse, nbIlot
  };
  // Hand counts: the ring's walls are 16 pixels around a 3x3 hole whose 12 wall pixels bound it; the
  // island sits in a hole of 24 pixels; the diamond's centre is a hole since the background is
  // 4-connected; a U open to the top edge encloses nothing.
  const Case cases[] = {
      {"single pixel", fromRows({"...", ".#.", "..."}), {{0, 0, 1, 1, 1, {2, 2}}}, {1, 1, 1, 1, 0}},
      {"ring", ring, {{0, 0, 25, 16, 16, {6, 2}}, {1, 1, 9, 9, 12, {5, 2}}}, {16, 28, 2, 1, 1}},
      {"ring with island",
       ringWithIsland,
       {{0, 0, 49, 24, 24, {8, 2}}, {1, 1, 25, 24, 20, {7, 2}}, {0, 2, 1, 1, 1, {5, 5}}},
       {25, 45, 3, 2, 1}},
      {"diamond",
       fromRows({".#.", "#.#", ".#."}),
       {{0, 0, 5, 4, 4, {2, 1}}, {1, 1, 1, 1, 4, {2, 1}}},
       {4, 8, 2, 1, 1}},
      {"U open to the edge", fromRows({"#.#", "#.#", "###"}), {{0, 0, 7, 7, 7, {3, 1}}}, {7, 7, 1, 1, 0}},
      {"empty", fixtures::blank(2, 3), {}, {0, 0, 0, 0, 0}},
      {"no pixel", fixtures::blank(0, 0), {}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kernels::Transcription t = kernels::transcribe(c.image);
    EXPECT_EQ(t.obj, c.obj);
    EXPECT_EQ(t.info, c.info);
    EXPECT_EQ(t.ptLim.size(), static_cast<std::size_t>(c.image.rows()));
    expectEqual(t, reference::transcribe(c.image));
    const kernels::StepCounts counts = kernels::countObjects(c.image, true);
    EXPECT_EQ(counts.info, c.info);
    EXPECT_EQ(counts.borderImage.rows(), c.image.rows());
    EXPECT_EQ(counts.borderImage.cols(), c.image.cols());
  }
}

TEST(Transcription, BorderRecordsAndBitsOfABlockAndARing) {
  // A 3x3 block in 5x5: dil flags every neighbour that is background (all in one component).
  const kernels::Transcription block = kernels::transcribe(fixtures::filledSquare(5, 5, 1, 1, 3));
  EXPECT_EQ(block.ptLim[1], (std::vector<BorderPoint>{{4, 2, 1, 31}, {3, 2, 1, 7}, {2, 2, 1, 199}}));
  EXPECT_EQ(block.ptLim[2], (std::vector<BorderPoint>{{4, 3, 1, 28}, {2, 3, 1, 193}}));
  EXPECT_EQ(block.ptLim[3], (std::vector<BorderPoint>{{4, 4, 1, 124}, {3, 4, 1, 112}, {2, 4, 1, 241}}));
  EXPECT_TRUE(block.ptLim[0].empty());
  // A ring wall pixel bounds the outside (cluster 1) and the hole (gap 2): each record flags its own
  // side only, so 8 ends the cluster's stretch on the right and 128 opens the gap's.
  const kernels::Transcription t = kernels::transcribe(ring);
  EXPECT_EQ(t.ptLim[3],
            (std::vector<BorderPoint>{{6, 4, 1, 28}, {6, 4, 2, 193}, {2, 4, 1, 193}, {2, 4, 2, 28}}));
  EXPECT_EQ(t.ptLim[1][0], (BorderPoint{6, 2, 1, 31}));
}

TEST(Transcription, EqualsReferenceOnRandomImages) {
  struct Shape {
    int rows, cols;
    double density;
  };
  // Densities from sparse dust to nearly full (many holes); widths across word boundaries.
  const Shape shapes[] = {{12, 12, 0.5},  {30, 63, 0.45}, {25, 65, 0.6}, {18, 130, 0.7},
                          {40, 40, 0.85}, {9, 200, 0.3},  {1, 70, 0.5},  {70, 1, 0.5}};
  for (const int threads : {1, 4}) {
    const reference::Striped scope(threads);
    std::uint32_t seed = 100;
    for (const Shape& s : shapes)
      for (int repeat = 0; repeat < 4; ++repeat) {
        SCOPED_TRACE(testing::Message()
                     << s.rows << "x" << s.cols << " seed " << seed << " threads " << threads);
        const Image8 img = fixtures::randomImage(s.rows, s.cols, s.density, seed++);
        expectEqual(kernels::transcribe(img), reference::transcribe(img));
      }
  }
}

TEST(Transcription, EqualsReferenceOnDilatedImages) {
  // Dilated dust and filled stretches spanning whole words, with holes and bays between them.
  const reference::Striped scope(2);
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Image8 img = kernels::dilate(fixtures::randomImage(24, 140, 0.025, seed), 3, false).image;
    // A filled band over whole words, pierced by one-pixel holes.
    img.block(4, 2, 18, img.cols() - 4).setOnes();
    for (int i = 0; i < 12; ++i)
      img(5 + (7 * seed + 3 * i) % 16, 4 + (37 * i + 11 * seed) % (img.cols() - 8)) = 0;
    const kernels::Transcription t = kernels::transcribe(img);
    expectEqual(t, reference::transcribe(img));
    EXPECT_EQ(kernels::countObjects(img, false).info, t.info);
  }
}

// Checks a labelling against the flood fill, pixel by pixel: each run's cluster or hole is one reference
// component and the other way round, clusters and holes are numbered in raster order of their first
// pixel, and each component's first run holds that pixel.
void expectLabellingMatchesFloodFill(const kernels::Labelling& lab, const Image8& img) {
  const reference::Components ref = reference::components(img);
  ASSERT_EQ(lab.rows, img.rows());
  ASSERT_EQ(lab.cols, img.cols());
  ASSERT_EQ(lab.objectRuns.rowBegin.size(), static_cast<std::size_t>(img.rows() + 1));
  ASSERT_EQ(lab.backgroundRuns.rowBegin.size(), static_cast<std::size_t>(img.rows() + 1));
  Count clusters = 0, holes = 0, pixels = 0;
  for (const kernels::ObjectRecord& o : ref.obj)
    (o.type == 0 ? clusters : holes) += 1;
  ASSERT_EQ(lab.clusters(), clusters);
  ASSERT_EQ(lab.holes(), holes);
  // Reference number of each cluster and hole (index 0 of holes: the universe, number 0).
  std::vector<std::int32_t> clusterNumber(clusters, -1), holeNumber(holes + 1, -1);
  holeNumber[0] = 0;
  const auto check = [&](const kernels::RowRuns& runs, const kernels::RunVector<std::int32_t>& labels, bool object,
                         std::vector<std::int32_t>& number) {
    for (Count y = 0; y < img.rows(); ++y) {
      Count x = 0;  // runs cover the row's pixels of their kind, in order, and nothing else
      for (std::int64_t i = runs.rowBegin[y]; i < runs.rowBegin[y + 1]; ++i) {
        const kernels::Run run = runs.runs[i];
        for (; x < run.start; ++x)
          ASSERT_NE(img(y, x) != 0, object) << "row " << y << " col " << x;
        const std::int32_t label = labels[i];
        ASSERT_GE(label, 0);
        ASSERT_LT(label, static_cast<std::int32_t>(number.size()));
        for (; x <= run.end; ++x) {
          ASSERT_EQ(img(y, x) != 0, object) << "row " << y << " col " << x;
          const std::int32_t want = ref.object[y][x];
          if (number[label] == -1) number[label] = want;
          ASSERT_EQ(number[label], want) << "row " << y << " col " << x;
          pixels += object ? 1 : 0;
        }
      }
      for (; x < img.cols(); ++x)
        ASSERT_NE(img(y, x) != 0, object) << "row " << y << " col " << x;
    }
  };
  check(lab.objectRuns, lab.objectLabel, true, clusterNumber);
  check(lab.backgroundRuns, lab.backgroundLabel, false, holeNumber);
  EXPECT_EQ(lab.objectPixels, pixels);
  // Numbers in raster order: the reference numbers all components in that order, so they increase.
  for (std::size_t i = 1; i < clusterNumber.size(); ++i)
    EXPECT_LT(clusterNumber[i - 1], clusterNumber[i]);
  for (std::size_t i = 2; i < holeNumber.size(); ++i)
    EXPECT_LT(holeNumber[i - 1], holeNumber[i]);
  // A component's first run holds its first pixel: no earlier run has its label.
  const auto firstRuns = [](const kernels::RunVector<std::int32_t>& labels, std::size_t count, int offset) {
    std::vector<std::int64_t> first(count, -1);
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i] >= offset && first[labels[i] - offset] == -1) first[labels[i] - offset] = std::int64_t(i);
    return first;
  };
  EXPECT_EQ(lab.clusterFirstRun, firstRuns(lab.objectLabel, clusters, 0));
  EXPECT_EQ(lab.holeFirstRun, firstRuns(lab.backgroundLabel, holes, 1));
}

void expectSameLabelling(const kernels::Labelling& a, const kernels::Labelling& b) {
  const auto runsEqual = [](const kernels::RowRuns& x, const kernels::RowRuns& y) {
    return x.rowBegin == y.rowBegin && x.runs.size() == y.runs.size() &&
           std::equal(x.runs.begin(), x.runs.end(), y.runs.begin(), [](const kernels::Run& p, const kernels::Run& q) {
             return p.start == q.start && p.end == q.end;
           });
  };
  EXPECT_TRUE(runsEqual(a.objectRuns, b.objectRuns));
  EXPECT_TRUE(runsEqual(a.backgroundRuns, b.backgroundRuns));
  EXPECT_TRUE(a.objectLabel == b.objectLabel);
  EXPECT_TRUE(a.backgroundLabel == b.backgroundLabel);
  EXPECT_EQ(a.clusterFirstRun, b.clusterFirstRun);
  EXPECT_EQ(a.holeFirstRun, b.holeFirstRun);
  EXPECT_EQ(a.objectPixels, b.objectPixels);
}

TEST(Labelling, EqualsFloodFillOnRandomImagesOfEveryShapeAndThreadCount) {
  struct Shape {
    int rows, cols;
  };
  // Single pixels, single rows and columns, widths on both sides of whole words, tall and wide.
  const Shape shapes[] = {{0, 0},  {0, 5},  {4, 0},  {1, 1},   {1, 200}, {200, 1},  {5, 63},
                          {7, 64}, {9, 65}, {6, 128}, {300, 3}, {3, 300}, {40, 129}};
  std::uint32_t seed = 500;
  for (const Shape& s : shapes)
    for (const double density : {0.05, 0.5, 0.6, 0.95})
      for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols << " density " << density << " seed " << seed);
        const Image8 img = s.rows * s.cols == 0 ? Image8(s.rows, s.cols)
                                                : fixtures::randomImage(s.rows, s.cols, density, seed);
        ++seed;
        const kernels::BitImage bits = kernels::BitImage::pack(img);
        const kernels::Labelling one = [&] {
          const reference::Striped scope(1);
          return kernels::labelComponents(bits);
        }();
        expectLabellingMatchesFloodFill(one, img);
        const reference::Striped scope(8);
        expectSameLabelling(kernels::labelComponents(bits), one);
        // The counts and records built on it, striped too.
        const kernels::Transcription t = kernels::transcribe(img);
        expectEqual(t, reference::transcribe(img));
        const kernels::StepCounts c = kernels::countObjects(bits, false, true);
        EXPECT_EQ(c.info, t.info);
        Count massClusters = 0;
        for (const kernels::MassClass& m : c.mass)
          massClusters += m.clusters;
        EXPECT_EQ(massClusters, t.info.nbMasse);
      }
}

// One labelling reused for a run of images of different sizes and densities, each following a larger
// or a smaller one, and after a stopped labelling: it must hold exactly what a fresh labelling holds.
// The counts made in a reused scratch must equal those made in the kept one.
TEST(Labelling, ReusedLabellingEqualsAFreshOneWhateverCameBefore) {
  struct Input {
    int rows, cols;
    double density;
  };
  // Larger after smaller and smaller after larger, in rows, in words per row and in runs; empty between.
  const Input inputs[] = {{40, 129, 0.6}, {300, 200, 0.5}, {7, 64, 0.95}, {0, 0, 0.5},   {120, 700, 0.05},
                          {120, 700, 0.6}, {3, 300, 0.5},  {1, 1, 1.0},   {250, 250, 0.6}, {9, 65, 0.6}};
  for (const int threads : {1, 8}) {
    const reference::Striped scope(threads);
    kernels::Labelling reused;
    kernels::Labelling countScratch;
    std::uint32_t seed = 900;
    for (const Input& in : inputs) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << in.rows << "x" << in.cols << " density "
                                      << in.density);
      const Image8 img = in.rows * in.cols == 0 ? Image8(in.rows, in.cols)
                                                  : fixtures::randomImage(in.rows, in.cols, in.density, seed++);
      const kernels::BitImage bits = kernels::BitImage::pack(img);
      // A stopped labelling first leaves the scratch half written.
      std::atomic<bool> stop{true};
      kernels::Control stopped;
      stopped.stop = &stop;
      kernels::labelComponents(bits, reused, &stopped);
      EXPECT_EQ(reused.stopped, in.rows * in.cols != 0);
      kernels::labelComponents(bits, reused);
      EXPECT_FALSE(reused.stopped);
      const kernels::Labelling fresh = kernels::labelComponents(bits);
      expectSameLabelling(reused, fresh);
      EXPECT_EQ(reused.rows, in.rows);
      EXPECT_EQ(reused.cols, in.cols);
      EXPECT_EQ(reused.clusters(), fresh.clusters());
      EXPECT_EQ(reused.holes(), fresh.holes());
      const kernels::StepCounts inScratch = kernels::countObjects(bits, true, true, nullptr, &countScratch);
      const kernels::StepCounts kept = kernels::countObjects(bits, true, true);
      EXPECT_EQ(inScratch.info, kept.info);
      EXPECT_EQ(inScratch.mass, kept.mass);
      ASSERT_EQ(inScratch.borderImage.rows(), kept.borderImage.rows());
      ASSERT_EQ(inScratch.borderImage.cols(), kept.borderImage.cols());
      EXPECT_TRUE((inScratch.borderImage == kept.borderImage).all());
      expectLabellingMatchesFloodFill(reused, img);
    }
  }
}

TEST(Transcription, ClustersMinusGapsIsTheEulerNumber) {
  // Gray's bit quads, counted with the image framed by background: E8 = (Q1 - Q3 - 2 QD) / 4.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const Image8 img = fixtures::randomImage(37, 41, 0.3 + 0.03 * seed, seed);
    const auto at = [&](Count y, Count x) { return reference::isSet(img, y, x) ? 1 : 0; };
    Count q1 = 0, q3 = 0, qd = 0;
    for (Count y = -1; y < img.rows(); ++y)
      for (Count x = -1; x < img.cols(); ++x) {
        const int a = at(y, x), b = at(y, x + 1), c = at(y + 1, x), d = at(y + 1, x + 1);
        const int n = a + b + c + d;
        q1 += n == 1;
        q3 += n == 3;
        qd += n == 2 && a == d;
      }
    const DilatInfo info = kernels::transcribe(img).info;
    EXPECT_EQ(4 * (info.nbMasse - info.nbIlot), q1 - q3 - 2 * qd) << "seed " << seed;
  }
}

TEST(Transcription, CountsEqualTheFullTranscription) {
  const reference::Striped scope(3);
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const Image8 img = fixtures::randomImage(29, 67, 0.35 + 0.04 * seed, seed);
    const kernels::Transcription t = kernels::transcribe(img);
    const kernels::StepCounts c = kernels::countObjects(img, true);
    EXPECT_EQ(c.info, t.info);
    Image8 carriers = Image8::Zero(img.rows(), img.cols());
    for (const auto& line : t.ptLim)
      for (const BorderPoint& p : line)
        carriers(p.y - 1, p.x - 1) = 1;
    EXPECT_TRUE((c.borderImage == carriers).all());
    Count clusters = 0, pixels = 0;
    for (std::size_t i = 1; i < c.mass.size(); ++i)
      EXPECT_LT(c.mass[i - 1].area, c.mass[i].area);
    for (const kernels::MassClass& m : c.mass)
      clusters += m.clusters, pixels += m.area * m.clusters;
    EXPECT_EQ(clusters, t.info.nbMasse);
    EXPECT_EQ(pixels, t.info.nbPt);
  }
}

TEST(Transcription, ClustersLoopCountsFollowTheDilation) {
  // Lattice of pixels 4 apart: 25 clusters until the 3x3 squares touch after 2 steps (2*2+1 >= 4);
  // on the way, the area matches the dilation's.
  Image8 img = Image8::Zero(17, 17);
  for (int y = 0; y < 17; y += 4)
    for (int x = 0; x < 17; x += 4)
      img(y, x) = 1;
  Image8 step = img;
  const std::vector<Count> expectedClusters{25, 25, 1, 1};
  const kernels::DilationResult once = kernels::dilate(img, 3, true);
  for (std::size_t k = 0; k < expectedClusters.size(); ++k) {
    const kernels::StepCounts c = kernels::countObjects(step, false);
    EXPECT_EQ(c.info.nbMasse, expectedClusters[k]) << "step " << k;
    EXPECT_EQ(c.info.nbPt, once.area[k]) << "step " << k;
    EXPECT_EQ(c.info, kernels::countObjects(kernels::dilate(img, Count(k), false).image, false).info);
    step = kernels::dilate(step, 1, false).image;
  }
}

TEST(Transcription, GatewaysGiveRecordLists) {
  const rt::List args{rt::Value(rt::List{rt::Value(ring)})};
  const rt::List t = kernels::callKernel("transcriptionOptim", args, 3);
  ASSERT_EQ(t.size(), 3U);
  ASSERT_EQ(t[0].list().size(), 7U);
  const rt::Record& point = t[0].list()[1].list()[0].record();
  EXPECT_EQ(point.at("x").toDouble(), 6);
  EXPECT_EQ(point.at("y").toDouble(), 2);
  EXPECT_EQ(point.at("numObj").toDouble(), 1);
  EXPECT_EQ(point.at("dil").toDouble(), 31);
  const rt::Record& gap = t[1].list()[1].record();
  EXPECT_EQ(gap.at("type").toDouble(), 1);
  EXPECT_EQ(gap.at("objPere").toDouble(), 1);
  EXPECT_EQ(gap.at("ptLimHD").record().at("x").toDouble(), 5);
  ASSERT_EQ(t[2].list().size(), 1U);
  EXPECT_EQ(t[2].list()[0].record().at("nbPtLim").toDouble(), 28);

  const rt::List two = kernels::callKernel("transcriptionOptimN", args, 2);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_EQ(two[1].record().at("nbIlot").toDouble(), 1);
  // Two clusters of 1 pixel and one of 4: rows 1 and 4 of the mass column.
  const Image8 dots = fromRows({"#.#..", ".....", "##...", "##..."});
  const rt::List three = kernels::callKernel("transcriptionOptimN", rt::List{rt::Value(rt::List{dots})}, 3);
  EXPECT_EQ(three[2].toDoubles(), (std::vector<double>{2, 0, 0, 1}));
}

}  // namespace
