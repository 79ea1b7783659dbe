// Runs the real program with --screenshot (under the X server the test runs
// in) and looks at the picture it wrote.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString errors;
};

ProgramRun runProgram(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ORVELVPN_BINARY), arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.errors = QStringLiteral("timed out");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

class Screenshot : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(Screenshot, StartGateInBothThemes) {
    ASSERT_TRUE(dir_.isValid());
    QRgb background[2] = {};
    const char* themes[] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(themes[i]);
        const QString png = path(i == 0 ? "light.png" : "dark.png");
        const ProgramRun run = runProgram(
            {QStringLiteral("--store"), path("prefs.json"), QStringLiteral("--screenshot"),
             QStringLiteral("/"), png, QStringLiteral("--theme"), QString::fromLatin1(themes[i])});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(420, 860));
        // Text, the spinner and anti-aliasing give many colours; a blank or
        // unrendered window gives one or two.
        EXPECT_GT(distinctColours(image), 20);
        background[i] = image.pixel(5, image.height() - 5);
    }
    EXPECT_EQ(QColor(background[0]), QColor(0xF9, 0xFA, 0xFB));
    EXPECT_EQ(QColor(background[1]), QColor(0x10, 0x18, 0x28));
}

TEST_F(Screenshot, UnknownRouteFailsWithAMessage) {
    ASSERT_TRUE(dir_.isValid());
    const ProgramRun run =
        runProgram({QStringLiteral("--store"), path("prefs.json"), QStringLiteral("--screenshot"),
                    QStringLiteral("/nowhere"), path("x.png")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("/nowhere"))) << run.errors.toStdString();
    EXPECT_FALSE(QFile::exists(path("x.png")));
}
