// The image description of a TIFF file replaced in place: nothing else of the file changes, and a
// failure leaves the file as it was.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "runtime/Value.h"
#include "runtime/tiffDescription.h"
#include "support/tiffFiles.h"

namespace {

using testing_support::fileBytes;
using testing_support::greyColourMap;
using testing_support::patternPage;
using testing_support::readTiff;
using testing_support::TiffPage;
using testing_support::writeFileBytes;
using testing_support::writeTiff;

const std::string latin1Resolution = "R\xe9solution";  // "Résolution" in Latin-1, 10 bytes

// Each test gets a fresh QTemporaryDir. path() names a file inside it, and folderContent() lists
// its entries without . and .., so the tests can catch temporary files left behind.
class TiffDescriptionTest : public testing::Test {
 protected:
  std::string path(const char* name) const { return QDir(folder_.path()).filePath(name).toStdString(); }
  QStringList folderContent() const {
    return QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  QTemporaryDir folder_;
};

// At one bit per sample a 13-pixel row needs 13 bits, rounded up to 2 bytes, so 5 rows take the 10
// bytes of rows.
TiffPage bilevelPage() {
  // 13 pixels wide: the last byte of each row is only partly used.
  TiffPage page;
  page.width = 13;
  page.height = 5;
  page.bitsPerSample = 1;
  page.photometric = PHOTOMETRIC_MINISWHITE;
  page.compression = COMPRESSION_PACKBITS;
  page.rows = {0xf0, 0x08, 0x0f, 0x00, 0xaa, 0x50, 0xff, 0xf8, 0x81, 0x08};
  page.software = "scanner 1.0";
  return page;
}

// The cases differ in compression, photometric type and extra tags or pages. After the rewrite,
// readTiff must return every page as it was written, with only the first page's description
// changed.
TEST_F(TiffDescriptionTest, OnlyTheFirstDescriptionChanges) {
  TiffPage indexed = patternPage(7, 6, 1);
  indexed.photometric = PHOTOMETRIC_PALETTE;
  indexed.compression = COMPRESSION_LZW;
  indexed.colourMap = greyColourMap(8);
  TiffPage second = patternPage(4, 3, 2);
  second.description = "second image";
  TiffPage described = patternPage(9, 2, 3);
  described.compression = COMPRESSION_ADOBE_DEFLATE;
  described.description = latin1Resolution + " 1";
  struct Case {
    const char* name;
    std::vector<TiffPage> pages;
  };
  const Case cases[] = {
      {"bilevel image, PackBits, another tag", {bilevelPage()}},
      {"indexed colour with its colour map, LZW, and a second image", {indexed, second}},
      {"grey image, Deflate, with a description already", {described}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same name, so the folder check expects a single entry after each one.
    const std::string file = path("map.tif");
    writeTiff(file, c.pages);
    rt::rewriteImageDescription(file, "Résolution 2.5");
    std::vector<TiffPage> expected = c.pages;
    // The text passed in is UTF-8, but é fits in Latin-1, so the stored bytes take the one-byte
    // form in latin1Resolution, while readImageDescription gives UTF-8 back.
    expected[0].description = latin1Resolution + " 2.5";
    EXPECT_EQ(readTiff(file), expected);
    EXPECT_EQ(rt::readImageDescription(file), "Résolution 2.5");
    EXPECT_EQ(folderContent(), QStringList{"map.tif"});  // no temporary file left behind
  }
}

// Rewriting through a symbolic link must change the file it points to and keep link.tif a link,
// rather than replacing it with a regular file.
TEST_F(TiffDescriptionTest, ThroughALinkTheLinkedFileChanges) {
  writeTiff(path("map.tif"), {patternPage(5, 4, 7)});
  ASSERT_TRUE(QFile::link(QString::fromStdString(path("map.tif")), QString::fromStdString(path("link.tif"))));
  rt::rewriteImageDescription(path("link.tif"), "Résolution 4");
  EXPECT_TRUE(QFileInfo(QString::fromStdString(path("link.tif"))).isSymLink());
  EXPECT_EQ(rt::readImageDescription(path("map.tif")), "Résolution 4");
  EXPECT_EQ(folderContent(), (QStringList{"link.tif", "map.tif"}));
}

// Stored bytes in Latin-1 or in UTF-8 read back as the same UTF-8 text, and the case named none
// expects nullopt.
TEST_F(TiffDescriptionTest, DescriptionsReadAsUtf8) {
  struct Case {
    const char* name;
    std::string stored;  // bytes in the file
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"Latin-1", latin1Resolution + " 3", "Résolution 3"},
      {"UTF-8", "Résolution 3", "Résolution 3"},
      {"ASCII", "scanned map", "scanned map"},
      {"none", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffPage page = patternPage(3, 3, 4);
    page.description = c.stored;
    writeTiff(path("read.tif"), {page});
    const std::optional<std::string> read = rt::readImageDescription(path("read.tif"));
    EXPECT_EQ(read, c.read);
    // Only the Résolution cases start with R. QString counts é as one character when it was
    // decoded from UTF-8, so the first ten characters match the whole word.
    if (read && read->starts_with("R")) {  // the accented letter is one character
      EXPECT_EQ(QString::fromStdString(*read).left(10), QString::fromUtf8("Résolution"));
    }
  }
}

// A character outside Latin-1 makes the description stored as UTF-8, so the raw bytes readTiff
// returns equal the input.
TEST_F(TiffDescriptionTest, CharactersBeyondLatin1AreWrittenInUtf8) {
  writeTiff(path("map.tif"), {patternPage(2, 2, 5)});
  rt::rewriteImageDescription(path("map.tif"), "Résolution 2 \xe2\x89\x88");  // ends with U+2248
  EXPECT_EQ(readTiff(path("map.tif"))[0].description, "Résolution 2 \xe2\x89\x88");
}

// Each bad input must make both the rewrite and the read throw RuntimeError, create nothing in the
// folder, and leave an existing file's bytes unchanged.
TEST_F(TiffDescriptionTest, FailuresLeaveTheFileAsItWas) {
  std::string truncated;
  {
    writeTiff(path("whole.tif"), {patternPage(8, 8, 6)});
    truncated = fileBytes(path("whole.tif")).substr(0, 8);  // the header alone, its directory cut off
    // whole.tif is removed so that the folder listings below see only bad.tif.
    QDir(folder_.path()).remove("whole.tif");
  }
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
  };
  const Case cases[] = {
      {"no such file", std::nullopt},
      {"a text file", std::string("1,5\n2,7\n")},
      {"a TIFF cut after its header", truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("bad.tif");
    // Removing the file first keeps each case apart from what the previous case wrote, so the no
    // such file case really has no file.
    QDir(folder_.path()).remove("bad.tif");
    if (c.content) writeFileBytes(file, *c.content);
    const QStringList before = folderContent();
    EXPECT_THROW(rt::rewriteImageDescription(file, "Résolution 2"), rt::RuntimeError);
    EXPECT_THROW(rt::readImageDescription(file), rt::RuntimeError);
    EXPECT_EQ(folderContent(), before);
    if (c.content) {
      EXPECT_EQ(fileBytes(file), *c.content);
    }
  }
}

}  // namespace
