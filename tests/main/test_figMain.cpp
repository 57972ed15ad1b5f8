#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "estimation_window/figEstim.h"
#include "multifractal/figEstimMulti.h"
#include "runtime/axes.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/standInModule.h"

namespace {

using FigMainTest = MainWindowTest;

TEST_F(FigMainTest, LaunchSetsTheStartState) {
  const app::AppState& s = app::state();
  EXPECT_EQ(s.AFFICH, 0);
  EXPECT_EQ(s.ANALYSE, 0);
  EXPECT_EQ(s.BLOQUE, 0);
  EXPECT_EQ(s.DATATYPE, 0);
  ASSERT_TRUE(s.SEL_POS.has_value());
  EXPECT_EQ(s.SEL_POS->buttonDown, 0);
  EXPECT_EQ(s.SEL_POS->rect, rt::Handle{});
  EXPECT_EQ(s.ZOOM_AUTO, 1);
  EXPECT_EQ(s.VERSION, "2.4.1.1");
  ASSERT_TRUE(s.PREF.has_value());
  EXPECT_EQ(s.PREF->estimFunc, 1);
  EXPECT_EQ(s.PATH, QDir::currentPath().toStdString());
  EXPECT_EQ(s.H, rt::storedHandles(window_));
  EXPECT_EQ(rt::objectOf(s.H.at("figMain").handle()), window_);
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(FigMainTest, LaunchPrintsTheVersionAndReusesTheWindow) {
  rt::ConsoleCapture console;
  const rt::Results r = rt::callByName("figMain", {}, 1);
  EXPECT_EQ(console.text().substr(0, 17), "Morvalis 2.4.1.1\n");
  EXPECT_EQ(rt::objectOf(r.at(0).handle()), window_);
  EXPECT_EQ(rt::programWindows().size(), 1u);
  EXPECT_TRUE(rt::callByName("figMain", {rt::Value(2.0)}, 1).empty());
}

// The pointer crossing the menu bar and an open menu: the menu bar lies outside the drawing area and
// a menu is a window of its own, so neither may be measured as a child of the area.
TEST_F(FigMainTest, ThePointerOverTheMenusIsMeasuredInTheDrawingArea) {
  auto* bar = qobject_cast<QWidget*>(item("menuBar"));
  auto* file = qobject_cast<QMenu*>(item("mnuFichier"));
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(file, nullptr);
  QWidget* area = rt::figureArea(window_);
  const auto moveOver = [](QWidget* widget, QPoint local) {
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(widget->mapToGlobal(local)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
  };
  const QPoint onFile(10, bar->height() / 2);
  moveOver(bar, onFile);
  const QPoint inArea = area->mapFromGlobal(bar->mapToGlobal(onFile));
  EXPECT_EQ(rt::currentPoint(window_), QPointF(inArea.x(), area->height() - 1 - inArea.y()));

  // A menu that has popped up is not the window: moving over it leaves the window's pointer alone.
  file->popup(bar->mapToGlobal(QPoint(0, bar->height())));
  moveOver(file, QPoint(5, 5));
  EXPECT_EQ(rt::currentPoint(window_), QPointF(inArea.x(), area->height() - 1 - inArea.y()));
  file->hide();
}

// The shell's dialogs open centred over the main window, wherever it stands, not at a screen corner.
TEST_F(FigMainTest, ShellDialogsOpenCentredOverTheMainWindow) {
  window_->setGeometry(60, 40, 660, 500);  // inside the 800 x 600 screen of the offscreen tests
  QApplication::setActiveWindow(window_);
  app::state().IMGAFF = rt::Image8::Zero(40, 50);  // the coordinates dialog shows the image's size
  app::state().SELECT = app::Selection{1, 50, 1, 40, {}, {}};
  struct Case {
    const char* action;
    const char* dialog;
    bool waits;
  };
  const Case cases[] = {{"mnuPref", "figPref", false},
                        {"mnuAbout", "figAbout", false},
                        {"mnuPropriete", "figProp", true},
                        {"mnuCoord", "figSelect", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    QPoint centre;
    const auto look = [&] {
      QWidget* dialog = rt::findWindow(c.dialog);
      ASSERT_NE(dialog, nullptr);
      centre = dialog->frameGeometry().center();
      dialog->close();
    };
    if (c.waits) QTimer::singleShot(0, look);
    qobject_cast<QAction*>(item(c.action))->trigger();
    if (!c.waits) look();
    const QPoint expected = window_->frameGeometry().center();
    // Within the frame margins, which are not known before a window is first shown.
    EXPECT_LE((centre - expected).manhattanLength(), 8) << centre.x() << "," << centre.y();
  }
}

TEST_F(FigMainTest, CloseWithoutAnalysisDeletesTheWindowWithoutAQuestion) {
  testing_support::ScriptedDialogsScope dialogs;
  rt::ConsoleCapture console;
  window_->close();
  EXPECT_EQ(rt::findWindow("figMain"), nullptr);
  EXPECT_TRUE(dialogs->shown().empty());
  // The preferences were written on the way out.
  QFile ini(QDir(folder_.path()).filePath("Morvalis.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_EQ(ini.readAll().toStdString(), *app::state().PATH + "\n1\n");
}

TEST_F(FigMainTest, QuitActsAsTheCloseBox) {
  rt::ConsoleCapture console;
  qobject_cast<QAction*>(item("mnuQuitter"))->trigger();
  EXPECT_EQ(rt::findWindow("figMain"), nullptr);
}

TEST_F(FigMainTest, CloseIsRefusedWhilePickingOrWaiting) {
  app::state().BLOQUE = 1;
  window_->close();
  EXPECT_EQ(rt::findWindow("figMain"), window_);
  app::state().BLOQUE = 0;

  // A command waiting in a dialog (here: a wait for the pick answer) keeps the window alive.
  QTimer::singleShot(0, [&] {
    window_->close();
    EXPECT_EQ(rt::findWindow("figMain"), window_);
    rt::setUserData(window_, rt::Value(1.0));
  });
  EXPECT_TRUE(rt::waitForUserData(window_));
  window_->close();
  EXPECT_EQ(rt::findWindow("figMain"), nullptr);
}

TEST_F(FigMainTest, CloseWithAnAnalysisAsksAndClosesItsEstimationWindow) {
  std::vector<std::string> done;
  testing_support::StandInModule estim("figEstim", estimation_window::registerFigEstim);
  testing_support::StandInModule multi("figEstimMulti", multifractal::registerFigEstimMulti);
  for (auto [m, name] : {std::pair{&estim, "figEstim"}, std::pair{&multi, "figEstimMulti"}}) {
    m->module().addLocal("done", 0, 0, 1, [&done, name](const rt::Args&, int) {
      done.push_back(name);
      return rt::Results{};
    });
  }
  struct Case {
    int analyse;
    const char* answer;
    bool closes;
    const char* estimation;
  };
  const Case cases[] = {{9, "No", false, nullptr},
                        {9, "Yes", true, "figEstim"},
                        {8, "Yes", true, "figEstimMulti"},
                        {6, "", true, "figEstim"}};  // the box closed without an answer goes on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.analyse) + " " + c.answer);
    done.clear();
    rt::ConsoleCapture console;
    QWidget* w = rt::findWindow("figMain");
    if (w == nullptr) {
      app::launchMainWindow();
      w = rt::findWindow("figMain");
    }
    app::state().ANALYSE = c.analyse;
    testing_support::ScriptedDialogsScope dialogs;
    dialogs->answerQuestion(c.answer);
    w->close();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_EQ(dialogs->shown()[0].message, "Do you want to close current analyse ?");
    EXPECT_EQ(dialogs->shown()[0].title, "Closing");
    EXPECT_EQ(dialogs->shown()[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(dialogs->shown()[0].defaultButton, "Yes");
    EXPECT_EQ(rt::findWindow("figMain") == nullptr, c.closes);
    EXPECT_EQ(done, c.estimation ? std::vector<std::string>{c.estimation} : std::vector<std::string>{});
    EXPECT_EQ(app::state().ANALYSE, c.analyse);  // closing the window does not close the analysis
  }
}

TEST_F(FigMainTest, CloseCommandWithoutAnalysisChangesNothing) {
  testing_support::ScriptedDialogsScope dialogs;
  rt::ConsoleCapture console;
  qobject_cast<QAction*>(item("mnuFermer"))->trigger();
  EXPECT_EQ(console.text(), "");
  EXPECT_EQ(rt::findWindow("figMain"), window_);
}

}  // namespace

TEST(StandInModule, TheRealModuleComesBackAfterTheTest) {
  app::registerModules();
  {
    const testing_support::StandInModule standIn("figEstim", estimation_window::registerFigEstim);
    EXPECT_EQ(rt::modules().find("figEstim")->findLocal("estim"), nullptr);
  }
  EXPECT_NE(rt::modules().find("figEstim")->findLocal("estim"), nullptr);
}
