// The bar code as it is printed: a template whose placeholders 01-22 pick pictures of interleaved
// 2 of 5 digit pairs (made here: narrow to wide 1:3, start and stop), the boleto rendered offscreen
// and read back with zbarimg, for every bank with HTML boletos. Pictures go to build/test-artifacts/bank/.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "bank/boleto.h"
#include "bank_support.h"
#include "support/testenv.h"

using namespace velq;
using namespace velq::test::bank;
namespace fs = std::filesystem;

namespace {

// Pixels. A digit has three narrow and two wide elements, 18 in all, so a pair's picture is 36
// wide.
const int kNarrow = 2, kWide = 6, kHeight = 60;
// Widths of digit 0-9: N narrow, W wide.
const char* const kPattern[10] = {"NNWWN", "WNNNW", "NWNNW", "WWNNN", "NNWNW", "WNWNN", "NWWNN", "NNNWW", "WNNWN", "NWNWN"};

// Bars and spaces (starting with a bar) drawn left to right.
QImage bars(const std::vector<int>& widths) {
    // The picture is exactly as wide as its elements, with no margin, so that pictures set side by
    // side join into one code.
    int total = 0;
    for (int w : widths) total += w;
    QImage img(total, kHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    int x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // Even entries are bars; odd ones are spaces and stay the white of the background.
        if (i % 2 == 0) p.fillRect(x, 0, widths[i], kHeight, Qt::black);
        x += widths[i];
    }
    return img;
}

// Digit a goes into the bars and b into the spaces between them. Pair 0, 1 gives 2 6 2 2 6 2 6 2 2
// 6; it ends in a space, so the next picture can start with a bar.
QImage pairImage(int a, int b) {
    std::vector<int> w;
    for (int k = 0; k < 5; ++k) {
        w.push_back(kPattern[a][k] == 'W' ? kWide : kNarrow);
        w.push_back(kPattern[b][k] == 'W' ? kWide : kNarrow);
    }
    return bars(w);
}

std::string zbar(const fs::path& png) {
    // --raw prints the digits without the name of the symbology before them; the quotes let the
    // path hold blanks.
    const std::string cmd = "zbarimg --raw -q '" + png.string() + "' 2>/dev/null";
    std::FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) return {};
    // Stays empty when nothing is decoded, which then fails the comparison with the bar code. A
    // second symbol found would remain as another line and fail it too.
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

bool haveZbar() { return std::system("command -v zbarimg > /dev/null 2>&1") == 0; }

class BarCodePicture : public velq::test::AppTest {};

TEST_F(BarCodePicture, EveryBankDecodesToItsFortyFourDigits) {
    if (!haveZbar()) GTEST_SKIP() << "zbarimg is not installed (scripts/deps)";
    velq::test::TempDir dir;
    // The templates and the finished slip both live in the boleto folder under the one given to
    // Open, so it has to exist first.
    fs::create_directories(dir.path() / "boleto");
    {
        std::string t = "<p>{LINDIG}</p><p style=\"margin:20px\"><img src=\"{IMAGELNK}/start.png\">";
        // One picture for each two of the 44 digits. Numbers below ten get a zero, as the
        // placeholders run from {01} to {22}.
        for (int i = 1; i <= 22; ++i) t += "<img src=\"{IMAGELNK}/{" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "}.png\">";
        t += "<img src=\"{IMAGELNK}/stop.png\"></p>";
        std::ofstream(dir.path() / "boleto" / "bol.htm", std::ios::binary) << t;
        std::ofstream(dir.path() / "boleto" / "sigcb.htm", std::ios::binary) << t;   // the template 104 names
    }
    // The banks setupBank has a branch for; 244 makes no slip and is left out.
    const char* banks[] = {"001", "008", "033", "353", "070", "104", "136", "237", "341", "739", "356", "399", "409", "422", "756"};
    for (const char* bank : banks) {
        SCOPED_TRACE(bank);
        oBoleto b(bank);
        fillTitle(b);
        setupBank(b);
        // Replaces {IMAGELNK} in the template, so it must match the "i25/" of the resources added
        // below.
        b.cImageLnk = "i25";
        b.Open(std::string("bars") + bank, dir.path().string());
        b.cNossoNumero = "42";
        b.Execute();
        b.Close();
        // An assertion that fails here ends the whole test, so the banks after this one are not
        // tried.
        ASSERT_TRUE(b.lGerado) << (notes->shown.empty() ? "" : notes->shown.back().text);
        const std::string bytes = readBytes(dir.path() / "boleto" / b.NomeHtm);

        QTextDocument doc;
        doc.setDocumentMargin(30);
        // All hundred pairs are registered before setHtml, so the layout finds each picture by
        // name and knows its size.
        for (int a = 0; a < 10; ++a)
            for (int c = 0; c < 10; ++c)
                doc.addResource(QTextDocument::ImageResource, QUrl(QString("i25/%1%2.png").arg(a).arg(c)), pairImage(a, c));
        doc.addResource(QTextDocument::ImageResource, QUrl("i25/start.png"), bars({kNarrow, kNarrow, kNarrow, kNarrow}));
        doc.addResource(QTextDocument::ImageResource, QUrl("i25/stop.png"), bars({kWide, kNarrow, kNarrow}));
        doc.setHtml(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
        // The code takes 8 + 22 x 36 + 10 = 810 pixels; a narrower page could break it over two
        // lines.
        doc.setTextWidth(1400);
        QImage page(1400, static_cast<int>(doc.size().height()) + 20, QImage::Format_RGB32);
        // A new QImage has undefined pixels; the white also gives the reader its quiet zone around
        // the bars.
        page.fill(Qt::white);
        {
            // The painter ends with this block, before the page is saved.
            QPainter p(&page);
            doc.drawContents(&p);
        }
        const fs::path png = velq::test::artifactDir("bank") / (std::string("barcode-") + bank + ".png");
        ASSERT_TRUE(page.save(QString::fromStdString(png.string())));
        // Compares what a reader sees with the digits the boleto worked out, so a wrong pair order
        // or placeholder shows here.
        EXPECT_EQ(zbar(png), b.cCodBarras) << b.cLinhaDigitavel;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the application object, which chooses its platform plugin when built;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
