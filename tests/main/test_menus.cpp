/*
 * Tests the main window's menu operations afficheMenu, menuAffichage and affMenu on a
 * MainWindowTest fixture, reaching items through the tag record app::state().H. Before a table
 * case runs, every tagged item is set all shown or all hidden. Because a case runs under both
 * presets, an item the operation leaves alone passes only as 'K'. Other tests check that items
 * shown together have their own Alt keys, and that a record missing a tag stops afficheMenu part
 * way with a console message. Calls by name through figMainG are checked to report wrong argument
 * counts with the declared line.
 */
#include <map>
#include <string>
#include <vector>

#include "main/menus.h"
#include "runtime/modules.h"
#include "support/mainWindowFixture.h"
#include "support/menuKeys.h"

namespace {

using MenusTest = MainWindowTest;

// Every tag the three operations touch, plus the two menus they never change.
const std::vector<const char*> allTags = {
    "mnuFichier",     "mnuHelp",        "mnuAnalyse",       "mnuSelection",    "mnuAffichage",
    "mnuSave",        "mnuPropriete",   "mnuConvGauss",     "mnuDilatation",   "mnuCorrelation",
    "mnuRadiale",     "mnuBoxCounting", "mnuMultiFractale", "mnuLacune",       "mnuAgregat",
    "mnuReseau",      "mnuDilat",       "mnuBox",           "mnuSaveBord",     "mnuImgSource",
    "mnuAffichDilat", "mnuCourbeConv",  "mnuAffichEtend",   "mnuAffichCourbe", "mnuAffichX",
    "mnuAffichY",     "mnuAffichBoite", "mnuAffCouv"};

// Gives every tag in allTags the same visibility, so a later check can tell which items an
// operation changed. The parameter t is not used.
void setAll(const MenusTest& t, bool shown) {
  for (const char* tag : allTags)
    rt::setVisible(rt::taggedObject(app::state().H, tag), shown);
  (void)t;
}

// 'S' shown, 'H' hidden, 'K' keeps its state.
using Expectation = std::map<std::string, char>;

// For 'K' the item must still match the preset: shown after a true preset and hidden after a false
// one. An item that the operation set both times fails one of the two runs.
void expectMenus(const Expectation& expected, bool preset) {
  for (const auto& [tag, want] : expected) {
    SCOPED_TRACE(tag);
    const bool shown = rt::isVisible(rt::taggedObject(app::state().H, tag));
    EXPECT_EQ(shown, want == 'K' ? preset : want == 'S');
  }
}

// Flattens rows of tags into one map. A tag listed in a later row takes that row's state, because
// operator[] overwrites the earlier entry.
Expectation fromColumn(const std::vector<std::pair<std::vector<const char*>, char>>& rows) {
  Expectation e;
  for (const auto& [tags, state] : rows)
    for (const char* tag : tags)
      e[tag] = state;
  return e;
}

TEST_F(MenusTest, AfficheMenuForTheFourDocumentStates) {
  struct Case {
    int affType;
    int dataType;
    Expectation expected;
    // When saveLabel is null, the mnuSave label must still read "before".
    const char* saveLabel;  // nullptr: keeps
  };
  const std::vector<const char*> sevenDisplay = {"mnuImgSource",   "mnuAffichDilat",  "mnuCourbeConv",
                                                 "mnuAffichEtend", "mnuAffichCourbe", "mnuAffichBoite",
                                                 "mnuAffCouv"};
  const std::vector<const char*> firstFour = {"mnuDilatation", "mnuCorrelation", "mnuRadiale",
                                              "mnuBoxCounting"};
  const std::vector<const char*> imageOnly = {"mnuMultiFractale", "mnuLacune", "mnuAgregat", "mnuReseau"};
  const std::vector<const char*> results = {"mnuDilat", "mnuBox", "mnuSaveBord"};
  const std::vector<const char*> keptAlways = {"mnuFichier", "mnuHelp"};
  // The signal items go with the display items: only a curve convolution shows them.
  const std::vector<const char*> signalItems = {"mnuAffichX", "mnuAffichY"};
  // Each case is a display type and a data type. In {0, 0} every document menu is hidden and the
  // display items keep their state. In {2, 4} mnuPropriete is left as it was while mnuAffichage is
  // hidden.
  const Case cases[] = {
      {0, 0,
       fromColumn(
           {{{"mnuAnalyse", "mnuSelection", "mnuSave", "mnuPropriete", "mnuAffichage", "mnuConvGauss"}, 'H'},
            {firstFour, 'H'},
            {imageOnly, 'H'},
            {results, 'H'},
            {keptAlways, 'K'},
            {sevenDisplay, 'K'},
            {signalItems, 'K'}}),
       nullptr},
      {1, 1,
       fromColumn({{{"mnuAnalyse", "mnuSave", "mnuPropriete", "mnuAffichage", "mnuConvGauss"}, 'S'},
                   {{"mnuSelection"}, 'H'},
                   {firstFour, 'S'},
                   {imageOnly, 'H'},
                   {results, 'H'},
                   {keptAlways, 'K'},
                   {sevenDisplay, 'H'},
                   {signalItems, 'H'}}),
       "&Save image..."},
      {1, 2,
       fromColumn({{{"mnuAnalyse", "mnuSelection", "mnuSave", "mnuPropriete", "mnuAffichage"}, 'S'},
                   {{"mnuConvGauss"}, 'H'},
                   {firstFour, 'S'},
                   {imageOnly, 'S'},
                   {results, 'H'},
                   {keptAlways, 'K'},
                   {sevenDisplay, 'H'},
                   {signalItems, 'H'}}),
       "&Save image..."},
      {2, 4,
       fromColumn({{{"mnuAnalyse", "mnuSave", "mnuConvGauss"}, 'S'},
                   {{"mnuSelection", "mnuAffichage"}, 'H'},
                   {{"mnuPropriete"}, 'K'},
                   {firstFour, 'H'},
                   {imageOnly, 'H'},
                   {results, 'H'},
                   {keptAlways, 'K'},
                   {sevenDisplay, 'K'},
                   {signalItems, 'K'}}),
       "&Save curves..."},
      // An image view of another kind of document: convolution and selection.
      {1, 4,
       fromColumn(
           {{{"mnuAnalyse", "mnuSave", "mnuPropriete", "mnuAffichage", "mnuConvGauss", "mnuSelection"}, 'S'},
            {firstFour, 'H'},
            {imageOnly, 'H'},
            {results, 'H'},
            {keptAlways, 'K'},
            {sevenDisplay, 'H'},
            {signalItems, 'H'}}),
       "&Save image..."},
  };
  for (const Case& c : cases) {
    // Each case runs twice, after all items were shown and after all were hidden, to tell set
    // states from kept ones.
    for (bool preset : {true, false}) {
      SCOPED_TRACE(std::to_string(c.affType) + "," + std::to_string(c.dataType) +
                   (preset ? " shown" : " hidden"));
      setAll(*this, preset);
      // A known label is set first, so a case that leaves the Save label alone can be told from
      // one that sets it.
      rt::setLabel(item("mnuSave"), "before");
      app::afficheMenu(c.affType, c.dataType, app::state().H);
      expectMenus(c.expected, preset);
      EXPECT_EQ(rt::label(item("mnuSave")), c.saveLabel ? c.saveLabel : "before");
    }
  }
}

// The fixture's starting window shows only File and Help among these menus.
TEST_F(MenusTest, LaunchShowsTheMenusOfNoDocument) {
  for (const char* tag :
       {"mnuAnalyse", "mnuSelection", "mnuSave", "mnuPropriete", "mnuAffichage", "mnuReseau"})
    EXPECT_FALSE(visible(tag)) << tag;
  EXPECT_TRUE(visible("mnuFichier"));
  EXPECT_TRUE(visible("mnuHelp"));
}

TEST_F(MenusTest, MenuAffichageForEveryAnalysisCode) {
  // The seven analysis items, then X and Y, then whether the curve item ends checked.
  struct Case {
    int analyse;
    // Letter i gives the expected state of seven[i] below, in the same order.
    const char* seven;  // ImgSource AffichDilat CourbeConv AffichEtend AffichCourbe AffichBoite AffCouv
    char x, y;
    bool checked;
  };
  // Codes 2 and 5 are not in the table. For example, code 9 shows only the last two of the seven,
  // mnuAffichBoite and mnuAffCouv, and code 4 alone also shows X and Y.
  const Case cases[] = {
      {0, "HHHHHHH", 'H', 'H', false},  {1, "HHHHHHH", 'H', 'H', false}, {3, "HHSSSHH", 'H', 'H', true},
      {4, "HHSSSHH", 'S', 'S', true},   {6, "SSHHHHH", 'H', 'H', false}, {7, "SHHSHHH", 'H', 'H', false},
      {8, "HHHHHHH", 'H', 'H', false},  {9, "HHHHHSS", 'H', 'H', false}, {10, "SSHHHHH", 'H', 'H', false},
      {11, "HHHHHHH", 'H', 'H', false},
  };
  const char* seven[] = {"mnuImgSource",    "mnuAffichDilat", "mnuCourbeConv", "mnuAffichEtend",
                         "mnuAffichCourbe", "mnuAffichBoite", "mnuAffCouv"};
  for (const Case& c : cases) {
    for (bool preset : {true, false}) {
      SCOPED_TRACE(std::to_string(c.analyse) + (preset ? " shown" : " hidden"));
      setAll(*this, preset);
      // The check is cleared first, so a true 'checked' means menuAffichage set it.
      rt::setChecked(item("mnuAffichCourbe"), false);
      app::menuAffichage(c.analyse);
      EXPECT_TRUE(visible("mnuAffichage"));
      // mnuAffichage itself is shown for every code in the table.
      for (int i = 0; i < 7; ++i)
        EXPECT_EQ(visible(seven[i]), c.seven[i] == 'S') << seven[i];
      EXPECT_EQ(visible("mnuAffichX"), c.x == 'S');
      EXPECT_EQ(visible("mnuAffichY"), c.y == 'S');
      EXPECT_EQ(rt::isChecked(item("mnuAffichCourbe")), c.checked);
    }
  }
}

// In every state of the main window, the items shown in one menu have keys of their own.
TEST_F(MenusTest, ItemsShownTogetherHaveKeysOfTheirOwn) {
  struct Document {
    int affich, datatype;
  };
  // Four document states times analysis codes 0 to 11 make 48 menu states. ANALYSE is stored
  // before afficheMenu, since the key check runs on the full window state.
  for (const Document d : {Document{0, 0}, Document{1, 1}, Document{1, 2}, Document{2, 4}}) {
    for (int analyse = 0; analyse <= 11; ++analyse) {
      SCOPED_TRACE(std::to_string(d.datatype) + " " + std::to_string(analyse));
      app::state().ANALYSE = analyse;
      app::afficheMenu(d.affich, d.datatype, app::state().H);
      app::menuAffichage(analyse);
      // sharedMenuKeys returns one entry per clash. An empty vector means no menu shows two items
      // with the same key.
      EXPECT_EQ(testing_support::sharedMenuKeys(window_, true), std::vector<std::string>{});
    }
  }
}

// Closing a curve convolution takes its signal items away: without the analysis they have nothing to show.
TEST_F(MenusTest, CurveConvolutionThenCloseHidesTheSignalItems) {
  // Code 4 shows the curve item checked along with X and Y. Code 0 then hides them.
  app::menuAffichage(4);
  app::menuAffichage(0);
  EXPECT_FALSE(visible("mnuAffichX"));
  EXPECT_FALSE(visible("mnuAffichY"));
  EXPECT_TRUE(visible("mnuAffichage"));
  EXPECT_FALSE(visible("mnuCourbeConv"));
  EXPECT_TRUE(rt::isChecked(item("mnuAffichCourbe")));  // the check is never cleared here
}

// affMenu("off") always hides File, Analyse and Help. Selection is hidden only for data type 2,
// and Affichage and Dilat only for analysis 6. For example, {1, 6} keeps Selection shown but hides
// Affichage and Dilat. mnuBox stays shown, and "on" shows all six back in every case.
TEST_F(MenusTest, AffMenuAroundPointPicking) {
  struct Case {
    int dataType;
    int analyse;
    bool selectionFollows;
    bool displayFollows;
  };
  const Case cases[] = {{2, 0, true, false},
                        {2, 9, true, false},
                        {2, 6, true, true},
                        {1, 6, false, true},
                        {4, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataType) + "/" + std::to_string(c.analyse));
    app::state().DATATYPE = c.dataType;
    app::state().ANALYSE = c.analyse;
    setAll(*this, true);
    app::affMenu("off");
    for (const char* tag : {"mnuFichier", "mnuAnalyse", "mnuHelp"})
      EXPECT_FALSE(visible(tag)) << tag;
    EXPECT_EQ(visible("mnuSelection"), !c.selectionFollows);
    EXPECT_EQ(visible("mnuAffichage"), !c.displayFollows);
    EXPECT_EQ(visible("mnuDilat"), !c.displayFollows);
    EXPECT_TRUE(visible("mnuBox"));
    app::affMenu("on");
    for (const char* tag :
         {"mnuFichier", "mnuAnalyse", "mnuHelp", "mnuSelection", "mnuAffichage", "mnuDilat"})
      EXPECT_TRUE(visible(tag)) << tag;
  }
}

TEST_F(MenusTest, MissingTagStopsAtThatItem) {
  // A record with only three of the tags, so afficheMenu meets a missing tag part way.
  rt::Record partial;
  for (const char* tag : {"mnuDilat", "mnuBox", "mnuSaveBord"})
    partial.set(tag, app::state().H.at(tag));
  setAll(*this, true);
  rt::ConsoleCapture console;
  // The first argument names the operation, the rest are its arguments, and the final 0 is the
  // number of results asked.
  rt::callByName("figMainG", {rt::Value("afficheMenu"), rt::Value(0.0), rt::Value(0.0), rt::Value(partial)},
                 0);
  EXPECT_EQ(console.text(), "The window has no control or menu tagged 'mnuAffichage'.\n");
  EXPECT_FALSE(visible("mnuSaveBord"));  // changed before the missing tag
  EXPECT_TRUE(visible("mnuAffichage"));
}

// Each wrong call prints one Run-time Error line naming module/operation, the declared line and
// the declared count that was exceeded.
TEST_F(MenusTest, OperationCountErrorsThroughFigMainG) {
  rt::ConsoleCapture console;
  rt::callByName("figMainG", {rt::Value("resizeCarte"), rt::Value(app::state().H)}, 1);
  rt::callByName("figMainG", {rt::Value("bloque"), rt::Value(1.0), rt::Value(2.0)}, 0);
  rt::callByName("figMainG", {rt::Value("menuAffichage"), rt::Value(1.0), rt::Value(2.0)}, 1);
  EXPECT_EQ(
      console.text(),
      "Run-time Error: File: figMainG/resizeCarte Line: 26 Column: 1 The function \"figMainG/resizeCarte\" "
      "was "
      "called with more than the declared number of outputs (0).\n"
      "Run-time Error: File: figMainG/bloque Line: 111 Column: 1 The function \"figMainG/bloque\" was called "
      "with more than the declared number of inputs (1).\n"
      "Run-time Error: File: figMainG/menuAffichage Line: 351 Column: 1 The function "
      "\"figMainG/menuAffichage\" was called with more than the declared number of outputs (0).\n");
  // A first argument that is not text names no operation, and the call gives no results.
  EXPECT_TRUE(rt::callByName("figMainG", {rt::Value(3.0), rt::Value("zoomIn")}, 0).empty());
}

}  // namespace
