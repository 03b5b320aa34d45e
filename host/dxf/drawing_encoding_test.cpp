// Drawings whose bytes do not fit the code page they declare: one warning
// naming the first bad line and the code page that fits; --codepage reads
// them right; Shift-JIS without a declaration is read as code page 932.
#include <gtest/gtest.h>

#include <optional>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/encoding.h"

namespace {

using dxftest::PlainTag;
using Tags = std::vector<PlainTag>;

// UTF-8 bytes; tests that need the same name in Shift-JIS pass it through dxftest::cp932.
const std::string kRoadUtf8 = "道路中心線";

// A drawing of one version and code page whose layer "道路中心線" (bytes as
// given) holds one line.
std::string drawingWith(const std::string& version, const std::optional<std::string>& codePage,
                        const std::string& layerBytes) {
  Tags tags = {{0, "SECTION"}, {2, "HEADER"}, {9, "$ACADVER"}, {1, version}};
  if (codePage) {
    tags.push_back({9, "$DWGCODEPAGE"});
    tags.push_back({3, *codePage});
  }
  const Tags rest = {{0, "ENDSEC"},   {0, "SECTION"}, {2, "TABLES"},     {0, "TABLE"},
                     {2, "LAYER"},    {70, "1"},      {0, "LAYER"},      {2, layerBytes},
                     {70, "0"},       {62, "7"},      {6, "CONTINUOUS"}, {0, "ENDTAB"},
                     {0, "ENDSEC"},   {0, "SECTION"}, {2, "ENTITIES"},   {0, "LINE"},
                     {8, layerBytes}, {10, "0"},      {20, "0"},         {11, "1"},
                     {21, "1"},       {0, "ENDSEC"},  {0, "EOF"}};
  tags.insert(tags.end(), rest.begin(), rest.end());
  return dxftest::dxfText(tags);
}

// The database is on the heap so that its address stays the same when a Read is returned by value.
// Members are destroyed in reverse order, so the drawing goes before the database it was read
// into.
struct Read {
  std::unique_ptr<AcDbDatabase> database = std::make_unique<AcDbDatabase>();
  std::unique_ptr<host::dxf::Drawing> drawing;
  host::dxf::Diagnostics diagnostics;
  bool hasRoadLayer() const {
    AcDbLayerTable* layers = nullptr;
    if (database->getLayerTable(layers, AcDb::kForRead) != Acad::eOk) return false;
    // Database strings are code page 932 whatever the file's encoding, so the name is found only
    // if the reader decoded the file's bytes correctly.
    const bool found = layers->has(dxftest::cp932(kRoadUtf8).c_str());
    layers->close();
    return found;
  }
};

// An empty codePage reads the file as declared. After a refused read, drawing is null and
// diagnostics still holds the error.
Read read(const std::string& bytes, const std::string& codePage = "") {
  Read r;
  host::dxf::ReadOptions options;
  options.codePage = codePage;
  r.drawing = host::dxf::readDxf(bytes, "road.dxf", *r.database, r.diagnostics, options);
  return r;
}

TEST(DrawingEncoding, MisdeclaredTextGetsOneWarningAndTheCodePageThatFits) {
  const std::string utf8 = kRoadUtf8;
  const std::string sjis = dxftest::cp932(kRoadUtf8);
  struct Case {
    const char* name;
    std::string bytes;
    std::string warning;   // empty: none
    std::string override;  // what reads it right
  };
  // The layer's name is on line 28 of these files (24 without $DWGCODEPAGE).
  const Case cases[] = {
      {"UTF-8 in ANSI_932", drawingWith("AC1009", "ANSI_932", utf8),
       "road.dxf:28: the text does not decode in the drawing's code page ANSI_932; code page UTF-8 fits it: use "
       "--codepage UTF-8",
       "UTF-8"},
      {"932 in R2018", drawingWith("AC1032", "ANSI_1252", sjis),
       "road.dxf:28: the text does not decode in the drawing's code page UTF-8 (as every drawing from R2007 on); "
       "code page 932 (Shift-JIS) fits it: use --codepage 932",
       "932"},
      {"UTF-8 in ANSI_1252", drawingWith("AC1015", "ANSI_1252", utf8),
       "road.dxf:28: the text does not decode in the drawing's code page ANSI_1252; code page UTF-8 fits it: use "
       "--codepage UTF-8",
       "UTF-8"},
      {"932 as declared", drawingWith("AC1009", "ANSI_932", sjis), "", ""},
      {"UTF-8 in R2018", drawingWith("AC1032", "ANSI_1252", utf8), "", ""},
      {"no code page, Shift-JIS", drawingWith("AC1009", std::nullopt, sjis),
       "road.dxf:24: no $DWGCODEPAGE, and the text is code page 932 (Shift-JIS): read as such (--codepage "
       "overrides)",
       ""},
  };
  // A case with an override is read twice: as declared it must miss the layer, and forced it must
  // find it without a warning. The case without a code page warns but has no override, since its
  // first read already gets the name right.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read as = read(c.bytes);
    ASSERT_NE(as.drawing, nullptr) << as.diagnostics.error;
    if (c.warning.empty()) {
      // The streamed front() is evaluated only when the expectation fails, so it is never called
      // on an empty vector.
      EXPECT_TRUE(as.diagnostics.warnings.empty()) << as.diagnostics.warnings.front();
      EXPECT_TRUE(as.hasRoadLayer());
    } else {
      // ASSERT rather than EXPECT, because the next line indexes the first warning.
      ASSERT_EQ(as.diagnostics.warnings.size(), 1u);
      EXPECT_EQ(as.diagnostics.warnings[0], c.warning);
    }
    if (!c.override.empty()) {
      EXPECT_FALSE(as.hasRoadLayer());
      Read forced = read(c.bytes, c.override);
      ASSERT_NE(forced.drawing, nullptr) << forced.diagnostics.error;
      EXPECT_TRUE(forced.diagnostics.warnings.empty());
      EXPECT_TRUE(forced.hasRoadLayer());
    } else {
      EXPECT_TRUE(as.hasRoadLayer());
    }
  }
}

TEST(DrawingEncoding, ManyBadLinesStillOneWarningAtTheFirst) {
  // A lone continuation byte at the end makes the name invalid as UTF-8, so no code page can be
  // suggested.
  std::string bytes = drawingWith("AC1009", "ANSI_932", kRoadUtf8 + "\x80");  // bad in both
  Read as = read(bytes);
  ASSERT_EQ(as.diagnostics.warnings.size(), 1u);
  EXPECT_NE(as.diagnostics.warnings[0].find("road.dxf:28:"), std::string::npos)
      << as.diagnostics.warnings[0];
  EXPECT_NE(as.diagnostics.warnings[0].find("neither UTF-8 nor 932 fits it"), std::string::npos);
}

TEST(DrawingEncoding, AnOverriddenDrawingRoundTripsAndGetsNewTextInItsRealCodePage) {
  const std::string bytes = drawingWith("AC1032", "ANSI_1252", dxftest::cp932(kRoadUtf8));
  Read forced = read(bytes, "932");
  ASSERT_NE(forced.drawing, nullptr);
  // Nothing was added yet, so the bytes must come back unchanged: the override affects how text is
  // read, not what the file declares.
  EXPECT_EQ(host::dxf::writeDxf(*forced.drawing, *forced.database), bytes);
  dxftest::addLabels(*forced.database, kRoadUtf8, {{"No.1+2.000", 1, 1, 1, 1, 0}});
  // The second write is compared with the original bytes, so only what the label added is looked
  // at.
  const dxftest::Insertions added =
      dxftest::diffTags(bytes, host::dxf::writeDxf(*forced.drawing, *forced.database));
  ASSERT_TRUE(added.problem.empty()) << added.problem;
  // The text (the layer was there already) names its layer in code page 932.
  int texts = 0;
  for (const std::vector<PlainTag>& object : added.objects) {
    // Other added objects are skipped; the count below makes sure that a TEXT was seen at all.
    if (object.empty() || !(object.front() == PlainTag{0, "TEXT"})) continue;
    ++texts;
    bool layerInCp932 = false;
    // Group 8 is the layer name. By its version the file would get UTF-8, so finding the 932 bytes
    // here shows that the override also governs new text.
    for (const PlainTag& tag : object)
      layerInCp932 = layerInCp932 || (tag.code == 8 && tag.value == dxftest::cp932(kRoadUtf8));
    EXPECT_TRUE(layerInCp932);
  }
  EXPECT_EQ(texts, 1);
}

TEST(DrawingEncoding, AnUnknownCodePageOptionIsRefused) {
  // The layer is named "0", plain ASCII, so the text gives no cause for an error and the refusal
  // comes from the option alone.
  Read as = read(drawingWith("AC1009", "ANSI_932", "0"), "klingon");
  EXPECT_EQ(as.drawing, nullptr);
  EXPECT_EQ(as.diagnostics.error, "unknown code page 'klingon' given with --codepage");
}

TEST(DrawingEncoding, CodePageOptionNames) {
  struct Case {
    const char* given;
    const char* iconv;
  };
  // Bare numbers, prefixed names and lower case lead to one iconv name; an unknown or empty option
  // gives nullptr.
  const Case cases[] = {{"932", "CP932"},   {"ANSI_932", "CP932"}, {"cp932", "CP932"},
                        {"utf-8", "UTF-8"}, {"1252", "CP1252"},    {"UTF8", "UTF-8"},
                        {"x", nullptr},     {"", nullptr}};
  for (const Case& c : cases) {
    const char* got = host::dxf::iconvNameForCodePageOption(c.given);
    // Both sides become strings, with "null" for nullptr, so that the text is compared rather than
    // the pointers and no string is built from a null pointer.
    EXPECT_EQ(got == nullptr ? std::string("null") : std::string(got),
              c.iconv == nullptr ? "null" : c.iconv)
        << c.given;
  }
}

}  // namespace
