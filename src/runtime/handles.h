// handles.h — stable integer handles for windows, controls and graphics objects.
//
// A handle stays valid while its object lives; a deleted object's handle is never reused, so a stale
// handle tests as invalid instead of reaching another object. 0 and negative values mean "none".
#pragma once

#include <QObject>

#include "runtime/Value.h"

namespace rt {

// The handle of an object, given on first request.
Handle handleOf(QObject* object);

// The object behind a handle, or nullptr when there is none or it was deleted.
QObject* objectOf(Handle handle);

template <typename T>
T* objectAs(Handle handle) {
  return qobject_cast<T*>(objectOf(handle));
}

inline bool isValid(Handle handle) {
  return objectOf(handle) != nullptr;
}

// A new handle for an object that is not a QObject (graphics items keep their own table).
Handle newHandleId();

}  // namespace rt
