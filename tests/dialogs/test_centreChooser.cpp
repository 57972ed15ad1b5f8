// The centre chooser of the lacunarity, radial and network dialogs: the cross follows typed centres only
// when both fields hold numbers, a click on the map fills the fields, and the centre of the objects of the
// selection is found or refused with each dialog's own words.
#include "dialogs/centreChooser.h"

#include <gtest/gtest.h>

#include "dialogs/centreDialogs.h"
#include "runtime/console.h"
#include "support/fixtures.h"

namespace {

using namespace centre_dialogs;

TEST(CentreInsideImage, BoundsOfA200By100Image) {
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {{1, 1, true},    {200, 100, true},  {0, 50, false},      {201, 50, false},
                        {100, 0, false}, {100, 101, false}, {10.5, 20.25, true}, {1.5, 1, true},
                        {0.5, 1, false}, {200.5, 1, false}, {-3, -3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(dialogs::insideImage({c.x, c.y}, 200, 100), c.inside);
  }
}

class CentreChooserTest : public CentreDialogTest {};

// Each dialog carries the chooser on its own window.
const rt::Args twoInputs{Value(200.0), Value(100.0)};
struct Dialog {
  const char* module;
  rt::Args inputs;
};
const Dialog centreDialogs[] = {{"figLacune", twoInputs}, {"figRadiale", twoInputs}, {"figReseau", {}}};

TEST_F(CentreChooserTest, CrossOnlyWhenBothFieldsHoldANumber) {
  for (const Dialog& d : centreDialogs) {
    SCOPED_TRACE(d.module);
    run(d.module, d.inputs, [](QWidget* w) {
      enter(w, "edX", "50");
      EXPECT_TRUE(cross().empty());  // y still empty
      enter(w, "edY", "abc");
      EXPECT_TRUE(cross().empty());
      enter(w, "edY", "40");
      EXPECT_EQ(cross(), crossAt(50, 40));
      // A field that no longer holds a number keeps the cross where it was.
      for (const char* unread : {"", "NaN", "1 2", "2,5"}) {
        enter(w, "edX", unread);
        EXPECT_EQ(cross(), crossAt(50, 40)) << unread;
      }
      // Outside the image: drawn where it falls, no message.
      enter(w, "edX", "-5");
      enter(w, "edY", "120");
      EXPECT_EQ(cross(), crossAt(-5, 120));
      click(w, "cmdAnnul");
    });
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(cross().empty());
  }
}

TEST_F(CentreChooserTest, AClickOnTheMapFillsTheFieldsAndShowsTheDialogAgain) {
  for (const Dialog& d : centreDialogs) {
    SCOPED_TRACE(d.module);
    const Record result = run(d.module, d.inputs, [this](QWidget* w) {
      pickOnMap(w, 30, 20);
      EXPECT_TRUE(w->isVisible());
      EXPECT_EQ(app::state().BLOQUE, 0);
      EXPECT_EQ(text(w, "edX"), "30");
      EXPECT_EQ(text(w, "edY"), "20");
      EXPECT_EQ(cross(), crossAt(30, 20));
      pickOnMap(w, 120, 70);
      EXPECT_EQ(cross(), crossAt(120, 70));  // one cross, at the last centre
      click(w, "cmdOk");
    });
    EXPECT_EQ(result.at("x"), Value(120.0));
    EXPECT_EQ(result.at("y"), Value(70.0));
    EXPECT_EQ(cross(), crossAt(120, 70));  // OK keeps it
  }
}

TEST_F(CentreChooserTest, OnlyTheNetworkPickRoundsDown) {
  struct Case {
    const char* module;
    rt::Args inputs;
    const char *x, *y;
    double crossX, crossY;
  };
  const Case cases[] = {{"figRadiale", twoInputs, "10.5", "20.75", 10.5, 20.75},
                        {"figLacune", twoInputs, "10.5", "20.75", 10.5, 20.75},
                        {"figReseau", {}, "10", "20", 10, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    run(c.module, c.inputs, [&](QWidget* w) {
      pickBetweenPixels(w, 10.5, 20.75);
      EXPECT_EQ(text(w, "edX"), c.x);
      EXPECT_EQ(text(w, "edY"), c.y);
      EXPECT_EQ(cross(), crossAt(c.crossX, c.crossY));
      click(w, "cmdAnnul");
    });
  }
}

// A 5 by 5 block of objects at columns 11 to 15 and rows 21 to 25, and one pixel at (101, 81).
rt::Image8 objects() {
  rt::Image8 image = rt::Image8::Zero(100, 200);
  image.block(20, 10, 5, 5).setOnes();
  image(80, 100) = 1;
  return image;
}

TEST_F(CentreChooserTest, CentreOfTheObjectsOfTheSelection) {
  app::state().IMG = objects();
  struct Case {
    const char* module;
    app::Selection select;            // columns x1 to x2, rows y1 to y2
    std::vector<std::string> fields;  // edX, edY afterwards
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"figLacune", selection(1, 50, 1, 50), {"13", "23"}, {}},
      {"figRadiale", selection(1, 50, 1, 50), {"13", "23"}, {}},
      {"figLacune", selection(90, 200, 70, 100), {"101", "81"}, {}},
      {"figLacune", selection(30, 60, 30, 60), {"7", "8"}, {"No point in selection area."}},
      {"figRadiale", selection(30, 60, 30, 60), {"7", "8"}, {"No point in selected area."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    app::state().SELECT = c.select;
    rt::callByName("affCarte", {Value("effaceCroix")}, 0);
    std::vector<std::string> fields;
    std::string pointer;
    run(c.module, twoInputs, [&](QWidget* w) {
      enter(w, "edX", "7");
      enter(w, "edY", "8");
      click(w, "cmdBarycentre");
      fields = {text(w, "edX"), text(w, "edY")};
      pointer = rt::pointer(w);
      click(w, "cmdAnnul");
    });
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(warnings_, c.warnings);
    EXPECT_EQ(pointer, "arrow");
  }
  // The cross follows the centre found.
  app::state().SELECT = selection(1, 50, 1, 50);
  run("figRadiale", twoInputs, [](QWidget* w) {
    click(w, "cmdBarycentre");
    EXPECT_EQ(cross(), crossAt(13, 23));
    click(w, "cmdBarycentre");
    EXPECT_EQ(cross(), crossAt(13, 23));
    click(w, "cmdAnnul");
  });
}

// The gateway by name takes the same list the centre of objects is asked with and gives the same centre.
TEST_F(CentreChooserTest, TheGatewayByNameGivesTheSameCentre) {
  const rt::Image8 image = objects();
  const rt::List request{Value(image), Value(1.0), Value(1.0), Value(50.0), Value(50.0)};
  const rt::Results out = rt::callByName("barycentreOptim", {Value(request)}, 2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], Value(13.0));
  EXPECT_EQ(out[1], Value(23.0));
}

TEST_F(CentreChooserTest, AKernelErrorIsPrintedAndThePointerComesBack) {
  app::state().SELECT = selection(NAN, 50, 1, 50);
  rt::ConsoleCapture console;
  std::string pointer;
  run("figRadiale", twoInputs, [&](QWidget* w) {
    enter(w, "edX", "7");
    enter(w, "edY", "8");
    click(w, "cmdBarycentre");
    pointer = rt::pointer(w);
    EXPECT_EQ(text(w, "edX"), "7");
    EXPECT_EQ(cross(), crossAt(7, 8));
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(pointer, "arrow");
  EXPECT_NE(console.text().find("must be finite"), std::string::npos) << console.text();
}

TEST_F(CentreChooserTest, TheNetworkDialogHasNoCentreOfObjects) {
  run("figReseau", {}, [](QWidget* w) {
    EXPECT_EQ(child(w, "cmdBarycentre"), nullptr);
    click(w, "cmdAnnul");
  });
  EXPECT_EQ(rt::modules().find("figReseau")->findLocal("cmdBarycentre_Callback"), nullptr);
}

}  // namespace
