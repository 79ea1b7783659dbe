// A fresh settings store and the built-in deployment settings pointed at a
// test service, a toast sink the tests read, and a fixed device identity.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "common/json.h"
#include "service/toast.h"

class RecordingToastSink : public ToastSink {
public:
    void show(const ToastRequest& toast) override { toasts.push_back(toast); }
    QStringList texts() const {
        QStringList out;
        for (const auto& t : toasts) out << t.text;
        return out;
    }
    std::vector<ToastRequest> toasts;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a deployment in force whose service is at baseUrl.
    void useService(const QString& baseUrl);

    QTemporaryDir dir_;
    RecordingToastSink toasts_;
};

// The device identity every service test sees.
inline constexpr const char* kTestDeviceName = "host.test \u2022 Linux Test 1 (0.1.0)";
