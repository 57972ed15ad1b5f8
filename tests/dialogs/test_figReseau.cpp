// The network dialog: the bounds of the open image, the start rounded down to a whole pixel inside the
// selection, and the record it returns.
#include "dialogs/figReseau.h"

#include <gtest/gtest.h>

#include "dialogs/centreDialogs.h"

namespace {

using namespace centre_dialogs;

// No inputs: the bounds are those of the open image, 200 by 100 in this fixture.
class FigReseauTest : public CentreDialogTest {
 protected:
  Record open(const Action& act) { return run("figReseau", {}, act); }
};

// Typed starts are rounded down first, so 200.9 passes and 0.5 becomes 0 and is refused. Then come
// filled, then inside the image, then inside the selection; 250 is reported out of image though it
// is also outside columns 21 to 60.
TEST_F(FigReseauTest, OkChecksTheStartInOrder) {
  const std::string filled = "Fields Centre x and y must be filled.";
  const std::string outside = "Centre coordinate are out of image.";
  const std::string notSelected = "Start point is out of selection.";
  struct Case {
    app::Selection select;
    const char *x, *y;
    std::string refusal;
  };
  const app::Selection all = selection(1, 200, 1, 100);
  const app::Selection part = selection(21, 60, 11, 50);
  const Case cases[] = {
      {all, "1", "1", ""},
      {all, "200", "100", ""},
      {all, "0", "50", outside},
      {all, "201", "50", outside},
      {all, "100", "0", outside},
      {all, "100", "101", outside},
      {all, "", "500", filled},
      {all, "abc", "5", filled},
      {all, "5", "NaN", filled},
      {all, "200.9", "100.9", ""},
      {all, "0.5", "50", outside},
      {part, "21", "11", ""},
      {part, "60", "50", ""},
      {part, "20", "30", notSelected},
      {part, "61", "30", notSelected},
      {part, "30", "10", notSelected},
      {part, "30", "51", notSelected},
      {part, "60.7", "50.2", ""},
      {part, "250", "30", outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + ", " + c.y);
    // SELECT is set before each case, since the last check reads it.
    app::state().SELECT = c.select;
    EXPECT_EQ(refusal("figReseau", {}, c.x, c.y), c.refusal);
  }
}

// A radial opening on 500 by 500 stores those sizes, and the selection is widened to match. Yet
// this dialog still refuses x = 201 and stores the open image's 200 by 100 again.
TEST_F(FigReseauTest, BoundsOfTheOpenImageWhateverAnotherDialogStored) {
  run("figRadiale", {Value(500.0), Value(500.0)}, [](QWidget* w) { click(w, "cmdAnnul"); });
  app::state().SELECT = selection(1, 500, 1, 500);
  EXPECT_EQ(refusal("figReseau", {}, "201", "50"), "Centre coordinate are out of image.");
  EXPECT_EQ(app::state().WIDTH, 200);
  EXPECT_EQ(app::state().HEIGHT, 100);
}

// While typing, the cross follows the exact values. OK rewrites the fields as 10 and 20, records
// them, and leaves the cross at the start it used.
TEST_F(FigReseauTest, TypedStartsAreRoundedDownBeforeTheChecks) {
  std::vector<std::string> shown;
  const Record result = open([&](QWidget* w) {
    enter(w, "edX", "10.7");
    enter(w, "edY", "20.2");
    EXPECT_EQ(cross(), crossAt(10.7, 20.2));
    click(w, "cmdOk");
    shown = {text(w, "edX"), text(w, "edY")};
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"10", "20"}));
  EXPECT_EQ(result, (Record{{"annul", Value(0.0)}, {"x", Value(10.0)}, {"y", Value(20.0)}}));
  EXPECT_EQ(cross(), crossAt(10, 20));  // kept after OK, at the start used
}

TEST_F(FigReseauTest, EndsAndTheCross) {
  expectEndings("figReseau", {}, Record{{"annul", Value(0.0)}, {"x", Value(50.0)}, {"y", Value(40.0)}});
  // With one input the dialog does not open and the record is empty.
  EXPECT_TRUE(app::runDialog("figReseau", {Value(1.0)}).fields().empty());
}

}  // namespace
