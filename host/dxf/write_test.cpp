// Saving: nothing but the new layer, the new texts, $HANDSEED and the layer
// count change, written the way the file's version expects; new strings in
// the file's encoding; the save itself atomic.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/tags.h"
#include "tests/support/whole_file.h"

namespace {

using dxftest::PlainTag;
using Tags = std::vector<PlainTag>;
constexpr double kPi = 3.14159265358979323846;

// Each label holds its text, the text's point, the alignment point and the rotation in radians.
// The first one comes out as groups 10/20 = 47500.0/3000.0, 11/21 = 47500.0/4500.0 and 50 = 90.0.
// The second has an odd angle and fractions, so it shows that turning radians back into degrees
// yields the short "-76.631".
const std::vector<dxftest::Label> kLabels = {
    {"No.2+7.500", 47500, 3000, 47500, 4500, kPi / 2},
    {"No.4+15.000", 93989.605, 6983.544, 93642.773, 8442.895, -76.631 * kPi / 180},
};

// The saved bytes together with their tag-by-tag difference from the input, so that a test can
// check what was added as well as what was left alone.
struct Saved {
  std::string output;
  dxftest::Insertions insertions;
};

// Loads bytes, adds the labels on layer 測点 and writes the drawing back.
Saved labelled(const std::string& bytes, const std::vector<dxftest::Label>& labels = kLabels,
               const std::string& layer = "測点") {
  // Declared before the drawing, so it is destroyed after it. Both must still exist when writeDxf
  // runs, as it takes the two together.
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(bytes, "in.dxf", database, diagnostics);
  // The ASSERT macros need a function returning void, so a failed load is recorded here and an
  // empty result returned in place of a null dereference.
  EXPECT_NE(drawing, nullptr) << diagnostics.error;
  if (drawing == nullptr) return {};
  dxftest::addLabels(database, layer, labels);
  Saved saved;
  saved.output = host::dxf::writeDxf(*drawing, database);
  saved.insertions = dxftest::diffTags(bytes, saved.output);
  return saved;
}

// Has neither $HANDLING nor $HANDSEED, so a drawing built from it gets new records without group
// 5.
const Tags kR12Header = {{0, "SECTION"},      {2, "HEADER"},   {9, "$ACADVER"}, {1, "AC1009"},
                         {9, "$DWGCODEPAGE"}, {3, "ANSI_932"}, {0, "ENDSEC"}};
// One layer, named 0. Its count is padded to six characters, so a test can tell whether the
// rewritten count keeps its width.
const Tags kR12Tables = {{0, "SECTION"}, {2, "TABLES"},     {0, "TABLE"},  {2, "LAYER"},
                         {70, "     1"}, {0, "LAYER"},      {2, "0"},      {70, "0"},
                         {62, "7"},      {6, "CONTINUOUS"}, {0, "ENDTAB"}, {0, "ENDSEC"}};
// Carries the EOF tag, so it has to be the last part given to join().
const Tags kR12Entities = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "0"},      {10, "0"},
                           {20, "0"},      {11, "1"},       {21, "1"},   {0, "ENDSEC"}, {0, "EOF"}};

Tags join(std::initializer_list<Tags> parts) {
  Tags all;
  for (const Tags& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(DxfWrite, R12WithoutHandlesGetsBareRecordsInItsOwnLineEnds) {
  const std::string input = dxftest::dxfText(join({kR12Header, kR12Tables, kR12Entities}), "\r\n");
  const Saved saved = labelled(input);
  ASSERT_TRUE(saved.insertions.problem.empty()) << saved.insertions.problem;
  // The difference holds raw bytes from the file, whose code page is ANSI_932, so the expected
  // layer name must be encoded the same way.
  const std::string sokuten = dxftest::cp932("測点");
  const std::vector<Tags> expected = {
      {{0, "LAYER"}, {2, sokuten}, {70, "0"}, {62, "7"}, {6, "CONTINUOUS"}},
      {{0, "TEXT"},
       {8, sokuten},
       {10, "47500.0"},
       {20, "3000.0"},
       {30, "0.0"},
       {40, "500.0"},
       {1, "No.2+7.500"},
       {50, "90.0"},
       {11, "47500.0"},
       {21, "4500.0"},
       {31, "0.0"}},
      {{0, "TEXT"},
       {8, sokuten},
       {10, "93989.605"},
       {20, "6983.544"},
       {30, "0.0"},
       {40, "500.0"},
       {1, "No.4+15.000"},
       {50, "-76.631"},
       {11, "93642.773"},
       {21, "8442.895"},
       {31, "0.0"}},
  };
  // A fatal check, because the loop below indexes both lists by the same i.
  ASSERT_EQ(saved.insertions.objects.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(saved.insertions.objects[i], expected[i]) << i;
  // The layer count keeps its right alignment; nothing else changed.
  ASSERT_EQ(saved.insertions.replaced.size(), 1u);
  // Adding one layer turns "     1" into "     2", still six characters wide. Being the only
  // replacement, it also shows that no $HANDSEED was touched in a file that has none.
  EXPECT_EQ(saved.insertions.replaced[0].second, (PlainTag{70, "     2"}));
  // Every line ends the way the file's lines end.
  std::size_t bareLineFeeds = 0;
  for (std::size_t i = 0; i < saved.output.size(); ++i) {
    // A line feed counts as bare when no carriage return stands right before it; the i == 0 test
    // keeps the look back inside the string.
    if (saved.output[i] == '\n' && (i == 0 || saved.output[i - 1] != '\r')) ++bareLineFeeds;
  }
  EXPECT_EQ(bareLineFeeds, 0u);
}

TEST(DxfWrite, R12WithHandlingGetsHandlesAboveTheSeed) {
  const Tags header = {{0, "SECTION"},   {2, "HEADER"},    {9, "$ACADVER"},
                       {1, "AC1009"},    {9, "$HANDLING"}, {70, "1"},
                       {9, "$HANDSEED"}, {5, "2A"},        {0, "ENDSEC"}};
  const Tags entities = {{0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {5, "3F"},
                         {8, "0"},       {10, "0"},       {20, "0"},   {11, "1"},
                         {21, "1"},      {0, "ENDSEC"},   {0, "EOF"}};
  // The seed (2A) lies below a handle in use (3F): new handles go above both.
  const Saved saved = labelled(dxftest::dxfText(join({header, kR12Tables, entities})));
  ASSERT_TRUE(saved.insertions.problem.empty()) << saved.insertions.problem;
  ASSERT_EQ(saved.insertions.objects.size(), 3u);
  std::set<std::uint64_t> handles;
  // Three objects are new: the layer and two texts. Each must carry its handle right behind the 0
  // tag, as its second tag.
  for (const Tags& object : saved.insertions.objects) {
    ASSERT_GE(object.size(), 2u);
    EXPECT_EQ(object[1].code, 5);
    // A handle that cannot be read becomes 0, which fails the comparison below instead of stopping
    // the test.
    const std::uint64_t handle = host::dxf::parseHandle(object[1].value).value_or(0);
    EXPECT_GT(handle, 0x3Fu) << object[1].value;
    handles.insert(handle);
  }
  // A set drops duplicates, so a size of three proves that the handles all differ.
  EXPECT_EQ(handles.size(), 3u);
  // The seed and the layer count. The seed comes first because the header stands before the tables
  // in the file.
  ASSERT_EQ(saved.insertions.replaced.size(), 2u);
  EXPECT_EQ(saved.insertions.replaced[0].first, (PlainTag{5, "2A"}));
  // The new seed is one above the greatest handle given out: if the three were 40, 41 and 42, it
  // would read 43. The set is ordered, so rbegin() is the greatest.
  EXPECT_EQ(saved.insertions.replaced[0].second.value,
            AcDbHandle(*handles.rbegin() + 1).toString());
}

// Each input lacks something a label needs: the layer table, the entities section, or both. The
// result is judged by loading it again, so the test does not fix where the added parts go, only
// that the layer and the texts are found there.
TEST(DxfWrite, MissingSectionsAndTablesAreAdded) {
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"entities only",
       dxftest::entitiesOnly({{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "1"}})},
      {"header only", dxftest::dxfText(join({kR12Header, {{0, "EOF"}}}))},
      {"no layer table",
       dxftest::dxfText(
           join({kR12Header, {{0, "SECTION"}, {2, "TABLES"}, {0, "ENDSEC"}}, kR12Entities}))},
      {"no EOF, no final line end", "0\nSECTION\n2\nENTITIES\n0\nENDSEC"},
      // Both new sections go at the end: one line end between them and the
      // unterminated last line, not two.
      {"neither section, no final line end", "0\nSECTION\n2\nCLASSES\n0\nENDSEC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Saved saved = labelled(c.input);
    ASSERT_TRUE(saved.insertions.problem.empty()) << saved.insertions.problem;
    // A fresh database, so whatever is found below can only have come from the saved bytes.
    AcDbDatabase database;
    host::dxf::Diagnostics diagnostics;
    auto drawing = host::dxf::readDxf(saved.output, "out.dxf", database, diagnostics);
    ASSERT_NE(drawing, nullptr) << diagnostics.error << "\n" << saved.output;
    HostAccess access;
    AcDbObject* table = nullptr;
    ASSERT_EQ(acdbOpenObject(table, database.layerTableId(), AcDb::kForRead), Acad::eOk);
    table->close();
    EXPECT_TRUE(static_cast<AcDbLayerTable*>(table)->has(dxftest::cp932("測点").c_str()));
    AcDbObject* modelSpace = nullptr;
    ASSERT_EQ(acdbOpenObject(modelSpace, database.modelSpaceId(), AcDb::kForRead), Acad::eOk);
    modelSpace->close();
    std::size_t texts = 0;
    for (AcDbObjectId id : static_cast<AcDbBlockTableRecord*>(modelSpace)->entityIds()) {
      AcDbObject* entity = nullptr;
      acdbOpenObject(entity, id, AcDb::kForRead);
      entity->close();
      // Some of the inputs also hold a LINE, so only the texts are counted; none of the inputs has
      // a text of its own.
      if (entity->isKindOf(AcDbText::desc())) ++texts;
    }
    EXPECT_EQ(texts, kLabels.size());
  }
}

TEST(DxfWrite, NewStringsTakeTheFilesEncoding) {
  // 測点 and é in a layer name; the caret form keeps a line break out of
  // the value line.
  struct Case {
    const char* name;
    const char* version;
    const char* codePage;
    std::string layer;
  };
  // The layer name mixes two scripts, so that each code page lacks part of it: ANSI_932 encodes 測点
  // but escapes é as \U+00E9, and ANSI_1252 does the reverse. An AC1027 file takes UTF-8 although
  // its header names ANSI_1252, and an unknown code page leaves only escapes for what is not
  // ASCII.
  const Case cases[] = {
      {"cp932", "AC1009", "ANSI_932", "\x91\xaa\x93\x5f\\U+00E9"},
      {"cp1252", "AC1015", "ANSI_1252", "\\U+6E2C\\U+70B9\xe9"},
      {"utf8", "AC1027", "ANSI_1252", "測点é"},
      {"unknown code page", "AC1009", "ANSI_4711", "\\U+6E2C\\U+70B9\\U+00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tags header = {{0, "SECTION"},      {2, "HEADER"},   {9, "$ACADVER"}, {1, c.version},
                         {9, "$DWGCODEPAGE"}, {3, c.codePage}, {0, "ENDSEC"}};
    // The text holds a line break and a caret. The break becomes ^J, and the caret itself becomes
    // a caret and a space, so that a reader can tell the two apart: "a\nb^c" is written as "a^Jb^
    // c". Zeros everywhere else serve the checks for tags left out.
    const Saved saved = labelled(dxftest::dxfText(join({header, kR12Tables, kR12Entities})),
                                 {{"a\nb^c", 0, 0, 0, 0, 0}}, "測点é");
    ASSERT_TRUE(saved.insertions.problem.empty()) << saved.insertions.problem;
    const auto object = [&](const std::string& type) {
      for (const Tags& o : saved.insertions.objects) {
        if (!o.empty() && o[0] == PlainTag{0, type}) return o;
      }
      return Tags();
    };
    // Gives a marker for a missing tag, so that a tag left out can be told from one written with
    // an empty value.
    const auto value = [](const Tags& o, int code) {
      for (const PlainTag& tag : o) {
        if (tag.code == code) return tag.value;
      }
      return std::string("(none)");
    };
    const Tags layer = object("LAYER");
    const Tags text = object("TEXT");
    EXPECT_EQ(value(layer, 2), c.layer);
    EXPECT_EQ(value(text, 8), c.layer);
    EXPECT_EQ(value(text, 1), "a^Jb^ c");
    // Neither a zero rotation nor an unset alignment point is written.
    EXPECT_EQ(value(text, 50), "(none)");
    // These two would also pass if no TEXT had been found at all; the checks of groups 8 and 1
    // above rule that out.
    EXPECT_EQ(value(text, 11), "(none)");
  }
}

TEST(DxfWrite, NothingAddedMeansTheSameBytes) {
  // Even with a layer that already exists: the module's layer check finds it
  // and adds nothing.
  const std::string input = dxftest::dxfText(join({kR12Header, kR12Tables, kR12Entities}));
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  auto drawing = host::dxf::readDxf(input, "in.dxf", database, diagnostics);
  ASSERT_NE(drawing, nullptr);
  dxftest::addLabels(database, "0", {});
  EXPECT_FALSE(host::dxf::countAdditions(database).any());
  // Equality of the whole output, not of its tags, so padding and line ends must survive too.
  EXPECT_EQ(host::dxf::writeDxf(*drawing, database), input);
}

// Loads a drawing from memory and adds the labels before each test. Nothing is written to the
// folder here, so a test that needs an earlier file on disk has to put it there first.
class DxfSave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dxftest::scratchDir("save");
    input_ = dxftest::dxfText(join({kR12Header, kR12Tables, kR12Entities}));
    drawing_ = host::dxf::readDxf(input_, "in.dxf", database_, diagnostics_);
    ASSERT_NE(drawing_, nullptr);
    dxftest::addLabels(database_, "測点", kLabels);
  }
  void TearDown() override { dxftest::run("rm -rf '" + folder_ + "'"); }
  std::string folder_;
  std::string input_;
  AcDbDatabase database_;
  host::dxf::Diagnostics diagnostics_;
  // Declared after the database, and so destroyed before it.
  std::unique_ptr<host::dxf::Drawing> drawing_;
};

TEST_F(DxfSave, InPlaceKeepsThePreviousDrawingAsBak) {
  const std::string path = folder_ + "/road.dxf";
  dxftest::writeFile(path, input_);
  std::string error;
  // The true asks for a backup; the tests of failing saves below pass false.
  ASSERT_TRUE(host::dxf::saveDxfFile(*drawing_, database_, path, true, error)) << error;
  EXPECT_EQ(tav::testsupport::readFile(folder_ + "/road.bak"), input_);
  // Writing the drawing a second time must give the bytes on disk, which also shows that a save
  // does not change what the next one would write.
  EXPECT_EQ(tav::testsupport::readFile(path), host::dxf::writeDxf(*drawing_, database_));
  std::string listing;
  // The -A option lists names that start with a dot as well, so a hidden leftover would show up.
  dxftest::run("ls -A '" + folder_ + "'", &listing);
  EXPECT_EQ(listing, "road.bak\nroad.dxf\n");  // no temporary file left
}

TEST_F(DxfSave, AFailedSaveLeavesNothingBehind) {
  std::string error;
  // The target's folder does not exist, so no new file can be made there. The message must name
  // the target, and must fit on one line.
  EXPECT_FALSE(
      host::dxf::saveDxfFile(*drawing_, database_, folder_ + "/missing/out.dxf", false, error));
  EXPECT_NE(error.find("missing/out.dxf"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // A target that is a folder: the temporary file is made, the rename
  // fails, and the temporary file goes again.
  ASSERT_EQ(::mkdir((folder_ + "/taken.dxf").c_str(), 0755), 0);
  EXPECT_FALSE(host::dxf::saveDxfFile(*drawing_, database_, folder_ + "/taken.dxf", false, error));
  std::string listing;
  dxftest::run("ls -A '" + folder_ + "'", &listing);
  // Taken after both failures, so it covers the two of them: the missing folder was not created,
  // and the folder in the target's place is still there, alone.
  EXPECT_EQ(listing, "taken.dxf\n");
}

TEST(DxfSaveNames, BackupNames) {
  EXPECT_EQ(host::dxf::backupPath("road.dxf"), "road.bak");
  EXPECT_EQ(host::dxf::backupPath("/a.b/road"), "/a.b/road.bak");
  EXPECT_EQ(host::dxf::backupPath("dir/.hidden"), "dir/.hidden.bak");
}

}  // namespace
