// The radial analysis dialog: its shape buttons, what OK refuses and the record it returns.
#include "dialogs/figRadiale.h"

#include <gtest/gtest.h>

#include "dialogs/centreDialogs.h"

namespace {

using namespace centre_dialogs;

// Opened on a 200 by 100 image, the same bounds the centre checks use.
class FigRadialeTest : public CentreDialogTest {
 protected:
  Record open(const Action& act) { return run("figRadiale", {Value(200.0), Value(100.0)}, act); }
};

// The bounds are the same as lacunarity's, with their own wording: 1 to 200 and 1 to 100
// inclusive, fractions inside accepted, non-numbers reported as not filled.
TEST_F(FigRadialeTest, OkChecksTheCentre) {
  const std::string filled = "Fields Centre x and y must be filled.";
  const std::string outside = "Centre coordinate are out of image.";
  struct Case {
    const char *x, *y;
    std::string refusal;
  };
  const Case cases[] = {
      {"1", "1", ""},        {"200", "100", ""},      {"0", "50", outside},  {"201", "50", outside},
      {"100", "0", outside}, {"100", "101", outside}, {"10.5", "20.25", ""}, {"0.5", "50", outside},
      {"", "500", filled},   {"abc", "50", filled},   {"50", "NaN", filled}, {"50", "1 2", filled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + ", " + c.y);
    EXPECT_EQ(refusal("figRadiale", {Value(200.0), Value(100.0)}, c.x, c.y), c.refusal);
  }
}

// The dialog opens on squares. Clicking a button that is off turns it on and its partner off;
// clicking one that is on turns it off, leaving neither. The record's circ is 1 only when circles
// end on.
TEST_F(FigRadialeTest, ShapeButtonsSwitchOnlyTheirPartnerOff) {
  struct Case {
    const char* what;
    std::vector<const char*> clicks;
    bool circ, quad;  // the buttons afterwards
  };
  const Case cases[] = {
      {"opening: squares", {}, false, true},
      {"circles", {"rdCirc"}, true, false},
      {"circles, then squares", {"rdCirc", "rdQuad"}, false, true},
      {"squares clicked while on: neither", {"rdQuad"}, false, false},
      {"circles clicked twice: neither", {"rdCirc", "rdCirc"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool circ = false, quad = false;
    const Record result = open([&](QWidget* w) {
      for (const char* tag : c.clicks)
        click(w, tag);
      circ = rt::isChecked(child(w, "rdCirc"));
      quad = rt::isChecked(child(w, "rdQuad"));
      enter(w, "edX", "10.5");
      enter(w, "edY", "20.25");
      click(w, "cmdOk");
    });
    EXPECT_EQ(circ, c.circ);
    EXPECT_EQ(quad, c.quad);
    EXPECT_EQ(result, (Record{{"annul", Value(0.0)},
                              {"circ", Value(c.circ ? 1.0 : 0.0)},
                              {"x", Value(10.5)},
                              {"y", Value(20.25)}}));
  }
}

TEST_F(FigRadialeTest, EndsAndTheCross) {
  // The command's closing of the analysis erases the cross kept by OK.
  expectEndings("figRadiale", {Value(200.0), Value(100.0)},
                Record{{"annul", Value(0.0)}, {"circ", Value(0.0)}, {"x", Value(50.0)}, {"y", Value(40.0)}});
  // Enter runs the checks too.
  open([](QWidget* w) {
    // Return with no centre is refused like OK, and the dialog keeps waiting.
    key(w, Qt::Key_Return);
    EXPECT_TRUE(rt::isWaitedOn(w));
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(warnings_, std::vector<std::string>{"Fields Centre x and y must be filled."});
}

// One input gives an empty record; an opening stores its two inputs as WIDTH and HEIGHT even when
// cancelled.
TEST_F(FigRadialeTest, OpensWithTwoInputsAndStoresThem) {
  EXPECT_TRUE(app::runDialog("figRadiale", {Value(200.0)}).fields().empty());
  run("figRadiale", {Value(640.0), Value(480.0)}, [](QWidget* w) { click(w, "cmdAnnul"); });
  EXPECT_EQ(app::state().WIDTH, 640);
  EXPECT_EQ(app::state().HEIGHT, 480);
}

}  // namespace
