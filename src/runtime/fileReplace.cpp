#include "runtime/fileReplace.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

#include "runtime/Value.h"

namespace rt {

void replaceFile(const std::string& path,
                 const std::function<void(const std::string& temporaryPath)>& write) {
  QFileInfo info(QString::fromStdString(path));
  const std::string cannotWrite = "Cannot write the file \"" + path + "\".";
  if (info.exists() && (!info.isFile() || !info.isWritable())) throw RuntimeError(cannotWrite);
  // Through a link, the file it names is replaced and the link stays.
  if (info.isSymLink()) info = QFileInfo(info.canonicalFilePath());
  const std::string target = info.absoluteFilePath().toStdString();
  QTemporaryFile temporary(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
  if (!temporary.open()) throw RuntimeError(cannotWrite);
  temporary.close();  // the file stays until the object goes, for `write` to open by name
  const std::string temporaryPath = temporary.fileName().toStdString();
  write(temporaryPath);
  // The replaced file keeps its permissions; a new one gets the usual ones, not the private ones of a
  // temporary file.
  temporary.setPermissions(info.exists() ? info.permissions()
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
  // rename() replaces the target in one step within a folder.
  if (std::rename(temporaryPath.c_str(), target.c_str()) != 0) throw RuntimeError(cannotWrite);
  temporary.setAutoRemove(false);
}

}  // namespace rt
