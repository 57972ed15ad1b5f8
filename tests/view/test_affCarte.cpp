/*
 * Drives the affCarte entry by name on the main window's image axes and checks the line objects it
 * leaves, found through their UserData text. Each case draws or erases, then reads the marks back
 * through the fixture's lines and segments helpers, which list two-point lines oldest first as
 * {xa, xb, ya, yb}. The console is captured around the calls, so an entry that catches its own
 * error shows up as printed text rather than as an exception. Table cases share one fixture, so
 * each case starts from the marks the case before it left.
 */
#include <gtest/gtest.h>

#include "runtime/console.h"
#include "test_affCarte_fixture.h"

namespace {

using rt::Value;

const QColor blue(0, 0, 255);
const QColor magenta(255, 0, 255);

TEST_F(MarksTest, MarksAreDrawnThroughPixelCentres) {
  struct Case {
    const char* name;
    rt::Args call;
    const char* kind;
    QColor colour;
    std::vector<Segment> expected;  // worked out by hand from the mark's definition
  };
  // The frame cases follow first pixel = centre − floor(size/2) and last = first + size − 1. Size
  // 5 at 100 gives 98 to 102, size 4 gives 98 to 101, and size 0 gives 7 to 6. Sides come left,
  // top, bottom, right, and box corners keep the order they were passed in.
  const Case cases[] = {
      {"cross at (120, 80)",
       {Value("croix"), 120, 80},
       "croix",
       blue,
       {{110, 130, 80, 80}, {120, 120, 70, 90}}},
      {"frame of 5 around (100, 50): pixels 98 to 102",
       {Value("cadre"), 100, 50, 5},
       "cadre",
       blue,
       {{98, 98, 48, 52}, {98, 102, 48, 48}, {98, 102, 52, 52}, {102, 102, 48, 52}}},
      {"frame of 4: the centre is the first pixel after the middle",
       {Value("cadre"), 100, 50, 4},
       "cadre",
       blue,
       {{98, 98, 48, 51}, {98, 101, 48, 48}, {98, 101, 51, 51}, {101, 101, 48, 51}}},
      {"frame of 1 collapses to the point",
       {Value("cadre"), 7, 9, 1},
       "cadre",
       blue,
       {{7, 7, 9, 9}, {7, 7, 9, 9}, {7, 7, 9, 9}, {7, 7, 9, 9}}},
      {"frame of 0 still draws four sides, reversed",
       {Value("cadre"), 7, 9, 0},
       "cadre",
       blue,
       {{7, 7, 9, 8}, {7, 6, 9, 9}, {7, 6, 8, 8}, {6, 6, 9, 8}}},
      {"box with reversed corners is drawn as received",
       {Value("boite"), 10, 20, 5, 8},
       "boite",
       magenta,
       {{10, 10, 20, 8}, {10, 5, 20, 20}, {10, 5, 8, 8}, {5, 5, 20, 8}}},
      {"fractional corners are not rounded",
       {Value("boite"), 1.25, 2.5, 3.75, 4},
       "boite",
       magenta,
       {{1.25, 1.25, 2.5, 4}, {1.25, 3.75, 2.5, 2.5}, {1.25, 3.75, 4, 4}, {3.75, 3.75, 2.5, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt::ConsoleCapture console;
    affCarte(c.call);
    // Drawn twice: the second call replaces the first.
    affCarte(c.call);
    // An empty console means none of these calls reported an error.
    EXPECT_EQ(console.text(), "");
    const std::vector<Drawn> drawn = lines(c.kind);
    EXPECT_EQ(segments(drawn), c.expected);
    // Every line of a mark carries its colour: blue for crosses and frames, magenta for boxes.
    for (const Drawn& d : drawn)
      EXPECT_EQ(d.colour, c.colour);
  }
}

TEST_F(MarksTest, EachEraserRemovesOnlyItsKind) {
  const std::vector<std::string> kinds = {"croix", "cadre", "boite", "borne"};
  const auto drawAll = [] {
    affCarte({Value("cadre"), 50, 50, 9});
    affCarte({Value("croix"), 50, 50});
    affCarte({Value("boite"), 10, 10, 30, 30});
    // The rect entry draws on the axes it is given and tags its four lines with its last argument,
    // so this box counts as a borne mark.
    affCarte({Value("rect"), app::state().H.at("axe"), 1, 1, 5, 5, Value::row({1, 0, 1}), Value("borne")});
    // Lines that only look like marks.
    axe()->addLine({1, 2}, {1, 2}, blue, Value("Croix"));
    axe()->addLine({1, 2}, {1, 2}, blue, Value(1.0));
    axe()->addLine({1, 2}, {1, 2}, blue, Value("bornes"));
  };
  // Lines each kind leaves after drawAll: two for the cross, four for each of the others.
  const std::map<std::string, std::size_t> full = {{"croix", 2}, {"cadre", 4}, {"boite", 4}, {"borne", 4}};
  const std::map<std::string, std::string> erasers = {{"effaceCroix", "croix"},
                                                      {"effaceCadre", "cadre"},
                                                      {"effaceBoite", "boite"},
                                                      {"effaceBornes", "borne"}};
  for (const auto& [eraser, kind] : erasers) {
    SCOPED_TRACE(eraser);
    // Clearing also removes the image, which is put back so the test can show that the eraser
    // leaves it.
    axe()->clear();
    axe()->addImage(app::state().IMG);
    drawAll();
    const std::size_t before = axe()->children().size();
    affCarte({Value(eraser)});
    for (const std::string& k : kinds)
      EXPECT_EQ(lines(k).size(), k == kind ? 0u : full.at(k)) << k;
    // The children drop by exactly that kind's count, so the look-alike lines and the image stay.
    EXPECT_EQ(axe()->children().size(), before - full.at(kind));
    EXPECT_EQ(images().size(), 1u);
    // Erasing again finds nothing and is no error.
    rt::ConsoleCapture console;
    affCarte({Value(eraser)});
    EXPECT_EQ(console.text(), "");
  }
}

TEST_F(MarksTest, RectOnOtherAxesIsOutOfTheErasersReach) {
  const Value other = app::state().H.at("axeSerie");
  affCarte({Value("rect"), other, 1, 2, 3, 4, Value::row({1, 0, 1}), Value("boite")});
  affCarte({Value("effaceBoite")});
  auto* serie = rt::objectAs<rt::Axes>(other.handle());
  // The series axes still hold the four sides, from corners (1, 2) to (3, 4), after effaceBoite.
  EXPECT_EQ(segments(lines("boite", serie)),
            (std::vector<Segment>{{1, 1, 2, 4}, {1, 3, 2, 2}, {1, 3, 4, 4}, {3, 3, 2, 4}}));
}

TEST_F(MarksTest, ErrorsStayInsideTheEntry) {
  struct Case {
    const char* name;
    rt::Args call;
    int resultsAsked;
    const char* console;  // what the entry prints
    std::size_t crosses;  // cross lines left of the one drawn before the call
  };
  const Case cases[] = {
      {"a number first does nothing", {Value(3.0), Value("croix")}, 0, "", 2},
      {"a name that is no function", {Value("croixx")}, 0, "No function named 'croixx'.\n", 2},
      {"a missing argument is noticed after the erase",
       {Value("croix"), 5},
       0,
       "Too few arguments in the call to 'affCarte/croix': argument 2 is missing.\n",
       0},
      {"too many inputs are refused before anything",
       {Value("croix"), 1, 2, 3},
       0,
       "Run-time Error: File: affCarte/croix Line: 91 Column: 1 The function \"affCarte/croix\" was called "
       "with "
       "more than the declared number of inputs (2).\n",
       2},
      {"a result asked is refused first",
       {Value("effaceCroix"), 1},
       1,
       "Run-time Error: File: affCarte/effaceCroix Line: 102 Column: 1 The function \"affCarte/effaceCroix\" "
       "was "
       "called with more than the declared number of outputs (0).\n",
       2},
      {"a frame with its size missing draws no frame",
       {Value("cadre"), 1, 2},
       0,
       "Too few arguments in the call to 'affCarte/cadre': argument 3 is missing.\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first draws a cross at (60, 40), which replaces the one left by the case before,
    // so two cross lines stand before the call.
    affCarte({Value("croix"), 60, 40});
    rt::ConsoleCapture console;
    // The entry catches its own errors and prints them, so no case throws.
    EXPECT_NO_THROW(affCarte(c.call, c.resultsAsked));
    EXPECT_EQ(console.text(), c.console);
    // Only the croix call missing an argument erases first and leaves no cross; every other case
    // keeps both lines.
    EXPECT_EQ(lines("croix").size(), c.crosses);
    // No case leaves a frame, not even the cadre call without its size.
    EXPECT_EQ(lines("cadre").size(), 0u);
  }
  // The service module has no open branch: a call without arguments reaches the caller.
  EXPECT_THROW(rt::callByName("affCarte", {}, 0), rt::RuntimeError);
}

}  // namespace
