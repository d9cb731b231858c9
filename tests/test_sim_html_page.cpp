// The HTML page made for review, as headless Chromium renders it: the board's description, the
// grid's column headers and field groups, the AML names, the variables and MMIO writes, every
// table's rule and hidden names, each field's explanation on the page; the screenshot checked by
// its size and by the colours of its pixels; and diff --html with two runs side by side.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/sim_command_support.h"

namespace {

using sim_report_test::Acpipub;
using sim_report_test::CommandResult;
using sim_report_test::Has;
using sim_report_test::ReadText;
using sim_report_test::ScratchFolder;
namespace fs = std::filesystem;

// Ends in a space because callers append their options directly. Chromium does not start as root
// with its sandbox on, which is common in containers, hence --no-sandbox.
const std::string CHROMIUM = "chromium --headless --no-sandbox --disable-gpu ";

std::string RenderedDom(const fs::path& page, const fs::path& scratch) {
    fs::path dom = scratch / (page.stem().string() + "-dom.html");
    std::string line =
        CHROMIUM + "--dump-dom 'file://" + page.string() + "' >'" + dom.string() + "' 2>/dev/null";
    EXPECT_EQ(std::system(line.c_str()), 0);
    return ReadText(dom);
}

// The boxes of a diff page as Chromium lays it out in a window of that width: a copy of the page
// with a script that measures each run's section, its grid and its cells and prints them into
// the page, read back from the rendered DOM.
nlohmann::json DiffPageBoxes(const fs::path& page, const fs::path& scratch, int width) {
    const char PROBE[] = R"(<script>
(function () {
  function box(e) { var r = e.getBoundingClientRect(); return {left: r.left, right: r.right}; }
  var out = {width: window.innerWidth, scrollWidth: document.documentElement.scrollWidth, runs: []};
  document.querySelectorAll('.runs > .run').forEach(function (run) {
    var grid = run.querySelector('.nvs-grid'), left = 1e9, right = -1e9, content = -1e9;
    grid.querySelectorAll('.b, .row, .col').forEach(function (c) {
      var b = box(c); left = Math.min(left, b.left); right = Math.max(right, b.right);
    });
    run.querySelectorAll('*').forEach(function (e) { content = Math.max(content, box(e).right); });
    out.runs.push({run: box(run), grid: box(grid), cellsLeft: left, cellsRight: right,
                   contentRight: content, marked: grid.querySelectorAll('.b.d').length});
  });
  var pre = document.createElement('pre');
  pre.id = 'boxes';
  pre.textContent = JSON.stringify(out);
  document.body.appendChild(pre);
})();
</script>)";
    std::string html = ReadText(page);
    html.insert(html.rfind("</body>"), PROBE);
    fs::path probed = scratch / ("probed-" + std::to_string(width) + ".html");
    sim_report_test::WriteText(probed, html);
    fs::path dom = scratch / ("probed-" + std::to_string(width) + "-dom.html");
    std::string line = CHROMIUM + "--window-size=" + std::to_string(width) +
                       ",900 --dump-dom 'file://" + probed.string() + "' >'" + dom.string() +
                       "' 2>/dev/null";
    EXPECT_EQ(std::system(line.c_str()), 0);
    std::string text = ReadText(dom);
    size_t at = text.find("<pre id=\"boxes\">");
    if (at == std::string::npos) {
        ADD_FAILURE() << "the probe printed nothing";
        return {};
    }
    at += std::string("<pre id=\"boxes\">").size();
    return nlohmann::json::parse(text.substr(at, text.find("</pre>", at) - at));
}

// An 8-bit RGB or RGBA PNG as rows of RGB pixels (PNG 1.2: IHDR, IDAT, the five filters).
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> pixels;
    // Rows are stored one after another from the top, and nothing checks the range: x must be
    // below width and y below height. The caller asserts the image's size first.
    std::array<uint8_t, 3> At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
};

// PNG stores its numbers with the highest byte first. Each char goes through uint8_t because a
// plain char may be signed, and a byte such as 0xFF would otherwise fill the upper bits with ones.
// Four bytes must be present from at on.
uint32_t Be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(
        static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
        static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]));
}

Image DecodePng(const std::string& png) {
    Image image;
    std::string data;
    size_t channels = 0;
    // The first chunk follows the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC, so its data begins at at + 8 and the next chunk 12 + length further
    // on.
    for (size_t at = 8; at + 8 <= png.size();) {
        uint32_t length = Be32(png, at);
        std::string type = png.substr(at + 4, 4);
        if (type == "IHDR") {
            image.width = Be32(png, at + 8);
            image.height = Be32(png, at + 12);
            EXPECT_EQ(png[at + 16], 8) << "bit depth";
            // Colour type 6 is RGBA and 2 is RGB. Other types leave 0, which is reported below and
            // returns an image without pixels.
            channels = png[at + 17] == 6 ? 4 : png[at + 17] == 2 ? 3 : 0;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of a single zlib stream, so they are joined first and can
            // be decompressed only together.
            data += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    if (channels == 0) {
        ADD_FAILURE() << "not an RGB or RGBA PNG";
        return image;
    }
    size_t stride = image.width * channels;
    // Each row carries one filter byte before its pixels. An RGBA image of 1200 by 1600 has a
    // stride of 4800 and needs 1600 * 4801 = 7681600 bytes.
    std::vector<uint8_t> raw(image.height * (stride + 1));
    uLongf size = raw.size();
    EXPECT_EQ(
        uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()),
        Z_OK);
    // The row above the first one counts as all zero, as the filters require.
    std::vector<uint8_t> previous(stride, 0), row(stride);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        for (size_t i = 0; i < stride; ++i) {
            // a is the same channel of the pixel to the left, b that of the row above, c that of
            // the row above to the left; left of the first pixel they count as 0. They are taken
            // from rows already restored, so the order of both loops matters.
            int a = i >= channels ? row[i - channels] : 0, b = previous[i];
            int c = i >= channels ? previous[i - channels] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Indexed by filter type: none, left, above, average and Paeth, which takes whichever
            // of a, b and c is nearest to a + b - c, ties going to a and then b. With a = 10, b =
            // 20 and c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is taken.
            int predictor[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            // The sum wraps at 256, as the filters define it: 250 + 20 gives 14. The remainder
            // keeps the index inside the five predictors whatever the filter byte holds.
            row[i] = static_cast<uint8_t>(line[1 + i] + predictor[line[0] % 5]);
        }
        // Alpha is dropped only here; the filters above need it in the row.
        for (uint32_t x = 0; x < image.width; ++x) {
            image.pixels.push_back(
                {row[x * channels], row[x * channels + 1], row[x * channels + 2]});
        }
        previous = row;
    }
    return image;
}

TEST(HtmlPage, TheReviewPartsAreOnTheRenderedPageAndInTheScreenshot) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "chromium is not installed; scripts/setup --browser installs it";
    }
    ScratchFolder scratch;
    CommandResult run = Acpipub("run --html report.html", scratch.path());
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string dom = RenderedDom(scratch.path() / "report.html", scratch.path());

    const char* parts[] = {
        "LP reference board: LP chipset stepping 0x24", // the board's description
        "<div class=\"col\">+1F</div>",                 // column headers
        "class=\"g k-platform wide\" style=\"grid-column: span 4\" data-field=\"0x61\"", // u32
        "data-field=\"0xFD\" data-aml=\"LIDS\"",               // AML name on the field's group
        "NVS[0x2B2] LTRB, NVS[0xFD] LIDS.",                    // and in the list of names
        "<td>ZubEntryS3Addr</td>",                             // variables written with values
        "<td>0xFDAF04A8</td><td>0x44000201</td>",              // the MMIO write
        "_EJ0 -&gt; XEJ0 (0x198)",                             // names hidden per table
        "installed by the platform before the driver started", // and the rule that decided
        "id=\"f-0xFD\">NVS[0xFD] LIDS u8 = 0x1</h3>",          // explain text on the page
        "SystemConfig[0x15] = 0x1 (Setup[0x13])",
        "<p id=\"version\">acpipub ", // what made the page, first
        "· board: default board</p>",
        // A byte names its AML field on hover and leads to its field's explanation.
        "href=\"#f-0xFD\" title=\"NVS[0xFD] LIDS = 0x01",
    };
    for (const char* part : parts) {
        EXPECT_TRUE(Has(dom, part)) << part;
    }
    size_t bytes = 0;
    for (size_t at = dom.find("data-offset=\""); at != std::string::npos;
         at = dom.find("data-offset=\"", at + 1)) {
        ++bytes;
    }
    EXPECT_EQ(bytes, 1830u);

    fs::path shot = scratch.path() / "shot.png";
    std::string line = CHROMIUM + "--window-size=1200,1600 --screenshot='" + shot.string() +
                       "' 'file://" + (scratch.path() / "report.html").string() +
                       "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0);
    Image image = DecodePng(ReadText(shot));
    ASSERT_EQ(image.width, 1200u);
    ASSERT_EQ(image.height, 1600u);
    EXPECT_EQ(image.At(2, 2), (std::array<uint8_t, 3>{255, 255, 255})) << "page background";
    // The grid is in the first screen: its writer colours fill many pixels.
    std::map<std::array<uint8_t, 3>, size_t> count;
    for (const auto& p : image.pixels) {
        ++count[p];
    }
    const std::pair<const char*, std::array<uint8_t, 3>> colours[] = {
        {"default", {0xC9, 0xD7, 0xF2}},
        {"copy", {0xB9, 0xE4, 0xB5}},
        {"platform", {0xE9, 0xB8, 0xE6}},
        {"not written", {0xF0, 0xF0, 0xF0}}};
    for (const auto& [what, rgb] : colours) {
        EXPECT_GT(count[rgb], 1000u) << what;
    }
}

TEST(HtmlPage, DiffWritesBothRunsSideBySide) {
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "chromium is not installed; scripts/setup --browser installs it";
    }
    ScratchFolder scratch;
    const std::string boards = "--board '" + sim_report_test::BoardPath("default") + "' --board '" +
                               sim_report_test::BoardPath("h_series") + "'";
    CommandResult diff = Acpipub("diff " + boards + " --html diff.html", scratch.path());
    ASSERT_EQ(diff.exitStatus, 1) << diff.err;
    std::string dom = RenderedDom(scratch.path() / "diff.html", scratch.path());
    for (const char* part :
         {"<p id=\"version\">acpipub ", "<pre id=\"diff\">", "installed in A only: SSDT Ther_Mtq",
          "<div class=\"runs\">", "id=\"a-nvs-grid\"", "id=\"b-nvs-grid\"",
          "Small H-series board, second generation",
          // A differing byte is marked and leads to its explanation, which names it by AML.
          "<a class=\"b k-platform d\" data-offset=\"39\" href=\"#a-f-0x27\" title=\"NVS[0x27] "
          "NPRC "
          "= 0x04",
          "id=\"a-f-0x27\">NVS[0x27] NPRC u8 = 0x4</h3>"}) {
        EXPECT_TRUE(Has(dom, part)) << part;
    }

    // The NVS bytes that differ, from the two runs' own areas.
    ASSERT_EQ(Acpipub("run --board '" + sim_report_test::BoardPath("default") + "' --out a",
                      scratch.path())
                  .exitStatus,
              0);
    ASSERT_EQ(Acpipub("run --board '" + sim_report_test::BoardPath("h_series") + "' --out b",
                      scratch.path())
                  .exitStatus,
              0);
    std::string nvsA = ReadText(scratch.path() / "a" / "nvs.bin");
    std::string nvsB = ReadText(scratch.path() / "b" / "nvs.bin");
    ASSERT_EQ(nvsA.size(), nvsB.size());
    size_t differing = 0;
    for (size_t i = 0; i < nvsA.size(); ++i) {
        differing += nvsA[i] != nvsB[i] ? 1 : 0;
    }
    ASSERT_GT(differing, 0u);

    // Laid out by Chromium at both widths: each run's grid and everything else of it within its
    // own column, the columns apart, nothing past the window.
    for (int width : {1280, 1920}) {
        SCOPED_TRACE(width);
        nlohmann::json boxes = DiffPageBoxes(scratch.path() / "diff.html", scratch.path(), width);
        ASSERT_EQ(boxes["runs"].size(), 2u) << boxes;
        EXPECT_LE(boxes["scrollWidth"].get<double>(), width) << boxes;
        const nlohmann::json& a = boxes["runs"][0];
        const nlohmann::json& b = boxes["runs"][1];
        EXPECT_LE(a["run"]["right"].get<double>(), b["run"]["left"].get<double>()) << boxes;
        for (const nlohmann::json& run : {a, b}) {
            EXPECT_GE(run["cellsLeft"].get<double>(), run["run"]["left"].get<double>()) << boxes;
            EXPECT_LE(run["cellsRight"].get<double>(), run["run"]["right"].get<double>()) << boxes;
            EXPECT_LE(run["contentRight"].get<double>(), run["run"]["right"].get<double>() + 0.5)
                << boxes;
            EXPECT_LE(run["run"]["right"].get<double>(), width) << boxes;
            EXPECT_EQ(run["marked"].get<size_t>(), differing) << boxes;
        }
    }

    // An output folder and a machine's tables (an acpixtract folder) have pages too.
    struct Received {
        std::string arguments, part;
    };
    const Received received[] = {
        {"a --board '" + sim_report_test::BoardPath("h_series") + "'",
         "An earlier run's output folder"},
        {"b/tables --board '" + sim_report_test::BoardPath("default") + "'", "A machine's tables"},
    };
    for (const Received& r : received) {
        SCOPED_TRACE(r.arguments);
        CommandResult page = Acpipub("diff " + r.arguments + " --html r.html", scratch.path());
        EXPECT_EQ(page.exitStatus, 1) << page.err;
        std::string rendered = RenderedDom(scratch.path() / "r.html", scratch.path());
        EXPECT_TRUE(Has(rendered, r.part)) << r.part;
        EXPECT_TRUE(Has(rendered, "id=\"b-nvs-grid\"")) << r.part;
    }
}

} // namespace
