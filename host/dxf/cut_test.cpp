// Deleting texts that came with the drawing: a save cuts exactly the
// entity's bytes out of the file and changes nothing else; undo before the
// save gives back the file byte for byte; an entity something else in the
// file points at is refused and stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/database/undo.h"
#include "host/dxf/cut_entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/saving.h"
#include "host/session/host_commands.h"
#include "tests/support/whole_file.h"

namespace {

using host::dxf::ByteRange;

struct Session {
  AcDbDatabase database;
  std::unique_ptr<host::dxf::Drawing> drawing;
  explicit Session(const std::string& bytes, const std::string& name = "road.dxf") {
    host::dxf::Diagnostics diagnostics;
    drawing = host::dxf::readDxf(bytes, name, database, diagnostics);
    EXPECT_NE(drawing, nullptr) << diagnostics.error;
  }
  std::string saved() const { return host::dxf::writeDxf(*drawing, database); }
  // The loaded texts of Model Space, in file order.
  std::vector<AcDbObjectId> loadedTexts() const {
    HostAccess access;
    std::vector<AcDbObjectId> texts;
    const auto* modelSpace =
        static_cast<const AcDbBlockTableRecord*>(database.modelSpaceId().hostObject());
    for (const AcDbObjectId& id : modelSpace->entityIds()) {
      if (database.wasLoaded(id) && id.hostObject()->isKindOf(AcDbText::desc()))
        texts.push_back(id);
    }
    return texts;
  }
  std::string why(AcDbObjectId id) const {
    return host::dxf::whyLoadedEntityStays(*drawing, database, id);
  }
  host::UndoOutcome remove(AcDbObjectId id) {
    return host::deleteLabel(database, id.handle().toString(),
                             [this](AcDbObjectId which) { return why(which); });
  }
};

// The file's lines as (group code line, value line) pairs with where each
// pair starts: read here line by line, apart from the reader's tag loader.
struct Pair {
  std::string code;
  std::string value;
  std::size_t start;
};
std::vector<Pair> pairsOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    starts.push_back(at);
    at = end + 1;
  }
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    std::string code = lines[i];
    code.erase(0, code.find_first_not_of(' '));
    pairs.push_back({code, lines[i + 1], starts[i]});
  }
  return pairs;
}

// The file with the ENTITIES entity cut out whose handle is `handle` (or,
// without handles, the `ordinal`-th TEXT), from its 0 line to the next 0.
std::string cutByHand(const std::string& bytes, const std::string& handle, int ordinal = -1) {
  const std::vector<Pair> pairs = pairsOf(bytes);
  bool entities = false;
  int texts = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i].code == "2" && i > 0 && pairs[i - 1].value == "SECTION")
      entities = pairs[i].value == "ENTITIES";
    if (!entities || pairs[i].code != "0" || pairs[i].value == "SECTION") continue;
    std::size_t next = i + 1;
    while (next < pairs.size() && pairs[next].code != "0") ++next;
    bool match = false;
    if (ordinal >= 0) {
      match = pairs[i].value == "TEXT" && texts++ == ordinal;
    } else {
      match = i + 1 < pairs.size() && pairs[i + 1].code == "5" && pairs[i + 1].value == handle;
    }
    if (match) return bytes.substr(0, pairs[i].start) + bytes.substr(pairs[next].start);
  }
  ADD_FAILURE() << "no entity " << handle << " / " << ordinal;
  return bytes;
}

// The road example (R2000, handles; its Model Space record is 17) with
// texts of its own (on its layer 文字) added before the end of ENTITIES,
// and `objects` before the end of OBJECTS.
std::string roadWith(const std::string& entities, const std::string& objects = "") {
  std::string bytes = tav::testsupport::readFile(dxftest::sourceDir() + "/examples/road/road.dxf");
  const std::size_t section = bytes.find("ENTITIES\n");
  const std::size_t end = bytes.find("  0\nENDSEC\n", section);
  bytes.insert(end, entities);
  if (!objects.empty()) {
    const std::size_t objectsAt = bytes.find("OBJECTS\n");
    bytes.insert(bytes.find("  0\nENDSEC\n", objectsAt), objects);
  }
  return bytes;
}

std::string text(const std::string& handle, const std::string& value, double x,
                 const std::string& extra = "") {
  return "  0\nTEXT\n  5\n" + handle + "\n330\n17\n" + extra + "100\nAcDbEntity\n  8\n" +
         dxftest::cp932("文字") + "\n100\nAcDbText\n 10\n" + std::to_string(x) +
         "\n 20\n2000.0\n 30\n0.0\n 40\n500.0\n  1\n" + value + "\n100\nAcDbText\n";
}

AcDbObjectId byHandle(const Session& s, const std::string& hex) {
  return s.database.findByHandle(AcDbHandle(std::stoull(hex, nullptr, 16)));
}

TEST(CutLoadedText, ASaveCutsOutExactlyItsBytesAndUndoGivesBackTheFile) {
  const std::string original =
      roadWith(text("9A0", "No.1+5.000", 1000) + text("9A1", "No.2+5.000", 3000) +
               text("9A2", "No.3+5.000", 5000));
  Session s(original);
  for (const char* handle :
       {"9A1", "9A2", "9A0"}) {  // in the middle, last before ENDSEC, first of three
    SCOPED_TRACE(handle);
    const AcDbObjectId id = byHandle(s, handle);
    ASSERT_FALSE(id.isNull());
    const host::UndoOutcome deleted = s.remove(id);
    ASSERT_TRUE(deleted.done) << deleted.message;
    EXPECT_EQ(deleted.message, "Deleted: label \"No." +
                                   std::string(handle[2] == '0'   ? "1"
                                               : handle[2] == '1' ? "2"
                                                                  : "3") +
                                   "+5.000\".");
    EXPECT_EQ(s.saved(), cutByHand(original, handle));
    ASSERT_EQ(host::undo::undo(s.database), 1);
    EXPECT_EQ(s.saved(), original) << "undone before a save";
  }
  // Two at once, and a label of this run beside them: both cut, the new
  // one added as it would be to the file without them.
  ASSERT_TRUE(s.remove(byHandle(s, "9A2")).done);
  ASSERT_TRUE(s.remove(byHandle(s, "9A0")).done);
  dxftest::addLabels(s.database, "測点", {{"No.9+1.000", 7000, 2000, 7000, 2500, 0.0}});
  const std::string both = cutByHand(cutByHand(original, "9A2"), "9A0");
  const dxftest::Insertions insertions = dxftest::diffTags(both, s.saved());
  EXPECT_EQ(insertions.problem, "");
  std::vector<std::string> kinds;
  for (const auto& object : insertions.objects) kinds.push_back(object.front().value);
  EXPECT_EQ(kinds, (std::vector<std::string>{"LAYER", "TEXT"}))
      << "the label's layer and the label";
  // Redo after undo takes it out again.
  ASSERT_EQ(host::undo::undo(s.database, 3), 3);
  EXPECT_EQ(s.saved(), original);
  ASSERT_EQ(host::undo::redo(s.database, 2), 2);
  EXPECT_EQ(s.saved(), both);
  EXPECT_TRUE(s.database.checkLedger());
}

TEST(CutLoadedText, RefusedWhereSomethingWouldPointAtNothing) {
  struct Case {
    const char* what;
    std::string entities;
    std::string objects;
    const char* reason;
  };
  const std::string reactors = "102\n{ACAD_REACTORS\n330\n9B9\n102\n}\n";
  const std::string dictionary = "102\n{ACAD_XDICTIONARY\n360\n9B8\n102\n}\n";
  const std::string xdata = "1001\nACAD\n1005\n1F\n";
  const std::vector<Case> cases = {
      {"reactors", text("9B0", "No.1+1.000", 1000, reactors), "", "group 102"},
      {"an extension dictionary", text("9B0", "No.1+1.000", 1000, dictionary), "", "group 102"},
      {"handles in its extended data", text("9B0", "No.1+1.000", 1000) + xdata, "", "group 1005"},
      {"a sort table pointing at it", text("9B0", "No.1+1.000", 1000),
       "  0\nSORTENTSTABLE\n  5\n9B7\n330\n17\n100\nAcDbSortentsTable\n330\n17\n331\n9B0\n  5\n9B0\n",
       "refers to it"},
      {"another entity's extended data pointing at it",
       text("9B0", "No.1+1.000", 1000) + text("9B1", "No.2+2.000", 3000) +
           "1001\nACAD\n1005\n9B0\n",
       "", "refers to it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string original = roadWith(c.entities, c.objects);
    Session s(original);
    const AcDbObjectId id = byHandle(s, "9B0");
    ASSERT_FALSE(id.isNull());
    const host::UndoOutcome refused = s.remove(id);
    EXPECT_FALSE(refused.done);
    EXPECT_NE(refused.message.find("came with the drawing and cannot be deleted: "),
              std::string::npos)
        << refused.message;
    EXPECT_NE(refused.message.find(c.reason), std::string::npos) << refused.message;
    EXPECT_EQ(host::undo::undoSteps(s.database), 0);
    EXPECT_EQ(s.saved(), original);
  }
}

// A text without a handle in a drawing with handles: the session gives it
// one of its own, which can be the handle of another entity of the file.
// That entity is never cut in its place: the text stays.
TEST(CutLoadedText, ATextWithoutItsHandleStays) {
  const auto line = [](const std::string& handle) {
    return "  0\nLINE\n  5\n" + handle +
           "\n330\n17\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n"
           "10.0\n 21\n0.0\n 31\n0.0\n";
  };
  std::string unnamed = text("", "No.1+1.000", 1000);
  unnamed.replace(unnamed.find("  5\n\n"), 5, "");
  const std::string original = roadWith(line("9D0") + unnamed + line("9D1"));
  Session s(original);
  const std::vector<AcDbObjectId> texts = s.loadedTexts();
  AcDbObjectId unnamedId;
  for (const AcDbObjectId& id : texts) {
    HostAccess access;
    if (static_cast<const AcDbText*>(id.hostObject())->position().x == 1000) unnamedId = id;
  }
  ASSERT_FALSE(unnamedId.isNull());
  const host::UndoOutcome refused = s.remove(unnamedId);
  EXPECT_FALSE(refused.done) << "handle " << unnamedId.handle().toString();
  EXPECT_NE(refused.message.find("its place in the file could not be found"), std::string::npos)
      << refused.message;
  EXPECT_EQ(s.saved(), original);
}

TEST(CutLoadedText, WithoutHandles) {
  using T = dxftest::PlainTag;
  const auto textTags = [](const std::string& value, const std::string& x,
                           std::vector<T> extra = {}) {
    std::vector<T> tags = {{0, "TEXT"}, {8, "STA"},  {10, x},   {20, "20.0"},
                           {30, "0.0"}, {40, "2.5"}, {1, value}};
    tags.insert(tags.end(), extra.begin(), extra.end());
    return tags;
  };
  std::vector<T> entities = {{0, "LINE"}, {8, "CL"},     {10, "0.0"},
                             {20, "0.0"}, {11, "100.0"}, {21, "0.0"}};
  for (const auto& piece : {textTags("No.1", "10.0"), textTags("No.2", "30.0"),
                            textTags("SHEET", "50.0", {{67, "1"}}),  // paper space: not among them
                            textTags("No.3", "70.0")}) {
    entities.insert(entities.end(), piece.begin(), piece.end());
  }
  const std::string original = dxftest::entitiesOnly(entities);
  Session s(original, "r12.dxf");
  const std::vector<AcDbObjectId> texts = s.loadedTexts();
  ASSERT_EQ(texts.size(), 3u);
  ASSERT_TRUE(s.remove(texts[1]).done);
  EXPECT_EQ(s.saved(), cutByHand(original, "", 1));
  ASSERT_EQ(host::undo::undo(s.database), 1);
  ASSERT_TRUE(s.remove(texts[2]).done);
  EXPECT_EQ(s.saved(), cutByHand(original, "", 3)) << "the paper-space text is passed over";

  // A text the reader left out (no point) is not counted: the first text
  // loaded is the file's second, and a text found where the database does
  // not have it would be refused rather than the wrong one cut.
  std::vector<T> broken = textTags("bad", "x");
  broken.erase(broken.begin() + 2);
  std::vector<T> shifted = entities;
  shifted.insert(shifted.begin(), broken.begin(), broken.end());
  const std::string withBroken = dxftest::entitiesOnly(shifted);
  Session b(withBroken, "r12.dxf");
  const std::vector<AcDbObjectId> kept = b.loadedTexts();
  ASSERT_EQ(kept.size(), 3u);
  const host::UndoOutcome deleted = b.remove(kept[0]);
  ASSERT_TRUE(deleted.done) << deleted.message;
  EXPECT_EQ(b.saved(), cutByHand(withBroken, "", 1));
}

// Without handles, each text is cut where the reader found it: not the one
// before it on the same spot when the reader left out a text with its point
// (an angle that is not a number), nor one with an extrusion of its own; a
// comment after its last tag goes with it.
TEST(CutLoadedText, WithoutHandlesWhereTheReaderFoundIt) {
  using T = dxftest::PlainTag;
  const auto textTags = [](const std::string& value, std::vector<T> extra = {}) {
    std::vector<T> tags = {{0, "TEXT"}, {8, "STA"},  {10, "30.0"}, {20, "20.0"},
                           {30, "0.0"}, {40, "2.5"}, {1, value}};
    tags.insert(tags.end(), extra.begin(), extra.end());
    return tags;
  };
  std::vector<T> entities;
  for (const auto& piece :
       {textTags("left out", {{50, "east"}}), textTags("No.4", {{999, "checked"}}),
        textTags("No.5"), textTags("No.6", {{210, "0.0"}, {220, "0.0"}, {230, "1.0"}})}) {
    entities.insert(entities.end(), piece.begin(), piece.end());
  }
  const std::string original = dxftest::entitiesOnly(entities);
  Session s(original, "r12.dxf");
  const std::vector<AcDbObjectId> texts = s.loadedTexts();
  ASSERT_EQ(texts.size(), 3u);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const host::UndoOutcome deleted = s.remove(texts[i]);
    ASSERT_TRUE(deleted.done) << deleted.message;
    EXPECT_EQ(s.saved(), cutByHand(original, "", static_cast<int>(i) + 1));
    ASSERT_EQ(host::undo::undo(s.database), 1);
    EXPECT_EQ(s.saved(), original);
  }
}

TEST(CutLoadedText, ADeleteIsAChangeToSave) {
  const std::string folder = dxftest::scratchDir("cut-save");
  const std::string path = folder + "/road.dxf";
  const std::string original = roadWith(text("9C0", "No.1+5.000", 1000));
  dxftest::writeFile(path, original);
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  std::unique_ptr<host::dxf::Drawing> drawing = host::dxf::loadDxfFile(path, database, diagnostics);
  ASSERT_NE(drawing, nullptr) << diagnostics.error;
  host::dxf::DrawingSaver saver(*drawing, database, path, std::nullopt);
  const AcDbObjectId id = database.findByHandle(AcDbHandle(0x9C0));
  const auto why = [&](AcDbObjectId which) {
    return host::dxf::whyLoadedEntityStays(*drawing, database, which);
  };
  ASSERT_TRUE(host::deleteLabel(database, "9C0", why).done);
  EXPECT_EQ(saver.unsavedLabels(), 1);
  const host::dxf::RuleSave saved = saver.save();
  ASSERT_TRUE(saved.written) << saved.message;
  EXPECT_NE(saved.message.find("0 labels added, 1 deleted"), std::string::npos) << saved.message;
  EXPECT_EQ(tav::testsupport::readFile(path), cutByHand(original, "9C0"));
  EXPECT_EQ(tav::testsupport::readFile(folder + "/road.bak"), original);
  EXPECT_EQ(saver.unsavedLabels(), 0);

  // Read back by our reader: the text is gone, the rest is there.
  {
    AcDbDatabase again;
    host::dxf::Diagnostics d;
    ASSERT_NE(host::dxf::loadDxfFile(path, again, d), nullptr) << d.error;
    EXPECT_TRUE(again.findByHandle(AcDbHandle(0x9C0)).isNull());
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
  }
  // Brought back after the save: a change again, and the save puts it back.
  ASSERT_EQ(host::undo::undo(database), 1);
  EXPECT_FALSE(id.hostObject()->isErased());
  EXPECT_EQ(saver.unsavedLabels(), 1);
  ASSERT_TRUE(saver.save().written);
  EXPECT_EQ(tav::testsupport::readFile(path), original);
}

// Real drawings: the first text of Model Space that may go, cut out by
// the save as by hand; the file read back by ezdxf has one TEXT fewer.
TEST(CutLoadedText, SampleDrawings) {
  const std::string samples = dxftest::samplesDir();
  int tried = 0;
  for (const char* name :
       {"libredwg/sample_2000.dxf", "librecad/Complete-Lib-V.dxf", "ezdxf/text.dxf"}) {
    SCOPED_TRACE(name);
    const std::string path = samples + "/" + name;
    std::string original;
    {
      FILE* file = std::fopen(path.c_str(), "rb");
      if (file == nullptr) continue;
      std::fclose(file);
      original = tav::testsupport::readFile(path);
    }
    Session s(original, name);
    AcDbObjectId chosen;
    for (const AcDbObjectId& id : s.loadedTexts()) {
      if (s.why(id).empty()) {
        chosen = id;
        break;
      }
    }
    if (chosen.isNull()) continue;
    ++tried;
    const std::string handle = chosen.handle().toString();
    ASSERT_TRUE(s.remove(chosen).done);
    const std::string cut = s.saved();
    EXPECT_EQ(cut, cutByHand(original, handle));

    const std::string folder = dxftest::scratchDir("cut-sample");
    dxftest::writeFile(folder + "/before.dxf", original);
    dxftest::writeFile(folder + "/after.dxf", cut);
    const std::string script =
        "import sys, ezdxf\n"
        "def texts(p):\n"
        "    d = ezdxf.readfile(p)\n"
        "    return sorted(e.dxf.handle for e in d.modelspace() if e.dxftype() == 'TEXT')\n"
        "a, b = texts(sys.argv[1]), texts(sys.argv[2])\n"
        "gone = sorted(set(a) - set(b))\n"
        "print(','.join(gone), len(a) - len(b))\n";
    dxftest::writeFile(folder + "/count.py", script);
    std::string output;
    ASSERT_EQ(dxftest::run("/usr/bin/python3 " + folder + "/count.py " + folder + "/before.dxf " +
                               folder + "/after.dxf",
                           &output),
              0)
        << output;
    EXPECT_EQ(output, handle + " 1\n");
    ASSERT_EQ(host::undo::undo(s.database), 1);
    EXPECT_EQ(s.saved(), original);
  }
  if (std::getenv("TAV_REQUIRE_SAMPLES") != nullptr) {
    EXPECT_GT(tried, 0);
  }
}

}  // namespace
