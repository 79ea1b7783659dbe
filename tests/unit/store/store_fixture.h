// Test fixture: a fresh preference file in a temporary directory, opened as
// the settings store, under protection parameters generated for the test.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "common/json.h"

struct TestProtection {
    std::string key;             // 32 ASCII characters
    std::string iv;              // 16 raw bytes
    std::string associatedData;  // 7 ASCII characters
};

// Random parameters, so no key is written down anywhere.
TestProtection randomProtection();

// Writes a deployment file that is the built-in one with `protection`
// swapped in, and puts it in force.
void useProtection(const QTemporaryDir& dir, const TestProtection& protection,
                   const std::string& fileName = "deployment.json");

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string prefsPath() const;
    // The backing file as written so far (flushes first).
    std::string rawFile();
    Json fileJson();
    // Reopens the store from its file, as a new run of the program would.
    void reopen();

    QTemporaryDir dir_;
    TestProtection protection_;
};
