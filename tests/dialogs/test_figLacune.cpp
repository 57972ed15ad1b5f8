// The lacunarity dialog: the sizes derived from the window size, the frame it draws on the map, what OK
// refuses and the record it returns.
#include "dialogs/figLacune.h"

#include <gtest/gtest.h>

#include "dialogs/centreDialogs.h"

namespace {

using namespace centre_dialogs;
using dialogs::DerivedSizes;

// A window size t gives tailleMin and min of t − 1 and max of t, as text: 2.5 gives "1.5", "1.5",
// "2.5". No size empties all three.
TEST(LacunaritySizes, DerivedFromTheWindowSize) {
  struct Case {
    std::optional<double> taille;
    DerivedSizes expected;
  };
  const Case cases[] = {
      {21, {"20", "20", "21"}}, {20, {"19", "19", "20"}},     {1, {"0", "0", "1"}},
      {0, {"-1", "-1", "0"}},   {2.5, {"1.5", "1.5", "2.5"}}, {std::nullopt, {"", "", ""}},
  };
  for (const Case& c : cases) {
    // -999 only labels the case without a size in the trace.
    SCOPED_TRACE(c.taille.value_or(-999));
    EXPECT_EQ(dialogs::derivedSizes(c.taille), c.expected);
  }
}

// A confirmed record; an empty value for each size given as NAN.
Record confirmed(double x, double y, double taille, double tailleMin, double min, double max) {
  // Maps a NAN size to an empty Value, as the dialog records an emptied field.
  const auto v = [](double d) { return std::isnan(d) ? Value() : Value(d); };
  return Record{{"annul", Value(0.0)},       {"x", Value(x)}, {"y", Value(y)}, {"taille", v(taille)},
                {"taillemin", v(tailleMin)}, {"min", v(min)}, {"max", v(max)}};
}

class FigLacuneTest : public CentreDialogTest {
 protected:
  // The two inputs are the image's width and height, 200 by 100 here.
  Record open(const Action& act) { return run("figLacune", {Value(200.0), Value(100.0)}, act); }
  std::string refused(const char* x, const char* y) {
    // Gives the warning OK raises for the centre typed, or "" when OK accepts it.
    return refusal("figLacune", {Value(200.0), Value(100.0)}, x, y);
  }
  static std::vector<std::string> sizes(QWidget* w) {
    return {text(w, "txtTailleMin"), text(w, "txtMin"), text(w, "txtMax")};
  }
};

// The centre must lie in columns 1 to 200 and rows 1 to 100. Fractions inside are accepted (1.5)
// and below 1 refused (0.5). Anything not read as a finite number counts as not filled, and that
// check comes first: an empty x with y 500 reports filled, not outside.
TEST_F(FigLacuneTest, OkChecksTheCentre) {
  const std::string filled = "Fields Centre x and y must be filled.";
  const std::string outside = "Centre coordinate is out of image.";
  struct Case {
    const char *x, *y;
    std::string refusal;
  };
  const Case cases[] = {
      {"200", "100", ""},    {"201", "50", outside}, {"50", "101", outside}, {"1", "1", ""},
      {"0", "50", outside},  {"1.5", "50", ""},      {"0.5", "50", outside}, {"50", "", filled},
      {"", "", filled},      {"", "500", filled},    {"abc", "50", filled},  {"NaN", "50", filled},
      {"Inf", "50", filled}, {"1 2", "50", filled},  {"2,5", "50", filled},  {"500", "500", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + ", " + c.y);
    EXPECT_EQ(refused(c.x, c.y), c.refusal);
  }
}

// The bounds come from the inputs of the current opening. After a 30 by 20 opening stores WIDTH
// and HEIGHT, x = 31 is refused there yet accepted by the next 200 by 100 opening.
TEST_F(FigLacuneTest, TheImageSizeIsStoredAtEachOpening) {
  run("figLacune", {Value(30.0), Value(20.0)}, [](QWidget* w) { click(w, "cmdAnnul"); });
  EXPECT_EQ(app::state().WIDTH, 30);
  EXPECT_EQ(app::state().HEIGHT, 20);
  EXPECT_EQ(refusal("figLacune", {Value(30.0), Value(20.0)}, "31", "5"),
            "Centre coordinate is out of image.");
  EXPECT_EQ(refused("31", "5"), "");
}

// Each way of ending gives its record with no warning. Sizes typed over the derived ones win, and
// max follows the size (64).
TEST_F(FigLacuneTest, RecordsInTheirOrder) {
  struct Case {
    const char* what;
    Action act;
    Record expected;
  };
  const auto centre = [](QWidget* w) {
    enter(w, "edX", "50");
    enter(w, "edY", "40");
  };
  const Case cases[] = {
      {"the layout's sizes",
       [&](QWidget* w) {
         centre(w);
         click(w, "cmdOk");
       },
       confirmed(50.0, 40.0, 31.0, 30.0, 30.0, 31.0)},
      {"sizes typed over the derived ones, a fractional centre",
       [&](QWidget* w) {
         enter(w, "edX", "10.5");
         enter(w, "edY", "20.25");
         enter(w, "txtTaille", "64");
         enter(w, "txtTailleMin", "4");
         enter(w, "txtMin", "8");
         click(w, "cmdOk");
       },
       confirmed(10.5, 20.25, 64.0, 4.0, 8.0, 64.0)},
      {"size emptied: accepted, all four empty",
       [&](QWidget* w) {
         centre(w);
         enter(w, "txtTaille", "");
         // Emptying the size empties the three derived fields before OK.
         EXPECT_EQ(sizes(w), (std::vector<std::string>{"", "", ""}));
         click(w, "cmdOk");
       },
       confirmed(50.0, 40.0, NAN, NAN, NAN, NAN)},
      {"Enter in the size field derives first, then confirms",
       [&](QWidget* w) {
         centre(w);
         // setText changes the field without leaving it, so nothing is derived until Return.
         static_cast<QLineEdit*>(child(w, "txtTaille"))->setText("21");
         QTest::keyClick(child(w, "txtTaille"), Qt::Key_Return);
       },
       confirmed(50.0, 40.0, 21.0, 20.0, 20.0, 21.0)},
      {"Cancel", [&](QWidget* w) { centre(w), click(w, "cmdAnnul"); }, cancelled()},
      {"Esc", [&](QWidget* w) { centre(w), key(w, Qt::Key_Escape); }, cancelled()},
      {"close box", [&](QWidget* w) { centre(w), w->close(); }, cancelled()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open(c.act), c.expected);
    // No case here raises a warning.
    EXPECT_TRUE(warnings_.empty());
  }
}

// A size typed before the centre derives the sizes but draws nothing. Once a centre exists, the
// frame spans the size in pixels starting half the size (rounded down) before the centre: 21 at x
// = 50 covers 40 to 60, 20 covers 40 to 59. Moving the centre moves only the cross.
TEST_F(FigLacuneTest, TheFrameFollowsTheSizeNotTheCentre) {
  std::vector<std::string> derived21, derived20, derivedWithoutCentre;
  std::vector<Segment> frame21, frame20, frameAfterCentreChange;
  open([&](QWidget* w) {
    enter(w, "txtTaille", "25");
    derivedWithoutCentre = sizes(w);
    EXPECT_TRUE(frame().empty());  // no centre yet
    enter(w, "edX", "50");
    enter(w, "edY", "40");
    EXPECT_TRUE(frame().empty());  // nothing drawn until the size is typed
    enter(w, "txtTaille", "21");
    frame21 = frame();
    derived21 = sizes(w);
    enter(w, "txtTaille", "20");
    frame20 = frame();
    derived20 = sizes(w);
    enter(w, "edX", "100");
    EXPECT_EQ(cross(), crossAt(100, 40));
    frameAfterCentreChange = frame();
    click(w, "cmdOk");
  });
  EXPECT_EQ(derivedWithoutCentre, (std::vector<std::string>{"24", "24", "25"}));
  EXPECT_EQ(frame21, frameOf(40, 30, 60, 50));
  EXPECT_EQ(derived21, (std::vector<std::string>{"20", "20", "21"}));
  EXPECT_EQ(frame20, frameOf(40, 30, 59, 49));
  EXPECT_EQ(derived20, (std::vector<std::string>{"19", "19", "20"}));
  // x moved to 100, yet the frame still spans 40 to 59.
  EXPECT_EQ(frameAfterCentreChange, frame20);
  // OK leaves both marks for the command to erase.
  EXPECT_EQ(frame(), frame20);
  EXPECT_EQ(cross(), crossAt(100, 40));
}

// Cancel, Esc and the close box each erase both marks drawn while the dialog was open.
TEST_F(FigLacuneTest, CancellingErasesTheCrossAndTheFrame) {
  const Action ends[] = {[](QWidget* w) { click(w, "cmdAnnul"); }, [](QWidget* w) { key(w, Qt::Key_Escape); },
                         [](QWidget* w) { w->close(); }};
  for (const Action& end : ends) {
    open([&](QWidget* w) {
      enter(w, "edX", "50");
      enter(w, "edY", "40");
      enter(w, "txtTaille", "21");
      ASSERT_FALSE(frame().empty());
      ASSERT_FALSE(cross().empty());
      end(w);
    });
    EXPECT_TRUE(frame().empty());
    EXPECT_TRUE(cross().empty());
  }
}

// One input or three give an empty record and leave no window open.
TEST_F(FigLacuneTest, OpensOnlyWithTwoInputs) {
  EXPECT_TRUE(app::runDialog("figLacune", {Value(200.0)}).fields().empty());
  EXPECT_TRUE(app::runDialog("figLacune", {Value(200.0), Value(100.0), Value(1.0)}).fields().empty());
  EXPECT_EQ(rt::findWindow("figLacune"), nullptr);
}

}  // namespace
