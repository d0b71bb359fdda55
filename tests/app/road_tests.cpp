// The road of one invoice through the program's windows, from the empty installation folder to the
// cancelled invoice (road_walk.h), under the C and the pt_BR locale. The pictures go to
// build/test-artifacts/road/ (road-pt_BR/ for the run under pt_BR).
#include <QApplication>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "road_walk.h"
#include "support/testenv.h"

namespace {

class Road : public velq::test::RoadWalk, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        area = std::string("road") + (std::string(GetParam()) == "C" ? "" : "-pt_BR");
        schemasDir = VELQ_SCHEMAS_DIR;
        RoadWalk::SetUp();
    }
};

// The whole road, under one locale each run.
TEST_P(Road, FromAnEmptyInstallationToTheCancelledInvoice) {
    velq::test::UnderLocale locale(GetParam());
    if (!locale.ok()) GTEST_SKIP() << GetParam() << " is not installed";
    walk();
}

INSTANTIATE_TEST_SUITE_P(Locales, Road, ::testing::Values("C", "pt_BR.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "C" ? std::string("C") : std::string("pt_BR");
                         });

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
