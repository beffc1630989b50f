// Linked into every GoogleTest binary: under this suite a skipped case is a failure. What a test
// needs (a display server, fonts, GL, the openssl tool) scripts/install-deps.sh installs, so a
// skip would only hide a machine that cannot run the suite.
#include <gtest/gtest.h>

namespace {

class SkipIsFailure : public ::testing::EmptyTestEventListener {
    // End events reach listeners in reverse order: appended after the printer, this one runs
    // first, so the printer already reports the case as failed.
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Skipped())
            ADD_FAILURE()
                << info.test_suite_name() << "." << info.name()
                << " skipped: a skip counts as a failure here (scripts/install-deps.sh installs what tests need)";
    }
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipIsFailure);
    return true;
}();

}  // namespace
