#include "runtime/windows.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUiLoader>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/axes.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/workerWait.h"

namespace rt {

namespace {

// The number of modal waits begun so far: a wait's rank among them tells the innermost one.
std::uint64_t waitsBegun = 0;

struct Wait {
  QEventLoop loop;
  int outcome = waitCancelled;
  bool ended = false;
  std::uint64_t rank = 0;

  void end(int result) {
    if (ended) return;
    ended = true;
    outcome = result;
    loop.quit();
  }
};

// What the runtime keeps for each program window.
struct WindowRecord {
  QPointer<QWidget> window;
  std::string module;  // empty for an adopted window
  Record handles;
  Value userData;
  std::string character;
  QPointF point;
  std::string selection = "normal";
  std::vector<Wait*> waits;            // innermost last
  std::vector<QEventLoop*> dataWaits;  // waits for UserData
};

std::vector<std::unique_ptr<WindowRecord>>& records() {
  static std::vector<std::unique_ptr<WindowRecord>> all;
  return all;
}

std::vector<QEventLoop*>& allClosedWaits() {
  static std::vector<QEventLoop*> loops;
  return loops;
}

QString& layoutFolder() {
  static QString folder = QStringLiteral(MORVALIS_LAYOUT_DIR);
  return folder;
}

WindowRecord* recordOf(const QWidget* window) {
  for (auto& r : records())
    if (r->window == window) return r.get();
  return nullptr;
}

WindowRecord& requireRecord(const QWidget* window) {
  WindowRecord* r = recordOf(window);
  if (r == nullptr) throw RuntimeError("Invalid window handle.");
  return *r;
}

bool hasOpenWait(const WindowRecord& r) {
  return std::any_of(r.waits.begin(), r.waits.end(), [](const Wait* w) { return !w->ended; });
}

// Ends everything that waits on a window that is going away.
void endWaits(WindowRecord& r) {
  for (Wait* w : r.waits)
    w->end(waitCancelled);
  for (QEventLoop* loop : r.dataWaits)
    loop->quit();
}

void forget(const QWidget* window) {
  auto& all = records();
  // A destroyed window's pointer is already null when its destroyed signal runs.
  const auto gone = [&](const auto& r) { return r->window == window || r->window.isNull(); };
  for (auto& r : all)
    if (gone(r)) endWaits(*r);
  all.erase(std::remove_if(all.begin(), all.end(), gone), all.end());
  if (all.empty())
    for (QEventLoop* loop : allClosedWaits())
      loop->quit();
}

WindowRecord& addRecord(QWidget* window, const std::string& module) {
  auto record = std::make_unique<WindowRecord>();
  record->window = window;
  record->module = module;
  WindowRecord& ref = *record;
  records().push_back(std::move(record));
  QObject::connect(window, &QObject::destroyed, [window] { forget(window); });
  return ref;
}

// The window of the innermost modal wait that has not ended, or nullptr.
QWidget* innermostWaitingWindow() {
  QWidget* window = nullptr;
  std::uint64_t rank = 0;
  for (const auto& r : records())
    for (const Wait* w : r->waits)
      if (!w->ended && w->rank > rank && !r->window.isNull()) {
        rank = w->rank;
        window = r->window;
      }
  return window;
}

// Calls a callback of a window's module by name, as a layout binding does. Errors the module's entry
// does not catch (no such module) go to the console: nothing raised here may reach the event loop.
void dispatch(QWidget* window, const std::string& callback, Handle source) {
  const WindowRecord* r = recordOf(window);
  if (r == nullptr || callback.empty()) return;
  const std::string module = r->module;
  const Args args{Value(callback), Value(source), Value(), Value(r->handles)};
  const std::uint64_t begunBefore = waitsBegun;
  try {
    CurrentModuleScope outside(nullptr);
    callByName(module, args, 0);
  } catch (const std::exception& e) {
    printLine(e.what());
  }
  // A command that waited on a dialog of its own, chosen while another dialog waited, has ended: the
  // windows it opened cover that other dialog, which still waits with what the user typed. It comes
  // back to the front, to be answered.
  if (waitsBegun == begunBefore) return;
  if (QWidget* waiting = innermostWaitingWindow()) {
    waiting->show();
    waiting->raise();
    waiting->activateWindow();
  }
}

std::string propertyText(const QObject* object, const char* name) {
  return object->property(name).toString().toStdString();
}

// Tags are the object names the file gave; Qt's own helper objects and layouts carry none of ours.
bool isTagged(const QObject* object) {
  const QString name = object->objectName();
  return !name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
         qobject_cast<const QLayout*>(object) == nullptr;
}

// Presses on controls belong to the controls; the window hears presses on its background and axes.
bool isControl(const QObject* object) {
  return qobject_cast<const QAbstractButton*>(object) || qobject_cast<const QLineEdit*>(object) ||
         qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSlider*>(object) ||
         qobject_cast<const QMenuBar*>(object) || qobject_cast<const QMenu*>(object) ||
         (object->parent() && qobject_cast<const QAbstractItemView*>(object->parent()));
}

// The character of a key as the window reports it: arrows as the codes 28 to 31, Enter as 13, Esc as 27,
// and "" for a key without a character (Shift alone, F1, ...).
std::string keyCharacter(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Left:
      return "\x1c";
    case Qt::Key_Right:
      return "\x1d";
    case Qt::Key_Up:
      return "\x1e";
    case Qt::Key_Down:
      return "\x1f";
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return "\r";
    case Qt::Key_Escape:
      return "\x1b";
    default:
      break;
  }
  const QString text = key.text();
  return text.isEmpty() ? std::string() : text.left(1).toStdString();
}

class WindowEvents : public QObject {
 public:
  explicit WindowEvents(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (isMouse(event->type()) && !isOwnWidget(watched)) return false;
    switch (event->type()) {
      case QEvent::KeyPress:
        // Keys typed into a control stay there; the window hears the ones no control took.
        return watched == window_ && keyPress(static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (isControl(watched) || !firstDelivery(event)) return false;
        mouse(static_cast<QMouseEvent*>(event), true);
        fire("WindowButtonDownFcn");
        return false;
      case QEvent::MouseMove:
        if (!firstDelivery(event)) return false;
        mouse(static_cast<QMouseEvent*>(event), false);
        fire("WindowButtonMotionFcn");
        return false;
      case QEvent::MouseButtonRelease:
        if (isControl(watched) || !firstDelivery(event)) return false;
        mouse(static_cast<QMouseEvent*>(event), false);
        fire("WindowButtonUpFcn");
        return false;
      case QEvent::Resize:
        if (watched == window_) fire("ResizeFcn");
        return false;
      case QEvent::Show:
        if (watched == window_ && !placed_) {
          placed_ = true;
          placeFirstShow();
        }
        return false;
      case QEvent::Close:
        if (watched != window_) return false;
        closeRequest(event);
        return true;
      default:
        return false;
    }
  }

 private:
  bool keyPress(QKeyEvent* key) {
    if (WindowRecord* r = recordOf(window_)) r->character = keyCharacter(*key);
    fire("KeyPressFcn");
    return isDialogEscape(key);
  }

  static bool isMouse(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
  }

  // Menus that pop up and tool tips are windows of their own, though children of this one: the
  // window hears the pointer only over what it shows itself.
  bool isOwnWidget(const QObject* watched) const {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && widget->window() == window_;
  }

  // A mouse event that no child accepted is delivered again to each parent as a new event object;
  // the window hears it once. Copies share their type, time stamp and screen position.
  bool firstDelivery(const QEvent* event) {
    const auto* m = static_cast<const QMouseEvent*>(event);
    const MouseStamp stamp{event->type(), m->timestamp(), m->globalPosition()};
    if (stamp == lastMouse_) return false;
    lastMouse_ = stamp;
    return true;
  }

  // A dialog must not hide itself on Esc behind the program's back: the key is the window's own.
  bool isDialogEscape(const QKeyEvent* key) const {
    return key->key() == Qt::Key_Escape && qobject_cast<QDialog*>(window_.data()) != nullptr;
  }

  void mouse(const QMouseEvent* event, bool press) {
    WindowRecord* r = recordOf(window_);
    if (r == nullptr) return;
    // Measured in the drawing area, where the axes are placed, with the origin at its bottom-left. The
    // widget under the pointer need not lie inside the area (the menu bar does not): go through the
    // screen position.
    QWidget* area = figureArea(window_);
    const QPointF inArea = area->mapFromGlobal(event->globalPosition());
    // Pixel rows count upwards from 0 at the bottom row.
    r->point = QPointF(inArea.x(), area->height() - 1 - inArea.y());
    if (!press) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (event->type() == QEvent::MouseButtonDblClick)
      r->selection = "open";
    else if (event->button() == Qt::RightButton || (mods & Qt::ControlModifier))
      r->selection = "alt";
    else if (event->button() == Qt::MiddleButton || (mods & Qt::ShiftModifier))
      r->selection = "extend";
    else
      r->selection = "normal";
  }

  // A window the code did not place opens centred over the program window the user works in; the
  // first window of the program is left where the window manager puts it.
  void placeFirstShow() {
    if (window_->testAttribute(Qt::WA_Moved)) return;
    const std::vector<QWidget*> windows = programWindows();
    QWidget* owner = QApplication::activeWindow();
    if (owner == nullptr || owner == window_ || recordOf(owner) == nullptr)
      owner = windows.empty() || windows.front() == window_ ? nullptr : windows.front();
    if (owner != nullptr) placeOver(window_, owner);
  }

  void closeRequest(QEvent* event) {
    event->ignore();
    const std::string callback = propertyText(window_, "CloseRequestFcn");
    if (!callback.empty()) {
      dispatch(window_, callback, handleOf(window_));
      return;
    }
    // No handler of its own: the close box ends a wait as Cancel, otherwise it closes the window.
    WindowRecord* r = recordOf(window_);
    if (r != nullptr && !r->waits.empty()) {
      resumeWait(window_, waitCancelled);
      return;
    }
    deleteWindow(window_);
  }

  void fire(const char* property) {
    if (window_.isNull()) return;
    dispatch(window_, propertyText(window_, property), handleOf(window_));
  }

  struct MouseStamp {
    QEvent::Type type = QEvent::None;
    quint64 time = 0;
    QPointF where;
    friend bool operator==(const MouseStamp&, const MouseStamp&) = default;
  };

  QPointer<QWidget> window_;
  MouseStamp lastMouse_;
  bool placed_ = false;
};

// An edit field ends an edit on Enter and again when it loses focus afterwards: one edit is one
// callback. Leaving the field runs the callback only when its text was typed into since the last one.
class EditEnd : public QObject {
 public:
  explicit EditEnd(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

  bool shouldCall() {
    const bool leaving = leaving_;
    leaving_ = false;
    return !leaving || edit_->isModified();
  }
  void called() { edit_->setModified(false); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The field's own focus-out handler, which runs next, is what signals the end of the edit; a key or
    // the focus coming back means that whatever ends the edit next is not that leaving.
    if (event->type() == QEvent::FocusOut)
      leaving_ = true;
    else if (event->type() == QEvent::FocusIn || event->type() == QEvent::KeyPress)
      leaving_ = false;
    return false;
  }

 private:
  QLineEdit* edit_;
  bool leaving_ = false;
};

void bindControl(QWidget* window, QObject* object) {
  const std::string callback = propertyText(object, "callback");
  if (callback.empty()) return;
  QPointer<QWidget> w(window);
  auto call = [w, object, callback] {
    if (!w.isNull()) dispatch(w, callback, handleOf(object));
  };
  if (auto* action = qobject_cast<QAction*>(object))
    QObject::connect(action, &QAction::triggered, window, [action, call](bool checked) {
      if (action->isCheckable()) action->setChecked(!checked);
      call();
    });
  else if (auto* button = qobject_cast<QAbstractButton*>(object))
    QObject::connect(button, &QAbstractButton::clicked, window, call);
  else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
    auto* end = new EditEnd(edit);  // owned by the field
    QPointer<QLineEdit> field(edit);
    QObject::connect(edit, &QLineEdit::editingFinished, window, [end, field, call] {
      if (!end->shouldCall()) return;
      call();
      if (!field.isNull()) end->called();
    });
  } else if (auto* combo = qobject_cast<QComboBox*>(object))
    QObject::connect(combo, &QComboBox::activated, window, call);
  else if (auto* list = qobject_cast<QAbstractItemView*>(object))
    QObject::connect(list, &QAbstractItemView::clicked, window, call);
  else if (auto* slider = qobject_cast<QAbstractSlider*>(object))
    QObject::connect(slider, &QAbstractSlider::valueChanged, window, call);
  else if (auto* menu = qobject_cast<QMenu*>(object))
    QObject::connect(menu, &QMenu::aboutToShow, window, call);
}

bool needsPointerTracking(const QWidget* window) {
  return !propertyText(window, "WindowButtonMotionFcn").empty();
}

void bindWindow(QWidget* window) {
  auto* events = new WindowEvents(window);  // owned by the window
  const bool track = needsPointerTracking(window);
  window->installEventFilter(events);
  if (track) window->setMouseTracking(true);
  for (QWidget* child : window->findChildren<QWidget*>()) {
    child->installEventFilter(events);
    if (track) child->setMouseTracking(true);
  }
  bindControl(window, window);
  for (QObject* child : window->findChildren<QObject*>())
    bindControl(window, child);
}

class Loader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    if (className == QLatin1String("Axes")) {
      auto* axes = new Axes(parent);  // owned by its parent widget
      axes->setObjectName(name);
      return axes;
    }
    return QUiLoader::createWidget(className, parent, name);
  }
};

}  // namespace

QString layoutDirectory() {
  return layoutFolder();
}

void setLayoutDirectory(const QString& folder) {
  layoutFolder() = folder;
}

QWidget* findWindow(const std::string& module) {
  for (auto& r : records())
    if (r->module == module && !r->window.isNull()) return r->window;
  return nullptr;
}

QWidget* openLayout(const std::string& module) {
  if (QWidget* open = findWindow(module)) return open;
  const QString path =
      QDir(layoutDirectory()).filePath(QString::fromStdString(module) + QStringLiteral(".ui"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw RuntimeError("Cannot open the layout file \"" + path.toStdString() + "\" of the window " + module +
                       ".");
  Loader loader;
  QWidget* window = loader.load(&file, nullptr);
  if (window == nullptr)
    throw RuntimeError("Cannot read the layout file \"" + path.toStdString() +
                       "\": " + loader.errorString().toStdString());
  window->setObjectName(QString::fromStdString(module));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  addRecord(window, module);
  bindWindow(window);
  return window;
}

void placeOver(QWidget* window, const QWidget* owner) {
  if (window == nullptr || owner == nullptr) return;
  // A window with a layout grows to its minimum size when shown.
  QSize size = window->size();
  if (window->layout() != nullptr) size = size.expandedTo(window->minimumSizeHint());
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(owner->frameGeometry().center());
  // Kept on the owner's screen, title bar included, when the window is smaller than the screen.
  if (const QScreen* screen = owner->screen()) {
    const QRect room = screen->availableGeometry();
    frame.moveLeft(
        std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
  }
  window->move(frame.topLeft());
}

namespace {

// What the window manager's frame adds to a window's size. A window is framed only some time after it
// is shown: until then its frame is taken to be that of the program's shown windows.
QSize frameExtra(const QWidget* window) {
  const QSize own = window->frameGeometry().size() - window->geometry().size();
  if (window->isVisible() && !own.isNull()) return own;
  for (const QWidget* other : programWindows())
    if (other != window && other->isVisible())
      return other->frameGeometry().size() - other->geometry().size();
  return {0, 0};
}

// Where the frame's top-left corner goes for a window in the top-right corner of its screen.
std::optional<QPoint> topRightCorner(const QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  QSize size = window->size();
  if (window->layout() != nullptr) size = size.expandedTo(window->minimumSizeHint());
  const QSize frame = frameExtra(window);
  const QRect room = screen->availableGeometry();
  // A window wider than the room keeps its left edge, and its title bar, on the screen.
  return QPoint(std::max(room.left(), room.right() + 1 - (size.width() + frame.width())), room.top());
}

}  // namespace

void moveToTopRight(QWidget* window) {
  if (window == nullptr) return;
  auto corner = topRightCorner(window);
  if (!corner) return;
  // move() places the frame's top-left corner and marks the window as moved by the code. A window just
  // shown is not framed yet: the move would place the window itself where its frame should go and leave
  // the title bar above the screen. Its frame will be that of the program's framed windows.
  const bool framed = window->frameGeometry().size() != window->geometry().size();
  if (window->isVisible() && !framed)
    for (const QWidget* other : programWindows())
      if (other != window && other->isVisible() && other->frameGeometry() != other->geometry()) {
        *corner += other->geometry().topLeft() - other->frameGeometry().topLeft();
        break;
      }
  window->move(*corner);
}

void keepAbove(QWidget* window, QWidget* owner) {
  if (window == nullptr || owner == nullptr || window == owner) return;
  // A window manager keeps a transient window above its parent, and Qt declares a window transient only
  // when it is of a dialog's kind.
  if (window->windowType() == Qt::Window) window->setWindowFlags(window->windowFlags() | Qt::Dialog);
  window->winId();
  owner->winId();
  window->windowHandle()->setTransientParent(owner->windowHandle());
}

void adoptWindow(QWidget* window) {
  if (recordOf(window) == nullptr) addRecord(window, std::string());
}

std::vector<QWidget*> programWindows() {
  std::vector<QWidget*> out;
  for (auto& r : records())
    if (!r->window.isNull()) out.push_back(r->window);
  return out;
}

Record makeHandles(QWidget* window) {
  Record handles;
  handles.set(window->objectName().toStdString(), handleOf(window));
  for (QObject* child : window->findChildren<QObject*>())
    if (isTagged(child)) handles.set(child->objectName().toStdString(), handleOf(child));
  return handles;
}

void storeHandles(QWidget* window, const Record& handles) {
  requireRecord(window).handles = handles;
}

Record storedHandles(QWidget* window) {
  return requireRecord(window).handles;
}

Value userData(QWidget* window) {
  return requireRecord(window).userData;
}

void setUserData(QWidget* window, const Value& value) {
  WindowRecord& r = requireRecord(window);
  r.userData = value;
  for (QEventLoop* loop : r.dataWaits)
    loop->quit();
}

std::string currentCharacter(QWidget* window) {
  return requireRecord(window).character;
}

QPointF currentPoint(QWidget* window) {
  return requireRecord(window).point;
}

std::string selectionType(QWidget* window) {
  return requireRecord(window).selection;
}

void deleteWindow(QWidget* window) {
  if (window == nullptr) return;
  window->hide();
  forget(window);
  window->deleteLater();
}

int waitOn(QWidget* window) {
  WindowRecord* r = recordOf(window);
  if (r == nullptr) return waitCancelled;
  Wait wait;
  wait.rank = ++waitsBegun;
  r->waits.push_back(&wait);
  wait.loop.exec();
  // The window may be gone: find its record again rather than keep a pointer into a vector.
  if (WindowRecord* still = recordOf(window)) std::erase(still->waits, &wait);
  return wait.outcome;
}

void resumeWait(QWidget* window, int outcome) {
  WindowRecord* r = recordOf(window);
  if (r == nullptr) return;
  for (auto it = r->waits.rbegin(); it != r->waits.rend(); ++it) {
    if (!(*it)->ended) {
      (*it)->end(outcome);
      return;
    }
  }
}

bool isWaitedOn(QWidget* window) {
  const WindowRecord* r = recordOf(window);
  return r != nullptr && hasOpenWait(*r);
}

bool waitForUserData(QWidget* window) {
  WindowRecord* r = recordOf(window);
  if (r == nullptr) return false;
  QPointer<QWidget> guard(window);
  QEventLoop loop;
  r->dataWaits.push_back(&loop);
  loop.exec();
  WindowRecord* still = guard.isNull() ? nullptr : recordOf(window);
  if (still == nullptr) return false;
  std::erase(still->dataWaits, &loop);
  return true;
}

bool anyWaitRunning() {
  return workerWaitRunning() || std::any_of(records().begin(), records().end(), [](const auto& r) {
           return !r->dataWaits.empty() || hasOpenWait(*r);
         });
}

void waitUntilAllWindowsClosed() {
  if (programWindows().empty()) return;
  QEventLoop loop;
  allClosedWaits().push_back(&loop);
  loop.exec();
  std::erase(allClosedWaits(), &loop);
}

}  // namespace rt
