// windows.h — windows made from layout files, their handles record, window data and waits.
//
// A window module's window is made from layouts/<module>.ui. Object names in the file are the tags;
// the top-level widget's tag is the module name. A control names its callback in the dynamic property
// `callback`; the top-level widget names its window events in the dynamic properties KeyPressFcn,
// ResizeFcn, WindowButtonDownFcn, WindowButtonMotionFcn, WindowButtonUpFcn and CloseRequestFcn. Each
// binding calls the module's entry by name with (callback name, source handle, empty event, handles).
// A check mark on a menu item belongs to the code: choosing a checkable item bound to a callback leaves
// its mark as it was, for the callback to set. Radio buttons and check boxes toggle as the user clicks.
#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// The folder holding the layout files (tests may point it elsewhere).
QString layoutDirectory();
void setLayoutDirectory(const QString& folder);

// Opens the window of a module from its layout file, or returns the open one (one instance per layout).
// A missing or unreadable layout raises a RuntimeError. The window is not shown: callers show it.
QWidget* openLayout(const std::string& module);

// The open window of a module, or nullptr.
QWidget* findWindow(const std::string& module);

// Every window of the program that has not been closed, in the order they were opened.
std::vector<QWidget*> programWindows();

// Moves a window so that it is centred over another one, on that window's screen. A window made from a
// layout and not moved by the code is placed so over the active program window when first shown.
void placeOver(QWidget* window, const QWidget* owner);

// Moves a window, frame included, into the top-right corner of the room its screen leaves for windows.
// The window then counts as placed by the code: its first show does not centre it.
void moveToTopRight(QWidget* window);

// Keeps a window above another one (its owner) while both are shown, as a tool window over its main
// window; neither owns the other.
void keepAbove(QWidget* window, QWidget* owner);

// Counts a window that was not made from a layout among the program's windows.
void adoptWindow(QWidget* window);

// A record with one field per tag (controls, menu items, axes and the window itself) holding handles.
Record makeHandles(QWidget* window);

// The handles record stored with a window (empty record when none was stored).
void storeHandles(QWidget* window, const Record& handles);
Record storedHandles(QWidget* window);

// The data a window keeps for the code: its UserData and what the last input event left.
Value userData(QWidget* window);
// Stores UserData; ends every wait for this window's UserData, even when the value is equal.
void setUserData(QWidget* window, const Value& value);
// The last key's character ("" for a key without one).
std::string currentCharacter(QWidget* window);
// The pointer at the last input event, in window pixels, origin at the bottom-left corner.
QPointF currentPoint(QWidget* window);
// "normal", "alt" (right button or Ctrl+left), "extend" (middle or Shift+left) or "open" (double click).
std::string selectionType(QWidget* window);

// Closes a window for good: ends its waits, removes it from the program's windows and deletes it.
void deleteWindow(QWidget* window);

// The outcomes of a modal wait.
constexpr int waitConfirmed = 0;
constexpr int waitCancelled = 1;

// Runs the events of every window until resumeWait(window, outcome) or until the window is closed or
// destroyed (outcome waitCancelled). Each wait keeps its own outcome, so nested waits never mix answers.
int waitOn(QWidget* window);
// Ends the innermost wait on a window with an outcome; does nothing when nothing waits on it.
void resumeWait(QWidget* window, int outcome);
bool isWaitedOn(QWidget* window);

// Runs the events until the window's UserData is stored or the window is destroyed; false in that case.
bool waitForUserData(QWidget* window);

// True while any modal wait or wait for UserData runs, on any window, or a job runs on the worker.
bool anyWaitRunning();

// Runs the events until every program window has been closed.
void waitUntilAllWindowsClosed();

}  // namespace rt
