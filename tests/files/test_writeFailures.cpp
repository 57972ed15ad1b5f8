// Every writer that replaces a file, under each way a write can fail: a folder that may not be written,
// a folder that is gone, a full file system and a file-size limit. Each gives a clear error and leaves
// the old file byte for byte as it was, with no temporary file beside it.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "estimation_window/figEstim.h"
#include "files/curveFiles.h"
#include "main/AppState.h"
#include "main/preferences.h"
#include "runtime/console.h"
#include "runtime/handles.h"
#include "runtime/imageFiles.h"
#include "runtime/modules.h"
#include "runtime/printEps.h"
#include "runtime/tiffDescription.h"
#include "runtime/windows.h"
#include "support/fixtures.h"
#include "support/mainWindowFixture.h"
#include "support/scriptedDialogs.h"
#include "support/tiffFiles.h"

namespace {

namespace fs = std::filesystem;

// A writer of the program, its file name, and the old file it replaces.
struct Writer {
  const char* name;
  const char* fileName;
  std::function<void(const std::string& path)> write;
  // The old file, written before the failure is set up (any bytes, unless the writer reads it first).
  std::function<void(const std::string& path)> writeOld;
};

void writeOldText(const std::string& path) {
  testing_support::writeFileBytes(path, std::string(3000, 'o') + "\nthe file as it was\n");
}

// A random map large enough that none of its files fits in the little room the tests leave.
const rt::Image8& noise() {
  static const rt::Image8 img = fixtures::randomImage(300, 400, 0.5, 5);
  return img;
}

// The preferences are written to the current folder and a failure is said on the console: both are
// brought to the form of the other writers.
void savePrefsIn(const std::string& path) {
  std::error_code ignored;
  const fs::path previous = fs::current_path(ignored);
  // A folder that is gone cannot be entered: the current one is then the one that is gone.
  fs::current_path(fs::path(path).parent_path(), ignored);
  app::state().PATH = std::string(4000, 'p');  // more than the room left
  rt::ConsoleCapture console;
  app::savePrefs();
  if (!previous.empty()) fs::current_path(previous, ignored);
  if (!console.text().empty()) throw rt::RuntimeError(console.text());
}

// The estimation window's report as its Save item writes it, the window opened on a box counting when
// it is not open; the item says a failure on the console.
void saveReport(const std::string& path) {
  app::AppState& s = app::state();
  if (rt::findWindow("figEstim") == nullptr) {
    if (rt::modules().find("figEstim") == nullptr) estimation_window::registerFigEstim();
    s.RESOLUTION = 1;
    s.PREF = app::Preferences{};
    s.PREF->estimFunc = 0;
    s.ATTR = app::Attr{};
    s.ATTR->select = app::Selection{1, 64, 1, 64, std::nullopt, std::nullopt};
    s.ANALYSE = 9;
    s.DATAFILE = std::string(3000, 'd') + ".tif";  // more than the room left
    const Eigen::VectorXd fx = Eigen::VectorXd::LinSpaced(40, 1, 40);
    const Eigen::VectorXd fy = fx.array().pow(-1.7) * 5000;
    estimation_window::openNormalised(fx, fy, fx, fy / fy(0), fy(0));
  }
  testing_support::ScriptedDialogsScope dialogs;
  const fs::path file(path);
  dialogs->answerSave(rt::FileChoice{file.parent_path().string() + "/", file.filename().string(), 1});
  rt::ConsoleCapture console;
  rt::callByName("figEstim",
                 {rt::Value("mnuSave_Callback"), s.HESTIM.at("mnuSave"), rt::Value(), rt::Value(s.HESTIM)},
                 0);
  if (console.text().empty()) return;
  // The user learns it from an error box naming the file, not only from the console.
  const auto& shown = dialogs->shown();
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const testing_support::Shown& box) {
    return box.kind == "error" && box.message.find(path) != std::string::npos;
  })) << console.text();
  throw rt::RuntimeError(console.text());
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> table = {
      {"bilevel TIFF", "map.tif",
       [](const std::string& p) { rt::writeBilevelTiff(p, noise(), rt::resolutionDescription(2)); },
       writeOldText},
      {"resolution rewrite", "map.tif",
       [](const std::string& p) { rt::rewriteImageDescription(p, rt::resolutionDescription(3)); },
       // The rewrite reads the file first: the old file is an image.
       [](const std::string& p) { rt::writeBilevelTiff(p, noise(), rt::resolutionDescription(1)); }},
      {"series table", "series.txt",
       [](const std::string& p) { files::saveCourbe(p, rt::Matrix::Constant(2000, 2, 0.125)); },
       writeOldText},
      {"preferences", app::preferencesFileName, savePrefsIn, writeOldText},
      {"estimation report", "report.txt", saveReport, writeOldText},
      {"EPS picture", "window.eps",
       [](const std::string& p) {
         QLabel window(QString(200, QChar('w')));
         window.resize(600, 400);
         rt::printEps(&window, p);
       },
       writeOldText},
  };
  return table;
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Root writes into any folder: its overriding of file permissions is put aside for this thread while
// the object lives, so that a folder without write permission refuses root too.
class NoPermissionOverride {
 public:
  NoPermissionOverride() {
    if (::geteuid() != 0) return;
    header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~NoPermissionOverride() {
    if (active_) ::syscall(SYS_capset, &header_, saved_);
  }
  NoPermissionOverride(const NoPermissionOverride&) = delete;
  NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;
  bool works() const { return ::geteuid() != 0 || active_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

// No file of this process grows past `bytes` while the object lives; a write past it fails (EFBIG), as
// on a disk that is full, instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

// The main window is open: the estimation window's report needs it.
class WriteFailureTest : public MainWindowTest {
 protected:
  // Runs `body` for every writer, with a folder made afresh that holds the writer's old file.
  void forEachWriter(
      const std::function<void(const Writer&, const fs::path& folder, const std::string& path)>& body) {
    for (const Writer& w : writers()) {
      SCOPED_TRACE(w.name);
      const fs::path folder = fs::path(root_.path().toStdString()) / "folder";
      fs::create_directories(folder);
      const std::string path = (folder / w.fileName).string();
      w.writeOld(path);
      body(w, folder, path);
      fs::permissions(folder, fs::perms::owner_all);
      fs::remove_all(folder);
    }
  }

  // Runs every writer after `prepare` has set up the failure in its folder; checks that the folder holds
  // exactly what it held before, the old file byte for byte.
  void expectEveryWriterRefused(const std::function<void(const fs::path& folder)>& prepare,
                                const std::function<void(const Writer&, const std::string& path)>& attempt) {
    forEachWriter([&](const Writer& w, const fs::path& folder, const std::string& path) {
      prepare(folder);
      const std::string old = testing_support::fileBytes(path);
      const std::set<std::string> before = namesIn(folder);
      attempt(w, path);
      EXPECT_EQ(testing_support::fileBytes(path), old);
      EXPECT_EQ(namesIn(folder), before);
    });
  }

  // The error names the file in double quotes (the preferences have their own fixed text); `reason`, when
  // given, is the system's reason that ends the text.
  static void expectError(const Writer& w, const std::string& path, const std::string& reason = "") {
    try {
      w.write(path);
      ADD_FAILURE() << "the write did not fail";
    } catch (const rt::RuntimeError& e) {
      std::string text = e.what();
      if (std::string(w.name) == "preferences") {
        EXPECT_EQ(text, "Impossible to save preferences !\n");
        return;
      }
      if (text.ends_with('\n')) text.pop_back();  // a console line
      EXPECT_NE(text.find("\"" + path + "\""), std::string::npos) << text;
      if (!reason.empty()) {
        EXPECT_TRUE(text.ends_with("\": " + reason)) << text;
      }
    }
  }

  // The reason of a writer through libtiff whose bytes the system did not all take, which libtiff says in
  // its own words ("Error writing TIFF header"); "" for the others, which give the system's.
  static std::string bytesNotTaken(const Writer& w) {
    return std::string(w.name) == "bilevel TIFF" ? "not all of the file could be written" : "";
  }

  QTemporaryDir root_;
};

// Where nothing fails, every writer replaces the old file: the failures below are the write's own.
TEST_F(WriteFailureTest, EachWriterReplacesTheOldFileWhenNothingFails) {
  forEachWriter([](const Writer& w, const fs::path& folder, const std::string& path) {
    const std::string old = testing_support::fileBytes(path);
    EXPECT_NO_THROW(w.write(path));
    EXPECT_NE(testing_support::fileBytes(path), old);
    EXPECT_EQ(namesIn(folder), std::set<std::string>{w.fileName});
  });
}

TEST_F(WriteFailureTest, AFolderThatMayNotBeWrittenKeepsTheOldFile) {
  expectEveryWriterRefused(
      [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); },
      [](const Writer& w, const std::string& path) {
        NoPermissionOverride asUser;
        ASSERT_TRUE(asUser.works());
        expectError(w, path);
      });
}

TEST_F(WriteFailureTest, AFolderThatIsGoneGetsNoFile) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const fs::path gone = fs::path(root_.path().toStdString()) / "gone";
    fs::create_directories(gone);
    const fs::path previous = fs::current_path();
    // The preferences go to the current folder: it is removed while current.
    fs::current_path(gone);
    fs::remove(gone);
    const std::string path = (gone / w.fileName).string();
    expectError(w, path, "No such file or directory");
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(gone));
  }
}

TEST_F(WriteFailureTest, AFileSizeLimitReachedMidWriteKeepsTheOldFile) {
  expectEveryWriterRefused([](const fs::path&) {},
                           [](const Writer& w, const std::string& path) {
                             FileSizeLimit limit(1024);
                             expectError(w, path, bytesNotTaken(w));
                           });
}

TEST_F(WriteFailureTest, AFullFileSystemKeepsTheOldFile) {
  const fs::path mountPoint = fs::path(root_.path().toStdString()) / "small";
  fs::create_directories(mountPoint);
  if (::mount("morvalis-test", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (not root, or no mount rights)";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.name);
    const std::string path = (mountPoint / w.fileName).string();
    w.writeOld(path);
    // Whatever room is left is taken, to the last block.
    const std::string filler = (mountPoint / "filler").string();
    {
      std::FILE* f = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      const std::string block(4096, 'f');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
    }
    const std::string old = testing_support::fileBytes(path);
    const std::set<std::string> before = namesIn(mountPoint);
    expectError(w, path, bytesNotTaken(w));
    EXPECT_EQ(testing_support::fileBytes(path), old);
    EXPECT_EQ(namesIn(mountPoint), before);
    fs::remove(filler);
    fs::remove(path);
  }
}

}  // namespace
