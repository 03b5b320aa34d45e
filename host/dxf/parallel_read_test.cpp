// Reading ENTITIES on several threads gives what one thread gives: the same
// objects in the same order with the same handles, owners, layers and
// geometry, the same warnings in the same order, and the same first error.
// Each drawing is read with 1, 2, 3 and 7 threads and no size limit, so even
// small files are cut into many runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace {

// Each load owns its database, so objects and handles of one read cannot turn up in another.
// `drawing` stays null when the reader refuses the bytes, and the describe below checks for that.
struct Loaded {
  std::unique_ptr<AcDbDatabase> database = std::make_unique<AcDbDatabase>();
  std::unique_ptr<host::dxf::Drawing> drawing;
  host::dxf::Diagnostics diagnostics;
};

// Every call passes the same file name, so a message that quotes it reads alike for every thread
// count. A minimum of 0 lets even a short drawing be split.
Loaded load(const std::string& bytes, unsigned threads) {
  Loaded loaded;
  host::dxf::ReadOptions options;
  options.threads = threads;
  options.parallelMinimum = 0;
  loaded.drawing =
      host::dxf::readDxf(bytes, "in.dxf", *loaded.database, loaded.diagnostics, options);
  return loaded;
}

std::string number(double value) {
  // Seventeen significant digits tell any two different doubles apart, so a change in the last bit
  // shows: 0.1 prints as 0.10000000000000001. The longest result, with sign, point and a
  // three-digit exponent, fits in 32 bytes.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string point(const AcGePoint3d& p) {
  return number(p.x) + "," + number(p.y) + "," + number(p.z);
}
std::string point(const AcGePoint2d& p) { return number(p.x) + "," + number(p.y); }

// One line per object in database order, with what the loader set, then the
// entities of every block record in their order.
std::string describe(AcDbDatabase& database) {
  HostAccess access;
  std::ostringstream out;
  for (AcDbObjectId id : database.allObjects()) {
    const AcDbObject* object = id.hostObject();
    out << object->isA()->name() << " " << object->objectHandle().toString() << " owner "
        << object->ownerId().handle().toString();
    // These first checks are separate ifs because one object may pass several: a layer record
    // prints its name here and its colour below. The geometry checks further down form one else-if
    // chain, where the first match wins.
    if (const auto* record = dynamic_cast<const AcDbSymbolTableRecord*>(object))
      out << " name " << record->name();
    if (const auto* layer = dynamic_cast<const AcDbLayerTableRecord*>(object)) {
      out << " color " << layer->colorIndex() << (layer->isOff() ? " off" : "");
    }
    if (const auto* entity = dynamic_cast<const AcDbEntity*>(object)) {
      out << " layer " << entity->layer() << " color " << entity->colorIndex();
      // Distances from fixed points stand for the geometry of every kind.
      for (const AcGePoint2d probe :
           {AcGePoint2d(0, 0), AcGePoint2d(1234.5, -77), AcGePoint2d(-5e4, 3e4)}) {
        // An entity without a distance prints "none", so a missing value differs from a distance
        // of 0.
        const std::optional<double> d = entity->pickDistance(probe.x, probe.y);
        out << " d " << (d ? number(*d) : "none");
      }
    }
    if (const auto* line = dynamic_cast<const AcDbLine*>(object)) {
      out << " " << point(line->startPoint()) << " " << point(line->endPoint());
    } else if (const auto* arc = dynamic_cast<const AcDbArc*>(object)) {
      out << " " << point(arc->center()) << " r " << number(arc->radius()) << " "
          << number(arc->startAngle()) << " " << number(arc->endAngle());
    } else if (const auto* circle = dynamic_cast<const AcDbCircle*>(object)) {
      out << " " << point(circle->center()) << " r " << number(circle->radius());
    } else if (const auto* poly = dynamic_cast<const AcDbPolyline*>(object)) {
      for (unsigned i = 0; i < poly->numVerts(); ++i) {
        AcGePoint2d p;
        double bulge = 0;
        poly->getPointAt(i, p);
        poly->getBulgeAt(i, bulge);
        // Each vertex prints as x,y/bulge, which keeps a bulge tied to its own vertex: a bulge
        // moved to the next one changes the text.
        out << " " << point(p) << "/" << number(bulge);
      }
      out << (poly->isClosed() ? " closed" : "") << " z " << number(poly->elevation());
    } else if (const auto* text = dynamic_cast<const AcDbText*>(object)) {
      out << " '" << text->textString() << "' " << point(text->position()) << " "
          << point(text->alignmentPoint()) << " h " << number(text->height()) << " a "
          << number(text->rotation()) << " " << text->horizontalMode() << text->verticalMode();
    } else if (const auto* heavy = dynamic_cast<const AcDb2dPolyline*>(object)) {
      for (const auto& v : heavy->vertices) out << " " << point(v.point) << "/" << number(v.bulge);
      out << (heavy->closed ? " closed" : "");
    } else if (const auto* heavy3d = dynamic_cast<const AcDb3dPolyline*>(object)) {
      for (const auto& v : heavy3d->vertices) out << " " << point(v);
      out << (heavy3d->closed ? " closed" : "");
    } else if (const auto* insert = dynamic_cast<const AcDbBlockReference*>(object)) {
      out << " '" << insert->blockName << "' " << point(insert->position());
    } else if (const auto* spline = dynamic_cast<const AcDbSpline*>(object)) {
      // Only the number of path points is printed here and for generic entities. Where those
      // points lie is covered by the three probe distances above.
      out << " spline " << spline->path.size();
    } else if (const auto* generic = dynamic_cast<const AcDbGenericEntity*>(object)) {
      out << " " << generic->typeName;
      for (const auto& path : generic->planPaths) out << " path " << path.size();
    }
    out << "\n";
  }
  // A second pass, because the order inside a block is kept apart from the database order: two
  // reads could agree on the first and still differ in the second.
  for (AcDbObjectId id : database.allObjects()) {
    if (const auto* block = dynamic_cast<const AcDbBlockTableRecord*>(id.hostObject())) {
      out << "block " << block->name() << ":";
      for (AcDbObjectId entity : block->entityIds()) out << " " << entity.handle().toString();
      out << "\n";
    }
  }
  // Shows a read that used up more or fewer handles than another, even if the objects above look
  // the same.
  out << "next handle " << database.nextHandle() << "\n";
  return out.str();
}

std::string describe(const Loaded& loaded) {
  std::string text = "error: " + loaded.diagnostics.error + "\n";
  for (const std::string& warning : loaded.diagnostics.warnings)
    text += "warning: " + warning + "\n";
  // After a failed read only the error and the warnings are compared, not what the database holds
  // by then.
  if (loaded.drawing != nullptr) {
    const host::dxf::Drawing& d = *loaded.drawing;
    // Offsets into the file are part of the comparison, so a section boundary found in the wrong
    // place fails even when every object is right.
    text += "highest " + std::to_string(d.highestHandle) + " entities end " +
            std::to_string(d.entitiesEnd.offset) + " after entities " +
            std::to_string(d.firstSectionAfterEntities.offset) + " eof " +
            std::to_string(d.eof.offset) + "\n";
    text += describe(*loaded.database);
  }
  return text;
}

// Loads with one thread and with several, and says where they differ.
void expectSameOnEveryThreadCount(const std::string& bytes, const std::string& what) {
  // The one-thread result is the reference. Two reads that fail alike count as equal here, so a
  // test that needs a successful read has to check for it itself.
  const std::string serial = describe(load(bytes, 1));
  for (const unsigned threads : {2u, 3u, 7u}) {
    const std::string parallel = describe(load(bytes, threads));
    if (parallel == serial) continue;
    // The loop stops at the first byte that differs, or at the end of the shorter text when that
    // is the start of the longer one.
    std::size_t at = 0;
    while (at < serial.size() && at < parallel.size() && serial[at] == parallel[at]) ++at;
    const std::size_t from =
        serial.rfind('\n', at) == std::string::npos ? 0 : serial.rfind('\n', at) + 1;
    // ADD_FAILURE does not end the test, so the remaining thread counts are still tried and
    // reported.
    ADD_FAILURE() << what << " with " << threads << " threads differs from one thread at:\n  1: "
                  << serial.substr(from, serial.find('\n', at) - from) << "\n  " << threads << ": "
                  << parallel.substr(from, parallel.find('\n', at) - from);
  }
}

// A drawing with handles whose ENTITIES section holds every kind the reader
// builds, heavy polylines and inserts with attributes (which no run may cut),
// comments, unusable entities (warnings), handles used twice (more than the
// ten warned of one by one), paper space, and an OBJECTS section after it.
std::string drawing(const std::vector<std::string>& extraEntities = {},
                    std::size_t extraEvery = 0) {
  std::ostringstream out;
  // Pads the group code to three columns: "  0", " 62", "330". The tests search for and cut at
  // these exact bytes, so a change of layout moves their offsets.
  const auto tag = [&](int code, const std::string& value) {
    out << (code < 10 ? "  " : code < 100 ? " " : "") << code << "\n" << value << "\n";
  };
  tag(0, "SECTION");
  tag(2, "HEADER");
  tag(9, "$ACADVER");
  tag(1, "AC1015");
  tag(9, "$DWGCODEPAGE");
  // The code page for the raw non-ASCII bytes in the third layer name and in some of the texts.
  tag(3, "ANSI_932");
  tag(9, "$HANDSEED");
  // Above every valid handle written below: the entities take 100 to 3F2 and the dictionaries 5000
  // to 50C7, all in hex.
  tag(5, "FFFF");
  tag(0, "ENDSEC");
  tag(0, "SECTION");
  tag(2, "TABLES");
  tag(0, "TABLE");
  tag(2, "LAYER");
  tag(5, "2");
  tag(70, "3");
  // The layers carry no handle of their own, unlike the two block records below, whose handles the
  // entities give as their owner. In the third name the underscore ends the hex escape, as it is
  // not a hex digit.
  for (const char* name : {"0", "CL", "\x91\xaa\x93_"}) {
    tag(0, "LAYER");
    tag(2, name);
    tag(70, "0");
    tag(62, "3");
    tag(6, "CONTINUOUS");
  }
  tag(0, "ENDTAB");
  tag(0, "TABLE");
  tag(2, "BLOCK_RECORD");
  tag(5, "1");
  tag(0, "BLOCK_RECORD");
  tag(5, "1F");
  tag(2, "*Model_Space");
  tag(0, "BLOCK_RECORD");
  tag(5, "1B");
  tag(2, "*Paper_Space");
  tag(0, "ENDTAB");
  tag(0, "ENDSEC");
  tag(0, "SECTION");
  tag(2, "ENTITIES");
  tag(999, "a comment before the first entity");
  // The first head call, for the LINE at i = 0, takes 100 hex. The repeated handle in case 8
  // relies on that.
  int handle = 0x100;
  // Writes the tags that start an entity and uses up one handle per call, also for VERTEX, ATTRIB
  // and SEQEND. The layer is chosen after the increment: the first entity has handle 256, so 257 %
  // 3 = 2 puts it on "0", the second goes on "CL" and the third on the non-ASCII name.
  const auto head = [&](const std::string& type, int owner = 0x1F) {
    tag(0, type);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", handle++);
    tag(5, hex);
    char ownerHex[16];
    std::snprintf(ownerHex, sizeof ownerHex, "%X", owner);
    tag(330, ownerHex);
    tag(100, "AcDbEntity");
    tag(8, handle % 3 == 0 ? "CL" : handle % 3 == 1 ? "\x91\xaa\x93_" : "0");
  };
  for (int i = 0; i < 400; ++i) {
    if (extraEvery != 0 && i % extraEvery == extraEvery / 2 && !extraEntities.empty()) {
      out << extraEntities[(i / extraEvery) % extraEntities.size()];
    }
    // std::to_string writes six decimals, so i = 2 gives "21.000000" and "-6.500000".
    const std::string x = std::to_string(i * 10.5);
    const std::string y = std::to_string(i * -3.25);
    // Nine cases, while the variations inside them go by 2, 4, 5 or 7, so the same kind comes back
    // in different forms along the section.
    switch (i % 9) {
      case 0:
        head("LINE");
        tag(62, std::to_string(i % 256));
        tag(10, x);
        tag(20, y);
        tag(30, "0");
        tag(11, y);
        tag(21, x);
        tag(31, "1");
        break;
      case 1:
        // Arcs are the only entities sent to paper space, those with an even i: i = 1 stays in
        // model space and i = 10 goes to 1B.
        head("ARC", i % 2 ? 0x1F : 0x1B);
        tag(10, x);
        tag(20, y);
        tag(40, "12.5");
        tag(50, "10");
        tag(51, "200");
        // Gives some arcs a normal pointing straight down, such as i = 1 and i = 37. That is the
        // direction makeOcs in plan.cpp sorts as mirrored.
        if (i % 4 == 1) {
          tag(210, "0");
          tag(220, "0");
          tag(230, "-1");
        }
        break;
      case 2:
        head("CIRCLE");
        tag(10, x);
        tag(20, y);
        tag(40, std::to_string(1 + i % 7));
        break;
      case 3:
        head("LWPOLYLINE");
        tag(90, "3");
        tag(70, std::to_string(i % 2));
        tag(10, x);
        tag(20, y);
        // The first and third vertices have a bulge and the second has none, so code 42 has to go
        // with the vertex before it and not simply with the next free place.
        tag(42, "0.5");
        tag(10, y);
        tag(20, x);
        tag(10, "7");
        tag(20, "8");
        tag(42, "-1");
        break;
      case 4:
        head("TEXT");
        tag(10, x);
        tag(20, y);
        tag(40, "2.5");
        // Odd i writes raw code page bytes and a number that differs per text, so swapped texts
        // show. Even i writes a %% control code.
        tag(1, i % 2 ? "STA \x91\xaa\x93_ No." + std::to_string(i) : "%%c10");
        tag(50, "30");
        tag(72, "1");
        tag(11, y);
        tag(21, x);
        tag(73, "2");
        break;
      case 5:
        // A heavy polyline: its VERTEX and SEQEND belong to it.
        head("POLYLINE");
        tag(66, "1");
        // Flag 1 is a closed 2D polyline and 8 a 3D one, so both heavy polyline branches of
        // describe are reached: i = 5 gives the first and i = 14 the second.
        tag(70, i % 2 ? "1" : "8");
        for (int v = 0; v < 5; ++v) {
          head("VERTEX");
          tag(10, std::to_string(v * 3.5 + i));
          tag(20, std::to_string(v * v));
          tag(30, "2");
          tag(42, v == 2 ? "0.25" : "0");
        }
        head("SEQEND");
        break;
      case 6:
        head("INSERT");
        // Code 66 announces attributes, which run up to the SEQEND. The ATTRIB and SEQEND take
        // handles of their own.
        tag(66, "1");
        tag(2, "MARK");
        tag(10, x);
        tag(20, y);
        head("ATTRIB");
        tag(10, x);
        tag(20, y);
        tag(1, "A");
        tag(2, "TAG");
        head("SEQEND");
        break;
      case 7:
        // Unusable: warned of and left out.
        if (i % 18 == 7) {
          head("LINE");
          tag(10, "1,5");
          tag(20, "2");
          tag(11, "3");
          tag(21, "4");
        } else {
          head("CIRCLE");
          tag(10, x);
          tag(20, y);
        }
        break;
      case 8:
        // A handle used twice, and another that is not a number.
        tag(0, "POINT");
        // Handle 100 belongs to the first LINE, so it is repeated 35 times here. The other 9
        // points, from i = 35 on, get "ZZ", which is not hex.
        tag(5, i % 5 == 0 ? "ZZ" : "100");
        tag(8, "0");
        tag(10, x);
        tag(20, y);
        // Falls after the last tag of the POINT and before the next code 0, just where a run may
        // begin or end.
        tag(999, "a comment between entities");
        head("ELLIPSE");
        tag(10, x);
        tag(20, y);
        tag(11, "5");
        tag(21, "0");
        tag(40, "0.5");
        break;
    }
  }
  // A polyline left open at the section's end.
  head("POLYLINE");
  tag(70, "0");
  // No SEQEND follows these vertices, so ENDSEC has to finish the polyline and both of them must
  // still be kept.
  head("VERTEX");
  tag(10, "1");
  tag(20, "2");
  head("VERTEX");
  tag(10, "3");
  tag(20, "4");
  tag(0, "ENDSEC");
  tag(0, "SECTION");
  tag(2, "OBJECTS");
  for (int i = 0; i < 200; ++i) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", 0x5000 + i);
    tag(0, "DICTIONARY");
    tag(5, hex);
    tag(330, "0");
    tag(100, "AcDbDictionary");
    // The entry name equals an entity type but stands under code 3. Only a code 0 starts an
    // object, so a search for the word alone would go wrong.
    tag(3, "LINE");
    tag(350, "100");
  }
  tag(0, "ENDSEC");
  tag(0, "EOF");
  return out.str();
}

TEST(DxfParallelRead, WellFormedDrawingReadsTheSameOnEveryThreadCount) {
  const std::string bytes = drawing();
  const Loaded serial = load(bytes, 1);
  ASSERT_NE(serial.drawing, nullptr) << serial.diagnostics.error;
  // The drawing exercises what it means to: warnings of several kinds across
  // the section, and entities in both spaces.
  EXPECT_GT(serial.diagnostics.warnings.size(), 40u);
  // A drawing that was read and not changed is written back byte for byte.
  EXPECT_EQ(host::dxf::writeDxf(*serial.drawing, *serial.database), bytes);
  expectSameOnEveryThreadCount(bytes, "the drawing");
  // Windows line ends, and codes written flush left.
  std::string crlf;
  for (const char c : bytes) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  expectSameOnEveryThreadCount(crlf, "the drawing with CR LF");
  std::string flush;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);) {
    // Strips every line, values too. A line that is empty or all spaces has no first character to
    // start from and is kept whole.
    const std::size_t first = line.find_first_not_of(' ');
    flush += (first == std::string::npos ? line : line.substr(first)) + "\n";
  }
  expectSameOnEveryThreadCount(flush, "the drawing with codes flush left");
}

TEST(DxfParallelRead, MalformedDrawingsFailWithTheFirstErrorInFileOrder) {
  const std::string bytes = drawing();
  const std::size_t entities = bytes.find("ENTITIES");
  const std::size_t objects = bytes.find("OBJECTS");
  // Starting 2000 bytes into the section leaves good entities before the early fault. The check
  // below keeps the two faults over 10000 bytes apart, so that they can fall into different runs.
  const std::size_t early = bytes.find("\nCIRCLE\n", entities + 2000);
  const std::size_t late = bytes.rfind("\nCIRCLE\n", objects - 2000);
  ASSERT_LT(early + 10000, late);
  const auto badCodeAt = [](std::string text, std::size_t at) {
    // The group code line after the entity's type.
    const std::size_t codeLine = text.find('\n', at + 1) + 1;
    return text.replace(codeLine, text.find('\n', codeLine) - codeLine, "x5");
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // a part of the expected error
  };
  // With two faults the late one is put in first, as a change there leaves the early offset valid.
  // late - 3 cuts just before the "  0" of the CIRCLE, late + 8 just after its type line, and late
  // + 1 keeps the "  0" so that EOF takes the place of the type.
  const std::vector<Case> cases = {
      {"a bad group code late", badCodeAt(bytes, late), "group code is not a number: 'x5'"},
      {"bad group codes early and late", badCodeAt(badCodeAt(bytes, late), early),
       "group code is not a number"},
      {"cut inside ENTITIES", bytes.substr(0, late - 3), "section ENTITIES has no ENDSEC"},
      {"cut after a group code", bytes.substr(0, late + 8) + "  10\n", "without its value"},
      {"EOF instead of ENDSEC", bytes.substr(0, late + 1) + "EOF\n",
       "section ENTITIES has no ENDSEC"},
      {"a bad group code after ENTITIES", badCodeAt(bytes, bytes.find("\nDICTIONARY\n", objects)),
       "group code is not a number"},
  };
  for (const Case& c : cases) {
    const Loaded serial = load(c.bytes, 1);
    EXPECT_EQ(serial.drawing, nullptr) << c.name;
    EXPECT_NE(serial.diagnostics.error.find(c.error), std::string::npos)
        << c.name << ": " << serial.diagnostics.error;
    expectSameOnEveryThreadCount(c.bytes, c.name);
  }
  // With two bad codes the early one is named.
  const Loaded both = load(cases[1].bytes, 7);
  const Loaded earlyOnly = load(badCodeAt(bytes, early), 1);
  EXPECT_EQ(both.diagnostics.error, earlyOnly.diagnostics.error);
  // Both bad codes read 'x5', so the messages can differ only if they also tell where the code
  // stands. Without that, the check above could not tell early from late.
  EXPECT_NE(both.diagnostics.error, load(cases[0].bytes, 1).diagnostics.error);
}

TEST(DxfParallelRead, StrayTagsAndR12PolylinesReadTheSame) {
  // Header-less R12: no handles, stray tags at the section's start and heavy
  // polylines, polyface meshes and unusable vertices spread through it.
  std::string bytes = "  0\nSECTION\n  2\nENTITIES\n 62\n5\n999\nnote\n";
  for (int i = 0; i < 300; ++i) {
    const std::string v = std::to_string(i);
    // Every third polyline is a polyface mesh, flag 64, and its last vertex carries flag 128 as a
    // face record. The others are closed polylines.
    bytes += "  0\nPOLYLINE\n  8\nP" + std::to_string(i % 4) + "\n 66\n1\n 70\n" +
             (i % 3 == 0 ? "64" : "1") + "\n";
    for (int k = 0; k < 4; ++k) {
      bytes += "  0\nVERTEX\n  8\n0\n 10\n" +
               (i % 50 == 7 && k == 2 ? std::string("bad") : std::to_string(k + i)) + "\n 20\n" +
               v + "\n 70\n" + (i % 3 == 0 && k == 3 ? "128" : "0") + "\n";
    }
    // Every tenth polyline has no SEQEND, so the LINE that follows has to end it.
    if (i % 10 != 9) bytes += "  0\nSEQEND\n  8\n0\n";
    bytes += "  0\nLINE\n  8\n0\n 10\n" + v + "\n 20\n0\n 11\n1\n 21\n" + v + "\n";
  }
  bytes += "  0\nENDSEC\n  0\nEOF\n";
  const Loaded serial = load(bytes, 1);
  ASSERT_NE(serial.drawing, nullptr) << serial.diagnostics.error;
  // The vertices with "bad" as their x, at i = 7, 57 and so on up to 257, are there to cause
  // warnings.
  EXPECT_FALSE(serial.diagnostics.warnings.empty());
  expectSameOnEveryThreadCount(bytes, "the R12 drawing");
}

TEST(DxfParallelRead, AFileReadInPiecesKeepsEveryByte) {
  // Over 9 MB, so that the file itself is read in several pieces: comments
  // between the last section and EOF pad it out.
  std::string bytes = drawing();
  // Finds the start of the whole EOF tag, its code line included. Padding put between the code and
  // its value would break the pair.
  const std::size_t eof = bytes.rfind("  0\nEOF");
  ASSERT_NE(eof, std::string::npos);
  std::string padding;
  for (int i = 0; padding.size() < (std::size_t{9} << 20); ++i) {
    padding += "999\npadding comment " + std::to_string(i) + "\n";
  }
  bytes.insert(eof, padding);
  const std::string path = ::testing::TempDir() + "tav-pieces.dxf";
  {
    // Binary mode keeps line ends as they are on Windows, which the byte comparison below needs.
    // The enclosing block closes the file, and so flushes it, before it is read.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::string serial;
  for (const unsigned threads : {1u, 7u}) {
    Loaded loaded;
    host::dxf::ReadOptions options;
    options.threads = threads;
    options.parallelMinimum = 0;
    loaded.drawing = host::dxf::loadDxfFile(path, *loaded.database, loaded.diagnostics, options);
    ASSERT_NE(loaded.drawing, nullptr) << loaded.diagnostics.error;
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both texts of over 9 MB on a
    // failure.
    EXPECT_TRUE(loaded.drawing->bytes.view() == bytes) << threads << " threads";
    // The names in messages are the path; compare the rest.
    std::string text = describe(loaded);
    // The first pass sets the reference and compares it with itself; the pass with 7 threads is
    // the real check. The order of the thread counts matters for this.
    if (threads == 1) serial = text;
    EXPECT_EQ(text, serial) << threads << " threads";
  }
  std::remove(path.c_str());
}

TEST(DxfParallelRead, EverySampleReadsTheSameOnEveryThreadCount) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  const std::string folder = sampletest::samplesDir();
  std::istringstream manifest(tav::testsupport::readFile(folder + "/MANIFEST.tsv"));
  std::string line;
  std::getline(manifest, line);  // the column names
  int read = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
    // Needs nine columns, and rfind at position 0 tests for a prefix. std::getline yields no field
    // after a trailing tab, so a row whose ninth column is empty is skipped too.
    if (fields.size() < 9 || fields[0].empty() || fields[8].rfind("binary", 0) == 0) continue;
    expectSameOnEveryThreadCount(tav::testsupport::readFile(folder + "/" + fields[0]), fields[0]);
    ++read;
  }
  // Keeps the test from passing on an empty or shortened manifest, where the loop would compare
  // little or nothing.
  EXPECT_GE(read, 45) << "the sample drawings are missing from " << folder;
}

}  // namespace
