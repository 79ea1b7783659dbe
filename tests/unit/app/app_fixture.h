// Test fixture: a fresh settings store in a temporary directory under the
// built-in deployment settings, and a Qt application object for the event
// loop the store's writes and the coroutines need.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string prefsPath() const;
    // Closes and opens the store again, as a new start of the program would.
    void reopen();

    QTemporaryDir dir_;
};
