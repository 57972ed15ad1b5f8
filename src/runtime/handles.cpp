/*
 * Gives each QObject one integer handle on first request. The id is kept both as a dynamic
 * property on the object, so that later requests return the same id, and in a process-wide table
 * of guarded pointers, from which the object's destroyed signal erases it.
 */
#include "runtime/handles.h"

#include <QPointer>
#include <QVariant>
#include <unordered_map>

namespace rt {

namespace {

const char* const handleProperty = "morvalisHandle";

// Only ever incremented, so the first handle is 1 and no id comes back after its object is gone.
std::int64_t lastId = 0;

std::unordered_map<std::int64_t, QPointer<QObject>>& table() {
  static std::unordered_map<std::int64_t, QPointer<QObject>> objects;
  return objects;
}

}  // namespace

Handle newHandleId() {
  return Handle{++lastId};
}

Handle handleOf(QObject* object) {
  if (object == nullptr) return Handle{};
  const QVariant known = object->property(handleProperty);
  if (known.isValid()) return Handle{known.toLongLong()};
  const Handle h = newHandleId();
  object->setProperty(handleProperty, QVariant::fromValue<qlonglong>(h.id));
  table()[h.id] = object;
  QObject::connect(object, &QObject::destroyed, [id = h.id] { table().erase(id); });
  return h;
}

QObject* objectOf(Handle handle) {
  const auto it = table().find(handle.id);
  return it == table().end() ? nullptr : it->second.data();
}

}  // namespace rt
