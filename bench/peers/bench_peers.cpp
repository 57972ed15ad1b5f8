// Our kernels beside OpenCV's on the same generated inputs, at one and eight threads (ours through
// kernels::setThreadCount, OpenCV's through cv::setNumThreads): Gaussian smoothing of a 10^6-sample
// series at 50 widths, objects and holes of 4096² maps, 100 dilation steps of a 4096² map, and the floor
// a 4096² 8-bit image sets (read once, written once). Before its first timing at a thread count, each work
// checks once, untimed and at that thread count, that both sides agree, and ends the program with a
// message where they don't.
//
// How OpenCV is asked for the same work:
// - Our symmetric extension (... s_2 s_1 | s_1 ... s_t | s_t s_t-1 ..., the end point repeated) is
//   OpenCV's BORDER_REFLECT (fedcba|abcdefgh|hgfedcb); its default BORDER_REFLECT_101 skips the end point.
// - Smoothing: GaussianBlur on a 1 × t row of doubles per width, kernel 2·ceil(reach·σ) + 1 taps, at the
//   usual reach of 4σ and at ours of 8.6σ (same taps as ours: there the results agree to rounding). Each
//   width is written into a column of a fresh t × 50 result, as ours writes its result.
// - Objects are 8-connected object components; holes are 4-connected background components that do not
//   touch the image edge. connectedComponents(image, 8) gives clusters + 1 labels; the inverted image on
//   a canvas with a one-pixel background frame joins every edge-touching background component, so its
//   4-connected labelling gives holes + 2 (label 0, then the outer background).
// - Dilation: ours pads the input by steps + 1 pixels on every side; OpenCV dilates the same padded
//   canvas, made from the 8-bit image inside the timing as ours is. OpenCV turns 100 iterations of the
//   3 × 3 square into one 201 × 201 square (final image only); 100 single steps with countNonZero after
//   each are the same work as ours (area per step).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernels/convolution.h"
#include "kernels/dilation.h"
#include "kernels/labelling.h"
#include "kernels/parallel.h"
#include "kernels/transcription.h"
#include "support/fixtures.h"
#include "support/randomWalk.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench_peers: %s\n", what);
  std::exit(1);
}

void agree(bool ok, const char* what) {
  if (!ok) require(false, ("the two sides disagree: " + std::string(what)).c_str());
}

// True the first time a check (`what`, and a map) is asked for at the current thread count.
bool firstCheck(int what) {
  static std::set<std::pair<int, int>> done;
  return done.insert({what, kernels::threadCount()}).second;
}

void useThreads(int count) {
  kernels::setThreadCount(count);
  cv::setNumThreads(count);
}

void restoreThreads() {
  kernels::setThreadCount(0);
  cv::setNumThreads(-1);
}

// An 8-bit image seen by OpenCV without a copy (the image is row-major).
cv::Mat matOf(const rt::Image8& image) {
  return {int(image.rows()), int(image.cols()), CV_8U, const_cast<std::uint8_t*>(image.data())};
}

// ---------------------------------------------------------------------------------------------------------
// Gaussian smoothing

constexpr std::size_t seriesLength = 1'000'000;
constexpr int widths = 50;

using benchSupport::randomWalk;  // the series of the kernels' smoothing benchmark

const std::vector<double>& series() {
  static const std::vector<double> y = randomWalk(seriesLength);
  return y;
}

kernels::SeriesConvolution smoothOurs(double variance) {
  return kernels::convolveSeries(series(), widths, variance, kernels::Extension::symmetric);
}

// Width k (1-based) has σ_k = sqrt(k · variance · t), as in ours; its kernel reaches `reach` σ_k.
Eigen::MatrixXd smoothOpenCV(double variance, double reach) {
  const std::vector<double>& y = series();
  const int t = int(y.size());
  const cv::Mat in(1, t, CV_64F, const_cast<double*>(y.data()));
  Eigen::MatrixXd conv(t, widths);
  for (int k = 1; k <= widths; ++k) {
    const double sigma = std::sqrt(double(k) * variance * double(t));
    const int half = std::max(1, int(std::ceil(reach * sigma)));
    cv::Mat out(1, t, CV_64F, conv.col(k - 1).data());
    cv::GaussianBlur(in, out, cv::Size(2 * half + 1, 1), sigma, sigma, cv::BORDER_REFLECT);
  }
  return conv;
}

// At the narrow widths, where the two differ most in method.
void checkSmoothing() {
  if (!firstCheck(0)) return;
  const Eigen::MatrixXd ours = smoothOurs(1e-6).conv;
  const Eigen::MatrixXd peer = smoothOpenCV(1e-6, 8.6);
  double largest = 0;
  for (const double v : series())
    largest = std::max(largest, std::abs(v));
  agree(ours.rows() == peer.rows() && ours.cols() == peer.cols(), "smoothing: result sizes");
  agree((ours - peer).cwiseAbs().maxCoeff() <= 1e-9 * largest, "smoothing at reach 8.6 sigma: values");
}

// Args: variance in millionths, threads.
void BM_SmoothingOurs(benchmark::State& state) {
  const double variance = double(state.range(0)) * 1e-6;
  useThreads(int(state.range(1)));
  checkSmoothing();
  for (auto _ : state) {
    const kernels::SeriesConvolution r = smoothOurs(variance);
    benchmark::DoNotOptimize(r.conv.data());
  }
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * std::int64_t(seriesLength) * widths);
}

// Args: variance in millionths, reach in tenths of σ, threads.
void BM_SmoothingOpenCV(benchmark::State& state) {
  const double variance = double(state.range(0)) * 1e-6;
  const double reach = double(state.range(1)) / 10;
  useThreads(int(state.range(2)));
  checkSmoothing();
  for (auto _ : state) {
    const Eigen::MatrixXd conv = smoothOpenCV(variance, reach);
    benchmark::DoNotOptimize(conv.data());
  }
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * std::int64_t(seriesLength) * widths);
}

// σ 1 … 7.07 (variance 1e-6), 14 … 100 (2e-4), 224 … 1581 (0.05); t = 10^6. OpenCV sums every tap, so its
// wide rows take seconds (2e-4) and minutes (0.05) a run: leave them out with
// --benchmark_filter=-BM_SmoothingOpenCV/var_ppm:[25] when they are not wanted.
BENCHMARK(BM_SmoothingOurs)
    ->ArgNames({"var_ppm", "threads"})
    ->ArgsProduct({{1, 200, 50'000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SmoothingOpenCV)
    ->ArgNames({"var_ppm", "reach_tenths", "threads"})
    ->ArgsProduct({{1}, {40, 86}, {1, 8}})
    ->ArgsProduct({{200, 50'000}, {40}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------------------
// Objects and holes

constexpr int side = 4096;

// 0: random map of density 0.6; 1: percolation map; 2: road network.
const rt::Image8& labellingMap(int which) {
  static std::array<rt::Image8, 3> made;
  rt::Image8& img = made.at(std::size_t(which));
  if (img.size() == 0)
    img = which == 0   ? fixtures::randomImage(side, side, 0.6, 7)
          : which == 1 ? fixtures::percolationMap(side, side, 5)
                       : fixtures::roadNetwork(side, side, 64, 5);
  return img;
}

struct PeerObjects {
  int clusters = 0;
  int holes = 0;
};

// `framed` is a (rows + 2) × (cols + 2) canvas whose one-pixel frame is nonzero.
PeerObjects objectsOpenCV(const cv::Mat& image, cv::Mat& labels, cv::Mat& framed) {
  const int objectLabels = cv::connectedComponents(image, labels, 8, CV_32S);
  cv::Mat inside = framed(cv::Rect(1, 1, image.cols, image.rows));
  cv::compare(image, 0, inside, cv::CMP_EQ);
  const int backgroundLabels = cv::connectedComponents(framed, labels, 4, CV_32S);
  return {objectLabels - 1, backgroundLabels - 2};
}

cv::Mat framedCanvas(const rt::Image8& image) {
  return {int(image.rows()) + 2, int(image.cols()) + 2, CV_8U, cv::Scalar(255)};
}

void checkObjects(int which) {
  if (!firstCheck(1 + which)) return;
  const rt::Image8& img = labellingMap(which);
  cv::Mat labels, framed = framedCanvas(img);
  const PeerObjects peer = objectsOpenCV(matOf(img), labels, framed);
  const kernels::DilatInfo counts = kernels::countObjects(img, false).info;
  agree(counts.nbMasse == peer.clusters, "objects: clusters");
  agree(counts.nbIlot == peer.holes, "objects: holes");
  const kernels::Labelling labelling = kernels::labelComponents(kernels::BitImage::pack(img));
  agree(labelling.clusters() == peer.clusters, "labelling: clusters");
  agree(labelling.holes() == peer.holes, "labelling: holes");
}

// Args: map (0 random 0.6, 1 percolation, 2 roads), threads.
// Ours from the 8-bit image to the counts of clusters and holes (border records counted too, but no
// border image made: OpenCV makes none either).
void BM_ObjectsAndHolesOurs(benchmark::State& state) {
  const int which = int(state.range(0));
  const rt::Image8& img = labellingMap(which);
  useThreads(int(state.range(1)));
  checkObjects(which);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::countObjects(kernels::BitImage::pack(img), false, false));
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * side * side);
}

// Ours: the labelling alone, on the packed image.
void BM_LabelComponentsOurs(benchmark::State& state) {
  const int which = int(state.range(0));
  const kernels::BitImage bits = kernels::BitImage::pack(labellingMap(which));
  useThreads(int(state.range(1)));
  checkObjects(which);
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::labelComponents(bits));
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * side * side);
}

// OpenCV: both labellings, the inversion onto the framed canvas included.
void BM_ObjectsAndHolesOpenCV(benchmark::State& state) {
  const int which = int(state.range(0));
  const rt::Image8& img = labellingMap(which);
  const cv::Mat image = matOf(img);
  cv::Mat labels, framed = framedCanvas(img);
  useThreads(int(state.range(1)));
  checkObjects(which);
  for (auto _ : state)
    benchmark::DoNotOptimize(objectsOpenCV(image, labels, framed));
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * side * side);
}

BENCHMARK(BM_ObjectsAndHolesOurs)
    ->ArgNames({"map", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LabelComponentsOurs)
    ->ArgNames({"map", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ObjectsAndHolesOpenCV)
    ->ArgNames({"map", "threads"})
    ->ArgsProduct({{0, 1, 2}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------------------------------------
// Dilation

constexpr int dilationSteps = 100;

const rt::Image8& dilationMap() {
  return labellingMap(1);
}

// The input placed where ours puts it: steps + 1 background pixels on every side.
void padForDilation(const rt::Image8& image, cv::Mat& canvas) {
  constexpr int pad = dilationSteps + 1;
  cv::copyMakeBorder(matOf(image), canvas, pad, pad, pad, pad, cv::BORDER_CONSTANT, cv::Scalar(0));
}

const cv::Mat& squareOfThree() {
  static const cv::Mat square = cv::Mat::ones(3, 3, CV_8U);
  return square;
}

// OpenCV's 100 iterations in one call; the result in `out`.
void dilateOpenCVFinal(const rt::Image8& image, cv::Mat& canvas, cv::Mat& out) {
  padForDilation(image, canvas);
  cv::dilate(canvas, out, squareOfThree(), cv::Point(-1, -1), dilationSteps);
}

// Pixels of a set with a 4-neighbour outside it: the set less its erosion by the cross.
kernels::Count borderOpenCV(const cv::Mat& set) {
  static const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
  cv::Mat inner;
  cv::erode(set, inner, cross, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
  return cv::countNonZero(set) - cv::countNonZero(inner);
}

// One step at a time with the area of each (and the border length when asked); the last image ends in
// `a`.
std::vector<kernels::Count> dilateOpenCVSteps(const rt::Image8& image, cv::Mat& a, cv::Mat& b,
                                              std::vector<kernels::Count>* border = nullptr) {
  padForDilation(image, a);
  std::vector<kernels::Count> area(dilationSteps + 1);
  for (int s = 0; s <= dilationSteps; ++s) {
    if (s > 0) {
      cv::dilate(a, b, squareOfThree());
      std::swap(a, b);
    }
    area[std::size_t(s)] = cv::countNonZero(a);
    if (border != nullptr) border->push_back(borderOpenCV(a));
  }
  return area;
}

void checkDilation() {
  if (!firstCheck(4)) return;
  const rt::Image8& img = dilationMap();
  cv::Mat canvas, out, a, b;
  dilateOpenCVFinal(img, canvas, out);
  std::vector<kernels::Count> border;
  const std::vector<kernels::Count> area = dilateOpenCVSteps(img, a, b, &border);
  agree(cv::countNonZero(a != out) == 0, "dilation: OpenCV's iterations against its single steps");
  for (const bool withBorder : {false, true}) {
    const kernels::DilationResult ours = kernels::dilate(img, dilationSteps, withBorder);
    agree(ours.image.rows() == out.rows && ours.image.cols() == out.cols, "dilation: image size");
    agree(cv::countNonZero(matOf(ours.image) != out) == 0, "dilation: final image");
    agree(ours.area.back() == cv::countNonZero(out), "dilation: area after the last step");
    agree(ours.area == area, "dilation: area per step");
    agree(ours.border == (withBorder ? border : std::vector<kernels::Count>{}), "dilation: border per step");
  }
}

// Args: border length per step too (1) or not (0), threads.
void BM_DilationOurs(benchmark::State& state) {
  const rt::Image8& img = dilationMap();
  useThreads(int(state.range(1)));
  checkDilation();
  for (auto _ : state)
    benchmark::DoNotOptimize(kernels::dilate(img, dilationSteps, state.range(0) != 0));
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * side * side);
}

// Args: area per step (1: 100 single steps, each counted) or final image only (0), threads.
void BM_DilationOpenCV(benchmark::State& state) {
  const rt::Image8& img = dilationMap();
  const bool perStep = state.range(0) != 0;
  cv::Mat a, b;
  useThreads(int(state.range(1)));
  checkDilation();
  for (auto _ : state) {
    if (perStep) {
      benchmark::DoNotOptimize(dilateOpenCVSteps(img, a, b));
    } else {
      dilateOpenCVFinal(img, a, b);
      benchmark::DoNotOptimize(b.data);
    }
  }
  restoreThreads();
  state.SetItemsProcessed(state.iterations() * side * side);
}

BENCHMARK(BM_DilationOurs)
    ->ArgNames({"border", "threads"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DilationOpenCV)
    ->ArgNames({"per_step", "threads"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: the 8-bit 4096² image read once and written once. Args: 0 into a result already in memory,
// 1 into a fresh result (its page faults included, as every kernel here makes a fresh result).
void BM_FloorReadAndWriteOnce(benchmark::State& state) {
  const rt::Image8& img = dilationMap();
  const auto bytes = std::size_t(img.size());
  std::vector<std::uint8_t> kept(bytes, 0);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      std::memcpy(kept.data(), img.data(), bytes);
      benchmark::ClobberMemory();
    } else {
      // Mapped afresh each time: the allocator would hand back the pages it was just given.
      void* fresh = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      require(fresh != MAP_FAILED, "floor: no memory for the result");
      std::memcpy(fresh, img.data(), bytes);
      benchmark::DoNotOptimize(fresh);
      benchmark::ClobberMemory();
      munmap(fresh, bytes);
    }
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_FloorReadAndWriteOnce)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
