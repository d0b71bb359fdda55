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
    if (update && std::string(update) == "1") {
        fs::create_directories(ref.parent_path());
        img.save(QString::fromStdString(ref.string()));
        return ::testing::AssertionSuccess();
    }
    QImage want(QString::fromStdString(ref.string()));
    if (want.isNull()) return ::testing::AssertionFailure() << "no reference picture " << ref;
    want = want.convertToFormat(QImage::Format_RGB32);
    if (want.size() != img.size())
        return ::testing::AssertionFailure() << name << ": size " << img.width() << "x" << img.height() << ", reference "
                                             << want.width() << "x" << want.height();
    QImage diff = img.copy();
    long bad = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QColor a = img.pixelColor(x, y), b = want.pixelColor(x, y);
            int dmax = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            if (dmax > 64) {
                ++bad;
                diff.setPixelColor(x, y, QColor(255, 0, 0));
            } else {
                int g = qGray(a.rgb());
                diff.setPixelColor(x, y, QColor(g, g, g).lighter(130));
            }
        }
    double share = static_cast<double>(bad) / (img.width() * img.height());
    if (share > 0.005) {
        fs::path d = artifactDir("ui") / (name + "-diff.png");
        diff.save(QString::fromStdString(d.string()));
        return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (" << share * 100
                                             << " %); see " << d;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velq::test
