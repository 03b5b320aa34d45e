// Every sample drawing, the public ones of ../shared/dxf-samples and the
// ones made with ezdxf at test time: loads and saves byte-identical when
// nothing changed; takes the new layer and texts with nothing else changed,
// handles fresh and owners right; and ezdxf reads the result as intended.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/dxf_test_support.h"
#include "host/dxf/tags.h"
#include "tests/support/sample_drawings.h"
#include "tests/support/whole_file.h"

namespace {

using dxftest::PlainTag;
using Tags = std::vector<PlainTag>;
constexpr double kPi = 3.14159265358979323846;

// The name labels failures and is given to the reader as the drawing's name; the path is what gets
// read, and what the ezdxf check receives as its input.
struct Sample {
  std::string name;
  std::string path;
  bool ezdxfReads = true;  // ezdxf 0.18 refuses a few deliberately broken files
};

// The generated samples, made once per run of this program.
const std::vector<Sample>& generatedSamples() {
  // The lambda runs on the first call only, so the tests here share one run of the script. When
  // the script fails, the list stays empty and the count in allSamples() fails as well.
  static const std::vector<Sample> samples = [] {
    std::vector<Sample> made;
    const std::string folder = dxftest::scratchDir("ezdxf-samples");
    std::string listing;
    // Standard error is merged into the listing so that a failure can show it. On success each
    // line is taken as a path, so the script must print nothing else.
    const int status = dxftest::run("/usr/bin/python3 '" + dxftest::sourceDir() +
                                        "/host/dxf/testing/make_samples.py' '" + folder + "' 2>&1",
                                    &listing);
    EXPECT_EQ(status, 0)
        << "making the ezdxf samples failed (python3-ezdxf from Debian is needed):\n"
        << listing;
    std::size_t start = 0;
    while (status == 0 && start < listing.size()) {
      const std::size_t end = listing.find('\n', start);
      const std::string path = listing.substr(start, end - start);
      // The name is what follows the last slash: "/tmp/s/a.dxf" gives "a.dxf". Without a slash,
      // rfind gives npos, npos + 1 wraps to 0, and the whole text is the name.
      made.push_back({path.substr(path.rfind('/') + 1), path, true});
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return made;
  }();
  return samples;
}

// Manifest samples come first, then the generated ones. The manifest is tab-separated with a
// heading line, which is skipped; the first field is the path below the samples folder and the
// ninth tells how the file reads.
std::vector<Sample> allSamples() {
  std::vector<Sample> samples;
  const std::string manifest = tav::testsupport::readFile(dxftest::samplesDir() + "/MANIFEST.tsv");
  std::size_t start = manifest.find('\n') + 1;
  while (start < manifest.size()) {
    std::size_t end = manifest.find('\n', start);
    if (end == std::string::npos) end = manifest.size();
    const std::string line = manifest.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> fields;
    std::size_t from = 0;
    while (true) {
      const std::size_t tab = line.find('\t', from);
      // On the last field tab is npos, and the huge count that results is cut by substr to the end
      // of the line.
      fields.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 9 || fields[0].empty()) continue;
    const bool binary = fields[8].rfind("binary", 0) == 0;
    // Binary drawings are refused by the reader, so they cannot take part in the loops below; one
    // has a test of its own.
    if (binary) continue;
    samples.push_back(
        {fields[0], dxftest::samplesDir() + "/" + fields[0], fields[8].rfind("ERROR", 0) != 0});
  }
  // Without these counts, an empty or shortened list would let the loops over the samples pass
  // while testing little or nothing.
  EXPECT_GE(samples.size(), 45u) << "the sample drawings are missing from "
                                 << dxftest::samplesDir();
  const std::vector<Sample>& generated = generatedSamples();
  EXPECT_EQ(generated.size(), 6u);
  samples.insert(samples.end(), generated.begin(), generated.end());
  return samples;
}

TEST(DxfSamples, EverySampleRoundTripsByteIdentical) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  for (const Sample& sample : allSamples()) {
    SCOPED_TRACE(sample.name);
    const std::string bytes = tav::testsupport::readFile(sample.path);
    AcDbDatabase database;
    host::dxf::Diagnostics diagnostics;
    auto drawing = host::dxf::readDxf(bytes, sample.name, database, diagnostics);
    ASSERT_NE(drawing, nullptr) << diagnostics.error;
    // Compared inside EXPECT_TRUE, so a mismatch reports the sample's name from the trace and not
    // two whole drawings.
    EXPECT_TRUE(host::dxf::writeDxf(*drawing, database) == bytes);
  }
}

TEST(DxfSamples, TheBinarySampleIsRefusedByName) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  const std::string name = "netdxf/sample_binary.dxf";
  EXPECT_EQ(host::dxf::loadDxfFile(dxftest::samplesDir() + "/" + name, database, diagnostics),
            nullptr);
  EXPECT_NE(diagnostics.error.find(name + ":1: binary DXF is not supported"), std::string::npos)
      << diagnostics.error;
}

// Text, insertion point, alignment point, rotation in radians. The test below names texts[0] to
// texts[2] and expects four new handles, so a label added or removed here means changing those
// too.
const std::vector<dxftest::Label> kLabels = {
    {"No.2+7.500", 47500, 3000, 47500, 4500, kPi / 2},
    {"No.13+2.000", 247830.121, 69176.862, 247569.649, 70654.073, -80 * kPi / 180},
    {"No.0+0.000", -5.5, 12.25, -6.5, 13.25, 0.25},
};

// The value of the first tag with this code, so for a repeated code such as 100 only the first is
// seen. "(none)" lets a test expect that a tag is absent.
std::string value(const Tags& object, int code) {
  for (const PlainTag& tag : object) {
    if (tag.code == code) return tag.value;
  }
  return "(none)";
}

// Warnings without their line numbers, which the insertions shift.
std::vector<std::string> withoutLines(const std::vector<std::string>& warnings) {
  std::vector<std::string> texts;
  for (const std::string& warning : warnings) {
    // Keeps the text from the second colon on: "a.dxf:12: odd tag" becomes ": odd tag". A warning
    // with fewer than two colons is kept whole.
    const std::size_t first = warning.find(':');
    const std::size_t second = warning.find(':', first + 1);
    texts.push_back(second == std::string::npos ? warning : warning.substr(second));
  }
  return texts;
}

// Escapes only quotes and backslashes, so the text must hold no control characters; UTF-8 bytes
// pass through unchanged.
std::string json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Seventeen significant digits bring a double back exactly when parsed. The value must be finite,
// as JSON has no infinity or NaN.
std::string jsonNumber(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

TEST(DxfSamples, LabelsGoInWithNothingElseChangedAndEzdxfSeesThem) {
  TAV_NEEDS_SAMPLE_DRAWINGS();
  const std::string folder = dxftest::scratchDir("labelled");
  std::string jobs = "[";
  int index = 0;
  for (const Sample& sample : allSamples()) {
    SCOPED_TRACE(sample.name);
    const std::string input = tav::testsupport::readFile(sample.path);
    AcDbDatabase database;
    host::dxf::Diagnostics before;
    auto drawing = host::dxf::readDxf(input, sample.name, database, before);
    ASSERT_NE(drawing, nullptr) << before.error;
    dxftest::addLabels(database, "測点", kLabels);
    const std::string output = host::dxf::writeDxf(*drawing, database);

    // The tag diff: one LAYER and the TEXTs inserted (with a table or
    // section around them where the file had none, and $HANDSEED where the
    // header lacked it); only $HANDSEED and the layer count changed.
    const dxftest::Insertions diff = dxftest::diffTags(input, output);
    ASSERT_TRUE(diff.problem.empty()) << diff.problem;
    std::vector<Tags> layers, texts;
    for (const Tags& object : diff.objects) {
      // An object's first tag has code 0 and names its type, which sorts the inserted ones into
      // layers, texts and wrappers.
      if (object[0] == PlainTag{0, "LAYER"}) {
        layers.push_back(object);
      } else if (object[0] == PlainTag{0, "TEXT"}) {
        texts.push_back(object);
      } else {
        // A new section may be aligned by the diff from its name on.
        const std::set<std::string> wrappers = {"TABLE",  "SECTION", "ENDTAB",
                                                "ENDSEC", "TABLES",  "ENTITIES"};
        EXPECT_TRUE(object[0].code == 9 || wrappers.count(object[0].value) == 1)
            << object[0].code << " " << object[0].value;
      }
    }
    ASSERT_EQ(layers.size(), 1u);
    ASSERT_EQ(texts.size(), kLabels.size());
    // Code 5 carries the $HANDSEED value and code 70 the count of the layer table.
    for (const auto& [old, now] : diff.replaced)
      EXPECT_TRUE(old.code == 5 || old.code == 70) << old.code << " " << old.value;

    // Read back: handles unique (no duplicate beyond the input's own),
    // $HANDSEED above every handle, the texts owned by the Model Space record.
    AcDbDatabase reread;
    host::dxf::Diagnostics after;
    auto again = host::dxf::readDxf(output, sample.name, reread, after);
    ASSERT_NE(again, nullptr) << after.error;
    EXPECT_EQ(withoutLines(after.warnings), withoutLines(before.warnings));
    if (drawing->handles) {
      std::set<std::uint64_t> fresh;
      for (const Tags* object : {&layers[0], &texts[0], &texts[1], &texts[2]}) {
        // A handle that does not parse becomes 0, which the comparison with highestHandle then
        // rejects.
        const std::uint64_t handle = host::dxf::parseHandle(value(*object, 5)).value_or(0);
        EXPECT_GT(handle, drawing->highestHandle);
        // The seed may lie well above the highest handle in use. With 2F in use and a seed of 40,
        // a new handle 30 would pass the check above but fail here.
        EXPECT_GE(handle, drawing->handSeed);
        fresh.insert(handle);
      }
      // One layer and three texts; a handle given out twice would leave fewer in the set.
      EXPECT_EQ(fresh.size(), 4u);
      EXPECT_GT(again->handSeed, again->highestHandle);
    } else {
      // A drawing without handles must not gain them through its new objects.
      for (const Tags* object : {&layers[0], &texts[0]}) EXPECT_EQ(value(*object, 5), "(none)");
    }
    if (drawing->subclassMarkers) {
      for (const Tags& text : texts) {
        EXPECT_EQ(value(text, 330), drawing->modelSpaceRecordHandle);
        EXPECT_EQ(value(text, 100), "AcDbEntity");
      }
      EXPECT_EQ(value(layers[0], 330), drawing->layerTableHandle);
      // The new layer takes the plot style handle of layer 0, where that layer has one.
      if (!drawing->layerZeroPlotStyle.empty()) {
        EXPECT_EQ(value(layers[0], 390), drawing->layerZeroPlotStyle);
      }
    } else {
      EXPECT_EQ(value(texts[0], 100), "(none)");
      EXPECT_EQ(value(texts[0], 330), "(none)");
    }

    // Files ezdxf refuses have still been through every check above. The index moves only for
    // files written, so the outputs are numbered without gaps.
    if (!sample.ezdxfReads) continue;
    const std::string out = folder + "/" + std::to_string(index++) + ".dxf";
    dxftest::writeFile(out, output);
    // The opening bracket alone has size 1, so the first job gets no comma before it.
    jobs += std::string(jobs.size() > 1 ? ",\n" : "\n") + "{\"input\": " + json(sample.path) +
            ", \"output\": " + json(out) + ", \"layer\": \"測点\", \"texts\": [";
    for (std::size_t i = 0; i < kLabels.size(); ++i) {
      const dxftest::Label& l = kLabels[i];
      jobs += std::string(i > 0 ? ", " : "") + "{\"text\": " + json(l.utf8) + ", \"insert\": [" +
              jsonNumber(l.x) + ", " + jsonNumber(l.y) + ", 0], \"align\": [" +
              jsonNumber(l.alignX) + ", " + jsonNumber(l.alignY) +
              ", 0], \"rotation\": " + jsonNumber(l.rotation * 180 / kPi) + ", \"height\": 500}";
    }
    jobs += "]}";
  }
  jobs += "\n]\n";
  dxftest::writeFile(folder + "/jobs.json", jobs);
  std::string report;
  const int status =
      dxftest::run("/usr/bin/python3 '" + dxftest::sourceDir() +
                       "/host/dxf/testing/check_labels.py' '" + folder + "/jobs.json' 2>&1",
                   &report);
  EXPECT_EQ(status, 0) << report;
  // After a failure the folder stays, with the written drawings and jobs.json to look into.
  if (status == 0) dxftest::run("rm -rf '" + folder + "'");
}

}  // namespace
