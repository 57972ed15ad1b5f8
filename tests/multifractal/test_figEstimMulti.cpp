// The multifractal estimation window offscreen, opened on moments made from known measures: its state
// after opening, its views and their comments, typed and picked ranges, the q range, the pointer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/AppState.h"
#include "multifractal/figEstimMulti.h"
#include "multifractal/multiCore.h"
#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "runtime/windows.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/tiffFiles.h"

namespace {

using rt::Value;
using Column = Eigen::VectorXd;

// The colours are compared exactly against each line's colour: blue marks the curves inside the
// fitting range, light blue the pieces outside it, and magenta the guide line drawn while a pick
// waits.
const QColor blue = QColor::fromRgbF(0, 0, 1), lightBlue = QColor::fromRgbF(0.75, 0.75, 1),
             magenta = QColor::fromRgbF(1, 0, 1);

// The box masses of a filled side x side square counted with the boxes 2, 4, ..., side: every box
// holds size^2 pixels. Its moments are N^(1 - q) with N = (side / size)^2 boxes: D(q) = 2 for every q.
struct BoxAnalysis {
  // The scales: 1 first for the single-pixel row, then each box size in increasing order.
  Column pas;
  // One histogram per box size, in the order of pas after its leading 1; each entry pairs a box
  // mass with the number of boxes of that mass.
  std::shared_ptr<const app::BoxMasses> quad;
  // The number of object pixels; the moments divide every box mass by it.
  app::Mass nbPt = 0;
};

// For side 64 the sizes are 2, 4, ..., 64, so pas is 1, 2, 4, 8, 16, 32, 64 (seven scales). The
// size 2 row is one entry, mass 4 and count 1024; the size 64 row is mass 4096, count 1.
BoxAnalysis filledSquare(int side) {
  BoxAnalysis a;
  std::vector<double> pas{1};
  auto quad = std::make_shared<app::BoxMasses>();
  for (int size = 2; size <= side; size *= 2) {
    pas.push_back(size);
    const app::Mass perSide = side / size;
    quad->push_back({{static_cast<app::Mass>(size) * size, perSide * perSide}});
  }
  // Assigning the map to a Column copies the values, so a.pas keeps them after the local vector is
  // gone.
  a.pas = Eigen::Map<const Column>(pas.data(), static_cast<Eigen::Index>(pas.size()));
  a.quad = quad;
  // The cast comes before the product, so side * side is computed in app::Mass and not in int.
  a.nbPt = static_cast<app::Mass>(side) * side;
  return a;
}

class FigEstimMultiTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    app::state().ANALYSE = 8;
  }

  // Opens the window as the box command does: q from -10 to 10.
  void openBoxes(const BoxAnalysis& a) {
    // The window reads its scales and box masses from ATTR when it opens, so setAttr must run
    // before openFigEstimMulti.
    app::MultiAttr attr;
    attr.type = 1;
    attr.qMin = -10;
    attr.qMax = 10;
    attr.pas = a.pas;
    attr.nbPt = a.nbPt;
    attr.quad = a.quad;
    setAttr(attr);
    // The moments use the same q range as attr, -10..10, which gives 21 columns, one per integer
    // q.
    multifractal::openFigEstimMulti(multifractal::moments(*a.quad, a.nbPt, -10, 10));
  }

  // Seven scales, 1 to 64, so a whole-range opening gives IMIN 1 and IMAX 7.
  void openSquare() { openBoxes(filledSquare(64)); }

  // A correlation whose moments are x^(q D), D = 1.3, over the window sides 1, 3, 5, 7, 9 and q -3..3:
  // the moments of q = 0 are 1 at every scale, To(0) = 0 and D(0) = 0 / 0.
  void openCorrelation() {
    app::MultiAttr attr;
    attr.type = 2;
    attr.qMin = -3;
    attr.qMax = 3;
    attr.pas = (Column(5) << 1, 3, 5, 7, 9).finished();
    setAttr(attr);
    // Rows are the five scales and columns are q = c - 3, from -3 to 3. For example, row 1 (x = 3)
    // and column 5 (q = 2) hold 3^2.6.
    rt::Matrix Mq(5, 7);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 7; ++c)
        Mq(r, c) = std::pow(attr.pas(r), (c - 3) * 1.3);
    multifractal::openFigEstimMulti(Mq);
  }

  // The whole ATTR is replaced by a fresh Attr that holds only the multifractal part, so nothing
  // from an earlier test remains.
  static void setAttr(const app::MultiAttr& multi) {
    app::Attr attr;
    attr.multi = multi;
    app::state().ATTR = attr;
  }

  QWidget* multiWindow() const { return rt::findWindow("figEstimMulti"); }
  const rt::Record& handles() const { return app::state().HESTIM; }
  QObject* tag(const char* t) const { return rt::taggedObject(handles(), t); }
  std::string text(const char* t) const { return rt::label(tag(t)); }
  rt::Axes& axes() const { return *qobject_cast<rt::Axes*>(tag("axe")); }
  // -1 stands for a bound the state does not hold yet.
  int imin() const { return static_cast<int>(app::state().IMIN.value_or(-1)); }
  int imax() const { return static_cast<int>(app::state().IMAX.value_or(-1)); }

  // Runs a callback through the module's entry, as the layout's binding does.
  void callback(const char* name, const char* source) {
    // The four arguments are the callback name, the handle of the object that fired it (looked up
    // in the handles record), an empty event value, and the handles record. Zero outputs are
    // requested.
    rt::callByName("figEstimMulti", {Value(name), handles().at(source), Value(), Value(handles())}, 0);
  }
  // The label is set first because the callback reads the field's text; this is the same order as
  // typing into the field and confirming it.
  void typeInto(const char* field, const std::string& t) {
    rt::setLabel(tag(field), t);
    callback((std::string(field) + "_Callback").c_str(), field);
  }

  // Only Line items among the axes' children are kept, as copies and in child order, so the index
  // order follows the drawing order.
  std::vector<rt::Item> lines() const {
    std::vector<rt::Item> out;
    for (rt::Handle h : axes().children())
      if (axes().item(h)->kind == rt::ItemKind::Line) out.push_back(*axes().item(h));
    return out;
  }
  std::vector<rt::Item> linesOf(const QColor& colour) const {
    std::vector<rt::Item> out;
    for (const rt::Item& l : lines())
      if (l.color == colour) out.push_back(l);
    return out;
  }

  // The pointer over the data point (x, y) of the axes, in the axes widget's pixels.
  QPoint over(double x) const {
    const auto [y1, y2] = axes().yLim();
    const double y = axes().yLog() ? std::sqrt(y1 * y2) : (y1 + y2) / 2;
    return axes().toPixel(x, y).toPoint();
  }
  // The click lands on the axes widget itself, at the vertical middle, over the data x.
  void clickAt(double x) { QTest::mouseClick(&axes(), Qt::LeftButton, {}, over(x)); }
  // Moves the pointer to a point of the drawing area given from its bottom-left corner.
  void moveInArea(double px, double py) {
    // The caller's py counts from the bottom, but Qt counts from the top. The flip uses height - 1
    // - py, so in a 450-high area py 279 becomes row 170.
    QWidget* area = rt::figureArea(multiWindow());
    // A move to where the pointer is already is no motion: leave the axes first.
    QMouseEvent away(QEvent::MouseMove, QPointF(0, 0), area->mapToGlobal(QPointF(0, 0)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &away);
    const QPointF p(px, area->height() - 1 - py);
    QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &move);
  }
  // Presses a pick button and runs `during` once the pick waits.
  void pick(const char* button, const std::function<void()>& during) {
    // The zero-delay timer fires only once an event loop runs, and the button's callback provides
    // that loop while it waits for a click. Each caller therefore ends its `during` with a click
    // that finishes the pick.
    QTimer::singleShot(0, during);
    callback((std::string(button) + "_Callback").c_str(), button);
  }

  // Records every dialog the window shows and supplies scripted answers to save dialogs. Tests
  // read its kind, message and title.
  testing_support::ScriptedDialogsScope dialogs_;
};

// The opening state on the 64 square: the whole scale range, q from -10 to 10, the moment view
// (AFF 1), and FX as the seven scales in one column.
TEST_F(FigEstimMultiTest, OpeningSetsTheRangesTheFieldsAndTheMomentView) {
  openSquare();
  const app::AppState& s = app::state();
  EXPECT_EQ(s.IMIN, 1);
  EXPECT_EQ(s.IMAX, 7);
  EXPECT_EQ(s.QMIN, -10);
  EXPECT_EQ(s.QMAX, 10);
  EXPECT_EQ(s.AFF, 1);
  const rt::Matrix fx = (rt::Matrix(7, 1) << 1, 2, 4, 8, 16, 32, 64).finished();
  ASSERT_EQ(s.FX.rows(), 7);
  ASSERT_EQ(s.FX.cols(), 1);
  EXPECT_TRUE((s.FX == fx).all());
  EXPECT_EQ(s.MULTI.x, s.ATTR->multi->pas);
  EXPECT_EQ(s.MULTI.Mq.cols(), 21);
  // The handles record keeps the window under its own tag, pointing at the live window.
  EXPECT_EQ(s.HESTIM.at("figEstimMulti").handle(), rt::handleOf(multiWindow()));
  EXPECT_EQ(text("edMin"), "1");
  EXPECT_EQ(text("edMax"), "64");
  EXPECT_EQ(text("edQMin"), "-10");
  EXPECT_EQ(text("edQMax"), "10");
  // The moment view: one blue curve per q over the whole range, logarithmic scales, picks allowed.
  EXPECT_EQ(linesOf(blue).size(), 21u);
  EXPECT_TRUE(linesOf(lightBlue).empty());  // the pieces beside a whole range hold one point: not drawn
  EXPECT_TRUE(axes().xLog());
  EXPECT_TRUE(axes().yLog());
  EXPECT_EQ(text("txtComment"), "");
  EXPECT_TRUE(rt::isEnabled(tag("cmdMin")));
  EXPECT_TRUE(rt::isEnabled(tag("cmdMax")));
  EXPECT_TRUE(multiWindow()->isVisible());
  EXPECT_TRUE(dialogs_->shown().empty());
}

// Several settings are changed first (a lower bound, QMAX, the D(q) view) so that a second opening
// must visibly reset each of them.
TEST_F(FigEstimMultiTest, OpeningAgainKeepsOneWindowAndResetsRangesAndView) {
  openSquare();
  QWidget* first = multiWindow();
  typeInto("edMin", "4");
  typeInto("edQMax", "3");
  callback("mnuDq_Callback", "mnuDq");
  ASSERT_EQ(app::state().AFF, 3);
  openSquare();
  int windows = 0;
  for (QWidget* w : rt::programWindows())
    windows += w->objectName() == "figEstimMulti";
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(multiWindow(), first);
  EXPECT_EQ(imin(), 1);
  EXPECT_EQ(app::state().QMAX, 10);
  EXPECT_EQ(app::state().AFF, 1);
  EXPECT_EQ(text("edMin"), "1");
  EXPECT_EQ(text("edQMax"), "10");
  EXPECT_EQ(linesOf(blue).size(), 21u);
}

// A record as the first argument opens nothing. A matrix opens the window even with an extra
// argument, and with one output requested the handle comes back.
TEST_F(FigEstimMultiTest, EntryOpensOnANumberGivesTheHandleAndIgnoresOtherArguments) {
  const BoxAnalysis a = filledSquare(8);
  openBoxes(a);
  // The window is deleted first, so any window found afterwards must come from the calls below.
  rt::deleteWindow(multiWindow());
  rt::callByName("figEstimMulti", {Value(rt::Record{})}, 0);
  EXPECT_EQ(multiWindow(), nullptr);
  const rt::Results r =
      rt::callByName("figEstimMulti", {Value(multifractal::moments(*a.quad, a.nbPt, -10, 10)), Value("x")}, 1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_NE(multiWindow(), nullptr);
  EXPECT_EQ(r[0].handle(), rt::handleOf(multiWindow()));
}

TEST_F(FigEstimMultiTest, DoneCloseBoxAndMenus) {
  openSquare();
  rt::ConsoleCapture console;
  // BLOQUE 2 is the state the pick test shows while a pick waits; in that state done leaves the
  // window open.
  app::state().BLOQUE = 2;
  rt::callByName("figEstimMulti", {Value("done")}, 0);
  EXPECT_NE(multiWindow(), nullptr);
  app::state().BLOQUE = 0;
  // One input beyond done's declared count prints the run-time error and leaves the window
  // standing.
  rt::callByName("figEstimMulti", {Value("done"), Value(1.0)}, 0);
  EXPECT_EQ(console.text(),
            "Run-time Error: File: figEstimMulti/done Line: 552 Column: 1 The function \"figEstimMulti/done\" "
            "was called with more than the declared number of inputs (0).\n");
  EXPECT_NE(multiWindow(), nullptr);
  console.clear();
  // The close box goes through the window's close handler, which keeps the window shown here.
  multiWindow()->close();
  ASSERT_NE(multiWindow(), nullptr);
  EXPECT_TRUE(multiWindow()->isVisible());

  rt::callByName("figEstimMulti", {Value("affMenu"), Value("off")}, 0);
  EXPECT_FALSE(rt::isVisible(tag("mnuEstimation")));
  EXPECT_FALSE(rt::isVisible(tag("mnuAffichage")));
  rt::callByName("figEstimMulti", {Value("affMenu"), Value("on")}, 0);
  EXPECT_TRUE(rt::isVisible(tag("mnuEstimation")));
  EXPECT_TRUE(rt::isVisible(tag("mnuAffichage")));

  // With no pick waiting and no extra arguments, done removes the window.
  rt::callByName("figEstimMulti", {Value("done")}, 0);
  EXPECT_EQ(multiWindow(), nullptr);
  // HESTIM keeps the record of the window gone; done again finds nothing to close.
  rt::callByName("figEstimMulti", {Value("done")}, 0);
  EXPECT_TRUE(app::state().HESTIM.has("figEstimMulti"));
  EXPECT_EQ(console.text(), "");
}

// Each local function is called once with one output too many and once with one input too many.
// The console must show both errors, outputs first, each naming the function's declared count and
// its line.
TEST_F(FigEstimMultiTest, LocalFunctionsCarryTheirCountsInTheirErrors) {
  openSquare();
  struct Case {
    const char* name;
    int inputs, outputs, line;
  };
  const Case cases[] = {{"resizeAxe", 1, 0, 436},   {"refresh", 1, 0, 447},  {"getPosCourbeReel", 1, 2, 465},
                        {"getPosCourbe", 1, 2, 487}, {"traceCourbe", 3, 0, 495}, {"trace", 4, 0, 504},
                        {"bornes", 3, 2, 510},       {"bloque", 0, 1, 526},  {"done", 0, 0, 552},
                        {"proche", 1, 1, 566},       {"strAttr", 1, 1, 586}, {"affMenu", 1, 0, 594},
                        {"calcMulti", 0, 0, 601},    {"calcScalant", 2, 2, 695}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("figEstimMulti/") + c.name;
    const std::string start = "Run-time Error: File: " + name + " Line: " + std::to_string(c.line) +
                              " Column: 1 The function \"" + name + "\" was called with more than the declared number of ";
    rt::ConsoleCapture console;
    rt::callByName("figEstimMulti", {Value(c.name)}, c.outputs + 1);
    rt::Args tooMany{Value(c.name)};
    // The name plus inputs + 1 values makes exactly one input more than declared. For trace (four
    // inputs) that is six arguments in all.
    tooMany.resize(c.inputs + 2, Value(0.0));
    rt::callByName("figEstimMulti", tooMany, 0);
    EXPECT_EQ(console.text(), start + "outputs (" + std::to_string(c.outputs) + ").\n" + start + "inputs (" +
                                  std::to_string(c.inputs) + ").\n");
  }
  const rt::Module& m = *rt::modules().find("figEstimMulti");
  // The module declares 32 local names; the cases cover 14 of them.
  EXPECT_EQ(m.localNames().size(), 32u);
}

TEST_F(FigEstimMultiTest, AxesFollowTheWindowsSize) {
  openSquare();
  QWidget* area = rt::figureArea(multiWindow());
  struct Case {
    int w, h;
    QRectF expected;
  };
  // Both cases expect the axes at x 40 and y 120, with width w - 50 and height h - 130. A 30 x 100
  // area would make those negative, and the expected size is held at 1 x 1.
  const Case cases[] = {{600, 450, QRectF(40, 120, 550, 320)}, {30, 100, QRectF(40, 120, 1, 1)}};
  for (const Case& c : cases) {
    area->resize(c.w, c.h);
    // The resize handler is called directly, because resizing the area alone is not what this test
    // relies on to move the axes.
    callback("figEstim_ResizeFcn", "figEstimMulti");
    EXPECT_EQ(axes().position(), c.expected);
  }
}

// Each view menu item is checked for the AFF it sets, its comment, its scale type, and whether the
// pick buttons work. Only the moments and the local-slope views allow picks.
TEST_F(FigEstimMultiTest, EveryViewWithItsCommentScalesAndPicks) {
  openSquare();
  struct Case {
    const char* item;
    int aff;
    bool log, picks;
    std::string comment;
  };
  const Case cases[] = {
      {"mnuTq", 2, false, false, ""},
      {"mnuDq", 3, false, false, "Dmin : 2.000000   Dmax : 2.000000   D0 : 2.000000"},
      {"mnuFa", 4, false, false, "Alphamin : -2.000000   Alphamax : -2.000000"},
      {"mnuScalant", 5, false, true, ""},
      {"mnuMq", 1, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // A stale comment before each item shows that every view rewrites the comment, including views
    // whose comment is empty.
    rt::setLabel(tag("txtComment"), "stale");
    callback((std::string(c.item) + "_Callback").c_str(), c.item);
    EXPECT_EQ(app::state().AFF, c.aff);
    EXPECT_EQ(text("txtComment"), c.comment);
    EXPECT_EQ(axes().xLog(), c.log);
    EXPECT_EQ(axes().yLog(), c.log);
    EXPECT_EQ(rt::isEnabled(tag("cmdMin")), c.picks);
    EXPECT_EQ(rt::isEnabled(tag("cmdMax")), c.picks);
  }
  // The spectra are one blue line each: To(q) = 2 (q - 1) and f = alpha = -2 on the square.
  callback("mnuTq_Callback", "mnuTq");
  ASSERT_EQ(lines().size(), 1u);
  const rt::Item tq = lines()[0];
  EXPECT_EQ(tq.color, blue);
  ASSERT_EQ(tq.xData.size(), 21u);
  for (std::size_t i = 0; i < 21; ++i) {
    // The x values of To(q) are the q themselves, -10 to 10 in steps of 1, with the whole q range
    // shown.
    EXPECT_EQ(tq.xData[i], -10.0 + static_cast<double>(i));
    EXPECT_NEAR(tq.yData[i], 2 * (tq.xData[i] - 1), 1e-9);
  }
  callback("mnuFa_Callback", "mnuFa");
  ASSERT_EQ(lines().size(), 1u);
  // alpha comes from neighbouring q, so 21 q give 20 points.
  EXPECT_EQ(lines()[0].xData.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(lines()[0].xData[i], -2, 1e-9);
    EXPECT_NEAR(lines()[0].yData[i], -2, 1e-9);
  }
  // D(q) = 2 everywhere, D1 at q = 1 included.
  const app::Multi& m = app::state().MULTI;
  for (Eigen::Index i = 0; i < m.Dq.size(); ++i)
    EXPECT_NEAR(m.Dq(i), 2, 1e-9) << "q = " << m.q(i);
}

// The correlation measure names D1 in its D(q) comment where the box measure names D0.
TEST_F(FigEstimMultiTest, CorrelationCommentsNameD1AndAMissingAlphaIsWrittenAsNothing) {
  openCorrelation();
  callback("mnuDq_Callback", "mnuDq");
  EXPECT_EQ(text("txtComment"), "Dmin : 1.300000   Dmax : 1.300000   D1 : 1.300000");
  EXPECT_TRUE(std::isnan(app::state().MULTI.Dq(3)));  // q = 0 keeps its division by 0
  callback("mnuFa_Callback", "mnuFa");
  EXPECT_EQ(text("txtComment"), "Alphamin : -1.300000   Alphamax : -1.300000");
  // Setting QMIN to 2 and then QMAX to 2 leaves one q. That q has no neighbour to make an alpha,
  // so the f(alpha) view draws nothing and its comment shows no values.
  typeInto("edQMin", "2");
  typeInto("edQMax", "2");
  EXPECT_EQ(text("txtComment"), "Alphamin :    Alphamax : ");
  EXPECT_EQ(app::state().AFF, 4);
  EXPECT_TRUE(lines().empty());
}

// q is narrowed to 0..2 (three curves). Scales 4..16 are indices 3..5 of 1, 2, 4, 8, 16, 32, 64.
TEST_F(FigEstimMultiTest, RangePiecesAreBlueInsideAndLightBlueOutside) {
  openSquare();
  typeInto("edQMin", "0");
  typeInto("edQMax", "2");
  typeInto("edMin", "4");
  typeInto("edMax", "16");
  ASSERT_EQ(imin(), 3);
  ASSERT_EQ(imax(), 5);
  // Moments: the range 4..16, then 1..4 and 16..64, the boundary points in both colours.
  const std::vector<rt::Item> inside = linesOf(blue), outside = linesOf(lightBlue);
  // Each q has one blue piece over the range and two light pieces, one to the left and one to the
  // right: 3 blue and 6 light blue.
  ASSERT_EQ(inside.size(), 3u);
  ASSERT_EQ(outside.size(), 6u);
  EXPECT_EQ(inside[0].xData, (std::vector<double>{4, 8, 16}));
  EXPECT_EQ(outside[0].xData, (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(outside[3].xData, (std::vector<double>{16, 32, 64}));
  EXPECT_EQ(lines()[0].color, blue);  // the light pieces are drawn after the range

  // Local slopes |slope| / q stand at the smaller scale of their pair: on the square |2 (q - 1)| / q.
  callback("mnuScalant_Callback", "mnuScalant");
  const std::vector<rt::Item> slopes = linesOf(blue);
  ASSERT_EQ(slopes.size(), 3u);
  EXPECT_EQ(slopes[0].xData, (std::vector<double>{4, 8}));
  EXPECT_EQ(linesOf(lightBlue)[0].xData, (std::vector<double>{1, 2, 4}));
  EXPECT_EQ(linesOf(lightBlue)[3].xData, (std::vector<double>{8, 16, 32}));
  for (double v : slopes[0].yData)
    EXPECT_FALSE(std::isfinite(v));  // q = 0
  for (double v : slopes[1].yData)
    EXPECT_NEAR(v, 0, 1e-12);  // q = 1
  for (double v : slopes[2].yData)
    EXPECT_NEAR(v, 1, 1e-12);  // q = 2
}

// The direct and log menu items change only the scales. Any later redraw, from a typed bound or q,
// brings back the view's own scales: log for the moments and linear for the local slopes.
TEST_F(FigEstimMultiTest, ARedrawBringsBackTheViewsOwnScales) {
  openSquare();
  callback("mnuDirect_Callback", "mnuDirect");
  EXPECT_FALSE(axes().xLog());
  EXPECT_EQ(app::state().AFF, 1);
  typeInto("edMax", "32");
  EXPECT_TRUE(axes().xLog());
  EXPECT_TRUE(axes().yLog());
  callback("mnuScalant_Callback", "mnuScalant");
  callback("mnuLog_Callback", "mnuLog");
  EXPECT_TRUE(axes().yLog());
  typeInto("edQMin", "-5");
  EXPECT_EQ(app::state().AFF, 5);
  EXPECT_FALSE(axes().yLog());
  // A scale item over a spectrum view changes only its scales.
  callback("mnuDq_Callback", "mnuDq");
  const std::string comment = text("txtComment");
  callback("mnuLog_Callback", "mnuLog");
  EXPECT_TRUE(axes().xLog());
  EXPECT_EQ(text("txtComment"), comment);
  EXPECT_EQ(app::state().AFF, 3);
}

// The bounds are set to 2..32 (indices 2..6) first. Each refused text must then leave both
// indices, both fields and D(q) exactly as they were, and show one warning.
TEST_F(FigEstimMultiTest, BadBoundsAreRefusedAndTheFieldShowsTheBoundInForce) {
  openSquare();
  typeInto("edMin", "2");
  typeInto("edMax", "32");
  ASSERT_TRUE(dialogs_->shown().empty());
  const Column dq = app::state().MULTI.Dq;
  struct Case {
    const char* field;
    const char* typed;
    const char* message;
  };
  const char* notNumbers = "Bounds must be numbers.";
  const char* tooShort = "The fitting range must hold at least as many points as the model has parameters.";
  // edMin 32 with edMax 32 leaves one point, and 0.5 lies below every scale, so both are too
  // short. Empty text, non-numbers, two numbers and NaN are not numbers.
  const Case cases[] = {
      {"edMin", "", notNumbers},     {"edMin", "abc", notNumbers}, {"edMin", "1 2", notNumbers},
      {"edMin", "NaN", notNumbers},  {"edMin", "0.5", tooShort},   {"edMin", "32", tooShort},
      {"edMin", "64", tooShort},     {"edMax", "", notNumbers},    {"edMax", "abc", notNumbers},
      {"edMax", "0.5", tooShort},    {"edMax", "2", tooShort},     {"edMax", "1", tooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    const std::size_t shown = dialogs_->shown().size();
    typeInto(c.field, c.typed);
    ASSERT_EQ(dialogs_->shown().size(), shown + 1);
    EXPECT_EQ(dialogs_->shown().back().kind, "warning");
    EXPECT_EQ(dialogs_->shown().back().message, c.message);
    EXPECT_EQ(imin(), 2);
    EXPECT_EQ(imax(), 6);
    EXPECT_EQ(text("edMin"), "2");
    EXPECT_EQ(text("edMax"), "32");
    EXPECT_EQ(app::state().MULTI.Dq, dq);
  }
  // A bound between two scales selects the smaller; the field keeps what was typed.
  typeInto("edMin", "3");
  EXPECT_EQ(imin(), 2);
  EXPECT_EQ(text("edMin"), "3");
  // 100 lies beyond the last scale and selects 64, index 7.
  typeInto("edMax", "100");
  EXPECT_EQ(imax(), 7);
}

// Each case starts from the state the previous case left. Typed q are rounded onto the integer
// grid from -10, then held between the grid's ends and the other bound. For example, 7 for QMIN
// against QMAX 4 gives 4, and 1 for QMAX against QMIN 2 gives 2.
TEST_F(FigEstimMultiTest, TypedQIsPutOnTheGridAndClamped) {
  openSquare();
  struct Case {
    const char* field;
    const char* typed;
    double qmin, qmax;
    const char* shown;
  };
  const Case cases[] = {
      {"edQMax", "4", -10, 4, "4"},    {"edQMin", "-15", -10, 4, "-10"}, {"edQMin", "7", 4, 4, "4"},
      {"edQMin", "2.4", 2, 4, "2"},    {"edQMax", "1", 2, 2, "2"},       {"edQMax", "12", 2, 10, "10"},
      {"edQMin", "-2.4", -2, 10, "-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    typeInto(c.field, c.typed);
    EXPECT_EQ(app::state().QMIN, c.qmin);
    EXPECT_EQ(app::state().QMAX, c.qmax);
    EXPECT_EQ(text(c.field), c.shown);
    const app::Multi& m = app::state().MULTI;
    // MULTI.q runs from QMIN to QMAX in steps of 1, and the moment view draws one blue curve per
    // q.
    ASSERT_EQ(m.q.size(), static_cast<Eigen::Index>(c.qmax - c.qmin + 1));
    EXPECT_EQ(m.q(0), c.qmin);
    EXPECT_EQ(linesOf(blue).size(), static_cast<std::size_t>(m.q.size()));
  }
  EXPECT_TRUE(dialogs_->shown().empty());
  // Text that holds no number is refused: the field shows the q in force again.
  for (const char* typed : {"", "abc"}) {
    SCOPED_TRACE(typed);
    const std::size_t shown = dialogs_->shown().size();
    typeInto("edQMin", typed);
    EXPECT_EQ(dialogs_->shown().size(), shown + 1);
    // The field goes back to -2, the QMIN left by the last case of the loop.
    EXPECT_EQ(text("edQMin"), "-2");
    EXPECT_EQ(app::state().QMIN, -2);
  }
}

// With the axes at [40 120 550 320], the cases bear out x = xmin + (px - 40) / 550 of the span and
// y = ymin + (py + 1 - 120) / 320 of the span. For example, py 279 gives 160 / 320 = 0.5, which
// reads 5 on 0..10 and sqrt(10) = 3.162 on log 1..10. px 40 and py 439 fall outside, so the text
// stays.
TEST_F(FigEstimMultiTest, PointerReadOutOverTheAxes) {
  openSquare();
  QWidget* area = rt::figureArea(multiWindow());
  area->resize(600, 450);
  callback("figEstim_ResizeFcn", "figEstimMulti");
  // Axes at [40 120 550 320].
  struct Case {
    const char* name;
    bool log;
    double xLim[2];
    double px, py;
    const char* expected;  // nullptr: outside, the text stays
  };
  const Case cases[] = {
      {"left edge is outside", false, {0, 100}, 40, 200, nullptr},
      {"right edge reads the upper x limit", false, {0, 100}, 590, 279, "x : 100  y : 5"},
      {"right edge on log axes", true, {1, 100}, 590, 279, "x : 100  y : 3.162"},
      {"one below the bottom reads the lower y limit", false, {0, 100}, 315, 119, "x : 50  y : 0"},
      {"top row is outside", false, {0, 100}, 315, 439, nullptr},
      {"halfway on linear axes", false, {0, 100}, 315, 279, "x : 50  y : 5"},
      {"halfway on log axes", true, {1, 100}, 315, 279, "x : 10  y : 3.162"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    axes().setScales(c.log, c.log);
    axes().setXLim(c.xLim[0], c.xLim[1]);
    if (c.log)
      axes().setYLim(1, 10);
    else
      axes().setYLim(0, 10);
    rt::setLabel(tag("txtPos"), "before");
    moveInArea(c.px, c.py);
    EXPECT_EQ(text("txtPos"), c.expected ? c.expected : "before");
  }
  // By name, the position under the pointer as it is and rounded, halves away from zero.
  axes().setScales(false, false);
  axes().setXLim(0, 11);
  axes().setYLim(-16, 16);
  // x is 125 / 550 of 0..11 = 2.5, and y is 135 / 320 of 32 from -16 = -2.5. These exact halves
  // show the rounding going away from zero, to 3 and -3.
  moveInArea(165, 254);
  const rt::Results exact = rt::callByName("figEstimMulti", {Value("getPosCourbeReel"), Value(handles())}, 2);
  const rt::Results rounded = rt::callByName("figEstimMulti", {Value("getPosCourbe"), Value(handles())}, 2);
  ASSERT_EQ(exact.size(), 2u);
  ASSERT_EQ(rounded.size(), 2u);
  EXPECT_EQ(exact[0].toDouble(), 2.5);
  EXPECT_EQ(exact[1].toDouble(), -2.5);
  EXPECT_EQ(rounded[0].toDouble(), 3);
  EXPECT_EQ(rounded[1].toDouble(), -3);
}

// While the lower-bound pick waits, the test checks: BLOQUE is 2, a crosshair pointer, a magenta
// guide line, and the menus hidden. The guide snaps to the scale nearest the pointer: 5 snaps to
// 4, and 90 snaps to the last scale, 64. A second pick, bloque, and done are all refused. The
// click at 8 then ends the pick.
TEST_F(FigEstimMultiTest, ABoundPickedByClicks) {
  openSquare();
  bool checkedDuring = false;
  pick("cmdMin", [&] {
    const app::AppState& s = app::state();
    EXPECT_EQ(s.BLOQUE, 2);
    EXPECT_EQ(rt::pointer(multiWindow()), "crosshair");
    const rt::Item* guide = rt::findItem(s.HLINE);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->color, magenta);
    EXPECT_FALSE(rt::isVisible(tag("mnuEstimation")));
    EXPECT_FALSE(rt::isVisible(tag("mnuAffichage")));
    EXPECT_FALSE(visible("mnuFichier"));
    // The read-out and the guide line show the scale nearest the pointer, the y the pointer's own.
    const QPoint p = over(5);
    QMouseEvent move(QEvent::MouseMove, p, axes().mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&axes(), &move);
    EXPECT_EQ(guide->xData, (std::vector<double>{4, 4}));
    EXPECT_EQ(text("txtPos").rfind("x : 4  y : ", 0), 0u);
    const QPoint beyond = over(90);  // right of the last scale
    QMouseEvent moveBeyond(QEvent::MouseMove, beyond, axes().mapToGlobal(beyond), Qt::NoButton, Qt::NoButton,
                           Qt::NoModifier);
    QCoreApplication::sendEvent(&axes(), &moveBeyond);
    EXPECT_EQ(guide->xData, (std::vector<double>{64, 64}));
    EXPECT_EQ(text("txtPos").rfind("x : 64  y : ", 0), 0u);
    // No pick inside a pick, and the window stays while it waits.
    rt::ConsoleCapture console;
    callback("cmdMax_Callback", "cmdMax");
    // bloque is called while a pick already waits. It prints the refusal and does not start a
    // second pick.
    rt::callByName("figEstimMulti", {Value("bloque")}, 1);
    EXPECT_EQ(console.text(), "A point is already being picked.\n");
    rt::callByName("figEstimMulti", {Value("done")}, 0);
    EXPECT_NE(multiWindow(), nullptr);
    EXPECT_EQ(s.BLOQUE, 2);
    EXPECT_NE(rt::findItem(s.HLINE), nullptr);
    checkedDuring = true;
    clickAt(8);
  });
  EXPECT_TRUE(checkedDuring);
  const app::AppState& s = app::state();
  // Clicking at 8 writes 8 into the field and makes it the lower bound, index 4. The pick state,
  // pointer, guide line and menus are all restored.
  EXPECT_EQ(text("edMin"), "8");
  EXPECT_EQ(imin(), 4);
  EXPECT_EQ(s.BLOQUE, 0);
  EXPECT_EQ(rt::pointer(multiWindow()), "arrow");
  EXPECT_FALSE(rt::handleExists(s.HLINE));
  EXPECT_TRUE(rt::isVisible(tag("mnuEstimation")));
  EXPECT_TRUE(visible("mnuFichier"));
  // The spectra follow the range: the moments' curves are blue from 8 on.
  EXPECT_EQ(linesOf(blue)[0].xData.front(), 8);
}

// The q range waits for a pick: its fields are greyed, typing there changes nothing, and after the pick
// they are back and hold the range the computation used.
TEST_F(FigEstimMultiTest, TheQFieldsWaitForAPick) {
  // While a pick waits, the q fields are disabled. Keys sent to them must not change QMIN or QMAX,
  // and afterwards the fields show the -10..10 the computation used.
  openSquare();
  // The tagged objects are QObjects; the cast gives the widgets whose enabled state and key input
  // are tested.
  const auto field = [this](const char* t) { return qobject_cast<QWidget*>(tag(t)); };
  bool typedDuring = false;
  pick("cmdMin", [&] {
    for (const char* t : {"edQMin", "edQMax"}) {
      EXPECT_FALSE(field(t)->isEnabled()) << t;
      QTest::keyClicks(field(t), "5");
      QTest::keyClick(field(t), Qt::Key_Return);
    }
    typedDuring = true;
    clickAt(8);
  });
  EXPECT_TRUE(typedDuring);
  const app::AppState& s = app::state();
  EXPECT_EQ(imin(), 4);
  for (const char* t : {"edQMin", "edQMax"})
    EXPECT_TRUE(field(t)->isEnabled()) << t;
  EXPECT_EQ(text("edQMin"), "-10");
  EXPECT_EQ(text("edQMax"), "10");
  EXPECT_EQ(s.QMIN, -10);
  EXPECT_EQ(s.QMAX, 10);
}

TEST_F(FigEstimMultiTest, ASameScaleClickKeepsWaiting) {
  openSquare();
  // The first pick sets the lower bound to scale 4, index 3.
  pick("cmdMin", [&] { clickAt(4); });
  ASSERT_EQ(imin(), 3);
  int clicks = 0;
  pick("cmdMax", [&] {
    // A click whose nearest scale equals the other bound would leave a one-point range. The pick
    // keeps waiting instead, and the queued callback below checks that it still waits.
    clickAt(4.2);  // nearest 4, the scale the last pick left
    ++clicks;
    QTimer::singleShot(0, [&] {
      EXPECT_EQ(app::state().BLOQUE, 2);
      EXPECT_NE(rt::findItem(app::state().HLINE), nullptr);
      EXPECT_EQ(rt::pointer(multiWindow()), "crosshair");
      ++clicks;
      clickAt(16);  // not 32: a click just right of the second-to-last scale picks the last one
    });
  });
  // Both clicks must run: the first is refused without ending the pick, and the second sets the
  // upper bound to 16, index 5.
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(text("edMax"), "16");
  EXPECT_EQ(imax(), 5);
  EXPECT_EQ(app::state().BLOQUE, 0);
  // The largest scale picked as the lower bound leaves no range: refused, the field back to 4.
  pick("cmdMin", [&] { clickAt(64); });
  EXPECT_EQ(imin(), 3);
  EXPECT_EQ(text("edMin"), "4");
  ASSERT_EQ(dialogs_->shown().size(), 1u);
  EXPECT_EQ(dialogs_->shown()[0].kind, "warning");
}

// A window user value is set so that any change made by a stray click would show up.
TEST_F(FigEstimMultiTest, AClickWithoutAPickChangesNothing) {
  openSquare();
  rt::setUserData(multiWindow(), Value(7.0));
  clickAt(8);
  EXPECT_EQ(rt::userData(multiWindow()), Value(7.0));
  EXPECT_EQ(imin(), 1);
}

// One scale with one moment row: the window still opens on the moments but warns once. Every To(q)
// is NaN, and the local-slope view can still be chosen.
TEST_F(FigEstimMultiTest, OneScaleOpensOnTheMomentsAndRefusesTheFit) {
  app::MultiAttr attr;
  attr.type = 2;
  attr.qMin = -2;
  attr.qMax = 2;
  attr.pas = Column::Constant(1, 1);
  setAttr(attr);
  // Five columns of ones match q -2..2 from attr.
  multifractal::openFigEstimMulti(rt::Matrix::Constant(1, 5, 1.0));
  ASSERT_NE(multiWindow(), nullptr);
  EXPECT_EQ(app::state().AFF, 1);
  ASSERT_EQ(dialogs_->shown().size(), 1u);
  EXPECT_EQ(dialogs_->shown()[0].kind, "warning");
  EXPECT_EQ(app::state().MULTI.Tq.size(), 5);
  EXPECT_TRUE(std::isnan(app::state().MULTI.Tq(0)));
  callback("mnuScalant_Callback", "mnuScalant");
  EXPECT_EQ(app::state().AFF, 5);
  // Moments without a row name no scale: the opening stops with the index error.
  EXPECT_THROW(multifractal::openFigEstimMulti(rt::Matrix(0, 5)), rt::RuntimeError);
}

class FigEstimMultiReportTest : public FigEstimMultiTest {
 protected:
  // The trailing slash lets file names be appended directly.
  std::string folder() const { return folder_.path().toStdString() + "/"; }

  // A correlation over the scales 1 and 2 with q -1, 0, 1: To(q) = q, so D(0) is 0 / 0.
  void openSmallCorrelation() {
    app::state().DATAFILE = "map.tif";
    app::MultiAttr attr;
    attr.type = 2;
    attr.qMin = -1;
    attr.qMax = 1;
    attr.pas = (Column(2) << 1, 2).finished();
    setAttr(attr);
    // At scale 1 the moments are 4, 1, 0.25 and at scale 2 they are 2, 1, 0.5. Their log slopes
    // against log eps are -1, 0 and 1, so To(q) = q.
    multifractal::openFigEstimMulti((rt::Matrix(2, 3) << 4, 1, 0.25, 2, 1, 0.5).finished());
  }

  // A name scripts the save dialog to return that folder and name; nullopt scripts a cancel. The
  // menu callback then runs as a user's choice would.
  void save(const std::string& inFolder, std::optional<std::string> name) {
    dialogs_->answerSave(name ? std::optional<rt::FileChoice>(rt::FileChoice{inFolder, *name, 1}) : std::nullopt);
    callback("mnuSave_Callback", "mnuSave");
  }
};

TEST_F(FigEstimMultiReportTest, ReportBytes) {
  openSmallCorrelation();
  // The spectra as they are, not as the fit rounds them: the report writes what MULTI holds.
  app::MultiSpectra spectra;
  spectra.q = (Column(3) << -1, 0, 1).finished();
  spectra.Tq = (Column(3) << -1, 0, 1).finished();
  spectra.Dq = (Column(3) << 1, std::nan(""), 1).finished();
  spectra.alpha = (Column(2) << -1, -1).finished();
  spectra.Fa = (Column(2) << -1, -1).finished();
  // MULTI's spectra are replaced by exact values so the golden bytes do not depend on how the fit
  // rounds.
  app::state().MULTI.setSpectra(spectra);
  save(folder(), "result");
  EXPECT_EQ(testing_support::fileBytes(folder() + "result.txt"),
            testing_support::fileBytes(
                (std::filesystem::path(MORVALIS_TEST_DIR) / "golden" / "multiReport.txt").string()));
  EXPECT_EQ(dialogs_->shown().back().kind, "save");
  EXPECT_EQ(dialogs_->shown().back().title, "Save as...");
  // A successful save remembers the chosen folder in PATH.
  EXPECT_EQ(app::state().PATH, folder());
}

// Only q 0, 1 and 2 are shown, but the moment table keeps all seven scales. Changing the fitting
// range to start at 2 does not drop the scale 1 row.
TEST_F(FigEstimMultiReportTest, NarrowedQRangeReportsTheShownColumnsOnly) {
  openSquare();
  app::state().DATAFILE = "square.tif";
  typeInto("edQMin", "0");
  typeInto("edQMax", "2");
  typeInto("edMin", "2");  // the moments table keeps every scale, whatever the fitting range
  save(folder(), "narrow");
  const std::string bytes = testing_support::fileBytes(folder() + "narrow.txt");
  // The values use a decimal comma. At scale 1 there are 4096 boxes of mass 1/4096, so q = 2 gives
  // 4096 / 4096^2 = 0.000244140625. At scale 2 there are 1024 boxes of 4/4096, so q = 2 gives
  // 1/1024 = 0.0009765625.
  EXPECT_NE(bytes.find("Parameters\n\nQMin : 0\nQMax : 2\n\nCurve\nM(eps, q)\neps\\q\t0\t1\t2\n"
                       "1\t4096\t1\t0,000244140625\n2\t1024\t1\t0,0009765625\n"),
            std::string::npos);
  // At scale 64 one box holds the whole mass, so every q gives 1.
  EXPECT_NE(bytes.find("\n64\t1\t1\t1\n\nTo(q)\nq\tTo(q)\n0\t"), std::string::npos);
  // Three q, two alpha.
  const std::size_t fa = bytes.find("F(alpha)\nalpha\tF(alpha)\n");
  ASSERT_NE(fa, std::string::npos);
  // Counting from the title: the title line and the column line, then two alpha rows for three q,
  // make four line ends.
  EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(fa), bytes.end(), '\n'), 4);

  // One q shown: the spectrum table is its title lines alone.
  typeInto("edQMax", "0");
  // With QMAX at 0, only q = 0 is shown. No alpha exists, so the file ends on the two title lines
  // of the f(alpha) table.
  save(folder(), "one");
  const std::string one = testing_support::fileBytes(folder() + "one.txt");
  const std::string end = "\nF(alpha)\nalpha\tF(alpha)\n";
  ASSERT_GE(one.size(), end.size());
  EXPECT_EQ(one.substr(one.size() - end.size()), end);
}

TEST_F(FigEstimMultiReportTest, ExtensionCancelAndUnwritableFolder) {
  openSmallCorrelation();
  // A folder whose own name contains .txt, to save into in the third case.
  std::filesystem::create_directory(folder() + "old.txt.d");
  struct Case {
    std::string folder, name, file;
  };
  // Each case pairs the name given in the dialog with the file name the report is expected to be
  // written under in that folder.
  const Case cases[] = {{folder(), "Result.TXT", "Result.TXT"},
                        {folder(), "a.txt.bak", "a.txt.bak"},
                        {folder() + "old.txt.d/", "r", "r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    save(c.folder, c.name);
    // Every report starts with the ANALYSE line, so finding it at offset 0 shows the file was
    // written where expected.
    EXPECT_EQ(testing_support::fileBytes(c.folder + c.file).rfind("ANALYSE\n", 0), 0u);
  }
  // Cancel writes nothing and leaves PATH as it was.
  app::state().PATH = "/somewhere/";
  // The folder's entries are counted before the cancel, so any file it created would change the
  // count.
  const auto count = std::distance(std::filesystem::directory_iterator(folder()), {});
  save(folder(), std::nullopt);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), count);
  EXPECT_EQ(app::state().PATH, "/somewhere/");
  // A folder that cannot be written: the error on the console, no file.
  rt::ConsoleCapture console;
  // The folder missing/ does not exist, so the write fails. The same message goes to the console
  // and to an error dialog, and no file appears.
  save(folder() + "missing/", "r");
  EXPECT_EQ(console.text(),
            "Cannot write the file \"" + folder() + "missing/r.txt\": No such file or directory\n");
  EXPECT_EQ(dialogs_->shown().back().kind, "error");
  EXPECT_EQ(dialogs_->shown().back().message,
            "Cannot write the file \"" + folder() + "missing/r.txt\": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(folder() + "missing/r.txt"));
}

TEST_F(FigEstimMultiReportTest, ParameterTextIsTheQShown) {
  openSmallCorrelation();
  typeInto("edQMin", "0");
  // strAttr writes the q range in force, 0..1 after the typed QMIN, and not the range the measure
  // was opened with, -1..1.
  const rt::Results r = rt::callByName("figEstimMulti", {Value("strAttr"), Value(rt::Record{})}, 1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].text(), "QMin : 0\nQMax : 1\n\n");
}

}  // namespace
