// The Qt application object a test program's event loop, store writes and
// coroutines need, made once for the whole program as a GoogleTest
// environment.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>

#include "core/libcore_desktop_service.h"

namespace testsupport {

class CoreApplication : public ::testing::Environment {
public:
    explicit CoreApplication(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        argv_[0] = name_.data();
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        // ctest runs test programs side by side: their cores take ports the
        // kernel assigns, never the fixed ones, so that no two meet.
        LibcoreDesktopService::setPreferredPorts({0, 0});
    }
    void TearDown() override { app_.reset(); }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

}  // namespace testsupport
