#include "PrintCommand.h"

#include "CliApp.h"

namespace velumo {

QString PrintCommand::help() { return QStringLiteral("用法: velumo-cli print\n"); }

int PrintCommand::run(const QStringList& /*args*/) {
    CliApp::writeErr(QStringLiteral("velumo-cli print: 此命令尚不可用\n"));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
