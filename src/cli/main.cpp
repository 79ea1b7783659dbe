#include <QCoreApplication>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvelVPN"));
    QCoreApplication::setApplicationName(QStringLiteral("OrvelVPN"));
    std::vector<std::string> args(argv + 1, argv + argc);
    return Cli::run(args, std::cin, std::cout, std::cerr);
}
