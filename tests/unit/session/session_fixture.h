// Test fixture: a fresh settings store in a temporary directory under the
// built-in deployment settings; the program's Qt application object (for the
// event loop the store's writes and the coroutines need) is made once.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir_;
};
