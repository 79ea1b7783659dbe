// The command line's own texts are written in English and translated under
// the context "Cli": CliText::tr("…") anywhere in src/cli.
#pragma once

#include <QCoreApplication>

class CliText {
    Q_DECLARE_TR_FUNCTIONS(Cli)
};
