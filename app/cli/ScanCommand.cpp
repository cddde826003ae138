#include "ScanCommand.h"

#include "CliApp.h"

namespace velumo {

QString ScanCommand::help() { return QStringLiteral("用法: velumo-cli scan\n"); }

int ScanCommand::run(const QStringList& /*args*/) {
    CliApp::writeErr(QStringLiteral("velumo-cli scan: 此命令尚不可用\n"));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
