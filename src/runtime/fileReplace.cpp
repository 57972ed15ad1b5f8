#include "runtime/fileReplace.h"

#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"

namespace rt {

namespace {

// Why an existing path cannot be written over, in the system's words; "" when it can.
std::string refusalOf(const QFileInfo& info) {
  if (!info.exists()) return "";
  if (info.isDir()) return systemReason(EISDIR);
  if (!info.isFile() || !info.isWritable()) return systemReason(EACCES);
  return "";
}

// Writes `text` to the file opened as `openPath` in `mode`; errors name the file as `path`.
void writeBytes(const std::string& openPath, const std::string& path, std::string_view text,
                const char* mode) {
  std::FILE* file = std::fopen(openPath.c_str(), mode);
  if (file == nullptr) throw RuntimeError(cannotWriteText(path, systemReason(errno)));
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int writeError = errno;
  if (std::fclose(file) != 0) throw RuntimeError(cannotWriteText(path, systemReason(errno)));
  if (!written) throw RuntimeError(cannotWriteText(path, systemReason(writeError)));
}

}  // namespace

void replaceFile(const std::string& path,
                 const std::function<void(const std::string& temporaryPath)>& write) {
  QFileInfo info(QString::fromStdString(path));
  if (const std::string refusal = refusalOf(info); !refusal.empty())
    throw RuntimeError(cannotWriteText(path, refusal));
  // Through a link, the file it names is replaced and the link stays.
  if (info.isSymLink()) info = QFileInfo(info.canonicalFilePath());
  const std::string target = info.absoluteFilePath().toStdString();
  QTemporaryFile temporary(info.absoluteFilePath() + QStringLiteral(".XXXXXX"));
  if (!temporary.open()) throw RuntimeError(cannotWriteText(path, temporary.errorString().toStdString()));
  temporary.close();  // the file stays until the object goes, for `write` to open by name
  const std::string temporaryPath = temporary.fileName().toStdString();
  write(temporaryPath);
  // The replaced file keeps its permissions; a new one gets the usual ones, not the private ones of a
  // temporary file.
  temporary.setPermissions(info.exists() ? info.permissions()
                                         : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                               QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
  // rename() replaces the target in one step within a folder.
  if (std::rename(temporaryPath.c_str(), target.c_str()) != 0)
    throw RuntimeError(cannotWriteText(path, systemReason(errno)));
  temporary.setAutoRemove(false);
}

void replaceTextFile(const std::string& path, std::string_view text) {
  replaceFile(path, [&](const std::string& temporary) { writeBytes(temporary, path, text, "wb"); });
}

void writeTextFile(const std::string& path, std::string_view text, bool create) {
  writeBytes(path, path, text, create ? "wb" : "ab");
}

}  // namespace rt
