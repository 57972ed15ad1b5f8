// The boxes of one size of a box counting over the map: the occupied boxes as bits against the box
// coordinates of the counting, their outlines against `rect`, the cover painted and clipped, and the box
// and cover commands from the Display menu after a count from the Analysis menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <cmath>
#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "display/boxDisplay.h"
#include "display/boxOverlay.h"
#include "display/display.h"
#include "files/documentWindow.h"
#include "kernels/boxCounting.h"
#include "runtime/axes.h"
#include "runtime/imageFiles.h"
#include "runtime/objects.h"
#include "support/fixtures.h"
#include "support/widgetActions.h"

namespace {

namespace ts = testing_support;
using rt::Value;

// The top-left corners of the occupied boxes, in raster order, as the counting's coordinates give them.
std::vector<std::pair<kernels::Count, kernels::Count>> corners(const display::BoxOccupancy& boxes) {
  std::vector<std::pair<kernels::Count, kernels::Count>> out;
  for (kernels::Count r = 0; r < boxes.boxRows(); ++r)
    for (kernels::Count c = 0; c < boxes.boxCols(); ++c)
      if (boxes.occupied(r, c)) out.emplace_back(boxes.boxCol0(c), boxes.boxRow0(r));
  return out;
}

std::vector<std::pair<kernels::Count, kernels::Count>> corners(const rt::Matrix& coord) {
  std::vector<std::pair<kernels::Count, kernels::Count>> out;
  for (Eigen::Index i = 0; i < coord.cols(); ++i)
    out.emplace_back(static_cast<kernels::Count>(coord(0, i)), static_cast<kernels::Count>(coord(1, i)));
  return out;
}

TEST(BoxOccupancy, SameBoxesAsTheCountingsCoordinatesForAnyGrid) {
  struct Case {
    int rows, cols;
    double density;
    kernels::BoxGrid grid;
  };
  const Case cases[] = {
      {37, 53, 0.3, {2, 0, 0}},    {64, 64, 0.05, {8, 0, 0}},  {70, 130, 0.5, {12, 0, 0}},
      {45, 45, 0.1, {3, 1, 2}},    {50, 41, 0.02, {7, 6, 3}},  {33, 200, 0.01, {64, 0, 0}},
      {20, 30, 0.2, {40, 0, 0}},   {20, 30, 0.2, {40, 17, 5}}, {129, 67, 0.7, {1, 0, 0}},
      {90, 90, 0.001, {6, 0, 0}},  {90, 90, 0.0, {4, 0, 0}},   {65, 65, 0.9, {16, 3, 9}},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols) + " side " + std::to_string(c.grid.size) +
                 " at " + std::to_string(c.grid.colOffset) + "," + std::to_string(c.grid.rowOffset));
    const rt::Image8 img = fixtures::randomImage(c.rows, c.cols, c.density, seed++);
    const kernels::BoxBitImage bits(img);
    const display::BoxOccupancy boxes(bits, c.grid);
    const rt::Matrix coord = kernels::boxCoordinates(bits, c.grid);
    EXPECT_EQ(corners(boxes), corners(coord));
    EXPECT_EQ(boxes.occupiedCount(), coord.cols());
    // The cover of the whole image: each box of the coordinates painted, clipped.
    rt::Image8 expected = img;
    for (Eigen::Index k = 0; k < coord.cols(); ++k) {
      const Eigen::Index x = static_cast<Eigen::Index>(coord(0, k)), y = static_cast<Eigen::Index>(coord(1, k));
      const Eigen::Index s = c.grid.size;
      expected.block(y, x, std::min(s, img.rows() - y), std::min(s, img.cols() - x)).setOnes();
    }
    EXPECT_TRUE((display::paintCover(img, boxes, {0, c.rows - 1, 0, c.cols - 1}) == expected).all());
    // One bit a box of the grid.
    EXPECT_LE(boxes.bytes() * 8, static_cast<std::size_t>(boxes.boxRows() * (boxes.boxCols() + 63)));
  }
}

TEST(BoxOutline, RectEdgesOnPixelBordersWhateverTheCornerOrder) {
  using E = std::array<display::Edge, 4>;
  const E box4 = {{{{9.5, 9.5}, {19.5, 23.5}}, {{13.5, 13.5}, {19.5, 23.5}}, {{9.5, 13.5}, {19.5, 19.5}},
                   {{9.5, 13.5}, {23.5, 23.5}}}};
  const E pixel = {{{{6.5, 6.5}, {2.5, 3.5}}, {{7.5, 7.5}, {2.5, 3.5}}, {{6.5, 7.5}, {2.5, 2.5}},
                    {{6.5, 7.5}, {3.5, 3.5}}}};
  struct Case {
    double x1, y1, x2, y2;
    const E* edges;
  };
  const Case cases[] = {{10, 20, 13, 23, &box4}, {13, 20, 10, 23, &box4}, {10, 23, 13, 20, &box4},
                        {13, 23, 10, 20, &box4}, {7, 3, 7, 3, &pixel}};
  for (const Case& c : cases) {
    const E got = display::rectEdges(c.x1, c.y1, c.x2, c.y2);
    for (int e = 0; e < 4; ++e) {
      SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " edge " + std::to_string(e));
      EXPECT_EQ(got[e].x[0], (*c.edges)[e].x[0]);
      EXPECT_EQ(got[e].x[1], (*c.edges)[e].x[1]);
      EXPECT_EQ(got[e].y[0], (*c.edges)[e].y[0]);
      EXPECT_EQ(got[e].y[1], (*c.edges)[e].y[1]);
    }
  }
}

TEST(BoxCover, PaintsTheBoxesClippedToTheImage) {
  rt::Image8 img = rt::Image8::Zero(12, 14);
  img(0, 13) = 2;  // outside the selection: kept
  img(3, 4) = 1;
  img(9, 12) = 1;
  // The selection from column 3, row 2 (0-based) to the image's edge; boxes of 5 in the selection's
  // aligned grid: (0, 0) over pixel (3, 4) and (5, 5) over pixel (9, 12).
  const rt::Image8 selected = img.block(2, 3, 10, 11);
  const display::BoxOccupancy boxes(kernels::BoxBitImage(selected), {5, 0, 0});
  const rt::Image8 cover = display::paintCover(img, boxes, {2, 11, 3, 13});
  rt::Image8 expected = img;
  expected.block(2, 3, 5, 5).setOnes();
  expected.block(7, 8, 5, 5).setOnes();
  EXPECT_TRUE((cover == expected).all());
  // A box larger than the selection reaches past the image: painted up to the edge only.
  const display::BoxOccupancy big(kernels::BoxBitImage(selected), {16, 0, 0});
  const rt::Image8 clipped = display::paintCover(img, big, {2, 11, 3, 13});
  ASSERT_EQ(clipped.rows(), 12);
  ASSERT_EQ(clipped.cols(), 14);
  expected = img;
  expected.block(2, 3, 10, 11).setOnes();
  EXPECT_TRUE((clipped == expected).all());
}

// ---- from the menus

class BoxDisplayTest : public DocumentWindowTest {
 protected:
  void SetUp() override {
    DocumentWindowTest::SetUp();
    window_->resize(900, 700);
  }

  void openMap(const rt::Image8& img) {
    rt::writeBilevelTiff(path("map.tif"), (img == 0).cast<std::uint8_t>(), "");
    open("map.tif");
  }

  // Box counting of the whole map in powers of 3.
  void count() {
    ts::later([] {
      QWidget* dialog = rt::findWindow("figBoxCounting");
      ASSERT_NE(dialog, nullptr);
      ts::type(dialog, "edHomo", "3");
      ts::click(dialog, "cmdOk");
    });
    callback("figMain_mnuBoxCounting_Callback");
    ASSERT_EQ(app::state().ANALYSE, 9);
  }

  // Chooses a Display item; `answer` acts on the size chooser once it waits.
  void choose(const char* item, std::function<void(QWidget*)> answer) {
    ts::later([answer] { answer(rt::findWindow("figQuadDlg")); });
    rt::ConsoleCapture capture;
    qobject_cast<QAction*>(rt::taggedObject(app::state().H, item))->trigger();
    console = capture.text();
  }
  static std::function<void(QWidget*)> size(int position) {
    return [position](QWidget* w) {
      ASSERT_NE(w, nullptr);
      rt::setListValue(ts::child(w, "lst"), position);
      ts::click(w, "cmdOk");
    };
  }

  int count(rt::ItemKind kind) const {
    int n = 0;
    for (const rt::Handle h : axe()->children())
      n += axe()->item(h)->kind == kind;
    return n;
  }
  const display::BoxOverlay* overlay() const {
    for (const rt::Handle h : axe()->children())
      if (const display::BoxOverlay* o = display::boxOverlayOf(axe()->item(h))) return o;
    return nullptr;
  }
  // The image the view shows: the pixels of its image object.
  const rt::Image8& shown() const {
    for (const rt::Handle h : axe()->children())
      if (axe()->item(h)->kind == rt::ItemKind::Image) return axe()->item(h)->cdata.pixels();
    throw std::runtime_error("no image");
  }

  // Puts a box record of one grid in place of the counting's, over a selection of the document.
  void setBoxes(const kernels::BoxGrid& grid, const app::Selection& select) {
    app::AppState& s = app::state();
    s.ATTR = app::Attr{};
    s.ATTR->boxCounting = app::BoxCountingAttr{{grid}, {1, static_cast<double>(grid.size)}, 1, 0};
    s.ATTR->select = select;
    rt::callByName("figMainG", {Value("menuAffichage"), Value(9.0)}, 0);
  }
};

TEST_F(BoxDisplayTest, BoxesAndCoverOfSize27OnACarpet) {
  const rt::Image8 carpet = fixtures::sierpinskiCarpet(5);
  openMap(carpet);
  count();
  const app::AppState& s = app::state();
  ASSERT_EQ(s.ATTR->boxCounting->taille.at(3), 27);

  std::string title;
  choose("mnuAffichBoite", [&title](QWidget* w) {
    title = w->windowTitle().toStdString();
    size(4)(w);
  });
  EXPECT_EQ(console, "");
  EXPECT_EQ(title, "Box...");
  EXPECT_EQ(s.ATTR->boxCounting->aff, 4);
  // One object for the 64 boxes, the only line left: the range marks of the estimation window went.
  EXPECT_EQ(count(rt::ItemKind::Line), 1);
  const display::BoxOverlay* boxes = overlay();
  ASSERT_NE(boxes, nullptr);
  EXPECT_EQ(boxes->boxes().occupiedCount(), 64);
  // Each outline is the one `rect` draws for the box, on the borders of 27-pixel blocks.
  const rt::Matrix coord = kernels::boxCoordinates(kernels::BoxBitImage(carpet), s.ATTR->boxCounting->box[2]);
  ASSERT_EQ(coord.cols(), 64);
  int i = 0;
  for (kernels::Count r = 0; r < boxes->boxes().boxRows(); ++r)
    for (kernels::Count c = 0; c < boxes->boxes().boxCols(); ++c) {
      if (!boxes->boxes().occupied(r, c)) continue;
      const double x = coord(0, i) + 1, y = coord(1, i) + 1;
      ++i;
      const auto edges = display::rectEdges(x, y, x + 26, y + 26);
      const QRectF box = boxes->boxRect(r, c);
      EXPECT_EQ(box.left(), edges[0].x[0]);
      EXPECT_EQ(box.right(), edges[1].x[0]);
      EXPECT_EQ(box.top(), edges[2].y[0]);
      EXPECT_EQ(box.bottom(), edges[3].y[0]);
      EXPECT_EQ(std::fmod(box.left() - 0.5, 27.0), 0);
      EXPECT_EQ(std::fmod(box.top() - 0.5, 27.0), 0);
    }
  EXPECT_TRUE((s.IMGAFF.pixels() == s.IMG.pixels()).all());

  // The cover of the same size, preselected: the outlines go, the 64 blocks are painted.
  int preselected = 0;
  choose("mnuAffCouv", [&](QWidget* w) {
    title = w->windowTitle().toStdString();
    preselected = rt::listValue(ts::child(w, "lst"));
    ts::click(w, "cmdOk");
  });
  EXPECT_EQ(title, "Cover...");
  EXPECT_EQ(preselected, 4);
  EXPECT_EQ(count(rt::ItemKind::Line), 0);
  EXPECT_EQ(count(rt::ItemKind::Image), 1);
  rt::Image8 expected = carpet;
  for (Eigen::Index k = 0; k < coord.cols(); ++k)
    expected.block(static_cast<Eigen::Index>(coord(1, k)), static_cast<Eigen::Index>(coord(0, k)), 27, 27).setOnes();
  EXPECT_TRUE((s.IMGAFF.pixels() == expected).all());
  EXPECT_TRUE((shown() == expected).all());
  EXPECT_EQ((expected == 1).count(), 64 * 27 * 27);

  // Boxes again: the cover goes.
  choose("mnuAffichBoite", size(4));
  EXPECT_TRUE((shown() == carpet).all());
  EXPECT_NE(overlay(), nullptr);
  EXPECT_EQ(count(rt::ItemKind::Image), 1);
}

// What the view shows, grabbed from its widget: the red outlines of the occupied boxes only, then the
// cover painted black where the carpet had holes inside its boxes.
TEST_F(BoxDisplayTest, TheViewShowsTheOutlinesThenTheCover) {
  openMap(fixtures::sierpinskiCarpet(5));
  count();
  choose("mnuAffichBoite", size(4));
  ASSERT_EQ(app::state().IMG_ZOOM, 1);
  const auto colourAt = [this](const QImage& shot, double x, double y) {
    const QPointF p = axe()->toPixel(x, y);
    return QColor(shot.pixel(static_cast<int>(p.x()), static_cast<int>(p.y())));
  };
  // Red within a pixel of a border: the border lies between two screen pixels.
  const auto redNear = [&](const QImage& shot, double x, double y) {
    for (const double dx : {-0.5, 0.0, 0.5})
      for (const double dy : {-0.5, 0.0, 0.5})
        if (colourAt(shot, x + dx, y + dy) == QColor(255, 0, 0)) return true;
    return false;
  };
  QImage shot = axe()->grab().toImage();
  // The top-left box (columns and rows 1 to 27) is occupied: its right edge at x = 27.5 and its bottom
  // at y = 27.5, halfway down and across (its left and top edges lie under the frame of the view).
  EXPECT_TRUE(redNear(shot, 27.5, 14));
  EXPECT_TRUE(redNear(shot, 14, 27.5));
  // The carpet's central hole (columns and rows 82 to 162) holds no box: nothing red inside it.
  EXPECT_FALSE(redNear(shot, 108, 120));
  EXPECT_FALSE(redNear(shot, 121.5, 100));
  // The 9 x 9 hole inside the top-left box is white under the outlines.
  EXPECT_EQ(colourAt(shot, 14, 14), QColor(Qt::white));

  // Boxes of 3 screen pixels are too small for outlines: the screen pixels they fall in are red.
  choose("mnuAffichBoite", size(2));
  shot = axe()->grab().toImage();
  EXPECT_EQ(colourAt(shot, 2, 2), QColor(255, 0, 0));
  EXPECT_EQ(colourAt(shot, 121, 121), QColor(Qt::white));

  choose("mnuAffCouv", size(4));
  shot = axe()->grab().toImage();
  EXPECT_EQ(colourAt(shot, 14, 14), QColor(Qt::black));
  EXPECT_FALSE(redNear(shot, 27.5, 14));
  EXPECT_EQ(colourAt(shot, 121, 121), QColor(Qt::white));
}

TEST_F(BoxDisplayTest, ConfirmationsReplaceTheImageAndDeleteOnlyLines) {
  openMap(fixtures::sierpinskiCarpet(3));
  count();
  const app::AppState& s = app::state();
  ASSERT_GT(count(rt::ItemKind::Line), 0);  // the range marks
  axe()->addRectangle(QRectF(2, 2, 5, 5), Qt::green);
  axe()->addText(3, 3, "kept");
  for (int k = 0; k < 10; ++k) {
    choose(k % 2 == 0 ? "mnuAffCouv" : "mnuAffichBoite", size(2 + k % 3));
    EXPECT_EQ(count(rt::ItemKind::Image), 1);
    EXPECT_EQ(count(rt::ItemKind::Rectangle), 1);
    EXPECT_EQ(count(rt::ItemKind::Text), 1);
    EXPECT_EQ(count(rt::ItemKind::Line), k % 2);
  }
  // Size 1: no box, the document again, lines gone.
  choose("mnuAffichBoite", size(1));
  EXPECT_EQ(s.ATTR->boxCounting->aff, 1);
  EXPECT_EQ(count(rt::ItemKind::Line), 0);
  EXPECT_TRUE((shown() == s.IMG.pixels()).all());
  choose("mnuAffCouv", size(1));
  EXPECT_TRUE((shown() == s.IMG.pixels()).all());
  // Cancel changes nothing.
  choose("mnuAffichBoite", size(3));
  choose("mnuAffCouv", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(s.ATTR->boxCounting->aff, 3);
  EXPECT_NE(overlay(), nullptr);
}

TEST_F(BoxDisplayTest, BoxesOfASelectionLieAtItsCornerAndTheCoverIsClipped) {
  rt::Image8 img = rt::Image8::Zero(40, 40);
  img(21, 11) = 1;  // column 12, row 22
  openMap(img);
  const app::AppState& s = app::state();
  // Offsets (0, 0), side 4, in a selection from column 10, row 20.
  setBoxes({4, 0, 0}, {10, 40, 20, 40});
  choose("mnuAffichBoite", size(2));
  EXPECT_EQ(console, "");
  ASSERT_NE(overlay(), nullptr);
  EXPECT_EQ(overlay()->boxes().occupiedCount(), 1);
  EXPECT_EQ(overlay()->boxRect(0, 0), QRectF(QPointF(9.5, 19.5), QPointF(13.5, 23.5)));
  choose("mnuAffCouv", size(2));
  rt::Image8 expected = img;
  expected.block(19, 9, 4, 4).setOnes();
  EXPECT_TRUE((s.IMGAFF.pixels() == expected).all());

  // A box larger than what is left of the image is painted up to its edge: the image keeps its size.
  setBoxes({32, 0, 0}, {10, 40, 20, 40});
  choose("mnuAffCouv", size(2));
  ASSERT_EQ(s.IMGAFF.rows(), 40);
  ASSERT_EQ(s.IMGAFF.cols(), 40);
  expected = img;
  expected.block(19, 9, 21, 31).setOnes();
  EXPECT_TRUE((s.IMGAFF.pixels() == expected).all());

  // A record without boxes: nothing painted or outlined.
  setBoxes({4, 0, 0}, {20, 40, 30, 40});
  choose("mnuAffCouv", size(2));
  EXPECT_TRUE((s.IMGAFF.pixels() == img).all());
  choose("mnuAffichBoite", size(2));
  EXPECT_EQ(console, "");
  EXPECT_TRUE(overlay() == nullptr || overlay()->boxes().occupiedCount() == 0);
}

TEST_F(BoxDisplayTest, RectByNameDrawsFourRedLines) {
  openMap(fixtures::full(30, 30));
  rt::callByName("figMainG",
                 {Value("rect"), app::state().H.at("axe"), Value(13.0), Value(23.0), Value(10.0), Value(20.0)}, 0);
  std::vector<std::tuple<double, double, double, double>> lines;
  for (const rt::Handle h : axe()->children()) {
    const rt::Item* item = axe()->item(h);
    if (item->kind != rt::ItemKind::Line) continue;
    EXPECT_EQ(item->color, QColor(255, 0, 0));
    lines.emplace_back(item->xData[0], item->xData[1], item->yData[0], item->yData[1]);
  }
  EXPECT_EQ(lines, (std::vector<std::tuple<double, double, double, double>>{
                       {9.5, 9.5, 19.5, 23.5}, {13.5, 13.5, 19.5, 23.5}, {9.5, 13.5, 19.5, 19.5}, {9.5, 13.5, 23.5, 23.5}}));
}

TEST_F(BoxDisplayTest, AfterTheAnalysisClosedTheItemsPrintTheirError) {
  openMap(fixtures::sierpinskiCarpet(2));
  count();
  dialogs->answerQuestion("Yes");
  callback("figMain_mnuFermer_Callback");
  ASSERT_FALSE(app::state().ATTR.has_value());
  // Their items are hidden now: called by name, as a stale event would.
  for (const char* name : {"figMain_mnuAffichBoite_Callback", "mnuAffCouv_Callback"}) {
    rt::ConsoleCapture capture;
    callback(name);
    EXPECT_EQ(capture.text(), "No box counting is open: run Box counting first.\n") << name;
    EXPECT_EQ(rt::findWindow("figQuadDlg"), nullptr);
  }
}

}  // namespace
