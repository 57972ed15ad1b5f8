// The walk of series and curves, and of the program's own files: a text series and a text curve opened
// from the File menu, smoothed by the Gaussian convolution, their dimensions read in the estimation
// window, the steps, the image and the signals saved and read back, the analysis closed; then the
// preferences kept from one run to the next, and the resolution written into an opened map.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/mapCommandTest.h"
#include "main/AppState.h"
#include "main/preferences.h"
#include "main/programEntry.h"
#include "runtime/axes.h"
#include "runtime/format.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "screenshots.h"
#include "support/tiffFiles.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using rt::Value;

// The values of a text table as the program writes it: one line per row, a tab after every value, a
// decimal comma.
std::vector<std::vector<double>> readTable(const std::string& file) {
  std::istringstream in(ts::fileBytes(file));
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<double> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) {
      std::replace(cell.begin(), cell.end(), ',', '.');
      double value = std::nan("");
      const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
      EXPECT_TRUE(error == std::errc() && end == cell.data() + cell.size()) << "cell \"" << cell << "\"";
      row.push_back(value);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether a table read back holds exactly the columns of a matrix.
testing::AssertionResult sameTable(const std::vector<std::vector<double>>& table, const rt::Matrix& m) {
  if (static_cast<Eigen::Index>(table.size()) != m.rows())
    return testing::AssertionFailure() << table.size() << " lines for " << m.rows() << " rows";
  for (Eigen::Index r = 0; r < m.rows(); ++r) {
    const std::vector<double>& row = table[static_cast<std::size_t>(r)];
    if (static_cast<Eigen::Index>(row.size()) != m.cols())
      return testing::AssertionFailure() << "line " << r + 1 << " holds " << row.size() << " values";
    for (Eigen::Index c = 0; c < m.cols(); ++c)
      if (row[static_cast<std::size_t>(c)] != m(r, c))
        return testing::AssertionFailure() << "line " << r + 1 << " value " << c + 1 << ": "
                                           << row[static_cast<std::size_t>(c)] << " for " << m(r, c);
  }
  return testing::AssertionSuccess();
}

// A seeded random walk of n steps, written with every digit.
std::string brownianSeries(int n) {
  std::mt19937 random(4242);
  std::normal_distribution<double> step;
  std::ostringstream text;
  text.precision(17);
  double y = 0;
  for (int i = 0; i < n; ++i) {
    y += step(random);
    text << y << "\n";
  }
  return text.str();
}

// A closed digital circle of the given radius round (110, 110), each point a neighbour of the one
// before, x and y tab-separated.
std::string circleCurve(double radius) {
  std::vector<std::pair<long, long>> points;
  for (int k = 0; k < 20000; ++k) {
    const double a = 2 * M_PI * k / 20000;
    const std::pair<long, long> p{110 + std::lround(radius * std::cos(a)),
                                  110 + std::lround(radius * std::sin(a))};
    if (points.empty() || points.back() != p) points.push_back(p);
  }
  while (points.size() > 1 && points.back() == points.front())
    points.pop_back();
  std::ostringstream text;
  for (const auto& [x, y] : points)
    text << x << "\t" << y << "\n";
  return text.str();
}

// A closed Koch snowflake of `levels` iterations, its vertices `side` pixels apart (rounded to whole
// pixels), the first point written again at the end; x and y tab-separated.
std::string kochSnowflake(int levels, double side) {
  std::vector<double> directions{0, -120, 120};  // clockwise in x right, y up: the bumps point out
  for (int l = 0; l < levels; ++l) {
    std::vector<double> next;
    for (double d : directions)
      for (double turn : {0, 60, -60, 0})
        next.push_back(d + turn);
    directions = std::move(next);
  }
  std::vector<double> xs{0}, ys{0};
  for (double d : directions) {
    xs.push_back(xs.back() + side * std::cos(d * M_PI / 180));
    ys.push_back(ys.back() + side * std::sin(d * M_PI / 180));
  }
  const double left = *std::min_element(xs.begin(), xs.end()), top = *std::min_element(ys.begin(), ys.end());
  std::ostringstream text;
  for (std::size_t i = 0; i < xs.size(); ++i)
    text << std::lround(10 + xs[i] - left) << "\t" << std::lround(10 + ys[i] - top) << "\n";
  return text.str();
}

// A radio button answers a click on its mark or its text only, not on the rest of its row.
void clickRadio(QWidget* w, const char* tag) {
  QWidget* radio = ts::child(w, tag);
  QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

class SeriesAndFilesWalk : public MapCommandTest {
 protected:
  // Chooses a menu item that the user sees; when `dialog` is named, `answer` acts on that window once
  // it waits.
  void choose(const char* tag, const char* dialog = nullptr, std::function<void(QWidget*)> answer = {}) {
    ASSERT_TRUE(visible(tag)) << tag;
    MapCommandTest::choose(tag, dialog, answer);
  }

  void openFromMenu(const std::string& name, const std::string& from = "") {
    dialogs->answerOpen(rt::FileChoice{from.empty() ? folder() : from, name, 1});
    choose("mnuOuvrir");
  }

  void saveFromMenu(const std::string& name) {
    dialogs->answerSave(rt::FileChoice{folder(), name, 1});
    choose("mnuSave");
  }

  void closeAnalysis() {
    dialogs->answerQuestion("Yes");
    choose("mnuFermer");
  }

  // The answer of a convolution dialog: the steps and the variance typed, a picture taken, OK.
  static std::function<void(QWidget*)> smoothing(const char* steps, const char* variance, const char* shot) {
    return [=](QWidget* w) {
      enter(w, "edNbEtape", steps);
      enter(w, "edVar", variance);
      if (*shot) acceptance::screenshot(shot);
      ts::click(w, "cmdOk");
    };
  }

  static std::set<std::string> openWindows() {
    std::set<std::string> names;
    for (QWidget* w : rt::programWindows())
      names.insert(w->objectName().toStdString());
    return names;
  }

  // What every command leaves once it has ended: no pick under way, the arrow, the main menus, the
  // analysis `analyse` open, exactly the windows named, every scripted answer used and a quiet console.
  void expectSettled(int analyse, const std::set<std::string>& windows) {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 0);
    EXPECT_EQ(s.ANALYSE, analyse);
    EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    for (const char* menu : {"mnuFichier", "mnuAnalyse", "mnuHelp"})
      EXPECT_TRUE(visible(menu)) << menu;
    EXPECT_TRUE(visible("mnuConvGauss"));
    // The Display items of the convolution while it is open, and of the curve's signals for a curve.
    const auto reachable = [this](const char* tag) { return visible("mnuAffichage") && visible(tag); };
    EXPECT_EQ(reachable("mnuCourbeConv"), analyse == 3 || analyse == 4);
    if (analyse == 3 || analyse == 4) {
      EXPECT_EQ(reachable("mnuAffichX"), analyse == 4);
      EXPECT_EQ(reachable("mnuAffichY"), analyse == 4);
    }
    EXPECT_EQ(openWindows(), windows);
    EXPECT_TRUE(dialogs->allAnswersUsed());
    EXPECT_EQ(console, "");
  }

  // The dimension the estimation window shows once the user chooses the linear fit of the logarithms.
  double linearLogDimension() {
    QWidget* estimation = rt::findWindow("figEstim");
    if (!estimation) return std::nan("");
    auto* type = static_cast<QComboBox*>(ts::child(estimation, "lstType"));
    const int index = type->findText("Linear Log.");
    EXPECT_GE(index, 0);
    type->setCurrentIndex(index);
    Q_EMIT type->activated(index);
    const double dim = app::state().ESTIM.dim;
    const QString shown = static_cast<QPlainTextEdit*>(ts::child(estimation, "txtRes"))->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromStdString(rt::format("dim : %0.4g", dim))))
        << shown.toStdString();
    return dim;
  }

  // The Display item of the steps: its chooser answered with one step ("all" for every step).
  void showSteps(const char* step, const char* shot = "") {
    choose("mnuCourbeConv", "figAffConv", [=](QWidget* w) {
      if (std::string(step) == "all") {
        clickRadio(w, "rbTout");
      } else {
        clickRadio(w, "rbEtape");
        ts::type(w, "edEtape", step);
      }
      if (*shot) acceptance::screenshot(shot);
      ts::click(w, "cmdOk");
    });
  }

  // The lines of a view in one colour.
  std::vector<const rt::Item*> lines(const char* axesTag, const QColor& colour) const {
    auto* axes = rt::objectAs<rt::Axes>(app::state().H.at(axesTag).handle());
    std::vector<const rt::Item*> out;
    for (const rt::Handle h : axes->children())
      if (axes->item(h)->kind == rt::ItemKind::Line && axes->item(h)->color == colour)
        out.push_back(axes->item(h));
    return out;
  }

  const std::set<std::string> mainAlone{"figMain"};
  const std::set<std::string> withEstimation{"figMain", "figEstim"};
};

TEST_F(SeriesAndFilesWalk, BrownianSeriesSmoothedSavedAndClosed) {
  ts::writeFileBytes(path("brown.txt"), brownianSeries(1 << 14));
  openFromMenu("brown.txt");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.DATATYPE, 4);
  EXPECT_EQ(s.AFFICH, 2);
  EXPECT_EQ(rt::label(item("mnuSave")), "&Save curves...");
  expectSettled(0, mainAlone);
  acceptance::screenshot("70-series");

  choose("mnuConvGauss", "figConvSerie", smoothing("50", "0.001", "71-series-convolution-dialog"));
  expectSettled(3, withEstimation);
  ASSERT_EQ(s.CONV.rows(), 1 << 14);
  ASSERT_EQ(s.CONV.cols(), 50);
  acceptance::screenshot("72-series-estimation");
  // A Brownian graph: the smoothed variation per scale falls as the scale to the power -1.5.
  EXPECT_NEAR(linearLogDimension(), 1.5, 0.1);
  expectSettled(3, withEstimation);

  // The Display items of the steps: one step alone, the extended series, the series and every step.
  showSteps("10", "73-series-steps-chooser");
  expectSettled(3, withEstimation);
  std::vector<const rt::Item*> red = lines("axeSerie", Qt::red);
  ASSERT_EQ(red.size(), 1u);
  ASSERT_EQ(red[0]->yData.size(), std::size_t{1} << 14);
  EXPECT_EQ(red[0]->yData[100], s.CONV(100, 9));
  choose("mnuAffichEtend");
  expectSettled(3, withEstimation);
  EXPECT_EQ(lines("axeSerie", Qt::red).size(), 1u);  // the smoothed part between its two extensions
  EXPECT_EQ(lines("axeSerie", Qt::blue).size(), 2u);
  choose("mnuAffichCourbe");
  showSteps("all");
  expectSettled(3, withEstimation);
  EXPECT_EQ(lines("axeSerie", Qt::red).size(), 50u);
  EXPECT_TRUE(rt::isChecked(item("mnuAffichCourbe")));

  // The series view's save writes the smoothed steps, one column per step.
  saveFromMenu("steps.txt");
  expectSettled(3, withEstimation);
  EXPECT_TRUE(sameTable(readTable(path("steps.txt")), s.CONV));
  // Saved into a folder that is gone: the error is told, nothing is written and the analysis stays.
  dialogs->answerSave(rt::FileChoice{folder() + "gone/", "steps.txt", 1});
  choose("mnuSave");
  EXPECT_NE(console.find("gone/steps.txt"), std::string::npos) << console;
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder() + "gone")));
  console.clear();
  expectSettled(3, withEstimation);

  closeAnalysis();
  expectSettled(0, mainAlone);
  EXPECT_EQ(s.CONV.size(), 0);
  EXPECT_FALSE(s.ATTR.has_value());
  // Nothing left to save: the save says so and writes nothing.
  saveFromMenu("none.txt");
  ASSERT_FALSE(dialogs->shown().empty());
  EXPECT_EQ(dialogs->shown().back().message, "No convoluted curve to save.");
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("none.txt"))));
  expectSettled(0, mainAlone);
}

TEST_F(SeriesAndFilesWalk, CircleSmoothedWithItsImageAndSignalsSavedAndClosed) {
  ts::writeFileBytes(path("circle.txt"), circleCurve(100));
  openFromMenu("circle.txt");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.DATATYPE, 1);
  ASSERT_EQ(s.CYCLE, 1);
  EXPECT_EQ(s.AFFICH, 1);
  expectSettled(0, mainAlone);
  acceptance::screenshot("74-curve");

  // Advanced... asks how the curve goes on past its ends: a whole closed curve proposes the cyclic way.
  choose("mnuConvGauss", "figConvCourbe", [](QWidget* w) {
    ts::later([] {
      QWidget* extension = rt::findWindow("figEtend");
      ASSERT_NE(extension, nullptr);
      EXPECT_TRUE(static_cast<QRadioButton*>(ts::child(extension, "rbCycle"))->isChecked());
      acceptance::screenshot("80-extension-dialog");
      ts::click(extension, "cmdOk");
    });
    ts::click(w, "cmdAvance");
    EXPECT_EQ(rt::findWindow("figEtend"), nullptr);
    EXPECT_EQ(app::state().ETEND, 1);
    smoothing("30", "0.001", "75-curve-convolution-dialog")(w);
  });
  expectSettled(4, withEstimation);
  ASSERT_EQ(s.CONVC.cols(), 30);
  acceptance::screenshot("76-curve-estimation");
  // A smooth closed curve keeps its length at every scale: dimension 1.
  EXPECT_NEAR(linearLogDimension(), 1.0, 0.05);

  // The Display items of the steps over the curve: one step alone, then every step; the extended data.
  showSteps("30");
  expectSettled(4, withEstimation);
  std::vector<const rt::Item*> red = lines("axe", Qt::red);
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0]->xData[7], s.CONVC(7, 29));
  showSteps("all");
  choose("mnuAffichEtend");
  expectSettled(4, withEstimation);
  EXPECT_EQ(lines("axe", Qt::red).size(), 30u);

  // The image save holds the curve's image with every smoothed step drawn in it, black on white.
  saveFromMenu("steps.tif");
  expectSettled(4, withEstimation);
  const std::vector<ts::TiffPage> pages = ts::readTiff(path("steps.tif"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].bitsPerSample, 1);
  EXPECT_EQ(pages[0].width, static_cast<std::uint32_t>(s.IMGAFF.cols()));
  EXPECT_EQ(pages[0].height, static_cast<std::uint32_t>(s.IMGAFF.rows()));
  EXPECT_EQ(pages[0].description, "R\xe9solution 1");
  const rt::Image8 saved = rt::readImageFile(path("steps.tif")).planes.at(0);
  int missing = 0;
  for (Eigen::Index k = 0; k < s.CONVC.cols(); ++k)
    for (Eigen::Index i = 0; i < s.CONVC.rows(); ++i)
      missing += saved(std::lround(s.CONVL(i, k)) - 1, std::lround(s.CONVC(i, k)) - 1) != 0;
  EXPECT_EQ(missing, 0);
  EXPECT_GT((saved != 0).count(), saved.size() / 2);  // a white ground

  // The X and the Y signal, each shown in the series view and saved from there.
  struct Signal {
    const char* item;
    const char* field;
    const char* file;
    const char* shot;
  };
  for (const Signal& signal : {Signal{"mnuAffichX", "fetendx", "x.txt", "77-curve-x-signal"},
                               Signal{"mnuAffichY", "fetendy", "y.txt", ""}}) {
    SCOPED_TRACE(signal.item);
    choose(signal.item);
    expectSettled(4, withEstimation);
    EXPECT_EQ(s.AFFICH, 2);
    EXPECT_TRUE(rt::isChecked(item(signal.item)));
    if (*signal.shot) acceptance::screenshot(signal.shot);
    saveFromMenu(signal.file);
    expectSettled(4, withEstimation);
    EXPECT_TRUE(sameTable(readTable(path(signal.file)), s.ATTR->fields.at(signal.field).toMatrix()));
  }

  closeAnalysis();
  expectSettled(0, mainAlone);
  EXPECT_EQ(s.CONVC.size(), 0);
  EXPECT_EQ(s.CONVL.size(), 0);
  EXPECT_EQ(s.AFFICH, 1);
  ASSERT_FALSE(axe()->children().empty());
  EXPECT_EQ(axe()->item(axe()->children().front())->kind, rt::ItemKind::Image);
}

TEST_F(SeriesAndFilesWalk, KochSnowflakeSmoothedToItsDimension) {
  // A fractal curve: the smoothed length, counted in steps of the scale in pixels, falls as the scale
  // to the power −D, D = log 4 / log 3 = 1.262 for the Koch curve.
  ts::writeFileBytes(path("koch.txt"), kochSnowflake(5, 6));
  openFromMenu("koch.txt");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.DATATYPE, 1);
  ASSERT_EQ(s.CYCLE, 1);
  ASSERT_EQ(s.COURBEC.rows(), 3073);
  choose("mnuConvGauss", "figConvCourbe", [](QWidget* w) {
    ts::later([] {
      QWidget* extension = rt::findWindow("figEtend");
      ASSERT_NE(extension, nullptr);
      clickRadio(extension, "rbCycle");
      ts::click(extension, "cmdOk");
    });
    ts::click(w, "cmdAvance");
    EXPECT_EQ(app::state().ETEND, 1);
    smoothing("10", "0.001", "")(w);
  });
  expectSettled(4, withEstimation);
  ASSERT_EQ(s.CONVC.cols(), 10);
  EXPECT_EQ(s.ATTR->fields.at("etend").toDouble(), 1);
  EXPECT_NEAR(linearLogDimension(), std::log(4.0) / std::log(3.0), 0.03);
  closeAnalysis();
  expectSettled(0, mainAlone);
}

TEST_F(SeriesAndFilesWalk, PreferencesKeptFromOneRunToTheNext) {
  // A series opened from a folder of its own, that folder becoming the data folder, and smoothed: the
  // estimation window fits the model of the preferences, at first a x^d + c.
  QDir(QString::fromStdString(folder())).mkpath("data");
  const std::string data = folder() + "data/";
  ts::writeFileBytes(data + "series.txt", brownianSeries(1000));
  const auto openAndSmooth = [&] {
    openFromMenu("series.txt", data);
    ASSERT_EQ(app::state().DATATYPE, 4);
    choose("mnuConvGauss", "figConvSerie", smoothing("8", "0.001", ""));
    expectSettled(3, withEstimation);
  };
  openAndSmooth();
  EXPECT_EQ(app::state().ESTIM.courbeObj, 1);

  choose("mnuPref");
  QWidget* preferences = rt::findWindow("figPref");
  ASSERT_NE(preferences, nullptr);
  acceptance::screenshot("78-preferences");
  clickRadio(preferences, "rbdc");
  ts::click(preferences, "cmdOk");
  expectSettled(3, withEstimation);
  EXPECT_EQ(app::state().PREF->estimFunc, 3);

  // Quit with the analysis open: once confirmed, every window closes and the folder and the model
  // are written.
  dialogs->answerQuestion("Yes");
  choose("mnuQuitter");
  EXPECT_EQ(console, "");
  EXPECT_TRUE(dialogs->allAnswersUsed());
  EXPECT_TRUE(openWindows().empty());
  const std::string file = ts::fileBytes(folder() + app::preferencesFileName);
  EXPECT_EQ(file, data + "\n3\n");

  // The next run starts from the same folder with the state of a new process: it reads both back.
  app::resetState();
  {
    rt::ConsoleCapture quiet;
    app::launchMainWindow();
  }
  window_ = rt::findWindow("figMain");
  ASSERT_NE(window_, nullptr);
  window_->resize(900, 700);
  EXPECT_EQ(app::state().PREF->estimFunc, 3);
  EXPECT_EQ(app::state().PATH, data);
  choose("mnuPref");
  preferences = rt::findWindow("figPref");
  ASSERT_NE(preferences, nullptr);
  EXPECT_TRUE(static_cast<QRadioButton*>(ts::child(preferences, "rbdc"))->isChecked());
  ts::click(preferences, "cmdCancel");
  EXPECT_EQ(openWindows(), mainAlone);
  // The open dialog starts in the folder kept, and the estimation window fits x^d + c.
  openAndSmooth();
  ASSERT_FALSE(dialogs->shown().empty());
  const auto opened = std::find_if(dialogs->shown().rbegin(), dialogs->shown().rend(),
                                   [](const ts::Shown& shown) { return shown.kind == "open"; });
  ASSERT_NE(opened, dialogs->shown().rend());
  EXPECT_EQ(opened->folder, data);
  EXPECT_EQ(app::state().ESTIM.courbeObj, 3);
  QWidget* estimation = rt::findWindow("figEstim");
  ASSERT_NE(estimation, nullptr);
  EXPECT_TRUE(static_cast<QRadioButton*>(ts::child(estimation, "rdDC"))->isChecked());
  closeAnalysis();
  expectSettled(0, mainAlone);
}

TEST_F(SeriesAndFilesWalk, ResolutionWrittenIntoTheOpenedMap) {
  // A 64² map: a filled square of 20² object pixels (black) on white.
  rt::Image8 map = rt::Image8::Ones(64, 64);
  map.block(20, 22, 20, 20).setZero();
  rt::writeBilevelTiff(path("map.tif"), map, "");
  const std::vector<ts::TiffPage> before = ts::readTiff(path("map.tif"));
  openFromMenu("map.tif");
  const app::AppState& s = app::state();
  ASSERT_EQ(s.DATATYPE, 2);
  EXPECT_EQ(s.RESOLUTION, 1.0);
  const rt::Image8 opened = s.IMG;

  choose("mnuPropriete", "figProp", [](QWidget* w) {
    EXPECT_EQ(static_cast<QLineEdit*>(ts::child(w, "edRes"))->text(), "1");
    ts::type(w, "edRes", "2.5");
    acceptance::screenshot("79-properties");
    ts::click(w, "cmdOk");
  });
  EXPECT_EQ(s.BLOQUE, 0);
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);
  for (const char* menu : {"mnuFichier", "mnuSelection", "mnuAnalyse", "mnuAffichage", "mnuHelp"})
    EXPECT_TRUE(visible(menu)) << menu;
  EXPECT_EQ(openWindows(), mainAlone);
  EXPECT_TRUE(dialogs->allAnswersUsed());
  EXPECT_EQ(console, "");
  EXPECT_EQ(s.RESOLUTION, 2.5);

  // The file now carries the resolution and nothing else changed in it.
  std::vector<ts::TiffPage> after = ts::readTiff(path("map.tif"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].description, "R\xe9solution 2.5");
  after[0].description = before[0].description;
  EXPECT_EQ(after, before);

  // Opened again, the map comes back with its resolution and its pixels.
  openFromMenu("map.tif");
  EXPECT_EQ(s.DATATYPE, 2);
  EXPECT_EQ(s.RESOLUTION, 2.5);
  EXPECT_TRUE((s.IMG == opened).all());
  EXPECT_EQ(openWindows(), mainAlone);
  EXPECT_EQ(console, "");

  // The image save carries the resolution into its copy of the whole map.
  saveFromMenu("copy.tif");
  EXPECT_EQ(console, "");
  const std::vector<ts::TiffPage> copy = ts::readTiff(path("copy.tif"));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].description, "R\xe9solution 2.5");
  openFromMenu("copy.tif");
  EXPECT_EQ(s.RESOLUTION, 2.5);
  EXPECT_TRUE((s.IMG == opened).all());
  EXPECT_EQ(console, "");
  EXPECT_TRUE(dialogs->allAnswersUsed());
}

}  // namespace
