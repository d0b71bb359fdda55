/*
 * Builds the sample chart and judges a painted picture against a stored one. matchesReference
 * keeps the picture as an artifact, then either writes it as the new reference or loads the
 * reference and passes both to samePicture. That function brings both to one pixel format, counts
 * the pixels without a near match in the reference and keeps a picture of the differences when too
 * many are found.
 */
#include <gtest/gtest.h>

#include "chart_support.h"

#include <QColor>
#include <cstdlib>
#include <filesystem>

#include "support/testenv.h"

namespace velq::test {

std::unique_ptr<ZT_TGraph> sampleChart(int nType, bool l3D, int width, int height) {
    auto g = std::make_unique<ZT_TGraph>(0, 0, nullptr, width, height);
    g->nType = nType;
    g->l3D = l3D;
    g->cTitle = "Vendas por mês";
    g->cSubTit = "Filial D'Oeste";
    g->cTitX = "Valores";
    g->cTitY = "Meses";
    // Colours are red + 256 green + 65536 blue, so 255 is pure red and 16711680 (255 * 65536) pure
    // blue. The empty value is April's.
    g->AddSerie({1234, 250, 800, std::nullopt, 600}, "Produtos", 255);
    g->AddSerie({300, 900, 450, 700, 1100}, "Serviços", 16711680);
    g->SetYVals({"Jan", "Fev", "Mar", "Abr", "Mai"});
    return g;
}

long pixelBgr(const QImage& img, int x, int y) {
    QColor c = img.pixelColor(x, y);
    return c.red() + 256L * c.green() + 65536L * c.blue();
}

::testing::AssertionResult matchesReference(const QImage& picture, const std::string& name) {
    namespace fs = std::filesystem;
    QImage img = picture.convertToFormat(QImage::Format_RGB32);
    fs::path out = artifactDir("ui") / (name + ".png");
    img.save(QString::fromStdString(out.string()));
    fs::path ref = fs::path(VELQ_CHART_REFS) / (name + ".png");
    const char* update = std::getenv("VELQ_UPDATE_REFS");
    // In update mode nothing is compared: the result is a success whatever the picture shows.
    if (update && std::string(update) == "1") {
        fs::create_directories(ref.parent_path());
        img.save(QString::fromStdString(ref.string()));
        return ::testing::AssertionSuccess();
    }
    QImage want(QString::fromStdString(ref.string()));
    if (want.isNull()) return ::testing::AssertionFailure() << "no reference picture " << ref;
    return samePicture(img, want, name);
}

::testing::AssertionResult samePicture(const QImage& picture, const QImage& reference, const std::string& name) {
    namespace fs = std::filesystem;
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const QImage want = reference.convertToFormat(QImage::Format_RGB32);
    // The sizes must agree first, since the loops below use the picture's coordinates for both
    // images.
    if (want.size() != img.size())
        return ::testing::AssertionFailure() << name << ": size " << img.width() << "x" << img.height() << ", reference "
                                             << want.width() << "x" << want.height();
    // A pixel differs when no pixel of the reference at its place or one pixel beside it (the 3 x 3
    // around it) is within 64 of it in every component: font hinting, anti-aliased edges and a
    // layout one pixel off (a menu font of another size) stay inside that, a changed colour, a
    // missing part or a moved shape do not.
    constexpr int kComponent = 64;
    auto near = [&](QRgb a, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int u = x + dx, v = y + dy;
                // Places outside the reference are skipped, so a corner pixel has four candidates
                // instead of nine.
                if (u < 0 || v < 0 || u >= want.width() || v >= want.height()) continue;
                // The cast to QRgb holds because both images were converted to RGB32, which has
                // four bytes a pixel.
                const QRgb b = reinterpret_cast<const QRgb*>(want.constScanLine(v))[u];
                if (std::abs(qRed(a) - qRed(b)) <= kComponent && std::abs(qGreen(a) - qGreen(b)) <= kComponent &&
                    std::abs(qBlue(a) - qBlue(b)) <= kComponent)
                    return true;
            }
        return false;
    };
    // A deep copy: painting the marks must not change the pixels still to be read from img.
    QImage diff = img.copy();
    long bad = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb a = reinterpret_cast<const QRgb*>(img.constScanLine(y))[x];
            if (!near(a, x, y)) {
                ++bad;
                diff.setPixelColor(x, y, QColor(255, 0, 0));
            } else {
                // Matching pixels turn to a lightened grey, so the red ones stand out.
                int g = qGray(a);
                diff.setPixelColor(x, y, QColor(g, g, g).lighter(130));
            }
        }
    // A 500 x 350 picture has 175000 pixels: 875 bad ones give exactly 0.005 and pass, 876 fail.
    double share = static_cast<double>(bad) / (img.width() * img.height());
    // at most 0.5 % of the pixels may differ
    if (share > 0.005) {
        fs::path d = artifactDir("ui") / (name + "-diff.png");
        diff.save(QString::fromStdString(d.string()));
        return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (" << share * 100
                                             << " %); see " << d;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velq::test
