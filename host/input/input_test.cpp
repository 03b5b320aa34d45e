// The editor's input functions as a module sees them: each runs inside a
// probe command of a session fed by a script, and the test reads both the
// results and the transcript.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/database/entities.h"
#include "host/input/editor.h"
#include "host/input/input_source.h"
#include "host/runtime/runtime.h"
#include "host/session/session.h"
#include "host/testing/fixture.h"

namespace {

// A command is a plain function without arguments, so the body to run reaches it through this
// pointer, which is set only while runProbe is at work.
std::function<void()>* probeBody = nullptr;
void probeCommand() { (*probeBody)(); }

// Runs body as the command PROBE with the script as input; returns the
// transcript.
std::string runProbe(AcDbDatabase& database, const std::string& script, std::function<void()> body,
                     double pickRadius = 5.0) {
  // Points at runProbe's own parameter, so it must be cleared before the function returns.
  probeBody = &body;
  EXPECT_EQ(acedRegCmds->addCommand("INPUTTEST", "PROBE", "PROBE", ACRX_CMD_MODAL, probeCommand),
            Acad::eOk);
  std::unique_ptr<host::InputSource> input = host::makeScriptSource(script, "probe.scr");
  std::ostringstream transcript;
  {
    // The block ends the session before the transcript is read and the command is removed. The
    // input source and the stream are declared outside it because the session works on them until
    // its end.
    host::SessionOptions options;
    options.pickRadius = pickRadius;
    host::Session session(database, *input, transcript, options);
    EXPECT_TRUE(session.runCommand("PROBE"));
    EXPECT_TRUE(session.ledgerFaults().empty());
  }
  // Without this the next runProbe could not count on registering PROBE afresh, which it expects
  // to succeed.
  acedRegCmds->removeGroup("INPUTTEST");
  probeBody = nullptr;
  return transcript.str();
}

struct IntAnswer {
  int result;
  int value;
};

IntAnswer askInt(const char* prompt) {
  // A value that no script here enters, so an answer that was not written can be told from a real
  // one.
  int value = -999;
  int result = acedGetInt(prompt, &value);
  return {result, value};
}

TEST(EditorInput, EscEnterAndEndOfInputAtEveryKindOfPrompt) {
  host::testing::DrawingBuilder drawing;
  drawing.line(0, 0, 10, 0);
  std::vector<int> results;
  // The six lines pair up as Esc and Enter for each of the three kinds of prompt. The last pair
  // has spaces around it, which must not turn Esc into text or a blank line into something other
  // than Enter. Nothing is left for the four calls after that.
  runProbe(drawing.database(), "ESC\n\nesc\n\n  EsC  \n   \n", [&] {
    ads_name name;
    ads_point point;
    results.push_back(acedEntSel("\nentity: ", name, point));
    results.push_back(acedEntSel("\nentity: ", name, point));
    results.push_back(acedGetPoint(nullptr, "\npoint: ", point));
    results.push_back(acedGetPoint(nullptr, "\npoint: ", point));
    results.push_back(askInt("\nint: ").result);
    results.push_back(askInt("\nint: ").result);
    // The script has ended: Esc from here on, however often asked.
    results.push_back(acedEntSel("\nentity: ", name, point));
    results.push_back(acedGetPoint(nullptr, "\npoint: ", point));
    results.push_back(askInt("\nint: ").result);
    results.push_back(askInt("\nint: ").result);
  });
  EXPECT_EQ(results, (std::vector<int>{RTCAN, RTNONE, RTCAN, RTNONE, RTCAN, RTNONE, RTCAN, RTCAN,
                                       RTCAN, RTCAN}));
}

TEST(EditorInput, CommentLinesAreSkippedButCountedInLineNumbers) {
  host::testing::DrawingBuilder drawing;
  IntAnswer answer{};
  std::string transcript = runProbe(drawing.database(), "# first\n  # indented\nxyz\n#\n42\n",
                                    [&] { answer = askInt("\nint: "); });
  EXPECT_EQ(answer.result, RTNORM);
  EXPECT_EQ(answer.value, 42);
  EXPECT_EQ(transcript, "int: xyz\nprobe.scr:3: \"xyz\": requires an integer value\nint: 42\n");
}

// A line that does not fit the prompt is reported with its line number and
// the prompt is asked again; the next line that fits is taken.
TEST(EditorInput, UnfitLinesAreReportedAndAskedAgainAtEachKindOfPrompt) {
  // ask makes one call that may read several lines. It writes into the name and point declared
  // below, so those have to outlive the cases.
  struct Case {
    const char* name;
    std::string script;
    std::function<int()> ask;
    int expectedResult;
    std::vector<std::string> reports;
  };
  host::testing::DrawingBuilder drawing;
  drawing.line(0, 0, 10, 0);
  ads_name name;
  ads_point point;
  // The scripts end with a line that fits, which gives RTNORM, except the one with numbers that
  // are not finite: there both lines are refused and the end of the input gives RTCAN.
  const std::vector<Case> cases = {
      {"entity: words",
       "pick it\n5,0\n",
       [&] { return acedEntSel("\ne: ", name, point); },
       RTNORM,
       {"probe.scr:1: \"pick it\" is not an entity pick (x,y or handle:HEX)"}},
      {"entity: bad handle",
       "handle:XYZ\nhandle:\n5,0\n",
       [&] { return acedEntSel("\ne: ", name, point); },
       RTNORM,
       {"probe.scr:1: \"XYZ\" is not a handle (hexadecimal, not 0)",
        "probe.scr:2: \"\" is not a handle (hexadecimal, not 0)"}},
      {"entity: no such handle",
       "handle:FFFF\n5,0\n",
       [&] { return acedEntSel("\ne: ", name, point); },
       RTNORM,
       {"probe.scr:1: no object has handle FFFF"}},
      {"point: four numbers, words, half a point",
       "1,2,3,4\nhere\n1,\n7,8\n",
       [&] { return acedGetPoint(nullptr, "\np: ", point); },
       RTNORM,
       {"probe.scr:1: \"1,2,3,4\" is not a point (x,y or x,y,z)",
        "probe.scr:2: \"here\" is not a point (x,y or x,y,z)",
        "probe.scr:3: \"1,\" is not a point (x,y or x,y,z)"}},
      {"point: not finite",
       "nan,1\ninf,2\n",
       [&] { return acedGetPoint(nullptr, "\np: ", point); },
       RTCAN,
       {"probe.scr:1: \"nan,1\" is not a point (x,y or x,y,z)",
        "probe.scr:2: \"inf,2\" is not a point (x,y or x,y,z)"}},
      {"integer: fraction, trailing letters, overflow",
       "1.5\n12abc\n99999999999\n-3\n",
       [&] { return askInt("\ni: ").result; },
       RTNORM,
       {"probe.scr:1: \"1.5\": requires an integer value",
        "probe.scr:2: \"12abc\": requires an integer value",
        "probe.scr:3: \"99999999999\": requires an integer value"}},
  };
  for (const Case& c : cases) {
    int result = 0;
    // Each case has a session and a script of its own, so its line numbers begin at 1 again.
    std::string transcript = runProbe(drawing.database(), c.script, [&] { result = c.ask(); });
    EXPECT_EQ(result, c.expectedResult) << c.name;
    for (const std::string& report : c.reports) {
      // The line feeds on both sides require the report to be a full line of its own, not a piece
      // of another.
      EXPECT_NE(transcript.find("\n" + report + "\n"), std::string::npos)
          << c.name << ": missing " << report << " in\n"
          << transcript;
    }
  }
}

TEST(EditorInput, IntegersAndPointsAreReadAsWritten) {
  host::testing::DrawingBuilder drawing;
  std::vector<IntAnswer> ints;
  ads_point p2{};
  ads_point p3{};
  // Covers a sign of either kind, spaces around an integer, a space after the comma, and a point
  // with and without z.
  runProbe(drawing.database(), "-3\n+7\n 12 \n1.5, -2\n1,2,3.25\n", [&] {
    for (int i = 0; i < 3; ++i) ints.push_back(askInt("\ni: "));
    EXPECT_EQ(acedGetPoint(nullptr, "\np: ", p2), RTNORM);
    EXPECT_EQ(acedGetPoint(nullptr, "\np: ", p3), RTNORM);
  });
  ASSERT_EQ(ints.size(), 3u);
  EXPECT_EQ(ints[0].value, -3);
  EXPECT_EQ(ints[1].value, 7);
  EXPECT_EQ(ints[2].value, 12);
  EXPECT_EQ(p2[0], 1.5);
  EXPECT_EQ(p2[1], -2.0);
  // The point was given as x and y only, so z must have been filled in as 0.
  EXPECT_EQ(p2[2], 0.0);
  EXPECT_EQ(p3[2], 3.25);
}

TEST(EditorInput, EntityPickByPointTakesTheNearestWithinThePickRadius) {
  host::testing::DrawingBuilder drawing;
  AcDbObjectId bottom = drawing.line(0, 0, 100, 0);
  AcDbObjectId top = drawing.line(0, 10, 100, 10);
  AcDbObjectId circle = drawing.circle(50, 50, 5);
  struct Pick {
    int result;
    AcDbObjectId id;
    double x;
    double y;
  };
  std::vector<Pick> picks;
  // With the radius of 5, 50,3 is 3 from the bottom line and 7 from the top one; 50,6 is 6 and 4
  // away, so the choice flips. 55,50 lies on the circle. 50,30 is 20 from the top line and 15 from
  // the circle, so nothing is in reach.
  std::string transcript = runProbe(drawing.database(), "50,3\n50,6\n55,50\n50,30\n", [&] {
    for (int i = 0; i < 4; ++i) {
      ads_name name{};
      ads_point point{};
      // Relies on braces evaluating their elements from left to right: acedEntSel fills point
      // before point[0] and point[1] are copied. Moving result behind x and y in Pick would store
      // the zeros instead.
      Pick pick{acedEntSel("\ne: ", name, point), AcDbObjectId(), point[0], point[1]};
      // After a miss the name is still zero and there is nothing to convert.
      if (pick.result == RTNORM) {
        EXPECT_EQ(acdbGetObjectId(pick.id, name), Acad::eOk);
      }
      picks.push_back(pick);
    }
  });
  ASSERT_EQ(picks.size(), 4u);
  EXPECT_EQ(picks[0].result, RTNORM);
  EXPECT_EQ(picks[0].id, bottom);
  EXPECT_EQ(picks[0].y, 3.0);  // the point given, not one on the curve
  EXPECT_EQ(picks[1].id, top);
  EXPECT_EQ(picks[2].id, circle);
  // Farther than the radius (5) from everything: a click on nothing.
  EXPECT_EQ(picks[3].result, RTNONE);
  EXPECT_NE(transcript.find("nothing selected at 50,30"), std::string::npos) << transcript;
}

TEST(EditorInput, EntityPickByHandleNamesOneEntityOfModelSpace) {
  host::testing::DrawingBuilder drawing;
  AcDbObjectId line = drawing.line(0, 0, 10, 0);
  AcDbObjectId arc = drawing.arc(0, 0, 10, 0, M_PI / 2);
  // A bulge of 1 makes the first segment a half circle of radius 5 around 5,0, running below the
  // chord from 0,0 to 10,0.
  AcDbObjectId bulged = drawing.polyline({{0, 0, 1.0}, {10, 0}});
  AcDbObjectId erased = drawing.line(5, 5, 6, 6);
  {
    // The block gives up host access again before the probe command starts.
    HostAccess access;
    erased.hostObject()->erase();
  }
  const std::string lineHandle = line.handle().toString();
  // Four lines that can be picked, the second with its prefix in capitals and the fourth with a
  // point, then two that must be refused: a layer table and an erased line.
  const std::string script = "handle:" + lineHandle + "\n" + "HANDLE:" + arc.handle().toString() +
                             "\n" + "handle:" + bulged.handle().toString() + "\n" +
                             "handle:" + lineHandle + "@3,4\n" +
                             "handle:" + drawing.database().layerTableId().handle().toString() +
                             "\n" + "handle:" + erased.handle().toString() + "\n";
  std::vector<AcDbObjectId> ids;
  std::vector<std::pair<double, double>> points;
  std::string transcript = runProbe(drawing.database(), script, [&] {
    // Four calls succeed. The fifth refuses both remaining lines within its own loop, then meets
    // the end of the input and returns RTCAN, which ends this loop.
    for (int i = 0; i < 5; ++i) {
      ads_name name{};
      ads_point point{};
      if (acedEntSel("\ne: ", name, point) != RTNORM) break;
      AcDbObjectId id;
      acdbGetObjectId(id, name);
      ids.push_back(id);
      points.emplace_back(point[0], point[1]);
    }
  });
  ASSERT_EQ(ids.size(), 4u) << transcript;
  EXPECT_EQ(ids, (std::vector<AcDbObjectId>{line, arc, bulged, line}));
  // Without a point, the middle of the curve (a polyline's first segment).
  EXPECT_NEAR(points[0].first, 5.0, 1e-9);
  // The arc runs from 0 to π/2, so its middle is at π/4 on the radius of 10.
  EXPECT_NEAR(points[1].first, 10 * std::cos(M_PI / 4), 1e-9);
  EXPECT_NEAR(points[1].second, 10 * std::sin(M_PI / 4), 1e-9);
  EXPECT_NEAR(points[2].first, 5.0, 1e-9);  // the half circle below its chord
  EXPECT_NEAR(points[2].second, -5.0, 1e-9);
  // The same line as in the first pick, but the typed point is kept although it lies 4 above the
  // line.
  EXPECT_EQ(points[3], std::make_pair(3.0, 4.0));
  EXPECT_NE(
      transcript.find("probe.scr:5: handle " +
                      drawing.database().layerTableId().handle().toString() + " is not an entity"),
      std::string::npos)
      << transcript;
  EXPECT_NE(transcript.find("probe.scr:6: the entity with handle " + erased.handle().toString() +
                            " is erased"),
            std::string::npos)
      << transcript;
}

TEST(EditorInput, ObjectIdsComeOnlyFromNamesTheEditorGave) {
  host::testing::DrawingBuilder drawing;
  AcDbObjectId line = drawing.line(0, 0, 10, 0);
  runProbe(drawing.database(), "", [&] {
    // The id belongs to a real entity of the drawing; it is refused because no pick in this
    // session handed it out. The script is empty, since nothing is asked.
    ads_name forged = {line.asOldId(), 0};
    AcDbObjectId id;
    EXPECT_EQ(acdbGetObjectId(id, forged), Acad::eInvalidInput);
    // A zero name is reported as a null id, not as an unknown name.
    ads_name empty = {0, 0};
    EXPECT_EQ(acdbGetObjectId(id, empty), Acad::eNullObjectId);
  });
}

// Without a session no context is installed, so the calls must return before they write a prompt
// or wait for input.
TEST(EditorInput, OutsideASessionTheInputFunctionsFail) {
  ads_name name;
  ads_point point;
  int value = 0;
  EXPECT_EQ(acedEntSel("x", name, point), RTERROR);
  EXPECT_EQ(acedGetPoint(nullptr, "x", point), RTERROR);
  EXPECT_EQ(acedGetInt("x", &value), RTERROR);
}

TEST(Transcript, PromptsStartNewLinesAndMessageBoxesAreConvertedToUtf8) {
  host::testing::DrawingBuilder drawing;
  // Two lines serve three reads: abc is refused, 3 answers the repeated prompt, and the second
  // askInt finds the input at its end.
  std::string transcript = runProbe(drawing.database(), "abc\n3\n", [&] {
    // 注意 / 道路中心ではありません。
    MessageBoxA(nullptr,
                "\x93\xb9\x98\x48\x92\x86\x90\x53\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9"
                "\x82\xf1\x81\x42",
                "\x92\x8d\x88\xd3", MB_OK);
    // 表示桁数: — 表 ends in 0x5C, which must not be taken for a backslash.
    askInt("\n\x95\x5c\x8e\xa6\x8c\x85\x90\x94: ");
    askInt("\nno feed: ");  // the end of input: *Cancel*
    // A null caption must show as "Error", and the line feed inside the text must be kept as it
    // is.
    MessageBoxA(nullptr, "two\nlines", nullptr, MB_OK);
  });
  // The refused answer makes the whole prompt appear a second time, and the boxes take no line
  // from the script.
  EXPECT_EQ(transcript,
            "[注意] 道路中心ではありません。\n"
            "表示桁数: abc\n"
            "probe.scr:1: \"abc\": requires an integer value\n"
            "表示桁数: 3\n"
            "no feed: *Cancel*\n"
            "[Error] two\nlines\n");
}

}  // namespace
