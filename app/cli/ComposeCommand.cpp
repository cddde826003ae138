#include "ComposeCommand.h"

#include "CliApp.h"

namespace velumo {

QString ComposeCommand::help() { return QStringLiteral("用法: velumo-cli compose\n"); }

int ComposeCommand::run(const QStringList& /*args*/) {
    CliApp::writeErr(QStringLiteral("velumo-cli compose: 此命令尚不可用\n"));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
